/*
 * Turns what is left of a service interval into a place on a round dial and draws that dial with
 * its needle and texts. A new reading asks for a repaint, which lays down a cached picture of
 * bands, ticks and end labels, then needle and hub if the reading has a fraction, then the texts.
 * All of them place themselves through one mapping from fraction to angle to point. The band
 * limits 0.1 and 0.25 must stay equal to the steps of the fraction formula, or the needle would
 * point into the wrong colour.
 */
#include "screens/car/service_gauge.h"

#include "fonts.h"
#include "screens/start/glass_panel.h"
#include "widgets/controls/card_parts.h"
#include "widgets/style/cached_pixmap.h"
#include "widgets/style/due_colors.h"
#include "widgets/style/palette_of.h"
#include "widgets/style/text_styles.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace ulvek {

// With an interval of 5000 and a near value of 500, 250 left gives 0.1 + 0.15 * 0.5 = 0.175, and
// 2750 left gives 0.25 + 0.75 * 2250 / 4500 = 0.625.
double gaugeFraction(qint64 interval, qint64 left, qint64 nearValue)
{
    if (left < 1)
        return 0.05;
    // Left is at least 1 here, so a near value that passes this test is at least 1 too and cannot
    // be a zero divisor.
    if (left <= nearValue)
        return 0.1 + 0.15 * double(left) / double(nearValue);
    // The divisor is held at 1 or more for an interval no longer than the near value; there, 1
    // beyond the near value already fills the dial.
    const double beyond = double(left - nearValue) / double(std::max<qint64>(interval - nearValue, 1));
    return 0.25 + 0.75 * std::clamp(beyond, 0.0, 1.0);
}

double gaugeAngle(double fraction)
{
    return 150.0 + fraction * 240.0;
}

QPointF gaugePoint(const QPointF& centre, double radius, double fraction)
{
    const double radians = gaugeAngle(fraction) * std::numbers::pi / 180.0;
    return centre + QPointF(radius * std::cos(radians), radius * std::sin(radians));
}

namespace {

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// The hub is centred at y 92 with a radius of 7, so the texts start 15 pixels below its edge. Move
// this together with centre().
constexpr int textTop = 114;

} // namespace

ServiceGauge::ServiceGauge(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(gaugeHeight);
    // Colours are looked up while painting, so a repaint is enough to take on a new palette.
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, qOverload<>(&QWidget::update));
}

void ServiceGauge::setReading(const GaugeReading& reading)
{
    if (reading == reading_)
        return;
    reading_ = reading;
    setAccessibleName(reading_.label + QStringLiteral(": ") + reading_.value);
    update();
}

void ServiceGauge::setNarrow(bool narrow)
{
    if (narrow == narrow_)
        return;
    narrow_ = narrow;
    update();
}

QPointF ServiceGauge::centre() const
{
    return {width() / 2.0, 92.0};
}

double ServiceGauge::radius() const
{
    // The cap of 84 keeps the 8 pixel band inside the top edge: 92 - 84 - 4 leaves 4 pixels. A
    // width of 120 gives 54, and the floor of 1 covers a widget that has no real width yet.
    return std::max(1.0, std::min(width() / 2.0 - 6, 84.0));
}

QColor ServiceGauge::needleColor() const
{
    return dueColor(this, reading_.state.value_or(DueState::unknown));
}

QString ServiceGauge::shownCaption() const
{
    // Font size and width must match the caption line in paintEvent, or the text would be elided
    // for a different space than it is drawn in.
    const QFontMetrics metrics(pixelFont(12));
    return metrics.elidedText(reading_.caption.value_or(noCaptionText()), Qt::ElideRight, std::max(0, width() - 12));
}

