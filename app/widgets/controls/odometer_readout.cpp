/*
 * Draws a mileage as zero-padded digits on a black plate, with a smaller unit beside them.
 * digitsRect and unitRect measure the texts in their fonts; sizeHint and paintEvent both build on
 * these boxes, so the requested size fits what is drawn. A new mileage, CurrentPalette's signal or
 * the widget's own palette change triggers a repaint.
 */
#include "widgets/controls/odometer_readout.h"

#include "widgets/style/palette_of.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace ulvek {

QString odometerDigits(qint64 miles)
{
    return QString::number(miles).rightJustified(6, QLatin1Char('0'));
}

OdometerReadout::OdometerReadout(qint64 miles, QWidget* parent) : QWidget(parent), miles_(miles)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(digits() + QStringLiteral(" mi"));
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, qOverload<>(&QWidget::update));
}

void OdometerReadout::setMiles(qint64 miles)
{
    if (miles == miles_)
        return;
    // Compared before miles_ is overwritten, because digits() reads it. The digits share one
    // width, so only the character count affects the size: 42 to 43 stays at six characters, while
    // 999999 to 1000000 grows to seven and needs a new layout.
    const bool wider = odometerDigits(miles).size() != digits().size();
    miles_ = miles;
    setAccessibleName(digits() + QStringLiteral(" mi"));
    if (wider)
        updateGeometry();
    update();
}

QFont OdometerReadout::digitsFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("Menlo"), QStringLiteral("Roboto Mono"),
                      QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(digitsPixelSize);
    font.setLetterSpacing(QFont::AbsoluteSpacing, digitsLetterSpacing);
    return font;
}

QFont OdometerReadout::unitFont() const
{
    QFont font = this->font();
    font.setPixelSize(14);
    return font;
}

QRectF OdometerReadout::digitsRect() const
{
    const QFontMetricsF metrics(digitsFont());
    return QRectF(horizontalPadding, verticalPadding, metrics.horizontalAdvance(digits()), metrics.height());
}

QRectF OdometerReadout::unitRect() const
{
    const QFontMetricsF metrics(unitFont());
    const QRectF shown = digitsRect();
    const qreal height = metrics.height();
    // Bottoms aligned with the digits'.
    return QRectF(shown.right() + unitGap, shown.bottom() - height, metrics.horizontalAdvance(QStringLiteral("mi")),
                  height);
}

QSize OdometerReadout::sizeHint() const
{
    const QRectF digitsBox = digitsRect();
    const QRectF unitBox = unitRect();
    const qreal top = std::min(digitsBox.top(), unitBox.top());
    const qreal bottom = std::max(digitsBox.bottom(), unitBox.bottom());
    // The unit's right edge already includes the left padding, since digitsRect starts there, so
    // only the right padding is added. The height is measured between the boxes' edges and needs
    // the padding twice. Rounding up keeps fractional text widths from being cut.
    return QSize(int(std::ceil(unitBox.right() + horizontalPadding)),
                 int(std::ceil(bottom - top + 2 * verticalPadding)));
}

void OdometerReadout::paintEvent(QPaintEvent*)
{
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, the 1-wide rim covers whole pixels and stays inside the widget; on the
    // edge itself, antialiasing would blur it and half would be clipped.
    const QRectF plate = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(palette.textGhost, 1));
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(plate, radius, radius);

    painter.setFont(digitsFont());
    painter.setPen(palette.accent);
    painter.drawText(digitsRect(), Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, digits());
    painter.setFont(unitFont());
    painter.setPen(palette.textMuted);
    painter.drawText(unitRect(), Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, QStringLiteral("mi"));
}

void OdometerReadout::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A section tint around it announces its colour as a palette change.
    if (event->type() == QEvent::PaletteChange)
        update();
}

} // namespace ulvek
