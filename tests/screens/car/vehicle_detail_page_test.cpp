/*
 * Runs the car page in a navigator frame over a database in a temporary folder, with the clock and
 * the file picker replaced. The usual test stores rows, calls open to push the page and wait for
 * its lower sections, then changes rows or presses a control and spins the event loop until the
 * page or the tables show the result. The page follows the database by itself, so a test that
 * changes a row has to wait for the redraw before it looks. Two small event filters watch or hold
 * back the dashboard's paints to check the order in which the sections appear. The last test
 * builds the whole app window and reaches the page from its two entry points.
 */
#include "data/care/due.h"
#include "data/db/app_database.h"
#include "data/lookup/vehicle_lookup.h"
#include "data/stores/brandhall_prefs.h"
#include "data/stores/file_store.h"
#include "data/sync/sync_controller.h"
#include "garage_app.h"
#include "platform/settings.h"
#include "screens/car/car_actions.h"
#include "screens/car/car_dashboard.h"
#include "screens/car/car_details.h"
#include "screens/car/documents_section.h"
#include "screens/car/fuel_and_costs.h"
#include "screens/car/mileage_history.h"
#include "screens/car/mileage_reminder_bar.h"
#include "screens/car/section_parts.h"
#include "screens/car/service_history.h"
#include "screens/car/upcoming_services.h"
#include "screens/car/vehicle_detail_page.h"
#include "screens/car_form/vehicle_form_page.h"
#include "screens/fuel_form/fuel_form_page.h"
#include "screens/garage/brand_garage_page.h"
#include "screens/garage/vehicle_card.h"
#include "screens/schedule_form/schedule_item_form_page.h"
#include "screens/service_form/service_form_page.h"
#include "screens/start/brand_carousel.h"
#include "screens/start/brandhall_page.h"
#include "screens/start/garage_status.h"
#include "screens/start/reminders_panel.h"
#include "support/async.h"
#include "support/kit_frame.h"
#include "support/log_capture.h"
#include "support/temp_garage.h"
#include "widgets/controls/brand_app_bar.h"
#include "widgets/controls/due_tile.h"
#include "widgets/controls/form_parts.h"
#include "widgets/controls/odometer_readout.h"
#include "widgets/kit/lazy_column.h"
#include "widgets/style/app_style.h"
#include "widgets/style/palette_of.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTime>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::test;

namespace {

// Expected texts are worked out from this day: "DRIVEN IN 2026" from its year, "8 days ago" from a
// date set eight days before it. Moving it means reworking those strings.
const QDate today(2026, 6, 15);

QString text(const char* value)
{
    return QString::fromUtf8(value);
}

// Defined after today because namespace variables in one file are initialised in the order they
// are written. The fixture gives this moment to the database and to the page, so stored times and
// the page's idea of the present agree.
const DateTime now = localAt(today);

// The file picker's answer, as the system's dialog would give it.
QCoro::Task<QStringList> pickNow(QStringList paths)
{
    // The paths are taken by value, so the coroutine works on its own copy and a later change to
    // the test's list does not reach it.
    co_return paths;
}

class CarPageTest : public ::testing::Test {
protected:
    TempGarage folder;
    // The folder is declared first, so it outlives the database opened from it.
    std::unique_ptr<AppDatabase> database = folder.open([] { return now; });
    KitFrame frame;
    QString storedFolder = folder.root.filePath(text("garage_files"));
    // The lambda looks up storedFolder at the time of the call, and the string is declared above
    // the store so that it exists by then.
    FileStore store{*database, std::make_unique<FolderFiles>([this] { return storedFolder; })};
    // What the file picker answers next.
    QStringList picks;

    static void SetUpTestSuite() { applyDashboardTheme(darkPalette()); }

    // Waits for the work to finish and returns its result. The row helpers below go through it, so
    // they give what is stored at that moment, whether or not the page has drawn it yet.
    template<class F>
    auto run(F&& body)
    {
        return await(database->run(std::forward<F>(body)));
    }
    Vehicle storedCar(const QString& id)
    {
        // The id is captured by copy, as the work runs inside the database and not in this
        // function's own frame. A car with that id must exist, since the first match is taken.
        return run([id](Executor& ex) {
                   const std::vector<SqlValue> args{id};
                   return ex.select<Vehicle>("WHERE id = ?", args);
               })
            .at(0);
    }
    std::vector<ScheduleItem> scheduleItems()
    {
        return run([](Executor& ex) { return ex.selectAll<ScheduleItem>(); });
    }
    std::vector<OdometerReading> readings()
    {
        return run([](Executor& ex) { return ex.selectAll<OdometerReading>(); });
    }
    std::vector<Document> documents()
    {
        return run([](Executor& ex) { return ex.selectAll<Document>(); });
    }
    // A file of the given size for the picker to hand out.
    QString pickedFile(const QString& name, qint64 size = 1000)
    {
        // Picked files lie under "picked", apart from storedFolder. Whatever is counted in
        // storedFolder was therefore put there by the store.
        const QString path = folder.root.filePath(text("picked/") + name);
        // QFile does not create directories when it opens a file, so the path has to be made
        // first.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The content is just size bytes of 'x'. The file is closed when the function returns, so
        // its bytes are written out before the picker hands it over.
        file.write(QByteArray(size, 'x'));
        return path;
    }

