#include "screens/start/carousel_frame.h"
#include "support/image_difference.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace ulvek;
using ulvek::test::largestDifference;

namespace {

// A panel-like picture with a clear pixel all round.
QImage panel(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(30, 90, 160, 210));
    gradient.setColorAt(1, QColor(220, 40, 70, 150));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(1, 1, size.width() - 2, size.height() - 2), 10, 10);
    return image;
}

QImage backdrop(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, QColor(12, 14, 30));
    gradient.setColorAt(1, QColor(60, 20, 40));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage glow(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QRadialGradient gradient(QPointF(size.width() / 2.0, size.height() / 2.0), size.height() / 2.0);
    gradient.setColorAt(0, QColor(255, 200, 120, 160));
    gradient.setColorAt(1, Qt::transparent);
    painter.fillRect(image.rect(), gradient);
    return image;
}

QTransform turned(double angle, QPointF to)
{
    return QTransform::fromTranslate(-50, -60) *
        QTransform(std::cos(angle), 0, -0.0015 * std::sin(angle), 0, 1, 0, 0, 0, 1) *
        QTransform::fromTranslate(to.x(), to.y());
}

// A frame of 2x device pixels standing at (20, 10) of its device, over a backdrop that starts at
// (4, 2): a glow and two panels, one turned and faded, one only moved.
struct Scene {
    static constexpr qreal ratio = 2;
    QRect view{20, 10, 400, 260};
    QImage back = backdrop({440, 300});
    QPoint backAt{4, 2};
    QImage glowLayer = glow({50, 33});
    QImage turnedPanel = panel({200, 240});
    QImage movedPanel = panel({160, 180});
    QTransform toDevice = QTransform::fromScale(ratio, ratio) * QTransform::fromTranslate(20, 10);

    CarouselFrame::Content content(qreal fade = 0.6) const
    {
        CarouselFrame::Content content;
        content.view = view;
        content.backdrop = back;
        content.backdropAt = backAt;
        content.glow = glowLayer;
        content.glowBox = QRectF(0, 0, 200, 130);
        content.glowToDevice = toDevice;
        content.glowOpacity = 0.9;
        content.layers.push_back({turnedPanel, QRectF(0, 0, 100, 120), turned(0.5, {70, 65}) * toDevice, fade});
        content.layers.push_back({movedPanel, QRectF(0, 0, 80, 90), QTransform::fromTranslate(110, 20) * toDevice, 1});
        return content;
    }

    // The same drawn straight by a painter onto the device, cut to the view.
    QImage straight() const
    {
        QImage device(view.right() + 1, view.bottom() + 1, QImage::Format_ARGB32_Premultiplied);
        device.fill(Qt::black);
        QPainter painter(&device);
        painter.drawImage(backAt, back);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const CarouselFrame::Content all = content();
        painter.setOpacity(all.glowOpacity);
        painter.setTransform(all.glowToDevice);
        painter.drawImage(all.glowBox, all.glow);
        for (const CarouselFrame::Layer& layer : all.layers) {
            painter.setOpacity(layer.opacity);
            painter.setTransform(layer.toDevice);
            painter.drawImage(layer.box, layer.picture);
        }
        painter.end();
        return device.copy(view);
    }
};

} // namespace

TEST(CarouselFrame, IsComposedAsAPainterDrawsItAndKeptWhileNothingInItChanges)
{
    const Scene scene;
    CarouselFrame frame;
    const QImage first = frame.compose(scene.content());
    EXPECT_EQ(frame.compositions(), 1);
    ASSERT_EQ(first.size(), scene.view.size());
    // Over a backdrop the frame is opaque and copied, not blended.
    EXPECT_EQ(first.format(), QImage::Format_RGB32);
    EXPECT_LE(largestDifference(first.convertToFormat(QImage::Format_ARGB32_Premultiplied), scene.straight()), 2);

    // Standing as it stood: the same frame, not composed again.
    EXPECT_EQ(frame.compose(scene.content()).cacheKey(), first.cacheKey());
    EXPECT_EQ(frame.compositions(), 1);

    // Anything in it changed (a layer's fade, the glow, the backdrop, the view): composed again.
    frame.compose(scene.content(0.5));
    EXPECT_EQ(frame.compositions(), 2);
    CarouselFrame::Content otherGlow = scene.content(0.5);
    otherGlow.glow = glow({50, 34});
    frame.compose(otherGlow);
    EXPECT_EQ(frame.compositions(), 3);
    CarouselFrame::Content otherBackdrop = otherGlow;
    otherBackdrop.backdropAt = {5, 2};
    frame.compose(otherBackdrop);
    EXPECT_EQ(frame.compositions(), 4);
    CarouselFrame::Content smaller = otherBackdrop;
    smaller.view = QRect(20, 10, 300, 200);
    EXPECT_EQ(frame.compose(smaller).size(), QSize(300, 200));
    EXPECT_EQ(frame.compositions(), 5);
}

