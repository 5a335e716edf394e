#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QTransform>
#include <memory>

class QPainter;

namespace ulvek {

// Draws an image pixel for pixel with its top-left at a point in device pixels, whatever the painter's
// transform and the image's own device pixel ratio say: the raster engine then copies or blends whole
// lines instead of sampling every pixel, which counts at four or nine device pixels a logical one.
void drawInDevicePixels(QPainter& painter, const QPoint& at, const QImage& image);

// A picture covering `box` (logical pixels) as `toDevice` shows it, with only what falls within
// `deviceClip` drawn. It is drawn a band of device rows at a time, so that the bands of one frame can be
// drawn side by side on several threads; everything it needs is worked out when it is made.
class TurnedPicture {
public:
    TurnedPicture(const QImage& picture, const QRectF& box, const QTransform& toDevice, const QRect& deviceClip);
    ~TurnedPicture();
    TurnedPicture(TurnedPicture&&) noexcept;
    TurnedPicture& operator=(TurnedPicture&&) noexcept;

    // The device pixels it covers; empty when nothing of it is in view.
    QRect bounds() const { return bounds_; }

    // Blends it at `opacity` over `band`, an image of 32 bits a pixel (premultiplied or opaque) whose
    // top-left pixel is device pixel `bandAt`. Safe on any thread; bands may overlap only if their
    // drawing is not at the same time.
    void drawOnto(QImage& band, const QPoint& bandAt, qreal opacity) const;

private:
    class ColumnSampler;
    QImage picture_;
    QRectF box_;
    QTransform toDevice_;
    QRect bounds_;
    std::unique_ptr<ColumnSampler> columns_; // when it is turned about the vertical only
};

} // namespace ulvek