    // Gives null when the top route is a page, or when there is no route, so a test can poll it
    // until a dialog opens.
    QWidget* topDialog() const
    {
        const Route* top = frame.navigator->top();
        return top && top->kind() == RouteKind::Dialog ? top->widget() : nullptr;
    }
    // Null both without a dialog on top and with a dialog that has no such field, which makes it
    // usable as a wait condition too.
    FormTextField* readingField() const
    {
        return topDialog() ? topDialog()->findChild<FormTextField*>(text("readingField")) : nullptr;
    }
    // Uses topDialog() without a check, so wait for the dialog before calling this. The button is
    // found by its object name, not by its caption.
    void answer(const char* button)
    {
        QTest::mouseClick(topDialog()->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
    }
    // What a control opened over the car page, in a few words.
    QString onTop() const
    {
        // Tries the form pages first, then the mileage dialog, then a confirmation. For example, a
        // new service form prefilled from the schedule item Oil reads "new service Oil, linked",
        // while an empty title leaves just "new service " with its trailing space. Anything else
        // yields its object name, so a failed comparison tells what was on top.
        QWidget* shown = frame.navigator->top()->widget();
        if (auto* form = qobject_cast<ServiceFormPage*>(shown))
            return (form->isEditing() ? text("edit service ") : text("new service ")) + form->titleField()->text() +
                (form->scheduleItemId() ? text(", linked") : QString());
        if (auto* form = qobject_cast<ScheduleItemFormPage*>(shown))
            return (form->isEditing() ? text("edit item ") : text("new item ")) + form->titleField()->text();
        if (auto* form = qobject_cast<FuelFormPage*>(shown))
            return (form->isEditing() ? text("edit fill-up ") : text("new fill-up ")) + form->odometerField()->text();
        if (auto* form = qobject_cast<VehicleFormPage*>(shown))
            return (form->isEditing() ? text("edit car ") : text("new car ")) + form->modelField()->text();
        if (FormTextField* field = readingField())
            return text("mileage ") + field->text();
        if (auto* title = shown->findChild<QLabel*>(text("confirmTitle")))
            return text("confirm ") + title->text();
        return shown->objectName();
    }

    // Fills in just the fields the caller left out; present() tells a field that was not given
    // from one that was. The default mileage date is now, so a car does not start with an old
    // mileage unless a test asks for one.
    Vehicle addCar(VehiclesCompanion car)
    {
        if (!car.brandId.present())
            car.brandId = text("toyota");
        if (!car.model.present())
            car.model = text("Camry");
        if (!car.odometerUpdatedAt.present())
            car.odometerUpdatedAt = now;
        return await(database->addVehicle(std::move(car)));
    }

    // Executor work that adds `count` maintenance services "Service 0", "Service 1", ..., one a day
    // back from today and a mile less each.
    void addServices(Executor& executor, const Vehicle& car, int count)
    {
        // Service 0 is dated today at 100,000 miles and Service 39 is 39 days old at 99,961. Date
        // and mileage fall together, so sorting by either puts "Service i" at row i, which the
        // scrolling test depends on.
        for (int i = 0; i < count; ++i)
            executor.insert(ServiceRecordsCompanion{.vehicleId = car.id,
                                                    .category = text("Maintenance"),
                                                    .title = QStringLiteral("Service %1").arg(i),
                                                    .serviceDate = localAt(today.addDays(-i)),
                                                    .odometer = 100000 - i});
    }

    VehicleDetailPage::Options options()
    {
        VehicleDetailPage::Options options;
        options.clock = [] { return now; };
        // A plain pointer: the page uses the fixture's store and does not get one of its own. The
        // prefs stay unset here, and the test that needs them adds them.
        options.files = &store;
        // Reads picks when the page asks for files, so a test can set them after the page was
        // opened.
        options.pick = [this](QWidget*) { return pickNow(picks); };
        return options;
    }

    // Pushes the car's page and waits until it shows the car, down to its last section.
    VehicleDetailPage* open(const Vehicle& car)
    {
        // Pushing hands the page to the navigator, which deletes it after its route has closed.
        // The returned pointer must not be used beyond that.
        auto* page = new VehicleDetailPage(brandOf(car.brandId), car.id, *database, options());
        frame.navigator->pushPage(page);
        // Waiting for the Shown state alone would be too early. In a low window the sections below
        // the view are added after the first frame, so this also waits for the service history.
        EXPECT_TRUE(spinUntil([&] {
            return page->state() == VehicleDetailPage::State::Shown && page->isVisible() &&
                page->serviceHistory()->isVisible();
        }));
        settle(30);
        return page;
    }

    // The switch to the narrow layout follows the resize event, so the event loop has to run
    // before a test looks at the tiles. The tests use 400 and 390 as narrow widths; the frame
    // starts out wide.
    void resize(int width)
    {
        frame.window->resize(width, 800);
        settle(50);
    }
};

TEST_F(CarPageTest, ShowsAProgressRingUntilTheCarArrivesThenItsTitle)
{
    const Vehicle car = addCar({.model = text("Camry"), .year = 2019, .trim = text("SE")});
    auto* page = new VehicleDetailPage(brandOf(car.brandId), car.id, *database, options());
    // Checked before the page is pushed: it is in the loading state from its construction on.
    EXPECT_EQ(page->state(), VehicleDetailPage::State::Loading);
    frame.navigator->pushPage(page);
    ASSERT_TRUE(spinUntil([&] { return page->state() == VehicleDetailPage::State::Shown; }));
    // Waited for separately, because the state says that the car has arrived and not that the bar
    // is on screen.
    ASSERT_TRUE(spinUntil([&] { return page->appBar()->isVisible(); }));
    EXPECT_EQ(page->appBar()->title(), text("2019 Camry SE"));
    EXPECT_EQ(page->appBar()->brand().id, text("toyota"));
    EXPECT_TRUE(page->logServiceButton()->isVisible());

    // The model alone without a year or a trim.
    const Vehicle bare = addCar({.model = text("Prius")});
    EXPECT_EQ(open(bare)->appBar()->title(), text("Prius"));
}

TEST_F(CarPageTest, RemembersTheCarItOpens)
{
    // Stands in for the settings file. A name that was not stored reads as an empty optional, and
    // both callbacks return futures that are already finished.
    std::map<QString, QString> stored;
    BrandhallPrefs prefs(
        [&](const QString& name) {
            const auto found = stored.find(name);
            return QtFuture::makeReadyFuture(found == stored.end() ? std::optional<QString>()
                                                                   : std::optional(found->second));
        },
        [&](const QString& name, const QString& value) {
            stored[name] = value;
            return QtFuture::makeReadyFuture();
        });
    const Vehicle car = addCar({});
    VehicleDetailPage::Options withPrefs = options();
    withPrefs.prefs = &prefs;
    frame.navigator->pushPage(new VehicleDetailPage(brandOf(car.brandId), car.id, *database, withPrefs));
    // The id is written in the course of opening the page, so the test has to wait for it.
    ASSERT_TRUE(spinUntil([&] { return prefs.lastVehicleId.value() == car.id; }));
}

// ---- the car going away

TEST_F(CarPageTest, ACarDeletedWhileItsPageIsOnTopClosesThePageOnce)
{
    const Vehicle car = addCar({});
    // Stays stored throughout, so the page closes because its own car is gone and not because the
    // garage has become empty.
    const Vehicle other = addCar({.model = text("Other")});
    VehicleDetailPage* page = open(car);
    // Turns null when the page is destroyed, so it can be asked about the page afterwards without
    // touching it.
    QPointer<VehicleDetailPage> alive(page);
    // A route may leave by either signal, so both add to one counter. A page that closed itself
    // twice would bring it to 2.
    int removed = 0;
    QObject::connect(frame.navigator, &Navigator::removed, [&] { ++removed; });
    QObject::connect(frame.navigator, &Navigator::popped, [&] { ++removed; });

    // As a sync run deletes it: through the same database, with nothing of the page's doing.
    await(database->deleteVehicle(car.id));
    // The one route left is the start page.
    ASSERT_TRUE(spinUntil([&] { return frame.navigator->routes().size() == 1; }));
    settle(100);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(frame.navigator->top(), frame.start);
    // A closed page is deleted later through the event loop, so the deferred deletes have to run
    // before the pointer is checked.
    flushDeletes();
    EXPECT_FALSE(alive);
    (void)other;
}

TEST_F(CarPageTest, BackToTheGarageClosesItsOwnRouteEvenWhenAnotherIsOnTop)
{
    const Vehicle car = addCar({});
    VehicleDetailPage* page = open(car);
    // A form above the page: the page stays in its car-removed state.
    Route* form = frame.navigator->pushPage(makePage(text("form")));
    await(database->deleteVehicle(car.id));
    ASSERT_TRUE(spinUntil([&] { return page->state() == VehicleDetailPage::State::CarGone; }));
    settle(100);
    // Start page, car page and form. The page has noticed the deletion but leaves its route alone
    // while it is covered.
    EXPECT_EQ(frame.navigator->routes().size(), 3);
    EXPECT_EQ(page->goneBar()->title(), text("Car removed"));
    EXPECT_EQ(page->goneLabel()->text(), VehicleDetailPage::goneText());

    // The button (or the edit action) closes this page, never the form on top of it.
    page->backButton()->click();
    ASSERT_TRUE(spinUntil([&] { return frame.navigator->routes().size() == 2; }));
    EXPECT_EQ(frame.navigator->top(), form);
    EXPECT_TRUE(page->hasLeft());
    // A second path taken afterwards finds the page gone already.
    frame.navigator->pop();
    settle(100);
    EXPECT_EQ(frame.navigator->routes().size(), 1);
    EXPECT_EQ(frame.navigator->top(), frame.start);
}

TEST_F(CarPageTest, AFormOnTopKeepsThePageUntilTheFormCloses)
{
    const Vehicle car = addCar({});
    VehicleDetailPage* page = open(car);
    // Unlike in the test before, nobody presses the page's button here. The page has to close by
    // itself once the form is gone and it is on top again.
    Route* form = frame.navigator->pushPage(makePage(text("form")));
    await(database->deleteVehicle(car.id));
    ASSERT_TRUE(spinUntil([&] { return page->state() == VehicleDetailPage::State::CarGone; }));
    settle(150);
    ASSERT_EQ(frame.navigator->routes().size(), 3);
    EXPECT_EQ(frame.navigator->top(), form);

    // Counting starts with the form already open, so just the closings from here on are included.
    int removed = 0;
    QObject::connect(frame.navigator, &Navigator::removed, [&] { ++removed; });
    QObject::connect(frame.navigator, &Navigator::popped, [&] { ++removed; });
    frame.navigator->pop();
    ASSERT_TRUE(spinUntil([&] { return frame.navigator->routes().size() == 1; }));
    settle(100);
    // The form's pop and the page's own close: two, never a third.
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(frame.navigator->top(), frame.start);
}

TEST_F(CarPageTest, ClosingThePageTwiceRemovesOnlyItsRoute)
{
    const Vehicle car = addCar({});
    VehicleDetailPage* page = open(car);
    Route* above = frame.navigator->pushPage(makePage(text("above")));
    // Both calls come before the event loop runs again, so the second meets a page whose route was
    // just taken out. It must do nothing then, and above all not close whichever route is on top.
    page->closePage();
    page->closePage();
    flushDeletes();
    // The start page and the page above are left.
    ASSERT_EQ(frame.navigator->routes().size(), 2);
    EXPECT_EQ(frame.navigator->top(), above);
}

// ---- the upper sections

TEST_F(CarPageTest, ACarWithoutScheduleShowsTheEmptyCardAndNoScheduleControls)
{
    const Vehicle car = addCar({});
    VehicleDetailPage* page = open(car);
    UpcomingServices* upcoming = page->upcoming();
    // The empty card brings its own buttons for adding items, so the section's usual controls stay
    // hidden as long as it is shown.
    EXPECT_TRUE(upcoming->emptyCard()->isVisible());
    EXPECT_FALSE(upcoming->addItemButton()->isVisible());
    EXPECT_FALSE(upcoming->moreButton()->isVisible());
    EXPECT_FALSE(upcoming->notSetGroup()->isVisible());
    EXPECT_TRUE(upcoming->tiles().isEmpty());
    // Both gauges not set, SERVICE and INSPECTION unlit, no REPAIR light.
    CarDashboard* dashboard = page->dashboard();
    EXPECT_EQ(dashboard->milesGauge()->reading().value, text("Not set"));
    EXPECT_EQ(dashboard->daysGauge()->shownCaption(), ServiceGauge::noCaptionText());
    // A lit light would read "SERVICE+". Joining the lights into one string checks which of them
    // exist, their order and their state together.
    QStringList lights;
    for (WarningLightView* light : dashboard->lights()->views())
        lights << light->spec().label + (light->spec().state ? QStringLiteral("+") : QStringLiteral("-"));
    EXPECT_EQ(lights.join(QLatin1Char(' ')), text("SERVICE- INSPECTION- WARRANTY-"));
    EXPECT_EQ(page->header()->hint()->text(), CarHeader::emptyHint());
    EXPECT_TRUE(page->header()->hint()->isVisible());
}

TEST_F(CarPageTest, ItemsWithoutHistoryGoIntoTheNotSetGroupOpenOnlyWhenAllAreThere)
{
    const Vehicle car = addCar({.odometer = 10000});
    // An interval of six months and a last-done date of 30 days ago are enough to work out when
    // these are due, so they become tiles. Wipers, added below, has neither and goes into the
    // group.
    for (const char* title : {"Oil", "Tires", "Brakes"})
        await(database->addScheduleItems({{.vehicleId = car.id,
                                           .title = text(title),
                                           .category = text("Maintenance"),
                                           .intervalMonths = 6,
                                           .lastDoneDate = localAt(today.addDays(-30))}}));
    await(
        database->addScheduleItems({{.vehicleId = car.id, .title = text("Wipers"), .category = text("Maintenance")}}));
    VehicleDetailPage* page = open(car);
    UpcomingServices* upcoming = page->upcoming();
    EXPECT_EQ(upcoming->tiles().size(), 3);
    EXPECT_TRUE(upcoming->notSetGroup()->isVisible());
    EXPECT_EQ(upcoming->notSetGroup()->titleText()->text(), text("Not set up yet (1)"));
    // There are three tiles to look at, so the group stays closed. For the second car, where none
    // of the four items is set up, it starts open, as the section would otherwise show no items.
    EXPECT_FALSE(upcoming->notSetGroup()->isExpanded());
    EXPECT_TRUE(upcoming->addItemButton()->isVisible());
    EXPECT_FALSE(upcoming->emptyCard()->isVisible());

    const Vehicle fresh = addCar({.model = text("Fresh")});
    for (const char* title : {"A", "B", "C", "D"})
        await(database->addScheduleItems(
            {{.vehicleId = fresh.id, .title = text(title), .category = text("Maintenance")}}));
    VehicleDetailPage* second = open(fresh);
    EXPECT_TRUE(second->upcoming()->tiles().isEmpty());
    EXPECT_EQ(second->upcoming()->notSetGroup()->titleText()->text(), text("Not set up yet (4)"));
    EXPECT_TRUE(second->upcoming()->notSetGroup()->isExpanded());
    EXPECT_EQ(second->upcoming()->notSetTiles().size(), 4);
}

TEST_F(CarPageTest, TheStarterScheduleIsAddedOnceUndoneKeptAndOfferedAgainWhenTheScheduleIsEmpty)
{
    const Vehicle car = addCar({});
    VehicleDetailPage* page = open(car);
    UpcomingServices* upcoming = page->upcoming();
    EXPECT_FALSE(upcoming->starterBar()->isVisible());
    // One round from the empty card to the starter bar, run three times below. It first waits for
    // the empty card, since the page learns of an undo or a cleared schedule some time after the
    // rows are gone.
    const auto useStarter = [&] {
        ASSERT_TRUE(spinUntil([&] { return upcoming->emptyCard()->isVisible(); }));
        // Pressed twice before the first press is done: added once.
        upcoming->emptyCard()->starterButton()->click();
        upcoming->emptyCard()->starterButton()->click();
        ASSERT_TRUE(spinUntil([&] { return upcoming->starterBar()->isVisible(); }));
        EXPECT_EQ(upcoming->starterBar()->title()->text(), text("Starter schedule added (12 items)"));
        EXPECT_EQ(scheduleItems().size(), 12u);
        // The page holds one id for each item it added, twelve in all, which also shows that the
        // double press did not add a second set.
        EXPECT_EQ(page->starterIds().size(), 12u);
        EXPECT_FALSE(upcoming->emptyCard()->isVisible());
    };

    useStarter();
    upcoming->starterBar()->undoButton()->click();
    ASSERT_TRUE(spinUntil([&] { return upcoming->emptyCard()->isVisible(); }));
    EXPECT_FALSE(upcoming->starterBar()->isVisible());
    // Undo deletes the rows themselves and does not just hide them.
    EXPECT_TRUE(scheduleItems().empty());
    EXPECT_FALSE(page->starterAdded());

    useStarter();
    // Keep dismisses the bar and leaves the rows as they are.
    upcoming->starterBar()->keepButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !upcoming->starterBar()->isVisible(); }));
    EXPECT_EQ(scheduleItems().size(), 12u);

    // Added, then cleared another way while its bar still offers Undo: it can be used again.
    await(database->clearSchedule(car.id));
    // The clearing above came after Keep had closed the bar. This round leaves its bar open, so
    // the next clearing takes the items away while Undo is still on offer.
    useStarter();
    await(database->clearSchedule(car.id));
    useStarter();
}

