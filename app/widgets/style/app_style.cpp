/*
 * Draws and measures the program's controls from a Palette, as a proxy style that hands whatever
 * it does not handle to Fusion. applyDashboardTheme is the way in: it stores the palette, installs
 * the style once and pushes a matching QPalette to the application. While painting, the draw
 * methods read the widget's dynamic properties ("look", "role", "card", "surface"), resolve
 * colours through paletteFor and end in the small painters at the top. Roles on widgets other than
 * push and tool buttons go through the widget's own QPalette instead, and roleWidgets_ remembers
 * which widgets got one. Sizes and painting are separate methods that share paddings and
 * conditions, so a change to one usually needs the same change in the other.
 */
#include "widgets/style/app_style.h"
#include "widgets/style/cached_pixmap.h"
#include "widgets/style/color_alpha.h"

#include "widgets/style/palette_of.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QDialog>
#include <QDynamicPropertyChangeEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>

namespace ulvek {

namespace {

// Radii above half a shape's shorter side are cut down in paintRounded, so these are upper limits
// for small rectangles.
constexpr qreal cardRadius = 14;
constexpr qreal fieldRadius = 10;
constexpr qreal messageRadius = 4;
// Shared by painting, subElementRect and sizeFromContents: a line edit is made 2 * 12 = 24 wider
// than its contents because its text is then inset by 12 on each side.
constexpr int fieldPadding = 12;
constexpr int iconTextGap = 8;

// How a button is painted, independent of its widget class. The value comes from the "look"
// property through lookOf.
enum class Look { Filled, Outlined, Text, Icon, Floating, Danger };

// Matches the whole name, case included. An empty or unknown name gives nullopt, which lets lookOf
// fall back to the default for the widget's class.
std::optional<Look> lookNamed(const QString& name)
{
    static const std::pair<const char*, Look> names[] = {
        {"filled", Look::Filled}, {"outlined", Look::Outlined}, {"text", Look::Text},
        {"icon", Look::Icon},     {"floating", Look::Floating}, {"danger", Look::Danger},
    };
    for (const auto& [text, look] : names) {
        if (name == QLatin1String(text))
            return look;
    }
    return std::nullopt;
}

// The property wins. Without a usable one a tool button is an Icon and anything else, a null
// widget included, is Text, since qobject_cast of null gives null.
Look lookOf(const QWidget* widget)
{
    if (widget) {
        if (const auto look = lookNamed(widget->property("look").toString()))
            return *look;
    }
    return qobject_cast<const QToolButton*>(widget) ? Look::Icon : Look::Text;
}

// Qt may ask a style to draw without a widget; the program's current palette stands in then.
const Palette& paletteFor(const QWidget* widget)
{
    return widget ? paletteOf(widget) : currentPalette();
}

// Both classes derive from QAbstractScrollArea, and polish relies on that for its static_cast; a
// class added here must derive from it too. Null gives false.
bool isTextEditor(const QWidget* widget)
{
    return qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget);
}

// A line edit inside a combo box or spin box; its owner draws the field.
bool isEmbeddedEdit(const QWidget* widget)
{
    // A null widget or one without a parent ends as a null parent, for which both casts fail and
    // the answer is false.
    const QWidget* parent = widget ? widget->parentWidget() : nullptr;
    return qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent);
}

// The common painter of fields, cards, buttons and indicators. An invalid or fully transparent
// colour means that part is left out, so callers pass {} for no fill or no border. The border lies
// inside the rectangle on both paths below, which keeps the outer size the same whatever its
// width.
void paintRounded(QPainter* painter, const QRectF& rect, qreal radius, const QColor& fill, const QColor& border,
                  qreal borderWidth)
{
    // Sizes reduced by insets can reach zero or less, and the radius below would then go negative.
    if (rect.isEmpty())
        return;
    // The corner arcs may not overlap: a radius of 14 on a 20 by 60 rectangle becomes 10, which
    // rounds the short ends fully.
    radius = std::min({radius, rect.width() / 2, rect.height() / 2});
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool bordered = borderWidth > 0 && border.isValid() && border.alpha() > 0;
    if (bordered && fill.isValid() && fill.alpha() == 255) {
        // Over an opaque fill the border is the shape in the border's colour laid over the fill, with
        // the inside filled again: two fills cost a tenth of stroking the outline.
        const qreal a = border.alphaF();
        // Each channel moves from the fill towards the border by the border's alpha. With fill
        // 0.2, border 1.0 and alpha 0.25 the result is 0.2 + 0.8 * 0.25 = 0.4, the colour a
        // translucent stroke would leave over that fill.
        const QColor over = QColor::fromRgbF(fill.redF() + (border.redF() - fill.redF()) * a,
                                             fill.greenF() + (border.greenF() - fill.greenF()) * a,
                                             fill.blueF() + (border.blueF() - fill.blueF()) * a);
        // Taking the border's width off the radius keeps both outlines concentric, so the border
        // is equally thick in the corners: 10 with a width of 1.5 gives 8.5. The floor of 0 serves
        // square shapes.
        const qreal inner = std::max(0.0, radius - borderWidth);
        painter->setPen(Qt::NoPen);
        painter->setBrush(over);
        painter->drawRoundedRect(rect, radius, radius);
        painter->setBrush(fill);
        painter->drawRoundedRect(rect.adjusted(borderWidth, borderWidth, -borderWidth, -borderWidth), inner, inner);
        painter->restore();
        return;
    }
    // Reached with a translucent or absent fill, or with no border. The two-fill way would not
    // work here, as the border's colour would show through a translucent inside.
    if (fill.isValid() && fill.alpha() > 0) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(rect, radius, radius);
    }
    if (borderWidth > 0 && border.isValid() && border.alpha() > 0) {
        const qreal half = borderWidth / 2;
        painter->setPen(QPen(border, borderWidth));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(rect.adjusted(half, half, -half, -half), std::max(0.0, radius - half),
                                 std::max(0.0, radius - half));
    }
    painter->restore();
}

