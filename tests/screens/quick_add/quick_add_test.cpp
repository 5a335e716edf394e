/*
 * Runs the quick add flow against a database in a temporary garage folder and a window, the way a
 * user would: sheet rows are tapped, forms filled in and saved or left, and the stored rows and
 * the preferences file read back afterwards. A test starts the flow through a helper that hands
 * back a flag, then spins the event loop until the expected sheet, form or dialog is on top. It
 * waits for the flag before it checks the outcome, because the flow goes on only while events are
 * processed. The last test runs the whole application in place of the small frame.
 */
#include "screens/quick_add/quick_add.h"

#include "data/care/text_formats.h"
#include "data/db/app_database.h"
#include "data/lookup/vehicle_lookup.h"
#include "data/stores/brandhall_prefs.h"
#include "data/stores/file_store.h"
#include "data/sync/sync_controller.h"
#include "garage_app.h"
#include "platform/settings.h"
#include "screens/fuel_form/fuel_form_page.h"
#include "screens/service_form/service_form_page.h"
#include "screens/start/brandhall_page.h"
#include "support/async.h"
#include "support/kit_frame.h"
#include "support/temp_garage.h"
#include "themes.h"
#include "widgets/controls/brand_app_bar.h"
#include "widgets/controls/form_parts.h"
#include "widgets/controls/sheet_list.h"
#include "widgets/style/icons.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::test;

namespace {

// Takes Latin-1 only: UTF-8 text outside ASCII would come out as the wrong characters.
QString text(const char* latin1)
{
    return QString::fromLatin1(latin1);
}

// A run of quick add started as the button starts it, with whether it has ended.
std::shared_ptr<bool> startFlow(QCoro::Task<> flow)
{
    // The flag is shared because the flow may end after the caller has looked at it many times,
    // and either side may let go of it first.
    auto ended = std::make_shared<bool>(false);
    // The flow and the flag come in as parameters, not captures: parameters live in the
    // coroutine's frame, while captures would die with the lambda at the end of this statement.
    // The returned task is dropped, which leaves the coroutine running. QCoro tasks start at once,
    // so a flow that never suspends has set the flag before startFlow returns.
    [](QCoro::Task<> running, std::shared_ptr<bool> done) -> QCoro::Task<> {
        co_await std::move(running);
        *done = true;
    }(std::move(flow), ended);
    return ended;
}

// The order of the members matters. Each is built from those above it and destroyed before them,
// so the folder outlives the database, and the database outlives the file store that refers to it.
class QuickAddTest : public ::testing::Test {
protected:
    TempGarage folder;
    // A new car is stamped with the wall clock's second; every later change a minute after the one
    // before, starting a day ahead, so the cars' last changes come in the order they were made.
    DateTime clock = DateTime::currentLocal().addSeconds(24 * 3600);
    // Every call moves the clock on before returning it, so the first call gives a day and one
    // minute ahead, the second a day and two minutes. No two calls give the same time.
    std::unique_ptr<AppDatabase> database = folder.open([this] {
        clock = clock.addSeconds(60);
        return clock;
    });
    SettingsStore settings{SettingsFolders::standard(folder.locations), std::optional<SettingLock>()};
    // The preferences load and save through these two callbacks, which use the settings store
    // declared just above.
    BrandhallPrefs prefs{[this](const QString& name) { return settings.load(name); },
                         [this](const QString& name, const QString& value) { return settings.save(name, value); }};
    FileStore files{*database, std::make_unique<FolderFiles>([this] {
                        return folder.locations.documents + QStringLiteral("/garage_files");
                    })};
    KitFrame frame;

    // Layout checks count on this size: the sheet test expects a panel 390 wide.
    QuickAddTest() { frame.window->resize(390, 844); }

    QuickAddServices services() { return {*database, prefs, files}; }
    QWidget* startPage() const { return frame.start->widget(); }