TEST_F(CarPageTest, TheReminderBarFollowsTheCarsReminderAndMileageDate)
{
    // The last mileage is from June 12, and a week later is June 19, the date in the text below.
    // That is still ahead of June 15, so the bar is not due.
    const Vehicle car = addCar({.odometerUpdatedAt = localAt(today.addDays(-3)), .mileageReminder = text("weekly")});
    VehicleDetailPage* page = open(car);
    MileageReminderBar* bar = page->reminderBar();
    EXPECT_FALSE(bar->isDue());
    EXPECT_EQ(bar->text()->text(), text("Mileage reminder: every week, next on Fri, Jun 19, 2026"));
    EXPECT_FALSE(bar->updateButton()->isVisible());

    // Eight days back is June 7, so the weekly reminder fell on June 14 and is now one day over.
    await(database->updateVehicle(car.id, {.odometerUpdatedAt = localAt(today.addDays(-8))}));
    ASSERT_TRUE(spinUntil([&] { return bar->isDue(); }));
    EXPECT_EQ(bar->text()->text(), text("Time to update the mileage. Last updated 8 days ago."));
    EXPECT_TRUE(bar->updateButton()->isVisible());

    // The menu's check mark stands at the car's value, at "Off" without one.
    QMenu* menu = bar->openMenu();
    QStringList checked;
    for (QAction* action : menu->actions())
        checked << action->text() + (action->isChecked() ? QStringLiteral("*") : QString());
    EXPECT_EQ(checked.join(QLatin1Char(',')), text("Off,Every week*,Every month,Every 3 months"));
    // Entry 3 is "Every 3 months", which is stored as "quarterly". Counted from June 7, the next
    // reminder is in September, so the bar stops being due without a new mileage.
    menu->actions()[3]->trigger();
    menu->close();
    ASSERT_TRUE(spinUntil([&] { return storedCar(car.id).mileageReminder == text("quarterly"); }));
    ASSERT_TRUE(spinUntil([&] { return bar->text()->text().startsWith(text("Mileage reminder: every 3 months")); }));
    EXPECT_FALSE(bar->isDue());

    // An empty optional is a value here: it clears the stored reminder. Leaving the field out, as
    // in the update above, keeps what is stored.
    await(database->updateVehicle(car.id, {.mileageReminder = std::optional<QString>()}));
    ASSERT_TRUE(spinUntil([&] { return bar->text()->text() == text("Mileage reminder is off"); }));
    QMenu* again = bar->openMenu();
    EXPECT_TRUE(again->actions()[0]->isChecked());
    again->close();
}

TEST_F(CarPageTest, LastDoneTilesShowTheLatestOfEachCategory)
{
    const Vehicle car = addCar({});
    const auto service = [&](const char* category, const char* title, QDate day, qint64 miles) {
        await(database->addService({.vehicleId = car.id,
                                    .category = text(category),
                                    .title = text(title),
                                    .serviceDate = localAt(day),
                                    .odometer = miles}));
    };
    // Lower and Higher fall on the same day, so the mileage decides and 1,200 wins over 1,000.
    // Older loses by its date.
    service("Maintenance", "Lower", QDate(2026, 5, 1), 1000);
    service("Maintenance", "Higher", QDate(2026, 5, 1), 1200);
    service("Maintenance", "Older", QDate(2026, 4, 1), 900);
    service("Repair", "Brakes", QDate(2026, 3, 2), 800);
    VehicleDetailPage* page = open(car);
    // The tiles stand in a fixed order with Maintenance first and Repair second; the third
    // category has no service yet.
    EXPECT_EQ(page->lastDone()->titles(), (QStringList{text("Higher"), text("Brakes"), text("None yet")}));
    EXPECT_EQ(page->lastDone()->detailLines()[0], text("Fri, May 1, 2026  \u00B7  1,200 mi"));
}

