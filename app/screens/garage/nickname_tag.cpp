/*
 * Draws the quoted nickname as a single line on a rounded translucent chip. setNickname stores the
 * text with its quotation marks, then asks for a new layout and a repaint. sizeHint measures the
 * full text, while paintEvent draws what shownText cuts to the current width.
 */
#include "screens/garage/nickname_tag.h"

#include "fonts.h"
#include "widgets/controls/card_parts.h"
#include "widgets/style/palette_of.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace ulvek {

Tag::Tag(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, qOverload<>(&QWidget::update));
}

void Tag::setNickname(const QString& nickname)
{
    text_ = QLatin1Char('"') + nickname + QLatin1Char('"');
    setAccessibleName(text_);
    updateGeometry();
    update();
}

QFont Tag::textFont() const
{
    return pixelFont(12);
}

QString Tag::shownText() const
{
    QString oneLine = text_;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The 20 is the 10 of padding that paintEvent leaves at either side. A chip narrower than that
    // counts as no room, not as a negative width.
    return QFontMetrics(textFont()).elidedText(oneLine, Qt::ElideRight, std::max(0, width() - 20));
}

QSize Tag::sizeHint() const
{
    const QFontMetrics metrics(textFont());
    QString oneLine = text_;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // One spare pixel beyond the measured text: 50 wide text asks for 71, which leaves shownText
    // 51.
    return QSize(metrics.horizontalAdvance(oneLine) + 1 + 20, metrics.height() + 8);
}

void Tag::paintEvent(QPaintEvent*)
{
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF chip = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal r = clampToRange<qreal>(20, 0, std::min(chip.width(), chip.height()) / 2);
    painter.setPen(QPen(palette.hairline, 1));
    painter.setBrush(QColor(0, 0, 0, qRound(255 * 0.35)));
    painter.drawRoundedRect(chip, r, r);
    painter.setFont(textFont());
    painter.setPen(palette.textSoft);
    painter.drawText(rect().adjusted(10, 4, -10, -4), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     shownText());
}

} // namespace ulvek
