/*
 * Checks the rules behind the car screens by passing hand-built records to free functions and
 * comparing the returned numbers, texts and lists with exact expected values. Rules that depend on
 * the current day get the fixed date `today` as an argument, so the results don't change with the
 * calendar. `entry` builds the schedule items for the gauge and warning light tests, and the other
 * tests fill in their records themselves. The last two tests draw a real `ServiceGauge` into an
 * image and look at single pixels, which needs the dashboard theme applied first.
 */
#include "data/care/due.h"
#include "screens/car/car_dashboard.h"
#include "screens/car/car_details.h"
#include "screens/car/fuel_and_costs.h"
#include "screens/car/mileage_history.h"
#include "screens/car/mileage_reminder_bar.h"
#include "screens/car/recalls_card.h"
#include "screens/car/service_gauge.h"
#include "screens/car/service_history.h"
#include "support/printers.h"
#include "themes.h"
#include "widgets/style/app_style.h"
#include "widgets/style/icons.h"

#include <QTime>
#include <cmath>
#include <gtest/gtest.h>

using namespace ulvek;

namespace {

// Decodes as UTF-8 because some expected texts hold characters outside ASCII, such as the middle
// dot and an accented capital. Read as Latin-1, each of those would become two characters and the
// comparison would fail.
QString text(const char* value)
{
    return QString::fromUtf8(value);
}

// A Monday. The weekdays and dates in the expected texts are worked out from it, for example 90
// days later is Sunday, September 13, so changing it means recalculating those texts.
const QDate today(2026, 6, 15);

// The state is stored as given and not worked out from the miles or days left: an item with 0
// miles left is still `ok` here unless the caller passes something else. Tests of the gauges rely
// on that to show where a state comes from.
DueInfo entry(const char* title, std::optional<qint64> milesLeft, std::optional<qint64> intervalMiles,
              std::optional<qint64> daysLeft = std::nullopt, const char* category = "Maintenance",
              DueState state = DueState::ok)
{
    DueInfo info;
    info.item.title = text(title);
    info.item.category = text(category);
    info.item.intervalMiles = intervalMiles;
    info.milesLeft = milesLeft;
    info.state = state;
    // Both dates are set together or not at all, so an item made without days has nothing for the
    // days gauge to measure. With 30 days left the interval runs from December 15, 2025 to July
    // 15, 2026.
    if (daysLeft) {
        info.daysLeft = daysLeft;
        info.lastDate = localAt(today.addMonths(-6));
        info.nextDate = today.addDays(*daysLeft);
    }
    return info;
}

} // namespace

// ---- the gauges

