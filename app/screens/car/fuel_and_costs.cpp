/*
 * Shows what a car has cost and its fill-ups: number tiles on top, the first few fill-ups below,
 * and the rest in a group that makes its list on demand. setHistory and setNarrow store their
 * input and then call rebuild, which derives everything shown from those fields. The lists and the
 * fuel statistics are shared with the functions that make older rows, because these can run after
 * rebuild has ended. An electric car gets two number tiles instead of four and no button to log
 * fuel. Clicks on a fill-up or on the button go to CarActions.
 */
#include "screens/car/fuel_and_costs.h"

#include "data/care/text_formats.h"
#include "data/db/date_time.h"
#include "fonts.h"
#include "screens/car/car_actions.h"
#include "screens/car/section_parts.h"
#include "widgets/controls/card_parts.h"
#include "widgets/controls/form_parts.h"
#include "widgets/kit/lazy_column.h"
#include "widgets/style/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>
#include <memory>

namespace ulvek {

namespace {

// Fill-ups shown directly; those after them go into the "Older fill-ups" group.
constexpr int recentCount = 5;
constexpr int tileSpacing = 8;

QString moneyLine(double services, double fuel, bool electric)
{
    if (electric)
        return QStringLiteral("On services");
    return QStringLiteral("Services ") + formatMoney(services) + QStringLiteral("  \u00B7  Fuel ") + formatMoney(fuel);
}

} // namespace

// Spreads the same parts over two lines by width. Wide, the title holds date, miles and amounts,
// and the subtitle only the notes, so it can be empty. Narrow, the title keeps date and miles, and
// the amounts move down in front of the notes. A narrow partial fill of 8.5 gallons with no cost,
// price or station has the subtitle parts "8.50 gal" and "Partial fill".
FuelLineText fuelLineText(const FuelEntry& fill, bool narrow)
{
    const QStringList base{formatDate(fill.fillDate), formatMiles(fill.odometer)};
    QStringList amount{formatFixed(fill.gallons, 2) + QStringLiteral(" gal")};
    if (fill.totalCost)
        amount << formatMoney(*fill.totalCost);
    if (const std::optional<double> price = pricePerGallon(fill))
        amount << formatMoney(*price) + QStringLiteral("/gal");
    QStringList notes;
    if (!fill.fullTank)
        notes << QStringLiteral("Partial fill");
    // A station can be set yet empty; adding it would leave a separator with nothing behind it.
    if (fill.station && !fill.station->isEmpty())
        notes << *fill.station;
    if (narrow)
        return {base.join(detailsSeparator), (amount + notes).join(detailsSeparator)};
    return {(base + amount).join(detailsSeparator), notes.join(detailsSeparator)};
}

// A narrow tile breaks the line before the unit, so 28.4 stands above "MPG" and takes less width.
QString mpgText(double mpg, bool narrow)
{
    return formatFixed(mpg, 1) + (narrow ? QStringLiteral("\nMPG") : QStringLiteral(" MPG"));
}

std::optional<double> lastPricePerGallon(const std::vector<FuelEntry>& fills)
{
    // Fill-ups for which no price can be worked out are passed over. The result is the latest
    // price only while the list comes newest first.
    for (const FuelEntry& fill : fills) {
        if (const std::optional<double> price = pricePerGallon(fill))
            return price;
    }
    return std::nullopt;
}

// ---- FuelTile

FuelTile::FuelTile(const FuelEntry& fill, std::optional<double> mpg, bool narrow, CarActions& actions, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    const FuelLineText text = fuelLineText(fill, narrow);
    line_ = new ListLine(glyph::localGasStation, text.title, text.subtitle, this);
    // Together with the column's zero margins this makes the whole tile one line high, the height
    // that the older list reports for its rows.
    line_->setFixedHeight(ListLine::lineHeight);
    line_->setCursor(Qt::PointingHandCursor);
    column->addWidget(line_);
    // Without a figure there is no label at all, rather than a placeholder.
    if (mpg) {
        mpg_ = carLabel(mpgText(*mpg, narrow), narrow ? 14 : 16, "good", line_);
        mpg_->setFont(figuresFont(narrow ? 14 : 16));
        mpg_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line_->addTrailing(mpg_);
    }
    // Copies the fill-up, as the caller's reference need not last until a click. The actions are
    // held by reference and must outlive the tile.
    connect(line_, &ListLine::clicked, this,
            [&actions, fill] { runAction([&] { actions.openFillUp(fill); }, "Fill-up form not opened"); });
}

// ---- FuelAndCosts

FuelAndCosts::FuelAndCosts(CarActions& actions, QWidget* parent) : QWidget(parent), actions_(actions)
{
    setObjectName(QStringLiteral("fuelAndCosts"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    headingBox_ = new QWidget(this);
    auto* heading = new QHBoxLayout(headingBox_);
    heading->setContentsMargins(0, 0, 0, 0);
    // The stretch pushes the button to the right; rebuild later inserts the title in front of it.
    heading->addStretch(1);
    log_ = accentTextButton(QStringLiteral("Log a fill-up"), glyph::localGasStation, 18, headingBox_);
    heading->addWidget(log_);
    column->addWidget(headingBox_);
    // Passes no fill-up, whereas a click on a tile passes the one it shows.
    connect(log_, &QPushButton::clicked, this,
            [this] { runAction([&] { actions_.openFillUp(std::nullopt); }, "Fill-up form not opened"); });

    tiles_ = new SectionTiles(2, this);
    column->addWidget(tiles_);
    hint_ = carLabel(QStringLiteral("No fill-ups yet. Use \"Log a fill-up\" after you get gas. Service costs count "
                                    "toward spending automatically."),
                     14, "muted", this);
    hint_->setWordWrap(true);
    column->addWidget(hint_);
    recent_ = new QWidget(this);
    recentColumn_ = new QVBoxLayout(recent_);
    recentColumn_->setContentsMargins(0, 0, 0, 0);
    recentColumn_->setSpacing(tileSpacing);
    column->addWidget(recent_);
    older_ = new ExpandableGroup(glyph::history, &Palette::accent, this);
    older_->setObjectName(QStringLiteral("olderFillUps"));
    column->addWidget(older_);
}

// Takes shares of both lists instead of copies. Neither may be null, since rebuild reads through
// them without a test.
void FuelAndCosts::setHistory(Shared<std::vector<FuelEntry>> fills, Shared<std::vector<ServiceRecord>> services,
                              bool electric, const QDate& today)
{
    fills_ = std::move(fills);
    services_ = std::move(services);
    electric_ = electric;
    today_ = today;
    rebuild();
}

void FuelAndCosts::setNarrow(bool narrow)
{
    // An unchanged width class stops here, which spares remaking every fill-up tile.
    if (narrow == narrow_)
        return;
    narrow_ = narrow;
    tiles_->setNarrow(narrow);
    // The lines say their parts differently on a narrow window.
    rebuild();
}

QList<StatTile*> FuelAndCosts::stats() const
{
    QList<StatTile*> stats;
    // The cast is sound because rebuild is the one place that fills tiles_, and it puts in nothing
    // but StatTile.
    for (QWidget* tile : tiles_->tiles())
        stats.append(static_cast<StatTile*>(tile));
    return stats;
}

QList<FuelTile*> FuelAndCosts::recentTiles() const
{
    QList<FuelTile*> tiles;
    for (int i = 0; i < recentColumn_->count(); ++i) {
        if (auto* tile = qobject_cast<FuelTile*>(recentColumn_->itemAt(i)->widget()))
            tiles.append(tile);
    }
    return tiles;
}

// Brings every part in line with the stored fields. The number tiles are reused where their count
// allows, while the fill-up tiles are always made anew, as their texts depend on both data and
// width.
void FuelAndCosts::rebuild()
{
    // The heading is remade as its title changes with the kind of car.
    auto* heading = static_cast<QHBoxLayout*>(headingBox_->layout());
    const QString title = electric_ ? QStringLiteral("Costs") : QStringLiteral("Fuel and costs");
    if (!heading_ || heading_->title() != title) {
        // On the first run heading_ is null and the delete does nothing. Later, deleting the
        // widget also takes it out of the layout, so position 0 is again the place before the
        // stretch.
        delete heading_;
        heading_ = new SectionHeading(title, headingBox_);
        heading->insertWidget(0, heading_);
    }
    log_->setVisible(!electric_);

    // Costs are counted as of noon on the given day, not the clock's time, so the year follows the
    // same date as the tile's label.
    const DateTime now = DateTime::fromQDateTime(localDateTime(today_, QTime(12, 0)));
    const std::vector<FuelEntry>& fills = *fills_;
    const CostSummary costs = CostSummary::of(*services_, fills, now);
    // Shared with the older fill-ups' rows, made later, rather than copied for them.
    const auto fuelStats = std::make_shared<const FuelStats>(FuelStats::of(fills));
    const FuelStats& fuel = *fuelStats;
    QList<StatTile*> stats = this->stats();
    const int wanted = electric_ ? 2 : 4;
    // The count changes only on the first run or when the kind of car does. setTiles replaces the
    // widgets, so the pointers must be read again before they are used below.
    if (stats.size() != wanted) {
        QList<QWidget*> tiles;
        for (int i = 0; i < wanted; ++i)
            tiles.append(new StatTile);
        tiles_->setTiles(tiles);
        stats = this->stats();
    }
    stats[0]->set(QStringLiteral("SPENT IN %1").arg(today_.year()),
                  formatMoney(costs.servicesThisYear + costs.fuelThisYear),
                  moneyLine(costs.servicesThisYear, costs.fuelThisYear, electric_));
    stats[1]->set(QStringLiteral("SPENT ALL TIME"), formatMoney(costs.servicesAllTime + costs.fuelAllTime),
                  moneyLine(costs.servicesAllTime, costs.fuelAllTime, electric_));
    // Tiles 2 and 3 exist only when four were made, so this test must agree with the one behind
    // wanted.
    if (!electric_) {
        stats[2]->set(QStringLiteral("AVERAGE MPG"),
                      fuel.averageMpg ? formatFixed(*fuel.averageMpg, 1) : QStringLiteral("--"),
                      fuel.averageMpg ? QStringLiteral("Over %1 full tanks").arg(fuel.mpgById.size())
                                      : QStringLiteral("Needs two full-tank fill-ups"));
        const std::optional<double> price = lastPricePerGallon(fills);
        stats[3]->set(QStringLiteral("LAST PRICE"),
                      price ? formatMoney(*price) + QStringLiteral("/gal") : QStringLiteral("--"),
                      fills.empty() ? QStringLiteral("No fill-ups yet")
                                    : QStringLiteral("On ") + formatDate(fills.front().fillDate));
    }
    hint_->setVisible(!electric_ && fills.empty());

    // The layout owns its items but not the widgets in them, so each is deleted on its own before
    // new tiles are added.
    while (QLayoutItem* item = recentColumn_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The older ones are looked at only when their group opens, and then only those in view.
    const std::shared_ptr<const std::vector<FuelEntry>> all = fills_;
    // Holds a share of the statistics, so it works for the tiles made now and for older rows made
    // later. A fill-up missing from the map gives no value, and its tile then shows no MPG.
    const auto mpgOf = [fuelStats](const FuelEntry& fill) -> std::optional<double> {
        const auto found = fuelStats->mpgById.find(fill.id);
        return found == fuelStats->mpgById.end() ? std::nullopt : std::optional(found->second);
    };
    // With 12 fill-ups 5 are shown and 7 are older; with 3 all are shown and none is older. The
    // type is spelled out because the size and recentCount differ in type.
    const std::size_t shown = std::min<std::size_t>(fills.size(), recentCount);
    for (std::size_t i = 0; i < shown; ++i)
        recentColumn_->addWidget(new FuelTile(fills[i], mpgOf(fills[i]), narrow_, actions_));
    recent_->setVisible(shown > 0);

    const int older = int(fills.size() - shown);
    older_->setVisible(older > 0);
    if (older <= 0) {
        // Drops the function from an earlier call, and with it its share of the old list, before
        // leaving.
        older_->setContent({});
        return;
    }
    older_->setTitle(QStringLiteral("Older fill-ups (%1)").arg(older));
    // Copied into locals so that the functions below capture these values and not this widget. The
    // width is fixed at this moment, which is why setNarrow has to run rebuild again.
    CarActions* actions = &actions_;
    const bool narrow = narrow_;
    older_->setContent([all, mpgOf, shown, older, actions, narrow] {
        auto* list = new LazyColumn(tileSpacing);
        list->setRows(
            older, [](int) { return ListLine::lineHeight; },
            [=](int row) {
                // Rows count from 0 after the tiles already shown: with 12 fill-ups, row 0 reads
                // entry 5 and the last row, 6, reads entry 11.
                const FuelEntry& fill = (*all)[shown + std::size_t(row)];
                return new FuelTile(fill, mpgOf(fill), narrow, *actions);
            });
        return list;
    });
}

} // namespace ulvek
