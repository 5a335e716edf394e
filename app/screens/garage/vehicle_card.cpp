/*
 * Builds and paints one car's card. The constructor makes the child widgets once; setCar then
 * refills them in place and rebuilds just the warning chips. Text, chips and odometer sit in a
 * column below the band, while the nickname tag and the move button float over the band and are
 * placed by hand in placeBand. placeBand and arrangeBottom depend on the card's width as well as
 * its contents, so both run after setCar and after each resize. The band, fill and rim are painted
 * directly by paintEvent.
 */
#include "screens/garage/vehicle_card.h"

#include "data/care/text_formats.h"
#include "fonts.h"
#include "screens/garage/car_grid_layout.h"
#include "screens/garage/garage_rules.h"
#include "screens/garage/nickname_tag.h"
#include "screens/garage/warning_light.h"
#include "screens/start/glass_panel.h"
#include "widgets/controls/odometer_readout.h"
#include "widgets/kit/flow_layout.h"
#include "widgets/kit/plain_label.h"
#include "widgets/style/color_alpha.h"
#include "widgets/style/due_colors.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <algorithm>

namespace ulvek {

namespace {

constexpr int bandInset = 14;
// Kept free at the band's right for the menu: its 6 inset, the 40 wide button and 10 between
// button and tag.
constexpr int tagRoomForMenu = 56;
constexpr int menuInset = 6;
constexpr int carIconSize = 84;

} // namespace

VehicleCard::VehicleCard(MoveMenu::MoveAction move, QWidget* parent) : TapSurface(parent)
{
    setObjectName(QStringLiteral("vehicleCard"));
    setInkRadius(radius);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(CarGridLayout::cardHeight);
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, qOverload<>(&QWidget::update));

    auto* column = new QVBoxLayout(this);
    // The band is painted, not a widget, so the top margin keeps the column off it: 132 + 16 =
    // 148.
    column->setContentsMargins(20, bandHeight + 16, 20, 18);
    column->setSpacing(0);

    title_ = new ElidedLabel(QString(), 1, this);
    title_->setFont(pixelFont(20, QFont::DemiBold));
    title_->setProperty("role", "text");
    column->addWidget(title_);
    specsGap_ = new QWidget(this);
    specsGap_->setFixedHeight(4);
    column->addWidget(specsGap_);
    specs_ = new ElidedLabel(QString(), 1, this);
    specs_->setFont(pixelFont(13));
    specs_->setProperty("role", "muted");
    column->addWidget(specs_);
    column->addSpacing(14);

    QFont heading = pixelFont(11, QFont::DemiBold);
    heading.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    nextHeading_ = plainLabel(QStringLiteral("NEXT SERVICE"), heading, "faint", this);
    column->addWidget(nextHeading_);
    column->addSpacing(4);
    nextTitle_ = new ElidedLabel(QString(), 1, this);
    nextTitle_->setFont(pixelFont(14, QFont::DemiBold));
    nextTitle_->setProperty("role", "soft");
    column->addWidget(nextTitle_);
    nextSummary_ = new ElidedLabel(QString(), 2, this);
    nextSummary_->setFont(pixelFont(13));
    column->addWidget(nextSummary_);
    nothing_ = plainLabel(QStringLiteral("Nothing scheduled yet"), pixelFont(14), "muted", this);
    column->addWidget(nothing_);
    column->addStretch(1);

    auto* bottom = new QBoxLayout(QBoxLayout::LeftToRight);
    bottom_ = bottom;
    lightsBox_ = new QWidget(this);
    lightsBox_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Chips in rows, 6 apart both ways.
    new FlowLayout(6, lightsBox_, Qt::Horizontal);
    // The chips' height depends on how many rows they wrap into at the width they get.
    QSizePolicy lightsPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    lightsPolicy.setHeightForWidth(true);
    lightsBox_->setSizePolicy(lightsPolicy);
    bottom->addWidget(lightsBox_, 1, Qt::AlignBottom);
    odometer_ = new OdometerReadout(0, this);
    odometer_->setAttribute(Qt::WA_TransparentForMouseEvents);
    bottom->addWidget(odometer_, 0, Qt::AlignBottom | Qt::AlignRight);
    column->addLayout(bottom);
    // There are no chips yet, so this starts the row side by side and gives it its first spacing.
    arrangeBottom();

    // Mouse events pass through these to the card, so a press on a text counts as a press on the
    // card itself.
    for (QWidget* passive :
         {static_cast<QWidget*>(title_), specsGap_, static_cast<QWidget*>(specs_), static_cast<QWidget*>(nextHeading_),
          static_cast<QWidget*>(nextTitle_), static_cast<QWidget*>(nextSummary_), static_cast<QWidget*>(nothing_)})
        passive->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Neither the tag nor the button joins the column: placeBand gives them their positions, and
    // both stay hidden until setCar knows whether they are needed.
    tag_ = new Tag(this);
    tag_->hide();
    moveButton_ = new MoveMenu(std::move(move), this);
    moveButton_->hide();
}