TEST_F(CarPageTest, EveryControlOpensItsFormOrDialogOverThePage)
{
    // The car gets one schedule item, one service and one fill-up, so that the tiles and cards
    // pressed below exist. Their mileages differ, which tells the forms apart: a new fill-up
    // starts from the car's 5000, an edited one shows its own 4950.
    const Vehicle car = addCar({.odometer = 5000});
    await(database->addScheduleItems({{.vehicleId = car.id,
                                       .title = text("Oil"),
                                       .category = text("Maintenance"),
                                       .intervalMonths = 6,
                                       .lastDoneDate = localAt(today.addDays(-30))}}));
    await(database->addService({.vehicleId = car.id,
                                .category = text("Repair"),
                                .title = text("Brakes"),
                                .serviceDate = localAt(today.addDays(-3)),
                                .odometer = 4900}));
    await(database->addFuel(
        {.vehicleId = car.id, .fillDate = localAt(today.addDays(-2)), .odometer = 4950, .gallons = 10}));
    VehicleDetailPage* page = open(car);
    // Service cards are made when they come into view, so this scrolls to the bottom and waits for
    // a card before it clicks row 0.
    const auto serviceCard = [&] {
        QScrollBar* bar = page->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        EXPECT_TRUE(spinUntil([&] { return !page->serviceHistory()->cards()->madeRows().isEmpty(); }));
        QTest::mouseClick(page->serviceHistory()->cards()->rowWidget(0), Qt::LeftButton);
    };
    // One row per control: its name for the failure message, how to press it, and what onTop()
    // must say afterwards. An expected text that ends in a space stands for a form whose main
    // field is empty.
    const struct {
        const char* control;
        std::function<void()> press;
        const char* opens;
    } controls[] = {
        {"Log a service", [&] { page->logServiceButton()->click(); }, "new service "},
        {"a due tile's Log it", [&] { page->upcoming()->tiles().front()->logButton()->click(); },
         "new service Oil, linked"},
        {"a due tile",
         [&] { QTest::mouseClick(page->upcoming()->tiles().front(), Qt::LeftButton, {}, QPoint(40, 10)); },
         "edit item Oil"},
        {"Add item", [&] { page->upcoming()->addItemButton()->click(); }, "new item "},
        {"Clear the whole schedule",
         [&] {
             QMenu* more = page->upcoming()->openMoreMenu();
             more->actions().front()->trigger();
             more->close();
         },
         "confirm Clear the whole schedule?"},
        {"Edit car details", [&] { page->editButton()->click(); }, "edit car Camry"},
        {"the dashboard's Update mileage", [&] { page->dashboard()->updateButton()->click(); }, "mileage 5000"},
        {"Add a reading", [&] { page->mileageHistory()->addButton()->click(); }, "mileage 5000"},
        {"the reminder bar's Update mileage", [&] { page->reminderBar()->updateButton()->click(); }, "mileage 5000"},
        {"Log a fill-up", [&] { page->fuelAndCosts()->logButton()->click(); }, "new fill-up 5000"},
        {"a fill-up tile",
         [&] { QTest::mouseClick(page->fuelAndCosts()->recentTiles().front()->line(), Qt::LeftButton); },
         "edit fill-up 4950"},
        {"a service card", serviceCard, "edit service Brakes"},
    };
    // The route of the page is the resting point of the loop: a control has opened something once
    // another route is on top.
    Route* pageRoute = frame.navigator->routeOf(page);
    // The reminder bar offers its button only when the mileage is due.
    await(database->updateVehicle(
        car.id, {.odometerUpdatedAt = localAt(today.addDays(-40)), .mileageReminder = text("monthly")}));
    // Forty days have passed since the last mileage and the reminder is monthly, so it is due once
    // the page has redrawn.
    ASSERT_TRUE(spinUntil([&] { return page->reminderBar()->isDue(); }));
    for (const auto& [control, press, opens] : controls) {
        press();
        ASSERT_TRUE(spinUntil([&] { return frame.navigator->top() != pageRoute; })) << control;
        EXPECT_EQ(onTop(), text(opens)) << control;
        // Popping leaves the form or dialog without saving, and the wait after it makes sure that
        // the next control is pressed on the page itself.
        frame.navigator->pop();
        ASSERT_TRUE(spinUntil([&] { return frame.navigator->top() == pageRoute; })) << control;
    }
    // Still the one Oil item: opening and leaving the item forms added nothing, and leaving the
    // question about the whole schedule cleared nothing.
    EXPECT_EQ(scheduleItems().size(), 1u);

    // The empty card's own item button and the narrow dashboard's pencil and readout.
    const Vehicle empty = addCar({.model = text("Empty"), .odometer = 12});
    // This page lies above the first one, so pageRoute is set anew below before the second loop
    // compares against it.
    VehicleDetailPage* second = open(empty);
    resize(400);
    // The pencil and the readout are tried in the narrow layout, so the switch has to be finished
    // before the loop starts.
    ASSERT_TRUE(spinUntil([&] { return second->isNarrow(); }));
    pageRoute = frame.navigator->routeOf(second);
    const struct {
        const char* control;
        std::function<void()> press;
        const char* opens;
    } narrow[] = {
        {"Add my own item", [&] { second->upcoming()->emptyCard()->addButton()->click(); }, "new item "},
        {"the pencil", [&] { second->dashboard()->editButton()->click(); }, "mileage 12"},
        {"the readout", [&] { QTest::mouseClick(second->dashboard()->odometer(), Qt::LeftButton); }, "mileage 12"},
    };
    for (const auto& [control, press, opens] : narrow) {
        press();
        ASSERT_TRUE(spinUntil([&] { return frame.navigator->top() != pageRoute; })) << control;
        EXPECT_EQ(onTop(), text(opens)) << control;
        frame.navigator->pop();
        ASSERT_TRUE(spinUntil([&] { return frame.navigator->top() == pageRoute; })) << control;
    }
}

TEST_F(CarPageTest, TheMileageReadingsAndAttachControlsWriteTheirRows)
{
    const Vehicle car = addCar({.odometer = 5000});
    VehicleDetailPage* page = open(car);
    MileageHistory* history = page->mileageHistory();

    // The reading the car was added with, removed and brought back.
    ASSERT_TRUE(spinUntil([&] { return history->recentTiles().size() == 1; }));
    // Kept so that the id can be compared after the undo. The same row has to come back, not a new
    // one with the same miles.
    const OdometerReading added = readings().at(0);
    history->recentTiles().front()->removeButton()->click();
    ASSERT_TRUE(spinUntil([&] { return readings().empty(); }));
    // The row is gone before the message appears, so its action button must not be pressed until
    // the text is there.
    ASSERT_TRUE(spinUntil([&] { return frame.messages->messageText() == text("Reading removed"); }));
    frame.messages->actionButton()->click();
    ASSERT_TRUE(spinUntil([&] { return readings().size() == 1; }));
    EXPECT_EQ(readings().at(0).id, added.id);
    EXPECT_EQ(readings().at(0).miles, 5000);

    // A lower reading through the dialog is recorded too.
    page->dashboard()->updateButton()->click();
    ASSERT_TRUE(spinUntil([&] { return readingField() != nullptr; }));
    readingField()->setText(text("4800"));
    answer("mileageSave");
    ASSERT_TRUE(spinUntil([&] { return storedCar(car.id).odometer == 4800; }));
    // The restored reading of 5000 and the new one of 4800.
    EXPECT_EQ(readings().size(), 2u);
    // car() is the page's own copy, which follows the stored row with the next delivery; hence a
    // second wait after the one on the database.
    ASSERT_TRUE(spinUntil([&] { return page->car()->odometer == 4800; }));

    // Attaching with the kind chosen in the menu, and with the store guessing it from the name.
    // The menu's first entry is "Registration", its last "Something else"; no name cancels the picker.
    const auto attachAs = [&](bool first, const QString& name) {
        // Set before the menu entry is triggered, because the picker takes its list from picks at
        // that moment. Except for the cancelled case, the file is created here as well.
        picks = name.isEmpty() ? QStringList() : QStringList{pickedFile(name)};
        QMenu* menu = page->documentsSection()->openAttachMenu();
        (first ? menu->actions().front() : menu->actions().back())->trigger();
        menu->close();
    };
    attachAs(true, text("scan.pdf"));
    ASSERT_TRUE(spinUntil([&] { return documents().size() == 1; }));
    attachAs(false, text("car insurance.pdf"));
    ASSERT_TRUE(spinUntil([&] { return documents().size() == 2; }));
    QStringList kinds;
    for (const Document& document : documents())
        kinds << document.originalName + QLatin1Char('=') + document.kind;
    kinds.sort();
    // scan.pdf takes its kind from the menu entry. For the other file the last entry leaves the
    // choice to the store, which finds "insurance" in the name.
    EXPECT_EQ(kinds, (QStringList{text("car insurance.pdf=Insurance"), text("scan.pdf=Registration")}));
    ASSERT_TRUE(spinUntil([&] { return page->documentsSection()->carDocuments()->rowCount() == 2; }));
    EXPECT_EQ(QDir(storedFolder).entryList(QDir::Files).size(), 2);

    // A cancelled picker attaches nothing and says nothing.
    frame.messages->hideMessage();
    attachAs(true, QString());
    // Nothing is supposed to happen, so there is no condition to wait for, just some time in which
    // a wrong insert or message would appear.
    settle(50);
    EXPECT_EQ(documents().size(), 2u);
    EXPECT_FALSE(frame.messages->isShowingMessage());
}

