/*
 * Drives the actions of a car page through real dialogs against a database in a temporary folder,
 * then reads the stored rows back. Each test starts from one car at 41200 miles that the fixture
 * adds. Actions that put up a dialog are started without waiting, since the test itself has to
 * press the dialog's buttons, while the others are awaited to their end. A write finishes later
 * than the click behind it, so the tests spin the event loop until the rows or the top route show
 * the result. Where nothing should happen, a short settle gives an unwanted effect time to appear.
 */
#include "screens/car_actions/car_actions.h"
#include "screens/car_actions/mileage_dialog.h"
#include "support/log_capture.h"

#include "data/care/due.h"
#include "data/stores/brandhall_prefs.h"
#include "data/stores/file_store.h"
#include "support/async.h"
#include "support/fake_nhtsa.h"
#include "support/kit_frame.h"
#include "support/temp_garage.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::test;

namespace {

// One fixed moment serves as the database's clock, so a stamp can be compared for equality instead
// of within a tolerance.
const DateTime now = DateTime::fromQDateTime(QDateTime(QDate(2026, 6, 15), QTime(10, 0), Qt::LocalTime));

class CarActionsTest : public ::testing::Test {
protected:
    // Members are built top to bottom and destroyed in reverse: the folder has to exist before the
    // database opens in it, and outlive it.
    TempGarage folder;
    std::unique_ptr<AppDatabase> database = folder.open([] { return now; });
    KitFrame frame;
    Vehicle car;

    // Blocks the test until the database has run the body, then hands back the body's result.
    template<class F>
    auto run(F&& body)
    {
        return await(database->run(std::forward<F>(body)));
    }

    CarActionsTest()
    {
        frame.window->resize(1280, 720);
        // The returned row carries the id that the tests pass to the actions. Adding a car with a
        // mileage also records a first reading, so tests compare reading counts with a size taken
        // beforehand.
        car = await(database->addVehicle(
            {.brandId = QStringLiteral("toyota"), .model = QStringLiteral("RAV4"), .odometer = 41200}));
    }

    QWidget* page() const { return frame.start->widget(); }
    // Null when a page is on top, so a null result also serves as the sign that a dialog has
    // closed.
    QWidget* topDialog() const
    {
        const Route* top = frame.navigator->top();
        return top && top->kind() == RouteKind::Dialog ? top->widget() : nullptr;
    }
    std::vector<ScheduleItem> items()
    {
        return run([](Executor& ex) { return ex.selectAll<ScheduleItem>(); });
    }
    std::vector<ServiceRecord> services()
    {
        return run([](Executor& ex) { return ex.selectAll<ServiceRecord>(); });
    }
    std::vector<OdometerReading> readings()
    {
        // Ordered by miles, so back() is the highest reading, which need not be the latest one.
        return run([](Executor& ex) { return ex.select<OdometerReading>("ORDER BY miles"); });
    }
    Vehicle storedCar()
    {
        // at(0) throws when no car is stored, so this suits tests in which the one car still
        // exists.
        return run([](Executor& ex) { return ex.selectAll<Vehicle>(); }).at(0);
    }
    // Runs the action as a control would, without waiting for it.
    template<class Task>
    void start(Task task)
    {
        // The task is a parameter, not a capture: parameters live in the coroutine frame, while
        // captures would die with this temporary lambda at the first suspension. QCoro tasks begin
        // at once and run on after their Task object is dropped.
        [](Task running) -> QCoro::Task<> { co_await std::move(running); }(std::move(task));
    }
    FormTextField* readingField() const { return topDialog()->findChild<FormTextField*>("readingField"); }
    // Needs an open dialog, because topDialog() is null otherwise. The button is found by its
    // object name.
    void answer(const char* button) { QTest::mouseClick(topDialog()->findChild<QPushButton*>(button), Qt::LeftButton); }
};

} // namespace

