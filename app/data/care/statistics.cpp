#include "data/care/statistics.h"

#include "data/care/care_math.h"
#include "data/care/due.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <array>
#include <utility>

namespace ulvek {

std::vector<MileagePoint> mileagePoints(const std::vector<FuelEntry>& fills,
                                        const std::vector<OdometerReading>& readings,
                                        const std::vector<ServiceRecord>& services)
{
    // Sorts small keys, not the points with their texts: moving those is most of the cost.
    struct Key {
        qint64 ms;
        qint64 miles;
        std::size_t index; // readings, then services, then fill-ups: equal points keep that order
    };
    std::vector<Key> keys;
    keys.reserve(readings.size() + services.size() + fills.size());
    for (const OdometerReading& reading : readings)
        keys.push_back({reading.readingDate.msSinceEpoch, reading.miles, keys.size()});
    for (const ServiceRecord& service : services)
        keys.push_back({service.serviceDate.msSinceEpoch, service.odometer, keys.size()});
    for (const FuelEntry& fill : fills)
        keys.push_back({fill.fillDate.msSinceEpoch, fill.odometer, keys.size()});
    const auto before = [](const Key& a, const Key& b) {
        if (a.ms != b.ms)
            return a.ms > b.ms;
        if (a.miles != b.miles)
            return a.miles > b.miles;
        return a.index < b.index;
    };
    // Each list usually comes from the database newest first already: sort only the runs that are not
    // in order, then merge them. The order is total, so this is the same as sorting everything.
    const auto readingsEnd = keys.begin() + qsizetype(readings.size());
    const auto servicesEnd = readingsEnd + qsizetype(services.size());
    for (const auto& [from, to] : {std::pair(keys.begin(), readingsEnd), std::pair(readingsEnd, servicesEnd),
                                   std::pair(servicesEnd, keys.end())})
        if (!std::is_sorted(from, to, before))
            std::sort(from, to, before);
    std::inplace_merge(keys.begin(), readingsEnd, servicesEnd, before);
    std::inplace_merge(keys.begin(), servicesEnd, keys.end(), before);

    static const QString entered = QStringLiteral("Entered by you");
    static const QString fillUp = QStringLiteral("Fill-up");
    // Services mostly repeat a few titles: one text for each, shared by its points.
    QHash<QString, QString> serviceSources;
    const auto serviceSource = [&](const QString& title) {
        auto found = serviceSources.find(title);
        if (found == serviceSources.end())
            found = serviceSources.insert(title, QStringLiteral("Service: ") + title);
        return *found;
    };
    std::vector<MileagePoint> points;
    points.reserve(keys.size());
    for (const Key& key : keys) {
        if (key.index < readings.size()) {
            const OdometerReading& reading = readings[key.index];
            points.push_back({reading.readingDate, reading.miles, entered, reading.id});
        } else if (const std::size_t i = key.index - readings.size(); i < services.size()) {
            const ServiceRecord& service = services[i];
            points.push_back({service.serviceDate, service.odometer, serviceSource(service.title), {}});
        } else {
            const FuelEntry& fill = fills[i - services.size()];
            points.push_back({fill.fillDate, fill.odometer, fillUp, {}});
        }
    }
    return points;
}

namespace {

constexpr qint64 msPerDay = 86'400'000;
constexpr qint64 epochJulianDay = 2'440'588; // 1 January 1970

// Even in bulk, a moment's local date costs a look-up in the zone rules: for ten thousand readings more
// than everything else together. But a local date never lies more than two days from the UTC date of
// the same moment, so that range is known for free, and only readings that may touch the 12-month
// window need their exact date. Within this range of moments every local date is valid.
constexpr qint64 plainRangeMs = qint64(1) << 62;
constexpr qint64 zoneSlackDays = 2;

bool plainMoment(qint64 ms)
{
    return ms > -plainRangeMs && ms < plainRangeMs;
}

qint64 utcJulianDay(qint64 ms)
{
    return floorDiv(ms, msPerDay) + epochJulianDay;
}

// The latest local date among the accepted points so far, worked out only when it is needed: exactly
// known dates, plus the moments not yet converted that may still be later.
class RunningDate {
public:
    RunningDate(qint64 julianDay, const LocalDates& localDates)
        : localDates_(localDates), exact_(julianDay), low_(julianDay)
    {
    }

