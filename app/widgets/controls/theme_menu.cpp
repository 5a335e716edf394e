/*
 * Shows a button that opens a popup of themes, each row painted by hand with a sample of its own
 * colours. open builds a new menu from the theme list, a row's chosen signal leads to choose, and
 * that closes the menu and passes the name to the shared ThemeChoice. The change comes back
 * through the choice's signal and renews the tooltip. The button holds the choice by reference, so
 * the choice must outlive it.
 */
#include "widgets/controls/theme_menu.h"

#include "widgets/kit/navigator.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QRadialGradient>
#include <QWidgetAction>
#include <array>
#include <cmath>

namespace ulvek {

namespace {

// Row metrics in pixels, shared by sizeHint, checkRect, swatchCentre and paintEvent, so that
// measuring and painting agree.
constexpr int rowHeight = 48;
constexpr int sidePadding = 12;
constexpr int swatchSize = 28;
constexpr int swatchGap = 14;
constexpr int checkSize = 18;
constexpr int checkGap = 24;
constexpr qreal dotRadius = 5;
// The toolkit's conversion of a blur radius of 6 to a Gaussian's sigma.
constexpr qreal glowSigma = 6 * 0.57735 + 0.5;

// One gradient stop: its distance as a fraction of the glow's reach, and the factor from 0 to 1
// applied to the accent's alpha there.
struct GlowStop {
    qreal at;
    qreal strength;
};
constexpr int glowStops = 12;

// How strongly a dot of dotRadius blurred by glowSigma shows at distances from its centre, out to where
// it has faded; integrated once over the dot.
const std::array<GlowStop, glowStops>& glowProfile()
{
    static const std::array<GlowStop, glowStops> profile = [] {
        std::array<GlowStop, glowStops> stops{};
        // Three sigmas past the dot's edge: sigma is about 3.96, so the glow reaches about 16.9
        // px.
        const qreal reach = dotRadius + 3 * glowSigma;
        constexpr int cells = 40;
        const qreal cell = 2 * dotRadius / cells;
        const qreal norm = 1 / (2 * M_PI * glowSigma * glowSigma);
        for (int i = 0; i < glowStops; ++i) {
            // The blurred dot is round, so sampling along the x axis is enough. With 12 stops the
            // samples lie about 1.54 px apart, from the centre to the full reach.
            const qreal r = reach * i / (glowStops - 1);
            qreal sum = 0;
            for (int x = 0; x < cells; ++x) {
                for (int y = 0; y < cells; ++y) {
                    const qreal px = -dotRadius + (x + 0.5) * cell;
                    const qreal py = -dotRadius + (y + 0.5) * cell;
                    // The 40 by 40 grid of 0.25 px cells covers the dot's bounding square; cells
                    // whose midpoint lies outside the circle add nothing.
                    if (px * px + py * py > dotRadius * dotRadius)
                        continue;
                    const qreal dx = px - r;
                    sum += std::exp(-(dx * dx + py * py) / (2 * glowSigma * glowSigma)) * cell * cell;
                }
            }
            stops[i] = {r / reach, std::min<qreal>(1, sum * norm)};
        }
        // The Gaussian never quite gets to zero, so the last stop is forced there to keep a faint
        // rim from showing where the glow ends.
        stops[glowStops - 1].strength = 0;
        return stops;
    }();
    return profile;
}

QFont rowFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(14);
    return font;
}

} // namespace