TEST_F(CarActionsTest, TheMileageDialogTakesDigitsOnly)
{
    const std::size_t before = readings().size();
    start(updateMileage(page(), *database, car.id, car.odometer));
    // The dialog is already up when start() returns, since the task runs straight on until it
    // first has to wait.
    ASSERT_NE(topDialog(), nullptr);
    QLineEdit* edit = readingField()->edit();
    EXPECT_EQ(edit->text(), QStringLiteral("41200"));
    edit->clear();
    // Typed key by key, so the field's filtering of input takes part. "12a34" loses its letter and
    // gives 1234, and the eighth digit of 12345678 is dropped.
    QTest::keyClicks(edit, QStringLiteral("12a34"));
    EXPECT_EQ(edit->text(), QStringLiteral("1234"));
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("12345678"));
    EXPECT_EQ(edit->text(), QStringLiteral("1234567"));
    answer("mileageCancel");
    settle(20);
    EXPECT_EQ(topDialog(), nullptr);
    EXPECT_EQ(storedCar().odometer, 41200);
    EXPECT_EQ(readings().size(), before);
}

TEST_F(CarActionsTest, TheMileageDialogChecksBeforeItCloses)
{
    // The second case is one mile over the limit; 2000000 itself is accepted further down.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"", QStringLiteral("Enter the odometer reading")},
        {"2000001", QStringLiteral("That is more miles than any car has")},
    };
    // One dialog serves both cases, because a refused Save leaves it open with the same field.
    start(updateMileage(page(), *database, car.id, car.odometer));
    for (const auto& [text, message] : cases) {
        readingField()->setText(QString::fromLatin1(text));
        answer("mileageSave");
        settle(20);
        ASSERT_NE(topDialog(), nullptr) << text;
        EXPECT_EQ(readingField()->errorText(), message) << text;
    }
    // The message stays while typing, until the next Save.
    readingField()->setText(QStringLiteral("2000000"));
    // 2000000 is valid, yet the message from 2000001 is still there, which shows that typing does
    // not run the check.
    EXPECT_TRUE(readingField()->errorText().has_value());
    // Return in the field does the same as pressing Save.
    QTest::keyClick(readingField()->edit(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return storedCar().odometer == 2000000; }));
    EXPECT_EQ(topDialog(), nullptr);
}

TEST_F(CarActionsTest, ALowerOrTheSameReadingIsStillRecorded)
{
    const std::size_t before = readings().size();
    // The first round lowers 41200 to 40000 and the second enters the number already stored. Both
    // add a reading, hence the count of before + 2.
    for (const qint64 miles : {qint64(40000), qint64(40000)}) {
        start(updateMileage(page(), *database, car.id, storedCar().odometer));
        readingField()->setText(QString::number(miles));
        answer("mileageSave");
        // The dialog must be gone before the next round opens its own. The readings are waited for
        // separately, after the loop.
        ASSERT_TRUE(spinUntil([&] { return topDialog() == nullptr; }));
    }
    ASSERT_TRUE(spinUntil([&] { return readings().size() == before + 2; }));
    EXPECT_EQ(storedCar().odometer, 40000);
    EXPECT_EQ(storedCar().odometerUpdatedAt, now);
}

TEST_F(CarActionsTest, TheStarterScheduleIsAddedOnceAndItsUndoTakesExactlyThoseItems)
{
    auto* starter = new StarterSchedule(*database, page());
    starter->use(car);
    // This call arrives while the first add is still running and has to be dropped, or there would
    // be 24 items instead of 12.
    starter->use(car);
    EXPECT_TRUE(starter->isBusy());
    ASSERT_TRUE(spinUntil([&] { return !starter->isBusy(); }));
    // A press after the first add is refused too, while its undo is offered.
    starter->use(car);
    ASSERT_TRUE(spinUntil([&] { return !starter->isBusy(); }));
    const std::size_t count = items().size();
    EXPECT_EQ(count, 12u);
    // So far the schedule holds nothing but starter items, so the kept ids must match the stored
    // items in number.
    EXPECT_EQ(starter->keptIds().size(), count);
    EXPECT_TRUE(starter->added());

    // Another item of the user's own, and a service logged against a starter item meanwhile.
    await(database->addScheduleItems({ScheduleItemsCompanion::insert(
        car.id, QStringLiteral("Wax"), QStringLiteral("Other"), {}, std::optional<qint64>(6))}));
    // The service points at an item that undo is about to delete, so undo has a live reference to
    // deal with.
    const QString linked = starter->keptIds().front();
    run([&](Executor& ex) {
        ex.insert(ServiceRecordsCompanion{.id = QStringLiteral("s1"),
                                          .vehicleId = car.id,
                                          .category = QStringLiteral("Maintenance"),
                                          .title = QStringLiteral("Oil"),
                                          .serviceDate = now,
                                          .odometer = 41200,
                                          .scheduleItemId = linked});
    });
    starter->undo();
    // added() turns false once the undo is through, so the rows are read after that.
    ASSERT_TRUE(spinUntil([&] { return !starter->added(); }));
    const std::vector<ScheduleItem> left = items();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].title, QStringLiteral("Wax"));
    ASSERT_EQ(services().size(), 1u);
    // The service outlives its schedule item; just the link between them is cleared.
    EXPECT_EQ(services()[0].scheduleItemId, std::nullopt);
}