// Stores the new state first, since placeBand and arrangeBottom read it from the members. Widgets
// are reused from call to call, so each optional part is explicitly shown or hidden here;
// otherwise the previous car's state would linger.
void VehicleCard::setCar(const Vehicle& car, int index, int count, std::vector<DueInfo> due)
{
    car_ = car;
    index_ = index;
    count_ = count;
    due_ = std::move(due);

    const QString title = carTitle(car_);
    title_->setText(title);
    setAccessibleName(title);
    const QString specs = carSpecsLine(car_);
    specs_->setText(specs);
    specs_->setVisible(!specs.isEmpty());
    specsGap_->setVisible(!specs.isEmpty());

    if (const std::optional<DueInfo> next = nextService(due_)) {
        nextTitle_->setText(next->item.title);
        nextSummary_->setText(dueSummary(*next));
        nextSummary_->setProperty("role", dueRole(next->state));
        nextTitle_->show();
        nextSummary_->show();
        nothing_->hide();
    } else {
        nextTitle_->hide();
        nextSummary_->hide();
        nothing_->show();
    }

    int overdue = 0;
    int dueSoon = 0;
    for (const DueInfo& info : due_) {
        // A comparison adds 1 when true and 0 when false, so the two sums count the items in each
        // state.
        overdue += info.state == DueState::overdue;
        dueSoon += info.state == DueState::dueSoon;
    }
    // Deleting a chip also takes it out of its parent's layout. The list must be emptied along
    // with it, because arrangeBottom follows these pointers to measure the chips.
    qDeleteAll(lights_);
    lights_.clear();
    if (overdue > 0)
        lights_.append(
            new WarningLight(QString::number(overdue) + QStringLiteral(" overdue"), &Palette::bad, lightsBox_));
    if (dueSoon > 0)
        lights_.append(
            new WarningLight(QString::number(dueSoon) + QStringLiteral(" due soon"), &Palette::warn, lightsBox_));
    for (WarningLight* light : lights_) {
        lightsBox_->layout()->addWidget(light);
        // A child added to a parent that is already visible stays hidden until it is shown.
        light->show();
    }
    lightsBox_->updateGeometry();

    odometer_->setMiles(car_.odometer);
    // Runs after the chips and the mileage are set, as it measures both.
    arrangeBottom();

    // An empty nickname counts as none; otherwise the tag would show two bare quotation marks.
    const bool hasNickname = car_.nickname && !car_.nickname->isEmpty();
    if (hasNickname)
        tag_->setNickname(*car_.nickname);
    tag_->setVisible(hasNickname);
    moveButton_->setPlace(index_, count_);
    moveButton_->setVisible(count_ > 1);
    // Must follow the nickname and count_: the tag's wanted width comes from the one, the room
    // left for it from the other. It may hide the tag again when there is no room.
    placeBand();
    update();
}

// A repaint is enough, as narrow_ decides just whether paintBand draws the blurred glow; no size
// or position depends on it.
void VehicleCard::setNarrow(bool narrow)
{
    if (narrow == narrow_)
        return;
    narrow_ = narrow;
    update();
}

void VehicleCard::placeBand()
{
    // Measured from the right edge: in a card 300 wide the button starts at 300 - 6 - 40 = 254.
    moveButton_->move(width() - menuInset - MoveMenu::buttonSize, menuInset);
    // Room up to 14 from the band's right edge, or 56 with the menu there; in a very narrow card that
    // room can be less than nothing, and then the tag gets none.
    const int rightGap = count_ > 1 ? tagRoomForMenu : bandInset;
    // At a width of 300 the tag may take 230 beside the menu, or 272 without it.
    const int room = width() - bandInset - rightGap;
    const QSize wanted = tag_->sizeHint();
    const int tagWidth = clampToRange(wanted.width(), 0, room);
    tag_->setGeometry(bandInset, bandInset, tagWidth, wanted.height());
    // A tag hidden for lack of room has to come back when the card grows, but one without a
    // nickname must stay hidden.
    if (tagWidth == 0)
        tag_->hide();
    else if (car_.nickname && !car_.nickname->isEmpty())
        tag_->show();
}

void VehicleCard::resizeEvent(QResizeEvent* event)
{
    TapSurface::resizeEvent(event);
    placeBand();
    arrangeBottom();
}

