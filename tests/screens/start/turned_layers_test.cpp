/*
 * Checks TurnedPicture, which takes a layer, its box, a transform to device pixels and the part in
 * view, and is then drawn onto a frame band by band. The yardstick is QPainter drawing the same
 * turn straight onto the whole frame. The helpers build a layer with smooth and sharp parts, a
 * perspective turn, and the bands. A last test checks that drawInDevicePixels hits exact device
 * pixels whatever transform the painter has.
 */
#include "screens/start/turned_layers.h"
#include "support/image_difference.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace ulvek;
using ulvek::test::largestDifference;

namespace {

// A picture with a clear pixel all round, as the carousel's layers have: a gradient, a sharp bar and
// a soft corner, at the given device pixel ratio.
QImage picture(QSize logical, qreal ratio)
{
    // The size in pixels is the logical size times the ratio: 120 x 160 at 1.5 gives 180 x 240.
    // The ratio is set before the painter begins, so the drawing below is in logical units.
    QImage image((QSizeF(logical) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage has undefined contents, and the clear edge depends on this fill.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF inner = QRectF(QPointF(0, 0), QSizeF(logical)).adjusted(1, 1, -1, -1);
    QLinearGradient gradient(inner.topLeft(), inner.bottomRight());
    gradient.setColorAt(0, QColor(40, 60, 80, 220));
    gradient.setColorAt(1, QColor(200, 30, 90, 160));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(inner, 12, 12);
    painter.fillRect(QRectF(inner.left() + 10, inner.center().y(), inner.width() - 20, 3), Qt::white);
    return image;
}

// Turned about the vertical axis through x = 60 with perspective, as the carousel turns its panels.
QTransform turned(double angle, double scale, QPointF to)
{
    // Applied from left to right: the middle of a 120 x 160 picture goes to the origin, is scaled,
    // turned, and moved to its place. The third matrix entry makes the perspective by changing the
    // divisor with x. For angle 0.55 and scale 0.78 the edges lie at x = -46.8 and 46.8; the
    // divisor is about 1.04 on the left and 0.96 on the right, so the right edge comes out taller.
    return QTransform::fromTranslate(-60, -80) * QTransform::fromScale(scale, scale) *
        QTransform(std::cos(angle), 0, -0.0015 * std::sin(angle), 0, 1, 0, 0, 0, 1) *
        QTransform::fromTranslate(to.x(), to.y());
}

QImage backdrop(QSize logical, qreal ratio)
{
    QImage image((QSizeF(logical) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(10, 12, 16));
    return image;
}

// Draws the picture onto the whole of `target` a band of a few rows at a time, as a frame is composed.
void drawInBands(const TurnedPicture& turned, QImage& target, qreal opacity)
{
    // Does not divide the usual heights evenly: 240 rows make 18 bands of 13 and a last one of 6,
    // which is why the height is capped below.
    constexpr int rows = 13;
    for (int first = 0; first < target.height(); first += rows) {
        // The band is a view onto the target's own rows, without a copy, so drawing on it fills
        // the target. It has a device pixel ratio of 1, and the point passed along tells which
        // frame pixel its corner is.
        QImage band(target.scanLine(first), target.width(), std::min(rows, target.height() - first),
                    target.bytesPerLine(), target.format());
        turned.drawOnto(band, QPoint(0, first), opacity);
    }
}

} // namespace

TEST(TurnedPicture, LooksAsTheTurnDrawnStraightOntoTheFrame)
{
    struct Case {
        const char* name;
        qreal ratio;
        QTransform world; // what the painter stood in before the turn
        QTransform turn;
        qreal opacity;
    };
    // The second case ends between pixels: (3 + 40.25) * 2 = 86.5 device pixels across, so it
    // shows whether in-between samples agree too. The last adds a tilt, which makes the upright
    // edges slant.
    const Case cases[] = {
        {"moved only", 1, {}, QTransform::fromTranslate(40, 30), 1},
        {"moved only, dense", 2, QTransform::fromTranslate(3, 5), QTransform::fromTranslate(40.25, 30.5), 1},
        {"turned right", 1, {}, turned(0.55, 0.78, {150, 120}), 1},
        {"turned left, faded", 1.5, QTransform::fromTranslate(7, 2), turned(-0.55, 0.78, {150, 120}), 0.7},
        {"far out, dense", 3, {}, turned(1.2, 0.5, {150, 120}), 0.2},
        {"turned and tilted", 1.5, {}, QTransform().rotate(8) * turned(0.4, 0.9, {150, 120}), 1},
    };
    const QSize logical(300, 240);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage layer = picture({120, 160}, c.ratio);
        const QRectF box(0, 0, 120, 160);

        QImage straight = backdrop(logical, c.ratio);
        {
            QPainter painter(&straight);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setOpacity(c.opacity);
            // No ratio here, because a painter on an image with a device pixel ratio scales by it
            // on its own. TurnedPicture gets plain device pixels, so its transform below carries
            // the ratio.
            painter.setTransform(c.turn * c.world);
            painter.drawImage(box, layer);
        }
        QImage inBands = backdrop(logical, c.ratio);
        const QTransform toDevice = c.turn * c.world * QTransform::fromScale(c.ratio, c.ratio);
        const TurnedPicture turnedPicture(layer, box, toDevice, QRect(QPoint(0, 0), inBands.size()));
        ASSERT_FALSE(turnedPicture.bounds().isEmpty());
        drawInBands(turnedPicture, inBands, c.opacity);
        // The same samples; only the rounding of the fade may differ.
        EXPECT_LE(largestDifference(straight, inBands), 2);
        // The middle pixel must have changed; otherwise two bare backdrops would pass as equal.
        EXPECT_NE(straight.pixel(straight.width() / 2, straight.height() / 2), backdrop(logical, c.ratio).pixel(0, 0));
    }
}

TEST(TurnedPicture, OnlyWhatIsInViewIsDrawnAndNothingWhenNothingIs)
{
    const QImage layer = picture({120, 160}, 2);
    const QRectF box(0, 0, 120, 160);
    const QTransform toDevice = turned(0.55, 0.78, {150, 120}) * QTransform::fromScale(2, 2);
    const QRect whole = toDevice.mapRect(box).toAlignedRect();
    // The left half of the device pixels that the turned picture covers serves as the view, so a
    // good part of the picture lies outside it.
    const QRect half(whole.left(), whole.top(), whole.width() / 2, whole.height());
    const TurnedPicture part(layer, box, toDevice, half);
    EXPECT_EQ(part.bounds(), half);
    // Reaches beyond the whole picture to the right and below, so anything drawn past the half
    // would show.
    QImage target(whole.right() + 10, whole.bottom() + 10, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    drawInBands(part, target, 1);
    bool insideOnly = true;
    bool anyInside = false;
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x) {
            const bool drawn = target.pixel(x, y) != 0;
            insideOnly = insideOnly && (!drawn || half.contains(x, y));
            anyInside = anyInside || drawn;
        }
    EXPECT_TRUE(insideOnly);
    EXPECT_TRUE(anyInside);
    // The picture lies far from this corner, so view and picture don't meet.
    EXPECT_TRUE(TurnedPicture(layer, box, toDevice, QRect(0, 0, 10, 10)).bounds().isEmpty());
    const TurnedPicture nothing(QImage(), box, toDevice, whole);
    EXPECT_TRUE(nothing.bounds().isEmpty());
    drawInBands(nothing, target, 1); // draws nothing, and does not fail
}

TEST(DrawInDevicePixels, LandsOnTheDevicePixelWhateverThePainterStandsIn)
{
    // Two pixels of different colours also reveal a mirrored, stretched or blurred result, which a
    // single one could hide.
    QImage dot(2, 1, QImage::Format_ARGB32_Premultiplied);
    dot.setPixel(0, 0, qRgba(255, 0, 0, 255));
    dot.setPixel(1, 0, qRgba(0, 0, 255, 255));
    for (const qreal ratio : {1.0, 1.5, 2.0, 3.0}) {
        QImage target(40, 30, QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(ratio);
        target.fill(Qt::black);
        {
            QPainter painter(&target);
            // An uneven shift and scale, so the dot would land elsewhere if either still applied
            // to it.
            painter.translate(3.3, 1.7);
            painter.scale(1.25, 0.5);
            drawInDevicePixels(painter, QPoint(5, 7), dot);
            // The painter stands as it stood.
            EXPECT_EQ(painter.transform(), QTransform::fromTranslate(3.3, 1.7).scale(1.25, 0.5));
        }
        EXPECT_EQ(target.pixel(5, 7), qRgba(255, 0, 0, 255)) << ratio;
        EXPECT_EQ(target.pixel(6, 7), qRgba(0, 0, 255, 255)) << ratio;
        // The neighbours to the left and above must stay pure black, which proves that nothing was
        // smeared across pixel borders.
        EXPECT_EQ(target.pixel(4, 7), qRgba(0, 0, 0, 255)) << ratio;
        EXPECT_EQ(target.pixel(5, 6), qRgba(0, 0, 0, 255)) << ratio;
    }
}