TEST_F(CarActionsTest, KeepingTheStarterScheduleEndsTheUndo)
{
    auto* starter = new StarterSchedule(*database, page());
    starter->use(car);
    ASSERT_TRUE(spinUntil([&] { return starter->added(); }));
    starter->keep();
    EXPECT_FALSE(starter->added());
    // After keep() there is nothing left to undo, so this call must do nothing. The pause would
    // let a deletion show up.
    starter->undo();
    settle(50);
    EXPECT_EQ(items().size(), 12u);
}

TEST_F(CarActionsTest, ClearingTheScheduleAsksFirstAndKeepsTheServices)
{
    // Adds the twelve items directly, without StarterSchedule, so no undo is involved here.
    await(database->addScheduleItems(starterSchedule(car)));
    const QString first = items().front().id;
    run([&](Executor& ex) {
        ex.insert(ServiceRecordsCompanion{.id = QStringLiteral("s1"),
                                          .vehicleId = car.id,
                                          .category = QStringLiteral("Maintenance"),
                                          .title = QStringLiteral("Oil"),
                                          .serviceDate = now,
                                          .odometer = 41200,
                                          .scheduleItemId = first});
    });
    start(clearSchedule(page(), *database, car.id));
    ASSERT_NE(topDialog(), nullptr);
    EXPECT_EQ(topDialog()->findChild<QLabel*>("confirmTitle")->text(), QStringLiteral("Clear the whole schedule?"));
    // Declining comes first: all twelve items must still be there before the same question is
    // asked again and accepted.
    answer("confirmNo");
    settle(50);
    EXPECT_EQ(items().size(), 12u);

    start(clearSchedule(page(), *database, car.id));
    answer("confirmYes");
    ASSERT_TRUE(spinUntil([&] { return items().empty(); }));
    ASSERT_EQ(services().size(), 1u);
    EXPECT_EQ(services()[0].scheduleItemId, std::nullopt);
}

TEST_F(CarActionsTest, TheReminderFrequencyWritesOnlyTheReminder)
{
    // "off" is stored as null and the other choices as their own word. It stands between two
    // others, so it has to replace a value that is set.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"weekly", QStringLiteral("weekly")}, {"off", std::nullopt}, {"quarterly", QStringLiteral("quarterly")}};
    for (const auto& [chosen, stored] : cases) {
        awaitTask(setMileageReminder(page(), *database, car.id, QString::fromLatin1(chosen)));
        const Vehicle after = storedCar();
        EXPECT_EQ(after.mileageReminder, stored) << chosen;
        // The model and mileage are checked in every round to show that the write leaves the car's
        // other columns alone.
        EXPECT_EQ(after.model, QStringLiteral("RAV4"));
        EXPECT_EQ(after.odometer, 41200);
    }
}

TEST_F(CarActionsTest, ARemovedReadingComesBackWithUndo)
{
    await(database->setOdometer(car.id, 42000));
    const std::size_t before = readings().size();
    const OdometerReading reading = readings().back();
    // 42000 lies above the first reading of 41200, so in miles order it comes last.
    ASSERT_EQ(reading.miles, 42000);
    awaitTask(removeReading(page(), *database, reading.id));
    EXPECT_EQ(readings().size(), before - 1);
    ASSERT_TRUE(frame.messages->isShowingMessage());
    EXPECT_EQ(frame.messages->messageText(), QStringLiteral("Reading removed"));
    frame.messages->actionButton()->click();
    ASSERT_TRUE(spinUntil([&] { return readings().size() == before; }));
    // The same id returns, so undo restores the removed row instead of recording a new reading.
    EXPECT_EQ(readings().back().id, reading.id);
    EXPECT_EQ(readings().back().miles, 42000);
}

