#pragma once

#include "screens/start/turned_layers.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QTransform>
#include <optional>
#include <vector>

class QPainter;

namespace ulvek {

// The carousel's whole frame in device pixels: what stands behind it, the panels' glows stretched from
// their small layer, and the turned pictures of the panels blended in order. It is composed a band of
// rows at a time, the bands side by side on the thread pool, and kept while everything in it stands as
// it stood, so a frame standing still costs the main thread one copy; a moving one is drawn again only
// where something is or was.
class CarouselFrame {
public:
    struct Layer {
        QImage picture;
        QRectF box;          // logical pixels
        QTransform toDevice; // from the box to the painter's device pixels
        qreal opacity = 1;
    };
    struct Content {
        QRect view; // the frame, in the painter's device pixels
        // Device pixels whose top-left lies at `backdropAt`; without one the frame is clear behind.
        QImage backdrop;
        QPoint backdropAt;
        // Stretched over `glowBox` (logical) by `glowToDevice`; none when null.
        QImage glow;
        QRectF glowBox;
        QTransform glowToDevice;
        qreal glowOpacity = 1;
        std::vector<Layer> layers; // bottom first
    };

    // The frame showing `content`, composed again only when something in it changed.
    const QImage& compose(const Content& content);
    // Composes it and puts it at the view in the painter's device. Where the painter paints straight
    // onto an image, the bands drawn again copy their rows into it themselves, side by side, so a
    // moving frame costs the main thread no copy of its own.
    void draw(QPainter& painter, const Content& content);

    // How many frames have been composed, to show what keeping saves.
    int compositions() const { return compositions_; }

private:
    // What a frame was made of, to tell whether the next one is the same.
    struct Made {
        QRect view;
        qint64 backdrop = 0;
        QPoint backdropAt;
        qint64 glow = 0;
        QRectF glowBox;
        QTransform glowToDevice;
        qreal glowOpacity = 0;
        struct Layer {
            qint64 picture;
            QRectF box;
            QTransform toDevice;
            qreal opacity;
            bool operator==(const Layer&) const = default;
        };
        std::vector<Layer> layers;
        bool operator==(const Made&) const = default;
    };
    // Where a painter's device takes an opaque frame line by line, and the part the paint may change.
    struct DeviceLines {
        uchar* pixels;
        qsizetype stride;
        std::vector<QRect> allowed; // device pixels
    };
    static std::optional<DeviceLines> deviceLinesOf(QPainter& painter);
    static Made madeOf(const Content& content);
    // Composes what changed; with `lines` and a frame opaque over a backdrop, when any band is drawn
    // again, every band also copies its rows into them, and true is given back: the frame is then on
    // the device.
    bool update(const Content& content, const DeviceLines* lines);
    // Rows [first, end) of the frame, drawn again within `again` (frame pixels).
    void composeBand(const Content& content, const std::vector<TurnedPicture>& turned, int first, int end,
                     const QRect& again);
    void copyRows(const DeviceLines& lines, const QPoint& viewAt, int first, int end) const;

    QImage frame_;
    Made made_;
    // For each band of rows, what the glows and pictures covered when it was last composed.
    std::vector<QRect> drawnBefore_;
    int compositions_ = 0;
};

} // namespace ulvek