// The common background of line edits, text editors, combo boxes and spin boxes. Focus changes the
// border only while the field is enabled; a disabled one keeps the plain line colour, and both its
// colours are faded.
void drawField(QPainter* painter, const QRect& rect, const QWidget* widget, bool focused, bool enabled)
{
    const Palette& palette = paletteFor(widget);
    QColor fill = palette.card;
    QColor border = palette.line;
    qreal width = 1;
    if (focused && enabled) {
        border = palette.accent;
        width = 1.5;
    }
    if (!enabled) {
        fill = faded(fill, 0.5);
        border = faded(border, 0.5);
    }
    paintRounded(painter, rect, fieldRadius, fill, border, width);
}

enum class Direction { Up, Down, Left, Right };

// Fits an open arrowhead into the middle of the rectangle. It spans 4a along its wide side and 2a
// in depth, with a a quarter of the size: a 20 by 20 rectangle gives size 12 and a = 3, so Down
// runs from (-6, -3) through (0, 3) to (6, -3) around the centre.
void drawChevron(QPainter* painter, const QRectF& rect, Direction direction, const QColor& color)
{
    // The cap of 12 keeps the arrow the same size in larger rectangles, such as the full height of
    // a menu row.
    const qreal size = std::min({rect.width(), rect.height(), 12.0});
    if (size <= 0)
        return;
    const QPointF c = rect.center();
    const qreal a = size / 4;
    QPolygonF points;
    switch (direction) {
    case Direction::Down:
        points << QPointF(c.x() - 2 * a, c.y() - a) << QPointF(c.x(), c.y() + a) << QPointF(c.x() + 2 * a, c.y() - a);
        break;
    case Direction::Up:
        points << QPointF(c.x() - 2 * a, c.y() + a) << QPointF(c.x(), c.y() - a) << QPointF(c.x() + 2 * a, c.y() + a);
        break;
    case Direction::Right:
        points << QPointF(c.x() - a, c.y() - 2 * a) << QPointF(c.x() + a, c.y()) << QPointF(c.x() - a, c.y() + 2 * a);
        break;
    case Direction::Left:
        points << QPointF(c.x() + a, c.y() - 2 * a) << QPointF(c.x() - a, c.y()) << QPointF(c.x() + a, c.y() + 2 * a);
        break;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPolyline(points);
    painter->restore();
}

// The points are fractions of the box, so one shape serves both the check box and the menu's check
// column. In an 18 by 18 box they are (3.96, 9.36), (7.56, 12.96) and (14.4, 5.4).
void drawCheckMark(QPainter* painter, const QRectF& box, const QColor& color, qreal width)
{
    QPainterPath path;
    path.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
    path.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
    path.lineTo(box.left() + box.width() * 0.80, box.top() + box.height() * 0.30);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
    painter->restore();
}

// The colours of one button, worked out once by buttonPaint and then used for the shape and for
// the label. A fill or border left invalid is not painted.
struct ButtonPaint {
    QColor fill;
    QColor border;
    qreal borderWidth = 0;
    QColor foreground;
    // Draws a circle in the middle of the rectangle instead of a shape that fills it.
    bool round = false;
    // Set when a role has chosen the foreground. Otherwise the icon keeps its own colours and the
    // foreground reaches just the text, the arrow and the state layers.
    bool tintIcon = false;
};

// Works in three steps whose order matters: the look sets the base, a role replaces the
// foreground, and the disabled state overrides both. With the last two swapped, a disabled button
// with a role would keep its full colour.
ButtonPaint buttonPaint(Look look, const Palette& palette, bool enabled, const QWidget* widget)
{
    ButtonPaint paint;
    switch (look) {
    case Look::Filled:
        paint.fill = palette.accent;
        paint.foreground = onAccentOf(palette);
        break;
    case Look::Danger:
        paint.fill = palette.danger;
        paint.foreground = palette.text;
        break;
    case Look::Outlined:
        paint.border = palette.line;
        paint.borderWidth = 1;
        paint.foreground = palette.accent;
        break;
    case Look::Text:
        paint.foreground = palette.accent;
        break;
    case Look::Icon:
        paint.foreground = palette.textSoft;
        paint.round = true;
        break;
    case Look::Floating:
        paint.fill = palette.accentSoft;
        paint.border = palette.accent;
        paint.borderWidth = 1.5;
        paint.foreground = palette.accent;
        break;
    }
    if (widget) {
        // An unset or unknown role gives nullopt and leaves the look's foreground alone.
        if (const auto role = roleColor(palette, widget->property("role").toString())) {
            paint.foreground = *role;
            paint.tintIcon = true;
        }
    }
    if (!enabled) {
        paint.foreground = faded(palette.text, 0.38);
        // Just the parts the look already has are greyed, so a disabled Text button does not gain
        // a background.
        if (paint.fill.isValid())
            paint.fill = faded(palette.text, 0.12);
        if (paint.border.isValid())
            paint.border = faded(palette.text, 0.12);
    }
    return paint;
}

// Paints in layers: the shape, then a thin veil of the foreground for hover or press, then the
// focus ring. The label is drawn afterwards by drawButtonLabel, so it lies on top of them.
void drawButtonShape(QPainter* painter, const QRect& rect, const ButtonPaint& paint, QStyle::State state)
{
    QRectF shape = rect;
    if (paint.round) {
        const qreal side = std::min(rect.width(), rect.height());
        shape = QRectF(rect.center().x() + 0.5 - side / 2, rect.center().y() + 0.5 - side / 2, side, side);
    }
    // Half the shorter side makes a pill of a wide button, 20 for one of 100 by 40, and a circle
    // of a square one.
    const qreal radius = std::min(shape.width(), shape.height()) / 2;
    paintRounded(painter, shape, radius, paint.fill, paint.border, paint.borderWidth);
    // A disabled button shows neither hover, press nor focus.
    if (!(state & QStyle::State_Enabled))
        return;
    qreal layer = 0;
    // Pressed or checked comes before hover and the two do not add up: a checked button under the
    // pointer stays at 0.12.
    if (state & (QStyle::State_Sunken | QStyle::State_On))
        layer = 0.12;
    else if (state & QStyle::State_MouseOver)
        layer = 0.08;
    if (layer > 0)
        paintRounded(painter, shape, radius, faded(paint.foreground, layer), {}, 0);
    // The second flag is set when focus was moved by the keyboard, so a mouse click leaves no
    // ring.
    if ((state & QStyle::State_HasFocus) && (state & QStyle::State_KeyboardFocusChange))
        paintRounded(painter, shape, radius, {}, faded(paint.foreground, 0.7), 2);
}

// Recolours an icon while keeping its shape. The key holds both the pixmap's cacheKey and the
// colour with its alpha; without the colour, one icon in two roles would share an entry.
QPixmap tinted(const QPixmap& source, const QColor& color)
{
    const QString key = QStringLiteral("ulvek-tint-%1-%2").arg(source.cacheKey()).arg(color.rgba(), 8, 16);
    return cachedPixmap(key, source.size(), source.devicePixelRatio(), [&](QPainter& painter) {
        painter.drawPixmap(0, 0, source);
        // SourceIn keeps the alpha already drawn and takes the colour from what is painted next,
        // so the fill shows just where the icon has pixels. The icon must therefore be drawn
        // before the mode is set.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRect(QPoint(0, 0), source.size()), color);
    });
}

// What push buttons and tool buttons have in common for drawButtonLabel. The push button's option
// has no button style or arrow, so its caller passes text beside icon and no arrow.
struct ButtonLabel {
    QString text;
    QIcon icon;
    QSize iconSize;
    Qt::ToolButtonStyle style = Qt::ToolButtonTextBesideIcon;
    Qt::ArrowType arrow = Qt::NoArrow;
    bool on = false;
};

// Decides which of icon and text are shown, shortens the text to the room left, then centres the
// two as one group, side by side or stacked. The caller has already taken its inset off the
// rectangle.
void drawButtonLabel(QPainter* painter, const QRect& rect, const ButtonLabel& label, const ButtonPaint& paint,
                     bool enabled, const QFontMetrics& metrics)
{
    // An arrow counts as an icon for the layout and takes the icon's place and size, though it is
    // drawn as a chevron.
    const bool showIcon = (!label.icon.isNull() || label.arrow != Qt::NoArrow) && label.style != Qt::ToolButtonTextOnly;
    const bool showText = !label.text.isEmpty() && label.style != Qt::ToolButtonIconOnly;
    const QSize iconSize = showIcon ? label.iconSize : QSize();
    QPixmap pixmap;
    if (showIcon && label.arrow == Qt::NoArrow) {
        // Asking for the pixmap at the device's pixel ratio keeps icons sharp on high-density
        // screens.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QIcon::Mode mode = enabled ? QIcon::Normal : QIcon::Disabled;
        pixmap = label.icon.pixmap(iconSize, ratio, mode, label.on ? QIcon::On : QIcon::Off);
        // Tinted with the final foreground, so a disabled button with a role gets the disabled
        // colour here as well.
        if (paint.tintIcon && !pixmap.isNull())
            pixmap = tinted(pixmap, paint.foreground);
    }
    const int flags = Qt::TextShowMnemonic;
    const bool under = label.style == Qt::ToolButtonTextUnderIcon && showIcon && showText;
    const int gap = showIcon && showText ? (under ? 2 : iconTextGap) : 0;
    // Beside an icon the text gets what is left: 100 wide, less an 18 icon and a gap of 8, leaves
    // 74. Under the icon it may use the full width.
    const int room = under ? rect.width() : rect.width() - iconSize.width() - gap;
    // The room can go below zero in a narrow button, hence the floor. The mnemonic flag makes the
    // measuring treat "&" as drawText does below.
    const QString text =
        showText ? metrics.elidedText(label.text, Qt::ElideRight, std::max(0, room), flags) : QString();
    // The mnemonic mark is not drawn as a character, so it must not count: "&Save" is measured as
    // "Save". Otherwise the group would sit left of the middle.
    const int textWidth = showText ? metrics.horizontalAdvance(QString(text).remove(QLatin1Char('&'))) : 0;

    QRect iconRect;
    QRect textRect;
    if (under) {
        // Icon, gap and one line of text are centred as a block: 24 + 2 + 16 = 42 in a height of
        // 56 starts 7 below the top.
        const int height = iconSize.height() + gap + metrics.height();
        const int top = rect.top() + (rect.height() - height) / 2;
        iconRect = QRect(rect.left() + (rect.width() - iconSize.width()) / 2, top, iconSize.width(), iconSize.height());
        textRect = QRect(rect.left(), top + iconSize.height() + gap, rect.width(), metrics.height());
    } else {
        // Icon, gap and text are centred together: 18 + 8 + 40 = 66 in a width of 100 starts at
        // 17, and the text at 43.
        const int width = iconSize.width() + gap + textWidth;
        const int left = rect.left() + (rect.width() - width) / 2;
        iconRect =
            QRect(left, rect.top() + (rect.height() - iconSize.height()) / 2, iconSize.width(), iconSize.height());
        textRect = QRect(left + iconSize.width() + gap, rect.top(), textWidth + 1, rect.height());
    }
    if (showIcon) {
        if (label.arrow != Qt::NoArrow) {
            // NoArrow is ruled out above, so what remains after up, down and left is the right
            // arrow.
            const Direction direction = label.arrow == Qt::UpArrow ? Direction::Up
                : label.arrow == Qt::DownArrow                     ? Direction::Down
                : label.arrow == Qt::LeftArrow                     ? Direction::Left
                                                                   : Direction::Right;
            drawChevron(painter, iconRect, direction, paint.foreground);
        } else if (!pixmap.isNull()) {
            // An icon may supply a pixmap smaller than asked for, so its real size in logical
            // units is centred in the icon's place. QRect::center() rounds down: for 24 pixels
            // from 0 it is 11, and the added 1 gives the middle, 12.
            const QSizeF logical = pixmap.deviceIndependentSize();
            const QPointF at(iconRect.center().x() + 1 - logical.width() / 2,
                             iconRect.center().y() + 1 - logical.height() / 2);
            painter->drawPixmap(at, pixmap);
        }
    }
    if (showText) {
        painter->save();
        painter->setPen(paint.foreground);
        painter->drawText(textRect,
                          flags | (under ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter), text);
        painter->restore();
    }
}

// The width sizeFromContents adds for both sides together. It has to exceed the insets taken in
// CE_PushButton, or labels would be shortened at the button's preferred size: a floating button
// with an icon gets 36 against 2 * 16 = 32, others 40 or 48 against 2 * 12 = 24.
int horizontalPadding(Look look, bool hasIcon)
{
    if (look == Look::Floating)
        return hasIcon ? 16 + 20 : 40;
    return hasIcon ? 16 + 24 : 48;
}

} // namespace

