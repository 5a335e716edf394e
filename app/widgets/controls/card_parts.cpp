/*
 * Draws a tappable surface's ink, text cut to fit, tinted glyphs and a turning ring, reading state
 * and colours afresh at each paint, so a setter only stores its value and asks for a repaint. A
 * tap surface runs two animations in turn: a press starts the spread, and the fade follows at
 * release or, when the release came early, at the end of the spread. The label takes its drawing,
 * its height and its shown text from one line-breaking method, so the three agree at a given
 * width.
 */
#include "widgets/controls/card_parts.h"
#include "widgets/style/color_alpha.h"

#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

namespace ulvek {

namespace {

// Milliseconds. A tap shorter than the spread shows ink for about 260 + 220 = 480 ms, since the
// fade waits for the spread to end.
constexpr int spreadMs = 260;
constexpr int fadeMs = 220;
// Strengths given to faded(). Focus doubles the hover value to 0.10; the ripple's 0.12 is
// multiplied by its opacity, so it is 0.06 halfway through a fade.
constexpr qreal rippleStrength = 0.12;
constexpr qreal hoverStrength = 0.05;

} // namespace

// ---- TapSurface

TapSurface::TapSurface(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // A click does not take the keyboard focus, so a tap leaves no focus ring behind.
    setFocusPolicy(Qt::TabFocus);
    // A button's children inherit its Button background role and so paint their text in ButtonText,
    // which the `role` property does not set; a surface holds ordinary labels.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    spread_.setStartValue(0.0);
    spread_.setEndValue(1.0);
    spread_.setDuration(spreadMs);
    spread_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&spread_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        rippleProgress_ = value.toReal();
        update();
    });
    // Ending a press before the ripple has spread lets it finish spreading while it fades.
    connect(&spread_, &QVariantAnimation::finished, this, [this] {
        // While the button is still held the ripple stays at full size, and mouseReleaseEvent
        // starts the fade.
        if (!isDown())
            fadeRipple();
    });
    fade_.setStartValue(1.0);
    fade_.setEndValue(0.0);
    fade_.setDuration(fadeMs);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        rippleOpacity_ = value.toReal();
        update();
    });
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, qOverload<>(&QWidget::update));
}

void TapSurface::setInkRadius(qreal radius)
{
    inkRadius_ = radius;
    update();
}

QPainterPath TapSurface::inkShape() const
{
    QPainterPath path;
    const QRectF box = rect();
    // At most half the shorter side: a radius of 30 on a 100 by 40 box becomes 20, which gives a
    // pill.
    const qreal r = clampToRange(inkRadius_, 0.0, std::min(box.width(), box.height()) / 2);
    path.addRoundedRect(box, r, r);
    return path;
}

void TapSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintInk(painter, paletteOf(this).text);
}