TEST(GaugeFraction, StandsInTheBandOfItsUrgency)
{
    // The dial has three bands. Nothing left gives a fixed 0.05; up to the near value it climbs
    // from 0.1 to 0.25; above that it climbs from 0.25 to 1.0 and stops there. With 250 of 500
    // left: 0.1 + 0.15 * 250 / 500 = 0.175. With 2750 left of 5000: 0.25 + 0.75 * 2250 / 4500 =
    // 0.625. The last two rows are the same rule with a near value of 30.
    const struct {
        qint64 interval, left, nearValue;
        double fraction;
    } cases[] = {
        {5000, -300, 500, 0.05}, // overdue
        {5000, 0, 500, 0.05},    // 0 left is overdue already
        {5000, 1, 500, 0.1 + 0.15 / 500},
        {5000, 250, 500, 0.175},
        {5000, 500, 500, 0.25}, // the end of due soon
        {5000, 501, 500, 0.25 + 0.75 * 1.0 / 4500},
        {5000, 2750, 500, 0.625},
        {5000, 5000, 500, 1.0},
        {5000, 9000, 500, 1.0}, // more than a whole interval
        {300, 900, 500, 1.0},   // an interval within the near value
        {500, 501, 500, 1.0},   // interval minus near value taken as at least 1
        {180, 30, 30, 0.25},
        {180, 31, 30, 0.25 + 0.75 * 1.0 / 150},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(gaugeFraction(c.interval, c.left, c.nearValue), c.fraction, 1e-12)
            << c.interval << " " << c.left << " " << c.nearValue;
}

TEST(GaugeFraction, NeedleAnglesRunClockwiseFromTheLowerLeft)
{
    // The angle is 150 + 240 * fraction degrees, so a quarter gives 210. Screen y grows downwards,
    // which makes growing angles turn clockwise and puts 270 straight up, at (0, -80) from the
    // centre. A full dial stays at 390 and isn't wrapped to 30, so angles keep rising with the
    // fraction.
    const QPointF centre(100, 92);
    const struct {
        double fraction;
        double angle;
        QPointF point;
    } cases[] = {
        {0, 150, centre + QPointF(-std::sqrt(3.0) / 2 * 80, 40)},
        {0.5, 270, centre + QPointF(0, -80)},
        {1, 390, centre + QPointF(std::sqrt(3.0) / 2 * 80, 40)},
        {0.25, 210, centre + QPointF(-std::sqrt(3.0) / 2 * 80, -40)},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(gaugeAngle(c.fraction), c.angle);
        const QPointF at = gaugePoint(centre, 80, c.fraction);
        // The points come out of sines and cosines, so they are compared with a small tolerance.
        EXPECT_NEAR(at.x(), c.point.x(), 1e-9) << c.fraction;
        EXPECT_NEAR(at.y(), c.point.y(), 1e-9) << c.fraction;
    }
}

TEST(GaugeTexts, MilesAndDaysLeft)
{
    // Zero reads differently in the two units: 0 miles left is already overdue, while 0 days left
    // is "Today". Overdue amounts are shown without their minus sign.
    const std::pair<qint64, const char*> miles[] = {
        {1250, "1,250 mi"}, {1, "1 mi"}, {0, "Overdue 0 mi"}, {-300, "Overdue 300 mi"}, {-12500, "Overdue 12,500 mi"}};
    for (const auto& [left, expected] : miles)
        EXPECT_EQ(milesLeftText(left), text(expected)) << left;
    const std::pair<qint64, const char*> days[] = {{-12, "Overdue 12 d"}, {-1, "Overdue 1 d"}, {0, "Today"},
                                                   {1, "1 day"},          {2, "2 days"},       {45, "45 days"}};
    for (const auto& [left, expected] : days)
        EXPECT_EQ(daysLeftText(left), text(expected)) << left;
}

TEST(GaugeTexts, StatesUseTheGaugesOwnThresholds)
{
    // Both ends matter: 0 left is overdue for either near value, and a remainder equal to the near
    // value is still due soon. So an item due today is coloured overdue although `daysLeftText`
    // calls it "Today".
    const struct {
        qint64 left, nearValue;
        DueState state;
    } cases[] = {
        {-5, 500, DueState::overdue},  {0, 500, DueState::overdue}, {1, 500, DueState::dueSoon},
        {500, 500, DueState::dueSoon}, {501, 500, DueState::ok},    {0, 30, DueState::overdue},
        {1, 30, DueState::dueSoon},    {30, 30, DueState::dueSoon}, {31, 30, DueState::ok},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gaugeState(c.left, c.nearValue), c.state) << c.left << " of " << c.nearValue;
}

TEST(GaugeChoice, MilesGaugeSkipsItemsWithoutAnIntervalAndKeepsTheFirstOfEqualOnes)
{
    // The zero interval item has the fewest miles left, 50, and would win if it weren't skipped;
    // an interval of zero gives the dial no scale. Oil and Tires tie at 800, so the choice must
    // replace its candidate only for a strictly smaller value, or Tires would be picked.
    const std::vector<DueInfo> due{entry("No interval", 100, std::nullopt),
                                   entry("Zero interval", 50, 0),
                                   entry("Oil", 800, 5000),
                                   entry("Tires", 800, 7500),
                                   entry("Brakes", 2000, 20000),
                                   entry("No miles", std::nullopt, 5000)};
    const std::optional<DueInfo> next = nextByMiles(due);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->item.title, text("Oil"));

    // The miles gauge uses a near value of 500, so 800 left is `ok`. The needle stands (800 - 500)
    // / (5000 - 500) of the way through the last band, which comes to 0.30.
    const GaugeReading reading = milesGauge(due);
    EXPECT_EQ(reading.label, text("MILES TO SERVICE"));
    EXPECT_EQ(reading.value, text("800 mi"));
    EXPECT_EQ(reading.caption, text("Oil"));
    EXPECT_EQ(reading.state, DueState::ok);
    ASSERT_TRUE(reading.fraction);
    EXPECT_NEAR(*reading.fraction, 0.25 + 0.75 * 300.0 / 4500, 1e-12);

    // The item keeps the default state `ok`, yet the reading below is overdue: the gauge judges by
    // the miles left and ignores the state stored in the item.
    std::vector<DueInfo> estimated{entry("Timing belt", 0, 60000)};
    estimated[0].estimated = true;
    const GaugeReading overdue = milesGauge(estimated);
    EXPECT_EQ(overdue.value, text("Overdue 0 mi"));
    EXPECT_EQ(overdue.caption, text("Timing belt (estimate)"));
    EXPECT_EQ(overdue.state, DueState::overdue);
    EXPECT_DOUBLE_EQ(*overdue.fraction, 0.05);
}

