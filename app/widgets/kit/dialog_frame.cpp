#include "widgets/kit/dialog_frame.h"

#include "widgets/style/palette_of.h"

#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace ulvek {

namespace {

// The dialog's card: raised colour with the line border, painted here so that no style sheet can take
// the shape away.
class DialogPanel : public QWidget {
public:
    DialogPanel(bool sheet, QWidget* parent) : QWidget(parent), sheet_(sheet) { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Palette& palette = paletteOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A sheet's shape goes on below the window's edge, so only its upper corners show rounded and
        // no line runs along the bottom.
        QRectF shape(rect());
        if (sheet_)
            shape.adjust(0, 0, 0, 2 * DialogFrame::radius);
        // Filled to the edge first, so that a translucent line lies over the raised colour and not
        // half over the scrim.
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.raised);
        painter.drawRoundedRect(shape, DialogFrame::radius, DialogFrame::radius);
        painter.setPen(QPen(palette.line, 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(shape.adjusted(0.5, 0.5, -0.5, -0.5), DialogFrame::radius - 0.5,
                                DialogFrame::radius - 0.5);
    }
    // Presses that nothing inside the dialog took must not count as presses on the scrim.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange)
            update();
        QWidget::changeEvent(event);
    }

private:
    bool sheet_;
};

bool takesTab(const QWidget* widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->isEnabled() && widget->isVisible() &&
        !widget->focusProxy();
}

} // namespace

DialogFrame::DialogFrame(QWidget* content, QWidget* parent, DialogPlacement placement)
    : QWidget(parent)
    , placement_(placement)
    , panel_(new DialogPanel(placement != DialogPlacement::Centred, this))
    , content_(content)
{
    setFocusPolicy(Qt::ClickFocus);
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content_)
        layout->addWidget(content_);
    panel_->installEventFilter(this);
}

void DialogFrame::placePanel()
{
    QLayout* layout = panel_->layout();
    const QSize hint = layout->sizeHint().expandedTo(layout->minimumSize());
    const auto heightFor = [&](int width, int room) {
        const int wanted = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : hint.height();
        return qMax(0, qMin(qMax(wanted, layout->minimumSize().height()), room));
    };
    if (placement_ == DialogPlacement::Centred) {
        const QRect room = rect().adjusted(horizontalInset, verticalInset, -horizontalInset, -verticalInset);
        const int width = qMax(0, qMin(qMax(hint.width(), minimumPanelWidth), room.width()));
        QRect placed(0, 0, width, heightFor(width, room.height()));
        placed.moveCenter(rect().center());
        panel_->setGeometry(placed);
        return;
    }
    // A sheet is as wide as the window allows and as tall as its content, standing on the bottom edge.
    const int width = qMin(this->width(), maximumSheetWidth);
    const int room = placement_ == DialogPlacement::TallSheet ? this->height() : this->height() * 9 / 16;
    const int height = heightFor(width, room);
    panel_->setGeometry((this->width() - width) / 2, this->height() - height, width, height);
}

void DialogFrame::focusContent()
{
    const QWidget* focused = window()->focusWidget();
    if (focused && isAncestorOf(focused))
        return;
    const QList<QWidget*> stops = tabStops();
    if (!stops.isEmpty())
        stops.front()->setFocus(Qt::TabFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

QList<QWidget*> DialogFrame::tabStops() const
{
    QList<QWidget*> stops;
    // The window's focus chain gives the tab order; keep the part of it inside this dialog.
    const QWidget* start = const_cast<DialogFrame*>(this);
    for (QWidget* widget = start->nextInFocusChain(); widget && widget != start; widget = widget->nextInFocusChain()) {
        if (isAncestorOf(widget) && takesTab(widget))
            stops.append(widget);
    }
    return stops;
}

bool DialogFrame::focusNextPrevChild(bool next)
{
    const QList<QWidget*> stops = tabStops();
    if (stops.isEmpty())
        return true;
    const qsizetype at = stops.indexOf(window()->focusWidget());
    qsizetype to;
    if (at < 0)
        to = next ? 0 : stops.size() - 1;
    else
        to = (at + (next ? 1 : stops.size() - 1)) % stops.size();
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void DialogFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), scrimColor());
}

void DialogFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placePanel();
}

bool DialogFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The content's size wish changed (text set, a row shown): place the panel anew.
    if (watched == panel_ && event->type() == QEvent::LayoutRequest)
        placePanel();
    return QWidget::eventFilter(watched, event);
}

void DialogFrame::mousePressEvent(QMouseEvent* event)
{
    pressedOnScrim_ = event->button() == Qt::LeftButton && !panel_->geometry().contains(event->position().toPoint());
    event->accept();
}

void DialogFrame::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    const bool onScrim = !panel_->geometry().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton && std::exchange(pressedOnScrim_, false) && onScrim)
        emit dismissRequested();
}

void DialogFrame::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (!event->isAutoRepeat())
            emit dismissRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace ulvek