    Vehicle addCar(const char* brand, const char* model, qint64 odometer, std::optional<int> year = std::nullopt)
    {
        return await(
            database->addVehicle({.brandId = text(brand), .model = text(model), .year = year, .odometer = odometer}));
    }
    // Sorted by model, so two reads of unchanged cars compare equal, and the order handed to the
    // flow owes nothing to when a car was changed.
    std::vector<Vehicle> storedCars()
    {
        return await(database->run([](Executor& ex) { return ex.select<Vehicle>("ORDER BY model"); }));
    }
    // A Vehicle is a copy of the row as it was read, so tests call this again after a save to see
    // the new odometer. An unknown id throws and so fails the test at once.
    Vehicle storedCar(const QString& id)
    {
        for (const Vehicle& car : storedCars()) {
            if (car.id == id)
                return car;
        }
        throw std::runtime_error("no such car");
    }
    // No order is asked for. Callers check a single row, search through the rows or test for none.
    template<class Row>
    std::vector<Row> rows()
    {
        return await(database->run([](Executor& ex) { return ex.selectAll<Row>(); }));
    }
    // The marker tells a file that was never written from one that was written empty.
    QByteArray storedPrefs() const
    {
        QFile in(folder.locations.documents + QStringLiteral("/quendle.json"));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<none>");
    }

    // The sheet or dialog on top, or none.
    template<class W = QWidget>
    W* top() const
    {
        // Null has three meanings here: no route at all, the start page on top, or a page of
        // another class than W. That lets one call both wait for a page and tell which kind it is.
        const Route* route = frame.navigator->top();
        return route && route != frame.start ? qobject_cast<W*>(route->widget()) : nullptr;
    }
    SheetList* sheet() const { return top<SheetList>(); }
    // Needs a sheet on top, since the pointer is used unchecked; callers wait for one first.
    QStringList rowTitles() const
    {
        QStringList titles;
        for (const SheetRow* row : sheet()->rows())
            titles << row->titleLabel()->text();
        return titles;
    }
    QStringList rowSubtitles() const
    {
        QStringList lines;
        // A row without a subtitle label gives a dash, so the list keeps one entry per row and
        // positions still match the titles.
        for (const SheetRow* row : sheet()->rows())
            lines << (row->subtitleLabel() ? row->subtitleLabel()->text() : text("-"));
        return lines;
    }
    void tap(int row) const
    {
        // A failed assertion returns from this helper only, and the calling test carries on to its
        // next wait.
        ASSERT_NE(sheet(), nullptr);
        QTest::mouseClick(sheet()->rows().at(row), Qt::LeftButton);
    }
    // Waits for the choice sheet and taps one of its rows.
    void choose(QuickAdd choice) const
    {
        ASSERT_TRUE(spinUntil([&] { return sheet() != nullptr; }));
        // The missing heading is what marks the choice sheet; the car list is the same class but
        // has one.
        ASSERT_EQ(sheet()->headingLabel(), nullptr);
        // The enum value is used as the row number, so the enumerators must keep the order of the
        // rows: fillUp 0, service 1, miles 2.
        tap(int(choice));
    }
    // Waits for the "Which car?" sheet to show.
    bool carSheetShown() const
    {
        // Waiting for any sheet would not do, because the choice sheet just tapped may still be on
        // top and would satisfy it.
        return spinUntil([&] { return sheet() && sheet()->headingLabel(); });
    }
};

} // namespace

TEST_F(QuickAddTest, TheChoiceSheetOffersTheThreeChoicesInOrder)
{
    const Vehicle car = addCar("toyota", "RAV4", 41200);
    const auto ended = startFlow(quickAdd(startPage(), services(), {car}));
    ASSERT_TRUE(spinUntil([&] { return sheet() != nullptr; }));
    EXPECT_EQ(rowTitles(), (QStringList{text("Log fill-up"), text("Add service"), text("Update miles")}));
    EXPECT_EQ(rowSubtitles(), (QStringList{text("-"), text("-"), text("-")}));
    const char16_t glyphs[] = {glyph::localGasStation, glyph::build, glyph::speed};
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(sheet()->rows().at(row)->icon()->glyph(), glyphs[row]) << row;
    // A sheet from the bottom of the window.
    const QWidget* panel = sheet()->parentWidget();
    // QRect's bottom is the last row inside the rectangle, so a panel that touches the lower edge
    // ends at height minus one.
    EXPECT_EQ(panel->geometry().bottom(), frame.navigator->height() - 1);
    EXPECT_EQ(panel->width(), 390);
    frame.escape();
    // The flow has to end before the test does, since it works with the fixture's database and
    // preferences.
    ASSERT_TRUE(spinUntil([&] { return *ended; }));
}

TEST_F(QuickAddTest, WithoutCarsNothingIsAsked)
{
    const auto ended = startFlow(quickAdd(startPage(), services(), {}));
    // Checked without spinning the event loop: with no cars the flow must finish before it first
    // suspends.
    EXPECT_TRUE(*ended);
    EXPECT_EQ(frame.navigator->top(), frame.start);
}