TEST(GaugeChoice, WithoutEntriesBothGaugesAreNotSet)
{
    const std::vector<DueInfo> none{entry("No interval", 100, std::nullopt)};
    // An item with neither a usable interval nor dates must give the same reading as an empty
    // list, for both gauges. Fraction, caption and state are absent rather than zero, since a
    // fraction of 0 would be a real needle position.
    for (const GaugeReading& reading : {milesGauge(none), daysGauge(none), milesGauge({}), daysGauge({})}) {
        EXPECT_EQ(reading.value, text("Not set"));
        EXPECT_FALSE(reading.fraction);
        EXPECT_FALSE(reading.caption);
        EXPECT_FALSE(reading.state);
    }
}

TEST(GaugeChoice, DaysGaugeNeedsBothDatesAndNeverMarksAnEstimate)
{
    // This item has the fewest days left, 3, so it would win if the missing last date didn't rule
    // it out. `entry` fills that date in, so it has to be cleared again here.
    DueInfo noLast = entry("No last date", std::nullopt, std::nullopt, 3);
    noLast.lastDate.reset();
    // Comes last in the list with 30 days against 31, so it is chosen by days left and not by
    // position. Its estimate flag must leave the caption bare, unlike in the miles gauge.
    DueInfo soon = entry("Inspection", std::nullopt, std::nullopt, 30);
    soon.estimated = true;
    const GaugeReading reading = daysGauge({noLast, entry("Later", std::nullopt, std::nullopt, 31), soon});
    EXPECT_EQ(reading.caption, text("Inspection"));
    EXPECT_EQ(reading.value, text("30 days"));
    EXPECT_EQ(reading.state, DueState::dueSoon);
    // Exactly at the near value of 30 days, so the needle is at 0.25 whatever the length of the
    // interval.
    EXPECT_NEAR(*reading.fraction, 0.25, 1e-12);
}

// The interval counts calendar dates: across the spring clock change the month still has its 31 days
// (midnight to midnight is an hour short of them).
TEST(GaugeChoice, IntervalDaysCountsCalendarDatesAcrossAClockChange)
{
    // Dividing elapsed time by 24 hours would lose a day in the second row, where 11 at night on
    // March 1 to midnight on April 1 is about 30 days. The last two rows, with the next date equal
    // to or before the last, are raised to 1 so that the gauge never divides by zero or a negative
    // interval.
    const struct {
        QDate last;
        int lastHour;
        QDate next;
        qint64 days;
    } cases[] = {
        {QDate(2026, 3, 1), 0, QDate(2026, 4, 1), 31},   // spring forward in between
        {QDate(2026, 3, 1), 23, QDate(2026, 4, 1), 31},  // late in the day: still the date that counts
        {QDate(2026, 10, 1), 9, QDate(2026, 11, 1), 31}, // fall back in between
        {QDate(2026, 6, 15), 9, QDate(2026, 6, 15), 1},  // at least one day
        {QDate(2026, 6, 15), 9, QDate(2026, 6, 1), 1},
    };
    for (const auto& c : cases) {
        DueInfo info;
        info.lastDate = localAt(c.last, c.lastHour);
        info.nextDate = c.next;
        EXPECT_EQ(intervalDays(info), c.days) << c.last.toString(Qt::ISODate).toStdString();
    }
}

// ---- the warning lights

