/*
 * Tests the path from garage records to booked notifications, mostly at one fixed moment, noon on
 * 5 March 2024. The first tests hand alerts straight to a Notifier and compare the calls its
 * recording backend received. The next run keepRemindersBooked over a temporary database with a
 * planner that stores what it is given. The rest call the functions that work out reminders,
 * alerts and driving rates with hand-built records, and a final test joins real planning, database
 * and notifier. Notifier, alerts and day counts must share the fixed moment, because an alert
 * counts as past or future against it.
 */
#include "build_settings.h"
#include "data/care/reminder_booking.h"
#include "data/care/reminders.h"
#include "support/async.h"
#include "support/log_capture.h"
#include "support/printers.h"
#include "support/recording_notifications.h"
#include "support/temp_garage.h"
#include "support/zone_scope.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

// Dates in failure messages as dates; file-local, as other suites may print them their own way.
[[maybe_unused]] static void PrintTo(const QDate& date, std::ostream* out)
{
    *out << date.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

using namespace ulvek;
using test::await;
using test::LogCapture;
using test::RecordingNotifications;
using Answer = RecordingNotifications::Answer;

namespace {

// Made when asked, not at start-up: local times need the zone the test main sets.
DateTime fixedBookingNow()
{
    return localAt(2024, 3, 5, 12);
}

// Offsets are whole hours from the fixed moment, so a negative one gives a past alert and 0 gives
// the very moment the notifier takes for now, which it treats as no longer bookable.
Alert alertIn(qint64 hours, const QString& title)
{
    return {fixedBookingNow().addSeconds(hours * 3600), title, QStringLiteral("Body of ") + title};
}

// A recording backend and a notifier over it, on a fixed clock.
struct Booker {
    // Declared before the notifier, which is built over it: members are initialised in this order
    // and destroyed in reverse.
    RecordingNotifications backend;
    Notifier notifier{backend, reminderIdentity(), fixedBookingNow};

    // The backend has a clock of its own; it must show the same moment as the notifier's, or the
    // two would disagree about what lies ahead.
    Booker() { backend.clock = fixedBookingNow; }
    QStringList titles() const
    {
        // The backend's container is walked in order of id, so the list also shows in which order
        // the alerts were given their ids.
        QStringList titles;
        for (const auto& [id, booked] : backend.booked)
            titles << booked.title;
        return titles;
    }
};

// Builds the expected call list in the same type as callsOf returns, so that a mismatch compares
// and prints as two string lists.
QStringList calls(std::initializer_list<const char*> names)
{
    QStringList list;
    for (const char* name : names)
        list << QString::fromLatin1(name);
    return list;
}

QStringList callsOf(const RecordingNotifications& backend)
{
    return QStringList(backend.calls.begin(), backend.calls.end());
}

} // namespace

// ---- the notifier

TEST(Notifier, CancelsAllThenBooksEachFutureAlertInUtcWithIdsFromOne)
{
    Booker booker;
    // Five alerts go in and three are booked: the one an hour ago and the one at this very moment
    // are skipped. The others take ids in the order given, not by date, so B at 48 hours gets id 2
    // and C at 24 hours gets id 3.
    await(booker.notifier.book({alertIn(2, QStringLiteral("A")), alertIn(-1, QStringLiteral("past")),
                                alertIn(0, QStringLiteral("this very moment")), alertIn(48, QStringLiteral("B")),
                                alertIn(24, QStringLiteral("C"))}));

    EXPECT_EQ(callsOf(booker.backend), calls({"initialise", "cancelAll", "schedule 1", "schedule 2", "schedule 3"}));
    ASSERT_EQ(booker.backend.booked.size(), 3u);
    // The instant stays the same and only its form changes to UTC: 2 * 3600 * 1000 = 7,200,000 ms
    // after the fixed noon.
    EXPECT_EQ(booker.backend.booked.at(1),
              (RecordingNotifications::Scheduled{1, QStringLiteral("A"), QStringLiteral("Body of A"),
                                                 DateTime::utc(fixedBookingNow().msSinceEpoch + 2 * 3600 * 1000)}));
    EXPECT_EQ(booker.titles(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));

    // Posted as the program, with the fixed activator GUID.
    ASSERT_EQ(booker.backend.identities.size(), 1u);
    const NotificationIdentity& identity = booker.backend.identities.front();
    EXPECT_EQ(identity.appName, QStringLiteral("Ulvek"));
    EXPECT_EQ(identity.appUserModelId, QStringLiteral("Quendle.App"));
    EXPECT_EQ(identity.toastActivatorId, QString::fromUtf8(build::toastActivatorId));
    // The comparison above would pass with a malformed constant on both sides. This checks the
    // form itself: upper-case hex digits in groups of 8, 4, 4, 4 and 12, without braces.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(identity.toastActivatorId)
                    .hasMatch());

    // Initialised once in a run; a later booking replaces the earlier one.
    await(booker.notifier.book({alertIn(5, QStringLiteral("D"))}));
    EXPECT_EQ(booker.backend.count(QStringLiteral("initialise")), 1);
    EXPECT_EQ(booker.titles(), QStringList{QStringLiteral("D")});
}

TEST(Notifier, BooksAtMostSixtyAndSkippedAlertsUseNoId)
{
    Booker booker;
    // One past alert stands before 70 future ones. If it used up an id, the title "1" would sit at
    // id 2; if it counted towards the limit, only 59 would be booked.
    std::vector<Alert> alerts{alertIn(-5, QStringLiteral("past"))};
    for (int i = 1; i <= 70; ++i)
        alerts.push_back(alertIn(i, QString::number(i)));
    await(booker.notifier.book(alerts));

    ASSERT_EQ(booker.backend.booked.size(), 60u);
    EXPECT_EQ(booker.backend.booked.begin()->first, 1);
    EXPECT_EQ(booker.backend.booked.rbegin()->first, 60);
    EXPECT_EQ(booker.backend.booked.at(1).title, QStringLiteral("1"));
    // The limit keeps the first 60 in the order given, so titles 61 to 70 are the ones dropped.
    EXPECT_EQ(booker.backend.booked.at(60).title, QStringLiteral("60"));
}

