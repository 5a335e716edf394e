/*
 * Turns a car's fill-ups, readings and services into one list of mileage points and shows it as
 * three figures, a bar chart of miles by month, and tiles. setHistory is where data enters: it
 * rebuilds the points, derives the statistics from them, and refreshes every part from that one
 * result. The first points become tiles at once, while the rest are left to a builder handed to
 * the older group. That builder shares ownership of the points, so it does not depend on what the
 * widget holds later. Removing or adding a reading goes out through CarActions, and nothing here
 * edits the points in place.
 */
#include "screens/car/mileage_history.h"

#include "data/care/text_formats.h"
#include "data/db/date_time.h"
#include "fonts.h"
#include "screens/car/car_actions.h"
#include "screens/car/section_parts.h"
#include "widgets/controls/card_parts.h"
#include "widgets/controls/form_parts.h"
#include "widgets/kit/lazy_column.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"
#include "widgets/style/text_styles.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

namespace ulvek {

namespace {

// sizeHint, columnRect, barRect and paintEvent all build on the height constants below, so a
// change to one moves the drawing, the tooltip areas and the minimum height together.
constexpr int recentCount = 5;
constexpr int tileSpacing = 8;
constexpr int labelHeight = 16;
constexpr int numberBand = 18;
constexpr int initialHeight = 18;

const char* const monthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};

} // namespace

// The finite check comes first because llround has no defined result for NaN or infinity; those
// count as 0. 2.5 gives 3 and -2.5 gives -3.
qint64 roundMiles(double miles)
{
    return std::isfinite(miles) ? std::llround(miles) : 0;
}

// Months of the previous year are skipped: with today in March, a twelve-month list adds up only
// January to March.
double milesThisYear(const MileageStats& stats, const QDate& today)
{
    double sum = 0;
    for (const MonthMiles& month : stats.months) {
        if (month.month.year() == today.year())
            sum += month.miles;
    }
    return sum;
}

// The month must be a valid date, since its number minus one indexes the name table and QDate
// gives month 0 for an invalid one. arg() applies only to the middle piece, so the other two are
// never scanned for placeholders.
QString monthTooltip(const MonthMiles& month)
{
    return QString::fromLatin1(monthNames[month.month.month() - 1]) + QStringLiteral(" %1: ").arg(month.month.year()) +
        formatMiles(roundMiles(month.miles));
}

// ---- MonthBars

MonthBars::MonthBars(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("monthBars"));
    // The bar area has a fixed height and does not shrink with the widget, so the full hint is
    // also the minimum: 16 + 10 + 18 + 120 + 1 + 18 = 183.
    setMinimumHeight(sizeHint().height());
    connect(&CurrentPalette::instance(), &CurrentPalette::changed, this, qOverload<>(&QWidget::update));
}

void MonthBars::setMonths(const std::vector<MonthMiles>& months)
{
    months_ = months;
    update();
}

// Starts from 0, so an empty list, or one without positive miles, gives 0. Callers test for that
// before dividing.
double MonthBars::maximum() const
{
    double most = 0;
    for (const MonthMiles& month : months_)
        most = std::max(most, month.miles);
    return most;
}

QSize MonthBars::sizeHint() const
{
    return {240, labelHeight + 10 + numberBand + areaHeight + 1 + initialHeight};
}

// Divides the current width evenly, so columns follow a resize without stored geometry. The
// rectangle starts below the title and runs to the bottom edge, taking in the number, the bar and
// the initial. Without months the width is 0, which avoids a division by zero.
QRectF MonthBars::columnRect(int month) const
{
    const qreal width = months_.empty() ? 0 : qreal(this->width()) / qreal(months_.size());
    return {month * width, qreal(labelHeight + 10), width, qreal(height() - labelHeight - 10)};
}

// The index must lie within months_, as it is not checked. With a maximum of 500, a month of 250
// miles has a share of 0.5 and a bar 60 high; a month of 0 still gets a stub 2 high. In a widget
// 240 wide with twelve months, each column is 20 wide and its bar 6, centred.
QRectF MonthBars::barRect(int month) const
{
    const QRectF column = columnRect(month);
    const double most = maximum();
    const double share = most > 0 ? std::clamp(months_[std::size_t(month)].miles / most, 0.0, 1.0) : 0.0;
    const qreal height = std::max<qreal>(2, share * areaHeight);
    const qreal width = column.width() * 0.3;
    const qreal bottom = column.top() + numberBand + areaHeight;
    return {column.center().x() - width / 2, bottom - height, width, height};
}

// Exact comparison of doubles works here because the maximum is a copy of one of these values.
// Months that tie for the maximum each show their number, and none does when the maximum is 0.
bool MonthBars::showsNumber(int month) const
{
    const double most = maximum();
    return most > 0 && months_[std::size_t(month)].miles == most;
}

