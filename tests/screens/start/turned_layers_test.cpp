#include "screens/start/turned_layers.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace ulvek;

namespace {

// A picture with a clear pixel all round, as the carousel's layers have: a gradient, a sharp bar and
// a soft corner, at the given device pixel ratio.
QImage picture(QSize logical, qreal ratio)
{
    QImage image((QSizeF(logical) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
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

int largestDifference(const QImage& a, const QImage& b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return most;
}

} // namespace

TEST(TurnedLayer, LooksAsTheTurnDrawnStraightOntoTheFrame)
{
    struct Case {
        const char* name;
        qreal ratio;
        QTransform world; // what the painter stood in before the turn
        QTransform turn;
        qreal opacity;
    };
    const Case cases[] = {
        {"moved only", 1, {}, QTransform::fromTranslate(40, 30), 1},
        {"moved only, dense", 2, QTransform::fromTranslate(3, 5), QTransform::fromTranslate(40.25, 30.5), 1},
        {"turned right", 1, {}, turned(0.55, 0.78, {150, 120}), 1},
        {"turned left, faded", 1.5, QTransform::fromTranslate(7, 2), turned(-0.55, 0.78, {150, 120}), 0.7},
        {"far out, dense", 3, {}, turned(1.2, 0.5, {150, 120}), 0.2},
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
            painter.setTransform(c.turn * c.world);
            painter.drawImage(box, layer);
        }
        QImage kept = backdrop(logical, c.ratio);
        {
            QPainter painter(&kept);
            painter.setTransform(c.world);
            const QTransform toDevice = c.turn * painter.deviceTransform();
            const QRect view(QPoint(0, 0), kept.size());
            const TurnedLayer turnedLayer = turnLayer(layer, box, toDevice, view);
            ASSERT_FALSE(turnedLayer.image.isNull());
            EXPECT_EQ(turnedLayer.image.devicePixelRatio(), 1.0);
            painter.setOpacity(c.opacity);
            drawInDevicePixels(painter, turnedLayer.topLeft, turnedLayer.image);
        }
        // The same samples; only the rounding of the fade may differ.
        EXPECT_LE(largestDifference(straight, kept), 2);
        EXPECT_NE(straight.pixel(straight.width() / 2, straight.height() / 2), backdrop(logical, c.ratio).pixel(0, 0));
    }
}

TEST(TurnedLayer, OnlyWhatIsInViewIsMadeAndNothingWhenNothingIs)
{
    const QImage layer = picture({120, 160}, 2);
    const QTransform toDevice = turned(0.55, 0.78, {150, 120}) * QTransform::fromScale(2, 2);
    const QRect whole = toDevice.mapRect(QRectF(0, 0, 120, 160)).toAlignedRect();
    const QRect half(whole.left(), whole.top(), whole.width() / 2, whole.height());
    const TurnedLayer part = turnLayer(layer, QRectF(0, 0, 120, 160), toDevice, half);
    EXPECT_EQ(QRect(part.topLeft, part.image.size()), half);
    EXPECT_TRUE(turnLayer(layer, QRectF(0, 0, 120, 160), toDevice, QRect(0, 0, 10, 10)).image.isNull());
    EXPECT_TRUE(turnLayer(QImage(), QRectF(0, 0, 120, 160), toDevice, whole).image.isNull());
}

TEST(TurnedLayer, DrawnInDevicePixelsLandsOnTheDevicePixelWhateverThePainterStandsIn)
{
    QImage dot(2, 1, QImage::Format_ARGB32_Premultiplied);
    dot.setPixel(0, 0, qRgba(255, 0, 0, 255));
    dot.setPixel(1, 0, qRgba(0, 0, 255, 255));
    for (const qreal ratio : {1.0, 1.5, 2.0, 3.0}) {
        QImage target(40, 30, QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(ratio);
        target.fill(Qt::black);
        {
            QPainter painter(&target);
            painter.translate(3.3, 1.7);
            painter.scale(1.25, 0.5);
            drawInDevicePixels(painter, QPoint(5, 7), dot);
            // The painter stands as it stood.
            EXPECT_EQ(painter.transform(), QTransform::fromTranslate(3.3, 1.7).scale(1.25, 0.5));
        }
        EXPECT_EQ(target.pixel(5, 7), qRgba(255, 0, 0, 255)) << ratio;
        EXPECT_EQ(target.pixel(6, 7), qRgba(0, 0, 255, 255)) << ratio;
        EXPECT_EQ(target.pixel(4, 7), qRgba(0, 0, 0, 255)) << ratio;
        EXPECT_EQ(target.pixel(5, 6), qRgba(0, 0, 0, 255)) << ratio;
    }
}

TEST(TurnedLayerCache, KeepsWhatStandsAsItStoodAndTurnsWhatChanged)
{
    const QImage panel = picture({120, 160}, 1);
    const QImage other = picture({120, 160}, 1);
    const QRect view(0, 0, 400, 300);
    const QRectF box(0, 0, 120, 160);
    TurnedLayerCache cache;
    const auto frame = [&](double leftAngle, const QImage& right) {
        return cache.turn(
            {{1, panel, box, turned(leftAngle, 0.78, {100, 120})}, {2, right, box, turned(-0.55, 0.78, {260, 120})}},
            view);
    };
    const auto first = frame(0.55, panel);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(cache.turns(), 2);
    const qint64 rightImage = first[1]->image.cacheKey();

    // Standing still: nothing is turned again.
    const auto still = frame(0.55, panel);
    EXPECT_EQ(cache.turns(), 2);
    EXPECT_EQ(still[1]->image.cacheKey(), rightImage);

    // One layer moved, another picture on the other: both turned again, each on its own.
    frame(0.56, panel);
    EXPECT_EQ(cache.turns(), 3);
    frame(0.56, other);
    EXPECT_EQ(cache.turns(), 4);

    // Another view turns everything again; a layer not asked for is forgotten.
    cache.turn({{1, panel, box, turned(0.56, 0.78, {100, 120})}}, QRect(0, 0, 400, 200));
    EXPECT_EQ(cache.turns(), 5);
    frame(0.56, other);
    EXPECT_EQ(cache.turns(), 7);
}
