/*
 * Checks the rules that turn a car's schedule items, services and odometer into due dates, miles
 * left, a state and a line of text. Most tests run a table of cases through one loop, with rows
 * built by the helpers in the unnamed namespace. The current moment is passed to computeDue and
 * dueList as an argument, so results do not depend on the day the tests run. Expected dates are
 * calendar dates in the local zone, New York except where a test switches it. Many cases push
 * 64-bit miles, months and moments to their ends, where sums must stop instead of wrapping round.
 * The last test sends such values through a real database and on into the statistics.
 */
#include "data/care/due.h"

#include "data/care/care_math.h"
#include "data/care/statistics.h"
#include "support/async.h"
#include "support/printers.h"
#include "support/temp_garage.h"
#include "support/zone_scope.h"

#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <tuple>

using namespace ulvek;
using ::testing::ElementsAre;

namespace ulvek {
// GoogleTest finds this overload by argument-dependent lookup, so it has to stand in the namespace
// of DueState rather than in the unnamed one below. Without it a failed comparison would not show
// the state by name.
inline void PrintTo(DueState state, std::ostream* out)
{
    *out << debugText(state).toStdString();
}
} // namespace ulvek

namespace {

// The ends of the 64-bit range that the overflow cases start from. They are not symmetric:
// negating the smallest value does not fit in a qint64, which is why the summary test has a case
// for it.
constexpr qint64 most = std::numeric_limits<qint64>::max();
constexpr qint64 least = std::numeric_limits<qint64>::min();

std::string s(const QString& text)
{
    return text.toStdString();
}

// The moment most tests pass as the current one. Day counts in the expectations start from its
// date, for example 219 days to 20 January 2025, so moving it means working those numbers out
// again.
const DateTime today = localAt(QDate(2024, 6, 15), 9);

// An item with no interval and no last date or odometer, which computeDue answers with the unknown
// state. Tests add just the fields they are about. A service counts for the item only if it
// carries the same id, "oil" by default.
ScheduleItem item(QString id = QStringLiteral("oil"))
{
    ScheduleItem i;
    i.id = std::move(id);
    i.vehicleId = QStringLiteral("car");
    i.title = QStringLiteral("Oil and filter change");
    i.category = QStringLiteral("Maintenance");
    return i;
}

// An item measured by the calendar alone; an empty lastDone stands for work that has never been
// logged. With no mile interval set, nextMiles and milesLeft stay empty in the result.
ScheduleItem everyMonths(qint64 months, std::optional<DateTime> lastDone)
{
    ScheduleItem i = item();
    i.intervalMonths = months;
    i.lastDoneDate = lastDone;
    return i;
}

// An empty itemId makes a service that belongs to no schedule item; computeDue must pass over it
// however recent it is.
ServiceRecord service(QString id, std::optional<QString> itemId, DateTime date, qint64 odometer)
{
    ServiceRecord r;
    r.id = std::move(id);
    r.vehicleId = QStringLiteral("car");
    r.category = QStringLiteral("Maintenance");
    r.title = QStringLiteral("Oil change");
    r.serviceDate = date;
    r.odometer = odometer;
    r.scheduleItemId = std::move(itemId);
    return r;
}

// A DueInfo as computeDue would make one for the given distances; for the summary and sort tests.
DueInfo info(DueState state, std::optional<qint64> daysLeft, std::optional<qint64> milesLeft,
             QString id = QStringLiteral("x"))
{
    DueInfo i;
    i.item = item(std::move(id));
    i.state = state;
    i.daysLeft = daysLeft;
    i.milesLeft = milesLeft;
    // Far distances such as the smallest qint64 leave nextDate empty, because adding them to a
    // date would leave the range this helper wants to deal with. The state is not derived from the
    // distances either: the caller gives it and has to keep the two consistent.
    if (daysLeft && *daysLeft > -100'000 && *daysLeft < 100'000)
        i.nextDate = QDate(2024, 6, 15).addDays(*daysLeft);
    // The car is taken to stand at 10,000 mi, so 340 mi left gives a next odometer of 10,340. The
    // saturating sum keeps a distance near the largest qint64 from wrapping to a negative
    // odometer.
    if (milesLeft)
        i.nextMiles = saturatingAdd(10'000, *milesLeft);
    return i;
}

} // namespace

// The day is kept where the target month has it and otherwise cut to that month's last day: 31
// January 2024 plus one month is 29 February. The cut is not remembered, so 29 February 2024 plus
// 12 months is 28 February 2025.
TEST(AddMonths, ClampsTheDayToTheTargetMonth)
{
    const struct {
        QDate from;
        // Negative counts go back. Counting January as 0, 13 months before January 2024 is month
        // -13: floor division gives two years back and month 11, December 2022. Division that
        // truncates towards zero would give one year back and month -1, which does not exist.
        qint64 months;
        QDate to;
    } cases[] = {
        {QDate(2024, 1, 31), 1, QDate(2024, 2, 29)},
        {QDate(2023, 1, 31), 1, QDate(2023, 2, 28)},
        {QDate(2100, 1, 31), 1, QDate(2100, 2, 28)}, // divisible by 100, not by 400
        {QDate(2000, 1, 31), 1, QDate(2000, 2, 29)}, // divisible by 400
        {QDate(2023, 8, 31), 1, QDate(2023, 9, 30)},
        {QDate(2023, 11, 15), 3, QDate(2024, 2, 15)},
        {QDate(2023, 12, 31), 0, QDate(2023, 12, 31)},
        {QDate(2023, 12, 31), 12, QDate(2024, 12, 31)},
        {QDate(2024, 2, 29), 12, QDate(2025, 2, 28)},
        {QDate(2024, 2, 29), 48, QDate(2028, 2, 29)},
        {QDate(2024, 3, 31), 1200, QDate(2124, 3, 31)},
        // Months back, by floor division: month 1 minus one month is December of the year before.
        {QDate(2024, 1, 15), -1, QDate(2023, 12, 15)},
        {QDate(2024, 3, 31), -1, QDate(2024, 2, 29)},
        {QDate(2024, 1, 31), -13, QDate(2022, 12, 31)},
        {QDate(2024, 6, 1), -24, QDate(2022, 6, 1)},
        // Across the start of the era: QDate has no year 0, yet twelve months stay one year.
        {QDate(1, 1, 1), -1, QDate(-1, 12, 1)},
        {QDate(-1, 12, 1), 1, QDate(1, 1, 1)},
        {QDate(1, 3, 1), -24, QDate(-2, 3, 1)},
        {QDate(9999, 12, 31), 2, QDate(10000, 2, 29)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(addMonths(c.from, c.months), c.to) << s(c.from.toString(Qt::ISODate)) << " + " << c.months;
}

TEST(AddMonths, AResultNoDateCanHoldIsInvalid)
{
    // Near the ends of the range, adding the months of the starting year could itself overflow; at
    // half the range the sum fits but the year is beyond any QDate. Both have to end in an invalid
    // date, not in a wrapped one that looks real.
    for (const qint64 months : {most, least, most / 2, least / 2, qint64(1e15), -qint64(1e15)})
        EXPECT_FALSE(addMonths(QDate(2024, 5, 31), months).isValid()) << months;
    // An invalid start stays invalid, so a caller can check the result once instead of checking
    // the input as well.
    EXPECT_FALSE(addMonths(QDate(), 1).isValid());
    // Years that still fit: far, but a real date.
    EXPECT_EQ(addMonths(QDate(2024, 1, 31), qint64(12) * 100'000'000), QDate(100'002'024, 1, 31));
}

TEST(ComputeDue, NextDateNeedsBothALastDateAndAMonthInterval)
{
    const DueInfo noDate = computeDue(everyMonths(12, std::nullopt), {}, 0, today);
    EXPECT_EQ(noDate.state, DueState::unknown);
    EXPECT_FALSE(noDate.nextDate || noDate.nextMiles || noDate.daysLeft || noDate.milesLeft);

    // The late hour matters: 23:30 on 20 January in New York is already the 21st in UTC. The
    // expected 20 January 2025 holds only if the last date is read in local time before the months
    // are added.
    const DueInfo dated = computeDue(everyMonths(12, localAt(QDate(2024, 1, 20), 23, 30)), {}, 0, today);
    EXPECT_EQ(dated.nextDate, QDate(2025, 1, 20));
    EXPECT_EQ(dated.daysLeft, 219);
    EXPECT_EQ(dated.state, DueState::ok);
    EXPECT_FALSE(dated.nextMiles);
    EXPECT_FALSE(dated.estimated);

    // The other half of the rule: a last date without an interval has nothing to be added to it,
    // so the state stays unknown just as with an interval and no date.
    ScheduleItem datedNoInterval = item();
    datedNoInterval.lastDoneDate = localAt(QDate(2024, 1, 20));
    EXPECT_EQ(computeDue(datedNoInterval, {}, 0, today).state, DueState::unknown);
}

// The base is the item's start odometer, or the car's odometer if there is none. It is rounded up
// to a multiple of the interval and is at least one interval: 12,300 with 5,000 gives 15,000,
// while 0 and -7,000 both give 5,000.
TEST(ComputeDue, WithoutALastOdometerTheMilesCountToTheNextWholeInterval)
{
    const struct {
        std::optional<qint64> startOdometer;
        qint64 carOdometer;
        qint64 interval;
        qint64 nextMiles;
    } cases[] = {
        {12'300, 99'999, 5000, 15'000},
        {15'000, 0, 5000, 15'000}, // a base on a multiple stays there
        {10'000, 0, 5000, 10'000},
        {15'001, 0, 5000, 20'000},
        {std::nullopt, 0, 5000, 5000}, // never less than one interval
        {std::nullopt, 7'777, 5000, 10'000},
        {0, 50'000, 5000, 5000}, // the item's start wins over the car's odometer
        {-7'000, 0, 5000, 5000},
        {3, 0, 1, 3},
    };
    for (const auto& c : cases) {
        ScheduleItem i = item();
        i.intervalMiles = c.interval;
        i.startOdometer = c.startOdometer;
        const DueInfo due = computeDue(i, {}, c.carOdometer, today);
        EXPECT_TRUE(due.estimated);
        EXPECT_EQ(due.nextMiles, c.nextMiles) << c.startOdometer.value_or(-1) << " / " << c.carOdometer;
        // The distance is measured from the car's odometer even when the item's start set the
        // mark. In the first case the mark is 15,000 and the car is at 99,999, so 84,999 mi
        // overdue is expected.
        EXPECT_EQ(due.milesLeft, c.nextMiles - c.carOdometer);
        EXPECT_FALSE(due.nextDate);
    }

    // An interval below one mile gives no estimate, and a last-done odometer no estimate either.
    ScheduleItem zero = item();
    // Zero has no multiples to round up to, so it must be caught before any rounding is tried; the
    // item then has neither a mark nor a state.
    zero.intervalMiles = 0;
    EXPECT_FALSE(computeDue(zero, {}, 100, today).estimated);
    EXPECT_EQ(computeDue(zero, {}, 100, today).state, DueState::unknown);
    ScheduleItem done = item();
    done.intervalMiles = 5000;
    // A known last odometer is added to as it is, without rounding: 12,300 plus 5,000 is 17,300,
    // not the 15,000 mark an estimate would choose.
    done.lastDoneOdometer = 12'300;
    const DueInfo measured = computeDue(done, {}, 12'300, today);
    EXPECT_FALSE(measured.estimated);
    EXPECT_EQ(measured.nextMiles, 17'300);
    EXPECT_EQ(measured.milesLeft, 5000);
}

TEST(ComputeDue, TheLatestLinkedServiceWinsOverTheItemsOwnValues)
{
    // The item's own values are old on purpose. If they were used in place of the linked service,
    // the item would be due in July 2020 and at 5,001 mi, and the checks below would show it.
    ScheduleItem i = everyMonths(6, localAt(QDate(2020, 1, 1)));
    i.intervalMiles = 5000;
    i.lastDoneOdometer = 1;
    const QString id = i.id;
    const DateTime march = localAt(QDate(2024, 3, 1), 8);
    // The first two services are the newest and have the highest odometers but do not belong to
    // the item, so choosing by date or miles before checking the link fails. The linked ones are
    // not in date order, so taking the first or last linked row fails too. On equal moments
    // position decides, which makes the order of this vector part of the test.
    const std::vector<ServiceRecord> services = {
        service(QStringLiteral("other-item"), QStringLiteral("tires"), localAt(QDate(2024, 6, 1)), 40'000),
        service(QStringLiteral("unlinked"), std::nullopt, localAt(QDate(2024, 6, 2)), 41'000),
        service(QStringLiteral("older"), id, localAt(QDate(2023, 9, 1)), 30'000),
        service(QStringLiteral("first-of-two"), id, march, 35'000),
        service(QStringLiteral("second-of-two"), id, march, 36'000), // same moment: the first stays
        service(QStringLiteral("oldest"), id, localAt(QDate(2022, 1, 1)), 20'000),
    };
    // From the service of 1 March at 35,000 mi, six months lead to 1 September, 78 days after 15
    // June, and 5,000 mi lead to 40,000, which is 2,000 beyond the car's 38,000.
    const DueInfo due = computeDue(i, services, 38'000, today);
    EXPECT_EQ(due.lastDate, march);
    EXPECT_EQ(due.lastMiles, 35'000);
    EXPECT_EQ(due.nextDate, QDate(2024, 9, 1));
    EXPECT_EQ(due.nextMiles, 40'000);
    EXPECT_EQ(due.milesLeft, 2000);
    EXPECT_EQ(due.daysLeft, 78);
    EXPECT_EQ(due.state, DueState::ok);

    // Without a linked service the item's own values count.
    const DueInfo own = computeDue(i, {services[0], services[1]}, 38'000, today);
    EXPECT_EQ(own.lastMiles, 1);
    EXPECT_EQ(own.lastDate, localAt(QDate(2020, 1, 1)));
    EXPECT_EQ(own.state, DueState::overdue);
}

// The limits are inclusive: 30 days or 500 mi left is due soon, and so is exactly 0, while -1 is
// overdue. When both distances are known the more pressing one decides, so 400 days left does not
// save an item that is 1 mi over.
TEST(ComputeDue, StateThresholds)
{
    // Items due on a given day (by months from a last date) and at a given odometer.
    const QDate todayDate = localDate(today);
    const struct {
        std::optional<qint64> daysLeft;
        std::optional<qint64> milesLeft;
        DueState state;
    } cases[] = {
        {31, std::nullopt, DueState::ok},
        {30, std::nullopt, DueState::dueSoon},
        {0, std::nullopt, DueState::dueSoon},
        {-1, std::nullopt, DueState::overdue},
        {std::nullopt, 501, DueState::ok},
        {std::nullopt, 500, DueState::dueSoon},
        {std::nullopt, 0, DueState::dueSoon},
        {std::nullopt, -1, DueState::overdue},
        {31, 501, DueState::ok},
        {31, 500, DueState::dueSoon},
        {30, 100'000, DueState::dueSoon},
        {-1, 100'000, DueState::overdue},
        {400, -1, DueState::overdue},
    };
    for (const auto& c : cases) {
        ScheduleItem i = item();
        if (c.daysLeft) {
            // One month after a date one month before the due day.
            const QDate due = todayDate.addDays(*c.daysLeft);
            i.intervalMonths = 1;
            i.lastDoneDate = localAt(addMonths(due, -1), 18);
            // Going a month back and forth is not exact when the day is cut: 31 July goes back to
            // 30 June and returns as 30 July. Such a case would test another day than the table
            // says, so a new one has to pass this check first.
            ASSERT_EQ(addMonths(addMonths(due, -1), 1), due) << "pick days whose month math is exact";
        }
        if (c.milesLeft) {
            i.intervalMiles = 5000;
            i.lastDoneOdometer = 20'000;
        }
        // The item falls due at 20,000 + 5,000 = 25,000 mi, so the car is placed that distance
        // before it: 501 left means 24,499, and -1 means 25,001. The cases with 100,000 left lead
        // to an odometer of -75,000, which computeDue must subtract like any other.
        const qint64 odometer = c.milesLeft ? 25'000 - *c.milesLeft : 0;
        const DueInfo due = computeDue(i, {}, odometer, today);
        EXPECT_EQ(due.daysLeft, c.daysLeft);
        EXPECT_EQ(due.milesLeft, c.milesLeft);
        EXPECT_EQ(due.state, c.state) << c.daysLeft.value_or(-999) << " days, " << c.milesLeft.value_or(-999) << " mi";
    }
}

// A count of elapsed time would go wrong here. Midnight on 9 March to midnight on 11 March is 47
// hours, one whole day when divided by 24, yet the calendar says two. 1:30 on 3 November occurs
// twice that night, and either moment has the same date.
TEST(ComputeDue, DaysLeftCountsCalendarDaysAcrossClockChanges)
{
    // New York: clocks go forward on 10 March 2024 and back on 3 November 2024.
    const struct {
        DateTime today;
        QDate lastDone;
        qint64 daysLeft;
    } cases[] = {
        {localAt(QDate(2024, 3, 9), 0, 5), QDate(2024, 2, 11), 2},
        {localAt(QDate(2024, 3, 9), 23, 59), QDate(2024, 2, 11), 2},
        {localAt(QDate(2024, 11, 2), 23, 30), QDate(2024, 10, 4), 2},
        {localAt(QDate(2024, 11, 3), 1, 30), QDate(2024, 10, 4), 1},
        {localAt(QDate(2024, 3, 12), 0, 0), QDate(2024, 2, 11), -1},
    };
    for (const auto& c : cases) {
        const DueInfo due = computeDue(everyMonths(1, localAt(c.lastDone, 22)), {}, 0, c.today);
        EXPECT_EQ(due.daysLeft, c.daysLeft) << s(c.today.debugText());
    }
}

TEST(ComputeDue, DaysLeftCountsCalendarDaysWhereADayWasSkipped)
{
    // Samoa moved across the date line: 29 December 2011 was followed by 31 December.
    test::ZoneScope apia("Pacific/Apia");
    const DateTime dec29 = localAt(QDate(2011, 12, 29), 12);
    // Adds 24 hours in milliseconds to noon on the 29th and expects noon's date to be the 31st.
    // Without that jump in the zone data, the checks below would pass for ordinary days and prove
    // nothing.
    ASSERT_EQ(localDate(DateTime::local(dec29.msSinceEpoch + 86'400'000)), QDate(2011, 12, 31))
        << "the zone data lacks the skipped day";

    // Due on 1 January: three calendar days ahead, though only a day and a half of time.
    EXPECT_EQ(computeDue(everyMonths(1, localAt(QDate(2011, 12, 1), 9)), {}, 0, dec29).daysLeft, 3);
    // Due on the day that never happened locally: still a calendar date, one day after the 29th.
    EXPECT_EQ(computeDue(everyMonths(1, localAt(QDate(2011, 11, 30), 9)), {}, 0, dec29).daysLeft, 1);
    // A week after the 27th is 3 January, as on any calendar.
    Vehicle car;
    car.mileageReminder = QStringLiteral("weekly");
    car.odometerUpdatedAt = localAt(QDate(2011, 12, 27), 10);
    EXPECT_EQ(nextMileageCheck(car), QDate(2012, 1, 3));
}

TEST(ComputeDue, HostileRowsGiveSoundAnswers)
{
    const DateTime year1 = localAt(QDate(1, 1, 1));
    const DateTime year9999 = localAt(QDate(9999, 12, 31));
    // Local time in New York is behind UTC, so the local form of the smallest moment lies below
    // the 64-bit range and gives no date. The largest moment moves back into the range and keeps
    // one, which is why the two ends behave differently in the rows.
    const DateTime unshowable = DateTime::local(least);
    const DateTime farFuture = DateTime::local(most); // a valid moment some 292 million years ahead
    const struct {
        const char* name;
        // A negative interval is used if a last odometer is known: 10,000 - 5,000 is 5,000, which
        // is 4,000 behind a car at 9,000. Without a last odometer it gives no estimate, and the
        // item stays unknown.
        std::optional<qint64> intervalMiles;
        // Negative months are not refused either: -12 from 15 June 2024 gives 15 June 2023 and so
        // an overdue item. Only a result that no date can hold makes the date drop out.
        std::optional<qint64> intervalMonths;
        std::optional<DateTime> lastDoneDate;
        std::optional<qint64> lastDoneOdometer;
        std::optional<qint64> startOdometer;
        qint64 odometer;
        DateTime today;
        DueState state;
        std::optional<QDate> nextDate;
        // Sums and estimates stop at the ends of the range. With an interval of most / 2 + 1,
        // which is 2^62, and a start of 2^63 - 1, the rounded-up mark would be 2^63, one more than
        // fits, so the largest value is expected.
        std::optional<qint64> nextMiles;
        // The subtraction stops at the ends as well. A mark at the smallest value with the car at
        // the largest gives the smallest value, still overdue; if it wrapped, the sign would flip
        // and the item would look fine.
        std::optional<qint64> milesLeft;
    } rows[] = {
        {"months far beyond any date", {}, most, today, {}, {}, 0, today, DueState::unknown, {}, {}, {}},
        {"months far before any date", {}, least, today, {}, {}, 0, today, DueState::unknown, {}, {}, {}},
        {"a thousand trillion months", {}, qint64(1e15), today, {}, {}, 0, today, DueState::unknown, {}, {}, {}},
        {"negative months", {}, -12, today, {}, {}, 0, today, DueState::overdue, QDate(2023, 6, 15), {}, {}},
        {"done in year 1", {}, 12, year1, {}, {}, 0, today, DueState::overdue, QDate(2, 1, 1), {}, {}},
        {"done in year 9999", {}, 1, year9999, {}, {}, 0, today, DueState::ok, QDate(10000, 1, 31), {}, {}},
        {"done at no showable moment", {}, 1, unshowable, {}, {}, 0, today, DueState::unknown, {}, {}, {}},
        {"done 292 million years ahead",
         {},
         1,
         farFuture,
         {},
         {},
         0,
         today,
         DueState::ok,
         addMonths(localDate(farFuture), 1),
         {},
         {}},
        {"today at no showable moment",
         5000,
         6,
         today,
         1000,
         {},
         1000,
         unshowable,
         DueState::ok,
         QDate(2024, 12, 15),
         6000,
         5000},
        {"sum past the largest odometer", most, {}, {}, most, {}, 0, today, DueState::ok, {}, most, most},
        {"sum past the smallest odometer", least, {}, {}, -1, {}, 0, today, DueState::overdue, {}, least, least},
        {"miles left past the smallest", -1, {}, {}, least, {}, most, today, DueState::overdue, {}, least, least},
        {"miles left past the largest", 1, {}, {}, most - 1, {}, least, today, DueState::ok, {}, most, most},
        {"largest interval, largest start", most, {}, {}, {}, most, 0, today, DueState::ok, {}, most, most},
        {"largest interval, smallest start", most, {}, {}, {}, least, 0, today, DueState::ok, {}, most, most},
        {"estimate beyond the largest", most / 2 + 1, {}, {}, {}, most, 0, today, DueState::ok, {}, most, most},
        {"negative interval, no last odometer", -5000, {}, {}, {}, 100, 0, today, DueState::unknown, {}, {}, {}},
        {"negative interval after a last odometer",
         -5000,
         {},
         {},
         10'000,
         {},
         9'000,
         today,
         DueState::overdue,
         {},
         5000,
         -4000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScheduleItem i = item();
        i.intervalMiles = row.intervalMiles;
        i.intervalMonths = row.intervalMonths;
        i.lastDoneDate = row.lastDoneDate;
        i.lastDoneOdometer = row.lastDoneOdometer;
        i.startOdometer = row.startOdometer;
        const DueInfo due = computeDue(i, {}, row.odometer, row.today);
        EXPECT_EQ(due.state, row.state);
        EXPECT_EQ(due.nextDate, row.nextDate);
        EXPECT_EQ(due.nextMiles, row.nextMiles);
        EXPECT_EQ(due.milesLeft, row.milesLeft);
        // Days left need both a due date and a current moment that has a local date. In the row
        // where the current moment has none, nextDate is still 15 December 2024, but the state has
        // to come from the 5,000 mi left alone.
        EXPECT_EQ(due.daysLeft.has_value(), due.nextDate && localDate(row.today).isValid());
        EXPECT_FALSE(dueSummary(due).isEmpty());
    }
}

TEST(ComputeDue, ALinkedServiceAtNoShowableMomentGivesNoDate)
{
    ScheduleItem i = everyMonths(6, localAt(QDate(2024, 1, 1)));
    const std::vector<ServiceRecord> services = {service(QStringLiteral("s"), i.id, DateTime::local(most - 5), 12'000)};
    // That moment is later than any other, so it is the last service; it has miles but no date.
    const DueInfo due = computeDue(i, services, 12'000, today);
    EXPECT_EQ(due.lastMiles, 12'000);
    EXPECT_TRUE(due.lastDate.has_value()) << "292 million years ahead is still a date in New York";

    // The linked service replaces the item's own values as a whole. Its date cannot be shown, and
    // the item's 1 January 2024 is not taken in its place, which would have given 1 July. The
    // service's miles do not help, since the item has no mile interval.
    const std::vector<ServiceRecord> broken = {service(QStringLiteral("s"), i.id, DateTime::local(least), 12'000)};
    const DueInfo none = computeDue(i, broken, 12'000, today);
    EXPECT_FALSE(none.lastDate);
    EXPECT_FALSE(none.nextDate);
    EXPECT_EQ(none.state, DueState::unknown);
}

TEST(DueSummary, DescribesDaysThenMiles)
{
    // The mark in the text comes from nextMiles and the distance from milesLeft. The helper would
    // set the mark to 12,500, so it is overwritten to give the round figure an estimate has.
    DueInfo estimated = info(DueState::ok, std::nullopt, 2500);
    estimated.estimated = true;
    estimated.nextMiles = 15'000;
    DueInfo estimatedOverdue = info(DueState::overdue, -3, -1);
    estimatedOverdue.estimated = true;
    estimatedOverdue.nextMiles = 5000;
    const struct {
        DueInfo due;
        // Days come before miles, and just the start of the sentence has a capital, so after the
        // "No record yet" prefix both parts are in lower case. In the last case turning the
        // smallest value positive would overflow, so the text ends in ...807 instead of ...808.
        // Miles are grouped by commas, days are not.
        const char* text;
    } cases[] = {
        {info(DueState::dueSoon, 12, 340), "In 12 days or in 340 mi"},
        {info(DueState::overdue, -1, 1200), "Overdue by 1 day or in 1,200 mi"},
        {info(DueState::overdue, -45, -12'345), "Overdue by 45 days or overdue by 12,345 mi"},
        {info(DueState::dueSoon, 1, std::nullopt), "In 1 day"},
        {info(DueState::dueSoon, 0, std::nullopt), "Due today"},
        {info(DueState::dueSoon, std::nullopt, 0), "Due now"},
        {info(DueState::dueSoon, 0, 0), "Due today or due now"},
        {info(DueState::overdue, std::nullopt, -1), "Overdue by 1 mi"},
        {info(DueState::ok, 400, std::nullopt), "In 400 days"},
        {info(DueState::unknown, std::nullopt, std::nullopt), "No record yet. Log it, or set when it was last done."},
        {estimated, "No record yet, so counting to the 15,000 mi mark: in 2,500 mi"},
        {estimatedOverdue, "No record yet, so counting to the 5,000 mi mark: overdue by 3 days or overdue by 1 mi"},
        {info(DueState::overdue, least, least),
         "Overdue by 9223372036854775807 days or overdue by 9,223,372,036,854,775,807 mi"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s(dueSummary(c.due)), c.text);
}

TEST(DueList, SortsByStateThenUrgency)
{
    const std::vector<DueInfo> infos = {
        info(DueState::ok, 90, 2400, QStringLiteral("ok-60")),
        info(DueState::unknown, std::nullopt, std::nullopt, QStringLiteral("unknown")),
        info(DueState::ok, 40, 4000, QStringLiteral("ok-40")),
        info(DueState::dueSoon, 5, std::nullopt, QStringLiteral("soon-5")),
        info(DueState::overdue, std::nullopt, 100'000, QStringLiteral("overdue-late")),
        info(DueState::dueSoon, std::nullopt, 80, QStringLiteral("soon-2")),
        info(DueState::overdue, -300, std::nullopt, QStringLiteral("overdue-early")),
    };
    std::vector<double> urgencies;
    for (const DueInfo& i : infos)
        urgencies.push_back(dueUrgency(i));
    // Urgency is the smaller of the days left and the miles left divided by 40: 90 days and 2,400
    // mi give min(90, 60) = 60. An item with neither distance gets infinity. The state plays no
    // part in the number, as the overdue entry with 2,500 shows, so sorting has to compare states
    // first.
    EXPECT_THAT(urgencies, ElementsAre(60, std::numeric_limits<double>::infinity(), 40, 5, 2500, 2, -300));

    // The same order from dueList over real items.
    const QDate todayDate = localDate(today);
    const auto dated = [&](QString id, qint64 daysLeft, std::optional<qint64> milesLeft) {
        ScheduleItem i = item(std::move(id));
        i.intervalMonths = 1;
        i.lastDoneDate = localAt(addMonths(todayDate.addDays(daysLeft), -1));
        if (milesLeft) {
            i.intervalMiles = 10'000;
            // Chosen so that a car at 50,000 mi has the wanted distance left: for 2,400 the last
            // odometer is 42,400, and 42,400 + 10,000 - 50,000 is 2,400. The 50,000 passed to
            // dueList below has to stay the same number.
            i.lastDoneOdometer = 50'000 + *milesLeft - 10'000;
        }
        return i;
    };
    ScheduleItem reallyUnknown = item(QStringLiteral("really-unknown"));
    // The unknown item is given first and must come out last. The two items of urgency 60 reach it
    // by different ways, one by 2,400 mi and one by 60 days, so their order in the result depends
    // on a stable sort.
    const std::vector<ScheduleItem> items = {
        reallyUnknown,
        dated(QStringLiteral("ok-60"), 90, 2400),
        dated(QStringLiteral("ok-40"), 40, 4000),
        dated(QStringLiteral("overdue"), -2, std::nullopt),
        dated(QStringLiteral("soon"), 20, std::nullopt),
        dated(QStringLiteral("ok-60-twin"), 60, std::nullopt), // equal urgency: given order kept
    };
    std::vector<std::string> order;
    for (const DueInfo& due : dueList(items, {}, 50'000, today))
        order.push_back(s(due.item.id));
    EXPECT_THAT(order, ElementsAre("overdue", "soon", "ok-40", "ok-60", "ok-60-twin", "really-unknown"));
}

TEST(StarterSchedule, TwelveItemsOrSevenForAnElectricCar)
{
    Vehicle gas;
    gas.id = QStringLiteral("car-1");
    gas.fuelType = QStringLiteral("Gasoline");
    const auto all = starterSchedule(gas);
    ASSERT_EQ(all.size(), 12u);
    std::vector<std::string> titles;
    for (const auto& c : all)
        titles.push_back(s(c.title.value()));
    EXPECT_THAT(titles,
                ElementsAre("Oil and filter change", "Tire rotation", "Brake inspection", "Cabin air filter",
                            "Engine air filter", "Wiper blades", "Battery check", "Brake fluid", "Coolant",
                            "Transmission fluid", "Spark plugs", "State inspection"));

    // Both intervals are always written, a dash as a present null; the rest is left to the insert.
    const auto& oil = all[0];
    EXPECT_EQ(oil.vehicleId, ColumnValue<QString>(QStringLiteral("car-1")));
    EXPECT_EQ(oil.category, ColumnValue<QString>(QStringLiteral("Maintenance")));
    EXPECT_EQ(oil.intervalMiles, ColumnValue<std::optional<qint64>>(std::optional<qint64>(5000)));
    EXPECT_EQ(oil.intervalMonths, ColumnValue<std::optional<qint64>>(std::optional<qint64>(6)));
    const auto& wipers = all[5];
    EXPECT_TRUE(wipers.intervalMiles.present());
    EXPECT_EQ(wipers.intervalMiles.value(), std::nullopt);
    EXPECT_EQ(wipers.intervalMonths.value(), 12);
    // The transmission fluid is the reverse of the wiper blades: it has no month interval, and its
    // null must be written too. These checks go by position, so a change in the order of the
    // starter list breaks them along with the title list above.
    EXPECT_TRUE(all[9].intervalMonths.present());
    EXPECT_EQ(all[9].intervalMonths.value(), std::nullopt);
    EXPECT_EQ(all[11].category.value(), QStringLiteral("Inspection"));
    for (const auto& c : all) {
        EXPECT_FALSE(c.id.present() || c.lastDoneDate.present() || c.lastDoneOdometer.present() ||
                     c.startOdometer.present() || c.notes.present() || c.createdAt.present() || c.updatedAt.present());
    }

    // Five items tied to a combustion engine drop out: oil, engine air filter, coolant,
    // transmission fluid and spark plugs. The other seven keep their relative order.
    Vehicle electric = gas;
    electric.fuelType = QStringLiteral("Electric");
    titles.clear();
    for (const auto& c : starterSchedule(electric))
        titles.push_back(s(c.title.value()));
    EXPECT_THAT(titles,
                ElementsAre("Tire rotation", "Brake inspection", "Cabin air filter", "Wiper blades", "Battery check",
                            "Brake fluid", "State inspection"));

    // The fuel type has to match "Electric" exactly. Another case or a trailing space is not
    // normalised and gets the full list, as does a car without a fuel type.
    for (const char* other : {"electric", "ELECTRIC", "Electric ", "Plug-in hybrid"}) {
        Vehicle v = gas;
        v.fuelType = QString::fromLatin1(other);
        EXPECT_EQ(starterSchedule(v).size(), 12u) << other;
    }
    Vehicle noFuel = gas;
    noFuel.fuelType = std::nullopt;
    EXPECT_EQ(starterSchedule(noFuel).size(), 12u);
}

// A word scores when it occurs in the item's title, whatever its case. The most hits win, and the
// earlier item wins a tie. Two hits are needed unless the service title has a single usable word:
// "Oil change" scores two, "Coolant flush" one out of two and so finds nothing.
TEST(GuessScheduleItem, PicksTheItemWithTheMostTitleWords)
{
    Vehicle car;
    car.id = QStringLiteral("car");
    std::vector<ScheduleItem> items;
    int n = 0;
    // The car has no fuel type, so this gives the full twelve titles in starter order. That order
    // matters to the tie cases: "Air filter" fits the cabin and the engine filter equally, and the
    // cabin filter comes first.
    for (const auto& c : starterSchedule(car)) {
        ScheduleItem i;
        i.id = QString::number(++n);
        i.title = c.title.value();
        items.push_back(i);
    }
    const struct {
        const char* title;
        const char* found; // nullptr: none
    } cases[] = {
        {"Oil change", "Oil and filter change"},
        {"AC", nullptr},               // no word left
        {"Rotation", "Tire rotation"}, // one word: one hit is enough
        {"Brakes", nullptr},           // "brakes" is not inside "brake inspection"
        {"New wiper blades and tires", "Wiper blades"},
        {"Replaced the cabin air filter", "Cabin air filter"}, // 3 hits against the engine filter's 2
        {"Air filter", "Cabin air filter"},                    // a tie: the first item wins
        {"Filter", "Oil and filter change"},
        {"oil/filter", "Oil and filter change"},
        {"OIL-CHANGE!!", "Oil and filter change"},
        {"Car wash", nullptr},        // neither word occurs in any title
        {"Fixed the thing", nullptr}, // "fixed", "thing": no hits
        {"", nullptr},
        {"Coolant flush", nullptr}, // two words, one hit
        {"Coolant", "Coolant"},
        {"Öl filter", "Oil and filter change"}, // "ö" splits words: "l" is dropped, "filter" alone remains
        {"Ölwechsel Öl filter", nullptr},       // "lwechsel" and "filter": only one hit of two words
    };
    for (const auto& c : cases) {
        // The titles with "Ö" are UTF-8 bytes; read as Latin-1 each would turn into two other
        // characters, and the cases about splitting at that letter would test something else.
        const auto found = guessScheduleItem(QString::fromUtf8(c.title), items);
        const std::string expected = c.found ? c.found : "none";
        EXPECT_EQ(found ? s(found->title) : "none", expected) << c.title;
    }
    EXPECT_FALSE(guessScheduleItem(QStringLiteral("Oil change"), {}));
}

TEST(NextMileageCheck, AWeekAQuarterOrAMonthAfterTheLastUpdate)
{
    // Builds a car from just the three fields nextMileageCheck depends on here: the reminder, the
    // last odometer update and the last change of the car.
    const auto check = [](std::optional<QString> reminder, std::optional<DateTime> updated, DateTime changed) {
        Vehicle car;
        car.mileageReminder = std::move(reminder);
        car.odometerUpdatedAt = updated;
        car.updatedAt = changed;
        return nextMileageCheck(car);
    };
    // Ten minutes before midnight in New York is already 12 June in UTC, so the expected 18 June
    // shows that the week is counted from the local date.
    const DateTime tuesday = localAt(QDate(2024, 6, 11), 23, 50);
    ASSERT_EQ(QDate(2024, 6, 11).dayOfWeek(), 2);
    // A date far from the others, so that a result counted from the car's last change although the
    // odometer has its own date would be years off. Weekly adds seven days and quarterly three
    // months with the day cut to fit; an unknown word such as "fortnightly" is treated as one
    // month.
    const DateTime other = localAt(QDate(2020, 1, 1));
    EXPECT_EQ(check(QStringLiteral("weekly"), tuesday, other), QDate(2024, 6, 18));
    EXPECT_EQ(check(QStringLiteral("quarterly"), localAt(QDate(2023, 11, 30)), other), QDate(2024, 2, 29));
    EXPECT_EQ(check(QStringLiteral("quarterly"), localAt(QDate(2022, 11, 30)), other), QDate(2023, 2, 28));
    EXPECT_EQ(check(QStringLiteral("monthly"), localAt(QDate(2023, 1, 31)), other), QDate(2023, 2, 28));
    EXPECT_EQ(check(QStringLiteral("fortnightly"), localAt(QDate(2024, 1, 31)), other), QDate(2024, 2, 29));
    EXPECT_EQ(check(QString(), localAt(QDate(2024, 1, 31)), other), QDate(2024, 2, 29));
    // No odometer update yet: counted from the car's last change.
    EXPECT_EQ(check(QStringLiteral("weekly"), std::nullopt, tuesday), QDate(2024, 6, 18));
    EXPECT_EQ(check(std::nullopt, tuesday, other), std::nullopt);
    // A moment no calendar shows gives no date rather than a wrong one.
    EXPECT_EQ(check(QStringLiteral("weekly"), DateTime::local(least), other), std::nullopt);
    // Here the fallback moment is the one without a local date. In the check before it the
    // odometer's own moment is, and the valid date of the car's last change is not used instead:
    // the fallback is for a missing update, not for one that cannot be shown.
    EXPECT_EQ(check(QStringLiteral("monthly"), std::nullopt, DateTime::local(least)), std::nullopt);
}

TEST(DueState, OrderAndDebugText)
{
    // The numeric order matches the order in which dueList returns the states, most pressing first
    // and unknown last. A new state therefore needs its place chosen with care, not just added at
    // the end.
    EXPECT_LT(int(DueState::overdue), int(DueState::dueSoon));
    EXPECT_LT(int(DueState::dueSoon), int(DueState::ok));
    EXPECT_LT(int(DueState::ok), int(DueState::unknown));
    EXPECT_EQ(s(debugText(DueState::overdue)), "DueState.overdue");
    EXPECT_EQ(s(debugText(DueState::dueSoon)), "DueState.dueSoon");
    EXPECT_EQ(s(debugText(DueState::unknown)), "DueState.unknown");
}

TEST(CareOverStoredRows, HandEditedValuesAreComputedNotFatal)
{
    // A garage file edited by hand, or synced from elsewhere, holding the widest values SQLite and the
    // records layer let through: seconds that just fit a 64-bit count of milliseconds, year 1, year 9999.
    // The reals are bound as the doubles such a file stores: SQLite reads real literals with long double
    // arithmetic, which on Windows' worker threads has the precision of a double and can miss the last place.
    test::TempGarage folder;
    const DateTime now = localAt(QDate(2024, 6, 14), 12);
    auto database = folder.open([now] { return now; });
    using Rows = std::tuple<Vehicle, std::vector<ScheduleItem>, std::vector<ServiceRecord>,
                            std::vector<OdometerReading>, std::vector<FuelEntry>>;
    // Rows are copied out of the database call as plain values, and the calculations run
    // afterwards on this thread. A wrong result then shows as a failed expectation here rather
    // than inside the database's work.
    const Rows rows = test::await(database->run([](Executor& ex) {
        const Vehicle car =
            ex.insertReturning(VehiclesCompanion{.brandId = QStringLiteral("bmw"),
                                                 .model = QStringLiteral("X5"),
                                                 .odometer = 12'000,
                                                 .mileageReminder = std::optional<QString>(QStringLiteral("weekly"))});
        // Times are stored in seconds. Multiplied by 1,000 this one lies 808 ms above the smallest
        // 64-bit count: it can be read, but New York's offset from UTC takes its local time out of
        // range. The weekly reminder must then give no date, as checked below.
        ex.customStatement("UPDATE vehicles SET odometer_updated_at = -9223372036854775");
        const std::vector<SqlValue> carId = {car.id};
        ex.customStatement(R"(INSERT INTO schedule_items
            (id, vehicle_id, title, category, interval_miles, interval_months, last_done_date, last_done_odometer,
             start_odometer) VALUES
            ('months-max', ?1, 'A', 'M', NULL, 9223372036854775807, 1718000000, NULL, NULL),
            ('months-min', ?1, 'B', 'M', 9223372036854775807, -9223372036854775808, 1718000000,
             9223372036854775807, NULL),
            ('date-min', ?1, 'C', 'M', NULL, 1, -9223372036854775, NULL, NULL),
            ('year-9999', ?1, 'D', 'M', NULL, 1, 253402300799, NULL, NULL),
            ('year-1', ?1, 'E', 'M', NULL, 12, -62135596800, NULL, NULL),
            ('linked', ?1, 'F', 'M', 5000, 6, NULL, NULL, -9223372036854775808))",
                           carId);
        // The far service and the first one are linked to the same item, while "Farther" shares
        // the far moment without a link. The costs are 1e308 twice and then -1e308, an order the
        // sum of all services depends on.
        ex.customStatement(R"(INSERT INTO service_records
            (id, vehicle_id, category, title, service_date, odometer, cost, schedule_item_id) VALUES
            ('s1', ?1, 'M', 'Far', 9223372036854775, -9223372036854775808, ?2, 'linked'),
            ('s2', ?1, 'M', 'Farther', 9223372036854775, 9223372036854775807, ?2, NULL),
            ('s3', ?1, 'M', 'First', -9223372036854775, 0, ?3, 'linked'))",
                           std::vector<SqlValue>{car.id, 1e308, -1e308});
        ex.customStatement(R"(INSERT INTO odometer_readings (id, vehicle_id, reading_date, miles) VALUES
            ('r1', ?1, -62135596800, 0), ('r2', ?1, 253402300799, 9223372036854775807),
            ('r3', ?1, -9223372036854775, -9223372036854775808), ('r4', ?1, 1717000000, 12000))",
                           carId);
        ex.customStatement(R"(INSERT INTO fuel_entries (id, vehicle_id, fill_date, odometer, gallons, total_cost,
            full_tank) VALUES
            ('f1', ?1, 1717000000, -9223372036854775808, ?2, ?3, 1),
            ('f2', ?1, 1717100000, 9223372036854775807, ?3, ?3, 1),
            ('f3', ?1, 9223372036854775, 9223372036854775807, 0, NULL, 1))",
                           std::vector<SqlValue>{car.id, 1e-300, 1e308});
        // The car is read again because the value returned by the insert dates from before the raw
        // update and still lacks the extreme odometer date.
        return Rows(*ex.selectOne<Vehicle>("WHERE id = ?", carId), ex.select<ScheduleItem>("ORDER BY id"),
                    ex.selectAll<ServiceRecord>(), ex.selectAll<OdometerReading>(), ex.selectAll<FuelEntry>());
    }));
    const auto& [car, items, services, readings, fills] = rows;
    ASSERT_EQ(items.size(), 6u);

    // Keyed by id, since dueList returns the items by state and urgency, not in the order they
    // were read.
    std::map<std::string, DueInfo> due;
    for (const DueInfo& info : dueList(items, services, car.odometer, now)) {
        due[s(info.item.id)] = info;
        EXPECT_FALSE(dueSummary(info).isEmpty());
    }
    EXPECT_EQ(due["months-max"].state, DueState::unknown);
    EXPECT_EQ(due["months-min"].state, DueState::ok);
    // The last odometer and the interval are both the largest value; their sum stays there, and
    // with the car at 12,000 mi the item is fine. The smallest month interval leaves no date,
    // which must not spoil the answer in miles.
    EXPECT_EQ(due["months-min"].nextMiles, most);
    EXPECT_FALSE(due["months-min"].nextDate);
    EXPECT_EQ(due["date-min"].state, DueState::unknown);
    EXPECT_EQ(due["year-9999"].nextDate, QDate(10000, 1, 31));
    EXPECT_EQ(due["year-9999"].state, DueState::ok);
    EXPECT_EQ(due["year-1"].state, DueState::overdue);
    // The due day is more than 2,000 years back, some 738,000 days. The bound is loose because the
    // stored second is the start of year 1 in UTC, which in New York still belongs to the day
    // before.
    EXPECT_TRUE(due["year-1"].daysLeft && *due["year-1"].daysLeft < -700'000);
    // The linked service 292 million years ahead is the last one; its odometer is the smallest there is.
    EXPECT_EQ(due["linked"].lastMiles, least);
    // The miles left would be least + 5,000 - 12,000, below the range; the difference has to stop
    // at the smallest value for the item to remain overdue.
    EXPECT_EQ(due["linked"].nextMiles, least + 5000);
    EXPECT_EQ(due["linked"].state, DueState::overdue);
    EXPECT_EQ(nextMileageCheck(car), std::nullopt);

    // The points hold both the smallest and the largest odometer. Their difference does not fit in
    // 64 bits, so the monthly miles are checked for being finite, not for exact values.
    const MileageStats mileage = MileageStats::of(mileagePoints(fills, readings, services), now);
    EXPECT_EQ(mileage.months.size(), 12u);
    for (const MonthMiles& month : mileage.months)
        EXPECT_TRUE(std::isfinite(month.miles));
    const FuelStats fuel = FuelStats::of(fills);
    // Having no average is an acceptable answer for fills of 1e-300 and 1e308 gallons; an infinite
    // or undefined one is not.
    if (fuel.averageMpg) {
        EXPECT_TRUE(std::isfinite(*fuel.averageMpg));
    }
    // Two costs of 1e308 exceed the largest double, about 1.798e308, so the sum stops there, and
    // taking 1e308 off leaves about 0.798e308. With the negative cost added earlier the total
    // would be 1e308, so the expectation relies on the services arriving in the order they were
    // inserted.
    const CostSummary costs = CostSummary::of(services, fills, now);
    // The running sum stopped at the largest real, then took the negative cost off.
    EXPECT_DOUBLE_EQ(costs.servicesAllTime, std::numeric_limits<double>::max() - 1e308);
    // The two priced fills also add up to more than a double holds, and the third has no cost and
    // adds nothing. Both were filled in 2024, so the year's total equals the overall one, while
    // the services lie millions of years away from it and count as 0.
    EXPECT_EQ(costs.fuelAllTime, std::numeric_limits<double>::max());
    EXPECT_EQ(costs.fuelThisYear, std::numeric_limits<double>::max());
    EXPECT_EQ(costs.servicesThisYear, 0.0);
    // Only the leading digits are compared. They are the 17 significant digits of the largest
    // double followed by a zero, which shows that such a sum is still written out as grouped
    // digits.
    EXPECT_TRUE(formatMoney(costs.fuelAllTime).startsWith(QStringLiteral("$179,769,313,486,231,570,")));
}
