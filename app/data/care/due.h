#pragma once

#include "data/db/date_time.h"
#include "data/db/records.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

// When each maintenance item of a car was last done, when it is next due by date and by odometer, and
// how urgent it is; also the next mileage check, the starter schedule and the guess of which item a new
// service belongs to. Pure computations over the rows handed in: the due tiles, the car cards, the
// reminders and the reports all rest on the same dueList, so they always agree.

namespace ulvek {

// Worst first: comparisons and sorting go by the underlying value (lower is worse).
enum class DueState {
    overdue = 0, // the next due date is past or the next due odometer is below the car's
    dueSoon = 1, // within 30 days or 500 miles
    ok = 2,
    unknown = 3, // neither a next due date nor a next due odometer can be worked out
};

// "overdue", "dueSoon", "ok", "unknown".
const char* dueStateName(DueState state);
// "DueState.overdue"; for debug output.
QString debugText(DueState state);

inline constexpr qint64 dueSoonDays = 30;
inline constexpr qint64 dueSoonMiles = 500;

// The due status of one schedule item, as computeDue makes it.
struct DueInfo {
    ScheduleItem item;
    DueState state = DueState::unknown;
    std::optional<DateTime> lastDate; // the latest linked service's date, else the item's last-done date
    std::optional<qint64> lastMiles;  // that service's odometer, else the item's last-done odometer
    std::optional<QDate> nextDate;    // lastDate's local date plus intervalMonths calendar months
    std::optional<qint64> nextMiles;  // lastMiles plus intervalMiles, or the estimate
    std::optional<qint64> daysLeft;   // calendar days from today to nextDate, negative when past
    std::optional<qint64> milesLeft;  // nextMiles minus the car's odometer, negative when passed
    bool estimated = false;           // nextMiles counts to the next whole interval: no last-done odometer

    bool operator==(const DueInfo&) const = default;
};

// The due status of one item. Services linked to other items are ignored; `odometer` is the car's
// current one; `today` is the moment to count from, cut to its local calendar date.
DueInfo computeDue(const ScheduleItem& item, const std::vector<ServiceRecord>& services, qint64 odometer,
                   const DateTime& today = DateTime::currentLocal());

// The smaller of daysLeft and milesLeft / 40 (40 miles weigh as one day), either alone when only one
// is known, +infinity with neither. Orders items within one state.
double dueUrgency(const DueInfo& info);

// computeDue of every item of one car, worst state first, then most urgent first; equal items keep
// their given order.
std::vector<DueInfo> dueList(const std::vector<ScheduleItem>& items, const std::vector<ServiceRecord>& services,
                             qint64 odometer, const DateTime& today = DateTime::currentLocal());

// The date the given whole number of calendar months later (earlier when negative), its day clamped to
// the target month's length: 31 January plus one month is the last day of February. Invalid when the
// date is invalid or the result lies beyond what QDate can hold.
QDate addMonths(QDate date, qint64 months);

// "In 12 days or in 340 mi", "Overdue by 1 day", "Due today or due now",
// "No record yet, so counting to the 15,000 mi mark: in 2,500 mi".
QString dueSummary(const DueInfo& info);

// The built-in schedule for a car, ready for AppDatabase::addScheduleItems: twelve items, seven for a
// car whose fuel type is exactly "Electric".
std::vector<ScheduleItemsCompanion> starterSchedule(const Vehicle& car);

// The schedule item a service with this title most likely belongs to, by the words of the title found
// in the items' titles; none when no item is a clear match.
std::optional<ScheduleItem> guessScheduleItem(const QString& title, const std::vector<ScheduleItem>& items);

// The local date of the car's next mileage check: a week, a quarter or a month (any other value) after
// the odometer was last updated (else after the car was last changed); none without a mileage reminder
// or when that date cannot be shown.
std::optional<QDate> nextMileageCheck(const Vehicle& car);

} // namespace ulvek