TEST(WarningLights, FollowTheWorstKnownStateOfEachCategory)
{
    // The worst state wins within a category, and unknown ones don't take part. Maintenance has
    // due soon, ok and unknown and shows due soon; Inspection has nothing but an unknown state, so
    // its light has no state and reads as not set up.
    const std::vector<DueInfo> due{
        entry("Oil", 100, 5000, std::nullopt, "Maintenance", DueState::dueSoon),
        entry("Tires", 100, 5000, std::nullopt, "Maintenance", DueState::ok),
        entry("Unknown", 100, 5000, std::nullopt, "Maintenance", DueState::unknown),
        entry("Inspection", 100, 5000, std::nullopt, "Inspection", DueState::unknown),
        entry("Squeak", 100, 5000, std::nullopt, "Repair", DueState::overdue),
        entry("Lower case", 100, 5000, std::nullopt, "repair", DueState::ok),
    };
    // Of the three warranties the one with the latest end is named in the tooltip, 90 days after
    // `today`. It is last in the list, so taking the first active one would show June 15 instead.
    ServiceRecord endsToday{.warrantyEnd = localAt(today, 23)};
    ServiceRecord endsLater{.warrantyEnd = localAt(today.addDays(90))};
    ServiceRecord ended{.warrantyEnd = localAt(today.addDays(-1))};
    const std::vector<LightSpec> lights = warningLights(due, {ended, endsToday, endsLater}, today);
    const std::vector<LightSpec> expected{
        {glyph::build, text("SERVICE"), DueState::dueSoon, text("Maintenance: due soon")},
        {glyph::carRepair, text("REPAIR"), DueState::overdue, text("Repairs: overdue")},
        {glyph::checklist, text("INSPECTION"), std::nullopt, text("Inspection: not set up")},
        {glyph::verified, text("WARRANTY"), DueState::ok, text("Warranty to Sun, Sep 13, 2026")},
    };
    EXPECT_EQ(lights, expected);
}

TEST(WarningLights, WithoutScheduleOrWarrantyThereIsNoRepairLightAndTheRestAreUnlit)
{
    // The warranty ended yesterday at 11 at night. It must count as over, because the end is
    // compared by date and not by hours passed.
    const std::vector<LightSpec> lights =
        warningLights({}, {ServiceRecord{.warrantyEnd = localAt(today.addDays(-1), 23)}}, today);
    // Stops the test on a wrong count, since the lines below index into the list.
    ASSERT_EQ(lights.size(), 3u);
    EXPECT_EQ(lights[0].tooltip, text("Maintenance: not set up"));
    EXPECT_EQ(lights[1].label, text("INSPECTION"));
    EXPECT_EQ(lights[2].tooltip, text("No active warranty logged"));
    for (const LightSpec& light : lights)
        EXPECT_FALSE(light.state) << light.label.toStdString();

    const std::vector<LightSpec> good =
        warningLights({entry("Oil", 100, 5000, std::nullopt, "Maintenance", DueState::ok)}, {}, today);
    EXPECT_EQ(good[0].tooltip, text("Maintenance: all good"));
}

// ---- the reminder bar

TEST(MileageReminder, TextsForOffDueAndNotDue)
{
    // `updatedAt` is put 400 days back on purpose: if it were used while the odometer date is
    // known, every car with a reminder would be due and its text would say 400 days.
    const auto car = [](std::optional<const char*> reminder, int updatedDaysAgo, int hour = 18) {
        Vehicle v;
        v.mileageReminder = reminder ? std::optional(text(*reminder)) : std::nullopt;
        v.odometerUpdatedAt = localAt(today.addDays(-updatedDaysAgo), hour);
        v.updatedAt = localAt(today.addDays(-400));
        return v;
    };
    // The next check is the odometer date plus one period, and it is due once that day is reached.
    // Three days ago is June 12, so a week later is June 19 and a month later July 12. Seven days
    // ago is June 8, which makes today the due day, even though the update at 11 at night is less
    // than seven full days old.
    const struct {
        Vehicle vehicle;
        bool due;
        const char* text;
    } cases[] = {
        {car(std::nullopt, 3), false, "Mileage reminder is off"},
        {car("weekly", 3), false, "Mileage reminder: every week, next on Fri, Jun 19, 2026"},
        {car("monthly", 3), false, "Mileage reminder: every month, next on Sun, Jul 12, 2026"},
        {car("quarterly", 3), false, "Mileage reminder: every 3 months, next on Sat, Sep 12, 2026"},
        {car("weekly", 7, 23), true, "Time to update the mileage. Last updated 7 days ago."},
        {car("weekly", 8), true, "Time to update the mileage. Last updated 8 days ago."},
        {car("monthly", 40), true, "Time to update the mileage. Last updated 40 days ago."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mileageCheckDue(c.vehicle, today), c.due) << c.text;
        EXPECT_EQ(mileageReminderText(c.vehicle, today), text(c.text));
    }
    // Counted from the car's last change when the odometer date is missing.
    Vehicle noDate;
    noDate.mileageReminder = text("weekly");
    // June 14 plus a week is June 21, so nothing is due yet. The later value, June 5, was due on
    // June 12.
    noDate.updatedAt = localAt(today.addDays(-1));
    EXPECT_FALSE(mileageCheckDue(noDate, today));
    noDate.updatedAt = localAt(today.addDays(-10));
    EXPECT_EQ(mileageReminderText(noDate, today), text("Time to update the mileage. Last updated 10 days ago."));
}

