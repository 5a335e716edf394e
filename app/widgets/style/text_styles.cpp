/*
 * Builds pixel-sized fonts, clamping size and weight to what QFont accepts, and sets letter
 * spacing in absolute pixels on a copy.
 */
#include "widgets/style/text_styles.h"

#include <algorithm>

namespace ulvek {

QFont montserrat(int pixelSize, int weight)
{
    QFont font(QStringLiteral("Montserrat"));
    font.setPixelSize(std::max(1, pixelSize));
    font.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
    return font;
}

QFont withLetterSpacing(QFont font, qreal pixels)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, pixels);
    return font;
}

} // namespace ulvek
