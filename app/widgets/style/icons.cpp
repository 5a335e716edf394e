/*
 * Draws single icon font glyphs in one colour. Pixmaps and icons share drawGlyph: iconPixmap runs
 * it once into a fixed picture, while iconOf wraps the glyph in an engine that runs it again for
 * each paint. The font family comes from iconFontFamily, which loads it on first use and remembers
 * the result; an empty family leaves the picture blank.
 */
#include "widgets/style/icons.h"
#include "data/db/logging.h"

#include "fonts.h"

#include <QDebug>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QIconEngine>
#include <QPainter>

namespace ulvek {

namespace {

QString loadIconFont(IconSet set)
{
    const QString family =
        set == IconSet::Outlined ? QStringLiteral("Material Icons Outlined") : QStringLiteral("Material Icons");
    // The fonts' loader says which file failed and why.
    if (!loadFonts().families.contains(family)) {
        qCWarning(logWidgets).noquote() << "The icon font" << family << "is not loaded; its icons stay blank.";
        return {};
    }
    return family;
}

void drawGlyph(QPainter& painter, const QRectF& box, char16_t glyph, const QColor& color, IconSet set)
{
    const QString family = iconFontFamily(set);
    if (family.isEmpty() || box.isEmpty())
        return;
    const qreal side = std::min(box.width(), box.height());
    QFont font(family);
    // A glyph the font lacks must stay blank rather than come from some other font.
    font.setStyleStrategy(QFont::NoFontMerging);
    // QFont needs a pixel size above zero, and a box side of 0.3 would round to 0.
    font.setPixelSize(std::max(1, qRound(side)));
    const QFontMetricsF metrics(font);
    // Without this the font's empty box would be drawn.
    if (!metrics.inFont(QChar{glyph}))
        return;
    const QString text(QChar{glyph});
    const qreal x = box.center().x() - metrics.horizontalAdvance(text) / 2;
    // drawText takes the baseline, so the text height is centred first and the ascent added: in a
    // box 24 high at y 0, ascent 22 and descent 2 give 12 - 12 + 22 = 22.
    const qreal y = box.center().y() - (metrics.ascent() + metrics.descent()) / 2 + metrics.ascent();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QPointF(x, y), text);
    painter.restore();
}

// Draws the glyph afresh for every size and device pixel ratio it is asked for.
class GlyphIconEngine : public QIconEngine {
public:
    GlyphIconEngine(char16_t glyph, QColor color, int pixelSize, IconSet set)
        : glyph_(glyph), color_(color), size_(pixelSize), set_(set)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor color = color_;
        // Scales the colour's own alpha, so a half transparent icon drops to about 0.19 when
        // disabled.
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.38f);
        drawGlyph(*painter, rect, glyph_, color, set_);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

    // The shorter side decides: a request for 32 x 20 yields 20 x 20.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(size_, size_)}; }
    QIconEngine* clone() const override { return new GlyphIconEngine(*this); }
    QString key() const override { return QStringLiteral("ulvek-glyph"); }

private:
    char16_t glyph_;
    QColor color_;
    int size_;
    IconSet set_;
};

} // namespace

std::span<const NamedGlyph> namedGlyphs()
{
#define ULVEK_GLYPH_ENTRY(name, codepoint) NamedGlyph{#name, codepoint},
    // Static storage keeps the returned span valid after the call.
    static constexpr NamedGlyph table[] = {ULVEK_GLYPHS(ULVEK_GLYPH_ENTRY)};
#undef ULVEK_GLYPH_ENTRY
    return table;
}

QString iconFontFamily(IconSet set)
{
    // Both families are resolved on the first call, whichever set is asked for. A failed load is
    // remembered as an empty name, so it is neither retried nor logged again.
    static const QString filled = loadIconFont(IconSet::Filled);
    static const QString outlined = loadIconFont(IconSet::Outlined);
    return set == IconSet::Outlined ? outlined : filled;
}

QFont iconFont(int pixelSize, IconSet set)
{
    QFont font(iconFontFamily(set));
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setPixelSize(std::max(1, pixelSize));
    return font;
}

QPixmap iconPixmap(char16_t glyph, const QColor& color, int pixelSize, qreal devicePixelRatio, IconSet set)
{
    // The side is in device pixels: 18 at a ratio of 1.5 gives 27.
    const int side = std::max(1, qRound(pixelSize * devicePixelRatio));
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        drawGlyph(painter, QRectF(0, 0, side, side), glyph, color, set);
    }
    // Set only after painting, since a painter opened on a pixmap with a ratio scales its
    // coordinates and the glyph would outgrow the pixmap.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon iconOf(char16_t glyph, const QColor& color, int pixelSize, IconSet set)
{
    // QIcon takes ownership of the engine.
    return QIcon(new GlyphIconEngine(glyph, color, pixelSize, set));
}

} // namespace ulvek
