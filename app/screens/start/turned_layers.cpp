#include "screens/start/turned_layers.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <optional>
#include <vector>

namespace ulvek {

void drawInDevicePixels(QPainter& painter, const QPoint& at, const QImage& image)
{
    if (image.isNull())
        return;
    // The device transform less the world transform is what the paint device itself adds (its offset
    // and its ratio); undoing just that leaves whole device pixels.
    bool invertible = false;
    const QTransform worldBack = painter.worldTransform().inverted(&invertible);
    if (!invertible)
        return;
    const QTransform fromDevice = (worldBack * painter.deviceTransform()).inverted(&invertible);
    if (!invertible)
        return;
    painter.save();
    painter.setWorldTransform(fromDevice);
    painter.drawImage(QRectF(QPointF(at), QSizeF(image.size())), image);
    painter.restore();
}

namespace {

// Picture rows in fixed point, 32 bits of fraction: exact enough over any height, and no floor per pixel.
constexpr int rowShift = 32;

// x * a / 255 for each 16-bit lane, rounded as the painter rounds.
inline __m128i byteMul(__m128i x, __m128i a)
{
    const __m128i t = _mm_mullo_epi16(x, a);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(0x80)), 8);
}

// A row's two pixels of a sample, left and right, as eight 16-bit lanes (left in the low half).
inline __m128i rowPair(const quint32* row, int left, int right, bool sideBySide)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i pair = sideBySide
        ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + left))
        : _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(row[left])), _mm_cvtsi32_si128(int(row[right])));
    return _mm_unpacklo_epi8(pair, zero);
}

// Down the column: an upper and a lower row's pair weighed, the lower by `fy` 256ths (255 * 256 still
// fits in 16 bits).
inline __m128i down(__m128i upper, __m128i lower, int fy)
{
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(upper, _mm_set1_epi16(short(256 - fy))),
                                        _mm_mullo_epi16(lower, _mm_set1_epi16(short(fy)))),
                          8);
}

// Across: two pixels' pairs weighed at once, the two samples as eight 16-bit lanes (the first low).
inline __m128i across(__m128i first, __m128i second, __m128i leftWeight, __m128i rightWeight)
{
    const __m128i lefts = _mm_unpacklo_epi64(first, second);
    const __m128i rights = _mm_unpackhi_epi64(first, second);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(lefts, leftWeight), _mm_mullo_epi16(rights, rightWeight)), 8);
}

// Source over for two pixels: the samples over the two pixels under them; the results packed in the low
// eight bytes.
inline __m128i over(__m128i source, quint32 first, quint32 second)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i sourceAlpha =
        _mm_shufflehi_epi16(_mm_shufflelo_epi16(source, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i below =
        _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(first)), _mm_cvtsi32_si128(int(second))), zero);
    const __m128i left = byteMul(below, _mm_sub_epi16(_mm_set1_epi16(255), sourceAlpha));
    return _mm_packus_epi16(_mm_add_epi16(source, left), zero);
}

// Asks for the memory two cache lines past `at`: a walk down a band's columns reaches a new line of
// every row at once, which the processor does not foresee, and waiting for them cost a third of the time.
inline void prefetchAhead(const quint32* at)
{
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<quintptr>(at) + 128), _MM_HINT_T0);
}

// The carousel turns its pictures about the vertical axis only: then every device column shows one
// column of the picture and, down it, the picture's rows follow the device's in a straight line. So
// each column is worked out once and each pixel costs one bilinear sample, no division. A picture only
// moved is copied by the painter as it is, which this must not blur.
bool turnsAboutTheVertical(const QTransform& pictureToDevice)
{
    return pictureToDevice.type() > QTransform::TxTranslate && pictureToDevice.m21() == 0 &&
        pictureToDevice.m23() == 0 && pictureToDevice.m22() != 0;
}

} // namespace

