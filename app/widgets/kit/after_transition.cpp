/*
 * Keeps a child widget hidden until the route it sits in has finished its transition, then shows
 * it and emits bodyShown. Each show event looks up the navigator and route again, and then either
 * waits for transitionFinished or reveals the child at once.
 */
#include "widgets/kit/after_transition.h"

#include "widgets/kit/navigator.h"

#include <QVBoxLayout>

namespace ulvek {

AfterTransition::AfterTransition(QWidget* child, QWidget* parent) : QWidget(parent), child_(child)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child_) {
        layout->addWidget(child_);
        // Hidden explicitly, since otherwise showing this widget would show the child along with
        // it.
        child_->hide();
    }
}

void AfterTransition::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    follow();
    if (shown_ || waiting_)
        return;
    if (navigator_ && route_ && navigator_->isTransitioning(route_))
        waiting_ = true;
    else
        reveal();
}

void AfterTransition::follow()
{
    Navigator* navigator = Navigator::of(this);
    Route* route = navigator ? navigator->routeOf(this) : nullptr;
    if (navigator == navigator_ && route == route_)
        return;
    // The old connections go first even if only the route changed, as connecting twice to one
    // navigator would run each slot twice.
    if (navigator_)
        disconnect(navigator_, nullptr, this, nullptr);
    navigator_ = navigator;
    route_ = route;
    if (!navigator_)
        return;
    connect(navigator_, &Navigator::transitionFinished, this, &AfterTransition::transitionEnded);
    connect(navigator_, &Navigator::popped, this, &AfterTransition::routeLeft);
    connect(navigator_, &Navigator::removed, this, &AfterTransition::routeLeft);
}

void AfterTransition::reveal()
{
    // Both flags are set before the signal, so a slot that asks isBodyShown gets true.
    waiting_ = false;
    shown_ = true;
    if (child_)
        child_->show();
    emit bodyShown();
}

void AfterTransition::transitionEnded(Route* route)
{
    // Transitions of other routes end here too and are ignored.
    if (route == route_ && waiting_)
        reveal();
}

void AfterTransition::routeLeft()
{
    // A route above this one left: this body is what the user sees again.
    if (shown_ && route_ && navigator_ && navigator_->top() == route_) {
        if (child_)
            child_->update();
        emit bodyShown();
    }
}

} // namespace ulvek