// With one car no list is shown: each choice opens its own form or dialog for that car, and what it
// saves is the car's.
TEST_F(QuickAddTest, WithOneCarEachChoiceOpensItsFormForThatCar)
{
    const Vehicle car = addCar("toyota", "RAV4", 41200);

    {
        const auto ended = startFlow(quickAdd(startPage(), services(), {car}));
        choose(QuickAdd::fillUp);
        ASSERT_TRUE(spinUntil([&] { return top<FuelFormPage>() != nullptr; }));
        FuelFormPage* form = top<FuelFormPage>();
        EXPECT_FALSE(form->isEditing());
        // The form starts from the car's stored odometer, here 41200.
        EXPECT_EQ(form->odometerField()->text(), text("41200"));
        EXPECT_EQ(form->appBar()->brand().name, text("TOYOTA"));
        form->gallonsField()->setText(text("11.42"));
        form->odometerField()->setText(text("41500"));
        form->saveFill();
        ASSERT_TRUE(spinUntil([&] { return *ended; }));
        const std::vector<FuelEntry> fills = rows<FuelEntry>();
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].vehicleId, car.id);
        EXPECT_EQ(fills[0].gallons, 11.42);
    }
    {
        // The local car still holds 41200 from before the fill-up; the row read again carries
        // 41500.
        const auto ended = startFlow(quickAdd(startPage(), services(), {storedCar(car.id)}));
        choose(QuickAdd::service);
        ASSERT_TRUE(spinUntil([&] { return top<ServiceFormPage>() != nullptr; }));
        ServiceFormPage* form = top<ServiceFormPage>();
        EXPECT_FALSE(form->isEditing());
        EXPECT_EQ(form->titleField()->text(), QString());
        EXPECT_EQ(form->scheduleItemId(), std::nullopt);
        EXPECT_EQ(form->odometerField()->text(), text("41500")); // raised by the fill-up
        form->titleField()->setText(text("Wiper blades"));
        form->saveService();
        ASSERT_TRUE(spinUntil([&] { return *ended; }));
        const std::vector<ServiceRecord> logged = rows<ServiceRecord>();
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].vehicleId, car.id);
        EXPECT_EQ(logged[0].title, text("Wiper blades"));
    }
    {
        // A number below the odometer is stored and recorded as a reading.
        const std::size_t readings = rows<OdometerReading>().size();
        const auto ended = startFlow(quickAdd(startPage(), services(), {storedCar(car.id)}));
        choose(QuickAdd::miles);
        // The dialog is recognised by its object name, and its field and button are found the same
        // way.
        ASSERT_TRUE(spinUntil([&] { return top() && top()->objectName() == text("mileageDialog"); }));
        auto* reading = top()->findChild<FormTextField*>(text("readingField"));
        ASSERT_NE(reading, nullptr);
        EXPECT_EQ(reading->text(), text("41500"));
        reading->setText(text("40000"));
        QTest::mouseClick(top()->findChild<QPushButton*>(text("mileageSave")), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return *ended; }));
        // The fill-up raised the odometer from 41200 to 41500, while the dialog sets it outright,
        // so it can also go down to 40000.
        EXPECT_EQ(storedCar(car.id).odometer, 40000);
        const std::vector<OdometerReading> now = rows<OdometerReading>();
        ASSERT_EQ(now.size(), readings + 1);
        EXPECT_TRUE(std::any_of(now.begin(), now.end(),
                                [&](const OdometerReading& r) { return r.vehicleId == car.id && r.miles == 40000; }));
    }
    EXPECT_EQ(frame.navigator->top(), frame.start);
    // The car counts as used last even though no list was shown to pick it from.
    EXPECT_EQ(prefs.lastVehicleId.value(), car.id);
}

