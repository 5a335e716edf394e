#pragma once

#include <QPointer>
#include <QWidget>

namespace ulvek {

class Navigator;
class Route;

// A page body that stays out of the page's push transition: the page slides in light, and the body
// appears once the route has come in. Shown without a navigator (or after the transition), the body
// appears at once. The body is shown again, and bodyShown told again, whenever its route becomes the
// top route again after a route above it left.
//
//     auto* body = new AfterTransition(new CarDetails(car));
//     connect(body, &AfterTransition::bodyShown, details, &CarDetails::refresh);
class AfterTransition : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of the child.
    explicit AfterTransition(QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    bool isBodyShown() const { return shown_; }

signals:
    // The body is on screen (first time or again).
    void bodyShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();
    void reveal();
    void transitionEnded(Route* route);
    void routeLeft();

    QPointer<QWidget> child_;
    QPointer<Navigator> navigator_;
    QPointer<Route> route_;
    bool shown_ = false;
    bool waiting_ = false;
};

} // namespace ulvek
