/*
 * Holds drawTurned to what QPainter draws for the same perspective transform, within small limits
 * for rounding. The layer comes from GlassPanelCache and the transforms from slotGeometry, so the
 * comparison runs on a real panel in real carousel positions. The other tests check that drawing
 * stays inside its clip, and that unsuitable transforms and formats are refused with the target
 * left as it was.
 */
#include "screens/start/brand_carousel.h"
#include "screens/start/glass_panel.h"
#include "screens/start/turned_image.h"
#include "themes.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>

using namespace ulvek;

namespace {

struct Difference {
    int largest = 0;
    int pixels = 0; // differing by more than a rounding step
};

// Reads both images as 32-bit pixels over the size of the first, so both must have such a format
// and the same size. A pixel counts once, by its worst channel: 1 off in red and 3 off in alpha
// gives 3, which is over the step of 2 and adds one to pixels.
Difference compareImages(const QImage& a, const QImage& b)
{
    Difference difference;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d = std::max({std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                                    std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))});
            difference.largest = std::max(difference.largest, d);
            difference.pixels += d > 2 ? 1 : 0;
        }
    }
    return difference;
}

// A glass panel as the carousel caches it, with its clear pixel all round.
const QImage& panelLayer()
{
    // Made on first use and then shared by the tests. The lambda returns the image by value, so it
    // outlives the cache that drew it.
    static const QImage image = [] {
        GlassPanelCache cache;
        return cache.panel(brands()[0], 3, QSizeF(150, 220), true, darkPalette(), 1).image;
    }();
    return image;
}

// One even colour, so a pixel that differs from a fresh floor image must have been drawn on.
QImage floorImage(QImage::Format format)
{
    QImage image(420, 320, format);
    image.fill(darkPalette().floor);
    return image;
}

// The layer where the carousel puts a slot `distance` pages from the middle, 400 wide on a 300-high stage.
QTransform slotTransform(double distance)
{
    const SlotGeometry geometry = slotGeometry(240, 300, 90, distance, false);
    // The layer is a pixel larger than the panel on each side, so it starts one pixel up and to
    // the left; its pixel (1, 1) then lands on the panel's corner.
    const QPointF corner = geometry.panel.topLeft() - QPointF(1, 1);
    // In Qt the left factor applies first: the layer is moved into place and then turned.
    return QTransform::fromTranslate(corner.x(), corner.y()) * geometry.transform;
}

} // namespace

TEST(TurnedImage, MatchesThePaintersPerspectiveDrawingWithinRounding)
{
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
        // Negative and positive distances cover both directions of the turn, and with the two
        // formats and two opacities this makes 20 combinations.
        for (const double distance : {-2.4, -1.0, -0.4, 0.6, 1.6}) {
            for (const double opacity : {1.0, 0.55}) {
                SCOPED_TRACE(testing::Message() << "distance " << distance << " opacity " << opacity << " format "
                                                << int(format));
                const QTransform transform = slotTransform(distance);
                QImage expected = floorImage(format);
                {
                    // The painter has a scope of its own so that it has ended before the image is
                    // compared.
                    QPainter painter(&expected);
                    painter.setRenderHint(QPainter::SmoothPixmapTransform);
                    painter.setOpacity(opacity);
                    painter.setTransform(transform);
                    painter.drawImage(QPointF(0, 0), panelLayer());
                }
                QImage drawn = floorImage(format);
                ASSERT_TRUE(drawTurned(drawn, drawn.rect(), panelLayer(), transform, opacity));
                const Difference difference = compareImages(drawn, expected);
                // No channel may be more than 8 off. Of the 420 * 320 = 134400 pixels, fewer than
                // 268 may differ by more than 2.
                EXPECT_LE(difference.largest, 8);
                EXPECT_LT(difference.pixels, drawn.width() * drawn.height() / 500);
                // Without this, a transform that put the layer outside the image would pass, since
                // two bare floors match perfectly.
                EXPECT_GT(compareImages(drawn, floorImage(format)).pixels, 2000); // it did draw
            }
        }
    }
}

TEST(TurnedImage, ChangesNothingOutsideItsClip)
{
    const QImage untouched = floorImage(QImage::Format_ARGB32_Premultiplied);
    QImage drawn = untouched;
    // Narrower than the panel, so the layer would spill over the clip's sides if the clip were
    // ignored.
    const QRect clip(150, 40, 60, 200);
    ASSERT_TRUE(drawTurned(drawn, clip, panelLayer(), slotTransform(0.4), 1.0));
    QImage outside = drawn;
    QImage outsideUntouched = untouched;
    // Blackening the clip in both images leaves just the pixels outside it to tell them apart.
    for (QImage* image : {&outside, &outsideUntouched}) {
        QPainter painter(image);
        painter.fillRect(clip, Qt::black);
    }
    EXPECT_EQ(outside, outsideUntouched);
    EXPECT_NE(drawn.copy(clip), untouched.copy(clip));
}

TEST(TurnedImage, RefusesWhatIsNotATurnAboutAVerticalAxis)
{
    const QImage untouched = floorImage(QImage::Format_ARGB32_Premultiplied);
    QImage drawn = untouched;
    QTransform rotated;
    // A turn in the plane of the picture slants its upright edges, which a turn about a vertical
    // axis never does.
    rotated.translate(200, 20).rotate(10);
    EXPECT_FALSE(drawTurned(drawn, drawn.rect(), panelLayer(), rotated, 1.0));
    QTransform tipped;
    // This one does have perspective, but about the horizontal axis.
    tipped.translate(200, 100).rotate(30, Qt::XAxis);
    EXPECT_FALSE(drawTurned(drawn, drawn.rect(), panelLayer(), tipped, 1.0));
    // Here the transform is a good one and the target's format alone is the reason to refuse.
    QImage indexed = untouched.convertToFormat(QImage::Format_Indexed8);
    EXPECT_FALSE(drawTurned(indexed, indexed.rect(), panelLayer(), slotTransform(0.4), 1.0));
    EXPECT_EQ(drawn, untouched);
    // Nothing to see is no failure.
    EXPECT_TRUE(drawTurned(drawn, drawn.rect(), panelLayer(), slotTransform(0.4), 0.0));
    EXPECT_EQ(drawn, untouched);
}
