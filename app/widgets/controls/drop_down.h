#pragma once

#include <QComboBox>

namespace ulvek {

// A drop-down whose open list stays inside its window, with the chosen entry in view: Qt keeps the
// list only inside the screen, so near a window's edge it would hang out of the window.
class DropDown : public QComboBox {
    Q_OBJECT

public:
    using QComboBox::QComboBox;

    void showPopup() override;
};

} // namespace ulvek