TEST_F(QuickAddTest, ThreeCarsListTheOneUsedLastFirstThenTheNewestChangeAndThePickIsRemembered)
{
    const Vehicle civic = addCar("honda", "Civic", 88000, 2012);
    const Vehicle rav = addCar("toyota", "RAV4", 41200, 2021);
    const Vehicle odd = addCar("lada", "Niva", 120000);
    awaitTask(prefs.rememberVehicle(civic.id));
    // The RAV4 changed last of all; the Civic, used last, still heads the list.
    await(database->setOdometer(rav.id, 41300));
    // By model this is Civic, Niva, RAV4. The expected list is Civic, RAV4, Niva, so passing the
    // cars through unsorted would fail.
    const std::vector<Vehicle> cars = storedCars();

    const auto ended = startFlow(quickAdd(startPage(), services(), cars));
    choose(QuickAdd::fillUp);
    ASSERT_TRUE(carSheetShown());
    EXPECT_EQ(sheet()->headingLabel()->text(), text("Which car?"));
    EXPECT_EQ(rowTitles(), (QStringList{carTitle(civic), carTitle(rav), carTitle(odd)}));
    // One title is also spelled out, because the comparison above builds its expected texts with
    // carTitle.
    EXPECT_EQ(rowTitles().front(), text("2012 Civic"));
    // A carmaker outside the built-in ones is "Other".
    EXPECT_EQ(rowSubtitles(), (QStringList{text("HONDA"), text("TOYOTA"), text("OTHER")}));
    for (const SheetRow* row : sheet()->rows())
        EXPECT_EQ(row->icon()->glyph(), glyph::directionsCar);
    // The list may fill the window's height.
    EXPECT_EQ(sheet()->parentWidget()->geometry().bottom(), frame.navigator->height() - 1);

    // Row 2 is the Niva, neither the remembered car nor the one changed last, so the checks below
    // show that the pick itself was stored.
    tap(2);
    ASSERT_TRUE(spinUntil([&] { return top<FuelFormPage>() != nullptr; }));
    EXPECT_EQ(prefs.lastVehicleId.value(), odd.id);
    // The pick is on disk by the time the form shows, before anything is saved. The raw bytes are
    // compared, so the order of the keys and the spacing count too.
    EXPECT_EQ(
        storedPrefs(),
        (QStringLiteral(R"({"hideEmptyBrands":false,"lastVehicleId":")") + odd.id + QStringLiteral(R"("})")).toUtf8());
    FuelFormPage* form = top<FuelFormPage>();
    EXPECT_EQ(form->odometerField()->text(), text("120000"));
    // The bar shows the brand's name as it is, while the car list put the same name in capitals.
    EXPECT_EQ(form->appBar()->brand().name, text("Other"));
    frame.escape(); // leaving the form
    ASSERT_TRUE(spinUntil([&] { return *ended; }));
    EXPECT_TRUE(rows<FuelEntry>().empty());
}

TEST_F(QuickAddTest, ARememberedCarThatIsGoneLeavesTheOrderToTheLastChange)
{
    const Vehicle civic = addCar("honda", "Civic", 88000);
    const Vehicle rav = addCar("toyota", "RAV4", 41200);
    const Vehicle golf = addCar("volkswagen", "Golf", 9000);
    const Vehicle gone = addCar("ford", "Focus", 1000);
    awaitTask(prefs.rememberVehicle(gone.id));
    // Deleted after being remembered, so the preferences now hold an id that matches none of the
    // cars.
    await(database->deleteVehicle(gone.id));
    // The Civic was added first but now has the newest change, which should put it at the top.
    await(database->setOdometer(civic.id, 88100));

    const auto ended = startFlow(quickAdd(startPage(), services(), storedCars()));
    choose(QuickAdd::miles);
    ASSERT_TRUE(carSheetShown());
    // The Golf was added after the RAV4 and also sorts before it by model, so the two keep this
    // order even when both were stamped in the same second.
    EXPECT_EQ(rowTitles(), (QStringList{carTitle(civic), carTitle(golf), carTitle(rav)}));
    frame.escape();
    ASSERT_TRUE(spinUntil([&] { return *ended; }));
    // Neither the missing car nor the dismissed list clears the old id.
    EXPECT_EQ(prefs.lastVehicleId.value(), gone.id);
}

