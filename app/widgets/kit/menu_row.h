#pragma once

#include <QWidget>

namespace ulvek {

// One row of a popup menu drawn by hand: a click, Return, Enter or Space activates it while it is
// enabled, other keys are left to the menu, and it is drawn again as the pointer or the focus comes and
// goes. A row paints itself highlighted while highlighted() holds.
class MenuRow : public QWidget {
    Q_OBJECT

public:
    explicit MenuRow(QWidget* parent = nullptr);

    bool highlighted() const { return isEnabled() && (underMouse() || hasFocus()); }

signals:
    void activated();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
};

} // namespace ulvek