    void addExact(qint64 julianDay)
    {
        exact_ = std::max(exact_, julianDay);
        raiseLow(julianDay);
    }
    // A moment and its UTC date.
    void addMoment(qint64 ms, qint64 utcDay)
    {
        if (utcDay + zoneSlackDays <= low_)
            return; // cannot be later than a date already known to be reached
        pending_.push_back({ms, utcDay});
        raiseLow(utcDay - zoneSlackDays);
    }
    // The running date is at least this.
    qint64 low() const { return low_; }
    qint64 resolve()
    {
        for (const Pending& moment : pending_)
            exact_ = std::max(exact_, localDates_(DateTime::local(moment.ms)).toJulianDay());
        pending_.clear();
        low_ = exact_;
        return exact_;
    }

private:
    // A moment stays pending only while the bound is within four days of its UTC date, so each is
    // looked at a few times at most, however many points share a day.
    void raiseLow(qint64 day)
    {
        if (day <= low_)
            return;
        low_ = day;
        std::erase_if(pending_, [this](const Pending& moment) { return moment.utcDay + zoneSlackDays <= low_; });
    }

    struct Pending {
        qint64 ms;
        qint64 utcDay;
    };
    const LocalDates& localDates_;
    qint64 exact_;
    qint64 low_;
    std::vector<Pending> pending_;
};

} // namespace

MileageStats MileageStats::of(const std::vector<MileagePoint>& newestFirst, const DateTime& today)
{
    MileageStats stats;
    stats.months.resize(12);
    const LocalDates localDates;

    // The window: the 12 calendar months ending with today's, as Julian day ranges [start[i], start[i+1]).
    std::array<qint64, 13> start{};
    bool window = false;
    if (const QDate todayDate = localDates(today); todayDate.isValid()) {
        const QDate first = addMonths(QDate(todayDate.year(), todayDate.month(), 1), -11);
        window = true;
        for (int i = 0; i <= 12; ++i) {
            const QDate month = addMonths(first, i);
            window = window && month.isValid();
            start[i] = month.toJulianDay();
            if (i < 12)
                stats.months[i].month = month;
        }
    }
    if (!window)
        start.fill(0); // an invalid date's day number is the smallest integer: keep arithmetic away from it
    const qint64 windowFirst = start[0], windowLast = start[12] - 1;
    const auto monthOf = [&](qint64 day) -> int {
        if (!window || day < windowFirst || day > windowLast)
            return -1;
        return int(std::upper_bound(start.begin(), start.end(), day) - start.begin()) - 1;
    };

    // Oldest first. A point whose moment the calendar cannot show counts as not there.
    auto point = newestFirst.rbegin();
    const auto end = newestFirst.rend();
    const auto exactDay = [&](const MileagePoint& p) { return localDates(p.date).toJulianDay(); };
    const auto usable = [&](const MileagePoint& p) {
        return plainMoment(p.date.msSinceEpoch) || localDates(p.date).isValid();
    };
    while (point != end && !usable(*point))
        ++point;
    if (point == end)
        return stats;
    const qint64 oldestDay = exactDay(*point);
    const qint64 oldestMiles = point->miles;
    qint64 runningMiles = oldestMiles;
    RunningDate running(oldestDay, localDates);

    for (++point; point != end; ++point) {
        if (!usable(*point))
            continue;
        const qint64 rise = saturatingSub(point->miles, runningMiles);
        if (rise < 1)
            continue;
        const qint64 ms = point->date.msSinceEpoch;
        const bool plain = plainMoment(ms);
        const qint64 day = plain ? utcJulianDay(ms) : exactDay(*point);
        const qint64 slack = plain ? zoneSlackDays : 0;
        // Whatever the exact dates, the rise lands in the window only when the point may lie at or after
        // its first day, and not both the running date and the point lie beyond its last.
        const bool mayCount =
            window && day + slack >= windowFirst && !(running.low() >= windowLast && day - slack > windowLast);
        if (!mayCount) {
            if (plain)
                running.addMoment(ms, day);
            else
                running.addExact(day);
            runningMiles = point->miles;
            continue;
        }

        const qint64 pointDay = plain ? exactDay(*point) : day;
        const qint64 runningDay = running.resolve();
        // Calendar days, so a change of the clocks or a skipped day never alters the count.
        const qint64 days = saturatingSub(pointDay, runningDay);
        if (days > 0) {
            const double perDay = double(rise) / double(days);
            const qint64 from = runningDay + 1;
            for (int i = 0; i < 12; ++i) {
                const qint64 overlap = std::min(pointDay, start[i + 1] - 1) - std::max(from, start[i]) + 1;
                if (overlap > 0)
                    stats.months[i].miles += perDay * double(overlap);
            }
        } else if (const int month = monthOf(pointDay); month >= 0) {
            stats.months[month].miles += double(rise);
        }
        running.addExact(pointDay);
        runningMiles = point->miles;
    }

    const qint64 span = saturatingSub(running.resolve(), oldestDay);
    const qint64 total = saturatingSub(runningMiles, oldestMiles);
    if (span >= 28 && total >= 1)
        stats.averagePerMonth = double(total) / (double(span) / 30.44);
    return stats;
}

FuelStats FuelStats::of(const std::vector<FuelEntry>& fills)
{
    std::vector<const FuelEntry*> ordered;
    ordered.reserve(fills.size());
    for (const FuelEntry& fill : fills)
        ordered.push_back(&fill);
    std::stable_sort(ordered.begin(), ordered.end(), [](const FuelEntry* a, const FuelEntry* b) {
        if (a->odometer != b->odometer)
            return a->odometer < b->odometer;
        return a->fillDate.msSinceEpoch < b->fillDate.msSinceEpoch;
    });

    FuelStats stats;
    stats.mpgById.reserve(fills.size());
    const FuelEntry* anchor = nullptr;
    double stretchGallons = 0, totalMiles = 0, totalGallons = 0;
    for (const FuelEntry* fill : ordered) {
        if (!anchor) {
            if (fill->fullTank)
                anchor = fill; // its own gallons filled the tank before the stretch began
            continue;
        }
        stretchGallons = saturatingSum(stretchGallons, fill->gallons);
        if (!fill->fullTank)
            continue;
        const double miles = double(saturatingSub(fill->odometer, anchor->odometer));
        if (miles > 0 && stretchGallons > 0) {
            stats.mpgById[fill->id] = miles / stretchGallons;
            totalMiles = saturatingSum(totalMiles, miles);
            totalGallons = saturatingSum(totalGallons, stretchGallons);
        }
        anchor = fill;
        stretchGallons = 0;
    }
    if (totalGallons > 0)
        stats.averageMpg = totalMiles / totalGallons;
    return stats;
}

CostSummary CostSummary::of(const std::vector<ServiceRecord>& services, const std::vector<FuelEntry>& fills,
                            const DateTime& today)
{
    const LocalDates localDates;
    const QDate todayDate = localDates(today);
    // A moment lies in the year exactly when it lies between the first moments of this year's
    // 1 January and the next one's, so the zone rules are read twice rather than once per record.
    std::optional<std::pair<qint64, qint64>> yearMoments;
    if (todayDate.isValid()) {
        const QDateTime first = localStartOfDay(QDate(todayDate.year(), 1, 1));
        const QDateTime next = localStartOfDay(QDate(todayDate.year() + 1, 1, 1));
        if (first.isValid() && next.isValid())
            yearMoments.emplace(first.toMSecsSinceEpoch(), next.toMSecsSinceEpoch());
    }
    const auto thisYear = [&](const DateTime& moment) {
        if (!todayDate.isValid())
            return false;
        if (yearMoments)
            return moment.msSinceEpoch >= yearMoments->first && moment.msSinceEpoch < yearMoments->second;
        const QDate date = localDates(moment);
        return date.isValid() && date.year() == todayDate.year();
    };
    CostSummary summary;
    for (const ServiceRecord& service : services) {
        const double cost = service.cost.value_or(0.0);
        summary.servicesAllTime = saturatingSum(summary.servicesAllTime, cost);
        if (thisYear(service.serviceDate))
            summary.servicesThisYear = saturatingSum(summary.servicesThisYear, cost);
    }
    for (const FuelEntry& fill : fills) {
        const double cost = fill.totalCost.value_or(0.0);
        summary.fuelAllTime = saturatingSum(summary.fuelAllTime, cost);
        if (thisYear(fill.fillDate))
            summary.fuelThisYear = saturatingSum(summary.fuelThisYear, cost);
    }
    return summary;
}

std::optional<double> pricePerGallon(const FuelEntry& fill)
{
    if (!fill.totalCost || !(fill.gallons > 0))
        return std::nullopt;
    const double price = *fill.totalCost / fill.gallons;
    if (!std::isfinite(price))
        return std::nullopt;
    return price;
}

bool serviceMatches(const ServiceRecord& service, const QString& query)
{
    QStringList words;
    QString word;
    for (const QChar c : query.toLower()) {
        if (c.isSpace()) {
            if (!word.isEmpty())
                words << std::exchange(word, QString());
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words << word;
    if (words.isEmpty())
        return true;

    QStringList fields{service.title, service.category};
    for (const auto* field : {&service.shop, &service.advisor, &service.notes})
        if (*field)
            fields << **field;
    const QString text = fields.join(QLatin1Char(' ')).toLower();
    return std::all_of(words.cbegin(), words.cend(), [&](const QString& w) { return text.contains(w); });
}

} // namespace ulvek