TEST(Notifier, ABookingWaitsForTheOneBeforeAndReplacesIt)
{
    Booker booker;
    // Keeps the first initialise call open until answerHeld, so that the second booking is asked
    // for while the first is still under way.
    booker.backend.answers = {Answer::held};
    QFuture<void> first = booker.notifier.book({alertIn(1, QStringLiteral("A")), alertIn(2, QStringLiteral("B"))});
    QFuture<void> second = booker.notifier.book({alertIn(3, QStringLiteral("C"))});
    // Waiting for the held call proves that the first booking has started; settling then gives the
    // second a chance to start too early. Without both, the short call list below could merely
    // mean that nothing had run yet.
    ASSERT_TRUE(test::spinUntil([&] { return booker.backend.holding(); }));
    test::settle();
    EXPECT_EQ(callsOf(booker.backend), calls({"initialise"}));
    EXPECT_FALSE(first.isFinished());
    EXPECT_FALSE(second.isFinished());

    booker.backend.answerHeld(true);
    // Waiting for the second alone is enough, as it may not start before the first is done; the
    // next line checks just that.
    await(second);
    EXPECT_TRUE(first.isFinished());
    // Never interleaved: the first booking ran whole, then the second.
    EXPECT_EQ(callsOf(booker.backend),
              calls({"initialise", "cancelAll", "schedule 1", "schedule 2", "cancelAll", "schedule 1"}));
    EXPECT_EQ(booker.titles(), QStringList{QStringLiteral("C")});
}

TEST(Notifier, AnInitialisationThatIsNotReadyBooksNothingAndTheNextTriesAfresh)
{
    // Only a failure is logged. An answer of not ready, or none at all, ends the booking silently,
    // but in all three cases neither cancelAll nor any schedule call may follow.
    const struct {
        Answer answer;
        const char* logged; // nullptr: nothing
    } cases[] = {
        {Answer::notReady, nullptr},
        {Answer::noResult, nullptr},
        {Answer::fails, "Could not book reminders: the plug-in is broken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.answer));
        Booker booker;
        // Answers are used up one per initialise call. Once the list is empty the backend reports
        // ready, which is why the second booking below succeeds.
        booker.backend.answers = {c.answer};
        // Made anew for each case, so that the message of one case is not counted in another.
        LogCapture log;
        await(booker.notifier.book({alertIn(1, QStringLiteral("A"))}));
        EXPECT_EQ(callsOf(booker.backend), calls({"initialise"}));
        EXPECT_TRUE(booker.backend.booked.empty());
        // For the silent cases the expected list is empty, so this also fails if anything with
        // that prefix is logged.
        EXPECT_EQ(log.startingWith(QStringLiteral("Could not book reminders: ")),
                  c.logged ? QStringList{QString::fromLatin1(c.logged)} : QStringList{});

        await(booker.notifier.book({alertIn(1, QStringLiteral("A"))}));
        // The second initialise shows that an unsuccessful one is not remembered as done, unlike a
        // successful one, which serves all later bookings.
        EXPECT_EQ(callsOf(booker.backend), calls({"initialise", "initialise", "cancelAll", "schedule 1"}));
        EXPECT_EQ(booker.titles(), QStringList{QStringLiteral("A")});
    }
}

// Left waiting, it would hold up every later booking for the rest of the run.
TEST(Notifier, AnInitialisationThatNeverAnswersCountsAsFailedAfterTenSeconds)
{
    Booker booker;
    booker.backend.answers = {Answer::never};
    LogCapture log;
    QFuture<void> first = booker.notifier.book({alertIn(1, QStringLiteral("A"))});
    QFuture<void> second = booker.notifier.book({alertIn(1, QStringLiteral("B"))});
    // The fixed clock never moves, so the ten seconds have to pass in real time. The limit of
    // 60,000 ms leaves ample room for them on a slow machine.
    ASSERT_TRUE(test::spinUntil([&] { return second.isFinished(); }, 60000));

    EXPECT_TRUE(first.isFinished());
    EXPECT_EQ(
        log.startingWith(QStringLiteral("Could not book reminders: ")),
        QStringList{QStringLiteral("Could not book reminders: the notification service did not answer within 10 s")});
    // The first initialise belongs to A, which was given up before it cancelled or scheduled
    // anything; the rest is B's booking, starting from the beginning.
    EXPECT_EQ(callsOf(booker.backend), calls({"initialise", "initialise", "cancelAll", "schedule 1"}));
    EXPECT_EQ(booker.titles(), QStringList{QStringLiteral("B")});
}

TEST(Notifier, AFailureKeepsWhatWasBookedLogsItAndTheNextBookingStartsAfresh)
{
    Booker booker;
    // Scheduling id 5 fails once: the same eight alerts go through in the second booking below
    // without this being reset.
    booker.backend.failSchedule = 5;
    std::vector<Alert> alerts;
    for (int i = 1; i <= 8; ++i)
        alerts.push_back(alertIn(i, QString::number(i)));
    LogCapture log;
    await(booker.notifier.book(alerts));
    // Nothing is rolled back: ids 1 to 4 stay booked, and 6 to 8 are not tried after the failure
    // at 5.
    EXPECT_EQ(booker.titles(),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));
    EXPECT_EQ(booker.backend.calls.back(), QStringLiteral("schedule 5"));
    EXPECT_EQ(log.startingWith(QStringLiteral("Could not book reminders: ")),
              QStringList{QStringLiteral("Could not book reminders: cannot schedule")});

    await(booker.notifier.book(alerts));
    // A failed schedule call also discards the initialised state, so the second booking
    // initialises again; it then cancels the four left over and books all eight.
    EXPECT_EQ(booker.backend.count(QStringLiteral("initialise")), 2);
    EXPECT_EQ(booker.backend.booked.size(), 8u);

    // A failure to cancel books nothing over what is there.
    booker.backend.failCancel = true;
    await(booker.notifier.book({alertIn(1, QStringLiteral("new"))}));
    // With cancelAll as the last call, nothing was scheduled. Going on after a failed cancel would
    // mix new alerts with old ones under the same ids.
    EXPECT_EQ(booker.backend.calls.back(), QStringLiteral("cancelAll"));
    // The capture still holds the message of the failed schedule call, so the new one is the
    // second.
    EXPECT_EQ(log.startingWith(QStringLiteral("Could not book reminders: ")).size(), 2);
    EXPECT_EQ(log.startingWith(QStringLiteral("Could not book reminders: ")).back(),
              QStringLiteral("Could not book reminders: cannot cancel"));
    booker.backend.failCancel = false;
    await(booker.notifier.book({alertIn(1, QStringLiteral("new"))}));
    // Three initialise calls for four bookings: the first, the one after the failed schedule and
    // this one after the failed cancel. The booking whose cancel failed followed a good one and
    // needed none.
    EXPECT_EQ(booker.backend.count(QStringLiteral("initialise")), 3);
    EXPECT_EQ(booker.titles(), QStringList{QStringLiteral("new")});
}

