/*
 * Works out when maintenance is due and turns that into states, an order and text. The core is
 * dueOn: it picks an item's last service, derives the next date and mileage, subtracts today's
 * date and the odometer, and from what is left chooses the state. computeDue runs it for one item;
 * dueList runs it for a whole car and sorts the results by state and dueUrgency; dueSummary puts
 * one result into words. Nothing computed is kept between calls.
 */
#include "data/care/due.h"

#include "data/care/care_math.h"
#include "data/care/text_formats.h"

#include <QStringList>
#include <algorithm>
#include <climits>
#include <limits>

namespace ulvek {

const char* dueStateName(DueState state)
{
    switch (state) {
    case DueState::overdue:
        return "overdue";
    case DueState::dueSoon:
        return "dueSoon";
    case DueState::ok:
        return "ok";
    case DueState::unknown:
        return "unknown";
    }
    // Reached only by a number cast to DueState that matches no enumerator.
    return "unknown";
}

QString debugText(DueState state)
{
    return QStringLiteral("DueState.") + QString::fromLatin1(dueStateName(state));
}

QDate addMonths(QDate date, qint64 months)
{
    if (!date.isValid())
        return {};
    // QDate has no year 0 (1 BC comes before AD 1); count years astronomically, with a year 0, so that
    // twelve months always make one year.
    const qint64 year = date.year() < 0 ? date.year() + 1 : date.year();
    // Runs from 0 to 22, so it can carry one more year. 15 January 2025 minus one month:
    // floorMod(-1, 12) is 11 and floorDiv(-1, 12) is -1, giving December 2024.
    const qint64 monthIndex = date.month() - 1 + floorMod(months, 12);
    const qint64 targetYear = year + floorDiv(months, 12) + monthIndex / 12;
    const int targetMonth = int(monthIndex % 12) + 1;
    // Qt's own year numbers must fit an int; beyond that no QDate can hold the result.
    if (targetYear > INT_MAX || targetYear <= qint64(INT_MIN) + 1)
        return {};
    // Back to Qt's numbering: astronomical year 0 becomes -1.
    const int qtYear = int(targetYear <= 0 ? targetYear - 1 : targetYear);
    const QDate first(qtYear, targetMonth, 1);
    if (!first.isValid())
        return {};
    // 31 January 2025 plus 13 months reaches February 2026, so day 31 is cut to 28.
    return QDate(qtYear, targetMonth, std::min(date.day(), first.daysInMonth()));
}

namespace {

DueInfo dueOn(const ScheduleItem& item, const std::vector<ServiceRecord>& services, qint64 odometer, QDate todayDate,
              const LocalDates& localDates)
{
    DueInfo info;
    info.item = item;

    // The latest linked service; on equal dates the one met first stays.
    const ServiceRecord* last = nullptr;
    for (const ServiceRecord& service : services) {
        if (service.scheduleItemId != item.id)
            continue;
        if (!last || service.serviceDate.msSinceEpoch > last->serviceDate.msSinceEpoch)
            last = &service;
    }
    // A linked service replaces both last-done values of the item, even when the item's own date
    // is later; the two sources are never mixed.
    if (last) {
        info.lastDate = last->serviceDate;
        info.lastMiles = last->odometer;
    } else {
        info.lastDate = item.lastDoneDate;
        info.lastMiles = item.lastDoneOdometer;
    }
    // A moment the calendar cannot show counts as no date.
    const QDate lastDay = info.lastDate ? localDates(*info.lastDate) : QDate();
    if (!lastDay.isValid())
        info.lastDate.reset();

    if (lastDay.isValid() && item.intervalMonths) {
        const QDate next = addMonths(lastDay, *item.intervalMonths);
        if (next.isValid())
            info.nextDate = next;
    }

    // An interval below 1 gives no estimate, which also keeps the divisions below from dividing by
    // zero.
    info.estimated = !info.lastMiles && item.intervalMiles && *item.intervalMiles >= 1;
    if (info.lastMiles && item.intervalMiles) {
        info.nextMiles = saturatingAdd(*info.lastMiles, *item.intervalMiles);
    } else if (info.estimated) {
        // The first whole multiple of the interval at or above the base, never less than one interval.
        const qint64 interval = *item.intervalMiles;
        // With a startOdometer the mark stays put and can be passed. Without one it follows the
        // current reading: at 15,000 miles and a 5,000 interval it is 15,000, at 15,001 it is
        // 20,000.
        const qint64 base = item.startOdometer.value_or(odometer);
        // ceil(base / interval) without forming base + interval - 1, which could pass the largest value.
        const qint64 multiples = base > 0 ? base / interval + (base % interval != 0 ? 1 : 0) : 1;
        info.nextMiles = saturatingMul(interval, std::max<qint64>(multiples, 1));
    }

    if (info.nextDate)
        info.daysLeft = calendarDays(todayDate, *info.nextDate);
    if (info.nextMiles)
        info.milesLeft = saturatingSub(*info.nextMiles, odometer);

    // Either limit alone decides, and the worse state is tested first: 200 days left with -1 mile
    // left is overdue. Exactly 0 left is not overdue yet but dueSoon.
    if (!info.nextDate && !info.nextMiles)
        info.state = DueState::unknown;
    else if ((info.daysLeft && *info.daysLeft < 0) || (info.milesLeft && *info.milesLeft < 0))
        info.state = DueState::overdue;
    else if ((info.daysLeft && *info.daysLeft <= dueSoonDays) || (info.milesLeft && *info.milesLeft <= dueSoonMiles))
        info.state = DueState::dueSoon;
    else
        info.state = DueState::ok;
    return info;
}

} // namespace

DueInfo computeDue(const ScheduleItem& item, const std::vector<ServiceRecord>& services, qint64 odometer,
                   const DateTime& today)
{
    const LocalDates localDates;
    return dueOn(item, services, odometer, localDates(today), localDates);
}

double dueUrgency(const DueInfo& info)
{
    // With 10 days and 200 miles left the miles weigh 200 / 40 = 5 days, so the result is 5.
    if (info.daysLeft && info.milesLeft)
        return std::min(double(*info.daysLeft), double(*info.milesLeft) / 40.0);
    if (info.daysLeft)
        return double(*info.daysLeft);
    if (info.milesLeft)
        return double(*info.milesLeft) / 40.0;
    return std::numeric_limits<double>::infinity();
}

std::vector<DueInfo> dueList(const std::vector<ScheduleItem>& items, const std::vector<ServiceRecord>& services,
                             qint64 odometer, const DateTime& today)
{
    const LocalDates localDates;
    // Converted once, so all items of the list count from the same day.
    const QDate todayDate = localDates(today);
    std::vector<DueInfo> list;
    list.reserve(items.size());
    for (const ScheduleItem& item : items)
        list.push_back(dueOn(item, services, odometer, todayDate, localDates));
    std::stable_sort(list.begin(), list.end(), [](const DueInfo& a, const DueInfo& b) {
        if (a.state != b.state)
            return int(a.state) < int(b.state);
        return dueUrgency(a) < dueUrgency(b);
    });
    return list;
}

namespace {

QString countOf(qint64 n, const char* one, const char* many)
{
    return QString::number(n) + QLatin1Char(' ') + QString::fromLatin1(n == 1 ? one : many);
}

} // namespace

QString dueSummary(const DueInfo& info)
{
    if (info.state == DueState::unknown)
        return QStringLiteral("No record yet. Log it, or set when it was last done.");

    QStringList parts;
    if (info.daysLeft) {
        const qint64 days = *info.daysLeft;
        // Negated with saturation because the smallest 64-bit integer has no positive counterpart.
        if (days < 0)
            parts << QStringLiteral("overdue by ") + countOf(saturatingNegate(days), "day", "days");
        else if (days > 0)
            parts << QStringLiteral("in ") + countOf(days, "day", "days");
        else
            parts << QStringLiteral("due today");
    }
    if (info.milesLeft) {
        const qint64 miles = *info.milesLeft;
        if (miles < 0)
            parts << QStringLiteral("overdue by ") + formatMiles(saturatingNegate(miles));
        else if (miles > 0)
            parts << QStringLiteral("in ") + formatMiles(miles);
        else
            parts << QStringLiteral("due now");
    }
    const QString joined = parts.join(QStringLiteral(" or "));
    // The joined parts follow a colon here, so they keep their lower-case start.
    if (info.estimated && info.nextMiles)
        return QStringLiteral("No record yet, so counting to the ") + formatMiles(*info.nextMiles) +
            QStringLiteral(" mark: ") + joined;
    // Guards front(), which needs a non-empty string. If today has no valid date, an item can have
    // a nextDate but no daysLeft, and so no parts.
    if (joined.isEmpty())
        return joined;
    return joined.front().toUpper() + joined.mid(1);
}

std::vector<ScheduleItemsCompanion> starterSchedule(const Vehicle& car)
{
    struct Starter {
        const char* title;
        const char* category;
        std::optional<qint64> intervalMiles;
        std::optional<qint64> intervalMonths;
        // True when the item also applies to an electric car; the five false ones are dropped for
        // it.
        bool electric;
    };
    static const Starter starters[] = {
        {"Oil and filter change", "Maintenance", 5000, 6, false},
        {"Tire rotation", "Maintenance", 6000, 6, true},
        {"Brake inspection", "Inspection", 12000, 12, true},
        {"Cabin air filter", "Maintenance", 15000, 12, true},
        {"Engine air filter", "Maintenance", 15000, 12, false},
        {"Wiper blades", "Maintenance", std::nullopt, 12, true},
        {"Battery check", "Inspection", std::nullopt, 12, true},
        {"Brake fluid", "Maintenance", std::nullopt, 24, true},
        {"Coolant", "Maintenance", 60000, 60, false},
        {"Transmission fluid", "Maintenance", 60000, std::nullopt, false},
        {"Spark plugs", "Maintenance", 60000, std::nullopt, false},
        {"State inspection", "Inspection", std::nullopt, 12, true},
    };
    // An exact, case-sensitive match; any other fuel type gets the full list.
    const bool electric = car.fuelType == QStringLiteral("Electric");
    std::vector<ScheduleItemsCompanion> items;
    for (const Starter& starter : starters) {
        if (electric && !starter.electric)
            continue;
        // Both intervals present, a missing one as a present null.
        items.push_back(ScheduleItemsCompanion::insert(car.id, QString::fromLatin1(starter.title),
                                                       QString::fromLatin1(starter.category), starter.intervalMiles,
                                                       starter.intervalMonths));
    }
    return items;
}

std::optional<ScheduleItem> guessScheduleItem(const QString& title, const std::vector<ScheduleItem>& items)
{
    QStringList words;
    QString word;
    // Closes the current word, keeping it only if it has three or more characters and is neither
    // "and" nor "the". Anything but a-z and 0-9 separates words, so "Oil & filter" yields "oil"
    // and "filter".
    const auto endWord = [&] {
        if (word.size() > 2 && word != QLatin1String("and") && word != QLatin1String("the"))
            words << word;
        word.clear();
    };
    for (const QChar c : title.toLower()) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            word += c;
        else
            endWord();
    }
    // The last word has no separator after it to close it.
    endWord();
    if (words.isEmpty())
        return std::nullopt;

