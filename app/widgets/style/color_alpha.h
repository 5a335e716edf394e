#pragma once

#include <QColor>
#include <QtGlobal>
#include <algorithm>
#include <cmath>

namespace ulvek {

// The colour with exactly this opacity (0 to 1), whatever alpha it had.
inline QColor withAlpha(QColor color, double opacity)
{
    color.setAlpha(int(std::lround(255.0 * std::clamp(opacity, 0.0, 1.0))));
    return color;
}

// The colour faded to this share of the alpha it has.
inline QColor faded(QColor color, qreal share)
{
    color.setAlphaF(float(color.alphaF() * share));
    return color;
}

} // namespace ulvek
