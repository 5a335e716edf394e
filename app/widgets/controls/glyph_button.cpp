/*
 * Renders the button's glyph into an icon in its text role's colour. An icon doesn't recolour
 * itself, so construction, setGlyph and a palette change each rebuild it through applyColors.
 */
#include "widgets/controls/glyph_button.h"

#include "widgets/style/app_style.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QEvent>

namespace ulvek {

GlyphButton::GlyphButton(const QString& text, char16_t glyph, const char* look, const char* role, QWidget* parent)
    : QPushButton(text, parent), glyph_(glyph), role_(QString::fromLatin1(role))
{
    setProperty("look", look);
    setProperty("role", role);
    setIconSize(QSize(iconSize, iconSize));
    setCursor(Qt::PointingHandCursor);
    applyColors();
}

void GlyphButton::setGlyph(char16_t glyph)
{
    glyph_ = glyph;
    applyColors();
}

bool GlyphButton::event(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    return QPushButton::event(event);
}

void GlyphButton::applyColors()
{
    const Palette& palette = paletteOf(this);
    // The accent stands in when roleColor gives no colour for the role.
    setIcon(iconOf(glyph_, roleColor(palette, role_).value_or(palette.accent), iconSize));
}

} // namespace ulvek