// Where each device column samples the picture.
class TurnedPicture::ColumnSampler {
public:
    ColumnSampler(const QImage& picture, const QTransform& pictureToDevice, const QRect& bounds)
        : picture_(picture), bounds_(bounds), columns_(size_t(bounds.width()))
    {
        const int width = picture.width();
        const int height = picture.height();
        const QTransform& m = pictureToDevice;
        const double top = bounds.top() + 0.5;
        for (int i = 0; i < bounds.width(); ++i) {
            Column& column = columns_[size_t(i)];
            const double x = bounds.left() + i + 0.5;
            const double denominator = x * m.m13() - m.m11();
            if (denominator == 0)
                continue;
            const double u = (m.m31() - x * m.m33()) / denominator;
            const double w = m.m13() * u + m.m33();
            // Only pixels whose centres fall on the picture are drawn, as a painter fills the mapped shape.
            if (!(u >= 0 && u < width) || !(w > 0))
                continue;
            const double at = u - 0.5;
            const int left = int(std::floor(at));
            const int fx = std::clamp(int((at - left) * 256), 0, 256);
            column.fx = fx;
            column.left = std::clamp(left, 0, width - 1);
            column.right = std::clamp(left + 1, 0, width - 1);
            // Down the column the picture's row is v = slope * y + offset at the device row's centre y.
            const double slope = w / m.m22();
            const double offset = -(m.m12() * u + m.m32()) / m.m22();
            const auto onPicture = [&](int row) {
                const double v = slope * (top + row) + offset;
                return v >= 0 && v < height;
            };
            const double from = ((slope > 0 ? 0 : height) - offset) / slope - top;
            const double to = ((slope > 0 ? height : 0) - offset) / slope - top;
            column.firstRow = int(std::clamp(std::ceil(from), 0.0, double(bounds.height())));
            column.endRow = int(std::clamp(std::ceil(to), 0.0, double(bounds.height())));
            // The division may land a row either side; the rows themselves decide.
            if (column.firstRow > 0 && onPicture(column.firstRow - 1))
                --column.firstRow;
            while (column.firstRow < column.endRow && !onPicture(column.firstRow))
                ++column.firstRow;
            if (column.endRow < bounds.height() && onPicture(column.endRow))
                ++column.endRow;
            while (column.endRow > column.firstRow && !onPicture(column.endRow - 1))
                --column.endRow;
            constexpr double one = double(qint64(1) << rowShift);
            column.start = qint64(std::llround((slope * top + offset - 0.5) * one));
            column.step = qint64(std::llround(slope * one));
        }
    }

    void drawOnto(QImage& band, const QPoint& bandAt, qreal opacity) const
    {
        const QRect rows = bounds_ & QRect(bandAt, band.size());
        if (rows.isEmpty())
            return;
        const auto* pixels = reinterpret_cast<const quint32*>(picture_.constBits());
        const qsizetype stride = picture_.bytesPerLine() / 4;
        const int lastRow = picture_.height() - 1;
        const int alpha = std::clamp(int(std::lround(opacity * 255)), 0, 255);
        const int firstColumn = rows.left() - bounds_.left();
        const int endColumn = rows.right() + 1 - bounds_.left();
        // Column by column down the band: a band is a few dozen rows, so the picture's lines one column
        // reads are still at hand for the next, where row by row every column may want lines of its own.
        const int bandTop = rows.top() - bounds_.top();
        const int bandEnd = rows.bottom() + 1 - bounds_.top();
        auto* origin = reinterpret_cast<quint32*>(band.bits());
        const qsizetype bandStride = band.bytesPerLine() / 4;
        // Where the bounds' first row and column lie in the band (the row may be above it).
        const int rowInBand = bounds_.top() - bandAt.y();
        const int columnInBand = bounds_.left() - bandAt.x();
        const __m128i zero = _mm_setzero_si128();
        for (int i = firstColumn; i < endColumn; ++i) {
            // A copy: its fields stay in registers while pixels are written.
            const Column column = columns_[size_t(i)];
            // The fade is taken into the weights across, so the sample comes out faded.
            const __m128i leftWeight = _mm_set1_epi16(short(((256 - column.fx) * alpha + 127) / 255));
            const __m128i rightWeight = _mm_set1_epi16(short((column.fx * alpha + 127) / 255));
            const bool sideBySide = column.right == column.left + 1;
            const auto sampleDown = [&](int j) {
                const qint64 v = column.start + column.step * j;
                const int top = int(v >> rowShift);
                const int fy = int((v >> (rowShift - 8)) & 255);
                // Inside the picture the pair is read at once; at its edges the edge pixels repeat.
                const bool inside = top >= 0 && top < lastRow;
                const quint32* upper = pixels + stride * (inside ? top : std::clamp(top, 0, lastRow));
                const quint32* lower = inside ? upper + stride : pixels + stride * std::clamp(top + 1, 0, lastRow);
                const bool pairAtOnce = inside && sideBySide;
                prefetchAhead(upper + column.left);
                prefetchAhead(lower + column.left);
                return down(rowPair(upper, column.left, column.right, pairAtOnce),
                            rowPair(lower, column.left, column.right, pairAtOnce), fy);
            };
            const int first = std::max(bandTop, column.firstRow);
            const int end = std::min(bandEnd, column.endRow);
            qsizetype at = bandStride * (first + rowInBand) + (i + columnInBand);
            // Two rows at a time: they share the column's weights across.
            for (int j = first; j < end; j += 2, at += 2 * bandStride) {
                const bool two = j + 1 < end;
                prefetchAhead(origin + at);
                const __m128i sampled = across(sampleDown(j), two ? sampleDown(j + 1) : zero, leftWeight, rightWeight);
                // Clear samples, most of a picture's corners, leave the pixels under them as they are.
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(sampled, zero)) == 0xffff)
                    continue;
                const __m128i drawn = over(sampled, origin[at], two ? origin[at + bandStride] : 0);
                origin[at] = quint32(_mm_cvtsi128_si32(drawn));
                if (two)
                    origin[at + bandStride] = quint32(_mm_cvtsi128_si32(_mm_srli_si128(drawn, 4)));
            }
        }
    }