// Backing out of a sheet remembers nothing; backing out once a car is picked keeps it as the one used
// last, and nothing is written.
TEST_F(QuickAddTest, BackingOutChangesNothingButThePickedCar)
{
    const Vehicle civic = addCar("honda", "Civic", 88000);
    const Vehicle rav = addCar("toyota", "RAV4", 41200);
    await(database->setOdometer(rav.id, 41300)); // the Civic comes second
    struct Case {
        const char* name;
        QuickAdd choice;
        // Tapped in the car list, or -1 to dismiss it; -2 dismisses the choice sheet.
        int car;
        // Whether the Civic is expected as the car used last afterwards; otherwise none is.
        bool remembered;
    };
    const Case cases[] = {
        {"choice sheet dismissed", QuickAdd::miles, -2, false}, {"car list dismissed", QuickAdd::service, -1, false},
        {"mileage dialog cancelled", QuickAdd::miles, 1, true}, {"service form left", QuickAdd::service, 1, true},
        {"fill-up form left", QuickAdd::fillUp, 1, true},
    };
    for (const Case& c : cases) {
        // Cleared for each case, or an earlier pick would reorder the list: with the Civic
        // remembered it would move to row 0, and row 1 would be the RAV4.
        prefs.lastVehicleId.set(std::nullopt);
        const std::vector<Vehicle> before = storedCars();
        const auto ended = startFlow(quickAdd(startPage(), services(), before));
        ASSERT_TRUE(spinUntil([&] { return sheet() != nullptr; })) << c.name;
        if (c.car == -2) {
            // A tap on the scrim above the sheet.
            QTest::mouseClick(sheet()->parentWidget()->parentWidget(), Qt::LeftButton, {}, QPoint(20, 20));
        } else {
            tap(int(c.choice));
            ASSERT_TRUE(carSheetShown()) << c.name;
            if (c.car == -1)
                frame.escape();
            else
                tap(c.car);
        }
        if (c.car >= 0) {
            // The dialog or form for the car, left without saving.
            ASSERT_TRUE(spinUntil([&] { return top() && !sheet(); })) << c.name;
            frame.escape();
        }
        ASSERT_TRUE(spinUntil([&] { return *ended; })) << c.name;
        EXPECT_EQ(frame.navigator->top(), frame.start) << c.name;
        EXPECT_EQ(prefs.lastVehicleId.value(), c.remembered ? std::optional(civic.id) : std::nullopt) << c.name;
        // Whole rows are compared, so a changed odometer or a new change time would show up as
        // well.
        EXPECT_EQ(storedCars(), before) << c.name;
        EXPECT_TRUE(rows<FuelEntry>().empty()) << c.name;
        EXPECT_TRUE(rows<ServiceRecord>().empty()) << c.name;
    }
}

TEST_F(QuickAddTest, AddServiceOffersTheCarsScheduleItemsForLinking)
{
    const Vehicle car = addCar("toyota", "RAV4", 41200);
    await(database->addScheduleItems(
        {ScheduleItemsCompanion::insert(car.id, text("Oil and filter change"), text("Maintenance"), 5000),
         ScheduleItemsCompanion::insert(car.id, text("Tire rotation"), text("Maintenance"), 7500)}));
    // The second car has an item of its own, which must not turn up among the first car's choices.
    const Vehicle other = addCar("honda", "Civic", 88000);
    await(database->addScheduleItems(
        {ScheduleItemsCompanion::insert(other.id, text("Brake fluid"), text("Maintenance"))}));

    const auto ended = startFlow(quickAdd(startPage(), services(), {storedCar(car.id)}));
    choose(QuickAdd::service);
    ASSERT_TRUE(spinUntil([&] { return top<ServiceFormPage>() != nullptr; }));
    ServiceFormPage* form = top<ServiceFormPage>();
    ASSERT_NE(form->linkBox(), nullptr);
    QStringList choices;
    for (int i = 0; i < form->linkBox()->count(); ++i)
        choices << form->linkBox()->itemText(i);
    // Sorted because only the set of choices is checked, not the order in which the box lists
    // them.
    choices.sort();
    EXPECT_EQ(choices, (QStringList{text("None"), text("Oil and filter change"), text("Tire rotation")}));
    // Typing links the matching item, as in the form opened from the car page.
    form->titleField()->setText(text("Oil change"));
    std::optional<QString> oil;
    for (const ScheduleItem& item : rows<ScheduleItem>()) {
        if (item.title == text("Oil and filter change"))
            oil = item.id;
    }
    EXPECT_EQ(form->scheduleItemId(), oil);
    form->saveService();
    ASSERT_TRUE(spinUntil([&] { return *ended; }));
    const std::vector<ServiceRecord> logged = rows<ServiceRecord>();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].vehicleId, car.id);
    // The link made while typing has to reach the stored record, not just the form.
    EXPECT_EQ(logged[0].scheduleItemId, oil);
}