TEST(MileageReminder, LabelsOfTheStoredValues)
{
    // A stored value outside the three known periods is shown as "Off", the same as no value, and
    // is never shown raw.
    const std::pair<std::optional<const char*>, const char*> cases[] = {
        {"weekly", "Every week"}, {"monthly", "Every month"}, {"quarterly", "Every 3 months"},
        {"off", "Off"},           {"yearly", "Off"},          {std::nullopt, "Off"}};
    for (const auto& [value, label] : cases)
        EXPECT_EQ(mileageReminderLabel(value ? std::optional(text(*value)) : std::nullopt), text(label));
}

// ---- car details and the last-done row

TEST(CarDetails, PairsInOrderLeavingOutOnlyWhatIsNotSet)
{
    Vehicle car;
    car.nickname = text("");
    car.engine = text("V6");
    car.vin = text("1HGCM82633A004352");
    // The date is stored with a time of day, but only the calendar date appears in the pair.
    car.purchaseDate = localAt(QDate(2024, 1, 5));
    const std::vector<std::pair<QString, QString>> expected{{text("Nickname"), text("")},
                                                            {text("Engine"), text("V6")},
                                                            {text("VIN"), text("1HGCM82633A004352")},
                                                            {text("Purchased"), text("Fri, Jan 5, 2024")}};
    EXPECT_EQ(carDetailPairs(car), expected);
    // A car with no field set gives an empty list, not labels without values.
    EXPECT_TRUE(carDetailPairs(Vehicle{}).empty());
}

TEST(CarDetails, LastOfACategoryIsTheFirstInTheListsOrder)
{
    // The records carry no dates or odometer readings: the function takes the first match and
    // compares nothing. Callers must therefore pass the list newest first, or they get an older
    // service.
    const std::vector<ServiceRecord> newestFirst{
        {.id = text("a"), .category = text("Maintenance"), .title = text("Higher odometer")},
        {.id = text("b"), .category = text("Maintenance"), .title = text("Same day, fewer miles")},
        {.id = text("c"), .category = text("Repair"), .title = text("Brakes")}};
    EXPECT_EQ(lastOfCategory(newestFirst, text("Maintenance"))->id, text("a"));
    EXPECT_EQ(lastOfCategory(newestFirst, text("Repair"))->id, text("c"));
    EXPECT_FALSE(lastOfCategory(newestFirst, text("Inspection")));
}

// ---- recalls

TEST(RecallTexts, TitlesFromComponents)
{
    // The text is lowercased, its first character capitalised, and a space put after each colon
    // without looking for one already there, hence the two spaces in the third row. Markup is kept
    // as ordinary characters; its opening bracket is the first character, so no letter gets a
    // capital. The last row needs case conversion that knows accented letters.
    const std::pair<const char*, const char*> cases[] = {
        {"", "Recall"},
        {"AIR BAGS:FRONTAL", "Air bags: frontal"},
        {"AIR BAGS: FRONTAL", "Air bags:  frontal"},
        {"SEAT BELTS:FRONT:BUCKLE", "Seat belts: front: buckle"},
        {"<b>FUEL</b> SYSTEM", "<b>fuel</b> system"},
        {"électrique", "Électrique"},
    };
    for (const auto& [component, title] : cases)
        EXPECT_EQ(recallTitle(text(component)), text(title)) << component;
}