TEST_F(CarActionsTest, AFailedWriteIsLoggedAndToldNeverLost)
{
    // With the database closed, each write below fails, whatever its arguments are.
    await(database->close());
    LogCapture log;
    awaitTask(setMileageReminder(page(), *database, car.id, QStringLiteral("weekly")));
    EXPECT_TRUE(log.has(QStringLiteral("Changing the mileage reminder failed: ")));
    EXPECT_EQ(frame.messages->messageText(), QStringLiteral("Couldn't change the reminder. Please try again."));

    auto* starter = new StarterSchedule(*database, page());
    starter->use(car);
    ASSERT_TRUE(spinUntil([&] { return !starter->isBusy(); }));
    // A failed add ends the busy state but offers no undo, as there is nothing to take back.
    EXPECT_FALSE(starter->added());
    EXPECT_EQ(frame.messages->messageText(), QStringLiteral("Couldn't add the starter schedule. Please try again."));

    awaitTask(removeReading(page(), *database, QStringLiteral("r1")));
    EXPECT_EQ(frame.messages->messageText(), QStringLiteral("Couldn't remove the reading. Please try again."));
}

TEST_F(CarActionsTest, RemovingTheCarInItsFormClosesTheCarPageToo)
{
    FakeNhtsa nhtsa;
    VehicleLookup lookup{nhtsa.endpoints()};
    FileStore store{*database, std::make_unique<FolderFiles>([this] { return folder.locations.documents; })};
    // Preferences held in no store: a read finds nothing and a write is dropped, both with futures
    // that are already finished.
    BrandhallPrefs prefs{[](const QString&) { return QtFuture::makeReadyFuture(std::optional<QString>()); },
                         [](const QString&, const QString&) { return QtFuture::makeReadyFuture(); }};
    // The car page lies between the start page and the form, so the test can tell whether one page
    // closes or two.
    QWidget* carPage = makePage(QStringLiteral("carPage"));
    frame.navigator->pushPage(carPage);
    settle(20);
    Brand toyota;
    for (const Brand& brand : brands()) {
        if (brand.id == QLatin1String("toyota"))
            toyota = brand;
    }
    editCar(carPage, toyota, car, {*database, lookup, store, prefs, [] { return now; }});
    auto* form = qobject_cast<VehicleFormPage*>(frame.navigator->top()->widget());
    ASSERT_NE(form, nullptr);
    form->removeCar();
    answer("confirmYes");
    // Reaching the start route means that the car page has closed as well as the form.
    ASSERT_TRUE(spinUntil([&] { return frame.navigator->top() == frame.start; }));
    EXPECT_TRUE(run([](Executor& ex) { return ex.selectAll<Vehicle>(); }).empty());
}

TEST_F(CarActionsTest, ClosingTheCarFormOtherwiseLeavesTheCarPage)
{
    FakeNhtsa nhtsa;
    VehicleLookup lookup{nhtsa.endpoints()};
    FileStore store{*database, std::make_unique<FolderFiles>([this] { return folder.locations.documents; })};
    BrandhallPrefs prefs{[](const QString&) { return QtFuture::makeReadyFuture(std::optional<QString>()); },
                         [](const QString&, const QString&) { return QtFuture::makeReadyFuture(); }};
    QWidget* carPage = makePage(QStringLiteral("carPage"));
    Route* carRoute = frame.navigator->pushPage(carPage);
    settle(20);
    editCar(carPage, brands().front(), car, {*database, lookup, store, prefs, [] { return now; }});
    frame.escape();
    ASSERT_TRUE(spinUntil([&] { return frame.navigator->top() == carRoute; }));
    // The car page could still close a moment after the form, so the top route is checked again
    // after a pause.
    settle(50);
    EXPECT_EQ(frame.navigator->top(), carRoute);
}
