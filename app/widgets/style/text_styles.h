#pragma once

#include <QFont>

namespace ulvek {

// The start screen's text face: Montserrat at a pixel size and a weight from 1 to 1000.
//
// Qt 6.4's QFont has no variation axes, so the weight cannot go on the font's "wght" axis: it is
// set as a QFont::Weight (any value from 1 to 1000 is allowed). The shipped Montserrat files are
// static weights, so the font matcher draws the nearest one of them (650 as 600 or 700).
QFont montserrat(int pixelSize, int weight);

// The font with this many pixels added after every letter.
QFont withLetterSpacing(QFont font, qreal pixels);

} // namespace ulvek