private:
    struct Column {
        int fx = 0; // the right pixel's weight across, in 256ths
        int left = 0, right = 0;
        int firstRow = 0, endRow = 0; // the device rows whose centres fall on the picture; none at first
        qint64 start = 0, step = 0;   // the row sampled at the first device row, and its step, fixed point
    };
    QImage picture_;
    QRect bounds_;
    std::vector<Column> columns_;
};

TurnedPicture::TurnedPicture(const QImage& picture, const QRectF& box, const QTransform& toDevice,
                             const QRect& deviceClip)
    : box_(box), toDevice_(toDevice), bounds_(toDevice.mapRect(box).toAlignedRect() & deviceClip)
{
    if (picture.isNull() || box.isEmpty()) {
        bounds_ = {};
        return;
    }
    if (bounds_.isEmpty())
        return;
    picture_ = picture.format() == QImage::Format_ARGB32_Premultiplied
        ? picture
        : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QTransform pictureToDevice =
        QTransform::fromScale(box.width() / picture_.width(), box.height() / picture_.height()) *
        QTransform::fromTranslate(box.left(), box.top()) * toDevice;
    if (turnsAboutTheVertical(pictureToDevice))
        columns_ = std::make_unique<ColumnSampler>(picture_, pictureToDevice, bounds_);
}

TurnedPicture::~TurnedPicture() = default;
TurnedPicture::TurnedPicture(TurnedPicture&&) noexcept = default;
TurnedPicture& TurnedPicture::operator=(TurnedPicture&&) noexcept = default;

void TurnedPicture::drawOnto(QImage& band, const QPoint& bandAt, qreal opacity) const
{
    if (bounds_.isEmpty() || !bounds_.intersects(QRect(bandAt, band.size())))
        return;
    if (columns_) {
        columns_->drawOnto(band, bandAt, opacity);
        return;
    }
    // Moved only, or turned some other way: left to the painter, clipped to the band.
    QPainter painter(&band);
    painter.setClipRect(bounds_.translated(-bandAt));
    // The pictures carry a clear pixel all round, so their edges stay smooth without antialiasing.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacity);
    painter.setTransform(toDevice_ * QTransform::fromTranslate(-bandAt.x(), -bandAt.y()));
    painter.drawImage(box_, picture_);
}

} // namespace ulvek
