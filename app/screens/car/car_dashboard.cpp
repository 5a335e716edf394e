/*
 * Works out what the car page's dashboard shows and draws it: two service gauges, the odometer and
 * a row of warning lights. Plain functions first reduce the due list and the services to readings
 * and light specs, and setCar hands these to the child widgets. The light specs are kept, so a
 * switch between the wide and the narrow layout can pass them on again without new data. Both
 * layouts share the same child widgets, which are moved, shown or hidden as needed. The background
 * is copied from a cached picture.
 */
#include "screens/car/car_dashboard.h"

#include "data/care/care_math.h"
#include "data/care/text_formats.h"
#include "fonts.h"
#include "screens/car/section_parts.h"
#include "screens/start/glass_panel.h"
#include "widgets/controls/form_parts.h"
#include "widgets/controls/odometer_readout.h"
#include "widgets/style/cached_pixmap.h"
#include "widgets/style/due_colors.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"
#include "widgets/style/text_styles.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>

namespace ulvek {

// Picks the item with the fewest miles left, so the most overdue one wins: of 1200, 50 and -300 it
// takes -300. On a tie the earlier item stays. Items without an interval of at least 1 mile are
// passed over, because milesGauge hands the interval to gaugeFraction as the full range.
std::optional<DueInfo> nextByMiles(const std::vector<DueInfo>& due)
{
    std::optional<DueInfo> best;
    for (const DueInfo& info : due) {
        if (!info.milesLeft || !info.item.intervalMiles || *info.item.intervalMiles < 1)
            continue;
        if (!best || *info.milesLeft < *best->milesLeft)
            best = info;
    }
    return best;
}

// Makes the same choice by days. Only daysLeft is compared, but both dates must be there too,
// since intervalDays measures the gauge's full range between them.
std::optional<DueInfo> nextByDays(const std::vector<DueInfo>& due)
{
    std::optional<DueInfo> best;
    for (const DueInfo& info : due) {
        if (!info.daysLeft || !info.lastDate || !info.nextDate)
            continue;
        if (!best || *info.daysLeft < *best->daysLeft)
            best = info;
    }
    return best;
}

// Zero already counts as overdue, as it does in gaugeState. The sign is turned before formatting,
// so -250 reads as "Overdue " and the text for 250.
QString milesLeftText(qint64 milesLeft)
{
    if (milesLeft > 0)
        return formatMiles(milesLeft);
    return QStringLiteral("Overdue ") + formatMiles(-milesLeft);
}

QString daysLeftText(qint64 daysLeft)
{
    if (daysLeft < 0)
        return QStringLiteral("Overdue %1 d").arg(-daysLeft);
    if (daysLeft == 0)
        return QStringLiteral("Today");
    if (daysLeft == 1)
        return QStringLiteral("1 day");
    return QStringLiteral("%1 days").arg(daysLeft);
}

// The days from the last service to the next one: 1 March to 31 March gives 30. The result is at
// least 1, so dates that coincide or run backwards never give an empty or negative range.
qint64 intervalDays(const DueInfo& info)
{
    if (!info.lastDate || !info.nextDate)
        return 1;
    // Calendar dates, not elapsed hours: a clock change between them neither adds nor loses a day.
    return std::max<qint64>(1, localDate(*info.lastDate).daysTo(*info.nextDate));
}

// Both borders fall on the worse side: with a nearValue of 500, 501 left is ok, 500 is due soon
// and 0 is overdue.
DueState gaugeState(qint64 left, qint64 nearValue)
{
    if (left <= 0)
        return DueState::overdue;
    if (left <= nearValue)
        return DueState::dueSoon;
    return DueState::ok;
}

namespace {

// A reading with a label and a text but no fraction, caption or state, for when no item qualifies.
GaugeReading notSet(const QString& label)
{
    return {label, std::nullopt, QStringLiteral("Not set"), std::nullopt, std::nullopt};
}

} // namespace

GaugeReading milesGauge(const std::vector<DueInfo>& due)
{
    const QString label = QStringLiteral("MILES TO SERVICE");
    const std::optional<DueInfo> next = nextByMiles(due);
    if (!next)
        return notSet(label);
    // milesLeft and intervalMiles need no check here, since nextByMiles returns only items that
    // have both.
    const qint64 left = *next->milesLeft;
    QString caption = next->item.title;
    if (next->estimated)
        caption += QStringLiteral(" (estimate)");
    return {label, gaugeFraction(*next->item.intervalMiles, left, dueSoonMiles), milesLeftText(left), caption,
            gaugeState(left, dueSoonMiles)};
}

GaugeReading daysGauge(const std::vector<DueInfo>& due)
{
    const QString label = QStringLiteral("DAYS TO SERVICE");
    const std::optional<DueInfo> next = nextByDays(due);
    if (!next)
        return notSet(label);
    const qint64 left = *next->daysLeft;
    return {label, gaugeFraction(intervalDays(*next), left, dueSoonDays), daysLeftText(left), next->item.title,
            gaugeState(left, dueSoonDays)};
}

// Compares states by their numeric order, so DueState must run from worst to best; another order
// would pick the wrong state without any error. Unknown states are skipped before the comparison,
// and a category with no known state gives nothing.
std::optional<DueState> worstOfCategory(const std::vector<DueInfo>& due, const QString& category)
{
    std::optional<DueState> worst;
    for (const DueInfo& info : due) {
        if (info.item.category != category || info.state == DueState::unknown)
            continue;
        if (!worst || int(info.state) < int(*worst))
            worst = info.state;
    }
    return worst;
}

// Builds the lights in a fixed order. SERVICE, INSPECTION and WARRANTY are there even without a
// state, while REPAIR appears only when a repair item has a known one, so the list holds three or
// four.
std::vector<LightSpec> warningLights(const std::vector<DueInfo>& due, const std::vector<ServiceRecord>& services,
                                     const QDate& today)
{
    const auto word = [](std::optional<DueState> state) {
        if (!state)
            return QStringLiteral("not set up");
        switch (*state) {
        case DueState::overdue:
            return QStringLiteral("overdue");
        case DueState::dueSoon:
            return QStringLiteral("due soon");
        default:
            return QStringLiteral("all good");
        }
    };
    std::vector<LightSpec> lights;
    const std::optional<DueState> maintenance = worstOfCategory(due, QStringLiteral("Maintenance"));
    lights.push_back(
        {glyph::build, QStringLiteral("SERVICE"), maintenance, QStringLiteral("Maintenance: ") + word(maintenance)});
    if (const std::optional<DueState> repair = worstOfCategory(due, QStringLiteral("Repair")))
        lights.push_back(
            {glyph::carRepair, QStringLiteral("REPAIR"), repair, QStringLiteral("Repairs: ") + word(repair)});
    const std::optional<DueState> inspection = worstOfCategory(due, QStringLiteral("Inspection"));
    lights.push_back({glyph::checklist, QStringLiteral("INSPECTION"), inspection,
                      QStringLiteral("Inspection: ") + word(inspection)});
    // A warranty that ends today still counts.
    std::optional<DateTime> latestEnd;
    // Of the warranties still running, the one that ends last is shown. If today is 10 May, ends
    // on 9 May, 10 May and 1 August leave 1 August.
    for (const ServiceRecord& service : services) {
        if (service.warrantyEnd && localDate(*service.warrantyEnd) >= today &&
            (!latestEnd || service.warrantyEnd->msSinceEpoch > latestEnd->msSinceEpoch))
            latestEnd = service.warrantyEnd;
    }
    lights.push_back({glyph::verified, QStringLiteral("WARRANTY"),
                      latestEnd ? std::optional(DueState::ok) : std::nullopt,
                      latestEnd ? QStringLiteral("Warranty to ") + formatDate(*latestEnd)
                                : QStringLiteral("No active warranty logged")});
    return lights;
}

// ---- WarningLightView

namespace {

constexpr int lightIcon = 22;
constexpr int lightGap = 6;
// The gap seen between two lights. Each view already brings 12 pixels of padding on either side,
// so the layout adds only 28 - 24 = 4 between neighbours.
constexpr int lightSpacing = 28;
// The gap seen between two lines. Less the padding it is 8 - 24 = -16, so the padded views of
// neighbouring lines overlap by 16 pixels.
constexpr int lightLineSpacing = 8;
constexpr int glowReach = 12;
// Each light keeps room around itself for its glow.
constexpr int lightPad = glowReach;

QFont lightFont()
{
    return withLetterSpacing(pixelFont(11), 1.5);
}

} // namespace

WarningLightView::WarningLightView(QWidget* parent) : QWidget(parent)
{
    // color() reads the palette at each paint, so a repaint is all a palette change needs.
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, qOverload<>(&QWidget::update));
}