// Derives a dark text colour for accent surfaces: the seed's hue and saturation at a lightness of
// 0.12.
QColor generatedOnAccent(const QColor& seed)
{
    float hue = seed.hslHueF();
    float saturation = seed.hslSaturationF();
    if (hue < 0) { // no hue: a grey seed gives a dark grey
        hue = 0;
        saturation = 0;
    }
    // Going through rgba turns the HSL colour into a plain 8-bit RGB one. QColor's comparison also
    // looks at the colour model, so an HSL colour would differ from the same colour in RGB.
    return QColor::fromRgba(QColor::fromHslF(hue, saturation, 0.12f).rgba());
}

// Gives the colour for text and marks on the accent. The palette's own value is used as it is when
// opaque; a translucent one is mixed with the generated colour, and without one the generated
// colour stands alone.
QColor onAccentOf(const Palette& palette)
{
    const QColor generated = generatedOnAccent(palette.seed);
    if (!palette.onAccent)
        return generated;
    const QColor& on = *palette.onAccent;
    if (on.alpha() == 255)
        return on;
    QColor opaque = on;
    // The alpha moves into the mixing weight, so it is taken off the colour first; otherwise it
    // would count twice.
    opaque.setAlpha(255);
    return mixColors(generated, opaque, on.alphaF());
}

