#pragma once

#include "widgets/kit/dialog_frame.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QMenu;

namespace ulvek {

enum class RouteKind { Page, Dialog, Menu };

// One entry of the route stack: a full page, an in-window dialog over a scrim, or an open popup menu.
// The route owns its widget.
class Route : public QObject {
    Q_OBJECT

public:
    RouteKind kind() const { return kind_; }
    // The page, the dialog's content or the menu, as it was handed to the navigator.
    QWidget* widget() const { return widget_; }

    // Asked before the route is left by going back (Escape, the mouse's back button, the back
    // button, a tap on a dialog's scrim); a page that must not be left now answers false. Unset means
    // it may be left.
    std::function<bool()> mayPop;

    // Closes this route with a result wherever it is in the stack: how a dialog's own buttons answer.
    // Does nothing once the route has left the stack, or when it is the only one.
    void close(const QVariant& result = {});

signals:
    // The route has left the stack, with the result it was closed with.
    void finished(const QVariant& result);

private:
    friend class Navigator;
    Route(RouteKind kind, QWidget* widget, QObject* parent);

    RouteKind kind_;
    QPointer<QWidget> widget_;
    // What the navigator shows: the page itself, the dialog's scrim frame, the menu.
    QPointer<QWidget> frame_;
    QPointer<QVariantAnimation> animation_;
    // Where the keyboard focus was when a route was pushed above this one.
    QPointer<QWidget> savedFocus_;
    // A route replaced while on top, kept on screen until this one has come in.
    QPointer<Route> replacing_;
    bool entering_ = false;
    bool inStack_ = true;
};

// The application's one route stack, with short transitions between pages.
class Navigator : public QWidget {
    Q_OBJECT

public:
    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // The navigator the widget is shown in, or none.
    static Navigator* of(const QWidget* widget);

    // Each takes ownership of the widget and returns its route.
    Route* pushPage(QWidget* page);
    Route* pushDialog(QWidget* content, DialogPlacement placement = DialogPlacement::Centred);
    // Shows the menu at the global position as a route of its own until it closes.
    Route* pushMenu(QMenu* menu, const QPoint& globalPosition);

    // Pushes the dialog and waits until it is closed; the result is what it was closed with
    // (an invalid QVariant when it was dismissed). Callers check their own QPointer afterwards.
    QCoro::Task<QVariant> showDialog(QWidget* content, DialogPlacement placement = DialogPlacement::Centred);

    // Closes the top route with a result; the first route is never popped.
    void pop(const QVariant& result = {});
    // Closes the given route wherever it is in the stack.
    void removeRoute(Route* route, const QVariant& result = {});
    // Pops the top route when it is not the first and its mayPop agrees; returns whether it did.
    bool maybePop();
    // Puts a new page in the old route's place.
    Route* replace(Route* old, QWidget* page);

    // The route stack, oldest first.
    QList<Route*> routes() const;
    Route* top() const;
    // The route the widget belongs to, or none.
    Route* routeOf(const QWidget* widget) const;

    // Transitions last this long; 0 makes every change immediate (tests, benchmarks). Pages take the
    // whole time, dialogs three quarters of it.
    void setTransitionDuration(int milliseconds);
    int transitionDuration() const;
    // Whether the route is still coming in (its push transition has not ended).
    bool isTransitioning(const Route* route) const;

signals:
    void pushed(Route* route);
    void popped(Route* route);
    void removed(Route* route);
    void replaced(Route* old, Route* route);
    // A page's or dialog's push or pop transition has ended (at once when there is none).
    void transitionFinished(Route* route);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Private;

    Route* addRoute(RouteKind kind, QWidget* widget, QWidget* frame);
    void enter(Route* route);
    void leave(Route* route, const QVariant& result, bool popped);
    void discard(Route* route);
    void animate(Route* route, bool in);
    void transitionDone(Route* route, bool in);
    void updateVisibility();
    void focusTop();
    void menuHidden(Route* route);
    void dismissDialog(Route* route);

    std::unique_ptr<Private> d_;
};

// A mirror of the navigator's stack kept from its signals alone, as the back handling consults it.
// It starts empty: make it before the first route is pushed.
class TopRoute : public QObject {
    Q_OBJECT

public:
    explicit TopRoute(Navigator* navigator);

    Route* top() const;
    const QList<Route*>& routes() const { return routes_; }

    // Exposed so the mirror's rules can be shown on their own.
    void didPush(Route* route);
    void didRemove(Route* route);
    void didReplace(Route* old, Route* route);

private:
    QList<Route*> routes_;
};

} // namespace ulvek