// ---- keeping the reminders booked

namespace {

// Plans one alert a day ahead per car, named after its model, and keeps what each plan was given.
struct RecordingPlanner {
    // Holds a copy of the records for each plan, in order, so its size is also the number of plans
    // made so far.
    std::vector<GarageRecords> seen;

    AlertPlanner planner()
    {
        // Captures this, so the RecordingPlanner must stay in place and outlive whatever holds the
        // returned function. That is why the tests stop the watching, or destroy the database,
        // before it goes.
        return [this](const GarageRecords& records) {
            seen.push_back(records);
            std::vector<Alert> alerts;
            // 24 hours ahead is in the future for the fixed clock, so the notifier books every car
            // and the booked titles show which cars the plan saw.
            for (const Vehicle& car : records.vehicles)
                alerts.push_back(alertIn(24, car.model));
            return alerts;
        };
    }
    bool waitFor(std::size_t plans, int limitMs = 20000)
    {
        // The number is the total since the start, not the plans still to come. More plans than
        // asked for also pass, so tests that need an exact count settle and then compare
        // seen.size().
        return test::spinUntil([&] { return seen.size() >= plans; }, limitMs);
    }
};

VehiclesCompanion car(const char* model, qint64 odometer = 1000)
{
    return {.brandId = QStringLiteral("toyota"), .model = QString::fromLatin1(model), .odometer = odometer};
}

// Row counts of the five watched tables, in the order in which the tests' expected values are
// written.
struct Sizes {
    std::size_t vehicles, schedules, services, fuel, readings;
    bool operator==(const Sizes&) const = default;
};

Sizes sizesOf(const GarageRecords& records)
{
    return {records.vehicles.size(), records.schedules.size(), records.services.size(), records.fuel.size(),
            records.readings.size()};
}

void PrintTo(const Sizes& s, std::ostream* out)
{
    *out << s.vehicles << " cars, " << s.schedules << " items, " << s.services << " services, " << s.fuel
         << " fill-ups, " << s.readings << " readings";
}

} // namespace

TEST(KeepRemindersBooked, BooksFromAllFiveTablesOnceAllHaveDeliveredAndThenOnlyAfterChanges)
{
    test::TempGarage garage;
    auto database = garage.open();
    const Vehicle added = await(database->addVehicle(car("Corolla")));
    await(database->addScheduleItems({ScheduleItemsCompanion::insert(added.id, QStringLiteral("Oil change"),
                                                                     QStringLiteral("Maintenance"), 5000, 6)}));
    await(database->addService({.vehicleId = added.id,
                                .category = QStringLiteral("Maintenance"),
                                .title = QStringLiteral("Oil change"),
                                .serviceDate = fixedBookingNow(),
                                .odometer = 900}));
    await(database->addFuel({.vehicleId = added.id, .fillDate = fixedBookingNow(), .odometer = 950, .gallons = 10.0}));
    // Makes the second odometer reading: adding the car with 1,000 made the first, while the
    // service and the fill-up add none. Hence the 2 in the expected sizes.
    await(database->setOdometer(added.id, 1200));

    Booker booker;
    RecordingPlanner plans;
    const auto stop = keepRemindersBooked(*database, booker.notifier, plans.planner());
    ASSERT_TRUE(plans.waitFor(1));
    // Checked on the very first plan: planning before all five tables had delivered would show a 0
    // here for a table that has a row.
    EXPECT_EQ(sizesOf(plans.seen.front()), (Sizes{1, 1, 1, 1, 2}));
    EXPECT_EQ(plans.seen.front().vehicles.front().odometer, 1200);
    ASSERT_TRUE(test::spinUntil([&] { return !booker.backend.booked.empty(); }));
    EXPECT_EQ(booker.titles(), QStringList{QStringLiteral("Corolla")});

    // Nothing changed, nothing more is booked.
    test::settle(3000);
    // Settling for 3,000 ms outlasts the default wait of two seconds, so a second booking set off
    // by a late delivery would have been planned by now.
    EXPECT_EQ(plans.seen.size(), 1u);
    EXPECT_EQ(booker.backend.count(QStringLiteral("cancelAll")), 1);
    // Needed before the end of the test: locals are destroyed in reverse order, so the planner and
    // the notifier go before the database, whose watches would otherwise still refer to them.
    stop();
}

TEST(KeepRemindersBooked, ABurstOfChangesIsBookedOnceTwoSecondsAfterTheLast)
{
    test::TempGarage garage;
    auto database = garage.open();
    Booker booker;
    RecordingPlanner plans;
    const auto stop = keepRemindersBooked(*database, booker.notifier, plans.planner());
    ASSERT_TRUE(plans.waitFor(1));
    // An empty garage is planned as well: a table without rows still counts as having delivered.
    EXPECT_EQ(sizesOf(plans.seen.front()), (Sizes{0, 0, 0, 0, 0}));

    QFuture<Vehicle> last;
    // Nothing is awaited between the additions, so they fall within one wait, which starts again
    // at each change. The result is a single second plan with five cars instead of plans two to
    // six.
    for (const char* model : {"Civic", "Accord", "Fit", "Pilot", "Odyssey"})
        last = database->addVehicle(car(model));
    await(last);
    ASSERT_TRUE(plans.waitFor(2));
    EXPECT_EQ(plans.seen.back().vehicles.size(), 5u);
    ASSERT_TRUE(test::spinUntil([&] { return booker.backend.booked.size() == 5; }));

    test::settle(3000);
    // Two plans in all, the empty garage and the whole burst; the settling before this is longer
    // than the wait, so a straggler would show.
    EXPECT_EQ(plans.seen.size(), 2u);
    stop();
}

