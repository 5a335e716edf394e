#pragma once

#include <QColor>
#include <QWidget>

namespace ulvek {

// Where an in-window dialog's panel stands.
enum class DialogPlacement {
    // In the middle, clear of the window's edges.
    Centred,
    // A sheet standing on the window's bottom edge, its upper corners rounded, at most 640 wide and
    // 9/16 of the window's height.
    Sheet,
    // The same sheet, which may grow to the window's whole height.
    TallSheet,
};

// An in-window dialog: the content on a panel (raised colour, radius 14, line border) over a scrim
// that covers the whole frame. A press and release on the scrim, or Escape anywhere in the dialog,
// asks for it to be dismissed; Tab stays inside the dialog. The navigator makes these for pushDialog;
// screens hand it only the content.
class DialogFrame : public QWidget {
    Q_OBJECT

public:
    static constexpr int radius = 14;
    // Space kept free around the panel, as a dialog never touches the window's edges.
    static constexpr int horizontalInset = 40;
    static constexpr int verticalInset = 24;
    static constexpr int minimumPanelWidth = 280;
    static constexpr int maximumSheetWidth = 640;
    static QColor scrimColor() { return QColor(0, 0, 0, 138); }

    // Takes ownership of the content.
    explicit DialogFrame(QWidget* content, QWidget* parent = nullptr,
                         DialogPlacement placement = DialogPlacement::Centred);

    QWidget* content() const { return content_; }
    QWidget* panel() const { return panel_; }
    DialogPlacement placement() const { return placement_; }

    // Gives the keyboard focus to the first field of the dialog unless something in it has it already.
    void focusContent();

signals:
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placePanel();
    QList<QWidget*> tabStops() const;

    DialogPlacement placement_;
    QWidget* panel_;
    QWidget* content_;
    bool pressedOnScrim_ = false;
};

} // namespace ulvek
