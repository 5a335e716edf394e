#include "widgets/kit/layout.h"

#include <QEvent>
#include <QWidget>

namespace ulvek {

bool isPhoneWidth(double logicalWidth)
{
    // Written so that a NaN width compares false: it counts as wide.
    return logicalWidth < phoneWidthLimit;
}

bool isPhone(const QWidget* widget)
{
    if (!widget)
        return false;
    // Widget sizes are already in device-independent pixels.
    return isPhoneWidth(widget->window()->width());
}

LayoutWatcher::LayoutWatcher(QWidget* widget, QObject* parent) : QObject(parent), widget_(widget)
{
    if (!widget)
        return;
    widget->installEventFilter(this);
    watchWindow();
    phone_ = isPhone(widget);
}

LayoutWatcher::~LayoutWatcher()
{
    if (window_ && window_ != widget_)
        window_->removeEventFilter(this);
    if (widget_)
        widget_->removeEventFilter(this);
}

void LayoutWatcher::watchWindow()
{
    QWidget* window = widget_ ? widget_->window() : nullptr;
    if (window == window_)
        return;
    if (window_ && window_ != widget_)
        window_->removeEventFilter(this);
    window_ = window;
    if (window_ && window_ != widget_)
        window_->installEventFilter(this);
}

void LayoutWatcher::recheck()
{
    const bool phone = isPhone(widget_);
    if (phone == phone_)
        return;
    phone_ = phone;
    emit phoneChanged(phone);
}

bool LayoutWatcher::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Show:
        // A hidden window gets its resize only when shown.
        if (watched == window_)
            recheck();
        break;
    case QEvent::ParentChange:
        // The widget, or the top-level widget it is in, moved into another window: follow that one.
        if (watched == widget_ || watched == window_) {
            watchWindow();
            recheck();
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace ulvek