QPixmap ServiceGauge::dial() const
{
    // The same for every gauge of a width and colours, on every car's page.
    const Palette& palette = paletteOf(this);
    const bool empty = !reading_.fraction;
    const qreal ratio = devicePixelRatioF();
    // The key must name each input that the drawing below reads, or a gauge would get a picture
    // made for another width, screen scale or theme.
    const QString key = QStringLiteral("ulvek-gauge-dial-%1-%2-%3-%4-%5-%6")
                            .arg(width())
                            .arg(ratio)
                            .arg(empty)
                            .arg(palette.bad.rgba())
                            .arg(palette.warn.rgba())
                            .arg(palette.good.rgba());
    return cachedPixmap(key, QSize(std::max(1, width()), gaugeHeight) * ratio, ratio, [&](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF c = centre();
        const double r = radius();
        const QRectF circle(c.x() - r, c.y() - r, 2 * r, 2 * r);
        const qreal bandOpacity = empty ? 0.15 : 0.55;
        const struct {
            double from;
            double to;
            QColor color;
        } bands[] = {{0, 0.1, palette.bad}, {0.1, 0.25, palette.warn}, {0.25, 1, palette.good}};
        // Arcs take sixteenths of a degree. The middle band starts at 150 + 0.1 * 240 = 174
        // degrees, passed as -2784, and spans 0.15 * 240 = 36 degrees, passed as -576.
        for (const auto& band : bands) {
            painter.setPen(QPen(withAlpha(band.color, bandOpacity), 8, Qt::SolidLine, Qt::FlatCap));
            // Qt counts angles counter-clockwise with y up: the dial's clockwise angles turn negative.
            painter.drawArc(circle, int(std::lround(-gaugeAngle(band.from) * 16)),
                            int(std::lround(-(band.to - band.from) * 240 * 16)));
        }
        painter.setPen(QPen(withAlpha(Qt::white, empty ? 0.15 : 0.5), 2));
        for (int tick = 0; tick <= 10; ++tick) {
            const double f = tick / 10.0;
            const bool major = tick == 0 || tick == 5 || tick == 10;
            painter.drawLine(gaugePoint(c, r - (major ? 20 : 14), f), gaugePoint(c, r - 8, f));
        }
        QFont labels = pixelFont(10, QFont::Bold);
        painter.setFont(labels);
        painter.setPen(withAlpha(Qt::white, empty ? 0.2 : 0.6));
        const QFontMetricsF metrics(labels);
        for (const auto& [text, f] : {std::pair{QStringLiteral("DUE"), 0.0}, std::pair{QStringLiteral("FULL"), 1.0}}) {
            const QPointF at = gaugePoint(c, r, f) + QPointF(0, 16);
            const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
            painter.drawText(QRectF(at - QPointF(size.width() / 2, size.height() / 2), size), Qt::AlignCenter, text);
        }
    });
}

void ServiceGauge::paintEvent(QPaintEvent*)
{
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, dial());

    const QPointF c = centre();
    const double r = radius();
    const QColor color = needleColor();
    if (reading_.fraction) {
        const double f = std::clamp(*reading_.fraction, 0.0, 1.0);
        const QPointF tip = gaugePoint(c, r - 12, f);
        if (glow()) {
            // The tip may lie left of or above the hub, which gives a negative size until
            // normalized; the 2 pixels added are half the pen's width.
            const QRectF bounds = QRectF(c, tip).normalized().adjusted(-2, -2, 2, 2);
            const SoftLayer halo = softLayer(bounds, 2, devicePixelRatioF(), [&](QPainter& p) {
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(QPen(color, 4, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(c, tip);
            });
            painter.drawImage(halo.rect, halo.image);
        }
        painter.setPen(QPen(color, 4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(c, tip);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.track);
        painter.drawEllipse(c, 7, 7);
        painter.setBrush(color);
        painter.drawEllipse(c, 3, 3);
    }

    // The value, the label and the caption, centred under the hub.
    const QFont valueFont = pixelFont(18, QFont::DemiBold);
    const QFont labelFont = withLetterSpacing(pixelFont(10), narrow_ ? 0.6 : 1.5);
    const QFont captionFont = pixelFont(12);
    qreal y = textTop;
    // Each call moves y down by the height of its own font, so the order of the calls is the order
    // of the lines on screen.
    const auto line = [&](const QFont& font, const QColor& pen, const QString& text) {
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(pen);
        painter.drawText(QRectF(6, y, width() - 12, metrics.height()), Qt::AlignHCenter | Qt::AlignTop, text);
        y += metrics.height();
    };
    line(valueFont, reading_.fraction ? color : palette.textFaint, reading_.value);
    // A label too long for the gauge fades out at its end.
    const QFontMetricsF labelMetrics(labelFont);
    const QRectF labelRect(6, y, width() - 12, labelMetrics.height());
    const qreal labelWidth = labelMetrics.horizontalAdvance(reading_.label);
    // The long label is aligned left so that its beginning stays readable, and is solid over the
    // first 80 percent of the width. This branch bypasses the line helper and has to advance y
    // itself for the caption to land below.
    if (labelWidth > labelRect.width()) {
        QLinearGradient fade(labelRect.topLeft(), labelRect.topRight());
        fade.setColorAt(0.8, palette.textMuted);
        fade.setColorAt(1, withAlpha(palette.textMuted, 0));
        painter.setFont(labelFont);
        painter.setPen(QPen(QBrush(fade), 1));
        painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignTop, reading_.label);
        y += labelMetrics.height();
    } else {
        line(labelFont, palette.textMuted, reading_.label);
    }
    line(captionFont, palette.textFaint, shownCaption());
}

} // namespace ulvek
