/*
 * Shows a page's top bar: a back button when there is a page to go back to, the brand badge, the
 * title, the actions at the right and an accent line below. The children are placed by hand in
 * placeParts, which also leaves the title's rectangle in titleRect_ for eliding and painting. A
 * new title, back button state or phone layout is stored first, then the parent layout is told,
 * the parts are placed and the bar is repainted. The navigator's signals keep the back button in
 * step with its routes.
 */
#include "widgets/controls/brand_app_bar.h"
#include "brand_style.h"
#include "widgets/style/color_alpha.h"

#include "fonts.h"
#include "widgets/kit/layout.h"
#include "widgets/kit/navigator.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QToolButton>

namespace ulvek {

namespace {

// The leading slot is as wide as the toolbar is high, with the back button centred in it.
constexpr int leadingWidth = BrandAppBar::toolbarHeight;
constexpr int backButtonSize = 40;
constexpr int backIconSize = 24;
constexpr int titleSpacing = 8;
constexpr int actionsPadding = 4;

constexpr int badgePaddingX = 10;
constexpr int badgePaddingY = 4;
constexpr int badgeBorder = 1;
constexpr qreal badgeRadius = 6;

} // namespace

// The name is upper-cased once, so measuring and painting use the same text. setNarrow gives font_
// its first value before a size is asked for.
BrandBadge::BrandBadge(const Brand& brand, QWidget* parent) : QWidget(parent), text_(brand.name.toUpper())
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setNarrow(false);
}

// font_ serves both sizeHint and paintEvent, so the box fits the text. The bar places the badge by
// hand, so it has to run placeParts after calling this on a live bar.
void BrandBadge::setNarrow(bool narrow)
{
    font_ = Brand::textStyle(narrow ? 11 : 13).font;
    updateGeometry();
    update();
}

// Text sizes are rounded up so the last letter is not cut. Padding and border add 2 * (10 + 1) =
// 22 to the width and 2 * (4 + 1) = 10 to the height: a text 43.2 wide gives 44 + 22 = 66.
QSize BrandBadge::sizeHint() const
{
    const QFontMetricsF metrics(font_);
    return QSize(qCeil(metrics.horizontalAdvance(text_)) + 2 * (badgePaddingX + badgeBorder),
                 qCeil(metrics.height()) + 2 * (badgePaddingY + badgeBorder));
}

void BrandBadge::paintEvent(QPaintEvent*)
{
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in from each edge puts the one-pixel border on pixel centres, so it is drawn
    // crisply and wholly inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(faded(palette.accent, 0.6), badgeBorder));
    painter.setBrush(QColor(255, 255, 255, qRound(255 * 0.06)));
    painter.drawRoundedRect(box, badgeRadius, badgeRadius);
    painter.setFont(font_);
    // Just the colour is taken from this style; the size comes from font_, set above.
    painter.setPen(Brand::textStyle(11).color);
    const QRectF inside = QRectF(rect()).adjusted(badgePaddingX + badgeBorder, badgePaddingY + badgeBorder,
                                                  -(badgePaddingX + badgeBorder), -(badgePaddingY + badgeBorder));
    painter.drawText(inside, Qt::AlignLeft | Qt::AlignVCenter, text_);
}

BrandAppBar::BrandAppBar(Brand brand, QString title, QList<QWidget*> actions, QWidget* parent)
    : QWidget(parent)
    , brand_(std::move(brand))
    , title_(std::move(title))
    , actions_(std::move(actions))
    , back_(new QToolButton(this))
    , badge_(new BrandBadge(brand_, this))
{
    // The badge's text style asks for Montserrat.
    loadFonts();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Qt does not clear the background under this attribute, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);

    back_->setProperty("look", "icon");
    back_->setToolTip(QStringLiteral("Back"));
    back_->setFixedSize(backButtonSize, backButtonSize);
    back_->setIconSize(QSize(backIconSize, backIconSize));
    back_->setFocusPolicy(Qt::TabFocus);
    back_->hide();
    connect(back_, &QToolButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this))
            navigator->maybePop();
    });
    // The actions become children of the bar, which then owns them and places them in its own
    // coordinates.
    for (QWidget* action : std::as_const(actions_))
        action->setParent(this);

    auto* watcher = new LayoutWatcher(this, this);
    connect(watcher, &LayoutWatcher::phoneChanged, this, [this] { updateLayoutChoice(); });
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, [this] {
        applyColors();
        update();
    });
    // Set directly, because updateLayoutChoice does nothing when the value is unchanged. The badge
    // was created before loadFonts ran, and setNarrow makes its font anew here.
    narrow_ = isPhone(this);
    badge_->setNarrow(narrow_);
    applyColors();
}

void BrandAppBar::setTitle(const QString& title)
{
    if (title == title_)
        return;
    title_ = title;
    updateGeometry();
    placeParts();
    update();
}

// Cuts the title to the width placeParts last left for it, so it is right only after the parts
// have been placed.
QString BrandAppBar::shownTitle() const
{
    return QFontMetricsF(titleFont()).elidedText(title_, Qt::ElideRight, titleRect_.width());
}

QFont BrandAppBar::titleFont() const
{
    QFont font = this->font();
    font.setPixelSize(narrow_ ? 18 : 20);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return font;
}