TEST_F(CarPageTest, RemovingTheCarInItsFormClosesTheFormThenThePageOnce)
{
    const Vehicle car = addCar({});
    VehicleDetailPage* page = open(car);
    int pagesClosed = 0;
    // The comparison adds 1 for a page and 0 for a dialog, so the confirmation, which is a route
    // as well, is not counted.
    const auto countPage = [&](Route* route) { pagesClosed += route->kind() == RouteKind::Page; };
    QObject::connect(frame.navigator, &Navigator::removed, countPage);
    QObject::connect(frame.navigator, &Navigator::popped, countPage);
    page->editButton()->click();
    auto* form = qobject_cast<VehicleFormPage*>(frame.navigator->top()->widget());
    ASSERT_NE(form, nullptr);
    // Asks before it deletes anything, so the test has to answer the confirmation that follows.
    form->removeCar();
    ASSERT_TRUE(spinUntil([&] { return topDialog() != nullptr; }));
    answer("confirmYes");
    ASSERT_TRUE(spinUntil([&] { return frame.navigator->routes().size() == 1; }));
    settle(100);
    // The form and the car page. A third would mean that one of them closed another page on its
    // way out.
    EXPECT_EQ(pagesClosed, 2);
    EXPECT_EQ(frame.navigator->top(), frame.start);
    EXPECT_TRUE(run([](Executor& ex) { return ex.selectAll<Vehicle>(); }).empty());
}

// Everything the page's controls write, read back whole.
struct StoredState {
    std::vector<Vehicle> cars;
    std::vector<OdometerReading> readings;
    std::vector<ScheduleItem> schedule;
    std::vector<ServiceRecord> services;
    std::vector<Document> documents;
    QStringList files;

    // Compares the lists member by member, so a single changed field in one row makes two states
    // differ. The row types need an equality operator of their own for this.
    bool operator==(const StoredState&) const = default;
};

TEST_F(CarPageTest, AFailedWriteShowsABarAndTheStoredStateStays)
{
    const Vehicle car = addCar({.odometer = 5000, .mileageReminder = text("weekly")});
    VehicleDetailPage* page = open(car);
    // Reads the tables in one run of the database and then lists the folder, which the tables know
    // nothing about.
    const auto stored = [&] {
        StoredState state = run([](Executor& ex) {
            return StoredState{ex.selectAll<Vehicle>(),      ex.selectAll<OdometerReading>(),
                               ex.selectAll<ScheduleItem>(), ex.selectAll<ServiceRecord>(),
                               ex.selectAll<Document>(),     {}};
        });
        // A refused attachment must not leave its copied file behind, and the tables alone would
        // not show that.
        state.files = QDir(storedFolder).entryList(QDir::Files);
        return state;
    };
    const auto chooseReminder = [&] {
        QMenu* menu = page->reminderBar()->openMenu();
        // Entry 2 is "Every month". The car's reminder is weekly, so this is a real change and
        // leads to an UPDATE.
        menu->actions()[2]->trigger();
        menu->close();
    };
    const auto saveMileage = [&] {
        page->dashboard()->updateButton()->click();
        ASSERT_TRUE(spinUntil([&] { return readingField() != nullptr; }));
        readingField()->setText(text("6000"));
        answer("mileageSave");
    };
    const auto removeReading = [&] {
        // Stops this action when there is no tile, since the next line takes the first one.
        ASSERT_FALSE(page->mileageHistory()->recentTiles().isEmpty());
        page->mileageHistory()->recentTiles().front()->removeButton()->click();
    };
    const auto attachScan = [&] {
        picks = {pickedFile(text("scan.pdf"))};
        QMenu* menu = page->documentsSection()->openAttachMenu();
        menu->actions().front()->trigger();
        menu->close();
    };
    const auto clearSchedule = [&] {
        QMenu* more = page->upcoming()->openMoreMenu();
        more->actions().front()->trigger();
        more->close();
        ASSERT_TRUE(spinUntil([&] { return topDialog() != nullptr; }));
        answer("confirmYes");
    };
    const auto undoStarter = [&] { page->upcoming()->starterBar()->undoButton()->click(); };
    const auto useStarter = [&] { page->upcoming()->emptyCard()->starterButton()->click(); };
    // What the database refuses, the action that runs into it, and the message the user must then
    // see. Both cases on vehicles change the same table by different controls, so the messages
    // tell them apart.
    const struct {
        const char* refused;
        std::function<void()> act;
        const char* message;
    } cases[] = {
        {"UPDATE ON vehicles", chooseReminder, "Couldn't change the reminder. Please try again."},
        {"UPDATE ON vehicles", saveMileage, "Couldn't update the mileage. Please try again."},
        {"DELETE ON odometer_readings", removeReading, "Couldn't remove the reading. Please try again."},
        {"INSERT ON documents", attachScan, "Couldn't attach scan.pdf."},
        {"INSERT ON schedule_items", useStarter, "Couldn't add the starter schedule. Please try again."},
    };
    // Blocks one kind of statement, performs the action and checks four things: the message, the
    // logged detail, the unchanged stored state and that the page is on top again.
    const auto refuseWhile = [&](const char* refused, const std::function<void()>& act, const char* message) {
        SCOPED_TRACE(message);
        run([refused](Executor& ex) {
            // With "UPDATE ON vehicles" this reads CREATE TRIGGER refuse BEFORE UPDATE ON
            // vehicles. RAISE(ABORT) makes SQLite fail the statement with the given text, which is
            // looked for in the log below. The trigger has one fixed name, so it must be dropped
            // before the next case creates it again.
            ex.customStatement(QStringLiteral("CREATE TRIGGER refuse BEFORE %1 BEGIN SELECT RAISE(ABORT, "
                                              "'the disk is full'); END")
                                   .arg(QLatin1String(refused))
                                   .toStdString());
        });
        // Taken just before the action. For the mileage case it includes the readings, so a new
        // reading must not remain when the car's own update is refused.
        const StoredState before = stored();
        LogCapture log;
        act();
        ASSERT_TRUE(spinUntil([&] { return frame.messages->messageText() == text(message); }));
        // The message on screen says nothing of the cause; it has to be found in the log instead.
        EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(),
                                [](const QString& line) { return line.contains(text("the disk is full")); }));
        run([](Executor& ex) { ex.customStatement("DROP TRIGGER refuse"); });
        EXPECT_TRUE(stored() == before);
        EXPECT_EQ(page->state(), VehicleDetailPage::State::Shown);
        // The mileage dialog and the confirmation have to be closed although their write failed.
        EXPECT_EQ(frame.navigator->top(), frame.navigator->routeOf(page));
    };
    for (const auto& [refused, act, message] : cases)
        refuseWhile(refused, act, message);
    // The refused starter schedule left no items, so the card that offers it is still there for
    // another try.
    EXPECT_TRUE(page->upcoming()->emptyCard()->isVisible());
    EXPECT_FALSE(page->starterAdded());

    // With a starter schedule in place: its undo and the clearing refused.
    useStarter();
    ASSERT_TRUE(spinUntil([&] { return page->upcoming()->starterBar()->isVisible(); }));
    refuseWhile("DELETE ON schedule_items", undoStarter, "Couldn't undo. Please try again.");
    // The bar stays after the failed undo, so Undo can be pressed again.
    EXPECT_TRUE(page->upcoming()->starterBar()->isVisible());
    refuseWhile("DELETE ON schedule_items", clearSchedule, "Couldn't clear the schedule. Please try again.");
    // Neither the refused undo nor the refused clearing removed some of the items and kept the
    // rest.
    EXPECT_EQ(scheduleItems().size(), 12u);
}

TEST_F(CarPageTest, TextsFromTheUserAreNeverReadAsMarkup)
{
    const Vehicle car = addCar({.model = text("<b>Bold</b>"), .nickname = text("<i>Zoom</i>")});
    await(database->addService({.vehicleId = car.id,
                                .category = text("Maintenance"),
                                .title = text("<u>Oil</u>"),
                                .serviceDate = localAt(today.addDays(-3)),
                                .odometer = 10,
                                .shop = text("<a href='x'>Shop</a>")}));
    VehicleDetailPage* page = open(car);
    // Brings the service card into view, since its title and shop have no labels until the card is
    // made.
    page->scrollArea()->verticalScrollBar()->setValue(page->scrollArea()->verticalScrollBar()->maximum());
    ASSERT_TRUE(spinUntil([&] { return !page->serviceHistory()->cards()->madeRows().isEmpty(); }));
    int checkedLabels = 0;
    for (QLabel* label : page->findChildren<QLabel*>()) {
        // Looks just at labels that hold a user's markup characters. Left to detect the format, a
        // QLabel could render such a text as rich text.
        if (label->text().contains(QLatin1Char('<'))) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            ++checkedLabels;
        }
    }
    // The nickname, the last-done title, the card's title and shop, the mileage line's source.
    EXPECT_GE(checkedLabels, 4);
    EXPECT_EQ(page->appBar()->title(), text("<b>Bold</b>"));
}

// ---- the histories on the page