void paintSwatch(QPainter& painter, const QPointF& centre, const Palette& palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = swatchSize / 2.0;
    painter.setPen(QPen(palette.textGhost, 1));
    painter.setBrush(palette.background);
    // The radius is half a pixel short because the 1 px pen straddles the outline; the ring's
    // outer edge then lies exactly on the 28 px circle.
    painter.drawEllipse(centre, radius - 0.5, radius - 0.5);

    const qreal reach = dotRadius + 3 * glowSigma;
    QRadialGradient glow(centre, reach);
    for (const GlowStop& stop : glowProfile()) {
        QColor color = palette.accent;
        // Scales the accent's own alpha instead of replacing it, so a translucent accent glows
        // more faintly.
        color.setAlphaF(color.alphaF() * stop.strength);
        glow.setColorAt(stop.at, color);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(centre, reach, reach);

    painter.setBrush(palette.accent);
    painter.drawEllipse(centre, dotRadius, dotRadius);
    painter.restore();
}

ThemeMenu::ThemeMenu(ThemeChoice& choice, QWidget* parent) : QToolButton(parent), choice_(choice)
{
    // The style paints the glyph in the role's colour, so it follows the theme.
    setProperty("look", QStringLiteral("icon"));
    setProperty("role", QStringLiteral("muted"));
    setIcon(iconOf(glyph::palette, Qt::white, 24, IconSet::Outlined));
    setIconSize(QSize(24, 24));
    setAutoRaise(true);
    // The button can be reached with Tab, but a click on it leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    refreshToolTip();
    connect(&choice_.current, &ObservableSignals::changed, this, &ThemeMenu::refreshToolTip);
    connect(this, &QToolButton::clicked, this, &ThemeMenu::open);
}

QMenu* ThemeMenu::openMenu() const
{
    return menu_;
}

void ThemeMenu::refreshToolTip()
{
    setToolTip(QStringLiteral("Theme: ") + choice_.current.value());
}

void ThemeMenu::open()
{
    // menu_ is a QPointer and clears itself when the menu is destroyed, so until then a further
    // press opens no second menu.
    if (menu_)
        return;
    auto* menu = new QMenu(this);
    const QString current = choice_.current.value();
    for (const NamedPalette& theme : themes()) {
        auto* item = new ThemeMenuItem(theme, theme.name == current);
        auto* action = new QWidgetAction(menu);
        action->setText(theme.name);
        // The action takes ownership of the row and the menu owns the action, so all go together.
        // The widget must be set before addAction, which is when the menu asks the action for it.
        action->setDefaultWidget(item);
        menu->addAction(action);
        connect(item, &ThemeMenuItem::chosen, this, &ThemeMenu::choose);
    }
    menu_ = menu;
    const QPoint at = mapToGlobal(QPoint(0, height()));
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->pushMenu(menu, at);
    } else {
        // Without a navigator the menu disposes of itself. The deletion is deferred because
        // aboutToHide comes while the menu is still closing.
        connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
        menu->popup(at);
    }
    emit menuOpened(menu);
}

void ThemeMenu::choose(const QString& name)
{
    if (menu_)
        menu_->close();
    // Never fails; the choice shows at once and the save finishes on its own.
    choice_.choose(name);
}

ThemeMenuItem::ThemeMenuItem(const NamedPalette& theme, bool current, QWidget* parent)
    : MenuRow(parent), name_(theme.name), palette_(theme.palette), current_(current)
{
    // Set on the widget itself, so that sizeHint measures the name in the font paintEvent draws it
    // with.
    setFont(rowFont(font()));
    setAccessibleName(name_);
    connect(this, &MenuRow::activated, this, [this] { emit chosen(name_); });
    // The highlight, name and check mark use the palette in force and need a repaint when it
    // changes; the swatch keeps to the row's own copy of its theme's palette.
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, qOverload<>(&QWidget::update));
}

QSize ThemeMenuItem::sizeHint() const
{
    const int text = QFontMetrics(font()).horizontalAdvance(name_);
    // Room for the check mark is counted in every row, current or not. A name 60 px wide gives 12
    // + 28 + 14 + 60 + 24 + 18 + 12 = 168.
    return {sidePadding + swatchSize + swatchGap + text + checkGap + checkSize + sidePadding, rowHeight};
}

QRect ThemeMenuItem::checkRect() const
{
    return QRect(width() - sidePadding - checkSize, (height() - checkSize) / 2, checkSize, checkSize);
}

QPoint ThemeMenuItem::swatchCentre() const
{
    return QPoint(sidePadding + swatchSize / 2, height() / 2);
}

void ThemeMenuItem::paintEvent(QPaintEvent*)
{
    const Palette& shown = paletteOf(this);
    QPainter painter(this);
    if (highlighted()) {
        painter.setRenderHint(QPainter::Antialiasing);
        QColor hover = shown.text;
        hover.setAlphaF(hover.alphaF() * 0.08);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hover);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    paintSwatch(painter, QPointF(swatchCentre()) + QPointF(0.5, 0.5), palette_);
    const int textLeft = sidePadding + swatchSize + swatchGap;
    // Only the current row gives up room for the mark. At a width of 168 its text runs from 54 to
    // 114, while in other rows it may run on to 156.
    const int textRight = current_ ? checkRect().left() - checkGap : width() - sidePadding;
    painter.setPen(shown.text);
    painter.setFont(font());
    painter.drawText(QRect(textLeft, 0, std::max(0, textRight - textLeft), height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name_);
    if (current_)
        painter.drawPixmap(checkRect(), iconPixmap(glyph::check, shown.accent, checkSize, devicePixelRatioF()));
}

} // namespace ulvek