// Maps a role's name to a colour of the given palette. Empty and unknown names both give nullopt,
// which callers treat as having no role.
std::optional<QColor> roleColor(const Palette& palette, QStringView role)
{
    if (role.isEmpty())
        return std::nullopt;
    // The static table holds which member to read rather than a colour, so it stays right for
    // whichever palette is passed in.
    static const std::pair<const char*, QColor Palette::*> roles[] = {
        {"text", &Palette::text},       {"soft", &Palette::textSoft},   {"muted", &Palette::textMuted},
        {"faint", &Palette::textFaint}, {"ghost", &Palette::textGhost}, {"accent", &Palette::accent},
        {"good", &Palette::good},       {"warn", &Palette::warn},       {"bad", &Palette::bad},
        {"danger", &Palette::danger},
    };
    for (const auto& [name, member] : roles) {
        if (role == QLatin1String(name))
            return palette.*member;
    }
    // Kept out of the table because it is computed: the palette's member is optional and may be
    // translucent, while the table needs a plain QColor member.
    if (role == QLatin1String("onAccent"))
        return onAccentOf(palette);
    return std::nullopt;
}

// Translates the palette for controls that Fusion or Qt paint themselves. The disabled group
// differs in its text colours, the placeholder and the highlight; surfaces are the same in the
// three groups.
QPalette dashboardPalette(const Palette& palette)
{
    const QColor onAccent = onAccentOf(palette);
    QPalette result;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? palette.textFaint : palette.text;
        result.setColor(group, QPalette::Window, palette.background);
        result.setColor(group, QPalette::WindowText, text);
        result.setColor(group, QPalette::Base, palette.card);
        result.setColor(group, QPalette::AlternateBase, palette.raised);
        result.setColor(group, QPalette::ToolTipBase, palette.raised);
        result.setColor(group, QPalette::ToolTipText, palette.text);
        result.setColor(group, QPalette::PlaceholderText, disabled ? palette.textGhost : palette.textMuted);
        result.setColor(group, QPalette::Text, text);
        result.setColor(group, QPalette::Button, palette.card);
        result.setColor(group, QPalette::ButtonText, text);
        result.setColor(group, QPalette::BrightText, onAccent);
        result.setColor(group, QPalette::Light, palette.raised);
        result.setColor(group, QPalette::Midlight, palette.raised);
        result.setColor(group, QPalette::Mid, palette.line);
        result.setColor(group, QPalette::Dark, palette.floor);
        result.setColor(group, QPalette::Shadow, palette.floor);
        result.setColor(group, QPalette::Highlight, disabled ? palette.textGhost : palette.accent);
        result.setColor(group, QPalette::HighlightedText, onAccent);
        result.setColor(group, QPalette::Link, palette.accent);
        result.setColor(group, QPalette::LinkVisited, palette.accent);
    }
    return result;
}

// The base style is owned by the proxy. Role colours are stored inside widget palettes and do not
// follow the current palette by themselves, so they are worked out again when it changes.
DashboardStyle::DashboardStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, &DashboardStyle::applyRoles);
}

DashboardStyle::~DashboardStyle() = default;

// Reads the current palette at the time of the call, one reason why applyDashboardTheme sets that
// palette before it installs the style.
QPalette DashboardStyle::standardPalette() const
{
    return dashboardPalette(currentPalette());
}

// Prepares a widget when the style takes it over. What is set here supports the painting below;
// the event filter then keeps it up to date when properties, parent or focus change.
void DashboardStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    if (!widget)
        return;
    if (qobject_cast<QMenu*>(widget)) {
        // The rounded corners show what is behind the menu.
        widget->setAttribute(Qt::WA_TranslucentBackground);
    }
    if (isTextEditor(widget)) {
        // The field is painted by the frame; a filled viewport would square its corners.
        static_cast<QAbstractScrollArea*>(widget)->viewport()->setAutoFillBackground(false);
    }
    // Windows of their own get the raised colour, which dashboardPalette puts under AlternateBase;
    // a dialog embedded in another widget keeps its background.
    if (qobject_cast<QDialog*>(widget) && widget->isWindow())
        widget->setBackgroundRole(QPalette::AlternateBase);
    // Makes Qt repaint the widget when the pointer enters or leaves. Without it the hover state
    // read while painting could be out of date on screen.
    if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget))
        widget->setAttribute(Qt::WA_Hover);
    // Installed on widgets without a role too, since the property may be set later. Installing the
    // same filter again does not make it run twice.
    widget->installEventFilter(this);
    applyRole(widget);
}

// Undoes what applyRole did. The palette is reset just for widgets in roleWidgets_, so a palette
// that other code set on a widget without a role survives a change of style.
void DashboardStyle::unpolish(QWidget* widget)
{
    if (widget) {
        widget->removeEventFilter(this);
        if (roleWidgets_.remove(widget))
            widget->setPalette(QPalette());
    }
    QProxyStyle::unpolish(widget);
}

