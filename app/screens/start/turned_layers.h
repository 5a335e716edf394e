#pragma once

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QTransform>
#include <vector>

class QPainter;

namespace ulvek {

// Draws an image pixel for pixel with its top-left at a point in device pixels, whatever the painter's
// transform and the image's own device pixel ratio say: the raster engine then copies or blends whole
// lines instead of sampling every pixel, which counts at four or nine device pixels a logical one.
void drawInDevicePixels(QPainter& painter, const QPoint& at, const QImage& image);

// A picture as a transform shows it, resampled onto whole device pixels.
struct TurnedLayer {
    QImage image; // device pixels, a device pixel ratio of 1; null when nothing of it is in view
    QPoint topLeft;
};

// The picture that covers `box` (logical pixels), mapped to device pixels by `toDevice`, with only what
// falls within `deviceClip` kept. Safe on any thread.
TurnedLayer turnLayer(const QImage& picture, const QRectF& box, const QTransform& toDevice, const QRect& deviceClip);

// The turned layers of one frame. A layer that stands as it stood in the last frame (the same picture,
// transform and view) is kept; the others are turned side by side on the thread pool. Layers that were
// not asked for are forgotten, so the cache holds one frame's worth.
class TurnedLayerCache {
public:
    struct Request {
        quint64 key; // what stays the same from frame to frame: the page and which layer of it
        QImage picture;
        QRectF box;
        QTransform toDevice;
    };
    // The turned layers, in the order of the requests.
    std::vector<const TurnedLayer*> turn(const std::vector<Request>& requests, const QRect& deviceClip);

    void clear() { entries_.clear(); }
    // How many layers have been turned, to show what the cache saves.
    int turns() const { return turns_; }

private:
    struct Entry {
        qint64 pictureKey = 0;
        QRectF box;
        QTransform toDevice;
        QRect clip;
        TurnedLayer turned;
    };
    QHash<quint64, Entry> entries_;
    int turns_ = 0;
};

} // namespace ulvek
