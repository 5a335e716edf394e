#include "widgets/style/icons.h"

#include "assets.h"

#include <QDebug>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QIconEngine>
#include <QPainter>

namespace ulvek {

namespace {

// Debian's fonts-material-design-icons-iconfont; a package for another system may put the file into
// the asset folder instead, which is tried first.
constexpr char systemIconFont[] = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
constexpr char bundledIconFont[] = "fonts/MaterialIcons-Regular.ttf";

QString loadIconFont()
{
    QStringList candidates;
    if (const QString folder = assetFolder(); !folder.isEmpty())
        candidates << folder + QLatin1Char('/') + QLatin1String(bundledIconFont);
    candidates << QString::fromLatin1(systemIconFont);
    for (const QString& path : candidates) {
        if (!QFile::exists(path))
            continue;
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            return families.first();
        qWarning().noquote() << "The icon font could not be loaded from" << path;
    }
    qWarning().noquote() << "No icon font found; icons stay blank. Looked in:" << candidates.join(QStringLiteral(", "));
    return {};
}

void drawGlyph(QPainter& painter, const QRectF& box, char16_t glyph, const QColor& color)
{
    const QString family = iconFontFamily();
    if (family.isEmpty() || box.isEmpty())
        return;
    const qreal side = std::min(box.width(), box.height());
    QFont font(family);
    // A glyph the font lacks must stay blank rather than come from some other font.
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setPixelSize(std::max(1, qRound(side)));
    const QFontMetricsF metrics(font);
    // Without this the font's empty box would be drawn.
    if (!metrics.inFont(QChar{glyph}))
        return;
    const QString text(QChar{glyph});
    const qreal x = box.center().x() - metrics.horizontalAdvance(text) / 2;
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
    GlyphIconEngine(char16_t glyph, QColor color, int pixelSize) : glyph_(glyph), color_(color), size_(pixelSize) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor color = color_;
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.38f);
        drawGlyph(*painter, rect, glyph_, color);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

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
};

} // namespace

std::span<const NamedGlyph> namedGlyphs()
{
#define ULVEK_GLYPH_ENTRY(name, codepoint) NamedGlyph{#name, codepoint},
    static constexpr NamedGlyph table[] = {ULVEK_GLYPHS(ULVEK_GLYPH_ENTRY)};
#undef ULVEK_GLYPH_ENTRY
    return table;
}

QString iconFontFamily()
{
    static const QString family = loadIconFont();
    return family;
}

QFont iconFont(int pixelSize)
{
    QFont font(iconFontFamily());
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setPixelSize(std::max(1, pixelSize));
    return font;
}

QPixmap iconPixmap(char16_t glyph, const QColor& color, int pixelSize, qreal devicePixelRatio)
{
    const int side = std::max(1, qRound(pixelSize * devicePixelRatio));
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        drawGlyph(painter, QRectF(0, 0, side, side), glyph, color);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon iconOf(char16_t glyph, const QColor& color, int pixelSize)
{
    return QIcon(new GlyphIconEngine(glyph, color, pixelSize));
}

} // namespace ulvek
