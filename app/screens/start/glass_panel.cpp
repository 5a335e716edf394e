/*
 * Paints a carmaker's glass panel, its blurred shadow and its floor reflection, and keeps the
 * finished pictures for reuse. Soft edges come from softLayer, which lets a callback draw into a
 * transparent image and then runs gaussianBlur over it. The wide reflection is paintGlassPanel
 * drawn upside down into an image and faded. GlassPanelCache wraps these painters: each lookup
 * first calls forget, which drops all pictures when palette, pixel ratio or panel size has
 * changed, and then returns the stored picture or paints it. Callers that alternate between sizes
 * or palettes on one cache therefore repaint each time.
 */
#include "screens/start/glass_panel.h"
#include "widgets/style/color_alpha.h"

#include "widgets/style/text_styles.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace ulvek {

namespace {

constexpr double cornerRadius = 22;
constexpr double sidePadding = 18;
// Shared by paintPanelReflection and GlassPanelCache::reflection, so the cached image is as high
// as what gets painted into it: a panel 400 high has a reflection of 140.
constexpr double reflectionShare = 0.35;

QPainterPath roundedBox(const QRectF& box, double radius)
{
    QPainterPath path;
    // addRoundedRect gets a radius of at most half the shorter side, so a box 30 high asked for 22
    // is rounded by 15 and its corners still meet.
    const double r = std::clamp(radius, 0.0, std::min(box.width(), box.height()) / 2);
    path.addRoundedRect(box, r, r);
    return path;
}

// Square at the top, rounded at the bottom.
QPainterPath lowerRoundedBox(const QRectF& box, double radius)
{
    // Only the bottom corners are round, so the radius may take the full height but no more than
    // half the width, where the two arcs would meet.
    const double r = std::clamp(radius, 0.0, std::min(box.width() / 2, box.height()));
    QPainterPath path;
    path.moveTo(box.topLeft());
    path.lineTo(box.topRight());
    path.lineTo(box.right(), box.bottom() - r);
    // Qt counts angles anticlockwise from three o'clock, so the sweep of -90 runs from the right
    // edge down to the bottom one. The second arc goes on from 270 to the left edge, and closing
    // the path draws the left side.
    path.arcTo(QRectF(box.right() - 2 * r, box.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
    path.lineTo(box.left() + r, box.bottom());
    path.arcTo(QRectF(box.left(), box.bottom() - 2 * r, 2 * r, 2 * r), 270, -90);
    path.closeSubpath();
    return path;
}

// The box sizes of three box blurs that together come close to a Gaussian of this sigma.
std::array<int, 3> boxSizes(double sigma)
{
    constexpr int passes = 3;
    // Box sizes must be odd to have a centre pixel. For sigma 3 the ideal width is the root of 37,
    // about 6.08, so lower becomes 5 and upper 7. As the root is never below 1, lower is at least
    // 1.
    int lower = int(std::floor(std::sqrt(12 * sigma * sigma / passes + 1)));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    // How many of the three passes take the smaller box so that the variances add up to about
    // sigma squared. For sigma 3 this is -36 / -24 = 1.5, rounded to 2, which gives the sizes 5, 5
    // and 7.
    const double ideal =
        (12 * sigma * sigma - passes * lower * lower - 4 * passes * lower - 3 * passes) / (-4.0 * lower - 4);
    const int lowerCount = int(std::lround(ideal));
    std::array<int, 3> sizes{};
    for (int i = 0; i < passes; ++i)
        sizes[size_t(i)] = i < lowerCount ? lower : upper;
    return sizes;
}

// One box pass along a line of premultiplied pixels, with zeros beyond both ends.
void boxLine(QRgb* line, int length, qsizetype stride, int radius, std::vector<std::array<int, 4>>& sums)
{
    if (radius <= 0 || length <= 0)
        return;
    // sums[x] holds the channel totals of the pixels before x, in the order alpha, red, green,
    // blue. They are all gathered before the first write because the line is overwritten in place,
    // and they make the cost per pixel independent of the radius.
    sums.assign(size_t(length) + 1, {0, 0, 0, 0});
    for (int x = 0; x < length; ++x) {
        const QRgb p = line[x * stride];
        const auto& before = sums[size_t(x)];
        sums[size_t(x) + 1] = {before[0] + qAlpha(p), before[1] + qRed(p), before[2] + qGreen(p), before[3] + qBlue(p)};
    }
    const int width = 2 * radius + 1;
    const int half = width / 2;
    for (int x = 0; x < length; ++x) {
        // The window is cut off at the ends of the line but still divided by its full width, which
        // is what makes the outside count as transparent. With radius 1, a lone pixel of 255
        // becomes (255 + 1) / 3 = 85 on itself and on each neighbour.
        const auto& hi = sums[size_t(std::min(x + radius + 1, length))];
        const auto& lo = sums[size_t(std::max(x - radius, 0))];
        // Adding half rounds to the nearest value. All four channels are rounded alike, so a
        // colour that was no larger than its alpha stays so and the pixel remains validly
        // premultiplied.
        const auto channel = [&](int c) { return (hi[size_t(c)] - lo[size_t(c)] + half) / width; };
        line[x * stride] = qRgba(channel(1), channel(2), channel(3), channel(0));
    }
}

} // namespace

void gaussianBlur(QImage& image, double sigma)
{
    // The negated comparison also turns away a NaN sigma. Just above 0.2 all three boxes have size
    // 1, so the passes leave the pixels as they are.
    if (image.isNull() || !(sigma > 0.2))
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width();
    const int h = image.height();
    // bits() detaches an image that shares its data, so other copies keep their pixels. It is
    // called after the conversion, which may replace the buffer.
    auto* pixels = reinterpret_cast<QRgb*>(image.bits());
    // The stride is in pixels, not bytes, and may differ from the width. Rows are walked with step
    // 1 and columns with this step, so boxLine serves both directions.
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    std::vector<std::array<int, 4>> sums;
    for (const int size : boxSizes(sigma)) {
        const int radius = (size - 1) / 2;
        for (int y = 0; y < h; ++y)
            boxLine(pixels + y * stride, w, 1, radius, sums);
        for (int x = 0; x < w; ++x)
            boxLine(pixels + x, h, stride, radius, sums);
    }
}

SoftLayer softLayer(const QRectF& bounds, double sigma, qreal devicePixelRatio,
                    const std::function<void(QPainter&)>& paint)
{
    // A Gaussian has all but faded at 3 sigma, so this margin keeps the blur from being cut off
    // visibly at the image's edge.
    const double margin = std::ceil(3 * sigma);
    const QRectF area = bounds.adjusted(-margin, -margin, margin, margin);
    const double deviceSigma = sigma * devicePixelRatio;
    // A wide blur leaves nothing sharp to keep: paint small, blur small, draw large.
    const double shrink = std::max(1.0, std::floor(deviceSigma / 3));
    const double scale = devicePixelRatio / shrink;
    const QSize pixels(std::max(1, int(std::ceil(area.width() * scale))),
                       std::max(1, int(std::ceil(area.height() * scale))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        // The translation comes after the scale and is thus in logical units: the area's top-left
        // lands on pixel 0, 0 while paint keeps its own coordinates.
        p.translate(-area.topLeft());
        paint(p);
    }
    gaussianBlur(image, deviceSigma / shrink);
    // The size is worked back from the rounded-up pixel count, not taken from area, so that
    // drawing the image into the rectangle does not squeeze it slightly.
    return {image, QRectF(area.topLeft(), QSizeF(pixels.width() / scale, pixels.height() / scale))};
}

QRectF GlassPanelCache::Layer::rect() const
{
    const qreal dpr = image.devicePixelRatio();
    return QRectF(offset, QSizeF(image.width() / dpr, image.height() / dpr));
}

QFont panelNameFont()
{
    return withLetterSpacing(montserrat(30, 650), 4);
}

QFont panelCountFont()
{
    return withLetterSpacing(montserrat(11, 500), 3);
}

double shrinkToFit(double textWidth, double room)
{
    // A text 200 wide in a room of 160 gets 0.8. Without any room the scale stays 1, which avoids
    // a zero or negative scale.
    return textWidth > room && room > 0 ? room / textWidth : 1.0;
}

QString countLine(int count)
{
    if (count <= 0)
        return QStringLiteral("NO CARS YET");
    if (count == 1)
        return QStringLiteral("1 CAR");
    return QStringLiteral("%1 CARS").arg(count);
}

SoftLayer panelShadow(const QSizeF& size, const Palette& palette, qreal devicePixelRatio)
{
    // The offset is part of the bounds, so the layer's rectangle already contains it: with a
    // margin of 106 it starts at (-106, 24 - 106) = (-106, -82) from the panel's corner.
    const QRectF below = QRectF(QPointF(0, 0), size).translated(0, 24);
    const QColor shadow = withAlpha(palette.accent, 0.28);
    return softLayer(below, blurSigmaOf(60), devicePixelRatio,
                     [&](QPainter& p) { p.fillPath(roundedBox(below, cornerRadius), shadow); });
}

void paintGlassPanel(QPainter& painter, const QSizeF& size, const Brand& brand, int count, bool glow,
                     const Palette& palette, bool withShadow)
{
    const double w = size.width();
    const double h = size.height();
    if (!(w > 0) || !(h > 0))
        return;
    const QRectF box(0, 0, w, h);
    const QPainterPath shape = roundedBox(box, cornerRadius);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The shadow goes first because the glass is translucent and has to lie over it.
    if (glow && withShadow) {
        const SoftLayer layer = panelShadow(size, palette, dpr);
        painter.drawImage(layer.rect, layer.image);
    }

    QLinearGradient glass(box.topLeft(), box.bottomRight());
    glass.setColorAt(0, withAlpha(palette.panel, 0.85));
    glass.setColorAt(1, withAlpha(palette.panelDeep, 0.92));
    painter.fillPath(shape, glass);

    // This inner save confines the clip to the sheen, the bottom glow and the bar, which are
    // filled as plain rectangles and would otherwise stick out at the rounded corners.
    painter.save();
    painter.setClipPath(shape, Qt::IntersectClip);
    // The sheen runs from the top-left corner to (0.2, 0.1) of the box's -1..1 frame.
    QLinearGradient sheen(box.topLeft(), QPointF(0.6 * w, 0.55 * h));
    sheen.setColorAt(0, withAlpha(Qt::white, 0.10));
    sheen.setColorAt(1, withAlpha(Qt::white, 0));
    painter.fillRect(box, sheen);

    const QRectF glowBox(0, h * 0.55, w, h * 0.45);
    QRadialGradient bottomGlow(QPointF(w / 2, h), 1.1 * std::min(glowBox.width(), glowBox.height()));
    bottomGlow.setColorAt(0, withAlpha(palette.accent, 0.55));
    bottomGlow.setColorAt(1, withAlpha(palette.accent, 0));
    painter.fillRect(glowBox, bottomGlow);

    const QRectF bar(0.2 * w, h - 3, 0.6 * w, 3);
    if (glow) {
        const SoftLayer layer =
            softLayer(bar, blurSigmaOf(12), dpr, [&](QPainter& p) { p.fillRect(bar, palette.accent); });
        painter.drawImage(layer.rect, layer.image);
    }
    painter.fillRect(bar, palette.accent);
    painter.restore();

    painter.setPen(QPen(withAlpha(Qt::white, 0.16), 1));
    painter.setBrush(Qt::NoBrush);
    // A pen of width 1 reaches half a unit to both sides of its path. Moving the path in by 0.5
    // keeps the border within the box, and the smaller radius keeps it parallel to the edge.
    painter.drawPath(roundedBox(box.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5));

    // The name and the count, each shrunk to fit between the side paddings, with the accent dash
    // between them.
    const double room = w - 2 * sidePadding;
    if (room > 0) {
        const QString name = brand.name.toUpper();
        const QString countText = countLine(count);
        const QFont nameFont = panelNameFont();
        const QFont countFont = panelCountFont();
        const QFontMetricsF nameMetrics(nameFont);
        const QFontMetricsF countMetrics(countFont);
        const double nameWidth = nameMetrics.horizontalAdvance(name);
        const double countWidth = countMetrics.horizontalAdvance(countText);
        const double nameShrink = shrinkToFit(nameWidth, room);
        const double countShrink = shrinkToFit(countWidth, room);
        const double nameHeight = nameMetrics.height() * nameShrink;
        const double countHeight = countMetrics.height() * countShrink;
        // Name, gap 14, dash 2, gap 14 and count are centred as one block. In a panel 400 high
        // with a name of 40 and a count of 16, the total is 86 and top is 157; the dash starts at
        // 211 and the count at 227.
        const double total = nameHeight + 14 + 2 + 14 + countHeight;
        const double top = (h - total) / 2;

        const auto drawShrunk = [&](const QString& text, const QFont& font, const QColor& color, double width,
                                    double shrink, double centreY) {
            const QFontMetricsF metrics(font);
            painter.save();
            painter.translate(w / 2, centreY);
            painter.scale(shrink, shrink);
            painter.setFont(font);
            painter.setPen(color);
            // The rectangle is in unshrunk units around the translated origin, since the painter's
            // scale does the shrinking, letter spacing included. The extra unit on each side
            // leaves slack for rounding.
            painter.drawText(QRectF(-width / 2 - 1, -metrics.height() / 2, width + 2, metrics.height()),
                             Qt::AlignCenter | Qt::TextSingleLine, text);
            painter.restore();
        };
        drawShrunk(name, nameFont, palette.text, nameWidth, nameShrink, top + nameHeight / 2);
        painter.fillRect(QRectF(w / 2 - 18, top + nameHeight + 14, 36, 2), palette.accent);
        drawShrunk(countText, countFont, count <= 0 ? palette.textFaint : palette.textSoft, countWidth, countShrink,
                   top + nameHeight + 30 + countHeight / 2);
    }
    painter.restore();
}

void paintPanelReflection(QPainter& painter, const QSizeF& panelSize, const Brand& brand, int count, bool narrow,
                          const Palette& palette)
{
    const double w = panelSize.width();
    const double h = panelSize.height() * reflectionShare;
    if (!(w > 0) || !(h > 0))
        return;
    const QRectF box(0, 0, w, h);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (narrow) {
        QLinearGradient fade(box.topLeft(), box.bottomLeft());
        fade.setColorAt(0, withAlpha(mixColors(palette.panelDeep, palette.accent, 0.35), 0.30));
        fade.setColorAt(1, withAlpha(palette.panelDeep, 0));
        painter.fillPath(lowerRoundedBox(box, cornerRadius), fade);
        painter.restore();
        return;
    }
    // The mirrored lower part of the panel, faded by a mask of its own before it meets the floor.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage mirror(std::max(1, int(std::ceil(w * dpr))), std::max(1, int(std::ceil(h * dpr))),
                  QImage::Format_ARGB32_Premultiplied);
    mirror.setDevicePixelRatio(dpr);
    mirror.fill(Qt::transparent);
    {
        QPainter p(&mirror);
        p.setRenderHint(QPainter::Antialiasing);
        p.save();
        // Together with the flip this maps y to height - y: in a panel 400 high the bottom edge
        // lands at 0 and y = 260 at 140, and whatever lies higher in the panel falls outside the
        // image.
        p.translate(0, panelSize.height());
        p.scale(1, -1);
        paintGlassPanel(p, panelSize, brand, count, false, palette);
        p.restore();
        // DestinationIn multiplies what is already there by the mask's alpha, from 0.30 down to 0.
        // It needs an image of its own, as on the target painter it would fade the background too.
        // The restore before it puts the mask the right way up.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient mask(box.topLeft(), box.bottomLeft());
        mask.setColorAt(0, withAlpha(Qt::white, 0.30));
        mask.setColorAt(1, withAlpha(Qt::white, 0));
        p.fillRect(box, mask);
    }
    painter.drawImage(box.topLeft(), mirror);
    painter.restore();
}

const GlassPanelCache::Layer& GlassPanelCache::panel(const Brand& brand, int count, const QSizeF& size, bool glow,
                                                     const Palette& palette, qreal devicePixelRatio)
{
    forget(palette, devicePixelRatio, size);
    // Size, palette and pixel ratio are absent from the key because forget has made them the same
    // for all stored layers. The returned reference points into the hash, so use it before the
    // next call that may insert or clear.
    const QString key = QStringLiteral("p|%1|%2|%3").arg(brand.id).arg(count).arg(glow);
    if (const auto found = layers_.constFind(key); found != layers_.constEnd())
        return *found;
    // Everything but the shadow lies within the panel's own box.
    return *layers_.insert(key, paintLayer(size, devicePixelRatio, [&](QPainter& p) {
                               paintGlassPanel(p, size, brand, count, glow, palette, false);
                           }));
}

const GlassPanelCache::Layer& GlassPanelCache::reflection(const Brand& brand, int count, const QSizeF& panelSize,
                                                          bool narrow, const Palette& palette, qreal devicePixelRatio)
{
    forget(palette, devicePixelRatio, panelSize);
    // The narrow glow is the same under every panel.
    const QString key = narrow ? QStringLiteral("r|narrow") : QStringLiteral("r|%1|%2").arg(brand.id).arg(count);
    if (const auto found = layers_.constFind(key); found != layers_.constEnd())
        return *found;
    const QSizeF size(panelSize.width(), panelSize.height() * reflectionShare);
    return *layers_.insert(key, paintLayer(size, devicePixelRatio, [&](QPainter& p) {
                               paintPanelReflection(p, panelSize, brand, count, narrow, palette);
                           }));
}

GlassPanelCache::Layer GlassPanelCache::paintLayer(const QSizeF& size, qreal devicePixelRatio,
                                                   const std::function<void(QPainter&)>& paint)
{
    // The clear border is one logical unit wide, so a panel 300 wide at pixel ratio 1.5 gets 302 *
    // 1.5 = 453 pixels. The offset of -1, -1 puts the picture back in place.
    const double clear = 1.0;
    const QSize pixels(std::max(1, int(std::ceil((size.width() + 2 * clear) * devicePixelRatio))),
                       std::max(1, int(std::ceil((size.height() + 2 * clear) * devicePixelRatio))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.translate(clear, clear);
        paint(p);
    }
    ++paints_;
    return Layer{std::move(image), QPointF(-clear, -clear)};
}

const SoftLayer& GlassPanelCache::shadow(const QSizeF& size, const Palette& palette, qreal devicePixelRatio)
{
    forget(palette, devicePixelRatio, size);
    if (!shadow_) {
        shadow_ = panelShadow(size, palette, devicePixelRatio);
        ++paints_;
    }
    return *shadow_;
}

void GlassPanelCache::clear()
{
    layers_.clear();
    shadow_.reset();
    // An empty palette_ makes the next forget take over its arguments whatever the old size and
    // ratio were. The paint count is kept.
    palette_.reset();
}

void GlassPanelCache::forget(const Palette& palette, qreal devicePixelRatio, const QSizeF& size)
{
    // With nothing changed the stored pictures stay, so this can run ahead of every lookup.
    if (palette_ && *palette_ == palette && devicePixelRatio_ == devicePixelRatio && size_ == size)
        return;
    layers_.clear();
    shadow_.reset();
    palette_ = palette;
    devicePixelRatio_ = devicePixelRatio;
    size_ = size;
}

} // namespace ulvek
