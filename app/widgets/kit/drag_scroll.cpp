#include "widgets/kit/drag_scroll.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextEdit>

namespace ulvek {

namespace {

const char* const enabledProperty = "ulvekDragScroll";
bool everywhere = false;

bool isTextEditor(const QAbstractScrollArea* area)
{
    return qobject_cast<const QTextEdit*>(area) || qobject_cast<const QPlainTextEdit*>(area);
}

bool takesDrags(const QAbstractScrollArea* area)
{
    const QVariant chosen = area->property(enabledProperty);
    if (chosen.isValid())
        return chosen.toBool();
    return everywhere && !isTextEditor(area);
}

bool canScroll(const QScrollBar* bar)
{
    return bar && bar->maximum() > bar->minimum();
}

// One filter on the application for every drag-enabled area: a press anywhere inside an area's
// viewport (on a button in a scrolled grid as much as on an empty spot) may start a drag, and one
// filter costs a type check per event however many areas there are.
class DragScroller : public QObject {
public:
    static DragScroller& instance()
    {
        static DragScroller* scroller = [] {
            auto* made = new DragScroller(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(made);
            return made;
        }();
        return *scroller;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
            return false;
        // The window gets each mouse event before its widgets do; only the widgets' copies count. The
        // release that cancels a press is our own.
        if (cancelling_ || !watched->isWidgetType())
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (type == QEvent::MouseButtonPress)
            return pressed(static_cast<QWidget*>(watched), mouse);
        if (type == QEvent::MouseMove)
            return moved(mouse);
        return released(mouse);
    }

private:
    using QObject::QObject;

    bool pressed(QWidget* receiver, QMouseEvent* event)
    {
        // A press that nobody took travels on to the parents as copies; the first receiver is the one
        // that counts.
        const bool copy = event->timestamp() == pressTime_ && event->globalPosition().toPoint() == pressAt_ &&
            event->button() == pressButton_;
        pressTime_ = event->timestamp();
        pressButton_ = event->button();
        if (copy)
            return false;
        // A new press always ends what the last one started.
        reset();
        pressAt_ = event->globalPosition().toPoint();
        if (event->button() != Qt::LeftButton || event->buttons() != Qt::LeftButton)
            return false;
        for (QWidget* at = receiver; at && !at->isWindow(); at = at->parentWidget()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(at->parentWidget());
            if (area && area->viewport() == at && takesDrags(area))
                candidates_.append(area);
        }
        if (candidates_.isEmpty())
            return false;
        pressReceiver_ = receiver;
        return false;
    }

    bool moved(QMouseEvent* event)
    {
        if (candidates_.isEmpty())
            return false;
        if (!(event->buttons() & Qt::LeftButton)) {
            reset();
            return false;
        }
        const QPoint delta = event->globalPosition().toPoint() - pressAt_;
        if (!area_) {
            if (delta.manhattanLength() < QApplication::startDragDistance())
                return false;
            if (!startDrag(delta))
                return false;
        }
        if (!area_) {
            reset();
            return false;
        }
        if (QScrollBar* bar = area_->horizontalScrollBar())
            bar->setValue(startValues_.x() - (area_->isRightToLeft() ? -delta.x() : delta.x()));
        if (QScrollBar* bar = area_->verticalScrollBar())
            bar->setValue(startValues_.y() - delta.y());
        return true;
    }

    bool released(QMouseEvent* event)
    {
        if (event->button() != Qt::LeftButton)
            return false;
        const bool dragging = dragging_;
        reset();
        // After a drag the release is not a click on anything.
        return dragging;
    }

    bool startDrag(const QPoint& delta)
    {
        const bool across = qAbs(delta.x()) > qAbs(delta.y());
        for (const QPointer<QAbstractScrollArea>& candidate : candidates_) {
            if (!candidate)
                continue;
            if (canScroll(across ? candidate->horizontalScrollBar() : candidate->verticalScrollBar())) {
                area_ = candidate;
                break;
            }
        }
        if (!area_)
            return false;
        dragging_ = true;
        // Whole items at a time would make the content jump under the pointer.
        if (auto* view = qobject_cast<QAbstractItemView*>(area_.data())) {
            view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
            view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        }
        startValues_ = {area_->horizontalScrollBar() ? area_->horizontalScrollBar()->value() : 0,
                        area_->verticalScrollBar() ? area_->verticalScrollBar()->value() : 0};
        // Whatever took the press lets go of it without a click: a release far outside it.
        if (QWidget* receiver = pressReceiver_) {
            const QPoint outside(-100000, -100000);
            QMouseEvent cancel(QEvent::MouseButtonRelease, outside, receiver->mapToGlobal(outside), Qt::LeftButton,
                               Qt::NoButton, Qt::NoModifier);
            cancelling_ = true;
            QCoreApplication::sendEvent(receiver, &cancel);
            cancelling_ = false;
        }
        return true;
    }

    void reset()
    {
        candidates_.clear();
        area_.clear();
        pressReceiver_.clear();
        dragging_ = false;
    }

    QList<QPointer<QAbstractScrollArea>> candidates_;
    QPointer<QAbstractScrollArea> area_;
    QPointer<QWidget> pressReceiver_;
    QPoint pressAt_;
    quint64 pressTime_ = 0;
    Qt::MouseButton pressButton_ = Qt::NoButton;
    QPoint startValues_;
    bool dragging_ = false;
    bool cancelling_ = false;
};

} // namespace

void enableDragScrolling(QAbstractScrollArea* area)
{
    if (!area || !QCoreApplication::instance())
        return;
    area->setProperty(enabledProperty, true);
    if (auto* view = qobject_cast<QAbstractItemView*>(area)) {
        view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    }
    DragScroller::instance();
}

void disableDragScrolling(QAbstractScrollArea* area)
{
    if (area)
        area->setProperty(enabledProperty, false);
}

bool dragScrollingEnabled(const QAbstractScrollArea* area)
{
    return area && takesDrags(area);
}

void setDragScrollingEverywhere(bool on)
{
    everywhere = on;
    if (on && QCoreApplication::instance())
        DragScroller::instance();
}

} // namespace ulvek