TEST(KeepRemindersBooked, AChangeToAnyOfTheFiveTablesRebooks)
{
    test::TempGarage garage;
    auto database = garage.open(fixedBookingNow);
    const Vehicle added = await(database->addVehicle(car("Corolla")));
    Booker booker;
    RecordingPlanner plans;
    // A wait of 50 ms instead of two seconds keeps the test short, as every one of the five
    // changes has to sit through it.
    const auto stop = keepRemindersBooked(*database, booker.notifier, plans.planner(), std::chrono::milliseconds(50));
    ASSERT_TRUE(plans.waitFor(1));

    // One change per table, in the order vehicles, schedule items, services, fuel and readings, so
    // a table that is not watched fails at its own index.
    const std::function<QFuture<void>()> changes[] = {
        [&] { return database->updateVehicle(added.id, {.nickname = QStringLiteral("Rosie")}); },
        [&] {
            // The continuation drops the returned strings, so that this change gives a
            // QFuture<void> like the others and fits the array.
            return database
                ->addScheduleItems({ScheduleItemsCompanion::insert(added.id, QStringLiteral("Wipers"),
                                                                   QStringLiteral("Maintenance"), std::nullopt, 12)})
                .then([](const std::vector<QString>&) {});
        },
        [&] {
            return database->addService({.vehicleId = added.id,
                                         .category = QStringLiteral("Repair"),
                                         .title = QStringLiteral("Brakes"),
                                         .serviceDate = fixedBookingNow(),
                                         .odometer = 10});
        },
        [&] {
            return database->addFuel(
                {.vehicleId = added.id, .fillDate = fixedBookingNow(), .odometer = 10, .gallons = 9.5});
        },
        [&] {
            // Inserts the reading directly. setOdometer would change the car's row as well, and
            // the rebooking would then not prove that the readings table is watched.
            return database->run(
                [&](Executor& ex) { ex.insert(OdometerReadingsCompanion::insert(added.id, fixedBookingNow(), 10)); });
        },
    };
    // The car came with its first reading.
    const Sizes after[] = {{1, 0, 0, 0, 1}, {1, 1, 0, 0, 1}, {1, 1, 1, 0, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 2}};
    // The sizes add up from one change to the next. The first change only renames the car, so its
    // sizes equal those at the start; the nickname check after the loop covers it.
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        await(changes[i]());
        // One plan came at the start and one comes with each change, so change i ends with i + 2
        // plans. Waiting for it before the next change also keeps two changes from merging into
        // one booking.
        ASSERT_TRUE(plans.waitFor(i + 2));
        EXPECT_EQ(sizesOf(plans.seen.back()), after[i]);
    }
    EXPECT_EQ(plans.seen.back().vehicles.front().nickname, QStringLiteral("Rosie"));
    stop();
}

TEST(KeepRemindersBooked, StoppingEndsTheWatchesAndTheWaitingBooking)
{
    test::TempGarage garage;
    auto database = garage.open();
    Booker booker;
    RecordingPlanner plans;
    auto stop = keepRemindersBooked(*database, booker.notifier, plans.planner());
    ASSERT_TRUE(plans.waitFor(1));

    // The change's delivery starts the two-second wait; stopping inside it books nothing.
    test::Deliveries<std::vector<Vehicle>> seen;
    // A second watch on the same table tells when a change has been delivered. Its first delivery
    // is the empty table and its second the Civic; stopping before that could miss the waiting
    // booking this test is about.
    Subscription watch = database->watchAllVehicles(seen.onData());
    ASSERT_TRUE(seen.waitFor(1));
    await(database->addVehicle(car("Civic")));
    ASSERT_TRUE(seen.waitFor(2));
    stop();
    stop(); // twice is harmless
    // The Civic tests the booking that was already waiting, this one the watches themselves: a
    // change after stopping must not start a new wait.
    await(database->addVehicle(car("Fit")));
    test::settle(3000);
    // Still only the plan from the start, after settling for longer than the two-second wait.
    EXPECT_EQ(plans.seen.size(), 1u);
}

TEST(KeepRemindersBooked, AFailedBookingIsBookedAgainAtTheNextChange)
{
    test::TempGarage garage;
    auto database = garage.open();
    const Vehicle added = await(database->addVehicle(car("Corolla")));
    Booker booker;
    // Only the first initialise fails, so the booking made at the start is lost and the next one
    // can succeed.
    booker.backend.answers = {Answer::fails};
    LogCapture log;
    RecordingPlanner plans;
    const auto stop = keepRemindersBooked(*database, booker.notifier, plans.planner(), std::chrono::milliseconds(50));
    ASSERT_TRUE(
        test::spinUntil([&] { return !log.startingWith(QStringLiteral("Could not book reminders: ")).isEmpty(); }));
    EXPECT_TRUE(booker.backend.booked.empty());

    // The records have to change for another booking; the mileage itself does not matter, as the
    // planner uses the model alone.
    await(database->setOdometer(added.id, 5000));
    ASSERT_TRUE(test::spinUntil([&] { return !booker.backend.booked.empty(); }));
    // One initialise for the failed booking and one for the booking after the change, so there was
    // no further attempt in between.
    EXPECT_EQ(booker.backend.count(QStringLiteral("initialise")), 2);
    EXPECT_EQ(booker.titles(), QStringList{QStringLiteral("Corolla")});
    stop();
}

TEST(KeepRemindersBooked, KeepsRunningWhenTheStopFunctionIsDroppedAndEndsWithTheDatabase)
{
    test::TempGarage garage;
    auto database = garage.open();
    Booker booker;
    RecordingPlanner plans;
    // The returned stop function is discarded on purpose. With nothing left to call, only
    // destroying the database ends the watching, and that has to happen while the booker and the
    // planner still exist.
    keepRemindersBooked(*database, booker.notifier, plans.planner(), std::chrono::milliseconds(50));
    ASSERT_TRUE(plans.waitFor(1));
    await(database->addVehicle(car("Civic")));
    ASSERT_TRUE(plans.waitFor(2));
    database.reset(); // takes the watching with it; nothing is left to reach the notifier
    test::settle();
    EXPECT_EQ(plans.seen.size(), 2u);
}

// ---- what needs attention today