// A month without miles is drawn faint, so its stub reads as a placeholder and not as a small
// distance.
qreal MonthBars::barOpacity(int month) const
{
    return months_[std::size_t(month)].miles != 0 ? 0.85 : 0.15;
}

bool MonthBars::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const QPoint at = static_cast<QHelpEvent*>(event)->pos();
        for (int i = 0; i < int(months_.size()); ++i) {
            // The whole column responds, not just the bar, so a month with a stub 2 high is still
            // easy to point at.
            if (columnRect(i).contains(at)) {
                QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), monthTooltip(months_[std::size_t(i)]),
                                   this);
                return true;
            }
        }
        QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void MonthBars::paintEvent(QPaintEvent*)
{
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(withLetterSpacing(pixelFont(11), 1.5));
    painter.setPen(palette.textMuted);
    painter.drawText(QRectF(0, 0, width(), labelHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("MILES DRIVEN EACH MONTH"));
    const QString initials = QStringLiteral("JFMAMJJASOND");
    for (int i = 0; i < int(months_.size()); ++i) {
        const QRectF column = columnRect(i);
        const MonthMiles& month = months_[std::size_t(i)];
        if (showsNumber(i)) {
            painter.setFont(pixelFont(11));
            painter.setPen(palette.textSoft);
            // The number may spill 20 to either side of its column, because a formatted figure is
            // wider than a narrow column.
            painter.drawText(QRectF(column.left() - 20, column.top(), column.width() + 40, numberBand), Qt::AlignCenter,
                             formatMiles(roundMiles(month.miles)));
        }
        const QRectF bar = barRect(i);
        QColor fill = palette.accent;
        fill.setAlphaF(barOpacity(i));
        QPainterPath shape;
        // The radius is capped at half the smaller side, so a stub 2 high gets a radius of 1.
        const qreal r = std::min<qreal>(4, std::min(bar.width(), bar.height()) / 2);
        // The shape reaches r below the bar and the clip cuts that part away, which leaves rounded
        // corners at the top and a flat foot. The restore must come before the base line and the
        // initial are drawn, since both lie outside the clip.
        shape.addRoundedRect(bar.adjusted(0, 0, 0, r), r, r);
        painter.save();
        painter.setClipRect(bar);
        painter.fillPath(shape, fill);
        painter.restore();
        const qreal base = column.top() + numberBand + areaHeight;
        painter.fillRect(QRectF(column.left(), base, column.width(), 1), palette.textGhost);
        painter.setFont(pixelFont(11));
        painter.setPen(palette.textMuted);
        painter.drawText(QRectF(column.left(), base + 1, column.width(), initialHeight), Qt::AlignCenter,
                         initials.mid(month.month.month() - 1, 1));
    }
}

// ---- ReadingTile

namespace {

// The fill-up test has to come first: a fill-up without a readingId would otherwise take the glyph
// of the second case.
char16_t pointGlyph(const MileagePoint& point)
{
    if (point.source == QLatin1String("Fill-up"))
        return glyph::localGasStation;
    if (!point.readingId)
        return glyph::build;
    return glyph::speed;
}

} // namespace

ReadingTile::ReadingTile(const MileagePoint& point, CarActions& actions, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    line_ = new ListLine(pointGlyph(point), formatMiles(point.miles) + detailsSeparator + formatDate(point.date),
                         point.source, this);
    line_->setFixedHeight(ListLine::lineHeight);
    column->addWidget(line_);
    // Only a point with a readingId can be removed; for the others remove_ stays null, so callers
    // of removeButton() must check it.
    if (point.readingId) {
        remove_ = new QToolButton(line_);
        remove_->setToolTip(QStringLiteral("Remove this reading"));
        remove_->setIcon(iconOf(glyph::deleteOutline, Qt::white, 22));
        remove_->setProperty("role", "soft");
        remove_->setIconSize(QSize(22, 22));
        remove_->setCursor(Qt::PointingHandCursor);
        line_->addTrailing(remove_);
        // The id is copied because the point is only borrowed for the constructor, while the
        // CarActions object is held by reference and must outlive the tile.
        connect(remove_, &QToolButton::clicked, this, [&actions, id = *point.readingId] {
            runAction([&] { actions.removeReading(id); }, "Reading not removed");
        });
    }
}

// ---- MileageHistory

MileageHistory::MileageHistory(CarActions& actions, QWidget* parent) : QWidget(parent), actions_(actions)
{
    setObjectName(QStringLiteral("mileageHistory"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* heading = new QHBoxLayout;
    heading->addWidget(new SectionHeading(QStringLiteral("Mileage history"), this));
    heading->addStretch(1);
    add_ = accentTextButton(QStringLiteral("Add a reading"), glyph::speed, 18, this);
    heading->addWidget(add_);
    column->addLayout(heading);
    connect(add_, &QPushButton::clicked, this,
            [this] { runAction([&] { actions_.updateMileage(); }, "Mileage not updated"); });

    tiles_ = new SectionTiles(3, this);
    QList<QWidget*> tiles;
    // setHistory fills these tiles by position, so their number and order must match its three set
    // calls.
    for (int i = 0; i < 3; ++i) {
        auto* stat = new StatTile;
        stats_.append(stat);
        tiles.append(stat);
    }
    tiles_->setTiles(tiles);
    column->addWidget(tiles_);

    barsCard_ = new QFrame(this);
    barsCard_->setProperty("card", true);
    auto* barsLayout = new QVBoxLayout(barsCard_);
    barsLayout->setContentsMargins(16, 14, 16, 12);
    bars_ = new MonthBars(barsCard_);
    barsLayout->addWidget(bars_);
    column->addWidget(barsCard_);

    hint_ = carLabel(hintText(), 14, "muted", this);
    hint_->setWordWrap(true);
    column->addWidget(hint_);

    recent_ = new QWidget(this);
    recentColumn_ = new QVBoxLayout(recent_);
    recentColumn_->setContentsMargins(0, 0, 0, 0);
    recentColumn_->setSpacing(tileSpacing);
    column->addWidget(recent_);

    older_ = new ExpandableGroup(glyph::history, &Palette::accent, this);
    older_->setObjectName(QStringLiteral("olderReadings"));
    column->addWidget(older_);
}

void MileageHistory::setHistory(const std::vector<OdometerReading>& readings, const std::vector<FuelEntry>& fills,
                                const std::vector<ServiceRecord>& services, const QDate& today)
{
    // A new vector replaces the old one instead of changing it, so a builder from an earlier call
    // keeps reading the list it was made for.
    points_ = std::make_shared<const std::vector<MileagePoint>>(mileagePoints(fills, readings, services));
    const std::vector<MileagePoint>& points = *points_;
    // Noon of the given day stands in for the current time, so the result depends on the argument
    // and not on the clock.
    const DateTime now = DateTime::fromQDateTime(localDateTime(today, QTime(12, 0)));
    const MileageStats stats = MileageStats::of(points, now);
    stats_[0]->set(QStringLiteral("MILES A MONTH"),
                   stats.averagePerMonth ? formatMiles(roundMiles(*stats.averagePerMonth)) : QStringLiteral("--"),
                   stats.averagePerMonth ? QStringLiteral("On average")
                                         : QStringLiteral("Needs readings about a month apart"));
    stats_[1]->set(QStringLiteral("DRIVEN IN %1").arg(today.year()),
                   formatMiles(roundMiles(milesThisYear(stats, today))), QStringLiteral("From your readings"));
    stats_[2]->set(QStringLiteral("READINGS"), QString::number(points.size()),
                   QStringLiteral("Entered, services and fill-ups"));

    // Distance is a difference between readings, so one point cannot give any. Card and hint are
    // never shown together, and the hidden bars keep their previous months.
    const bool enough = points.size() >= 2;
    barsCard_->setVisible(enough);
    hint_->setVisible(!enough);
    if (enough)
        bars_->setMonths(stats.months);

    // takeAt hands over the layout item but does not delete its widget, so both are deleted here.
    while (QLayoutItem* item = recentColumn_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // With 12 points, 5 become tiles and 7 go to the older group; with 3, all are shown and the
    // group is hidden.
    const std::size_t shown = std::min<std::size_t>(points.size(), recentCount);
    for (std::size_t i = 0; i < shown; ++i)
        recentColumn_->addWidget(new ReadingTile(points[i], actions_));
    recent_->setVisible(shown > 0);

    const int older = int(points.size() - shown);
    older_->setVisible(older > 0);
    if (older <= 0) {
        older_->setContent({});
        return;
    }
    older_->setTitle(QStringLiteral("Older readings (%1)").arg(older));
    const auto all = points_;
    CarActions* actions = &actions_;
    // The lambda holds its own shared pointer and a plain CarActions pointer, so it needs nothing
    // from this widget. Row 0 is the point at index shown: with 12 points, rows 0 to 6 map to
    // indices 5 to 11. The constant row height holds because ReadingTile fixes its line to the
    // same value.
    older_->setContent([all, shown, older, actions] {
        auto* list = new LazyColumn(tileSpacing);
        list->setRows(
            older, [](int) { return ListLine::lineHeight; },
            [all, shown, actions](int row) { return new ReadingTile((*all)[shown + std::size_t(row)], *actions); });
        return list;
    });
}

void MileageHistory::setNarrow(bool narrow)
{
    tiles_->setNarrow(narrow);
}

// Reads the tiles back from the layout, so there is no second list to keep in step with
// setHistory.
QList<ReadingTile*> MileageHistory::recentTiles() const
{
    QList<ReadingTile*> tiles;
    for (int i = 0; i < recentColumn_->count(); ++i) {
        if (auto* tile = qobject_cast<ReadingTile*>(recentColumn_->itemAt(i)->widget()))
            tiles.append(tile);
    }
    return tiles;
}

} // namespace ulvek