// Draws over what the caller has already painted and restores the painter afterwards, so the clip
// set here does not cut later drawing.
void TapSurface::paintInk(QPainter& painter, const QColor& ink) const
{
    const bool hovered = underMouse() && isEnabled();
    const bool focusRing = hasFocus() && isEnabled();
    if (!hovered && !focusRing && rippleOpacity_ <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = inkShape();
    painter.setClipPath(shape);
    painter.setPen(Qt::NoPen);
    // Focus and hover share one layer: with both, the focus strength applies and the two are not
    // added.
    if (hovered || focusRing)
        painter.fillPath(shape, faded(ink, focusRing ? 2 * hoverStrength : hoverStrength));
    if (rippleOpacity_ > 0) {
        // Out far enough to cover the farthest corner.
        const QRectF box = rect();
        qreal reach = 0;
        for (const QPointF& corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
            reach = std::max(reach, std::hypot(corner.x() - rippleCentre_.x(), corner.y() - rippleCentre_.y()));
        // Starts at 0.3 of the reach so that a press shows at once. Pressed in a corner of a 300
        // by 100 box, the reach is about 316 and the radius grows from about 95 to 316.
        const qreal radius = reach * (0.3 + 0.7 * rippleProgress_);
        painter.setBrush(faded(ink, rippleStrength * rippleOpacity_));
        painter.drawEllipse(rippleCentre_, radius, radius);
    }
    painter.restore();
}

void TapSurface::mousePressEvent(QMouseEvent* event)
{
    QAbstractButton::mousePressEvent(event);
    // The base class sets the button down only where hitButton agrees, so a press in a rounded-off
    // corner starts no ripple.
    if (event->button() != Qt::LeftButton || !isDown())
        return;
    // A fade left from the previous press would go on lowering the opacity set below.
    fade_.stop();
    rippleCentre_ = event->position();
    rippleOpacity_ = 1;
    rippleProgress_ = 0;
    // start() does nothing on a running animation, so a quick second press has to stop the first
    // spread to begin again from zero.
    spread_.stop();
    spread_.start();
    update();
}

void TapSurface::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class may emit clicked, and what that runs may delete this surface.
    QPointer<TapSurface> self(this);
    QAbstractButton::mouseReleaseEvent(event);
    if (self && spread_.state() != QAbstractAnimation::Running)
        fadeRipple();
}

// Called from the release and from the end of the spread; the check makes a second call harmless,
// as a fade under way is not restarted.
void TapSurface::fadeRipple()
{
    if (rippleOpacity_ <= 0 || fade_.state() == QAbstractAnimation::Running)
        return;
    fade_.setStartValue(rippleOpacity_);
    fade_.start();
}

void TapSurface::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    update();
}

void TapSurface::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    update();
}

// Follows inkShape(), so an override of the shape also moves the clickable area. The half pixel
// tests the pixel's centre: with radius 10, pixel (0, 0) is tested at (0.5, 0.5), about 13.4 from
// the arc's centre and so outside.
bool TapSurface::hitButton(const QPoint& position) const
{
    return inkShape().contains(QPointF(position) + QPointF(0.5, 0.5));
}

// ---- ElidedLabel