void WarningLightView::setSpec(const LightSpec& spec)
{
    spec_ = spec;
    setToolTip(spec.tooltip);
    setAccessibleName(spec.label);
    updateGeometry();
    update();
}

void WarningLightView::setNarrow(bool narrow)
{
    narrow_ = narrow;
    update();
}

// A light without a state gets the ghost text colour. An ok light is drawn at 70% opacity, which
// leaves the due colours the stronger ones.
QColor WarningLightView::color() const
{
    const Palette& palette = paletteOf(this);
    if (!spec_.state)
        return palette.textGhost;
    if (*spec_.state == DueState::ok) {
        QColor good = palette.good;
        good.setAlphaF(0.7);
        return good;
    }
    return dueColor(palette, *spec_.state);
}

// A label 60 pixels wide gives 22 + 6 + 60 + 24 = 112 across, and the height is at least 22 + 24 =
// 46. paintEvent places icon and text by the same constants, and WarningLights uses this as the
// view's exact size, so the two must change together.
QSize WarningLightView::sizeHint() const
{
    const QFontMetrics metrics(lightFont());
    return {lightIcon + lightGap + metrics.horizontalAdvance(spec_.label) + 2 * lightPad,
            std::max(lightIcon, metrics.height()) + 2 * lightPad};
}