// Brings a widget's palette in line with its "role" property and keeps roleWidgets_ as the record
// of the palettes set here. It runs from polish, on property and parent changes and after a
// palette change, so calling it again with nothing changed must do nothing.
void DashboardStyle::applyRole(QWidget* widget)
{
    // Buttons paint their role themselves.
    if (qobject_cast<QPushButton*>(widget) || qobject_cast<QToolButton*>(widget))
        return;
    const std::optional<QColor> color = roleColor(paletteOf(widget), widget->property("role").toString());
    if (!color) {
        // The role was removed or is unknown. An empty QPalette lets the widget inherit its
        // colours again, and is set just when this style had given it one.
        if (roleWidgets_.remove(widget))
            widget->setPalette(QPalette());
        return;
    }
    if (!roleWidgets_.contains(widget)) {
        roleWidgets_.insert(widget);
        // The signal comes from QObject's destructor, when the widget part no longer exists, so
        // the pointer serves as a key and nothing is called on it. Without the removal applyRoles
        // would later use a dead pointer.
        connect(widget, &QObject::destroyed, this, [this](QObject* gone) { roleWidgets_.remove(gone); });
    }
    // Skips setPalette, and the palette change event it sends, when the colour is already in
    // place. The mask tells a colour set on this widget from an inherited one: an equal inherited
    // colour is still set, since it could change with the parent.
    const QPalette& now = widget->palette();
    if ((now.resolveMask() & (1u << QPalette::WindowText)) &&
        now.color(QPalette::Active, QPalette::WindowText) == *color)
        return;
    // Starting from an empty palette marks just these two roles as set, so the widget goes on
    // inheriting the others. Copying the widget's present palette would freeze whatever had been
    // set in it.
    QPalette roles;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor c = group == QPalette::Disabled ? faded(*color, 0.38) : *color;
        roles.setColor(group, QPalette::WindowText, c);
        roles.setColor(group, QPalette::Text, c);
    }
    widget->setPalette(roles);
}

void DashboardStyle::applyRoles()
{
    // A copy, because applyRole may remove entries from the set during the loop.
    const QList<QObject*> widgets = roleWidgets_.values();
    for (QObject* object : widgets) {
        if (auto* widget = qobject_cast<QWidget*>(object))
            applyRole(widget);
    }
}

// Watches without consuming: the result is false throughout, so the widget handles each event as
// usual.
bool DashboardStyle::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DynamicPropertyChange: {
        auto* widget = qobject_cast<QWidget*>(watched);
        const QByteArray name = static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName();
        // These four properties are read while painting, and Qt does not repaint for a dynamic
        // property. A new "role" also has to reach the palette first; for push and tool buttons
        // applyRole returns at once and the update does the work.
        if (widget && (name == "role" || name == "look" || name == "card" || name == "surface")) {
            if (name == "role")
                applyRole(widget);
            widget->update();
        }
        break;
    }
    case QEvent::ParentChange:
        // Works the role's colour out again under the new parent. The static_cast holds because
        // applyRole, which fills the set, inserts just QWidget pointers.
        if (roleWidgets_.contains(watched))
            applyRole(static_cast<QWidget*>(watched));
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        // The focus border of a text editor is painted on its frame, outside the viewport, so the
        // frame needs its own repaint when focus moves.
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && isTextEditor(widget))
            widget->update();
        break;
    default:
        break;
    }
    return false;
}

