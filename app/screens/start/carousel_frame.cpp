#include "screens/start/carousel_frame.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cstring>

namespace ulvek {

namespace {

// Rows composed as one piece of work: a few for each thread even on a small view.
constexpr int bandRows = 16;

} // namespace

CarouselFrame::Made CarouselFrame::madeOf(const Content& content)
{
    Made made{content.view,    content.backdrop.cacheKey(), content.backdropAt,  content.glow.cacheKey(),
              content.glowBox, content.glowToDevice,        content.glowOpacity, {}};
    made.layers.reserve(content.layers.size());
    for (const Layer& layer : content.layers)
        made.layers.push_back({layer.picture.cacheKey(), layer.box, layer.toDevice, layer.opacity});
    return made;
}

std::optional<CarouselFrame::DeviceLines> CarouselFrame::deviceLinesOf(QPainter& painter)
{
    // Copying lines is what drawing an opaque picture comes to when nothing clips, fades or blends it
    // and the device holds opaque pixels as they are.
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || painter.hasClipping() || painter.opacity() != 1 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return std::nullopt;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return std::nullopt;
    const auto& image = *static_cast<const QImage*>(device);
    const QImage::Format format = image.format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return std::nullopt;
    // The paint event's region, in the device's pixels; none means all of it.
    const QRegion clip = engine->systemClip();
    const QRegion allowed = clip.isEmpty() ? QRegion(image.rect()) : clip & image.rect();
    // Written through constBits: the engine draws into this very buffer, which bits() could detach.
    return DeviceLines{const_cast<uchar*>(image.constBits()), image.bytesPerLine(),
                       std::vector<QRect>(allowed.begin(), allowed.end())};
}

const QImage& CarouselFrame::compose(const Content& content)
{
    update(content, nullptr);
    return frame_;
}

void CarouselFrame::draw(QPainter& painter, const Content& content)
{
    const std::optional<DeviceLines> lines = deviceLinesOf(painter);
    if (!update(content, lines ? &*lines : nullptr))
        drawInDevicePixels(painter, content.view.topLeft(), frame_);
}

void CarouselFrame::copyRows(const DeviceLines& lines, const QPoint& viewAt, int first, int end) const
{
    const QRect rows(viewAt.x(), viewAt.y() + first, frame_.width(), end - first);
    for (const QRect& allowed : lines.allowed) {
        const QRect part = allowed & rows;
        for (int y = part.top(); y <= part.bottom(); ++y)
            std::memcpy(lines.pixels + lines.stride * y + qsizetype(part.left()) * 4,
                        frame_.constScanLine(y - viewAt.y()) + qsizetype(part.left() - viewAt.x()) * 4,
                        size_t(part.width()) * 4);
    }
}

bool CarouselFrame::update(const Content& content, const DeviceLines* lines)
{
    Made made = madeOf(content);
    if (!frame_.isNull() && made == made_)
        return false;
    // Over a backdrop the frame is opaque, and without an alpha channel it is drawn by copying lines.
    const QImage::Format format =
        content.backdrop.isNull() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    // Where the last frame drew nothing but its ground, the same ground need not be drawn again.
    const bool sameGround = !frame_.isNull() && frame_.format() == format && made_.view == made.view &&
        made_.backdrop == made.backdrop && made_.backdropAt == made.backdropAt;
    made_ = std::move(made);
    if (frame_.size() != content.view.size() || frame_.format() != format)
        frame_ = content.view.isEmpty() ? QImage() : QImage(content.view.size(), format);
    if (frame_.isNull())
        return false;
    ++compositions_;
    frame_.bits(); // detached here, so that the bands only write
    std::vector<TurnedPicture> turned;
    turned.reserve(content.layers.size());
    for (const Layer& layer : content.layers)
        turned.emplace_back(layer.picture, layer.box, layer.toDevice, content.view);

    // The part of each band that the glows and the pictures cover, and with what they covered in the
    // last frame, the part to draw again.
    const int bandCount = (frame_.height() + bandRows - 1) / bandRows;
    std::vector<QRect> covered(static_cast<size_t>(bandCount));
    const auto cover = [&](const QRect& deviceRect) {
        const QRect inFrame = deviceRect.translated(-content.view.topLeft()) & frame_.rect();
        if (inFrame.isEmpty())
            return;
        for (int band = inFrame.top() / bandRows; band <= inFrame.bottom() / bandRows; ++band)
            covered[size_t(band)] |= QRect(inFrame.left(), band * bandRows, inFrame.width(), bandRows);
    };
    if (!content.glow.isNull())
        cover(content.glowToDevice.mapRect(content.glowBox).toAlignedRect());
    for (const TurnedPicture& picture : turned)
        cover(picture.bounds());
    // Each band with what it draws again; with lines to copy into, the bands that draw nothing again
    // come along to copy theirs.
    const bool copying = lines && format == QImage::Format_RGB32;
    std::vector<std::pair<int, QRect>> bands;
    for (int band = 0; band < bandCount; ++band) {
        const QRect whole(0, band * bandRows, frame_.width(), std::min(bandRows, frame_.height() - band * bandRows));
        const QRect before = sameGround && size_t(band) < drawnBefore_.size() ? drawnBefore_[size_t(band)] : whole;
        const QRect again = (covered[size_t(band)] | before) & whole;
        if (!again.isEmpty() || copying)
            bands.emplace_back(band * bandRows, again);
    }
    drawnBefore_ = std::move(covered);
    QtConcurrent::blockingMap(bands, [&](const std::pair<int, QRect>& band) {
        const int end = std::min(frame_.height(), band.first + bandRows);
        if (!band.second.isEmpty())
            composeBand(content, turned, band.first, end, band.second);
        if (copying)
            copyRows(*lines, content.view.topLeft(), band.first, end);
    });
    return copying;
}

void CarouselFrame::composeBand(const Content& content, const std::vector<TurnedPicture>& turned, int first, int end,
                                const QRect& again)
{
    const QRect& view = content.view;
    uchar* top = const_cast<uchar*>(std::as_const(frame_).constScanLine(first));
    QImage band(top, frame_.width(), end - first, frame_.bytesPerLine(), frame_.format());
    const QPoint bandAt(view.left(), view.top() + first);
    const int from = again.left();
    const int to = again.right() + 1;

    if (content.backdrop.isNull()) {
        for (int y = 0; y < band.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(band.scanLine(y));
            std::fill(line + from, line + to, 0u);
        }
    } else {
        // Copied as it stands (an opaque picture of 32 bits a pixel); an edge the backdrop does not reach
        // repeats its nearest pixels, so the frame is opaque whenever there is a backdrop.
        const QImage& backdrop = content.backdrop;
        const int left = bandAt.x() - content.backdropAt.x();
        const int reached = std::clamp(-left, from, to);
        const int reachedEnd = std::clamp(backdrop.width() - left, reached, to);
        for (int y = 0; y < band.height(); ++y) {
            const int row = std::clamp(bandAt.y() + y - content.backdropAt.y(), 0, backdrop.height() - 1);
            const auto* source = reinterpret_cast<const quint32*>(backdrop.constScanLine(row));
            auto* line = reinterpret_cast<quint32*>(band.scanLine(y));
            if (reachedEnd > reached)
                std::memcpy(line + reached, source + left + reached, size_t(reachedEnd - reached) * 4);
            std::fill(line + from, line + reached, source[0]);
            std::fill(line + reachedEnd, line + to, source[backdrop.width() - 1]);
        }
    }

    if (!content.glow.isNull()) {
        QPainter painter(&band);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(content.glowOpacity);
        painter.setTransform(content.glowToDevice * QTransform::fromTranslate(-bandAt.x(), -bandAt.y()));
        painter.drawImage(content.glowBox, content.glow);
    }
    for (size_t i = 0; i < turned.size(); ++i)
        turned[i].drawOnto(band, bandAt, content.layers[i].opacity);
}

} // namespace ulvek
