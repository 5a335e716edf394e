#include "data/care/statistics.h"

#include "data/care/care_math.h"
#include "support/printers.h"
#include "support/zone_scope.h"

#include <QTimeZone>
#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <random>

using namespace ulvek;
using ::testing::ElementsAre;

namespace {

constexpr qint64 most = std::numeric_limits<qint64>::max();
constexpr qint64 least = std::numeric_limits<qint64>::min();

std::string s(const QString& text)
{
    return text.toStdString();
}

OdometerReading reading(QString id, DateTime date, qint64 miles)
{
    OdometerReading r;
    r.id = std::move(id);
    r.vehicleId = QStringLiteral("car");
    r.readingDate = date;
    r.miles = miles;
    return r;
}

ServiceRecord service(QString title, DateTime date, qint64 odometer, std::optional<double> cost = {})
{
    ServiceRecord r;
    r.id = title;
    r.vehicleId = QStringLiteral("car");
    r.category = QStringLiteral("Maintenance");
    r.title = std::move(title);
    r.serviceDate = date;
    r.odometer = odometer;
    r.cost = cost;
    return r;
}

FuelEntry fill(QString id, qint64 odometer, double gallons, bool fullTank, DateTime date = localAt(QDate(2024, 1, 1)),
               std::optional<double> totalCost = {})
{
    FuelEntry f;
    f.id = std::move(id);
    f.vehicleId = QStringLiteral("car");
    f.fillDate = date;
    f.odometer = odometer;
    f.gallons = gallons;
    f.totalCost = totalCost;
    f.fullTank = fullTank;
    return f;
}

MileagePoint point(DateTime date, qint64 miles)
{
    return {date, miles, QStringLiteral("Entered by you"), QStringLiteral("r")};
}

// Points given oldest first, handed over newest first as mileagePoints gives them.
std::vector<MileagePoint> newestFirst(std::vector<MileagePoint> oldestFirst)
{
    std::reverse(oldestFirst.begin(), oldestFirst.end());
    return oldestFirst;
}

std::vector<double> monthMiles(const MileageStats& stats)
{
    std::vector<double> miles;
    for (const MonthMiles& m : stats.months)
        miles.push_back(m.miles);
    return miles;
}

const DateTime midJune2024 = localAt(QDate(2024, 6, 15), 9);

// The rule as plainly as it can be written: a day at a time, each point's exact local date. Only for
// spans short enough to walk.
MileageStats referenceStats(const std::vector<MileagePoint>& points, const DateTime& today)
{
    MileageStats stats;
    const QDate t = localDate(today);
    const QDate first = QDate(t.year(), t.month(), 1).addMonths(-11);
    for (int i = 0; i < 12; ++i)
        stats.months.push_back({first.addMonths(i), 0});
    const auto monthIndex = [&](QDate d) {
        const int k = (d.year() - first.year()) * 12 + d.month() - first.month();
        return k >= 0 && k < 12 ? k : -1;
    };
    if (points.size() < 2)
        return stats;
    const std::vector<MileagePoint> ordered(points.rbegin(), points.rend());
    qint64 runningMiles = ordered[0].miles;
    QDate runningDate = localDate(ordered[0].date);
    for (std::size_t i = 1; i < ordered.size(); ++i) {
        const qint64 rise = ordered[i].miles - runningMiles;
        if (rise < 1)
            continue;
        const QDate date = localDate(ordered[i].date);
        const qint64 n = runningDate.daysTo(date);
        if (n > 0) {
            for (qint64 k = 1; k <= n; ++k)
                if (const int m = monthIndex(runningDate.addDays(k)); m >= 0)
                    stats.months[m].miles += double(rise) / double(n);
        } else if (const int m = monthIndex(date); m >= 0) {
            stats.months[m].miles += double(rise);
        }
        if (date > runningDate)
            runningDate = date;
        runningMiles = ordered[i].miles;
    }
    const qint64 span = localDate(ordered[0].date).daysTo(runningDate);
    const qint64 total = runningMiles - ordered[0].miles;
    if (span >= 28 && total >= 1)
        stats.averagePerMonth = double(total) / (double(span) / 30.44);
    return stats;
}

void expectSameStats(const MileageStats& actual, const MileageStats& expected)
{
    ASSERT_EQ(actual.months.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(actual.months[i].month, expected.months[i].month) << i;
        EXPECT_NEAR(actual.months[i].miles, expected.months[i].miles, 1e-6 * std::max(1.0, expected.months[i].miles))
            << "month " << i;
    }
    ASSERT_EQ(actual.averagePerMonth.has_value(), expected.averagePerMonth.has_value());
    if (expected.averagePerMonth) {
        EXPECT_NEAR(*actual.averagePerMonth, *expected.averagePerMonth, 1e-9 * *expected.averagePerMonth);
    }
}

} // namespace

