#pragma once

#include "brands.h"
#include "themes.h"

#include <QHash>
#include <QImage>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

class QPainter;

namespace ulvek {

// A colour with its alpha replaced, as opacity 0..1.
// A shadow's blur radius as a Gaussian sigma, by the usual convention for blur radii.
inline double blurSigmaOf(double blurRadius)
{
    return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0;
}

// A Gaussian blur (three box passes) of a premultiplied image, in place; outside the image counts as
// transparent. Sigma is in the image's own pixels.
void gaussianBlur(QImage& image, double sigma);

// Something painted and then blurred, kept at a lower resolution when the blur is wide (it looks the
// same and costs a fraction). Draw `image` into `rect` with smooth scaling.
struct SoftLayer {
    QImage image;
    QRectF rect;
};
// `paint` draws in logical coordinates within `bounds`; the layer reaches 3 sigma beyond them.
SoftLayer softLayer(const QRectF& bounds, double sigma, qreal devicePixelRatio,
                    const std::function<void(QPainter&)>& paint);

// "NO CARS YET", "1 CAR", "<n> CARS".
QString countLine(int count);
// The panel's name (Montserrat 30, weight 650, spacing 4) and count line (11, weight 500, spacing 3).
QFont panelNameFont();
QFont panelCountFont();
// The scale that fits a text of this width into the room: 1 when it fits, smaller when it does not.
double shrinkToFit(double textWidth, double room);

// The glass panel of a carmaker, w x h with its top-left at the origin: gradient glass, sheen, bottom
// glow and accent bar, the name and the count. With glow the bar glows and the panel stands on an
// accent shadow, unless the shadow is left to be drawn apart (see panelShadow).
void paintGlassPanel(QPainter& painter, const QSizeF& size, const Brand& brand, int count, bool glow,
                     const Palette& palette, bool withShadow = true);
// The accent shadow under a glowing panel w x h: 28 % accent, 24 pixels down, blur radius 60. Its
// rectangle is relative to the panel's top-left.
SoftLayer panelShadow(const QSizeF& size, const Palette& palette, qreal devicePixelRatio);
// What lies under a panel w x h on the floor, 0.35 h high with its top at the origin: in the wide
// layout the panel mirrored and fading, in the narrow one a soft coloured glow.
void paintPanelReflection(QPainter& painter, const QSizeF& panelSize, const Brand& brand, int count, bool narrow,
                          const Palette& palette);

// The panels and reflections of the carousel painted once and then only drawn, turned and faded.
// Everything is painted again for another palette or device pixel ratio.
class GlassPanelCache {
public:
    // A painted picture with a clear pixel all round, so that its edges stay smooth when it is drawn
    // turned without antialiasing (which halves the cost); its top-left lies at `offset` from the
    // top-left of its box, in logical pixels.
    struct Layer {
        QImage image;
        QPointF offset;
        // Where it lies when its box starts at the origin.
        QRectF rect() const;
    };

    // Without its shadow, which is the same under every panel of one size: see shadow().
    const Layer& panel(const Brand& brand, int count, const QSizeF& size, bool glow, const Palette& palette,
                       qreal devicePixelRatio);
    const SoftLayer& shadow(const QSizeF& size, const Palette& palette, qreal devicePixelRatio);
    const Layer& reflection(const Brand& brand, int count, const QSizeF& panelSize, bool narrow, const Palette& palette,
                            qreal devicePixelRatio);

    void clear();
    // How many layers have been painted, to show what the cache saves.
    int paints() const { return paints_; }

private:
    void forget(const Palette& palette, qreal devicePixelRatio, const QSizeF& size);
    Layer paintLayer(const QSizeF& size, qreal devicePixelRatio, const std::function<void(QPainter&)>& paint);

    QHash<QString, Layer> layers_;
    std::optional<SoftLayer> shadow_;
    std::optional<Palette> palette_;
    qreal devicePixelRatio_ = 0;
    QSizeF size_;
    int paints_ = 0;
};

} // namespace ulvek