TEST(RecallTexts, SubtitleAndSummary)
{
    // Date and campaign number are each optional, and the separator appears only between two
    // present parts. With neither there is no subtitle at all.
    EXPECT_EQ(recallSubtitle(Recall{.campaignNumber = text("24V123000"), .reportDate = QDate(2024, 3, 12)}),
              text("Tue, Mar 12, 2024  \u00B7  Recall 24V123000"));
    EXPECT_EQ(recallSubtitle(Recall{.campaignNumber = text("24V123000")}), text("Recall 24V123000"));
    EXPECT_EQ(recallSubtitle(Recall{.reportDate = QDate(2024, 3, 12)}), text("Tue, Mar 12, 2024"));
    EXPECT_FALSE(recallSubtitle(Recall{}));

    // No result and an empty result differ: the first means no lookup has been made and invites
    // one, the second says the lookup found nothing.
    EXPECT_EQ(recallsSummary(std::nullopt),
              text("See whether the maker has recalled this model to fix a safety problem. Recall repairs are free at "
                   "the dealer."));
    const QString label = text("2019 Toyota Camry");
    EXPECT_EQ(recallsSummary(RecallResult{label, {}}), text("No recalls found for the 2019 Toyota Camry."));
    EXPECT_EQ(recallsSummary(RecallResult{label, {Recall{}}}),
              text("1 recall for the 2019 Toyota Camry, newest first."));
    EXPECT_EQ(recallsSummary(RecallResult{label, {Recall{}, Recall{}}}),
              text("2 recalls for the 2019 Toyota Camry, newest first."));
}

TEST(RecallTexts, SectionsPutTheImportantNotesFirstAndLeaveOutEmptyTexts)
{
    // The two warnings are separate sections under the same heading, with the one against driving
    // first. The consequence isn't set here, so its section is missing between the problem and the
    // fix.
    const Recall both{.summary = text("Wrong"), .remedy = text("Fixed"), .parkIt = true, .parkOutSide = true};
    const std::vector<RecallSection> expected{
        {text("Important"), text("NHTSA says don't drive this car until the recall is fixed.")},
        {text("Important"),
         text("NHTSA says to park this car outside, away from buildings, until the recall is fixed.")},
        {text("What's wrong"), text("Wrong")},
        {text("The fix"), text("Fixed")},
    };
    EXPECT_EQ(recallSections(both), expected);
    EXPECT_EQ(recallSections(Recall{.consequence = text("Crash")}),
              (std::vector<RecallSection>{{text("What could happen"), text("Crash")}}));
    EXPECT_TRUE(recallSections(Recall{}).empty());
}

// ---- the histories

TEST(HistoryTexts, MilesRoundHalvesAwayFromZeroAndMonthTooltips)
{
    // The negative case rules out adding a half and rounding down, which would turn -0.5 into 0.
    // NaN needs its own branch, because converting it to an integer is undefined in C++.
    EXPECT_EQ(roundMiles(1234.5), 1235);
    EXPECT_EQ(roundMiles(1234.49), 1234);
    EXPECT_EQ(roundMiles(-0.5), -1);
    EXPECT_EQ(roundMiles(std::nan("")), 0);
    EXPECT_EQ(monthTooltip({QDate(2026, 1, 1), 1234.5}), text("January 2026: 1,235 mi"));
    EXPECT_EQ(monthTooltip({QDate(2025, 12, 1), 0}), text("December 2025: 0 mi"));

    // Each month has its own figure, so a window shifted by a month is noticed: December to May
    // would sum to 645 instead of 651.
    MileageStats stats;
    for (int i = 0; i < 12; ++i)
        stats.months.push_back({QDate(2025, 7, 1).addMonths(i), 100.0 + i});
    // July 2025 to June 2026: January to June are this year's.
    EXPECT_DOUBLE_EQ(milesThisYear(stats, today), 106 + 107 + 108 + 109 + 110 + 111);
}