namespace {

// 5 March 2024, noon: five days before the clocks go forward.
DateTime now()
{
    return fixedBookingNow();
}
// The calendar day of now(), from which the tables below count their days. A QDate carries no time
// zone, so unlike the moment itself it can be made at start-up.
const QDate today(2024, 3, 5);

Vehicle vehicle(const char* id, std::optional<QString> nickname = QStringLiteral("Rosie"), qint64 odometer = 14000)
{
    // Sets no mileage interval, so the car asks for no checks unless passed through checkedEvery.
    // The default odometer of 14,000 is the figure dueInMiles reckons with, and year, model and
    // trim make up the title used without a nickname.
    Vehicle v;
    v.id = QString::fromLatin1(id);
    v.brandId = QStringLiteral("toyota");
    v.model = QStringLiteral("Corolla");
    v.year = 2019;
    v.trim = QStringLiteral("LE");
    v.nickname = std::move(nickname);
    v.odometer = odometer;
    v.createdAt = localAt(2020, 1, 1, 0);
    v.updatedAt = localAt(2020, 1, 1, 0);
    v.odometerUpdatedAt = now();
    return v;
}

Vehicle checkedEvery(Vehicle v, const char* interval, DateTime lastUpdate)
{
    // Works on its own copy of the car, so the one passed in stays without checks.
    v.mileageReminder = QString::fromLatin1(interval);
    v.odometerUpdatedAt = lastUpdate;
    return v;
}

DateTime daysAgo(qint64 days, int hour = 12)
{
    // Steps back on the calendar and then sets the local hour, so a clock change in between does
    // not shift the time of day.
    const QDate day = today.addDays(-days);
    return localAt(day.year(), day.month(), day.day(), hour);
}

// An item of the car due by date on the given day: done a year before it, every 12 months.
ScheduleItem dueOn(const char* car, const char* title, QDate due)
{
    ScheduleItem i;
    i.id = QString::fromLatin1(car) + QLatin1Char('/') + QString::fromLatin1(title);
    i.vehicleId = QString::fromLatin1(car);
    i.title = QString::fromLatin1(title);
    i.category = QStringLiteral("Maintenance");
    i.intervalMonths = 12;
    // Going back a year lets the 12-month interval land on the wanted day: due on 15 March 2024
    // means done on 15 March 2023. A due day of 29 February would not come back, as the year
    // before has none; the tests use no such day.
    const QDate done = due.addYears(-1);
    i.lastDoneDate = localAt(done.year(), done.month(), done.day(), 10);
    return i;
}

// An item due by miles only, `milesLeft` from the car's odometer of 14,000.
ScheduleItem dueInMiles(const char* car, const char* title, qint64 milesLeft)
{
    ScheduleItem i;
    i.id = QString::fromLatin1(car) + QLatin1Char('/') + QString::fromLatin1(title);
    i.vehicleId = QString::fromLatin1(car);
    i.title = QString::fromLatin1(title);
    i.category = QStringLiteral("Maintenance");
    i.intervalMiles = 5000;
    // Works backwards from the miles wanted: with 300 left, 14,000 + 300 - 5,000 = 9,300 at the
    // last service, so the next is due at 14,300. A negative milesLeft makes the item overdue by
    // that many miles.
    i.lastDoneOdometer = 14000 + milesLeft - 5000;
    return i;
}

// The parts of a reminder worth comparing, with the car cut down to its id, so that expected lists
// stay short and failures readable.
struct Seen {
    QString title;
    QString text;
    DueState state;
    bool isMileage;
    QString car;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* out)
{
    *out << s.car.toStdString() << ": " << s.title.toStdString() << " / " << s.text.toStdString() << " / "
         << int(s.state) << (s.isMileage ? " (mileage)" : "");
}

std::vector<Seen> seen(const std::vector<Reminder>& reminders)
{
    std::vector<Seen> list;
    for (const Reminder& r : reminders)
        list.push_back({r.title, r.text, r.state, r.isMileage, r.vehicle.id});
    return list;
}

// An alert as days from today, its local time of day, title and body.
struct Planned {
    qint64 day;
    QTime time;
    QString title;
    QString body;
    bool operator==(const Planned&) const = default;
};

void PrintTo(const Planned& p, std::ostream* out)
{
    *out << "day " << p.day << " " << p.time.toString().toStdString() << " " << p.title.toStdString() << " / "
         << p.body.toStdString();
}

std::vector<Planned> planned(const std::vector<Alert>& alerts)
{
    std::vector<Planned> list;
    for (const Alert& a : alerts) {
        // Alerts are planned in local time, as nine in the morning means the user's morning; the
        // notifier turns them into UTC when booking.
        EXPECT_FALSE(a.date.isUtc);
        const QDateTime at = a.date.toQDateTime();
        // Counts calendar days, so alerts after the clock change in March still fall on whole day
        // numbers.
        list.push_back({today.daysTo(at.date()), at.time(), a.title, a.body});
    }
    return list;
}

const QTime nine(9, 0);

} // namespace

