#include "widgets/kit/back_handling.h"

#include "widgets/kit/navigator.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

namespace ulvek {

BackHandling::BackHandling(Navigator* navigator, TopRoute* mirror, QObject* parent)
    : QObject(parent), navigator_(navigator), mirror_(mirror)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

BackHandling::~BackHandling()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool BackHandling::eventFilter(QObject* watched, QEvent* event)
{
    // This sees every event of the application: decide on the type before anything else.
    switch (event->type()) {
    case QEvent::KeyPress:
        return escapeGoesBack(watched, event);
    case QEvent::MouseButtonPress:
        return mouseBackGoesBack(watched, event);
    default:
        return false;
    }
}

bool BackHandling::inNavigatorWindow(QObject* watched) const
{
    // The window system hands events to the window first and then to the widget; only the widget's
    // counts, so that one press is acted on once.
    if (!watched->isWidgetType() || !navigator_)
        return false;
    const QWidget* window = static_cast<QWidget*>(watched)->window();
    if (window == navigator_->window())
        return true;
    // An open popup menu takes the mouse and keyboard while it is the top route.
    const Route* top = mirror_ ? mirror_->top() : nullptr;
    return top && top->kind() == RouteKind::Menu && qobject_cast<const QMenu*>(window);
}

bool BackHandling::escapeGoesBack(QObject* watched, QEvent* event)
{
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || key->isAutoRepeat() || !mirror_ || !inNavigatorWindow(watched))
        return false;
    const Route* top = mirror_->top();
    if (!top || top->kind() != RouteKind::Page || top == mirror_->routes().front())
        return false;
    navigator_->maybePop();
    return true;
}

bool BackHandling::mouseBackGoesBack(QObject* watched, QEvent* event)
{
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (!(mouse->buttons() & Qt::BackButton) || !mirror_ || !inNavigatorWindow(watched))
        return false;
    const Route* top = mirror_->top();
    if (!top || top == mirror_->routes().front())
        return false;
    navigator_->maybePop();
    // Taken either way, so that a menu under the pointer does not act on the press as well.
    return true;
}

} // namespace ulvek
