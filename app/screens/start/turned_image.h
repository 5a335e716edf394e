#pragma once

#include <QImage>
#include <QRect>
#include <QTransform>

namespace ulvek {

// Whether drawTurned can draw into images of this format.
bool canDrawTurnedInto(QImage::Format format);

// Draws a premultiplied image into a 32-bit premultiplied (or opaque) target through a mapping that
// turns it about a vertical axis with perspective: the target x and the projective weight do not
// depend on the source y. Every source column then lands on one target column scaled along it, so the
// projection is solved once per target column and each pixel is a bilinear sample stepped down it,
// blended over the target at the given opacity. The source must have a clear pixel all round: its
// edges are smoothed by that ring, not by coverage. Only pixels inside `clip` change.
//
// `toTarget` maps source pixel coordinates (0, 0 at its top-left corner) to target pixel coordinates.
// Gives false, drawing nothing, when the mapping is not such a turn.
bool drawTurned(QImage& target, const QRect& clip, const QImage& source, const QTransform& toTarget, qreal opacity);

} // namespace ulvek
