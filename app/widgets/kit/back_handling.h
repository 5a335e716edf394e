#pragma once

#include <QObject>
#include <QPointer>

namespace ulvek {

class Navigator;
class TopRoute;

// The two global ways back, as one application-wide event filter that lives as long as this object:
// - Escape (pressed, not repeated) goes back from a full page that is not the first route, asking the
//   page whether it may be left; on a dialog or menu it is left to them, on the first route it does
//   nothing.
// - A mouse press with the back button (X1) held closes the top route of any kind, dialogs and menus
//   included, unless it is the first route.
// Only events in the navigator's window (or in a popup menu while a menu is the top route) count.
class BackHandling : public QObject {
    Q_OBJECT

public:
    // Installs the filter on the application; the destructor removes it.
    BackHandling(Navigator* navigator, TopRoute* mirror, QObject* parent = nullptr);
    ~BackHandling() override;

    BackHandling(const BackHandling&) = delete;
    BackHandling& operator=(const BackHandling&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool escapeGoesBack(QObject* watched, QEvent* event);
    bool mouseBackGoesBack(QObject* watched, QEvent* event);
    bool inNavigatorWindow(QObject* watched) const;

    QPointer<Navigator> navigator_;
    QPointer<TopRoute> mirror_;
};

} // namespace ulvek