// Paints panels and indicators. A case that returns without drawing suppresses Fusion's own
// version of that part.
void DashboardStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const
{
    const bool enabled = option->state & State_Enabled;
    switch (element) {
    case PE_PanelLineEdit:
        // Inside a combo box or spin box nothing is drawn, as drawComplexControl has already
        // painted the field there and a second one would lie over it.
        if (!isEmbeddedEdit(widget))
            drawField(painter, option->rect, widget, option->state & State_HasFocus, enabled);
        return;
    // The border is part of the panel in both cases, so a separate frame would double it.
    case PE_FrameLineEdit:
    case PE_FrameMenu:
        return;
    case PE_PanelMenu: {
        const Palette& palette = paletteFor(widget);
        paintRounded(painter, option->rect, cardRadius, palette.raised, palette.line, 1);
        return;
    }
    case PE_PanelTipLabel: {
        // Tool tips follow the program's palette, not that of a widget, and stay square with a
        // radius of 0.
        const Palette& palette = currentPalette();
        paintRounded(painter, option->rect, 0, palette.raised, palette.line, 1);
        return;
    }
    case PE_IndicatorCheckBox: {
        const Palette& palette = paletteFor(widget);
        // The indicator is 18 pixels by pixelMetric; one off each side leaves a box of 16.
        const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
        // The partly checked state is filled like the checked one, then gets a dash in place of
        // the tick.
        const bool on = option->state & (State_On | State_NoChange);
        if (on) {
            paintRounded(painter, box, 3, enabled ? palette.accent : palette.textGhost, {}, 0);
            if (option->state & State_NoChange) {
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(QPen(onAccentOf(palette), 2, Qt::SolidLine, Qt::RoundCap));
                painter->drawLine(QPointF(box.left() + box.width() * 0.25, box.center().y()),
                                  QPointF(box.right() - box.width() * 0.25, box.center().y()));
                painter->restore();
            } else {
                drawCheckMark(painter, box, onAccentOf(palette), 2);
            }
        } else {
            paintRounded(painter, box, 3, {}, enabled ? palette.textMuted : palette.textGhost, 2);
        }
        return;
    }
    case PE_IndicatorRadioButton: {
        const Palette& palette = paletteFor(widget);
        const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
        const bool on = option->state & State_On;
        const QColor color = !enabled ? palette.textGhost : on ? palette.accent : palette.textMuted;
        paintRounded(painter, box, box.width() / 2, {}, color, 2);
        if (on) {
            // Cutting 0.27 off each side leaves 0.46 of the ring's size: a dot of 7.36 in a box of
            // 16.
            const QRectF dot =
                box.adjusted(box.width() * 0.27, box.height() * 0.27, -box.width() * 0.27, -box.height() * 0.27);
            paintRounded(painter, dot, dot.width() / 2, color, {}, 0);
        }
        return;
    }
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

// A case that returns has painted the whole element; one that breaks out goes on to Fusion at the
// end.
void DashboardStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    const bool enabled = option->state & State_Enabled;
    switch (element) {
    case CE_ShapedFrame:
        if (widget) {
            // The order sets the precedence: "card" before "surface", and both before the text
            // editor's field. Frames with none of these are left to Fusion.
            if (widget->property("card").toBool()) {
                const SurfaceColors surfaces = surfaceColorsOf(widget);
                paintRounded(painter, option->rect, cardRadius, surfaces.cardFill, surfaces.cardBorder, 1);
                return;
            }
            const QString surface = widget->property("surface").toString();
            if (surface == QLatin1String("raised")) {
                const Palette& palette = paletteFor(widget);
                paintRounded(painter, option->rect, cardRadius, palette.raised, palette.line, 1);
                return;
            }
            if (surface == QLatin1String("message")) {
                paintRounded(painter, option->rect, messageRadius, paletteFor(widget).raised, {}, 0);
                return;
            }
            const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
            if (isTextEditor(widget) && frame && frame->frameShape != QFrame::NoFrame) {
                drawField(painter, option->rect, widget, widget->hasFocus(), enabled);
                return;
            }
        }
        break;
    case CE_PushButton: {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        // Command link buttons carry a description that ButtonLabel has no place for, so Fusion
        // paints them. sizeFromContents leaves them out in the same way, and the two must agree.
        if (!button || qobject_cast<const QCommandLinkButton*>(widget))
            break;
        const Look look = lookOf(widget);
        const ButtonPaint paint = buttonPaint(look, paletteFor(widget), enabled, widget);
        drawButtonShape(painter, option->rect, paint, option->state);
        // Taken off each side before the label is laid out; it has to stay within what
        // horizontalPadding adds.
        const int inset = button->text.isEmpty() ? 4 : look == Look::Floating ? 16 : 12;
        ButtonLabel label{button->text,     button->icon,
                          button->iconSize, Qt::ToolButtonTextBesideIcon,
                          Qt::NoArrow,      bool(option->state & State_On)};
        drawButtonLabel(painter, option->rect.adjusted(inset, 0, -inset, 0), label, paint, enabled,
                        option->fontMetrics);
        return;
    }
    // Lays a row out from left to right as check mark, icon, text and shortcut, then submenu
    // arrow. The widths of these columns are added up again under CT_MenuItem in sizeFromContents
    // and must match, or texts run into each other.
    case CE_MenuItem: {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (!item)
            break;
        const Palette& palette = paletteFor(widget);
        const QRect rect = option->rect;
        if (item->menuItemType == QStyleOptionMenuItem::Separator) {
            painter->fillRect(QRect(rect.left() + fieldPadding, rect.center().y(), rect.width() - 2 * fieldPadding, 1),
                              palette.line);
            return;
        }
        if (item->menuItemType == QStyleOptionMenuItem::EmptyArea || item->menuItemType == QStyleOptionMenuItem::Margin)
            return;
        if (item->menuItemType == QStyleOptionMenuItem::Scroller) {
            drawChevron(painter, rect, option->state & State_DownArrow ? Direction::Down : Direction::Up,
                        palette.textMuted);
            return;
        }
        // A disabled item can be the current one, but gets no highlight.
        const bool selected = (option->state & State_Selected) && enabled;
        if (selected)
            paintRounded(painter, rect, 8, faded(palette.text, 0.08), {}, 0);
        int x = rect.left() + fieldPadding;
        // The column is kept when the menu has checkable items at all, even if this one is not, so
        // that the texts line up. It takes 18 + 8 = 26 pixels.
        if (item->menuHasCheckableItems) {
            if (item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked)
                drawCheckMark(painter, QRectF(x, rect.center().y() - 9, 18, 18),
                              enabled ? palette.accent : palette.textGhost, 2);
            x += 18 + iconTextGap;
        }
        if (item->maxIconWidth > 0 && !item->icon.isNull()) {
            const int side = std::min(item->maxIconWidth, 20);
            const QPixmap pixmap = item->icon.pixmap(QSize(side, side), painter->device()->devicePixelRatioF(),
                                                     enabled ? QIcon::Normal : QIcon::Disabled);
            painter->drawPixmap(QRect(x, rect.center().y() - side / 2, side, side), pixmap);
        }
        // Room for an icon is kept for items without one too. With icons of 20 or more and no
        // check column the text starts at 12 + 20 + 12 = 44.
        if (item->maxIconWidth > 0)
            x += std::min(item->maxIconWidth, 20) + fieldPadding;
        QString text = item->text;
        QString shortcut;
        // Qt passes label and shortcut in one string with a tab between them; without a tab the
        // whole string is the label.
        if (const qsizetype tab = text.indexOf(QLatin1Char('\t')); tab >= 0) {
            shortcut = text.mid(tab + 1);
            text.truncate(tab);
        }
        // The 16 kept for a submenu hold the 12 wide arrow drawn below and a gap of 4 before it.
        const int right = rect.right() - fieldPadding - (item->menuItemType == QStyleOptionMenuItem::SubMenu ? 16 : 0);
        painter->save();
        painter->setFont(item->font);
        painter->setPen(enabled ? palette.text : palette.textFaint);
        painter->drawText(QRect(x, rect.top(), right - x, rect.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, text);
        if (!shortcut.isEmpty()) {
            painter->setPen(palette.textMuted);
            painter->drawText(QRect(x, rect.top(), right - x, rect.height()), Qt::AlignRight | Qt::AlignVCenter,
                              shortcut);
        }
        painter->restore();
        if (item->menuItemType == QStyleOptionMenuItem::SubMenu)
            drawChevron(painter, QRectF(rect.right() - fieldPadding - 12, rect.top(), 12, rect.height()),
                        Direction::Right, palette.textMuted);
        return;
    }
    case CE_MenuEmptyArea:
    case CE_MenuTearoff:
        return;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

// Paints controls made of several parts. The places of the parts come from this class's own
// subControlRect, so what is drawn agrees with the geometry the style reports for the mouse.
void DashboardStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                        const QWidget* widget) const
{
    const bool enabled = option->state & State_Enabled;
    switch (control) {
    case CC_ToolButton: {
        const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        if (!button)
            break;
        const Look look = lookOf(widget);
        const ButtonPaint paint = buttonPaint(look, paletteFor(widget), enabled, widget);
        drawButtonShape(painter, option->rect, paint, option->state);
        // A button without text is treated as icon-only whatever its style says, the same test
        // that sizeFromContents uses to make it square.
        const bool iconOnly = button->toolButtonStyle == Qt::ToolButtonIconOnly || button->text.isEmpty();
        const int inset = iconOnly ? 0 : 12;
        ButtonLabel label{button->text,      button->icon,
                          button->iconSize,  button->toolButtonStyle,
                          button->arrowType, bool(option->state & State_On)};
        QFontMetrics metrics(button->font);
        drawButtonLabel(painter, option->rect.adjusted(inset, 0, -inset, 0), label, paint, enabled, metrics);
        return;
    }
    case CC_ScrollBar: {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!bar)
            break;
        // With nothing to scroll the bar is left empty, though it may still take up its space.
        if (bar->maximum <= bar->minimum)
            return;
        const Palette& palette = paletteFor(widget);
        // Darkens the slider for a pointer on the slider itself, not for one elsewhere on the bar.
        const bool active =
            (bar->activeSubControls & SC_ScrollBarSlider) && (option->state & (State_MouseOver | State_Sunken));
        QRectF slider = subControlRect(CC_ScrollBar, option, SC_ScrollBarSlider, widget);
        // The slider is painted thinner than the area that can be grabbed: in a bar 10 wide, 2 off
        // each side leaves 6, with 1 off each end.
        slider = bar->orientation == Qt::Horizontal ? slider.adjusted(1, 2, -1, -2) : slider.adjusted(2, 1, -2, -1);
        const qreal radius = std::min(slider.width(), slider.height()) / 2;
        paintRounded(painter, slider, radius, active ? palette.textFaint : palette.textGhost, {}, 0);
        return;
    }
    case CC_ComboBox: {
        const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (!combo)
            break;
        // A frameless combo box loses its field but keeps its arrow.
        if (combo->frame)
            drawField(painter, option->rect, widget, option->state & State_HasFocus, enabled);
        const QRect arrow = subControlRect(CC_ComboBox, option, SC_ComboBoxArrow, widget);
        const Palette& palette = paletteFor(widget);
        drawChevron(painter, arrow, Direction::Down, enabled ? palette.textMuted : palette.textGhost);
        return;
    }
    case CC_SpinBox: {
        const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
        if (!spin)
            break;
        if (spin->frame)
            drawField(painter, option->rect, widget, option->state & State_HasFocus, enabled);
        if (spin->buttonSymbols == QAbstractSpinBox::NoButtons)
            return;
        const Palette& palette = paletteFor(widget);
        // An arrow is dimmed when a step that way is not possible, such as up at the maximum, or
        // when the control is disabled.
        const auto color = [&](QAbstractSpinBox::StepEnabledFlag step) {
            return enabled && (spin->stepEnabled & step) ? palette.textMuted : palette.textGhost;
        };
        drawChevron(painter, subControlRect(CC_SpinBox, option, SC_SpinBoxUp, widget), Direction::Up,
                    color(QAbstractSpinBox::StepUpEnabled));
        drawChevron(painter, subControlRect(CC_SpinBox, option, SC_SpinBoxDown, widget), Direction::Down,
                    color(QAbstractSpinBox::StepDownEnabled));
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

// Works out the scroll bar's geometry itself and for the rest adjusts what Fusion gives.
QRect DashboardStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                     const QWidget* widget) const
{
    if (control == CC_ScrollBar) {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!bar)
            return QProxyStyle::subControlRect(control, option, sub, widget);
        // No arrow buttons: the groove is the whole bar.
        const QRect r = bar->rect;
        const bool horizontal = bar->orientation == Qt::Horizontal;
        const int length = horizontal ? r.width() : r.height();
        // Taken in 64 bits, because the difference of two ints can exceed an int, as from
        // -2000000000 to 2000000000.
        const qint64 range = qint64(bar->maximum) - bar->minimum;
        int sliderLength = length;
        if (range > 0) {
            const qint64 page = std::max(0, bar->pageStep);
            // The slider's share of the bar is the visible page's share of the content: a length
            // of 200, a range of 300 and a page of 100 give 200 * 100 / 400 = 50.
            const qint64 proportional = page + range > 0 ? qint64(length) * page / (range + page) : length;
            // A bar shorter than the slider's least length gives the whole bar to the slider.
            const qint64 least = std::min<qint64>(pixelMetric(PM_ScrollBarSliderMin, option, widget), length);
            // Long content would leave a slider too small to grab: a range of 9900 with a page of
            // 100 gives 2 of 200, raised to 32. std::clamp needs its lower bound not above the
            // upper one, which the std::min above sees to.
            sliderLength = int(std::clamp<qint64>(proportional, least, length));
        }
        // The slider travels over the length it does not cover: position 150 of 0 to 300, with 150
        // free, starts at 75. The parts before it, itself and after it then make up the whole bar,
        // 75 + 50 + 75 = 200.
        const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                                  length - sliderLength, bar->upsideDown);
        const auto span = [&](int from, int size) {
            return horizontal ? QRect(r.left() + from, r.top(), size, r.height())
                              : QRect(r.left(), r.top() + from, r.width(), size);
        };
        QRect result;
        switch (sub) {
        case SC_ScrollBarGroove:
            result = r;
            break;
        case SC_ScrollBarSlider:
            result = span(start, sliderLength);
            break;
        case SC_ScrollBarSubPage:
            result = span(0, start);
            break;
        case SC_ScrollBarAddPage:
            result = span(start + sliderLength, length - start - sliderLength);
            break;
        // Arrow buttons and other parts do not exist here and get an empty rectangle.
        default:
            return QRect();
        }
        // Mirrors a horizontal bar in right-to-left layouts; a part as wide as the bar stays where
        // it is.
        return visualRect(bar->direction, r, result);
    }
    QRect rect = QProxyStyle::subControlRect(control, option, sub, widget);
    // Moves the left edge of the text in by 12 - 4 = 8 and leaves the right edge, next to the
    // arrows, in place.
    if ((control == CC_ComboBox && sub == SC_ComboBoxEditField) ||
        (control == CC_SpinBox && sub == SC_SpinBoxEditField))
        rect.adjust(fieldPadding - 4, 0, 0, 0);
    return rect;
}

QRect DashboardStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    // Insets the text to match the width that CT_LineEdit adds. Frameless edits, and those inside
    // combo boxes and spin boxes, keep Fusion's rectangle.
    if (element == SE_LineEditContents && !isEmbeddedEdit(widget)) {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (frame && frame->lineWidth > 0)
            return visualRect(option->direction, option->rect,
                              option->rect.adjusted(fieldPadding, 1, -fieldPadding, -1));
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

// Gives preferred sizes with room for what the draw methods paint. The least height of 40 is
// shared by buttons, fields, combo boxes and spin boxes; a floating button has 56.
QSize DashboardStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                                       const QWidget* widget) const
{
    switch (type) {
    case CT_PushButton: {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (!button || qobject_cast<const QCommandLinkButton*>(widget))
            break;
        const Look look = lookOf(widget);
        const bool hasIcon = !button->icon.isNull();
        // Without a text to show, the button is square around its larger side: contents of 24 by
        // 24 give 40, and 32 by 32 give 48.
        if (look == Look::Icon || button->text.isEmpty()) {
            const int side =
                std::max(look == Look::Floating ? 56 : 40, std::max(contents.width(), contents.height()) + 16);
            return {side, side};
        }
        const int height = std::max(look == Look::Floating ? 56 : 40, contents.height() + 20);
        // Short labels still get a button of 64: a width of 14 with 48 of padding comes to 62 and
        // is raised.
        return {std::max(64, contents.width() + horizontalPadding(look, hasIcon)), height};
    }
    case CT_ToolButton: {
        const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        if (!button)
            break;
        const bool iconOnly = button->toolButtonStyle == Qt::ToolButtonIconOnly || button->text.isEmpty();
        if (iconOnly) {
            const int side = std::max(40, std::max(contents.width(), contents.height()) + 16);
            return {side, side};
        }
        // The 32 added covers the inset of 12 that CC_ToolButton takes on each side and leaves 8
        // to spare.
        return {contents.width() + 32, std::max(40, contents.height() + 16)};
    }
    case CT_LineEdit:
        if (!isEmbeddedEdit(widget))
            return {contents.width() + 2 * fieldPadding, std::max(40, contents.height() + 16)};
        break;
    case CT_ComboBox:
    case CT_SpinBox: {
        // The extra width makes up for the text's start being moved in by subControlRect.
        const QSize base = QProxyStyle::sizeFromContents(type, option, contents, widget);
        return {base.width() + fieldPadding, std::max(40, base.height())};
    }
    case CT_MenuItem: {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (!item)
            break;
        if (item->menuItemType == QStyleOptionMenuItem::Separator)
            return {contents.width(), 9};
        // A drop-down's list hands in the whole row's rectangle rather than the text's size (rows
        // thousands of pixels high otherwise): its rows are sized by their own text.
        const QSize text = qobject_cast<const QComboBox*>(widget)
            ? QSize(item->fontMetrics.horizontalAdvance(item->text), item->fontMetrics.height())
            : contents;
        // Adds up the same columns that CE_MenuItem draws. A text of 100 in a menu with check
        // marks, icons of 20 and a submenu comes to 100 + 24 + 26 + 32 + 16 = 198.
        int width = text.width() + 2 * fieldPadding;
        if (item->menuHasCheckableItems)
            width += 18 + iconTextGap;
        if (item->maxIconWidth > 0)
            width += std::min(item->maxIconWidth, 20) + fieldPadding;
        if (item->menuItemType == QStyleOptionMenuItem::SubMenu)
            width += 16;
        // Adds the gap between text and shortcut, not the width of the shortcut itself.
        width += item->reservedShortcutWidth > 0 ? fieldPadding * 2 : 0;
        return {width, std::max(36, text.height() + 12)};
    }
    default:
        break;
    }
    return QProxyStyle::sizeFromContents(type, option, contents, widget);
}

// Sizes that Qt's own layout code and the methods above both read.
int DashboardStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return 10;
    // The least slider length, read back by subControlRect.
    case PM_ScrollBarSliderMin:
        return 32;
    case PM_MenuPanelWidth:
        return 1;
    case PM_MenuHMargin:
        return 6;
    case PM_MenuVMargin:
        return 8;
    case PM_ToolTipLabelFrameWidth:
        return 6;
    // Keeps a button's label still while it is pressed; the veil in drawButtonShape shows the
    // press instead.
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
        return 0;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return 18;
    case PM_ButtonIconSize:
        return qobject_cast<const QToolButton*>(widget) ? 24 : 18;
    case PM_DefaultFrameWidth:
        // Keeps a text editor's viewport clear of the border and rounded corners that drawField
        // paints on the frame.
        if (isTextEditor(widget))
            return 4;
        break;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int DashboardStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                              QStyleHintReturn* returnData) const
{
    switch (hint) {
    case SH_DialogButtonBox_ButtonsHaveIcons:
    case SH_EtchDisabledText:
        return 0;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

// Can be called again for each change of theme. The current palette is set first, because
// installing the style, polishing widgets and applying roles all read it.
void applyDashboardTheme(const Palette& palette)
{
    CurrentPalette::instance().set(palette);
    // Without a QApplication there are no widgets to restyle, but the palette above has been
    // stored.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // The style is created once and then kept, as replacing it would polish all widgets anew.
    // QApplication takes ownership of it.
    if (!qobject_cast<DashboardStyle*>(QApplication::style()))
        QApplication::setStyle(new DashboardStyle);
    const QPalette qpalette = dashboardPalette(palette);
    // An equal palette is not set again, which spares the widgets a round of palette change
    // events. Colours that QPalette has no place for may still have changed, so the repaint below
    // happens either way.
    if (qpalette != QApplication::palette()) {
        QApplication::setPalette(qpalette);
        QToolTip::setPalette(qpalette);
        // Qt posts the change to the widgets; taking it now keeps every widget on the same step.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    }
    // Widgets that paint only from paletteOf see no palette change of their own.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        // A hidden window paints in the new colours when it is shown.
        if (window->isVisible())
            window->update();
    }
}

} // namespace ulvek