TEST(HistoryTexts, FillUpLinesWideAndNarrow)
{
    // The price per gallon isn't stored but worked out: 35.50 / 10 = 3.55. The wide form puts all
    // figures in the title; the narrow one moves gallons, cost and price to the front of the
    // subtitle, ahead of the partial fill note and the station.
    const FuelEntry fill{.fillDate = localAt(QDate(2026, 6, 1)),
                         .odometer = 12345,
                         .gallons = 10,
                         .totalCost = 35.5,
                         .fullTank = false,
                         .station = text("Costco")};
    const FuelLineText wide = fuelLineText(fill, false);
    EXPECT_EQ(wide.title,
              text("Mon, Jun 1, 2026  \u00B7  12,345 mi  \u00B7  10.00 gal  \u00B7  $35.50  \u00B7  $3.55/gal"));
    EXPECT_EQ(wide.subtitle, text("Partial fill  \u00B7  Costco"));
    const FuelLineText narrow = fuelLineText(fill, true);
    EXPECT_EQ(narrow.title, text("Mon, Jun 1, 2026  \u00B7  12,345 mi"));
    EXPECT_EQ(narrow.subtitle,
              text("10.00 gal  \u00B7  $35.50  \u00B7  $3.55/gal  \u00B7  Partial fill  \u00B7  Costco"));

    // Without a cost both the cost and the price per gallon are left out, while gallons are
    // printed even when 0. A full tank and no station leave the subtitle with nothing to say.
    const FuelEntry bare{.fillDate = localAt(QDate(2026, 6, 1)), .odometer = 5, .gallons = 0, .fullTank = true};
    EXPECT_EQ(fuelLineText(bare, false).title, text("Mon, Jun 1, 2026  \u00B7  5 mi  \u00B7  0.00 gal"));
    EXPECT_EQ(fuelLineText(bare, false).subtitle, text(""));
    // The second argument only moves the unit to a line of its own; the number keeps one decimal.
    EXPECT_EQ(mpgText(28.44, false), text("28.4 MPG"));
    EXPECT_EQ(mpgText(28.45, true), text("28.5\nMPG"));
}

TEST(HistoryTexts, LastPriceIsTheFirstFillUpThatHasOne)
{
    // The newest has no cost and the next has 0 gallons, which would mean dividing by zero, so
    // both are passed over. The third gives 30 / 8 = 3.75.
    const std::vector<FuelEntry> newestFirst{
        {.gallons = 10}, {.gallons = 0, .totalCost = 20.0}, {.gallons = 8, .totalCost = 30.0}};
    EXPECT_DOUBLE_EQ(*lastPricePerGallon(newestFirst), 3.75);
    EXPECT_FALSE(lastPricePerGallon({{.gallons = 10}}));
}

TEST(HistoryTexts, ServiceCardLines)
{
    // The odometer is grouped by thousands but the cost isn't, so 1234.5 is written with two
    // decimals and no comma.
    ServiceRecord service{.serviceDate = localAt(QDate(2026, 5, 2)), .odometer = 41000, .cost = 1234.5};
    EXPECT_EQ(serviceDetailLine(service), text("Sat, May 2, 2026  \u00B7  41,000 mi  \u00B7  $1234.50"));
    EXPECT_FALSE(serviceShopLine(service));
    service.cost.reset();
    service.advisor = text("Dana");
    EXPECT_EQ(serviceDetailLine(service), text("Sat, May 2, 2026  \u00B7  41,000 mi"));
    EXPECT_EQ(serviceShopLine(service), text("Advisor: Dana"));
    service.shop = text("Main Street Auto");
    EXPECT_EQ(serviceShopLine(service), text("Main Street Auto  \u00B7  Advisor: Dana"));

    // A warranty runs through its whole last day: an end stamped at midnight this morning is still
    // active, while one stamped at 11 last night is over.
    service.warrantyEnd = localAt(today, 0);
    EXPECT_TRUE(warrantyActive(service, today));
    service.warrantyEnd = localAt(today.addDays(-1), 23);
    EXPECT_FALSE(warrantyActive(service, today));
}

