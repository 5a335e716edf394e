#pragma once

#include "themes.h"

#include <QImage>
#include <QSize>
#include <optional>

class QPainter;

namespace ulvek {

// The start screen's backdrop for an area W x H: a glow from above, in the wide layout a cone of
// light, the floor from the horizon (0.72 H) down with a light spot on it, and the horizon line.
void paintBrandhallLights(QPainter& painter, const QSizeF& size, const Palette& palette, bool narrow);

// The backdrop painted once and kept until the palette, the layout kind, the size or the device pixel
// ratio changes; the carousel moves in front of it without touching it. The picture is opaque and in
// device pixels (a device pixel ratio of 1), so drawn with drawInDevicePixels it is copied line by line.
class BrandhallLights {
public:
    const QImage& image(const QSize& size, const Palette& palette, bool narrow, qreal devicePixelRatio);
    // How many times it has been painted, to show what the cache saves.
    int paints() const { return paints_; }

private:
    struct Key {
        QSize size;
        Palette palette;
        bool narrow = false;
        qreal devicePixelRatio = 1;
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> key_;
    QImage image_;
    int paints_ = 0;
};

} // namespace ulvek
