/*
 * Paints a chip with an icon and a text in one palette colour. The colour is kept as a pointer to
 * a palette member and looked up at each paint, so a palette change needs just a repaint. sizeHint
 * and paintEvent share the same paddings and must change together.
 */
#include "screens/garage/warning_light.h"

#include "fonts.h"
#include "widgets/controls/card_parts.h"
#include "widgets/style/color_alpha.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace ulvek {

WarningLight::WarningLight(QString text, Role color, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), color_(color)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text_);
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, qOverload<>(&QWidget::update));
}

QColor WarningLight::color() const
{
    return paletteOf(this).*color_;
}

QFont WarningLight::textFont() const
{
    return pixelFont(13, QFont::DemiBold);
}

QSize WarningLight::sizeHint() const
{
    const QFontMetrics metrics(textFont());
    // Padding 10, icon 16, gap 6, text, one spare pixel, padding 10: a text of 100 gives 143, and
    // paintEvent leaves it 143 - 42 = 101. The height is at least 16 + 8 = 24.
    return QSize(10 + 16 + 6 + metrics.horizontalAdvance(text_) + 1 + 10, std::max(16, metrics.height()) + 8);
}

void WarningLight::paintEvent(QPaintEvent*)
{
    const QColor c = color();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF chip = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal r = clampToRange<qreal>(20, 0, std::min(chip.width(), chip.height()) / 2);
    painter.setPen(QPen(c, 1));
    painter.setBrush(faded(c, 0.15));
    painter.drawRoundedRect(chip, r, r);
    painter.drawPixmap(QPoint(10, (height() - 16) / 2), iconPixmap(glyph::warning, c, 16, devicePixelRatioF()));
    painter.setFont(textFont());
    painter.setPen(c);
    painter.drawText(QRect(10 + 16 + 6, 0, width() - 32 - 10, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

} // namespace ulvek