TEST(RemindersNow, AsksForTheMileageWhenTheCheckIsDue)
{
    // The due day is reckoned on the calendar. Case b was updated on 27 February at 23:00, less
    // than seven times 24 hours ago, yet its week is up. Case d dates from 5 February, so its
    // month ends today after 29 days. Case e dates from 16 December and is not due until 16 March.
    // Case g has no interval.
    const struct {
        Vehicle car;
        const char* text; // nullptr: no mileage reminder
    } cases[] = {
        {checkedEvery(vehicle("a"), "weekly", daysAgo(10)), "Last updated 10 days ago"},
        {checkedEvery(vehicle("b"), "weekly", daysAgo(7, 23)), "Last updated 7 days ago"},
        {checkedEvery(vehicle("c"), "weekly", daysAgo(1)), nullptr},
        {checkedEvery(vehicle("d"), "monthly", daysAgo(29)), "Last updated 29 days ago"},
        {checkedEvery(vehicle("e"), "quarterly", daysAgo(80)), nullptr},
        {checkedEvery(vehicle("f"), "quarterly", daysAgo(400)), "Last updated 400 days ago"},
        {vehicle("g"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.car.id.toStdString());
        const auto reminders = remindersNow({}, {}, {c.car}, now());
        if (!c.text) {
            EXPECT_TRUE(reminders.empty());
            // The checks below read the first reminder, which these cases do not have.
            continue;
        }
        ASSERT_EQ(reminders.size(), 1u);
        EXPECT_EQ(seen(reminders).front(),
                  (Seen{QStringLiteral("Update the mileage"), QString::fromLatin1(c.text), DueState::dueSoon, true,
                        c.car.id}));
        EXPECT_EQ(reminders.front().vehicle, c.car);
    }

    // Without an odometer update, the last change of the car counts.
    Vehicle never = checkedEvery(vehicle("h"), "weekly", now());
    never.odometerUpdatedAt = std::nullopt;
    never.updatedAt = daysAgo(12);
    EXPECT_EQ(seen(remindersNow({}, {}, {never}, now())).at(0).text, QStringLiteral("Last updated 12 days ago"));
}

TEST(RemindersNow, ListsOverdueFirstThenDueSoonAndLeavesOutTheRest)
{
    const Vehicle first = checkedEvery(vehicle("first"), "weekly", daysAgo(9));
    const Vehicle second = vehicle("second");
    // The items are given in another order than expected: the overdue one comes after those due
    // soon, and Tire rotation before the more urgent Oil change. Keeping the order of the input,
    // or grouping by car, would fail.
    const std::vector<ScheduleItem> items{
        dueOn("first", "Wipers", today.addDays(100)),       // ok
        dueOn("first", "Tire rotation", today.addDays(10)), // due soon
        dueInMiles("first", "Oil change", 300),             // due soon, more urgent
        dueOn("second", "Brake fluid", today.addDays(-6)),  // overdue
        dueOn("second", "Coolant", today.addDays(40)),      // ok
    };
    // A service of the second car that names the first car's item does not count for it.
    ServiceRecord other;
    other.id = QStringLiteral("s1");
    other.vehicleId = QStringLiteral("second");
    other.category = QStringLiteral("Maintenance");
    other.title = QStringLiteral("Tire rotation");
    other.serviceDate = daysAgo(1);
    other.odometer = 14000;
    // items[1] is the first car's Tire rotation. If this service from yesterday counted for it,
    // the next one would be almost a year away and its reminder would be missing from the list.
    other.scheduleItemId = items[1].id;

    EXPECT_EQ(seen(remindersNow(items, {other}, {first, second}, now())),
              (std::vector<Seen>{
                  {QStringLiteral("Brake fluid"), QStringLiteral("Overdue by 6 days"), DueState::overdue, false,
                   QStringLiteral("second")},
                  {QStringLiteral("Update the mileage"), QStringLiteral("Last updated 9 days ago"), DueState::dueSoon,
                   true, QStringLiteral("first")},
                  {QStringLiteral("Oil change"), QStringLiteral("In 300 mi"), DueState::dueSoon, false,
                   QStringLiteral("first")},
                  {QStringLiteral("Tire rotation"), QStringLiteral("In 10 days"), DueState::dueSoon, false,
                   QStringLiteral("first")},
              }));
    EXPECT_TRUE(remindersNow({}, {}, {}, now()).empty());
}

TEST(RemindersNow, CountsDaysOnTheCalendarAcrossAClockChange)
{
    // 30 calendar days, though 29 days and 23 hours of time, across the spring change.
    test::ZoneScope newYork("America/New_York");
    // Made after the zone scope, since localAt uses the zone in force when it is called. The
    // quarter past midnight is earlier in the day than the update at half past, so dividing the
    // elapsed time by 24 hours would give 29.
    const DateTime after = localAt(2024, 3, 11, 0, 15);
    const Vehicle car = checkedEvery(vehicle("dst"), "monthly", localAt(2024, 2, 10, 0, 30));
    EXPECT_EQ(seen(remindersNow({}, {}, {car}, after)).at(0).text, QStringLiteral("Last updated 30 days ago"));
}

TEST(RemindersNow, CountsDaysOnTheCalendarAcrossASkippedDay)
{
    // Samoa went from 29 to 31 December 2011: 32 calendar days from 29 November, 31 days of time.
    test::ZoneScope apia("Pacific/Apia");
    const DateTime dec31 = localAt(2011, 12, 31, 12);
    // From noon on the 29th to noon on the 31st only one day of 86,400,000 ms passed. Without the
    // skipped day in the zone data, elapsed time would give 32 days too and the test would prove
    // nothing.
    ASSERT_EQ(dec31.msSinceEpoch - localAt(2011, 12, 29, 12).msSinceEpoch, qint64(86'400'000))
        << "the zone data lacks the skipped day";
    const Vehicle car = checkedEvery(vehicle("apia"), "monthly", localAt(2011, 11, 29, 12));
    EXPECT_EQ(seen(remindersNow({}, {}, {car}, dec31)).at(0).text, QStringLiteral("Last updated 32 days ago"));
}

// ---- the alerts of the next 90 days

TEST(UpcomingAlerts, WarnThirtyDaysAheadAndOnTheDayAtNineInTheMorning)
{
    // The window is 90 days. Due in 45 days warns on day 15 and again on the day; for 100 the
    // warning on day 70 fits but the day itself does not; for 20 the warning would lie ten days
    // back; for 121 even the warning, on day 91, is too late.
    const struct {
        qint64 dueIn;
        std::vector<Planned> alerts;
    } cases[] = {
        {45,
         {{15, nine, QStringLiteral("Coming up: Brake fluid"),
           QStringLiteral("Your Rosie is due for this in 30 days.")},
          {45, nine, QStringLiteral("Due today: Brake fluid"), QStringLiteral("Your Rosie is due for this today.")}}},
        {100,
         {{70, nine, QStringLiteral("Coming up: Brake fluid"),
           QStringLiteral("Your Rosie is due for this in 30 days.")}}},
        {20,
         {{20, nine, QStringLiteral("Due today: Brake fluid"), QStringLiteral("Your Rosie is due for this today.")}}},
        {0, {}},  // 09:00 today has passed
        {-3, {}}, // overdue
        {121, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dueIn);
        const auto alerts =
            upcomingAlerts({}, {dueOn("a", "Brake fluid", today.addDays(c.dueIn))}, {}, {vehicle("a")}, now());
        EXPECT_EQ(planned(alerts), c.alerts);
    }
    // The morning's alert is still ahead before nine.
    const DateTime early = localAt(2024, 3, 5, 8, 59);
    // One minute before nine the alert of the day still counts, whereas the case with 0 days
    // above, at noon, has none.
    EXPECT_EQ(upcomingAlerts({}, {dueOn("a", "Brake fluid", today)}, {}, {vehicle("a")}, early).size(), 1u);
    // A car without a nickname goes by its title.
    EXPECT_EQ(
        upcomingAlerts({}, {dueOn("a", "Brake fluid", today.addDays(20))}, {}, {vehicle("a", std::nullopt)}, now())
            .at(0)
            .body,
        QStringLiteral("Your 2019 Corolla LE is due for this today."));
}

TEST(UpcomingAlerts, EstimateTheDayByTheUsualDrivingWhenItComesFirst)
{
    const QString soon = QStringLiteral("Coming up: Oil change");
    const QString near = QStringLiteral("Probably due now: Oil change");
    const QString byDate = QStringLiteral("Due today: Oil change");
    // The estimate is miles left divided by miles a day: 1,000 / 40 = 25 days, 2,000 / 40 = 50.
    // The earlier of estimate and date gives the alerts, and a tie goes to the date. At 0.2 miles
    // a day the estimate would be 5,000 days and is ignored; so is one without a rate or with the
    // miles already passed. The date then gives its usual two alerts, on days 30 and 60.
    const struct {
        const char* what;
        qint64 milesLeft;
        double rate;
        std::optional<qint64> dueIn; // by date, besides the miles
        std::vector<std::pair<qint64, QString>> alerts;
    } cases[] = {
        {"25 days away: the warning would be past", 1000, 40, std::nullopt, {{25, near}}},
        {"50 days away", 2000, 40, std::nullopt, {{20, soon}, {50, near}}},
        {"before the date", 1000, 40, 60, {{25, near}}},
        {"after the date", 1000, 40, 20, {{20, byDate}}},
        {"on the date itself", 1000, 40, 25, {{25, byDate}}},
        {"5,000 days away is no estimate", 1000, 0.2, 60, {{30, soon}, {60, byDate}}},
        {"no rate", 1000, 0, 60, {{30, soon}, {60, byDate}}},
        {"miles passed", -100, 40, 60, {{30, soon}, {60, byDate}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScheduleItem item = dueInMiles("a", "Oil change", c.milesLeft);
        // Lends the mileage item the interval and last date of a dated one, giving a single item
        // that is due by whichever comes first.
        if (c.dueIn) {
            const ScheduleItem dated = dueOn("a", "Oil change", today.addDays(*c.dueIn));
            item.intervalMonths = dated.intervalMonths;
            item.lastDoneDate = dated.lastDoneDate;
        }
        QHash<QString, double> rates;
        // A car without a rate is absent from the map rather than present with 0, the same as
        // milesPerDay does for cars it cannot average.
        if (c.rate > 0)
            rates.insert(QStringLiteral("a"), c.rate);
        std::vector<std::pair<qint64, QString>> got;
        for (const Planned& p : planned(upcomingAlerts(rates, {item}, {}, {vehicle("a")}, now())))
            got.emplace_back(p.day, p.title);
        EXPECT_EQ(got, c.alerts);
    }

    // The bodies are checked apart from the table. The item is due at 14,000 + 2,000 = 16,000
    // miles, in 50 days at 40 a day, so the warning goes out on day 20.
    const auto alerts =
        upcomingAlerts({{QStringLiteral("a"), 40.0}}, {dueInMiles("a", "Oil change", 2000)}, {}, {vehicle("a")}, now());
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].body, QStringLiteral("At your usual driving, your Rosie reaches 16,000 mi in about 30 days."));
    EXPECT_EQ(alerts[1].body, QStringLiteral("Your Rosie should be near 16,000 mi, when this is due."));
}

TEST(UpcomingAlerts, StepMileageChecksFromEachCheckToTheNext)
{
    const QString title = QStringLiteral("Time to update the mileage");
    const QString body = QStringLiteral("What does the odometer on your Rosie read today?");
    {
        // Weekly from yesterday: days 6, 13, ... 90; the 90th day's morning lies before the horizon.
        const auto alerts =
            planned(upcomingAlerts({}, {}, {}, {checkedEvery(vehicle("a"), "weekly", daysAgo(1))}, now()));
        // The last is 6 + 12 * 7 = 90, which gives 13 checks.
        ASSERT_EQ(alerts.size(), 13u);
        for (std::size_t i = 0; i < alerts.size(); ++i)
            EXPECT_EQ(alerts[i], (Planned{6 + 7 * qint64(i), nine, title, body}));
    }
    {
        // Quarterly from 30 November: 29 February (past), then 29 May, stepped from 29 February.
        const auto alerts =
            upcomingAlerts({}, {}, {}, {checkedEvery(vehicle("a"), "quarterly", localAt(2023, 11, 30, 18))}, now());
        ASSERT_EQ(alerts.size(), 1u);
        // Each step starts from the check before it: 30 November becomes 29 February, and that
        // becomes 29 May. Adding six months to the start at once would give 30 May. The check
        // after it, 29 August, lies past the window.
        EXPECT_EQ(alerts[0].date, localAt(2024, 5, 29, 9));
    }
    {
        // Monthly from 31 January: the end of February, then the 29th of each month.
        const auto alerts =
            upcomingAlerts({}, {}, {}, {checkedEvery(vehicle("a"), "monthly", localAt(2024, 1, 31, 18))}, now());
        ASSERT_EQ(alerts.size(), 3u);
        // The 31st shrinks to 29 February, which is already past, and the checks stay on the 29th
        // from then on instead of returning to the 31st.
        EXPECT_EQ(alerts[0].date, localAt(2024, 3, 29, 9));
        EXPECT_EQ(alerts[1].date, localAt(2024, 4, 29, 9));
        EXPECT_EQ(alerts[2].date, localAt(2024, 5, 29, 9));
    }
}

// A hand-edited or synced row may say the odometer was last updated in any year; stepping from there
// must neither take forever nor land on other days than stepping one by one would.
TEST(UpcomingAlerts, MileageChecksFromLongAgoLandWhereSteppingOneByOneWould)
{
    // The month ends are the hard part of a shortcut. From 31 January of year 1, one step leads to
    // 28 February and all later ones to the 28th, whereas one jump by whole months from the start
    // would keep the 31st where the month has one. The two recent dates check that short distances
    // work too.
    const struct {
        const char* interval;
        QDate base;
    } cases[] = {
        {"weekly", QDate(1, 1, 1)},        {"weekly", QDate(-4000, 6, 3)},   {"monthly", QDate(1, 1, 31)},
        {"monthly", QDate(1900, 8, 30)},   {"quarterly", QDate(1, 1, 31)},   {"quarterly", QDate(1600, 11, 30)},
        {"quarterly", QDate(-45, 12, 31)}, {"monthly", QDate(2023, 12, 31)}, {"quarterly", QDate(2020, 2, 29)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.interval) + " from " + c.base.toString(QStringLiteral("yyyy-MM-dd")).toStdString());
        const Vehicle car =
            checkedEvery(vehicle("a"), c.interval, localAt(c.base.year(), c.base.month(), c.base.day(), 12));
        // The same, one step at a time.
        std::vector<QDate> expected;
        ASSERT_TRUE(nextMileageCheck(car).has_value());
        // The first check is already one interval after the last update; the loop steps on from
        // there.
        QDate check = *nextMileageCheck(car);
        // Keeps the days after today up to day 90. Today itself is left out because its alert at
        // nine has passed by noon.
        for (; check <= today.addDays(90); check = c.interval == std::string("weekly")
                 ? check.addDays(7)
                 : addMonths(check, c.interval == std::string("quarterly") ? 3 : 1))
            if (check > today)
                expected.push_back(check);
        std::vector<QDate> got;
        for (const Alert& alert : upcomingAlerts({}, {}, {}, {car}, now()))
            got.push_back(alert.date.toQDateTime().date());
        EXPECT_EQ(got, expected);
        // Two empty lists would compare equal, so every case must also yield at least one check.
        EXPECT_FALSE(got.empty());
    }

    // Moments the calendar cannot show give no checks at all.
    for (const qint64 ms : {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()}) {
        // These are the ends of the 64-bit millisecond count, some 292 million years either side
        // of 1970. The interval is a valid one, so only the moment can be the reason for getting
        // no check.
        Vehicle car = checkedEvery(vehicle("a"), "weekly", DateTime::local(ms));
        EXPECT_TRUE(upcomingAlerts({}, {}, {}, {car}, now()).empty());
        EXPECT_TRUE(remindersNow({}, {}, {car}, now()).empty());
    }
}