TEST(CarouselFrame, IsClearWithoutABackdropAndOpaqueWhereABackdropFallsShort)
{
    const Scene scene;
    CarouselFrame frame;
    CarouselFrame::Content bare = scene.content();
    bare.backdrop = QImage();
    bare.glow = QImage();
    const QImage clear = frame.compose(bare);
    EXPECT_TRUE(clear.hasAlphaChannel());
    EXPECT_EQ(clear.pixel(1, 1), 0u);            // nothing there
    EXPECT_NE(qAlpha(clear.pixel(260, 110)), 0); // the moved panel

    // A backdrop one pixel short of the view on every side: its edges are repeated, so no pixel of
    // the frame is left unpainted.
    CarouselFrame::Content shortOne = scene.content();
    shortOne.backdrop = backdrop(scene.view.size() - QSize(2, 2));
    shortOne.backdropAt = scene.view.topLeft() + QPoint(1, 1);
    const QImage opaque = frame.compose(shortOne);
    EXPECT_EQ(opaque.pixel(0, 0), shortOne.backdrop.pixel(0, 0));
    EXPECT_EQ(opaque.pixel(opaque.width() - 1, opaque.height() - 1),
              shortOne.backdrop.pixel(shortOne.backdrop.width() - 1, shortOne.backdrop.height() - 1));
}

TEST(CarouselFrame, WhatMovedLeavesNothingBehindWhereItStood)
{
    // A frame drawn again over the last one redraws only where something is or was: where the glow and
    // the panels stood before, the backdrop comes back, exactly as in a frame made afresh.
    const Scene scene;
    CarouselFrame kept;
    kept.compose(scene.content());
    CarouselFrame::Content moved = scene.content();
    moved.glowToDevice = QTransform::fromTranslate(0, 90) * moved.glowToDevice;
    moved.layers[0].toDevice = QTransform::fromTranslate(-60, 70) * moved.layers[0].toDevice;
    moved.layers.pop_back(); // gone from view
    const QImage redrawn = kept.compose(moved);
    CarouselFrame fresh;
    EXPECT_EQ(redrawn, fresh.compose(moved));

    // Without a backdrop too: what was there is cleared.
    CarouselFrame clearKept;
    CarouselFrame::Content bare = scene.content();
    bare.backdrop = QImage();
    clearKept.compose(bare);
    CarouselFrame::Content bareMoved = moved;
    bareMoved.backdrop = QImage();
    CarouselFrame clearFresh;
    EXPECT_EQ(clearKept.compose(bareMoved), clearFresh.compose(bareMoved));
}

namespace {

// A widget of the scene's view drawing the frame, as the carousel does; `clipped` has its painter clip,
// which leaves the drawing to the painter.
class FrameWidget : public QWidget {
public:
    explicit FrameWidget(bool clipped) : clipped_(clipped) { resize(200, 130); }
    CarouselFrame::Content content;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (clipped_)
            painter.setClipRect(rect());
        frame_.draw(painter, content);
    }

private:
    bool clipped_;
    CarouselFrame frame_;
};

} // namespace

TEST(CarouselFrame, LandsOnTheDeviceOnlyWithinThePaintedRegion)
{
    // Rendered at twice the density at (10, 5) of an image, so the view stands where the scene puts it.
    // A moving frame over a backdrop has its bands copy their rows into the image themselves; what they
    // copy must be exactly what the painter draws, and only within the region painted.
    const Scene scene;
    CarouselFrame::Content moved = scene.content();
    moved.layers[0].toDevice = QTransform::fromTranslate(-30, 20) * moved.layers[0].toDevice;
    CarouselFrame::Content bare = moved;
    bare.backdrop = QImage();
    const struct {
        const char* name;
        CarouselFrame::Content content;
    } frames[] = {{"first", scene.content()}, {"kept", scene.content()}, {"moved", moved}, {"clear", bare}};
    const QRegion painted = QRegion(20, 15, 120, 70) + QRegion(150, 100, 40, 20);
    FrameWidget copying(false);
    FrameWidget drawing(true);
    const auto rendered = [&](FrameWidget& widget) {
        QImage target(440, 300, QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(Scene::ratio);
        target.fill(Qt::green);
        widget.render(&target, QPoint(10, 5) + painted.boundingRect().topLeft(), painted, QWidget::DrawChildren);
        return target;
    };
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.name);
        copying.content = frame.content;
        drawing.content = frame.content;
        const QImage copied = rendered(copying);
        EXPECT_EQ(copied, rendered(drawing));
        // Only the region painted changed, and all of it where the frame is opaque.
        int changed = 0;
        bool outside = false;
        for (int y = 0; y < copied.height(); ++y)
            for (int x = 0; x < copied.width(); ++x) {
                if (copied.pixel(x, y) == QColor(Qt::green).rgb())
                    continue;
                ++changed;
                outside = outside || !painted.translated(10, 5).contains(QPoint(x / 2, y / 2));
            }
        EXPECT_FALSE(outside);
        if (!frame.content.backdrop.isNull()) {
            EXPECT_EQ(changed, (120 * 70 + 40 * 20) * 4);
        }
    }
}
