#include "widgets/kit/navigator.h"
#include "data/db/logging.h"

#include "widgets/kit/dialog_frame.h"

#include <QDebug>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QResizeEvent>
#include <QVariantAnimation>
#include <algorithm>
#include <qcoro/qcorosignal.h>

namespace ulvek {

namespace {

constexpr int defaultDuration = 200;
// How far a page travels while it fades, as a share of the navigator's width.
constexpr double slideShare = 0.12;
// Marks the opacity effect a transition put on a frame, so that one a screen set is left alone.
const char* const transitionEffectName = "ulvekTransitionEffect";

// A throwing mayPop counts as a refusal: going back must never take an exception into the event loop.
bool mayLeave(const Route* route)
{
    if (!route->mayPop)
        return true;
    try {
        return route->mayPop();
    } catch (...) {
        logFailure(logWidgets, QStringLiteral("Asking whether a route may be left failed"));
    }
    return false;
}

// Whoever awaits a route's end hears it through a queued call on the route; the route is deleted
// only after the calls queued so far, so that a flush of deferred deletes cannot drop that call.
void deleteRouteLater(Route* route)
{
    QMetaObject::invokeMethod(
        route, [route] { route->deleteLater(); }, Qt::QueuedConnection);
}

} // namespace

Route::Route(RouteKind kind, QWidget* widget, QObject* parent) : QObject(parent), kind_(kind), widget_(widget) { }

void Route::close(const QVariant& result)
{
    auto* navigator = qobject_cast<Navigator*>(parent());
    if (!navigator || !inStack_)
        return;
    if (navigator->top() == this)
        navigator->pop(result);
    else
        navigator->removeRoute(this, result);
}

struct Navigator::Private {
    QList<Route*> routes;
    // Routes that have left the stack but are still on screen (going out, or replaced and waiting for
    // their successor to come in).
    QList<QPointer<Route>> outgoing;
    int duration = defaultDuration;
};

Navigator::Navigator(QWidget* parent) : QWidget(parent), d_(std::make_unique<Private>()) { }

Navigator::~Navigator()
{
    // Whoever awaits a route hears that it ended. The routes outlive the navigator until the event loop
    // has delivered that, as awaiting a signal is a queued connection on the route.
    const QList<Route*> routes = std::exchange(d_->routes, {});
    // The frames go with the navigator's children, after this body: a menu hiding then must not
    // call back into a navigator that is gone.
    for (Route* route : routes) {
        if (route->frame_)
            disconnect(route->frame_, nullptr, this, nullptr);
    }
    for (Route* route : routes) {
        route->inStack_ = false;
        route->setParent(nullptr);
        emit route->finished(QVariant());
        deleteRouteLater(route);
    }
    for (const QPointer<Route>& route : std::exchange(d_->outgoing, {})) {
        if (route) {
            route->setParent(nullptr);
            deleteRouteLater(route);
        }
    }
}

Navigator* Navigator::of(const QWidget* widget)
{
    for (QWidget* at = const_cast<QWidget*>(widget); at; at = at->parentWidget()) {
        if (auto* navigator = qobject_cast<Navigator*>(at))
            return navigator;
    }
    return nullptr;
}

QList<Route*> Navigator::routes() const
{
    return d_->routes;
}

Route* Navigator::top() const
{
    return d_->routes.isEmpty() ? nullptr : d_->routes.last();
}

Route* Navigator::routeOf(const QWidget* widget) const
{
    for (const QWidget* at = widget; at && at != this; at = at->parentWidget()) {
        for (Route* route : d_->routes) {
            if (route->frame_ == at || route->widget_ == at)
                return route;
        }
    }
    return nullptr;
}

void Navigator::setTransitionDuration(int milliseconds)
{
    d_->duration = qMax(0, milliseconds);
}

int Navigator::transitionDuration() const
{
    return d_->duration;
}

bool Navigator::isTransitioning(const Route* route) const
{
    return route && route->inStack_ && route->entering_;
}

Route* Navigator::addRoute(RouteKind kind, QWidget* widget, QWidget* frame)
{
    if (Route* covered = top()) {
        QWidget* focused = window()->focusWidget();
        if (focused && covered->frame_ && covered->frame_->isAncestorOf(focused))
            covered->savedFocus_ = focused;
    }
    auto* route = new Route(kind, widget, this);
    route->frame_ = frame;
    d_->routes.append(route);
    return route;
}

Route* Navigator::pushPage(QWidget* page)
{
    if (!page)
        return nullptr;
    page->setParent(this);
    page->setGeometry(rect());
    Route* route = addRoute(RouteKind::Page, page, page);
    page->raise();
    emit pushed(route);
    enter(route);
    return route;
}

Route* Navigator::pushDialog(QWidget* content, DialogPlacement placement)
{
    if (!content)
        return nullptr;
    auto* frame = new DialogFrame(content, this, placement);
    frame->setGeometry(rect());
    Route* route = addRoute(RouteKind::Dialog, content, frame);
    frame->raise();
    connect(frame, &DialogFrame::dismissRequested, this, [this, route = QPointer<Route>(route)] {
        if (route)
            dismissDialog(route);
    });
    emit pushed(route);
    enter(route);
    return route;
}

Route* Navigator::pushMenu(QMenu* menu, const QPoint& globalPosition)
{
    if (!menu)
        return nullptr;
    // Parented to the navigator so that Navigator::of works from its actions' handlers; the flags keep
    // it a popup window.
    menu->setParent(this, menu->windowFlags());
    Route* route = addRoute(RouteKind::Menu, menu, menu);
    connect(menu, &QMenu::aboutToHide, this, [this, route = QPointer<Route>(route)] {
        if (route)
            menuHidden(route);
    });
    emit pushed(route);
    // Menus open inside the window, as the window is where the application draws.
    const QRect area(window()->mapToGlobal(QPoint(0, 0)), window()->size());
    const QSize size = menu->sizeHint();
    QPoint at = globalPosition;
    at.setX(std::max(area.left(), std::min(at.x(), area.left() + area.width() - size.width())));
    at.setY(std::max(area.top(), std::min(at.y(), area.top() + area.height() - size.height())));
    menu->popup(at);
    // A menu that did not open (nothing in it) never hides either.
    if (!menu->isVisible())
        menuHidden(route);
    return route;
}

QCoro::Task<QVariant> Navigator::showDialog(QWidget* content, DialogPlacement placement)
{
    Route* route = pushDialog(content, placement);
    if (!route)
        co_return QVariant();
    // Only the route is touched from here on; the navigator may be gone when this resumes.
    QVariant result = co_await qCoro(route, &Route::finished);
    co_return result;
}

void Navigator::enter(Route* route)
{
    // The first route and anything pushed while nothing is on screen simply appear.
    const bool animated = d_->duration > 0 && d_->routes.size() > 1 && route->kind_ != RouteKind::Menu && isVisible();
    route->entering_ = animated;
    updateVisibility();
    focusTop();
    if (animated)
        animate(route, true);
    else if (route->kind_ != RouteKind::Menu)
        emit transitionFinished(route);
}

void Navigator::pop(const QVariant& result)
{
    if (d_->routes.size() <= 1)
        return;
    leave(d_->routes.last(), result, true);
}

void Navigator::removeRoute(Route* route, const QVariant& result)
{
    if (!route || d_->routes.size() <= 1 || !d_->routes.contains(route))
        return;
    leave(route, result, false);
}

bool Navigator::maybePop()
{
    if (d_->routes.size() <= 1)
        return false;
    Route* route = d_->routes.last();
    if (!mayLeave(route))
        return false;
    // mayPop may have changed the stack.
    if (!route->inStack_ || d_->routes.size() <= 1 || d_->routes.last() != route)
        return false;
    pop();
    return true;
}

void Navigator::dismissDialog(Route* route)
{
    if (top() != route || d_->routes.size() <= 1 || !mayLeave(route))
        return;
    if (top() == route)
        pop();
}

Route* Navigator::replace(Route* old, QWidget* page)
{
    if (!page)
        return nullptr;
    const qsizetype at = old ? d_->routes.indexOf(old) : -1;
    if (at < 0) {
        // Nothing to replace: the new page simply goes on top.
        page->setParent(this);
        page->setGeometry(rect());
        Route* route = addRoute(RouteKind::Page, page, page);
        page->raise();
        emit replaced(old, route);
        enter(route);
        return route;
    }
    page->setParent(this);
    page->setGeometry(rect());
    auto* route = new Route(RouteKind::Page, page, this);
    route->frame_ = page;
    route->savedFocus_ = old->savedFocus_;
    const bool wasTop = at == d_->routes.size() - 1;
    d_->routes[at] = route;
    old->inStack_ = false;
    if (old->frame_ && !old->frame_->isWindow())
        page->stackUnder(old->frame_);
    else
        page->raise();
    emit replaced(old, route);
    emit old->finished(QVariant());

    if (old->animation_)
        old->animation_->stop();
    if (Route* older = old->replacing_)
        discard(older);
    if (wasTop && d_->duration > 0 && d_->routes.size() > 1 && old->kind_ != RouteKind::Menu && isVisible()) {
        // The old page stays until the new one has come in over it.
        page->raise();
        route->replacing_ = old;
        d_->outgoing.append(old);
        route->entering_ = true;
        updateVisibility();
        focusTop();
        animate(route, true);
    } else {
        discard(old);
        updateVisibility();
        if (wasTop)
            focusTop();
        emit transitionFinished(route);
    }
    return route;
}

void Navigator::leave(Route* route, const QVariant& result, bool popped)
{
    const qsizetype at = d_->routes.indexOf(route);
    if (at < 0)
        return;
    const bool wasTop = at == d_->routes.size() - 1;
    d_->routes.removeAt(at);
    route->inStack_ = false;
    if (route->animation_)
        route->animation_->stop();
    if (Route* replaced = route->replacing_)
        discard(replaced);

    if (popped)
        emit this->popped(route);
    else
        emit removed(route);
    emit route->finished(result);

    const bool shown = route->frame_ && route->frame_->isVisible();
    if (route->kind_ != RouteKind::Menu && wasTop && shown && d_->duration > 0) {
        d_->outgoing.append(route);
        animate(route, false);
    } else {
        discard(route);
    }
    updateVisibility();
    if (wasTop)
        focusTop();
}

void Navigator::discard(Route* route)
{
    d_->outgoing.removeAll(route);
    if (QWidget* frame = route->frame_) {
        if (frame->isVisible())
            frame->hide();
        // Later, as the route may be left from a handler inside its own widget.
        frame->deleteLater();
    }
    // Out of the navigator's children, so that the navigator going first cannot take the route, and
    // the resumption of its awaiters queued on it, along.
    route->setParent(nullptr);
    deleteRouteLater(route);
}

void Navigator::menuHidden(Route* route)
{
    if (!route->inStack_)
        return;
    if (d_->routes.size() <= 1) {
        // A menu as the only route would leave nothing behind; it simply ends.
        d_->routes.removeAll(route);
        route->inStack_ = false;
        emit removed(route);
        emit route->finished(QVariant());
        discard(route);
        return;
    }
    leave(route, QVariant(), top() == route);
}

void Navigator::animate(Route* route, bool in)
{
    QWidget* frame = route->frame_;
    if (!frame) {
        transitionDone(route, in);
        return;
    }
    const bool page = route->kind_ == RouteKind::Page;
    QPointer<QGraphicsOpacityEffect> effect;
    if (QGraphicsEffect* current = frame->graphicsEffect()) {
        // Left by a transition that was cut short; a screen's own effect is kept as it is.
        if (current->objectName() == QLatin1String(transitionEffectName))
            effect = qobject_cast<QGraphicsOpacityEffect*>(current);
    } else {
        effect = new QGraphicsOpacityEffect(frame);
        effect->setObjectName(QLatin1String(transitionEffectName));
        effect->setOpacity(in ? 0.0 : 1.0);
        frame->setGraphicsEffect(effect);
    }
    if (page && in)
        frame->move(qRound(width() * slideShare), 0);

    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(page ? d_->duration : d_->duration * 3 / 4);
    animation->setEasingCurve(in ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    route->animation_ = animation;
    QPointer<QWidget> shown = frame;
    connect(animation, &QVariantAnimation::valueChanged, this, [this, shown, effect, page, in](const QVariant& value) {
        const double visible = in ? value.toDouble() : 1.0 - value.toDouble();
        if (effect)
            effect->setOpacity(visible);
        if (shown && page)
            shown->move(qRound((1.0 - visible) * width() * slideShare), 0);
    });
    connect(animation, &QVariantAnimation::finished, this, [this, route = QPointer<Route>(route), in] {
        if (route)
            transitionDone(route, in);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void Navigator::transitionDone(Route* route, bool in)
{
    if (QWidget* frame = route->frame_) {
        if (QGraphicsEffect* effect = frame->graphicsEffect();
            effect && effect->objectName() == QLatin1String(transitionEffectName))
            frame->setGraphicsEffect(nullptr);
        frame->move(0, 0);
    }
    if (in) {
        route->entering_ = false;
        if (Route* replaced = route->replacing_)
            discard(replaced);
        updateVisibility();
        emit transitionFinished(route);
    } else {
        emit transitionFinished(route);
        discard(route);
    }
}

void Navigator::updateVisibility()
{
    // From the top down, everything is shown until the first page that has fully come in: pages are
    // opaque, dialogs let the page beneath show through their scrim.
    bool covered = false;
    for (qsizetype i = d_->routes.size() - 1; i >= 0; --i) {
        Route* route = d_->routes[i];
        if (route->kind_ == RouteKind::Menu || !route->frame_)
            continue;
        if (route->frame_->isHidden() != covered)
            route->frame_->setVisible(!covered);
        if (route->kind_ == RouteKind::Page && !route->entering_)
            covered = true;
    }
}

void Navigator::focusTop()
{
    Route* route = top();
    if (!route || route->kind_ == RouteKind::Menu || !route->frame_)
        return;
    QWidget* frame = route->frame_;
    if (QWidget* saved = std::exchange(route->savedFocus_, {});
        saved && frame->isAncestorOf(saved) && saved->isVisibleTo(frame) && saved->isEnabled()) {
        saved->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (route->kind_ == RouteKind::Dialog) {
        static_cast<DialogFrame*>(frame)->focusContent();
        return;
    }
    QWidget* focused = window()->focusWidget();
    if (!focused || (focused != frame && !frame->isAncestorOf(focused)))
        frame->setFocus(Qt::OtherFocusReason);
}

void Navigator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    auto fit = [this](const Route* route) {
        if (route->frame_ && !route->frame_->isWindow())
            route->frame_->resize(size());
    };
    for (const Route* route : d_->routes)
        fit(route);
    for (const QPointer<Route>& route : d_->outgoing) {
        if (route)
            fit(route);
    }
}

TopRoute::TopRoute(Navigator* navigator) : QObject(navigator)
{
    connect(navigator, &Navigator::pushed, this, &TopRoute::didPush);
    connect(navigator, &Navigator::popped, this, &TopRoute::didRemove);
    connect(navigator, &Navigator::removed, this, &TopRoute::didRemove);
    connect(navigator, &Navigator::replaced, this, &TopRoute::didReplace);
}

Route* TopRoute::top() const
{
    return routes_.isEmpty() ? nullptr : routes_.last();
}

void TopRoute::didPush(Route* route)
{
    routes_.append(route);
}

void TopRoute::didRemove(Route* route)
{
    const qsizetype at = routes_.indexOf(route);
    if (at >= 0)
        routes_.removeAt(at);
}

void TopRoute::didReplace(Route* old, Route* route)
{
    const qsizetype at = old ? routes_.indexOf(old) : -1;
    if (at < 0)
        routes_.append(route);
    else
        routes_[at] = route;
}

} // namespace ulvek