TEST_F(CarPageTest, SevenPointsShowFiveTilesAndTheRestInAClosedGroup)
{
    const Vehicle car = addCar({});
    for (int i = 0; i < 7; ++i)
        await(database->run([&, i](Executor& executor) {
            executor.insert(
                OdometerReadingsCompanion::insert(car.id, localAt(today.addDays(-40 * i)), 9000 - 1000 * i));
        }));
    VehicleDetailPage* page = open(car);
    MileageHistory* history = page->mileageHistory();
    // The car itself was added without a mileage and contributes no point, so the count is exactly
    // the seven inserted here.
    ASSERT_TRUE(spinUntil([&] { return history->points().size() == 7; }));
    EXPECT_EQ(history->recentTiles().size(), 5);
    EXPECT_TRUE(history->olderGroup()->isVisible());
    EXPECT_EQ(history->olderGroup()->titleText()->text(), text("Older readings (2)"));
    EXPECT_FALSE(history->olderGroup()->isExpanded());
    // The older rows are not built while the group is closed; the content exists once the header
    // has been clicked.
    EXPECT_EQ(history->olderGroup()->content(), nullptr);
    EXPECT_TRUE(history->barsCard()->isVisible());
    EXPECT_FALSE(history->hint()->isVisible());
    EXPECT_EQ(history->stats()[2]->valueText()->text(), text("7"));
    history->olderGroup()->header()->click();
    ASSERT_NE(history->olderGroup()->content(), nullptr);
    auto* older = qobject_cast<LazyColumn*>(history->olderGroup()->content());
    ASSERT_NE(older, nullptr);
    // Seven points less the five shown as tiles.
    EXPECT_EQ(older->rowCount(), 2);
}

TEST_F(CarPageTest, OneReadingOnlyShowsTheHintAndNoBars)
{
    const Vehicle car = addCar({});
    await(database->run([&](Executor& executor) {
        executor.insert(OdometerReadingsCompanion::insert(car.id, localAt(today.addDays(-4)), 9000));
    }));
    VehicleDetailPage* page = open(car);
    MileageHistory* history = page->mileageHistory();
    ASSERT_TRUE(spinUntil([&] { return history->points().size() == 1; }));
    // A rate needs two readings some time apart. With just one the tile shows dashes, and its
    // caption says what is needed.
    EXPECT_EQ(history->stats()[0]->valueText()->text(), text("--"));
    EXPECT_EQ(history->stats()[0]->captionText()->text(), text("Needs readings about a month apart"));
    EXPECT_EQ(history->stats()[1]->labelText()->text(), text("DRIVEN IN 2026"));
    EXPECT_EQ(history->stats()[2]->valueText()->text(), text("1"));
    EXPECT_FALSE(history->barsCard()->isVisible());
    EXPECT_TRUE(history->hint()->isVisible());
    ASSERT_EQ(history->recentTiles().size(), 1);
    EXPECT_NE(history->recentTiles().front()->removeButton(), nullptr);
    EXPECT_FALSE(history->olderGroup()->isVisible());
}

TEST_F(CarPageTest, AnElectricCarShowsOnlyItsSpendingButStillListsFillUps)
{
    // With this fuel type the section drops its fuel figures and the log button, but a fill-up
    // that is already stored must not disappear from the list.
    const Vehicle car = addCar({.fuelType = text("Electric")});
    await(database->addFuel({.vehicleId = car.id,
                             .fillDate = localAt(today.addDays(-2)),
                             .odometer = 100,
                             .gallons = 1,
                             .totalCost = 5.0}));
    VehicleDetailPage* page = open(car);
    FuelAndCosts* fuel = page->fuelAndCosts();
    ASSERT_TRUE(spinUntil([&] { return fuel->recentTiles().size() == 1; }));
    EXPECT_EQ(fuel->heading()->title(), text("Costs"));
    EXPECT_FALSE(fuel->logButton()->isVisible());
    // Two spending tiles are left. The check stops the test before the indexing below if the count
    // is different.
    ASSERT_EQ(fuel->stats().size(), 2);
    EXPECT_EQ(fuel->stats()[0]->captionText()->text(), text("On services"));
    EXPECT_EQ(fuel->stats()[1]->valueText()->text(), text("$5.00"));
    EXPECT_FALSE(fuel->hint()->isVisible());
}

TEST_F(CarPageTest, FuelTilesCountTheirStatsAndLastPriceSkipsAFillUpWithoutCost)
{
    const Vehicle car = addCar({});
    VehicleDetailPage* page = open(car);
    FuelAndCosts* fuel = page->fuelAndCosts();
    EXPECT_TRUE(fuel->hint()->isVisible());
    EXPECT_EQ(fuel->heading()->title(), text("Fuel and costs"));
    EXPECT_EQ(fuel->stats()[3]->captionText()->text(), text("No fill-ups yet"));
    await(database->addFuel({.vehicleId = car.id,
                             .fillDate = localAt(QDate(2026, 6, 1)),
                             .odometer = 1000,
                             .gallons = 10,
                             .totalCost = 30.0,
                             .fullTank = true}));
    await(database->addFuel({.vehicleId = car.id,
                             .fillDate = localAt(QDate(2026, 6, 10)),
                             .odometer = 1300,
                             .gallons = 10,
                             .fullTank = true}));
    ASSERT_TRUE(spinUntil([&] { return fuel->recentTiles().size() == 2; }));
    // The fill-up of June 10 has no cost, so the price comes from the one of June 1: $30.00 for 10
    // gallons.
    EXPECT_EQ(fuel->stats()[3]->valueText()->text(), text("$3.00/gal"));
    EXPECT_EQ(fuel->stats()[3]->captionText()->text(), text("On Wed, Jun 10, 2026"));
    // From 1,000 to 1,300 miles on 10 gallons gives 30.0. The first full tank just marks the
    // starting point, so a single tank is counted.
    EXPECT_EQ(fuel->stats()[2]->valueText()->text(), text("30.0"));
    EXPECT_EQ(fuel->stats()[2]->captionText()->text(), text("Over 1 full tanks"));
    ASSERT_NE(fuel->recentTiles().front()->mpgLabel(), nullptr);
    EXPECT_EQ(fuel->recentTiles().front()->mpgLabel()->text(), text("30.0 MPG"));
    EXPECT_FALSE(fuel->hint()->isVisible());
}

TEST_F(CarPageTest, DocumentsSplitIntoTheCarsAndThoseOfItsServices)
{
    const Vehicle car = addCar({});
    VehicleDetailPage* page = open(car);
    DocumentsSection* documents = page->documentsSection();
    EXPECT_TRUE(documents->emptyLabel()->isVisible());
    EXPECT_FALSE(documents->serviceGroup()->isVisible());
    // Given a fixed id so that a document can name this service below.
    await(database->addService({.id = text("svc"),
                                .vehicleId = car.id,
                                .category = text("Repair"),
                                .title = text("Brakes"),
                                .serviceDate = localAt(today),
                                .odometer = 10}));
    await(database->addDocument(
        DocumentsCompanion::insert(car.id, text("Registration"), text("Reg"), text("a.pdf"), text("a.pdf"))));
    await(database->addDocument(DocumentsCompanion::insert(car.id, text("Receipt"), text("Invoice"), text("b.pdf"),
                                                           text("b.pdf"), {}, text("svc"), 2048)));
    // Names a service that does not exist. The document still belongs in the services' group,
    // where its line simply ends without a service title.
    await(database->addDocument(DocumentsCompanion::insert(car.id, text("Receipt"), text("Lost"), text("c.pdf"),
                                                           text("c.pdf"), {}, text("gone"))));
    ASSERT_TRUE(
        spinUntil([&] { return documents->serviceGroup()->titleText()->text() == text("Attached to services (2)"); }));
    EXPECT_FALSE(documents->emptyLabel()->isVisible());
    EXPECT_EQ(documents->carDocuments()->rowCount(), 1);
    EXPECT_EQ(documents->serviceGroup()->titleText()->text(), text("Attached to services (2)"));
    EXPECT_FALSE(documents->serviceGroup()->isExpanded());
    documents->serviceGroup()->header()->click();
    // Its lines are made once they are in view.
    page->scrollArea()->verticalScrollBar()->setValue(
        documents->serviceGroup()->mapTo(page->scrollArea()->widget(), QPoint(0, 0)).y());
    ASSERT_TRUE(spinUntil([&] { return documents->serviceGroup()->content()->findChildren<ListLine*>().size() == 2; }));
    QStringList lines;
    for (ListLine* line : documents->serviceGroup()->content()->findChildren<ListLine*>())
        lines << line->subtitleText()->text();
    // Sorted because the search for child widgets is not meant to say anything about the order on
    // screen.
    lines.sort();
    // A document stored without a size reads "0 B", and 2048 bytes read "2 KB". Just the invoice
    // can show the title Brakes, as its service was found.
    EXPECT_EQ(lines, (QStringList{text("Receipt  \u00B7  0 B"), text("Receipt  \u00B7  2 KB  \u00B7  Brakes")}));
}