// Adds up the same widths and gaps that placeParts uses, so a change to one needs the other. On a
// phone, with a badge of 66, a title of 100 and neither back button nor actions: 8 + 66 + 10 + 100
// + 8 + 4 = 196.
QSize BrandAppBar::sizeHint() const
{
    int width = (!back_->isHidden() ? leadingWidth : 0) + titleSpacing + badge_->sizeHint().width() +
        (narrow_ ? 10 : 14) + qCeil(QFontMetricsF(titleFont()).horizontalAdvance(title_)) + titleSpacing;
    for (QWidget* action : actions_)
        if (!action->isHidden())
            width += action->sizeHint().expandedTo(action->minimumSize()).boundedTo(action->maximumSize()).width();
    return QSize(width + actionsPadding, toolbarHeight + accentLineHeight);
}

// No minimum width, so a long title does not keep the window wide; it is elided instead.
QSize BrandAppBar::minimumSizeHint() const
{
    return QSize(0, toolbarHeight + accentLineHeight);
}

bool BrandAppBar::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
        // The navigator is found through the bar's place among the widgets, which can change after
        // construction. This has to come before updateBackButton, which reads navigator_.
        followNavigator();
        updateBackButton();
        updateLayoutChoice();
        break;
    case QEvent::PaletteChange:
        applyColors();
        update();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void BrandAppBar::followNavigator()
{
    Navigator* navigator = Navigator::of(this);
    if (navigator == navigator_)
        return;
    // Drops every connection from the old navigator to this bar, so its routes no longer affect
    // the back button.
    if (navigator_)
        disconnect(navigator_, nullptr, this, nullptr);
    navigator_ = navigator;
    if (!navigator)
        return;
    const auto update = [this] { updateBackButton(); };
    connect(navigator, &Navigator::pushed, this, update);
    connect(navigator, &Navigator::popped, this, update);
    connect(navigator, &Navigator::removed, this, update);
    connect(navigator, &Navigator::replaced, this, update);
}

void BrandAppBar::updateBackButton()
{
    bool canGoBack = false;
    if (navigator_) {
        const QList<Route*> routes = navigator_->routes();
        const Route* own = navigator_->routeOf(this);
        // A bar inside a route looks at its own position, so a page pushed above it changes
        // nothing: with two routes, the bar of the first has index 0 and no button, that of the
        // second has index 1 and shows it. A bar outside the routes goes by whether there is more
        // than one.
        canGoBack = own ? routes.indexOf(own) > 0 : routes.size() > 1;
    }
    // isHidden is used and not isVisible, which is also false for as long as the bar itself is not
    // shown.
    if (canGoBack == !back_->isHidden())
        return;
    back_->setVisible(canGoBack);
    updateGeometry();
    placeParts();
    update();
}

void BrandAppBar::updateLayoutChoice()
{
    const bool narrow = isPhone(this);
    if (narrow == narrow_)
        return;
    narrow_ = narrow;
    badge_->setNarrow(narrow);
    updateGeometry();
    // updateGeometry brings no resize event when the bar keeps its size, so the parts are placed
    // here directly.
    placeParts();
    update();
}

void BrandAppBar::applyColors()
{
    const Palette& palette = paletteOf(this);
    back_->setIcon(iconOf(glyph::arrowBack, palette.text, backIconSize));
    // The badge reads the palette while painting, so a repaint is enough for it.
    badge_->update();
}

void BrandAppBar::resizeEvent(QResizeEvent*)
{
    placeParts();
}

// Works inwards from both sides. The actions are taken last to first, so they appear in list order
// with the last at the right. At width 400 with two actions of 40, they start at 356 and 316, and
// the title ends at 316 - 8 = 308.
void BrandAppBar::placeParts()
{
    const int centreY = toolbarHeight / 2;
    int start = titleSpacing;
    if (!back_->isHidden()) {
        back_->move((leadingWidth - backButtonSize) / 2, centreY - backButtonSize / 2);
        start = leadingWidth + titleSpacing;
    }
    int end = width();
    if (!actions_.isEmpty()) {
        end -= actionsPadding;
        for (auto it = actions_.crbegin(); it != actions_.crend(); ++it) {
            QWidget* action = *it;
            if (action->isHidden())
                continue;
            // As a layout would size it: its wish within its own limits, never taller than the toolbar.
            const QSize size = action->sizeHint()
                                   .expandedTo(action->minimumSize())
                                   .boundedTo(action->maximumSize())
                                   .boundedTo(QSize(QWIDGETSIZE_MAX, toolbarHeight));
            end -= size.width();
            action->setGeometry(end, centreY - size.height() / 2, size.width(), size.height());
        }
    }
    end -= titleSpacing;

    const QSize badgeSize = badge_->sizeHint();
    badge_->setGeometry(start, centreY - badgeSize.height() / 2, badgeSize.width(), badgeSize.height());
    const int titleStart = start + badgeSize.width() + (narrow_ ? 10 : 14);
    // When the parts leave no room, the width becomes 0 and paintEvent skips the title.
    titleRect_ = QRect(titleStart, 0, std::max(0, end - titleStart), toolbarHeight);
}

void BrandAppBar::paintEvent(QPaintEvent*)
{
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.fillRect(rect(), palette.background);

    if (!titleRect_.isEmpty()) {
        painter.setFont(titleFont());
        painter.setPen(palette.text);
        painter.drawText(titleRect_, Qt::AlignLeft | Qt::AlignVCenter, shownTitle());
    }

    const QRect line(0, height() - accentLineHeight, width(), accentLineHeight);
    QLinearGradient gradient(line.topLeft(), line.topRight());
    // The accent fades from full strength at the left to nothing at the right, over the background
    // already filled in.
    gradient.setColorAt(0, palette.accent);
    gradient.setColorAt(0.5, faded(palette.accent, 0.4));
    gradient.setColorAt(1, faded(palette.accent, 0));
    painter.fillRect(line, gradient);
}

} // namespace ulvek