TEST(MileagePoints, MergesEveryRecordNewestFirst)
{
    const DateTime day = localAt(QDate(2024, 5, 1), 8);
    const auto points = mileagePoints({fill(QStringLiteral("f1"), 10'050, 10, true, day)},
                                      {reading(QStringLiteral("r1"), day, 10'000),
                                       reading(QStringLiteral("r2"), localAt(QDate(2024, 6, 1)), 11'000),
                                       reading(QStringLiteral("r0"), localAt(QDate(2023, 1, 1)), 2'000)},
                                      {service(QStringLiteral("Brake pads"), localAt(QDate(2024, 5, 20)), 10'500)});
    ASSERT_EQ(points.size(), 5u);
    EXPECT_EQ(
        points[0],
        (MileagePoint{localAt(QDate(2024, 6, 1)), 11'000, QStringLiteral("Entered by you"), QStringLiteral("r2")}));
    EXPECT_EQ(points[1],
              (MileagePoint{localAt(QDate(2024, 5, 20)), 10'500, QStringLiteral("Service: Brake pads"), std::nullopt}));
    // The same moment: more miles first, so the fill-up comes before the reading.
    EXPECT_EQ(points[2], (MileagePoint{day, 10'050, QStringLiteral("Fill-up"), std::nullopt}));
    EXPECT_EQ(points[3].readingId, QStringLiteral("r1"));
    EXPECT_EQ(points[4].miles, 2'000);
    EXPECT_TRUE(mileagePoints({}, {}, {}).empty());
}

TEST(MileageStats, TheWindowIsAlwaysTwelveMonthsEndingWithToday)
{
    for (const auto& points : {std::vector<MileagePoint>{}, std::vector<MileagePoint>{point(midJune2024, 5000)}}) {
        const MileageStats stats = MileageStats::of(points, midJune2024);
        ASSERT_EQ(stats.months.size(), 12u);
        EXPECT_EQ(stats.months.front().month, QDate(2023, 7, 1));
        EXPECT_EQ(stats.months.back().month, QDate(2024, 6, 1));
        EXPECT_EQ(monthMiles(stats), std::vector<double>(12, 0.0));
        EXPECT_FALSE(stats.averagePerMonth);
    }
    // Across a year end.
    const MileageStats january = MileageStats::of({}, localAt(QDate(2025, 1, 31), 23, 59));
    EXPECT_EQ(january.months.front().month, QDate(2024, 2, 1));
    EXPECT_EQ(january.months.back().month, QDate(2025, 1, 1));
}

TEST(MileageStats, TheAverageNeedsFourWeeksAndOneMile)
{
    const DateTime start = localAt(QDate(2024, 4, 1), 20);
    const auto average = [&](int days, qint64 rise) {
        return MileageStats::of(newestFirst({point(start, 10'000),
                                             point(localAt(QDate(2024, 4, 1).addDays(days), 7), 10'000 + rise)}),
                                midJune2024)
            .averagePerMonth;
    };
    EXPECT_FALSE(average(27, 1000));
    ASSERT_TRUE(average(28, 1000));
    EXPECT_NEAR(*average(28, 1000), 1000 / (28 / 30.44), 1e-9);
    EXPECT_NEAR(*average(28, 1000), 1087.1, 0.05);
    EXPECT_NEAR(*average(60, 1), 1 / (60 / 30.44), 1e-12);
    EXPECT_FALSE(average(60, 0));

    // It covers the whole history, not only the window: 36,000 miles over three years.
    const MileageStats long_ = MileageStats::of(
        newestFirst({point(localAt(QDate(2021, 6, 15)), 0), point(localAt(QDate(2024, 6, 15)), 36'000)}), midJune2024);
    EXPECT_NEAR(*long_.averagePerMonth, 36'000 / (1096 / 30.44), 1e-9);
}

TEST(MileageStats, RisesSpreadOverTheCalendarDaysBetweenReadings)
{
    // 10,000 on 1 March and 10,310 on 1 April: 10 a day from 2 March through 1 April.
    const MileageStats spread = MileageStats::of(
        newestFirst({point(localAt(QDate(2024, 3, 1), 18), 10'000), point(localAt(QDate(2024, 4, 1), 7), 10'310)}),
        midJune2024);
    EXPECT_THAT(monthMiles(spread), ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 300, 10, 0, 0));

    // A lower reading is skipped and the next rise is measured from the last accepted one.
    const MileageStats skipped = MileageStats::of(
        newestFirst({point(localAt(QDate(2024, 5, 1)), 10'000), point(localAt(QDate(2024, 5, 11)), 9'000),
                     point(localAt(QDate(2024, 5, 11)), 10'000), point(localAt(QDate(2024, 6, 10)), 10'600)}),
        midJune2024);
    // 600 over 40 days: 30 days of May (2 to 31) and 10 of June.
    EXPECT_THAT(monthMiles(skipped), ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 450, 150));
    EXPECT_NEAR(*skipped.averagePerMonth, 600 / (40 / 30.44), 1e-9);

    // Two points on the same day: the whole rise goes to that day's month.
    const MileageStats sameDay = MileageStats::of(
        newestFirst({point(localAt(QDate(2024, 2, 10), 8), 500), point(localAt(QDate(2024, 2, 10), 19), 540)}),
        midJune2024);
    EXPECT_THAT(monthMiles(sameDay), ElementsAre(0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 0));

    // Out of order: a later point with an earlier date puts its rise in its own month.
    const MileageStats backwards = MileageStats::of(
        newestFirst({point(localAt(QDate(2024, 4, 10)), 1000), point(localAt(QDate(2024, 1, 5)), 1100)}), midJune2024);
    EXPECT_THAT(monthMiles(backwards), ElementsAre(0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0));
    EXPECT_FALSE(backwards.averagePerMonth); // the running date stayed at 10 April: no span

    // Days before the window are dropped: 3,650 miles over 365 days, 1 July 2023 onwards counted.
    const MileageStats early = MileageStats::of(
        newestFirst({point(localAt(QDate(2022, 12, 31)), 0), point(localAt(QDate(2023, 12, 31)), 3650)}), midJune2024);
    EXPECT_THAT(monthMiles(early), ElementsAre(310, 310, 300, 310, 300, 310, 0, 0, 0, 0, 0, 0));
}

TEST(MileageStats, DayCountsIgnoreTheSpringClockChange)
{
    // New York skips 2:00 to 3:00 on 10 March 2024: 12 February 00:30 to 11 March 00:10 is 28 calendar
    // days, though less than 28 times 24 hours.
    const MileageStats stats = MileageStats::of(
        newestFirst({point(localAt(QDate(2024, 2, 12), 0, 30), 1000), point(localAt(QDate(2024, 3, 11), 0, 10), 1280)}),
        midJune2024);
    ASSERT_TRUE(stats.averagePerMonth);
    EXPECT_NEAR(*stats.averagePerMonth, 280 / (28 / 30.44), 1e-9);
    // 10 a day: 17 days of February (13 to 29) and 11 of March.
    EXPECT_NEAR(stats.months[7].miles, 170, 1e-9);
    EXPECT_NEAR(stats.months[8].miles, 110, 1e-9);
}

TEST(MileageStats, DayCountsIgnoreASkippedDay)
{
    test::ZoneScope apia("Pacific/Apia");
    const DateTime today = localAt(QDate(2012, 1, 15));
    // 29 December to 1 January is three calendar days, 30 December among them, though Samoa never saw it
    // and only two days of time passed.
    const MileageStats acrossYearEnd = MileageStats::of(
        newestFirst({point(localAt(QDate(2011, 12, 29)), 1000), point(localAt(QDate(2012, 1, 1)), 1030)}), today);
    EXPECT_NEAR(acrossYearEnd.months[10].miles, 20, 1e-9);
    EXPECT_NEAR(acrossYearEnd.months[11].miles, 10, 1e-9);

    // 3 to 31 December: 28 calendar days, 27 of time; enough for an average.
    const MileageStats december = MileageStats::of(
        newestFirst({point(localAt(QDate(2011, 12, 3)), 1000), point(localAt(QDate(2011, 12, 31)), 1280)}), today);
    ASSERT_TRUE(december.averagePerMonth);
    EXPECT_NEAR(*december.averagePerMonth, 280 / (28 / 30.44), 1e-9);
}

TEST(MileageStats, AgreesWithTheDayByDayRule)
{
    // Random histories around the window's edges: out of order, lower and equal readings, several on a
    // day, some after today, in both test zones.
    std::mt19937_64 random(20240615);
    for (const char* zone : {"America/New_York", "Pacific/Apia"}) {
        test::ZoneScope scope(zone);
        const DateTime today = localAt(zone[0] == 'A' ? QDate(2024, 3, 10) : QDate(2012, 1, 2), 10);
        for (int trial = 0; trial < 300; ++trial) {
            std::vector<MileagePoint> points;
            const int count = int(random() % 40);
            qint64 miles = qint64(random() % 50'000);
            qint64 ms = today.msSinceEpoch - qint64(random() % 500) * 86'400'000;
            for (int i = 0; i < count; ++i) {
                ms += qint64(random() % (4 * 86'400'000)) - (random() % 8 == 0 ? 5 * 86'400'000 : 0);
                miles += qint64(random() % 1200) - (random() % 6 == 0 ? 2000 : 0);
                points.push_back(point(DateTime::local(ms), miles));
            }
            if (random() % 2)
                std::shuffle(points.begin(), points.end(), random);
            SCOPED_TRACE(std::string(zone) + " trial " + std::to_string(trial));
            expectSameStats(MileageStats::of(points, today), referenceStats(points, today));
            if (HasFailure())
                return;
        }
    }
}

TEST(MileageStats, AbsurdDatesCostNoMoreThanOrdinaryOnes)
{
    // 1 January of year 1 to 31 December 9999, one mile a day: each month of the window gets its length.
    const QDate first(1, 1, 1), last(9999, 12, 31);
    const qint64 days = first.daysTo(last);
    const MileageStats stats =
        MileageStats::of(newestFirst({point(localAt(first), 0), point(localAt(last), days)}), midJune2024);
    EXPECT_THAT(monthMiles(stats), ElementsAre(31, 31, 30, 31, 30, 31, 31, 29, 31, 30, 31, 30));
    ASSERT_TRUE(stats.averagePerMonth);
    EXPECT_NEAR(*stats.averagePerMonth, 30.44, 1e-9);
}

TEST(MileageStats, HostilePointsNeitherCrashNorPoison)
{
    const DateTime ordinary = localAt(QDate(2024, 5, 1));
    const struct {
        const char* name;
        std::vector<MileagePoint> oldestFirst;
    } rows[] = {
        {"no showable moment", {point(DateTime::local(least), 0), point(ordinary, 100)}},
        {"the largest moment", {point(ordinary, 0), point(DateTime::local(most), 100)}},
        {"the smallest moment that shows", {point(DateTime::local(least + 86'400'000LL * 3), 0), point(ordinary, 100)}},
        {"year 1 and year 9999 only", {point(localAt(QDate(1, 1, 1)), 0), point(localAt(QDate(9999, 12, 31)), 5)}},
        {"far apart and back",
         {point(localAt(QDate(9999, 1, 1)), 0), point(localAt(QDate(1, 1, 1)), 5), point(ordinary, 10)}},
        {"miles from the smallest to the largest", {point(ordinary, least), point(midJune2024, most)}},
        {"miles from the largest down", {point(ordinary, most), point(midJune2024, least)}},
        {"a huge rise in a day", {point(ordinary, 0), point(localAt(QDate(2024, 5, 2)), most)}},
        {"a huge rise on one day", {point(ordinary, least), point(ordinary, most)}},
        {"the same moment many times", std::vector<MileagePoint>(5000, point(ordinary, 7))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const MileageStats stats = MileageStats::of(newestFirst(row.oldestFirst), midJune2024);
        ASSERT_EQ(stats.months.size(), 12u);
        for (const MonthMiles& month : stats.months) {
            EXPECT_TRUE(std::isfinite(month.miles));
            EXPECT_GE(month.miles, 0);
        }
        if (stats.averagePerMonth) {
            EXPECT_TRUE(std::isfinite(*stats.averagePerMonth));
        }
    }

    // Thousands of rises within one day long before the window, then one inside it: the running date
    // is still the latest of that day.
    std::vector<MileagePoint> crowded;
    for (int i = 0; i < 5000; ++i)
        crowded.push_back(point(DateTime::local(localAt(QDate(2020, 1, 1), 0).msSinceEpoch + i * 17'000), i));
    crowded.push_back(point(localAt(QDate(2024, 5, 31)), 4999 + 1612));
    const MileageStats crowd = MileageStats::of(newestFirst(crowded), midJune2024);
    expectSameStats(crowd, referenceStats(newestFirst(crowded), midJune2024));
    EXPECT_NEAR(crowd.months[10].miles, 31, 1e-9); // 1,612 miles over 1,612 days, 31 of them in May

    // A point no calendar shows counts as not there.
    const auto plain = newestFirst({point(localAt(QDate(2024, 2, 1)), 0), point(ordinary, 900)});
    auto withBroken = plain;
    withBroken.insert(withBroken.begin() + 1, point(DateTime::local(least), 500));
    withBroken.push_back(point(DateTime::local(least), 100'000));
    expectSameStats(MileageStats::of(withBroken, midJune2024), MileageStats::of(plain, midJune2024));
    // Saturated miles still count as one rise.
    const MileageStats huge = MileageStats::of(
        newestFirst({point(localAt(QDate(2024, 3, 1)), least), point(localAt(QDate(2024, 5, 1)), most)}), midJune2024);
    EXPECT_NEAR(*huge.averagePerMonth, double(most) / (61 / 30.44), 1e6);
    // With no usable today the window stays empty but the history still averages.
    const MileageStats noToday = MileageStats::of(plain, DateTime::local(least));
    ASSERT_EQ(noToday.months.size(), 12u);
    EXPECT_EQ(monthMiles(noToday), std::vector<double>(12, 0.0));
    EXPECT_TRUE(noToday.averagePerMonth);
}

TEST(FuelStats, StretchesCloseAtFullTanks)
{
    // Given out of order: sorted by odometer, the partial fill's gallons count toward the next full tank.
    const FuelStats stats = FuelStats::of({
        fill(QStringLiteral("full-1300"), 1300, 4, true),
        fill(QStringLiteral("partial-1200"), 1200, 8, false),
        fill(QStringLiteral("full-1000"), 1000, 11, true), // the anchor: its own gallons do not count
        fill(QStringLiteral("before-anchor"), 900, 5, false),
    });
    EXPECT_EQ(stats.mpgById, (decltype(stats.mpgById){{QStringLiteral("full-1300"), 25.0}}));
    EXPECT_EQ(stats.averageMpg, 25.0);

    // Two full tanks at one odometer: the second gets nothing and anchors the next stretch.
    const FuelStats same = FuelStats::of({
        fill(QStringLiteral("a"), 5000, 10, true, localAt(QDate(2024, 1, 1))),
        fill(QStringLiteral("b"), 5000, 2, true, localAt(QDate(2024, 1, 2))),
        fill(QStringLiteral("c"), 5300, 10, true, localAt(QDate(2024, 1, 9))),
        fill(QStringLiteral("d"), 5600, 5, false, localAt(QDate(2024, 1, 15))),
        fill(QStringLiteral("e"), 5900, 15, true, localAt(QDate(2024, 1, 20))),
    });
    EXPECT_EQ(same.mpgById, (decltype(same.mpgById){{QStringLiteral("c"), 30.0}, {QStringLiteral("e"), 30.0}}));
    EXPECT_EQ(same.averageMpg, 30.0);

    EXPECT_FALSE(FuelStats::of({}).averageMpg);
    EXPECT_FALSE(FuelStats::of({fill(QStringLiteral("only"), 1000, 10, true)}).averageMpg);
    EXPECT_FALSE(FuelStats::of({fill(QStringLiteral("p"), 1000, 10, false), fill(QStringLiteral("q"), 1300, 10, false)})
                     .averageMpg);
}

TEST(FuelStats, HostileFillsGiveNoFigureRatherThanNonsense)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const FuelStats stats = FuelStats::of({
        fill(QStringLiteral("anchor"), least, 10, true),
        fill(QStringLiteral("widest"), most, 10, true),        // miles saturate, still a figure
        fill(QStringLiteral("nan"), most, std::nan(""), true), // no miles, no gallons: no figure
        fill(QStringLiteral("zero"), most, 0, true),
    });
    ASSERT_EQ(stats.mpgById.size(), 1u);
    EXPECT_NEAR(stats.mpgById.at(QStringLiteral("widest")), double(most) / 10, 1e6);
    EXPECT_TRUE(std::isfinite(*stats.averageMpg));

    const FuelStats odd = FuelStats::of({
        fill(QStringLiteral("a"), 0, 1, true),
        fill(QStringLiteral("negative"), 100, -5, true),
        fill(QStringLiteral("infinite"), 200, inf, true),
        fill(QStringLiteral("nan"), 300, std::nan(""), true),
    });
    // A NaN adds no gallons, so its stretch has none; the infinite one saturates to a tiny figure.
    EXPECT_FALSE(odd.mpgById.contains(QStringLiteral("negative")));
    EXPECT_FALSE(odd.mpgById.contains(QStringLiteral("nan")));
    ASSERT_TRUE(odd.mpgById.contains(QStringLiteral("infinite")));
    EXPECT_GE(odd.mpgById.at(QStringLiteral("infinite")), 0);
    EXPECT_TRUE(std::isfinite(*odd.averageMpg));
}

TEST(CostSummary, SplitsThisYearFromAllTime)
{
    const DateTime today = localAt(QDate(2025, 3, 1));
    const CostSummary summary =
        CostSummary::of({service(QStringLiteral("a"), localAt(QDate(2024, 12, 31), 23, 59), 1, 100.0),
                         service(QStringLiteral("b"), localAt(QDate(2025, 1, 1), 0, 1), 1, 50.5),
                         service(QStringLiteral("no cost"), localAt(QDate(2025, 2, 1)), 1)},
                        {fill(QStringLiteral("f1"), 1, 10, true, localAt(QDate(2025, 2, 1)), 40.0),
                         fill(QStringLiteral("f2"), 1, 10, true, localAt(QDate(2023, 2, 1)), 30.0),
                         fill(QStringLiteral("f3"), 1, 10, true, localAt(QDate(2025, 2, 2)))},
                        today);
    EXPECT_EQ(summary.servicesThisYear, 50.5);
    EXPECT_EQ(summary.servicesAllTime, 150.5);
    EXPECT_EQ(summary.fuelThisYear, 40.0);
    EXPECT_EQ(summary.fuelAllTime, 70.0);

    const CostSummary empty = CostSummary::of({}, {}, today);
    EXPECT_EQ(empty.servicesAllTime, 0.0);
    EXPECT_EQ(empty.fuelThisYear, 0.0);
}

TEST(CostSummary, SumsStayFinite)
{
    constexpr double big = std::numeric_limits<double>::max();
    const DateTime today = localAt(QDate(2025, 3, 1));
    const CostSummary summary = CostSummary::of(
        {service(QStringLiteral("a"), today, 1, big), service(QStringLiteral("b"), today, 1, big),
         service(QStringLiteral("nan"), today, 1, std::nan("")),
         service(QStringLiteral("unshowable"), DateTime::local(least), 1, 5.0)},
        {fill(QStringLiteral("f1"), 1, 1, true, today, -big), fill(QStringLiteral("f2"), 1, 1, true, today, -big),
         fill(QStringLiteral("f3"), 1, 1, true, today, -std::numeric_limits<double>::infinity())},
        today);
    EXPECT_EQ(summary.servicesAllTime, big);
    EXPECT_EQ(summary.servicesThisYear, big);
    EXPECT_EQ(summary.fuelAllTime, -big);
    EXPECT_EQ(s(formatMoney(summary.fuelAllTime)).substr(0, 6), "-$179,");
    // A service at no showable moment counts for all time only.
    const CostSummary one =
        CostSummary::of({service(QStringLiteral("unshowable"), DateTime::local(least), 1, 5.0)}, {}, today);
    EXPECT_EQ(one.servicesAllTime, 5.0);
    EXPECT_EQ(one.servicesThisYear, 0.0);
    EXPECT_EQ(
        CostSummary::of({service(QStringLiteral("a"), today, 1, 5.0)}, {}, DateTime::local(least)).servicesThisYear,
        0.0);
}

TEST(CostSummary, ThisYearEndsExactlyAtTheLocalNewYears)
{
    // The first moments of the local 1 January this year and next, and a millisecond either side.
    for (const char* zone : {"UTC", "Pacific/Apia", "Asia/Kabul", "America/St_Johns", "Australia/Lord_Howe"}) {
        test::ZoneScope scope(zone);
        const qint64 first = localStartOfDay(QDate(2012, 1, 1)).toMSecsSinceEpoch();
        const qint64 next = localStartOfDay(QDate(2013, 1, 1)).toMSecsSinceEpoch();
        const struct {
            DateTime moment;
            bool thisYear;
        } cases[] = {
            {DateTime::local(first - 1), false}, {DateTime::local(first), true}, {DateTime::utc(first), true},
            {DateTime::local(next - 1), true},   {DateTime::local(next), false}, {DateTime::utc(next - 1000), true},
        };
        for (const auto& c : cases) {
            const CostSummary summary =
                CostSummary::of({service(QStringLiteral("s"), c.moment, 1, 10.0)},
                                {fill(QStringLiteral("f"), 1, 1, true, c.moment, 4.0)}, localAt(QDate(2012, 6, 15)));
            EXPECT_EQ(summary.servicesThisYear, c.thisYear ? 10.0 : 0.0) << zone << " " << c.moment.msSinceEpoch;
            EXPECT_EQ(summary.fuelThisYear, c.thisYear ? 4.0 : 0.0) << zone << " " << c.moment.msSinceEpoch;
            // And always what the local calendar date says.
            EXPECT_EQ(localDate(c.moment).year() == 2012, c.thisYear) << zone << " " << c.moment.msSinceEpoch;
        }
    }
}

TEST(PricePerGallon, NeedsATotalAndGallons)
{
    EXPECT_EQ(pricePerGallon(fill(QStringLiteral("a"), 1, 10, true, midJune2024, 35.0)), 3.5);
    EXPECT_EQ(pricePerGallon(fill(QStringLiteral("b"), 1, 10, true, midJune2024)), std::nullopt);
    EXPECT_EQ(pricePerGallon(fill(QStringLiteral("c"), 1, 0, true, midJune2024, 35.0)), std::nullopt);
    EXPECT_EQ(pricePerGallon(fill(QStringLiteral("d"), 1, -2, true, midJune2024, 35.0)), std::nullopt);
    EXPECT_EQ(pricePerGallon(fill(QStringLiteral("e"), 1, std::nan(""), true, midJune2024, 35.0)), std::nullopt);
    EXPECT_EQ(pricePerGallon(fill(QStringLiteral("f"), 1, 1e-320, true, midJune2024, 1e300)), std::nullopt);
    EXPECT_EQ(pricePerGallon(fill(QStringLiteral("g"), 1, 4, true, midJune2024, 0.0)), 0.0);
}

TEST(ServiceMatches, EveryWordSomewhereInTheTexts)
{
    ServiceRecord brakes = service(QStringLiteral("Brake pads"), midJune2024, 1);
    brakes.shop = QStringLiteral("Smith Auto");
    brakes.advisor = QStringLiteral("Dana");
    brakes.notes = QStringLiteral("Front axle; rotors OK");
    const struct {
        const char* query;
        bool matches;
    } cases[] = {
        {"brake  Smith", true},
        {"", true},
        {"   \t ", true},
        {"PADS", true},
        {"maintenance", true}, // the category
        {"dana rotors", true},
        {"pads\tfront\naxle", true},
        {"ake", true},          // substrings count
        {"brake jones", false}, // every word must occur
        {"brakepads", false},   // not across the blank between words
        {"smith auto dana", true},
        {"auto dana", true}, // shop and advisor are joined with a blank, so this is two words anyway
    };
    for (const auto& c : cases)
        EXPECT_EQ(serviceMatches(brakes, QString::fromLatin1(c.query)), c.matches) << c.query;

    const ServiceRecord bare = service(QStringLiteral("Oil"), midJune2024, 1);
    EXPECT_TRUE(serviceMatches(bare, QStringLiteral("oil maint")));
    EXPECT_FALSE(serviceMatches(bare, QStringLiteral("smith")));
}

TEST(LocalDates, AgreeWithTheOneByOneConversion)
{
    // The bulk conversion must give exactly what QDateTime gives, in zones with midnight clock changes
    // (Beirut), half-hour ones (Lord Howe), winter time (Dublin), a skipped day (Apia) and a calendar
    // change (Sitka, from Russian to American dates in 1867), from before year 1 to after year 9999: in a
    // pinned zone, and on Unix in the system's, where it reads the C library's rules.
    std::mt19937_64 random(7);
    const qint64 year1 = localAt(QDate(1, 1, 1)).msSinceEpoch;
    const qint64 year10000 = localAt(QDate(10000, 1, 1)).msSinceEpoch;
    const QDateTime from(QDate(2011, 1, 1), QTime(0, 0), Qt::UTC), to(QDate(2013, 1, 1), QTime(0, 0), Qt::UTC);
    for (const char* zone : {"America/New_York", "Pacific/Apia", "Asia/Beirut", "Australia/Lord_Howe", "Europe/Dublin",
                             "America/Sitka", "UTC"}) {
        const QTimeZone rules(zone);
        ASSERT_TRUE(rules.isValid()) << zone;
        std::vector<qint64> moments = {
            least, least + 1,          least / 2, -(qint64(1) << 62), 0, -1, 1, most / 2, (qint64(1) << 62), most - 1,
            most,  year1 - 86'400'001, year1};
        for (int i = 0; i < 4'000; ++i)
            moments.push_back(year1 - 400LL * 86'400'000 + qint64(random() % quint64(year10000 - year1)));
        // Both sides of every local midnight in two years around this century's clock changes (these zones'
        // offsets were whole half hours then), and of every change.
        for (qint64 ms = from.toMSecsSinceEpoch(); ms < to.toMSecsSinceEpoch(); ms += 30 * 60'000)
            moments.insert(moments.end(), {ms - 1, ms});
        for (const QTimeZone::OffsetData& change : rules.transitions(from, to))
            moments.insert(moments.end(), {change.atUtc.toMSecsSinceEpoch() - 1, change.atUtc.toMSecsSinceEpoch()});

        {
            test::ZoneScope pinned(zone);
            const LocalDates localDates;
            for (const qint64 ms : moments) {
                const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, rules);
                const QDate expected = local.isValid() ? local.date() : QDate();
                ASSERT_EQ(localDates(DateTime::local(ms)), expected) << zone << " pinned, at " << ms << " ms";
                ASSERT_EQ(localDate(DateTime::local(ms)), expected) << zone << " pinned, at " << ms << " ms";
            }
        }
#ifdef Q_OS_UNIX
        test::SystemZoneScope system(zone);
        const LocalDates localDates;
        for (const qint64 ms : moments) {
            const DateTime moment = DateTime::local(ms);
            ASSERT_EQ(localDates(moment), localDate(moment)) << zone << " at " << ms << " ms";
        }
#endif
    }
}