void WarningLightView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = color();
    const QRectF icon(lightPad, (height() - lightIcon) / 2.0, lightIcon, lightIcon);
    const bool urgent = spec_.state && (*spec_.state == DueState::overdue || *spec_.state == DueState::dueSoon);
    if (urgent && !narrow_) {
        QColor shadow = colour;
        shadow.setAlphaF(0.6);
        // The glow's radius is 11 + 12 = 23 pixels, and the icon's centre lies 12 + 11 = 23 from
        // the left edge, so the glow just reaches the edge and is not cut off.
        QRadialGradient glow(icon.center(), lightIcon / 2.0 + glowReach);
        glow.setColorAt(0, shadow);
        glow.setColorAt(1, Qt::transparent);
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(icon.center(), lightIcon / 2.0 + glowReach, lightIcon / 2.0 + glowReach);
    }
    painter.drawPixmap(icon.topLeft(), iconPixmap(spec_.glyph, colour, lightIcon, devicePixelRatioF()));
    painter.setFont(lightFont());
    painter.setPen(colour);
    painter.drawText(QRectF(lightPad + lightIcon + lightGap, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                     spec_.label);
}

// ---- WarningLights

WarningLights::WarningLights(QWidget* parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The number of lines depends on the width, so the parent layout has to ask heightForWidth
    // instead of relying on sizeHint alone.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WarningLights::setLights(const std::vector<LightSpec>& lights, bool narrow)
{
    // Views are reused, and only the surplus is deleted or the shortage created. After both loops
    // views_ and lights match one to one, which the indexing below needs.
    while (views_.size() > int(lights.size()))
        delete views_.takeLast();
    while (views_.size() < int(lights.size())) {
        auto* view = new WarningLightView(this);
        // A child created after its parent is on screen stays hidden until it is shown.
        view->show();
        views_.append(view);
    }
    for (int i = 0; i < views_.size(); ++i) {
        views_[i]->setSpec(lights[std::size_t(i)]);
        views_[i]->setNarrow(narrow);
    }
    updateGeometry();
    // Placed at once, because no resize event follows when the new lights leave the widget's size
    // as it was.
    arrange(width(), true);
}

QList<WarningLightView*> WarningLights::views() const
{
    return views_;
}

int WarningLights::heightForWidth(int width) const
{
    // With place false, arrange only measures and moves no view, so nothing is modified through
    // the cast.
    return const_cast<WarningLights*>(this)->arrange(width, false);
}

// The size with all lights on one line. A total of 0 marks the first light, which gets no gap
// before it: widths of 100 and 120 give 100 + 4 + 120 = 224.
QSize WarningLights::sizeHint() const
{
    int total = 0;
    int height = 0;
    for (const WarningLightView* view : views_) {
        total += view->sizeHint().width() + (total ? lightSpacing - 2 * lightPad : 0);
        height = std::max(height, view->sizeHint().height());
    }
    return {total, height};
}

void WarningLights::resizeEvent(QResizeEvent*)
{
    arrange(width(), true);
}

// Fills lines from the left, then centres each line and adds up the heights. Measuring and placing
// share this code so that the height promised by heightForWidth matches the real layout. Returns 0
// when there are no lights.
int WarningLights::arrange(int width, bool place)
{
    // Lines of lights that fit, each centred.
    std::vector<std::pair<int, int>> lines; // first index, count
    std::vector<int> lineWidths;
    int lineWidth = 0;
    for (int i = 0; i < views_.size(); ++i) {
        const int w = views_[i]->sizeHint().width();
        // With views 100, 120 and 90 wide in 250 pixels, 100 + 4 + 120 = 224 fits but 224 + 4 + 90
        // = 318 does not, so the third starts a new line. A view wider than the widget gets a line
        // of its own and hangs over equally on both sides.
        if (lines.empty() || (lineWidth > 0 && lineWidth + lightSpacing - 2 * lightPad + w > width)) {
            lines.emplace_back(i, 0);
            lineWidths.push_back(0);
            lineWidth = 0;
        }
        lineWidth += (lineWidth ? lightSpacing - 2 * lightPad : 0) + w;
        lines.back().second++;
        lineWidths.back() = lineWidth;
    }
    int y = 0;
    for (std::size_t line = 0; line < lines.size(); ++line) {
        int x = (width - lineWidths[line]) / 2;
        int lineHeight = 0;
        for (int i = lines[line].first; i < lines[line].first + lines[line].second; ++i) {
            const QSize size = views_[i]->sizeHint();
            if (place)
                views_[i]->setGeometry(x, y, size.width(), size.height());
            x += size.width() + lightSpacing - 2 * lightPad;
            lineHeight = std::max(lineHeight, size.height());
        }
        y += lineHeight + (line + 1 < lines.size() ? lightLineSpacing - 2 * lightPad : 0);
    }
    return y;
}

// ---- CarDashboard

CarDashboard::CarDashboard(std::function<void()> updateMileage, QWidget* parent)
    : QWidget(parent), updateMileage_(std::move(updateMileage))
{
    setObjectName(QStringLiteral("carDashboard"));
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(12, 16, 12, 14);
    grid_->setHorizontalSpacing(8);
    grid_->setVerticalSpacing(0);
    miles_ = new ServiceGauge(this);
    days_ = new ServiceGauge(this);
    centre_ = new QWidget(this);
    heading_ = carLabel(QStringLiteral("ODOMETER"), 11, "muted", this);
    heading_->setFont(withLetterSpacing(heading_->font(), 2));
    heading_->setAlignment(Qt::AlignHCenter);
    odometer_ = new OdometerReadout(0, this);
    // Clicks on the readout reach eventFilter only through this.
    odometer_->installEventFilter(this);
    update_ = new QPushButton(QStringLiteral("Update mileage"), this);
    update_->setProperty("look", "text");
    update_->setAutoDefault(false);
    update_->setCursor(Qt::PointingHandCursor);
    edit_ = new QToolButton(this);
    edit_->setToolTip(QStringLiteral("Update mileage"));
    edit_->setIcon(iconOf(glyph::edit, Qt::white, 22));
    edit_->setProperty("role", "accent");
    edit_->setIconSize(QSize(22, 22));
    edit_->setFixedSize(48, 48);
    edit_->setCursor(Qt::PointingHandCursor);
    // An empty widget as wide as the edit button. In the narrow layout it stands on the other side
    // of the odometer and keeps the odometer centred.
    balance_ = new QWidget(this);
    balance_->setFixedSize(48, 1);
    lights_ = new WarningLights(this);
    for (QAbstractButton* button : {static_cast<QAbstractButton*>(update_), static_cast<QAbstractButton*>(edit_)})
        connect(button, &QAbstractButton::clicked, this, [this] { runAction(updateMileage_, "Mileage not updated"); });
    // No car is set yet, so lightSpecs_ is empty and the lights stay absent until setCar.
    arrange();
}

void CarDashboard::setCar(const Vehicle& car, const std::vector<DueInfo>& due,
                          const std::vector<ServiceRecord>& services, const QDate& today)
{
    miles_->setReading(ulvek::milesGauge(due));
    days_->setReading(ulvek::daysGauge(due));
    odometer_->setMiles(car.odometer);
    lightSpecs_ = warningLights(due, services, today);
    lights_->setLights(lightSpecs_, narrow_);
}

void CarDashboard::setNarrow(bool narrow)
{
    if (narrow == narrow_)
        return;
    narrow_ = narrow;
    arrange();
}

void CarDashboard::arrange()
{
    const QList<QWidget*> parts{miles_, days_, centre_, heading_, odometer_, update_, edit_, balance_, lights_};
    // The grid must let go of the parts before they are placed again, and centre_ accepts no new
    // layout while it still has one. Removing a widget from a layout, or deleting the layout,
    // leaves the widget itself alive.
    for (QWidget* part : parts)
        grid_->removeWidget(part);
    delete centre_->layout();
    // Stretch factors stay with the grid when its widgets go. Without this reset the third column
    // of the wide layout would still claim a share of the narrow one.
    for (int column = 0; column < 3; ++column)
        grid_->setColumnStretch(column, 0);
    miles_->setNarrow(narrow_);
    days_->setNarrow(narrow_);
    if (narrow_) {
        auto* top = new QHBoxLayout(centre_);
        top->setContentsMargins(0, 0, 0, 0);
        top->setSpacing(0);
        top->addStretch(1);
        top->addWidget(balance_);
        top->addWidget(odometer_, 0, Qt::AlignVCenter);
        top->addWidget(edit_, 0, Qt::AlignVCenter);
        top->addStretch(1);
        // Narrow: the odometer spans both columns above the two gauges, with the lights at the
        // bottom. Rows 1 and 3 hold no widget and serve as gaps of 4 and 8 pixels.
        grid_->addWidget(centre_, 0, 0, 1, 2);
        grid_->setRowMinimumHeight(1, 4);
        grid_->addWidget(miles_, 2, 0);
        grid_->addWidget(days_, 2, 1);
        grid_->setRowMinimumHeight(3, 8);
        grid_->addWidget(lights_, 4, 0, 1, 2);
        grid_->setColumnStretch(0, 1);
        grid_->setColumnStretch(1, 1);
        heading_->hide();
        update_->hide();
        edit_->show();
        balance_->show();
        odometer_->setCursor(Qt::PointingHandCursor);
    } else {
        auto* column = new QVBoxLayout(centre_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addStretch(1);
        column->addWidget(heading_);
        column->addSpacing(6);
        column->addWidget(odometer_, 0, Qt::AlignHCenter);
        column->addWidget(update_, 0, Qt::AlignHCenter);
        column->addStretch(1);
        grid_->addWidget(miles_, 0, 0);
        grid_->addWidget(centre_, 0, 1);
        grid_->addWidget(days_, 0, 2);
        // Minimum row heights stay with the grid too. Row 3 goes back to 0, and row 1 ends as the
        // 8 pixel gap between the gauges and the lights.
        grid_->setRowMinimumHeight(1, 0);
        grid_->setRowMinimumHeight(3, 0);
        grid_->addWidget(lights_, 2, 0, 1, 3);
        grid_->setRowMinimumHeight(1, 8);
        for (int c = 0; c < 3; ++c)
            grid_->setColumnStretch(c, 1);
        heading_->show();
        update_->show();
        edit_->hide();
        balance_->hide();
        odometer_->unsetCursor();
    }
    // Each light has to learn the new width mode, since the glow is drawn only in the wide layout.
    lights_->setLights(lightSpecs_, narrow_);
}

bool CarDashboard::eventFilter(QObject* watched, QEvent* event)
{
    // In the narrow layout the readout itself is a button.
    if (watched == odometer_ && narrow_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        runAction(updateMileage_, "Mileage not updated");
    // The release is passed on even after the action has run, so the readout still handles it
    // itself.
    return QWidget::eventFilter(watched, event);
}

void CarDashboard::paintEvent(QPaintEvent*)
{
    // The face stays the same from frame to frame and from one car's page to the next: it is drawn once
    // for its size and colours, as a large gradient costs a great deal more to fill than to copy.
    const Palette& palette = paletteOf(this);
    const qreal ratio = devicePixelRatioF();
    // Whatever the picture depends on must be part of the key. If a colour were left out, a
    // palette change would go on showing the old face.
    const QString key = QStringLiteral("ulvek-dashboard-%1x%2@%3-%4-%5-%6")
                            .arg(width())
                            .arg(height())
                            .arg(ratio)
                            .arg(palette.raised.rgba(), 8, 16)
                            .arg(palette.background.rgba(), 8, 16)
                            .arg(palette.accent.rgba(), 8, 16);
    // The picture is sized in device pixels, so 800 x 300 at a ratio of 1.5 becomes 1200 x 450,
    // while the drawing code below works in widget coordinates.
    const QPixmap face = cachedPixmap(key, size() * ratio, ratio, [&](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards puts the one pixel border on whole pixels and keeps it inside the
        // widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The gradient's centre lies above the middle by 0.4 of half the height, and its radius is
        // 1.4 times the shorter side: a box 800 x 300 gets a centre 60 pixels up and a radius of
        // 420.
        QRadialGradient fill(QPointF(box.center().x(), box.center().y() - 0.4 * box.height() / 2),
                             1.4 * std::min(box.width(), box.height()));
        fill.setColorAt(0, palette.raised);
        fill.setColorAt(1, palette.background);
        QColor border = palette.accent;
        border.setAlphaF(0.6);
        painter.setPen(QPen(border, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 16, 16);
    });
    QPainter(this).drawPixmap(0, 0, face);
}

} // namespace ulvek