TEST(UpcomingAlerts, KeepOnlyTheSixtyEarliestWhichAreBookedWithIdsOneToSixty)
{
    // Six cars checked weekly from yesterday: 78 checks on 13 days, six a day.
    std::vector<Vehicle> cars;
    // The nickname is the id, so the body of an alert tells which car it is for.
    for (const char* id : {"a", "b", "c", "d", "e", "f"})
        cars.push_back(checkedEvery(vehicle(id, QString::fromLatin1(id)), "weekly", daysAgo(1)));
    const auto alerts = upcomingAlerts({}, {}, {}, cars, now());
    ASSERT_EQ(alerts.size(), 60u);
    // Compares the instants alone, so alerts of the same morning pass in any order; the bodies
    // below check how such ties are settled.
    EXPECT_TRUE(std::is_sorted(alerts.begin(), alerts.end(), [](const Alert& x, const Alert& y) {
        return x.date.msSinceEpoch < y.date.msSinceEpoch;
    }));
    EXPECT_EQ(alerts.front().date, localAt(2024, 3, 11, 9));
    // Sixty alerts at six a day fill ten mornings: the first is on day 6 and the tenth on day 6 +
    // 63 = 69, which is 13 May.
    EXPECT_EQ(alerts.back().date, localAt(2024, 5, 13, 9)); // the tenth week
    // One date: the cars in their order.
    EXPECT_EQ(alerts[0].body, QStringLiteral("What does the odometer on your a read today?"));
    EXPECT_EQ(alerts[5].body, QStringLiteral("What does the odometer on your f read today?"));

    Booker booker; // on the same moment
    await(booker.notifier.book(alerts));
    ASSERT_EQ(booker.backend.booked.size(), 60u);
    EXPECT_EQ(booker.backend.booked.begin()->first, 1);
    EXPECT_EQ(booker.backend.booked.rbegin()->first, 60);
    // The limit of the planner and that of the notifier agree, so the last alert planned is also
    // the last one booked, at the same instant in UTC.
    EXPECT_EQ(booker.backend.booked.at(60).at, DateTime::utc(alerts.back().date.msSinceEpoch));
}

