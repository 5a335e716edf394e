#pragma once

#include "themes.h"

#include <QPalette>
#include <QProxyStyle>
#include <QSet>
#include <QStringView>
#include <optional>

namespace ulvek {

// The application's look, built from a Palette: a QPalette for the standard roles of Qt's widgets and
// DashboardStyle, a proxy over Fusion that paints cards, fields, buttons, menus, tooltips and scroll
// bars from paletteOf(widget) at paint time. A style sheet was not used: its palette() references are
// resolved once, so every animation step would have to set the sheet again, which re-polishes every
// widget (about 35 ms for 300 widgets here), while this style only repaints.
//
// Conventions for the screens (dynamic properties, set before the widget is shown; a later change is
// picked up too):
//
//  QFrame  card = true         a card: card fill, radius 14, 1 px line border (re-tinted in a section)
//  QFrame  surface = "raised"  a dialog's or sheet's body: raised fill, radius 14, 1 px line border
//  QFrame  surface = "message" a message bar: raised fill, radius 4, no border
//  QPushButton / QToolButton  look =
//          "filled"    accent background, onAccentOf(palette) text, stadium
//          "outlined"  transparent, 1 px line border, accent text, stadium
//          "text"      flat, accent text, stadium hover (the default of a QPushButton)
//          "icon"      flat, round hover, textSoft icon (the default of a QToolButton)
//          "floating"  accentSoft background, 1.5 px accent border, accent text and icon, stadium
//          "danger"    danger background, text-coloured text: the confirming button of a destructive dialog
//  any widget  role = "text" | "soft" | "muted" | "faint" | "ghost" | "accent" | "onAccent" | "good" |
//          "warn" | "bad" | "danger"
//          its text colour: textSoft, textMuted, textFaint, textGhost, ... of paletteOf(widget), following
//          theme changes and sections. On a button it replaces the look's text colour and paints the
//          icon in that colour as a mask (so a glyph icon follows the theme); without a role a button's
//          icon is drawn as given. On other widgets it sets the text roles of the widget's own palette.
//
// Widgets that paint themselves read paletteOf(this) in paintEvent and repaint on
// CurrentPalette::changed (palette_of.h); a card painted by hand takes surfaceColorsOf(this).
//
// Text fields (QLineEdit, QTextEdit, QPlainTextEdit, QComboBox, spin boxes) are filled with card, radius
// 10, 1 px line border, 1.5 px accent when focused. Popup menus are raised with the card shape, tooltips
// raised with a line border, scroll bars thin without arrows. Top-level dialogs are raised.
//
// QPalette roles: Window background, WindowText/Text/ButtonText/ToolTipText text, Base/Button card,
// AlternateBase/ToolTipBase raised, PlaceholderText textMuted, Highlight/Link/LinkVisited accent,
// HighlightedText/BrightText onAccentOf, Mid line, Midlight/Light raised, Dark/Shadow floor; disabled
// text is textFaint.

// The text colour the generated dark colour scheme puts on a seed's primary colour: the seed's hue and
// saturation at 12 % lightness (close to the scheme's tone 20; #00363D-like for Dark's cyan seed).
QColor generatedOnAccent(const QColor& seed);
// Text on the accent: the palette's onAccent, else the generated one. An onAccent only partly opaque
// (an animation fading it in or out) is laid over the generated one.
QColor onAccentOf(const Palette& palette);
// The colour a `role` value names, or nothing when the value is not a role.
std::optional<QColor> roleColor(const Palette& palette, QStringView role);

QPalette dashboardPalette(const Palette& palette);

class DashboardStyle : public QProxyStyle {
    Q_OBJECT

public:
    DashboardStyle();
    ~DashboardStyle() override;

    QPalette standardPalette() const override;
    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyRole(QWidget* widget);
    void applyRoles();

    // Widgets whose text colour comes from their `role`; their palette is re-set on every change.
    QSet<QObject*> roleWidgets_;
};

// Puts a palette into effect for the whole application: the current palette (paletteOf and the signal
// custom-painted widgets repaint on), the QPalette of the application and of tooltips, and the style
// (installed on first use). Cheap enough for every step of the theme animation.
void applyDashboardTheme(const Palette& palette);

} // namespace ulvek
