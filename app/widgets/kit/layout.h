#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace ulvek {

// Windows narrower than this use the narrow (phone) layout.
inline constexpr double phoneWidthLimit = 600.0;

// A NaN width counts as wide.
bool isPhoneWidth(double logicalWidth);
// Whether the widget's window is narrower than the limit; no widget counts as wide.
bool isPhone(const QWidget* widget);

// Tells when the window of a widget crosses the limit, so a screen re-makes its layout then and only
// then. Follows the widget into another window when it is reparented.
//
//     auto* watcher = new LayoutWatcher(this, this);
//     connect(watcher, &LayoutWatcher::phoneChanged, this, &CarsPage::rebuildLayout);
class LayoutWatcher : public QObject {
    Q_OBJECT

public:
    explicit LayoutWatcher(QWidget* widget, QObject* parent = nullptr);
    ~LayoutWatcher() override;

    // The layout the window calls for now.
    bool phone() const { return phone_; }

signals:
    void phoneChanged(bool phone);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow();
    void recheck();

    QPointer<QWidget> widget_;
    QPointer<QWidget> window_;
    bool phone_ = false;
};

} // namespace ulvek
