#pragma once

#include "themes.h"
#include "widgets/kit/menu_row.h"

#include <QMenu>
#include <QPointer>
#include <QToolButton>

class QPainter;

namespace ulvek {

// The start screen's theme button: the palette icon in textMuted with the tooltip "Theme: <choice>".
// Pressing it opens a popup menu, as a route of the window's navigator when there is one, with one
// 48 px row per theme in menu order; choosing a row closes the menu and chooses that theme.
class ThemeMenu : public QToolButton {
    Q_OBJECT

public:
    // Over the process-wide theme choice.
    explicit ThemeMenu(ThemeChoice& choice, QWidget* parent = nullptr);

    // The menu while it is open, else none.
    QMenu* openMenu() const;

signals:
    void menuOpened(QMenu* menu);

private:
    void open();
    void choose(const QString& name);
    void refreshToolTip();

    ThemeChoice& choice_;
    QPointer<QMenu> menu_;
};

// One row of the theme menu: the theme's swatch, a 14 px gap, its name and, for the current theme, an
// 18 px check mark in the current accent at the end. A click, Return, Enter or Space chooses it.
class ThemeMenuItem : public MenuRow {
    Q_OBJECT

public:
    ThemeMenuItem(const NamedPalette& theme, bool current, QWidget* parent = nullptr);

    const QString& name() const { return name_; }
    bool isCurrent() const { return current_; }
    // Where the check mark is drawn (for the current theme only).
    QRect checkRect() const;
    // The centre of the swatch.
    QPoint swatchCentre() const;

    QSize sizeHint() const override;

signals:
    void chosen(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    Palette palette_;
    bool current_;
};

// A theme's swatch centred on a point: a 28 px circle of its background ringed by its textGhost, with a
// 10 px dot of its accent in the middle that glows in accent (blur radius 6).
void paintSwatch(QPainter& painter, const QPointF& centre, const Palette& palette);

} // namespace ulvek
