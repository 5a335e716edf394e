#include "screens/start/carousel_frame.h"

#include <QPainter>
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

const QImage& CarouselFrame::compose(const Content& content)
{
    Made made = madeOf(content);
    if (!frame_.isNull() && made == made_)
        return frame_;
    made_ = std::move(made);
    // Over a backdrop the frame is opaque, and without an alpha channel it is drawn by copying lines.
    const QImage::Format format =
        content.backdrop.isNull() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (frame_.size() != content.view.size() || frame_.format() != format)
        frame_ = content.view.isEmpty() ? QImage() : QImage(content.view.size(), format);
    if (frame_.isNull())
        return frame_;
    ++compositions_;
    frame_.bits(); // detached here, so that the bands only write
    std::vector<TurnedPicture> turned;
    turned.reserve(content.layers.size());
    for (const Layer& layer : content.layers)
        turned.emplace_back(layer.picture, layer.box, layer.toDevice, content.view);
    std::vector<int> bands;
    for (int first = 0; first < frame_.height(); first += bandRows)
        bands.push_back(first);
    QtConcurrent::blockingMap(
        bands, [&](int first) { composeBand(content, turned, first, std::min(frame_.height(), first + bandRows)); });
    return frame_;
}

void CarouselFrame::composeBand(const Content& content, const std::vector<TurnedPicture>& turned, int first, int end)
{
    const QRect& view = content.view;
    uchar* top = const_cast<uchar*>(std::as_const(frame_).constScanLine(first));
    QImage band(top, frame_.width(), end - first, frame_.bytesPerLine(), frame_.format());
    const QPoint bandAt(view.left(), view.top() + first);

    if (content.backdrop.isNull()) {
        band.fill(Qt::transparent);
    } else {
        // Copied as it stands (an opaque picture of 32 bits a pixel); an edge the backdrop does not reach
        // repeats its nearest pixels, so the frame is opaque whenever there is a backdrop.
        const QImage& backdrop = content.backdrop;
        const int left = bandAt.x() - content.backdropAt.x();
        const int from = std::clamp(-left, 0, band.width());
        const int to = std::clamp(backdrop.width() - left, from, band.width());
        for (int y = 0; y < band.height(); ++y) {
            const int row = std::clamp(bandAt.y() + y - content.backdropAt.y(), 0, backdrop.height() - 1);
            const auto* source = reinterpret_cast<const quint32*>(backdrop.constScanLine(row));
            auto* line = reinterpret_cast<quint32*>(band.scanLine(y));
            if (to > from)
                std::memcpy(line + from, source + left + from, size_t(to - from) * 4);
            std::fill(line, line + from, source[0]);
            std::fill(line + to, line + band.width(), source[backdrop.width() - 1]);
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