void VehicleCard::arrangeBottom()
{
    // Side by side while the widest chip and the odometer fit next to each other; else the chips go
    // above the odometer, so that a chip is never narrower than its words.
    const QMargins margins = layout()->contentsMargins();
    // With the side margins of 20, a card 300 wide has 260 here. A chip of 110 and an odometer of
    // 120 need 242 with the gap and stay side by side; an odometer of 140 makes it 262, and they
    // stack.
    const int room = width() - margins.left() - margins.right();
    int widestChip = 0;
    for (const WarningLight* light : lights_)
        widestChip = std::max(widestChip, light->sizeHint().width());
    const bool sideBySide = widestChip == 0 || widestChip + sideGap + odometer_->sizeHint().width() <= room;
    const auto direction = sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Changed only when something differs, since setting the spacing invalidates the layout and
    // this also runs from resizeEvent.
    if (bottom_->direction() != direction || bottom_->spacing() != (sideBySide ? sideGap : stackGap)) {
        bottom_->setDirection(direction);
        bottom_->setSpacing(sideBySide ? sideGap : stackGap);
    }
}

// Paints from back to front: the rising glow, the car, the blurred accent line and the sharp line
// over it. It fills square-cornered rectangles and relies on the caller's clip for the card's
// rounded corners.
void VehicleCard::paintBand(QPainter& painter, const Palette& palette)
{
    const qreal w = width();
    const qreal h = bandHeight;

    // The glow rising from below the band: centred at (0, 1.1) of its frame, as far as its shorter side.
    const QPointF centre(w / 2, h / 2 + 1.1 * h / 2);
    // With a band 132 high the centre lies at 66 + 72.6 = 138.6, just below the band, and the
    // radius is 132 unless the card is narrower. The lower bound of 1 keeps the radius above zero
    // at no width.
    QRadialGradient glow(centre, std::max<qreal>(1, std::min(w, h)));
    glow.setColorAt(0, faded(palette.accent, 0.35));
    glow.setColorAt(1, faded(palette.accent, 0));
    painter.fillRect(QRectF(0, 0, w, h), glow);

    // Slightly below the middle: (132 - 84) / 2 * 1.25 = 30 above the car, which leaves 18 below
    // it.
    const qreal iconTop = (h - carIconSize) / 2 * 1.25;
    painter.drawPixmap(QPointF((w - carIconSize) / 2, iconTop),
                       iconPixmap(glyph::directionsCar, faded(palette.text, 0.9), carIconSize, devicePixelRatioF()));

    const QRectF line(0, h - 2, w, 2);
    if (!narrow_) {
        // Blurring on each repaint would be wasteful, so the image is kept until something it
        // depends on changes: the width, the accent colour or the pixel ratio. The band's height
        // is constant and needs no place in the key.
        const QString key = QStringLiteral("%1-%2-%3").arg(width()).arg(palette.accent.rgba()).arg(devicePixelRatioF());
        if (key != glowKey_) {
            const QColor accent = palette.accent;
            const SoftLayer layer =
                softLayer(line, blurSigmaOf(10), devicePixelRatioF(), [&](QPainter& p) { p.fillRect(line, accent); });
            glow_ = layer.image;
            glowRect_ = layer.rect;
            glowKey_ = key;
        }
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(glowRect_, glow_);
        painter.restore();
    }
    // The sharp line is full accent in the middle and fades to nothing at both ends.
    QLinearGradient stroke(line.topLeft(), line.topRight());
    stroke.setColorAt(0, faded(palette.accent, 0));
    stroke.setColorAt(0.5, palette.accent);
    stroke.setColorAt(1, faded(palette.accent, 0));
    painter.fillRect(line, stroke);
}

void VehicleCard::paintEvent(QPaintEvent*)
{
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = inkShape();
    QLinearGradient fill(QPointF(0, 0), QPointF(width(), height()));
    fill.setColorAt(0, palette.panel);
    fill.setColorAt(1, palette.panelDeep);
    painter.fillPath(shape, fill);

    // The clip holds for the band alone; restoring drops it before the ink and the rim are drawn.
    painter.save();
    painter.setClipPath(shape);
    paintBand(painter, palette);
    painter.restore();

    paintInk(painter, palette.text);

    QPainterPath rim;
    // A pen 1 wide is centred on its path, so half a pixel inwards keeps the whole stroke inside
    // the widget. The radius shrinks by the same half, to 19.5, and is capped at half the shorter
    // side.
    const QRectF edge = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal r = clampToRange<qreal>(radius - 0.5, 0, std::min(edge.width(), edge.height()) / 2);
    rim.addRoundedRect(edge, r, r);
    painter.setPen(QPen(QColor(255, 255, 255, qRound(255 * 0.12)), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(rim);
}

} // namespace ulvek
