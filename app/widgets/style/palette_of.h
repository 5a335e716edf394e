#pragma once

#include "themes.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace ulvek {

// The palette on screen now, mid-animation included; Dark until something is applied. The theme
// animator sets it at every step; widgets that paint themselves repaint on `changed`.
class CurrentPalette : public QObject {
    Q_OBJECT

public:
    static CurrentPalette& instance();

    const Palette& palette() const { return palette_; }
    // Tells `changed` only when the palette differs.
    void set(const Palette& palette);

signals:
    void changed();

private:
    CurrentPalette();

    Palette palette_;
};

const Palette& currentPalette();

// What cards and selected containers are painted with where a widget is: a section re-tints them.
struct SurfaceColors {
    QColor cardFill;             // card, or mix(card, c, 0.07) in a section
    QColor cardBorder;           // line, or c at 28 % in a section
    QColor secondaryContainer;   // mix(card, accent, 0.35); in a section accent is c
    QColor onSecondaryContainer; // text

    bool operator==(const SurfaceColors&) const = default;
};

// The palette a widget paints with: its nearest enclosing SectionTint's (the widget itself counts), else
// the current palette. The reference holds until the next palette change.
const Palette& paletteOf(const QWidget* widget);
SurfaceColors surfaceColorsOf(const QWidget* widget);

// Shows its child under the palette re-tinted with one section colour: accent becomes c, accentSoft
// mix(background, c, 0.22); cards, card borders, the focused field border and selected containers follow
// (see SurfaceColors). The colour is best given as a palette role, so it follows a theme change; a fixed
// colour stays as given while the rest follows.
class SectionTint : public QWidget {
    Q_OBJECT

public:
    using Role = QColor Palette::*;

    // For example SectionTint(&Palette::serviceTint, body).
    explicit SectionTint(Role tint, QWidget* child = nullptr, QWidget* parent = nullptr);
    explicit SectionTint(const QColor& color, QWidget* child = nullptr, QWidget* parent = nullptr);

    // Replaces the child; the old one is deleted.
    void setChild(QWidget* child);
    QWidget* child() const { return child_; }

    // The section colour now.
    QColor color() const;
    const Palette& tintedPalette() const;
    const SurfaceColors& surfaceColors() const;

protected:
    bool event(QEvent* event) override;

private:
    SectionTint(std::function<QColor(const Palette&)> tint, QWidget* child, QWidget* parent);
    void refresh() const;
    void applyToQPalette();

    std::function<QColor(const Palette&)> tint_;
    QPointer<QWidget> child_;
    // What the tint was last made from; re-made when the surroundings change.
    mutable std::optional<Palette> ambient_;
    mutable Palette tinted_;
    mutable SurfaceColors surfaces_;
    std::optional<QColor> applied_;
};

} // namespace ulvek