ElidedLabel::ElidedLabel(const QString& text, int maxLines, QWidget* parent)
    : QLabel(parent), maxLines_(std::max(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells layouts, as hasHeightForWidth() does, that the height depends on the width once text
    // may wrap.
    if (maxLines_ > 1) {
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
}

void ElidedLabel::setMaxLines(int lines)
{
    maxLines_ = std::max(1, lines);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(maxLines_ > 1);
    setSizePolicy(policy);
    // Going from two lines to three leaves the policy as it was, so the layout has to be told
    // explicitly that the height may differ.
    updateGeometry();
    update();
}

// Gives between one and maxLines_ lines. With two lines allowed and text that would fill four, the
// first is as wrapped and the second is the whole remainder, cut with an ellipsis.
QStringList ElidedLabel::linesFor(int width) const
{
    const QFontMetrics metrics(font());
    // Callers subtract margins, so a very narrow label can arrive here with a negative width.
    width = std::max(0, width);
    QString whole = text();
    if (maxLines_ == 1) {
        whole.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return {metrics.elidedText(whole, Qt::ElideRight, width)};
    }
    QStringList lines;
    QTextLayout layout(whole, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (int(lines.size()) == maxLines_ - 1) {
            // The last line that is drawn takes the rest of the text, cut where it does not fit.
            QString rest = whole.mid(line.textStart());
            rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // The space at which a line wrapped still belongs to it and would shift centred or
        // right-aligned text.
        lines << whole.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // Callers can count on one line at least, so a label without text keeps a line's height.
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

QString ElidedLabel::shownText() const
{
    return linesFor(contentsRect().width()).join(QLatin1Char('\n'));
}

bool ElidedLabel::isElided() const
{
    return shownText().contains(QChar(0x2026));
}

// The preferred size is the whole text on one line even when wrapping is allowed; the extra height
// comes from heightForWidth.
QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    const int width = metrics.horizontalAdvance(QString(text()).replace(QLatin1Char('\n'), QLatin1Char(' '))) + 1;
    return QSize(width + margins.left() + margins.right(), metrics.height() + margins.top() + margins.bottom());
}

// May shrink until only the ellipsis fits, or to the text's own width when that is smaller.
QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return QSize(
        std::min(sizeHint().width(), metrics.horizontalAdvance(QChar(0x2026)) + margins.left() + margins.right()),
        metrics.height() + margins.top() + margins.bottom());
}

// The last line needs no leading below it: with a height of 18 and a leading of 2, three lines
// take 3 * 20 - 2 = 58 pixels plus margins.
int ElidedLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const QFontMetrics metrics(font());
    const int lines = int(linesFor(width - margins.left() - margins.right()).size());
    return lines * metrics.lineSpacing() - metrics.leading() + margins.top() + margins.bottom();
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    // An enabled label uses the active colours even when its window is not the active one.
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QRect box = contentsRect();
    const QFontMetrics metrics(font());
    const QStringList lines = linesFor(box.width());
    // The same sum as in heightForWidth, without margins, so a label given that height is filled
    // exactly.
    const int total = int(lines.size()) * metrics.lineSpacing() - metrics.leading();
    int y = box.top();
    if (alignment() & Qt::AlignVCenter)
        y += (box.height() - total) / 2;
    else if (alignment() & Qt::AlignBottom)
        y += box.height() - total;
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    for (const QString& line : lines) {
        painter.drawText(QRect(box.left(), y, box.width(), metrics.height()),
                         int(horizontal ? horizontal : Qt::AlignLeft) | Qt::AlignTop | Qt::TextSingleLine, line);
        y += metrics.lineSpacing();
    }
}

// ---- GlyphIcon

GlyphIcon::GlyphIcon(char16_t glyph, Role role, int size, QWidget* parent)
    : QWidget(parent), glyph_(glyph), role_(role), size_(size)
{
    setFixedSize(size, size);
    // A tap on the glyph goes to the widget underneath, so an icon does not leave a hole in a tap
    // surface.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, qOverload<>(&QWidget::update));
}

void GlyphIcon::setGlyph(char16_t glyph)
{
    glyph_ = glyph;
    update();
}

void GlyphIcon::setRole(Role role)
{
    role_ = role;
    // color() prefers a valid colour of its own, which would otherwise go on hiding the new role.
    color_ = QColor();
    update();
}

void GlyphIcon::setColor(const QColor& color)
{
    color_ = color;
    update();
}

void GlyphIcon::setOpacity(qreal opacity)
{
    opacity_ = opacity;
    update();
}

QColor GlyphIcon::color() const
{
    QColor shown = color_.isValid() ? color_ : paletteOf(this).*role_;
    return faded(shown, opacity_);
}

void GlyphIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(QPoint(0, 0), iconPixmap(glyph_, color(), size_, devicePixelRatioF()));
}

// CurrentPalette reports theme changes; this catches a palette set on the widget or inherited from
// a parent.
void GlyphIcon::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

// ---- BusySpinner

QWidget* makeLoadingPane()
{
    // The pane has no parent, so the caller has to take it over. Equal stretches above and below
    // keep the spinner at mid-height.
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->addStretch(1);
    column->addWidget(new BusySpinner(40, pane), 0, Qt::AlignHCenter);
    column->addStretch(1);
    return pane;
}

BusySpinner::BusySpinner(int size, QWidget* parent) : QWidget(parent), size_(size)
{
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Loading"));
    // 6 degrees every 16 ms makes 60 steps, or about one turn a second.
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // paintEvent negates the angle because Qt's arc angles grow anticlockwise, so the ring
        // turns clockwise.
        angle_ = (angle_ + 6) % 360;
        update();
    });
}

void BusySpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = 4;
    // The pen straddles the ring's edge, so half the stroke and one pixel come off each side: a 40
    // px spinner has a ring 34 px across.
    const QRectF ring = QRectF(rect()).adjusted(stroke / 2 + 1, stroke / 2 + 1, -stroke / 2 - 1, -stroke / 2 - 1);
    QPen pen(paletteOf(this).accent, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Three quarters of a circle, turning.
    painter.drawArc(ring, -angle_ * 16, 270 * 16);
}

void BusySpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    timer_.start();
}

void BusySpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_.stop();
}

} // namespace ulvek
