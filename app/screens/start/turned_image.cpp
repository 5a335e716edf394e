#include "screens/start/turned_image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ulvek {

namespace {

// a * x + b * y on each channel of two premultiplied pixels, for weights with a + b <= 256.
inline std::uint32_t mix256(std::uint32_t x, std::uint32_t a, std::uint32_t y, std::uint32_t b)
{
    std::uint32_t rb = (x & 0xff00ffu) * a + (y & 0xff00ffu) * b;
    rb = (rb >> 8) & 0xff00ffu;
    std::uint32_t ag = ((x >> 8) & 0xff00ffu) * a + ((y >> 8) & 0xff00ffu) * b;
    ag &= 0xff00ff00u;
    return ag | rb;
}

// x * a / 255 on each channel, rounded.
inline std::uint32_t scale255(std::uint32_t x, std::uint32_t a)
{
    std::uint32_t rb = (x & 0xff00ffu) * a;
    rb = (rb + ((rb >> 8) & 0xff00ffu) + 0x800080u) >> 8;
    rb &= 0xff00ffu;
    std::uint32_t ag = ((x >> 8) & 0xff00ffu) * a;
    ag = ag + ((ag >> 8) & 0xff00ffu) + 0x800080u;
    ag &= 0xff00ff00u;
    return ag | rb;
}

} // namespace

bool canDrawTurnedInto(QImage::Format format)
{
    return format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32;
}

bool drawTurned(QImage& target, const QRect& clip, const QImage& source, const QTransform& toTarget, qreal opacity)
{
    const QTransform& m = toTarget;
    if (!canDrawTurnedInto(target.format()) || source.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    // x' = (m11 x + m31) / w and w = m13 x + m33 must not depend on y; y' must grow with y.
    if (m.m21() != 0 || m.m23() != 0 || !(m.m22() > 0))
        return false;
    const int sourceWidth = source.width();
    const int sourceHeight = source.height();
    const auto weightAt = [&](double x) { return m.m13() * x + m.m33(); };
    if (!(weightAt(0) > 0) || !(weightAt(sourceWidth) > 0))
        return false;
    const std::uint32_t alpha = std::uint32_t(std::lround(std::clamp(opacity, 0.0, 1.0) * 256));
    const QRect area = clip & target.rect();
    if (alpha == 0 || area.isEmpty() || sourceWidth < 2 || sourceHeight < 2)
        return true;

    const auto targetX = [&](double x) { return (m.m11() * x + m.m31()) / weightAt(x); };
    const double left = std::min(targetX(0), targetX(sourceWidth));
    const double right = std::max(targetX(0), targetX(sourceWidth));
    const int firstColumn = std::max(area.left(), int(std::floor(left)));
    const int lastColumn = std::min(area.right(), int(std::ceil(right)));

    const auto* pixels = reinterpret_cast<const std::uint32_t*>(source.constBits());
    const qsizetype sourceStride = source.bytesPerLine() / 4;
    auto* out = reinterpret_cast<std::uint32_t*>(target.bits());
    const qsizetype targetStride = target.bytesPerLine() / 4;
    constexpr double unit = 65536;

    // Each column's place in the source, solved from the projection once; then the rows are walked in
    // order, so that both images are read and written along their lines.
    struct Column {
        int ix;            // the source column left of the sample
        std::uint32_t fx;  // how far towards the next one, 0..255
        int top, bottom;   // the target rows that sample inside the source
        std::int64_t sy;   // the source y at the top row, 16.16
        std::int64_t step; // and per row down
    };
    thread_local std::vector<Column> columns;
    columns.clear();
    int firstRow = area.bottom() + 1;
    int lastRow = area.top() - 1;
    const std::int64_t sampleLimit = std::int64_t(sourceHeight - 1) << 16;
    for (int column = firstColumn; column <= lastColumn; ++column) {
        const double xc = column + 0.5;
        const double denominator = xc * m.m13() - m.m11();
        if (denominator == 0) {
            columns.push_back(Column{0, 0, 1, 0, 0, 0});
            continue;
        }
        const double x = (m.m31() - xc * m.m33()) / denominator;
        const double w = weightAt(x);
        const double sx = x - 0.5;
        const double cell = std::floor(sx);
        // Beyond the clear ring only clear pixels would be sampled.
        if (!(w > 0) || cell < 0 || cell > sourceWidth - 2) {
            columns.push_back(Column{0, 0, 1, 0, 0, 0});
            continue;
        }
        // Down the column the source y steps evenly: y = a + b * y'.
        const double b = w / m.m22();
        const double a = -(m.m12() * x + m.m32()) / m.m22();
        int top = std::max(area.top(), int(std::ceil((0.5 - a) / b - 1.0)));
        int bottom = std::min(area.bottom(), int(std::floor((sourceHeight - 0.5 - a) / b)));
        const std::int64_t step = std::int64_t(std::llround(b * unit));
        std::int64_t sy = std::int64_t(std::llround((a + b * (top + 0.5) - 0.5) * unit));
        while (top <= bottom && sy < 0) {
            ++top;
            sy += step;
        }
        while (top <= bottom && sy + step * (bottom - top) >= sampleLimit)
            --bottom;
        columns.push_back(Column{int(cell), std::min(255u, std::uint32_t((sx - cell) * 256)), top, bottom, sy, step});
        if (top <= bottom) {
            firstRow = std::min(firstRow, top);
            lastRow = std::max(lastRow, bottom);
        }
    }

    for (int row = firstRow; row <= lastRow; ++row) {
        std::uint32_t* line = out + qsizetype(row) * targetStride + firstColumn;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const Column& c = columns[i];
            if (row < c.top || row > c.bottom)
                continue;
            const std::int64_t sy = c.sy + c.step * (row - c.top);
            const std::uint32_t* s = pixels + qsizetype(sy >> 16) * sourceStride + c.ix;
            const std::uint32_t p00 = s[0];
            const std::uint32_t p10 = s[1];
            const std::uint32_t p01 = s[sourceStride];
            const std::uint32_t p11 = s[sourceStride + 1];
            if ((p00 | p10 | p01 | p11) == 0)
                continue;
            const std::uint32_t fy = std::uint32_t(sy >> 8) & 0xffu;
            const std::uint32_t upper = mix256(p00, 256 - c.fx, p10, c.fx);
            const std::uint32_t lower = mix256(p01, 256 - c.fx, p11, c.fx);
            const std::uint32_t down = (fy * alpha) >> 8;
            const std::uint32_t pixel = mix256(upper, alpha - down, lower, down);
            const std::uint32_t cover = pixel >> 24;
            line[i] = cover == 255 ? pixel : pixel + scale255(line[i], 255 - cover);
        }
    }
    return true;
}

} // namespace ulvek
