/*
 * Keeps the glyph's colour as a pointer to a Palette member and resolves it at each paint, so a
 * repaint is enough to pick up a changed palette.
 */
#include "widgets/controls/glyph_label.h"

#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QPainter>

namespace ulvek {

GlyphLabel::GlyphLabel(char16_t glyph, Role color, int size, QWidget* parent)
    : QWidget(parent), glyph_(glyph), color_(color), size_(size)
{
    setFixedSize(size, size);
}

void GlyphLabel::setGlyph(char16_t glyph, Role color)
{
    glyph_ = glyph;
    color_ = color;
    update();
}

void GlyphLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, iconPixmap(glyph_, paletteOf(this).*color_, size_, devicePixelRatioF()));
}

} // namespace ulvek