TEST(HistoryTexts, ShownServicesFilterByCategoryAndTrimmedQuery)
{
    // The search ignores case and looks in the title and the shop. "brakes" finds the third record
    // by its shop alone and misses "Brake pads"; "brake" within Maintenance finds the first and
    // third, with the second ruled out by its category.
    const std::vector<ServiceRecord> services{
        {.id = text("1"), .category = text("Maintenance"), .title = text("Brake pads")},
        {.id = text("2"), .category = text("Repair"), .title = text("Brakes squeal")},
        {.id = text("3"), .category = text("Maintenance"), .title = text("Oil"), .shop = text("Brakes Plus")},
        {.id = text("4"), .category = text("Inspection"), .title = text("State inspection")},
    };
    // Joins the ids into one text, so each check covers the order as well as the selection.
    const auto ids = [](const std::vector<ServiceRecord>& shown) {
        QStringList list;
        for (const ServiceRecord& service : shown)
            list << service.id;
        return list.join(QLatin1Char(','));
    };
    EXPECT_EQ(ids(shownServices(services, std::nullopt, text(""))), text("1,2,3,4"));
    EXPECT_EQ(ids(shownServices(services, std::nullopt, text("  brakes  "))), text("2,3"));
    EXPECT_EQ(ids(shownServices(services, text("Maintenance"), text("brake"))), text("1,3"));
    EXPECT_EQ(ids(shownServices(services, text("Other"), text(""))), text(""));
}

// ---- the dial as drawn

namespace {

// Adds up the differences of the three colour channels, so 60 may be spread over them or sit in
// one. The slack leaves room for pixels blended by smooth drawing.
bool near(const QColor& a, const QColor& b, int tolerance = 60)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

TEST(ServiceGaugeDrawing, TheNeedlePointsAtItsFractionInTheColourOfItsState)
{
    // The expected colours come from the same palette, so the theme must be in force before a
    // gauge is drawn. It applies to the whole application and isn't put back afterwards.
    applyDashboardTheme(darkPalette());
    const struct {
        double fraction;
        DueState state;
        QColor color;
    } cases[] = {
        {0.05, DueState::overdue, darkPalette().bad},
        {0.2, DueState::dueSoon, darkPalette().warn},
        {0.5, DueState::ok, darkPalette().good},
        {0.9, DueState::ok, darkPalette().good},
    };
    for (const auto& c : cases) {
        ServiceGauge gauge;
        // The centre and radius used below have to match the drawn size, so the size is set before
        // the picture is taken.
        gauge.resize(200, ServiceGauge::gaugeHeight);
        gauge.setReading({text("MILES TO SERVICE"), c.fraction, text("x"), std::nullopt, c.state});
        EXPECT_EQ(gauge.needleColor(), c.color);
        // `grab` draws the widget without showing it. The sample points are in widget coordinates
        // and fit the image's pixels at a device pixel ratio of 1.
        const QImage image = gauge.grab().toImage();
        // Measured 30 pixels short of the radius, so the sample falls along the needle and away
        // from the rim.
        const QPoint onNeedle = gaugePoint(gauge.centre(), gauge.radius() - 30, c.fraction).toPoint();
        EXPECT_TRUE(near(image.pixelColor(onNeedle), c.color)) << c.fraction;
        // Opposite the needle, across the hub, the face is empty.
        const QPoint across =
            gaugePoint(gauge.centre(), gauge.radius() - 30, c.fraction + 0.5 > 1 ? c.fraction - 0.5 : c.fraction + 0.5)
                .toPoint();
        // This point is half the scale away, a turn of 120 degrees, and stays within 0 to 1: 0.05
        // goes to 0.55 and 0.9 to 0.4. It shows that the colour at the first point comes from the
        // needle and doesn't fill the face.
        EXPECT_FALSE(near(image.pixelColor(across), c.color)) << c.fraction;
        EXPECT_EQ(gauge.accessibleName(), text("MILES TO SERVICE: x"));
    }
}

TEST(ServiceGaugeDrawing, AnEmptyDialHasNoNeedleNorHub)
{
    applyDashboardTheme(darkPalette());
    ServiceGauge gauge;
    gauge.resize(200, ServiceGauge::gaugeHeight);
    gauge.setReading({text("DAYS TO SERVICE"), std::nullopt, text("Not set"), std::nullopt, std::nullopt});
    const QImage image = gauge.grab().toImage();
    // A tolerance of 10 asks for nearly the exact colour. With the default of 60, a face colour
    // merely similar to one of these two would count as a match and fail the test.
    EXPECT_FALSE(near(image.pixelColor(gauge.centre().toPoint()), darkPalette().track, 10));
    EXPECT_FALSE(near(image.pixelColor(gauge.centre().toPoint()), darkPalette().textFaint, 10));
    // The reading has no caption, so the gauge shows its own fallback text in that place.
    EXPECT_EQ(gauge.shownCaption(), ServiceGauge::noCaptionText());
}