TEST_F(CarPageTest, ServiceHistorySearchesFiltersAndKeepsTheCurrentChip)
{
    const Vehicle car = addCar({});
    // An older service also gets fewer miles, so date and mileage agree on the order.
    const auto add = [&](const char* id, const char* category, const char* title, int daysAgo) {
        await(database->addService({.id = text(id),
                                    .vehicleId = car.id,
                                    .category = text(category),
                                    .title = text(title),
                                    .serviceDate = localAt(today.addDays(-daysAgo)),
                                    .odometer = 1000 - daysAgo}));
    };
    VehicleDetailPage* page = open(car);
    ServiceHistory* history = page->serviceHistory();
    EXPECT_TRUE(history->emptyLabel()->isVisible());
    EXPECT_EQ(history->emptyLabel()->text(), text("No services logged yet. Use \"Log a service\" to add one."));
    EXPECT_FALSE(history->searchField()->isVisible());

    add("1", "Maintenance", "Brake pads", 1);
    add("2", "Repair", "Brakes squeal", 2);
    add("3", "Maintenance", "Oil change", 3);
    // Marks the chosen chip with a star, so one string covers the categories, their counts and the
    // current filter.
    const auto chipTexts = [&] {
        QStringList texts;
        for (ChoiceChip* chip : history->chips())
            texts << chip->text() + (chip->isChecked() ? QStringLiteral("*") : QString());
        return texts.join(QLatin1Char(','));
    };
    ASSERT_TRUE(spinUntil([&] { return chipTexts() == text("All (3)*,Maintenance (2),Repair (1)"); }));
    EXPECT_FALSE(history->countText()->isVisible());

    // The spaces around the word are ignored and so is its case: "Brake pads" and "Brakes squeal"
    // match, "Oil change" does not. The list reacts within setText, so no wait is needed.
    history->searchField()->setText(text("  brake  "));
    EXPECT_EQ(history->shown().size(), 2u);
    EXPECT_TRUE(history->countText()->isVisible());
    EXPECT_EQ(history->countText()->text(), text("2 of 3 shown"));
    EXPECT_TRUE(history->clearAction()->isVisible());
    history->clearAction()->trigger();
    EXPECT_EQ(history->searchField()->text(), text(""));
    EXPECT_FALSE(history->clearAction()->isVisible());

    // Choosing Repair, then its last service going: the chip stays while it is the filter.
    history->chips()[2]->click();
    // The chosen category is kept by the page and not by the chip, so the test waits for the page
    // first and for the filtered list after it.
    ASSERT_TRUE(spinUntil([&] { return page->categoryFilter() == text("Repair"); }));
    ASSERT_TRUE(spinUntil([&] { return history->shown().size() == 1; }));
    await(database->deleteService(text("2")));
    ASSERT_TRUE(spinUntil([&] { return history->shown().empty(); }));
    // "Repair (0)" would normally drop out with its last service. It stays because it is the
    // current filter, and without it no chip would show why the list is empty.
    EXPECT_EQ(chipTexts(), text("All (2),Maintenance (2),Repair (0)*"));
    EXPECT_TRUE(history->noMatchText()->isVisible());
    history->searchField()->setText(text("oil"));
    // Has to undo both the category and the search; with either of them left, fewer than the two
    // remaining services would show.
    history->showAllButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !page->categoryFilter(); }));
    EXPECT_EQ(history->searchField()->text(), text(""));
    ASSERT_TRUE(spinUntil([&] { return history->shown().size() == 2; }));
    // Repair is no longer the filter and has no services, so its chip is gone now.
    EXPECT_EQ(chipTexts(), text("All (2)*,Maintenance (2)"));

    // Unselecting the chosen category sets no filter.
    history->chips()[1]->click();
    ASSERT_TRUE(spinUntil([&] { return chipTexts() == text("All (2),Maintenance (2)*"); }));
    // The second click on the same chip switches the filter off again instead of choosing the
    // category anew.
    history->chips()[1]->click();
    ASSERT_TRUE(spinUntil([&] { return !page->categoryFilter(); }));
}

TEST_F(CarPageTest, ServiceCardsShowAttachmentsAndOnlyLiveWarranties)
{
    const Vehicle car = addCar({});
    await(database->addService({.id = text("today"),
                                .vehicleId = car.id,
                                .category = text("Maintenance"),
                                .title = text("Ends today"),
                                .serviceDate = localAt(today.addDays(-1)),
                                .odometer = 20,
                                .warrantyEnd = localAt(today, 1)}));
    await(database->addService({.id = text("past"),
                                .vehicleId = car.id,
                                .category = text("Maintenance"),
                                .title = text("Ended"),
                                .serviceDate = localAt(today.addDays(-2)),
                                .odometer = 10,
                                .warrantyEnd = localAt(today.addDays(-1), 23)}));
    for (const char* file : {"a", "b"})
        await(database->addDocument(DocumentsCompanion::insert(car.id, text("Receipt"), text(file), text(file),
                                                               text(file), {}, text("today"))));
    VehicleDetailPage* page = open(car);
    page->scrollArea()->verticalScrollBar()->setValue(page->scrollArea()->verticalScrollBar()->maximum());
    LazyColumn* cards = page->serviceHistory()->cards();
    // Rows run from the newest service to the oldest, so row 0 is the one from yesterday and row 1
    // the one from the day before.
    ASSERT_TRUE(spinUntil([&] { return cards->madeRows().size() == 2; }));
    auto* first = qobject_cast<ServiceCard*>(cards->rowWidget(0));
    auto* second = qobject_cast<ServiceCard*>(cards->rowWidget(1));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->service().id, text("today"));
    // The end is judged by its date: a warranty that ends today still gets its chip, while the
    // other card's, which ended yesterday, gets none.
    ASSERT_NE(first->warrantyChip(), nullptr);
    ASSERT_NE(first->attachments(), nullptr);
    EXPECT_EQ(first->attachments()->toolTip(), text("2 attached"));
    EXPECT_EQ(second->warrantyChip(), nullptr);
    // Parts with nothing to show are not created at all, so the card returns null for them and a
    // caller has to check.
    EXPECT_EQ(second->attachments(), nullptr);
    EXPECT_EQ(second->shopText(), nullptr);
}

TEST_F(CarPageTest, ANarrowWindowWrapsTheTilesByTheirColumns)
{
    const Vehicle car = addCar({});
    VehicleDetailPage* page = open(car);
    // Tiles in the same row share a top edge, so the number of different tops is the number of
    // rows.
    const auto rows = [](SectionTiles* tiles) {
        QSet<int> tops;
        for (QWidget* tile : tiles->tiles())
            tops.insert(tile->geometry().top());
        return int(tops.size());
    };
    EXPECT_FALSE(page->isNarrow());
    EXPECT_EQ(rows(page->lastDone()->tiles()), 1);
    EXPECT_EQ(rows(page->fuelAndCosts()->tiles()), 1);
    EXPECT_EQ(rows(page->mileageHistory()->tiles()), 1);
    resize(390);
    ASSERT_TRUE(spinUntil([&] { return page->isNarrow(); }));
    settle(50);
    // The three last-done tiles stand one below the other, the fuel tiles share two rows, and the
    // mileage tiles still fit beside each other.
    EXPECT_EQ(rows(page->lastDone()->tiles()), 3);
    EXPECT_EQ(rows(page->fuelAndCosts()->tiles()), 2);
    EXPECT_EQ(rows(page->mileageHistory()->tiles()), 1);
    // Nothing on the page is wider than the window.
    EXPECT_LE(page->scrollArea()->widget()->width(), page->scrollArea()->viewport()->width());
}

// What each section showed when the dashboard was first painted.
struct FirstFrameSeen : QObject {
    // Points to a page the navigator deletes, so it may be used just while the page's route
    // exists.
    VehicleDetailPage* page;
    bool painted = false;
    QStringList lastDone;
    bool historyShown = false;

    // Watches the dashboard because it is in view from the start, so its first paint marks the
    // first frame of the page.
    explicit FirstFrameSeen(VehicleDetailPage* shown) : page(shown) { page->dashboard()->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // A filter sees the event before the dashboard does, so this records what the frame is
        // about to show. Paints in the loading state do not count, and painted keeps later frames
        // from overwriting the first.
        if (event->type() == QEvent::Paint && !painted && page->state() == VehicleDetailPage::State::Shown) {
            painted = true;
            lastDone = page->lastDone()->titles();
            historyShown = page->serviceHistory()->isVisible();
        }
        // Lets the event go on to the dashboard; returning true would keep it from being painted.
        return false;
    }
};