TEST_F(QuickAddTest, StopsWhenTheScreenItStartedFromIsGone)
{
    addCar("honda", "Civic", 88000);
    addCar("toyota", "RAV4", 41200);
    // Stands in for the button as the widget the flow is started from, so it can be deleted
    // without taking the start page along.
    auto* button = new QWidget(startPage());
    const auto ended = startFlow(quickAdd(button, services(), storedCars()));
    choose(QuickAdd::fillUp);
    ASSERT_TRUE(carSheetShown());
    delete button;
    // The flow is waiting on the car list when its widget goes. The tap resumes it, and it has to
    // notice the loss before it opens a form or remembers the car.
    tap(0);
    ASSERT_TRUE(spinUntil([&] { return *ended; }));
    EXPECT_EQ(frame.navigator->top(), frame.start);
    EXPECT_EQ(prefs.lastVehicleId.value(), std::nullopt);
    // The file was never written, so the pick was dropped before any save and not undone later.
    EXPECT_EQ(storedPrefs(), QByteArray("<none>"));
}

// The start screen of the application: the button floats there in the narrow layout once there are
// cars, and runs quick add over all of them.
TEST_F(QuickAddTest, TheStartScreenGivesTheButtonEveryCar)
{
    // The theme loads no stored value and its saves go nowhere, so it leaves the settings alone.
    ThemeChoice theme{[](const QString&) { return QtFuture::makeReadyFuture(std::optional<QString>()); },
                      [](const QString&, const QString&) { return QtFuture::makeReadyFuture(); }};
    SettingsStore syncSettings(SettingsFolders{folder.locations.appData, {}}, std::nullopt);
    SyncController sync(*database, syncSettings, files.stored());
    GarageApp app({*database, prefs, vehicleLookup(), files, theme, sync});
    // With no transition time, pages come and go without an animation to wait out.
    app.navigator().setTransitionDuration(0);
    app.resize(390, 844);
    app.show();
    // The window has to be on screen before clicks and keys are sent to it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    auto* hall = qobject_cast<BrandhallPage*>(app.navigator().routes().front()->widget());
    ASSERT_NE(hall, nullptr);
    auto* button = hall->quickAddSlot()->findChild<QuickAddButton*>();
    ASSERT_NE(button, nullptr);
    // An empty optional means the cars are still loading. Waiting for a value makes the next check
    // about a garage known to be empty.
    ASSERT_TRUE(spinUntil([&] { return hall->vehicles().has_value(); }));
    EXPECT_FALSE(button->isVisibleTo(&app));

    addCar("honda", "Civic", 88000);
    addCar("toyota", "RAV4", 41200);
    // The cars go straight into the database and nothing refreshes the page by hand, so it has to
    // follow the change by itself.
    ASSERT_TRUE(spinUntil([&] { return button->cars().size() == 2u && button->isVisibleTo(&app); }));
    EXPECT_EQ(button->toolTip(), text("Quick add"));
    EXPECT_EQ(button->size(), QSize(56, 56));
    // 16 from the right edge and 84 from the bottom.
    const QRect placed(button->mapTo(&app, QPoint(0, 0)), button->size());
    // The right edge is also the last pixel inside: 390 - 16 - 1 = 373, which puts the left of the
    // 56 wide button at 318. Likewise the bottom is 844 - 84 - 1 = 759 and the top 704.
    EXPECT_EQ(placed.right(), 390 - 16 - 1);
    EXPECT_EQ(placed.bottom(), 844 - 84 - 1);

    QTest::mouseClick(button, Qt::LeftButton);
    // Null while the start page is on top, as its widget is not a SheetList.
    const auto sheetOnTop = [&] { return qobject_cast<SheetList*>(app.navigator().top()->widget()); };
    ASSERT_TRUE(spinUntil([&] { return sheetOnTop() != nullptr; }));
    QTest::mouseClick(sheetOnTop()->rows().at(int(QuickAdd::miles)), Qt::LeftButton);
    // Both sheets are the same class, so the row count tells them apart: three choices first, then
    // one row for each of the two cars.
    ASSERT_TRUE(spinUntil([&] { return sheetOnTop() && sheetOnTop()->rows().size() == 2; }));
    QTest::keyClick(app.windowHandle(), Qt::Key_Escape);
    // One route left means that only the start screen remains and the flow has closed its sheets.
    ASSERT_TRUE(spinUntil([&] { return app.navigator().routes().size() == 1; }));
}