    const ScheduleItem* best = nullptr;
    int bestHits = 0;
    for (const ScheduleItem& item : items) {
        const QString itemTitle = item.title.toLower();
        // Counts title words found anywhere in the item's title, even inside a longer word; a word
        // repeated in the service title counts each time.
        const int hits =
            int(std::count_if(words.cbegin(), words.cend(), [&](const QString& w) { return itemTitle.contains(w); }));
        // Strictly more hits are needed, so on a tie the earlier item stays.
        if (hits > bestHits) {
            best = &item;
            bestHits = hits;
        }
    }
    // One shared word is too weak for a longer title: "Replaced brake pads" hits "Brake
    // inspection" only once and matches nothing, while "Brake" alone is enough.
    const int needed = words.size() == 1 ? 1 : 2;
    if (!best || bestHits < needed)
        return std::nullopt;
    return *best;
}

std::optional<QDate> nextMileageCheck(const Vehicle& car)
{
    if (!car.mileageReminder)
        return std::nullopt;
    const QDate base = localDate(car.odometerUpdatedAt.value_or(car.updatedAt));
    QDate next;
    if (*car.mileageReminder == QLatin1String("weekly"))
        next = base.addDays(7);
    else if (*car.mileageReminder == QLatin1String("quarterly"))
        next = addMonths(base, 3);
    else
        next = addMonths(base, 1);
    // Covers an invalid base too, since addDays and addMonths both pass an invalid date on.
    if (!next.isValid())
        return std::nullopt;
    return next;
}

} // namespace ulvek