TEST_F(CarPageTest, TheFirstFrameShowsWhatIsInViewAndTheSectionsBelowFollowIt)
{
    const Vehicle car = addCar({});
    await(database->run([&](Executor& executor) {
        addServices(executor, car, 40);
        executor.insert(FuelEntriesCompanion{.vehicleId = car.id,
                                             .fillDate = localAt(today.addDays(-1)),
                                             .odometer = 100010,
                                             .gallons = 10,
                                             .fullTank = true});
    }));
    // At a height of 600 the service history lies below the view and may come later. At 6000 it is
    // in view and must be part of the first frame.
    const struct {
        int height;
        bool historyInFirstFrame;
    } windows[] = {{600, false}, {6000, true}};
    for (const auto& window : windows) {
        SCOPED_TRACE(window.height);
        frame.window->resize(800, window.height);
        auto* page = new VehicleDetailPage(brandOf(car.brandId), car.id, *database, options());
        // Installed before the page is pushed, so the first paint cannot slip by unrecorded.
        FirstFrameSeen seen(page);
        Route* route = frame.navigator->pushPage(page);
        ASSERT_TRUE(spinUntil([&] { return seen.painted; }));
        // The 40 services are all Maintenance and Service 0 is the newest, so the other two
        // categories are empty.
        EXPECT_EQ(seen.lastDone, (QStringList{text("Service 0"), text("None yet"), text("None yet")}));
        // A section in view is never left out of the first frame.
        EXPECT_EQ(seen.historyShown, window.historyInFirstFrame);
        // Those below it follow with nothing more arriving, and hold every record.
        ASSERT_TRUE(spinUntil([&] { return page->serviceHistory()->isVisible(); }));
        EXPECT_EQ(page->serviceHistory()->cards()->rowCount(), 40);
        EXPECT_EQ(page->fuelAndCosts()->recentTiles().size(), 1);
        // The 40 services and the fill-up each carry a mileage, and these count as points along
        // with plain readings.
        EXPECT_EQ(page->mileageHistory()->points().size(), 41u);
        EXPECT_TRUE(page->upcoming()->isVisible());
        EXPECT_TRUE(page->documentsSection()->isVisible());
        // Removed and deleted before the next round, so the other height starts with a fresh page
        // that has no frame behind it.
        frame.navigator->removeRoute(route);
        flushDeletes();
    }
}

// Holds the dashboard's paints back until released, as a busy machine may.
struct PaintHeldBack : QObject {
    bool holding = true;
    int swallowed = 0;

    explicit PaintHeldBack(QWidget* dashboard) { dashboard->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Other events pass even while paints are held, so the page can still be laid out and
        // receive its data.
        if (event->type() != QEvent::Paint || !holding)
            return false;
        ++swallowed;
        // Returning true ends the event here: the dashboard is not painted, and the page has to go
        // on waiting for its first frame.
        return true;
    }
};

TEST_F(CarPageTest, DeliveriesBeforeTheFirstFrameIsPaintedWaitWithIt)
{
    const Vehicle car = addCar({});
    await(database->run([&](Executor& executor) { addServices(executor, car, 40); }));
    frame.window->resize(800, 600);
    auto* page = new VehicleDetailPage(brandOf(car.brandId), car.id, *database, options());
    PaintHeldBack paint(page->dashboard());
    int redraws = 0;
    QObject::connect(page, &VehicleDetailPage::redrawn, [&] { ++redraws; });
    frame.navigator->pushPage(page);
    // At this point the first frame is ready and a paint was asked for but not carried out. That
    // is the gap in which the delivery below has to arrive.
    ASSERT_TRUE(spinUntil([&] { return page->state() == VehicleDetailPage::State::Shown && paint.swallowed > 0; }));

    // Taken after the first frame, so the wait below is met by a later redraw and not by one that
    // led up to it.
    const int before = redraws;
    await(database->run([&](Executor& executor) {
        executor.insert(FuelEntriesCompanion{.vehicleId = car.id,
                                             .fillDate = localAt(today.addDays(-1)),
                                             .odometer = 100010,
                                             .gallons = 10,
                                             .fullTank = true});
    }));
    // Whichever delivery this redraw drew (the fill-up's or one still on its way), it came after the
    // first frame and before its paint.
    ASSERT_TRUE(spinUntil([&] { return redraws > before; }));
    // The redraw must not bring in the sections below the view early, since the frame that should
    // come before them is still unpainted.
    EXPECT_FALSE(page->serviceHistory()->isVisible());

    paint.holding = false;
    // The paints held back are lost, so a new one has to be asked for. Once it has gone through,
    // the lower sections may follow.
    page->dashboard()->update();
    ASSERT_TRUE(spinUntil([&] { return page->serviceHistory()->isVisible(); }));
    EXPECT_EQ(page->serviceHistory()->cards()->rowCount(), 40);
    EXPECT_TRUE(spinUntil([&] { return page->fuelAndCosts()->recentTiles().size() == 1; }));
}

TEST_F(CarPageTest, AThousandServicesMakeOnlyTheCardsInView)
{
    const Vehicle car = addCar({});
    await(database->run([&](Executor& executor) { addServices(executor, car, 1000); }));
    VehicleDetailPage* page = open(car);
    LazyColumn* cards = page->serviceHistory()->cards();
    EXPECT_EQ(cards->rowCount(), 1000);
    QScrollBar* bar = page->scrollArea()->verticalScrollBar();
    // The column's position within the scrolled content plus the offset of row 500 inside the
    // column. The row itself does not exist yet; rowTop() gives its place all the same.
    bar->setValue(cards->mapTo(page->scrollArea()->widget(), QPoint(0, 0)).y() + cards->rowTop(500));
    ASSERT_TRUE(spinUntil([&] { return cards->madeRows().contains(500); }));
    // Leaves room for the cards in view and some around them, but far fewer than the 500 rows that
    // were skipped on the way.
    EXPECT_LT(cards->madeRows().size(), 60);
    EXPECT_EQ(qobject_cast<ServiceCard*>(cards->rowWidget(500))->service().title, text("Service 500"));
}

// ---- the ways in

TEST(CarPageWaysIn, ACarCardAndAReminderLineOpenTheCarsPage)
{
    // Works without the fixture, as it needs the app's own window and navigator. What the app is
    // given is declared before it and so outlives it.
    TempGarage folder;
    std::unique_ptr<AppDatabase> database = folder.open([] { return now; });
    const Vehicle car = await(database->addVehicle({.brandId = text("toyota"),
                                                    .model = text("Camry"),
                                                    .odometerUpdatedAt = localAt(today.addDays(-40)),
                                                    .mileageReminder = text("weekly")}));
    // Nothing is read or kept by these callbacks. The id checked further down is the one that
    // prefs holds in memory.
    BrandhallPrefs prefs([](const QString&) { return QtFuture::makeReadyFuture(std::optional<QString>()); },
                         [](const QString&, const QString&) { return QtFuture::makeReadyFuture(); });
    FileStore files(*database, std::make_unique<FolderFiles>([&] { return folder.root.filePath(text("files")); }));
    VehicleLookup lookup;
    ThemeChoice theme([](const QString&) { return QtFuture::makeReadyFuture(std::optional<QString>()); },
                      [](const QString&, const QString&) { return QtFuture::makeReadyFuture(); });
    SettingsStore settings(SettingsFolders{folder.root.filePath(text("settings")), {}}, std::nullopt);
    SyncController sync(*database, settings, files.stored());
    GarageApp app({*database, prefs, lookup, files, theme, sync});
    // Without transitions a route does not linger for an animation after it was pushed or popped.
    app.navigator().setTransitionDuration(0);
    app.resize(1000, 700);
    app.show();
    const auto topPage = [&] { return qobject_cast<VehicleDetailPage*>(app.navigator().top()->widget()); };

    auto* start = qobject_cast<BrandhallPage*>(app.navigator().routes().first()->widget());
    ASSERT_NE(start, nullptr);
    // As a tap on the carmaker's panel chooses it.
    emit start->carousel()->brandChosen(brandOf(text("toyota")));
    // Filled in by the wait below, since the carmaker's page and its card appear some time after
    // the signal.
    BrandGaragePage* carmaker = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        carmaker = qobject_cast<BrandGaragePage*>(app.navigator().top()->widget());
        return carmaker && carmaker->cards().size() == 1;
    }));
    carmaker->cards().front()->click();
    ASSERT_TRUE(spinUntil([&] { return topPage() && topPage()->state() == VehicleDetailPage::State::Shown; }));
    EXPECT_EQ(topPage()->vehicleId(), car.id);
    EXPECT_EQ(topPage()->brand().id, text("toyota"));
    // The page remembers the car for the start screen.
    ASSERT_TRUE(spinUntil([&] { return prefs.lastVehicleId.value() == car.id; }));

    // The first pop closes the car's page and the second the carmaker's, which leaves the start
    // page.
    app.navigator().pop();
    app.navigator().pop();
    ASSERT_TRUE(spinUntil([&] { return app.navigator().routes().size() == 1; }));
    auto* strip = start->findChild<GarageStatus*>();
    ASSERT_NE(strip, nullptr);
    // The car's mileage is 40 days old and its reminder weekly, so the strip has a reminder to
    // show once the data has arrived.
    ASSERT_TRUE(spinUntil([&] { return !strip->reminders().empty(); }));
    strip->box()->click();
    RemindersPanel* panel = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        // Looked up anew in each pass, because the panel opens first and gets its lines
        // afterwards.
        panel = qobject_cast<RemindersPanel*>(app.navigator().top()->widget());
        return panel && !panel->lines().isEmpty();
    }));
    QTest::mouseClick(panel->lines().front(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return topPage() && topPage()->state() == VehicleDetailPage::State::Shown; }));
    EXPECT_EQ(topPage()->vehicleId(), car.id);
    app.close();
    // Runs the deferred deletes while the database and the stores above still exist.
    flushDeletes();
}

} // namespace
