#pragma once

#include "themes.h"

#include <QColor>
#include <QSize>
#include <QWidget>

namespace ulvek {

// A glyph painted in one of the palette's colours, following theme changes.
class GlyphLabel : public QWidget {
    Q_OBJECT

public:
    using Role = QColor Palette::*;

    GlyphLabel(char16_t glyph, Role color, int size, QWidget* parent = nullptr);
    void setGlyph(char16_t glyph, Role color);
    char16_t glyph() const { return glyph_; }
    Role colorRole() const { return color_; }

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char16_t glyph_;
    Role color_;
    int size_;
};

} // namespace ulvek