TEST(MilesPerDay, IsTheAverageOfEachCarWithAUsableHistory)
{
    const auto reading = [](const char* car, qint64 daysBack, qint64 miles) {
        OdometerReading r;
        r.id = QString::fromLatin1(car) + QString::number(daysBack);
        r.vehicleId = QString::fromLatin1(car);
        r.readingDate = daysAgo(daysBack);
        r.miles = miles;
        return r;
    };
    FuelEntry fill;
    fill.id = QStringLiteral("f");
    fill.vehicleId = QStringLiteral("driven");
    fill.fillDate = daysAgo(50);
    fill.odometer = 8000;
    fill.gallons = 10;
    // The driven car goes from 6,000 to 10,000 miles in 100 days, and its fill-up at 8,000 halfway
    // lies on the same line. The falling car's odometer goes down, the single one has only one
    // reading and the last car has none, so those three get no rate.
    const std::vector<OdometerReading> readings{reading("driven", 100, 6000), reading("driven", 0, 10000),
                                                reading("falling", 100, 9000), reading("falling", 0, 8000),
                                                reading("single", 3, 5000)};
    const auto rates = milesPerDay({fill}, readings, {},
                                   {vehicle("driven"), vehicle("falling"), vehicle("single"), vehicle("none")}, now());
    ASSERT_TRUE(rates.contains(QStringLiteral("driven")));
    // 4,000 miles in 100 days is 40 a day; the tolerance of 1 leaves room for how the average is
    // taken.
    EXPECT_NEAR(rates.value(QStringLiteral("driven")), 40.0, 1.0);
    EXPECT_FALSE(rates.contains(QStringLiteral("falling")));
    EXPECT_FALSE(rates.contains(QStringLiteral("single")));
    EXPECT_FALSE(rates.contains(QStringLiteral("none")));
}

TEST(KeepRemindersBooked, BooksTheAlertsOfTheRecordsInTheDatabase)
{
    test::TempGarage garage;
    // The database runs on the fixed moment as well, so the reading made when the car is added
    // belongs to today and the one from 100 days ago gives the rate.
    auto database = garage.open(now);
    VehiclesCompanion rosie = car("Corolla", 10000);
    rosie.nickname = QStringLiteral("Rosie");
    const Vehicle added = await(database->addVehicle(rosie));
    // 40 miles a day, and an oil change 1,000 miles away.
    await(database->run(
        [&](Executor& ex) { ex.insert(OdometerReadingsCompanion::insert(added.id, daysAgo(100), 6000)); }));
    // Due at 6,000 + 5,000 = 11,000 miles, 1,000 beyond the car's 10,000. With no interval in
    // months there is no due date to compete with the estimate.
    await(database->addScheduleItems({ScheduleItemsCompanion{.vehicleId = added.id,
                                                             .title = QStringLiteral("Oil change"),
                                                             .category = QStringLiteral("Maintenance"),
                                                             .intervalMiles = 5000,
                                                             .intervalMonths = std::nullopt,
                                                             .lastDoneOdometer = 6000}}));

    Booker booker; // on the same moment
    // The rows were all written before the watching starts, so the first booking already has
    // everything it needs.
    const auto stop = keepRemindersBooked(
        *database, booker.notifier, [](const GarageRecords& records) { return plannedAlerts(records, now()); },
        std::chrono::milliseconds(50));
    ASSERT_TRUE(test::spinUntil([&] { return !booker.backend.booked.empty(); }));
    // Only one alert: at 40 miles a day the item is 25 days away, and a warning 30 days ahead
    // would lie in the past.
    ASSERT_EQ(booker.backend.booked.size(), 1u);
    const auto& booked = booker.backend.booked.at(1);
    EXPECT_EQ(booked.title, QStringLiteral("Probably due now: Oil change"));
    EXPECT_EQ(booked.body, QStringLiteral("Your Rosie should be near 11,000 mi, when this is due."));
    // 25 days after 5 March is 30 March, at nine local time, handed to the backend as UTC.
    EXPECT_EQ(booked.at, DateTime::utc(localAt(2024, 3, 30, 9).msSinceEpoch));
    stop();
}
