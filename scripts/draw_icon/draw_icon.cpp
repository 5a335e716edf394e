// Draws the application icon: an odometer dial with a car on the Dark theme's colours, 512 x 512.
// Usage: draw_icon <output.png>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <cstdio>

namespace {

const QColor background(0x0B, 0x0D, 0x10);
const QColor card(0x15, 0x19, 0x1E);
const QColor floorColor(0x05, 0x06, 0x08);
const QColor spotlight(0x2A, 0x36, 0x44);
const QColor track(0x2A, 0x2F, 0x36);
const QColor accent(0x4D, 0xE8, 0xFF);
const QColor accentSoft(0x0E, 0x3A, 0x44);
const QColor textMuted(0x8A, 0x93, 0x9E);

constexpr int side = 512;
const QPointF centre(256, 262);
// Radii here are measured to the middle of the 26-wide stroke, so the track covers 155 to 181
// around the centre.
constexpr qreal dialRadius = 168;
// The dial runs clockwise from 225 degrees (lower left) to -45 degrees (lower right).
constexpr qreal startAngle = 225;
constexpr qreal sweep = 270;
// Share of the sweep that is lit: 0.68 puts the needle at 225 - 270 * 0.68 = 41.4 degrees, on the
// upper right.
constexpr qreal reading = 0.68;

// Turns a share of the sweep into an image point. The sine is negated because image y grows
// downwards: 0.5 gives 90 degrees, the point straight above the centre.
QPointF onDial(qreal fraction, qreal radius)
{
    const qreal angle = qDegreesToRadians(startAngle - sweep * fraction);
    return centre + QPointF(std::cos(angle) * radius, -std::sin(angle) * radius);
}

void drawArc(QPainter& painter, qreal from, qreal to, qreal radius, const QPen& pen)
{
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // QPainter counts arcs in sixteenths of a degree, with positive spans anticlockwise, hence the
    // minus sign. From 0 to 0.68 starts at 3600 and spans -2938.
    painter.drawArc(box, qRound((startAngle - sweep * from) * 16), qRound(-sweep * (to - from) * 16));
}

// Replaces the alpha rather than scaling it; the colour comes in by value, so the shared constants
// stay as they are.
QColor faded(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

void drawTile(QPainter& painter)
{
    const QRectF tile(8, 8, side - 16, side - 16);
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0, card);
    fill.setColorAt(0.55, background);
    fill.setColorAt(1, floorColor);
    painter.setPen(QPen(QColor(255, 255, 255, 31), 3));
    painter.setBrush(fill);
    painter.drawRoundedRect(tile, 110, 110);

    QRadialGradient glow(centre, 230);
    glow.setColorAt(0, faded(spotlight, 0.9));
    glow.setColorAt(1, faded(spotlight, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    // The glow fills the same rounded shape as the tile, so none of it spills into the transparent
    // corners.
    painter.drawRoundedRect(tile, 110, 110);
}

void drawDial(QPainter& painter)
{
    drawArc(painter, 0, 1, dialRadius, QPen(track, 26, Qt::SolidLine, Qt::RoundCap));
    // The reading's arc glows: wide faint strokes under the sharp one.
    for (const auto& [width, alpha] : {std::pair{58.0, 0.08}, {44.0, 0.14}, {34.0, 0.22}})
        drawArc(painter, 0, reading, dialRadius, QPen(faded(accent, alpha), width, Qt::SolidLine, Qt::RoundCap));
    drawArc(painter, 0, reading, dialRadius, QPen(accent, 26, Qt::SolidLine, Qt::RoundCap));

    for (int tick = 0; tick <= 10; ++tick) {
        const qreal fraction = tick / 10.0;
        const bool major = tick % 5 == 0;
        // Ticks 0 to 6 are lit, as 0.6 is within the reading and 0.7 is past it. Ticks 0, 5 and 10
        // are the long ones.
        const QColor color = fraction <= reading ? accent : textMuted;
        painter.setPen(QPen(faded(color, major ? 1.0 : 0.7), major ? 9 : 6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(onDial(fraction, dialRadius - 42), onDial(fraction, dialRadius - (major ? 72 : 62)));
    }

    // The needle, tapering from the hub to the reading.
    const qreal angle = startAngle - sweep * reading;
    painter.save();
    painter.translate(centre);
    // Positive angles turn clockwise in QPainter, so the negated angle lays the local x axis along
    // the reading. The needle can then be drawn as if it pointed right.
    painter.rotate(-angle);
    QPainterPath needle;
    needle.moveTo(-22, -9);
    needle.lineTo(dialRadius - 52, -2.5);
    needle.quadTo(dialRadius - 46, 0, dialRadius - 52, 2.5);
    needle.lineTo(-22, 9);
    needle.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(faded(accent, 0.25));
    // The shadow goes first so the white needle covers it. Its shift of 4 is in the turned axes,
    // so it falls across the needle rather than straight down.
    painter.drawPath(needle.translated(0, 4));
    painter.setBrush(Qt::white);
    painter.drawPath(needle);
    // The hub uses image coordinates, so the translation and rotation must be undone before it is
    // drawn.
    painter.restore();

    painter.setPen(QPen(accent, 7));
    painter.setBrush(accentSoft);
    // Drawn after the needle: the radius of 27 hides the blunt tail, which reaches 22 behind the
    // centre.
    painter.drawEllipse(centre, 27, 27);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, 9, 9);
}

// A low coupé in profile in the dial's open bottom.
void drawCar(QPainter& painter)
{
    // The car's underside, level with the dial's lowest point (262 + 168). It is a number of its
    // own, so moving the dial does not move the car.
    const qreal base = 430;
    QPainterPath body;
    body.moveTo(146, base);
    body.cubicTo(140, base - 18, 150, base - 30, 176, base - 34);
    body.lineTo(214, base - 40);
    body.cubicTo(236, base - 66, 262, base - 74, 296, base - 72);
    body.cubicTo(322, base - 70, 340, base - 56, 356, base - 40);
    body.cubicTo(372, base - 38, 380, base - 26, 370, base);
    body.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 235));
    painter.drawPath(body);

    // The windows cut out of the body, so the tile shows through.
    QPainterPath windows;
    windows.moveTo(226, base - 42);
    windows.cubicTo(242, base - 60, 262, base - 64, 286, base - 63);
    windows.lineTo(286, base - 42);
    windows.closeSubpath();
    windows.moveTo(296, base - 63);
    windows.cubicTo(316, base - 62, 330, base - 54, 340, base - 42);
    windows.lineTo(296, base - 42);
    windows.closeSubpath();
    // The windows are painted over the body in one flat colour, so they must come after it. The
    // gap from x 286 to 296 stays body-coloured as the pillar.
    painter.setBrush(background);
    painter.drawPath(windows);

    for (const qreal x : {196.0, 324.0}) {
        painter.setPen(QPen(background, 6));
        painter.setBrush(floorColor);
        painter.drawEllipse(QPointF(x, base), 22, 22);
        painter.setPen(QPen(accent, 5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(x, base), 11, 11);
    }
    painter.setPen(QPen(faded(accent, 0.5), 3, Qt::SolidLine, Qt::RoundCap));
    // The line meets the tyres: they reach 22 plus half the pen, 25 below the base, and this
    // stroke starts at 24.5.
    painter.drawLine(QPointF(126, base + 26), QPointF(390, base + 26));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.png>\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; clearing it keeps the corners outside the tile
    // transparent.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is converted and saved. The three
        // layers cover one another in call order.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        drawTile(painter);
        drawDial(painter);
        drawCar(painter);
    }
    if (!image.convertToFormat(QImage::Format_ARGB32).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "draw_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
