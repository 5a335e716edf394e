/*
 * Paints the start screen's backdrop and keeps the result as one picture. paintBrandhallLights
 * lays its lights over what the painter already holds, from back to front: glow, cone, floor, spot
 * and horizon line. BrandhallLights::image calls it only when the key differs from the kept one,
 * on a picture already filled with the floor colour, and hands out the kept picture by reference.
 */
#include "screens/start/brandhall_lights.h"
#include "widgets/style/color_alpha.h"

#include "screens/start/glass_panel.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace ulvek {

namespace {

constexpr double horizonShare = 0.72;

} // namespace

void paintBrandhallLights(QPainter& painter, const QSizeF& size, const Palette& palette, bool narrow)
{
    const double w = size.width();
    const double h = size.height();
    // Written as a negated test so that a NaN size returns as well; a width of zero would make the
    // spot's scale below divide by zero.
    if (!(w > 0) || !(h > 0))
        return;
    const double horizon = horizonShare * h;
    const double x = w / 2;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QRectF area(0, 0, w, h);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // The glow from above: centred at (0, -0.1) of the area's -1..1 frame.
    QRadialGradient glow(QPointF(x, 0.45 * h), 0.7 * std::min(w, h));
    // Past its radius the gradient keeps its last stop, which is fully transparent. In a 1000 x
    // 600 area the light ends 420 pixels from (500, 270).
    glow.setColorAt(0, withAlpha(palette.spotlight, 0.90));
    glow.setColorAt(1, withAlpha(palette.floor, 0));
    painter.fillRect(area, glow);

    if (!narrow) {
        const QPolygonF cone{QPointF(x - 60, 0), QPointF(x + 60, 0), QPointF(x + 0.2 * w, horizon),
                             QPointF(x - 0.2 * w, horizon)};
        const SoftLayer layer = softLayer(cone.boundingRect(), 30, dpr, [&](QPainter& p) {
            QLinearGradient light(QPointF(0, 0), QPointF(0, horizon));
            light.setColorAt(0, withAlpha(Qt::white, 0.10));
            light.setColorAt(1, withAlpha(Qt::white, 0.02));
            p.setPen(Qt::NoPen);
            p.setBrush(light);
            p.drawPolygon(cone);
        });
        painter.drawImage(layer.rect, layer.image);
    }

    // Painted after the cone, so the floor lies over whatever part of the cone's layer reaches
    // below the horizon.
    QLinearGradient floor(QPointF(0, horizon), QPointF(0, h));
    floor.setColorAt(0, palette.floorTop);
    floor.setColorAt(1, palette.floor);
    painter.fillRect(QRectF(0, horizon, w, h - horizon), floor);

    const QPointF spotCentre(x, horizon + 6);
    const QRectF spot(spotCentre.x() - w / 4, spotCentre.y() - 30, w / 2, 60);
    if (narrow) {
        const double radius = w / 4 + 24;
        QRadialGradient light(QPointF(0, 0), radius);
        light.setColorAt(0, withAlpha(Qt::white, 0.08));
        light.setColorAt(1, withAlpha(Qt::white, 0));
        painter.save();
        painter.translate(spotCentre);
        // Squashes the round gradient into a flat ellipse: at a width of 400 the radius is 124 and
        // the factor 60 / 200 = 0.3, giving about 248 x 74.
        painter.scale(1, spot.height() / spot.width());
        painter.setPen(Qt::NoPen);
        painter.setBrush(light);
        painter.drawEllipse(QPointF(0, 0), radius, radius);
        painter.restore();
    } else {
        const SoftLayer layer = softLayer(spot, 24, dpr, [&](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(Qt::white, 0.07));
            p.drawEllipse(spot);
        });
        painter.drawImage(layer.rect, layer.image);
    }

    // One device pixel, brightest in the middle.
    QLinearGradient line(QPointF(0, 0), QPointF(w, 0));
    line.setColorAt(0, withAlpha(Qt::white, 0));
    line.setColorAt(0.5, withAlpha(Qt::white, 0.18));
    line.setColorAt(1, withAlpha(Qt::white, 0));
    // With antialiasing a line this thin could be spread faintly over two pixel rows.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRectF(0, horizon, w, 1 / dpr), line);
    painter.restore();
}

const QImage& BrandhallLights::image(const QSize& size, const Palette& palette, bool narrow, qreal devicePixelRatio)
{
    Key key{size, palette, narrow, devicePixelRatio};
    if (key_ && *key_ == key)
        return image_;
    // Rounded up so no edge pixel is missed: 101 at a ratio of 1.25 gives 127. An empty size still
    // yields a one-pixel picture.
    QImage image(std::max(1, int(std::ceil(size.width() * devicePixelRatio))),
                 std::max(1, int(std::ceil(size.height() * devicePixelRatio))), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    // The page under it is the floor colour too; opaque, it is drawn by a plain copy.
    image.fill(palette.floor);
    {
        // The inner block ends the painter before the picture is converted.
        QPainter painter(&image);
        paintBrandhallLights(painter, QSizeF(size), palette, narrow);
    }
    // Without an alpha channel it is drawn by copying lines rather than blending every pixel.
    image_ = image.convertToFormat(QImage::Format_RGB32);
    image_.setDevicePixelRatio(1);
    key_ = std::move(key);
    ++paints_;
    return image_;
}

} // namespace ulvek
