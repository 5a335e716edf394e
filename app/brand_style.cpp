/*
 * Builds the look of a carmaker's name, rounding the size because setPixelSize takes whole pixels:
 * 17.6 becomes 18.
 */
#include "brand_style.h"

namespace ulvek {

Brand::TextStyle Brand::textStyle(qreal pixelSize)
{
    QFont font(QStringLiteral("Montserrat"));
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(QFont::Weight(650));
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    return {font, Qt::white};
}

} // namespace ulvek
