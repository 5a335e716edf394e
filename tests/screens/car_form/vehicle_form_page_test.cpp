/*
 * Checks the car form in two layers: first the plain functions that validate input and merge VIN
 * details, then the whole page with simulated keys and clicks. The page tests open the form on a
 * navigator, with a real database in a temporary folder and a fake NHTSA server behind the
 * look-ups. What the form did is judged by the stored rows, the message bar, the log and the value
 * its route finished with, which the fixture keeps in closedWith. Saves, look-ups and removals
 * finish later than the key press that starts them, so tests spin the event loop until the form's
 * state changes. Failures and delays are forced from outside, by SQL triggers, a closed database,
 * a held worker or a gated fetch.
 */
#include "screens/car_form/vehicle_form_page.h"

#include "data/stores/brandhall_prefs.h"
#include "data/stores/file_store.h"
#include "support/async.h"
#include "support/fake_nhtsa.h"
#include "support/kit_frame.h"
#include "support/log_capture.h"
#include "support/temp_garage.h"
#include "support/worker_hold.h"
#include "widgets/controls/brand_app_bar.h"
#include "widgets/controls/choice_field.h"
#include "widgets/controls/date_field.h"
#include "widgets/controls/glyph_label.h"
#include "widgets/style/icons.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <coroutine>
#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

using namespace ulvek;
using namespace ulvek::test;
using Json = FakeNhtsa::Json;

namespace {

// Gives a reference into the list from brands(), so that list has to outlive the caller. An
// unknown id throws, which makes a misspelt id fail the test instead of quietly using another
// brand.
const Brand& brandWithId(const char* id)
{
    for (const Brand& brand : brands()) {
        if (brand.id == QLatin1String(id))
            return brand;
    }
    throw std::logic_error("no such carmaker");
}

// Whole seconds, so stamps read back exactly as the clock gave them.
const DateTime now = DateTime::fromQDateTime(QDateTime(QDate(2026, 6, 15), QTime(10, 0), Qt::LocalTime));
// Well before now, so a stamp that was left alone can be told from one that was written again.
const DateTime earlier = DateTime::fromQDateTime(QDateTime(QDate(2025, 1, 2), QTime(8, 0), Qt::LocalTime));

// A 2019 Toyota Camry LE hybrid, as NHTSA decodes it.
const QString camryVin = QStringLiteral("4T1B11HK5KU000001");

// Resumes at the timer's next timeout. (QCoro's own signal awaiter binds a null reference to the
// timer's private signal tag, which the undefined-behaviour checks reject.)
struct NextTimeout {
    // The timer is also the context of the connection, so if it is destroyed the coroutine waiting
    // on it is not resumed. It has to live until its timeout has passed.
    QTimer* timer;
    // False makes the coroutine suspend every time, even if the timer has fired before.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        // Single-shot, because a handle may be resumed just once for each suspension; a second
        // timeout would resume a coroutine that has moved on or ended.
        QObject::connect(
            timer, &QTimer::timeout, timer, [waiting] { waiting.resume(); }, Qt::SingleShotConnection);
    }
    void await_resume() const noexcept { }
};

// The fetch and the address are taken by value, so the coroutine frame holds its own copies while
// it waits. The timer is a plain pointer and stays the caller's to keep alive.
QCoro::Task<QString> gatedFetch(LookupFetch real, QTimer* gate, QUrl address)
{
    // The wait comes before the real fetch, so the request itself goes out only after the gate has
    // opened.
    co_await NextTimeout{gate};
    co_return co_await real(address);
}

// The order of the members matters. The database opens inside the folder, the store and the
// preferences use members declared above them, and the frame comes after the services, so it is
// torn down before them.
class VehicleFormTest : public ::testing::Test {
protected:
    TempGarage folder;
    std::unique_ptr<AppDatabase> database = folder.open([] { return now; });
    FakeNhtsa nhtsa;
    VehicleLookup lookup{nhtsa.endpoints()};
    QString storedFolder = folder.locations.documents + QStringLiteral("/garage_files");
    // The lambda keeps its own copy of the path. storedFolder has to be declared first, as its
    // value is read while the store is being built.
    FileStore store{*database, std::make_unique<FolderFiles>([folder = storedFolder] { return folder; })};
    // Collects the text of each preference write, so a test can see what was remembered. Declared
    // before prefs, whose write callback appends to it.
    std::vector<QString> prefsWritten;
    BrandhallPrefs prefs{[](const QString&) { return QtFuture::makeReadyFuture(std::optional<QString>()); },
                         [this](const QString&, const QString& text) {
                             prefsWritten.push_back(text);
                             return QtFuture::makeReadyFuture();
                         }};
    KitFrame frame;
    // Empty while the form is open. Once the route finishes it holds the result, which may itself
    // be an invalid QVariant: has_value() tells that the form closed, and the value inside tells
    // how.
    std::optional<QVariant> closedWith;

    VehicleFormTest()
    {
        // These are raw decoder values, not the form's words. The displacement 2.5 and 4 cylinders
        // end up as "2.5L 4-cylinder", and the electrification level makes the fuel type Hybrid
        // although the primary fuel says Gasoline.
        nhtsa.addVehicle(camryVin,
                         Json{{"Make", "TOYOTA"},
                              {"Model", "Camry"},
                              {"ModelYear", "2019"},
                              {"Trim", "LE"},
                              {"DisplacementL", "2.5"},
                              {"EngineCylinders", "4"},
                              {"FuelTypePrimary", "Gasoline"},
                              {"ElectrificationLevel", "Strong HEV (Hybrid Electric Vehicle)"},
                              {"TransmissionStyle", "Continuously Variable Transmission (CVT)"},
                              {"DriveType", "FWD/Front-Wheel Drive"}});
        frame.window->resize(1280, 720);
    }

    // Without a car the form adds a new one; with a car it edits that one. The form goes on top of
    // whatever page is showing.
    VehicleFormPage* open(std::optional<Vehicle> car = std::nullopt, const Brand& brand = brandWithId("toyota"))
    {
        auto* form = new VehicleFormPage(brand, std::move(car), {*database, lookup, store, prefs, [] { return now; }});
        Route* route = frame.navigator->pushPage(form);
        // Connected right after the push, so that saved() can notice any later close.
        QObject::connect(route, &Route::finished, [this](const QVariant& result) { closedWith = result; });
        // Lets work that the form puts off until it is shown take place before the test goes on.
        settle(20);
        return form;
    }

    Vehicle addCar(VehiclesCompanion car)
    {
        // Toyota stands in when the caller names no brand, matching the default brand of open().
        car.brandId = car.brandId.present() ? car.brandId : ColumnValue<QString>(QStringLiteral("toyota"));
        return await(database->addVehicle(car));
    }

    template<class F>
    auto run(F&& body)
    {
        // The test waits here until the database has finished the body, so a check that follows
        // sees its effect.
        return await(database->run(std::forward<F>(body)));
    }
    std::vector<Vehicle> cars()
    {
        return run([](Executor& ex) { return ex.selectAll<Vehicle>(); });
    }
    std::vector<OdometerReading> readings()
    {
        return run([](Executor& ex) { return ex.select<OdometerReading>("ORDER BY miles"); });
    }
    MessageBarHost* bar() const { return frame.messages; }
    bool stillOpen(VehicleFormPage* form) const { return frame.navigator->top()->widget() == form; }

    // Replaces the field's text the way a person would, by selecting it all, deleting it and
    // typing, so the field's handling of keys takes part. An empty text just clears the field.
    void type(FormTextField* field, const QString& text)
    {
        field->edit()->selectAll();
        QTest::keyClick(field->edit(), Qt::Key_Backspace);
        QTest::keyClicks(field->edit(), text);
    }
    // A real click, so it has no effect while the button is disabled.
    void save(VehicleFormPage* form) { QTest::mouseClick(form->saveButton(), Qt::LeftButton); }
    // Looks at closedWith alone. A test that opens a second form has to reset it first, or this
    // returns at once with the earlier result.
    bool saved()
    {
        return spinUntil([&] { return closedWith.has_value(); });
    }
    void lookUp(VehicleFormPage* form)
    {
        QTest::mouseClick(form->lookUpButton(), Qt::LeftButton);
        // In a helper, a failed ASSERT leaves the helper and not the test, so the checks after the
        // call still run.
        ASSERT_TRUE(spinUntil([&] { return !form->isLookingUp(); }));
    }
    QWidget* topDialog() const
    {
        const Route* top = frame.navigator->top();
        // A page on top gives null, so callers must have opened a dialog before they use the
        // result.
        return top && top->kind() == RouteKind::Dialog ? top->widget() : nullptr;
    }
    // Puts a small file where the store keeps its documents. The name has to equal the stored name
    // in the document's row for a removal to find it.
    void writeStoredFile(const QString& name)
    {
        QDir().mkpath(storedFolder);
        QFile file(storedFolder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("scan");
    }
    bool storedFileExists(const QString& name) const { return QFile::exists(storedFolder + QLatin1Char('/') + name); }
};

} // namespace

// ---- the rules

TEST(CarFormRules, YearCheck)
{
    // The top limit is next year: with 2026 passed as the current year, 2027 is the last one
    // allowed.
    const QString message = QStringLiteral("Enter a year between 1886 and 2027");
    // Both limits are themselves accepted, with 1885 and 2028 just outside. Blank text passes
    // because the year is optional, " 2019 " passes because outer blanks are ignored, and "20x9"
    // is refused with the same message as a year out of range.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"", std::nullopt},     {"   ", std::nullopt},    {"1886", std::nullopt},
        {"2027", std::nullopt}, {" 2019 ", std::nullopt}, {"1885", message},
        {"2028", message},      {"0", message},           {"20x9", message},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(yearCheck(QString::fromLatin1(text), 2026), expected) << text;
}

TEST(CarFormRules, JoinLabels)
{
    // Commas separate all but the last two labels, which are joined by "and" with no comma before
    // it. One label stands alone and an empty list gives an empty text.
    const std::pair<QStringList, const char*> cases[] = {
        {{}, ""},
        {{"model"}, "model"},
        {{"model", "trim"}, "model and trim"},
        {{"model", "trim", "year"}, "model, trim and year"},
        {{"model", "trim", "year", "fuel type"}, "model, trim, year and fuel type"},
    };
    for (const auto& [labels, expected] : cases)
        EXPECT_EQ(joinLabels(labels), QString::fromLatin1(expected));
}

TEST(CarFormRules, CarmakerCheck)
{
    struct Case {
        std::optional<QString> make;
        const char* brand;
        bool differs;
    };
    // Letter case is ignored, but the whole name has to match, so "TESLA, INC." differs from
    // "TESLA". A VIN without a make counts as no difference, since there is nothing to compare.
    const Case cases[] = {
        {QStringLiteral("MERCEDES-BENZ"), "Mercedes-Benz", false},
        {QStringLiteral("TOYOTA"), "TOYOTA", false},
        {QStringLiteral("LEXUS"), "TOYOTA", true},
        {QStringLiteral("Honda"), "HONDA", false},
        {QStringLiteral("FORD"), "Ford", false},
        {QStringLiteral("TESLA, INC."), "TESLA", true},
        {std::nullopt, "TOYOTA", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vinMakeDiffers(c.make, QString::fromLatin1(c.brand)), c.differs) << c.brand;
}

TEST(CarFormRules, VinMergeFillsWhatIsEmptyAndListsWhatDiffers)
{
    // The year is a number here but text in the form, so 2019 has to become "2019" when it is
    // filled in and when it is compared.
    const VinInfo camry{.make = QStringLiteral("TOYOTA"),
                        .model = QStringLiteral("Camry"),
                        .year = 2019,
                        .trim = QStringLiteral("LE"),
                        .engine = QStringLiteral("2.5L 4-cylinder"),
                        .fuelType = QStringLiteral("Hybrid"),
                        .transmission = QStringLiteral("CVT"),
                        .drivetrain = QStringLiteral("FWD")};
    // What an empty form holds after the merge. The make is not among these values; it serves the
    // message and the check of the carmaker.
    const VinFormValues full{.model = QStringLiteral("Camry"),
                             .trim = QStringLiteral("LE"),
                             .year = QStringLiteral("2019"),
                             .engine = QStringLiteral("2.5L 4-cylinder"),
                             .fuelType = QStringLiteral("Hybrid"),
                             .transmission = QStringLiteral("CVT"),
                             .drivetrain = QStringLiteral("FWD")};
    // The form, info and brand are the input; the members from values on are what the merge must
    // return. The name is printed when a check fails.
    struct Case {
        const char* name;
        VinFormValues form;
        VinInfo info;
        const char* brand;
        VinFormValues values;
        QStringList filled;
        std::vector<VinDifference> differences;
        bool wrongMaker;
        const char* message;
    };
    // A field that is blank is filled, one that matches is left as typed, and one that differs is
    // listed but not changed. So " camry " matches "Camry" and keeps its blanks, while " 2018 "
    // stays in the form and is listed trimmed as "2018". Details absent from the VIN touch
    // nothing: the Lexus gives just a model and a year, so "year" is filled and "model" is the one
    // difference. Fuel types are choices and compared exactly, so "hybrid" differs from "Hybrid".
    const Case cases[] = {
        {"empty form",
         {},
         camry,
         "TOYOTA",
         full,
         {"model", "trim", "year", "engine", "fuel type", "transmission", "drive type"},
         {},
         false,
         "Found a 2019 Toyota Camry LE. Filled in the model, trim, year, engine, fuel type, transmission and drive "
         "type. Check them before saving."},
        {"all match, case and blanks aside",
         {.model = QStringLiteral(" camry "),
          .trim = QStringLiteral("le"),
          .year = QStringLiteral("2019"),
          .engine = QStringLiteral("2.5l 4-CYLINDER"),
          .fuelType = QStringLiteral("Hybrid"),
          .transmission = QStringLiteral("CVT"),
          .drivetrain = QStringLiteral("FWD")},
         camry,
         "TOYOTA",
         {.model = QStringLiteral(" camry "),
          .trim = QStringLiteral("le"),
          .year = QStringLiteral("2019"),
          .engine = QStringLiteral("2.5l 4-CYLINDER"),
          .fuelType = QStringLiteral("Hybrid"),
          .transmission = QStringLiteral("CVT"),
          .drivetrain = QStringLiteral("FWD")},
         {},
         {},
         false,
         "Found a 2019 Toyota Camry LE. Your details already match it, so nothing was changed."},
        {"differences only",
         {.model = QStringLiteral("Camry"),
          .trim = QStringLiteral("LE"),
          .year = QStringLiteral(" 2018 "),
          .engine = QStringLiteral("2.5L 4-cylinder"),
          .fuelType = QStringLiteral("Gasoline"),
          .transmission = QStringLiteral("CVT"),
          .drivetrain = QStringLiteral("FWD")},
         camry,
         "TOYOTA",
         {.model = QStringLiteral("Camry"),
          .trim = QStringLiteral("LE"),
          .year = QStringLiteral(" 2018 "),
          .engine = QStringLiteral("2.5L 4-cylinder"),
          .fuelType = QStringLiteral("Gasoline"),
          .transmission = QStringLiteral("CVT"),
          .drivetrain = QStringLiteral("FWD")},
         {},
         {{VinField::Year, QStringLiteral("year"), QStringLiteral("2018"), QStringLiteral("2019")},
          {VinField::FuelType, QStringLiteral("fuel type"), QStringLiteral("Gasoline"), QStringLiteral("Hybrid")}},
         false,
         "Found a 2019 Toyota Camry LE."},
        {"another carmaker's VIN, missing values left alone",
         {.model = QStringLiteral("Civic")},
         {.make = QStringLiteral("LEXUS"), .model = QStringLiteral("ES"), .year = 2020},
         "TOYOTA",
         {.model = QStringLiteral("Civic"), .year = QStringLiteral("2020")},
         {"year"},
         {{VinField::Model, QStringLiteral("model"), QStringLiteral("Civic"), QStringLiteral("ES")}},
         true,
         "Found a 2020 Lexus ES. Filled in the year. Check them before saving. Heads up: this VIN is for a Lexus, "
         "not a TOYOTA. Check the VIN, or add the car under Lexus instead."},
        {"a choice is compared exactly",
         {.fuelType = QStringLiteral("hybrid")},
         {.model = QStringLiteral("Camry"), .fuelType = QStringLiteral("Hybrid")},
         "TOYOTA",
         {.model = QStringLiteral("Camry"), .fuelType = QStringLiteral("hybrid")},
         {"model"},
         {{VinField::FuelType, QStringLiteral("fuel type"), QStringLiteral("hybrid"), QStringLiteral("Hybrid")}},
         false,
         "Found a Camry. Filled in the model. Check them before saving."},
    };
    for (const Case& c : cases) {
        // The merge returns new values instead of changing its input, so one call gives all five
        // results to check.
        const VinMerge merge = mergeVinInfo(c.form, c.info, QString::fromLatin1(c.brand));
        EXPECT_EQ(merge.values, c.values) << c.name;
        EXPECT_EQ(merge.filled, c.filled) << c.name;
        EXPECT_EQ(merge.differences, c.differences) << c.name;
        EXPECT_EQ(merge.wrongMaker, c.wrongMaker) << c.name;
        EXPECT_EQ(merge.message, QString::fromLatin1(c.message)) << c.name;
    }
}

TEST(CarFormRules, UsingTheVinDetails)
{
    // Each difference carries the field, its label, the form's value and the VIN's value, in that
    // order.
    const std::vector<VinDifference> differences{
        {VinField::Year, QStringLiteral("year"), QStringLiteral("2018"), QStringLiteral("2019")},
        {VinField::FuelType, QStringLiteral("fuel type"), QStringLiteral("Gasoline"), QStringLiteral("Hybrid")}};
    // Just the fields in the list take the VIN's value. The model is not listed, so "Camry" passes
    // through untouched.
    const VinFormValues used = applyVinDetails(
        {.model = QStringLiteral("Camry"), .year = QStringLiteral("2018"), .fuelType = QStringLiteral("Gasoline")},
        differences);
    EXPECT_EQ(used,
              (VinFormValues{.model = QStringLiteral("Camry"),
                             .year = QStringLiteral("2019"),
                             .fuelType = QStringLiteral("Hybrid")}));
    // The labels are joined as in JoinLabels, in the order of the list.
    EXPECT_EQ(vinDetailsUsedMessage(differences),
              QStringLiteral("Now using the VIN details for the year and fuel type. Check them before saving."));
    // One detail takes the singular and three take the plural.
    EXPECT_EQ(differencesHeading(1), QStringLiteral("The VIN says something different for 1 detail:"));
    EXPECT_EQ(differencesHeading(3), QStringLiteral("The VIN says something different for 3 details:"));
}

// ---- the form

TEST_F(VehicleFormTest, AddingUnderACarmaker)
{
    VehicleFormPage* form = open();
    EXPECT_EQ(form->appBar()->title(), QStringLiteral("Add a TOYOTA car"));
    EXPECT_EQ(form->saveButton()->text(), QStringLiteral("Park it in the garage"));
    // When adding, the button does not exist at all, so code that reaches for it has to check for
    // null.
    EXPECT_EQ(form->deleteButton(), nullptr);
    EXPECT_EQ(form->mileageReminderBox()->currentText(), QStringLiteral("Every month"));
    EXPECT_EQ(form->modelField()->labelText(), QStringLiteral("Model *"));
    EXPECT_EQ(form->odometerField()->labelText(), QStringLiteral("Current mileage *"));
    // "Not set" comes first and stands for no value; a choice left there is stored as null.
    EXPECT_EQ(form->fuelTypeField()->entries(),
              (QStringList{"Not set", "Gasoline", "Diesel", "Hybrid", "Plug-in hybrid", "Electric", "Flex fuel"}));
    EXPECT_EQ(form->drivetrainField()->entries(), (QStringList{"Not set", "FWD", "RWD", "AWD", "4WD"}));
    QStringList reminders;
    for (int i = 0; i < form->mileageReminderBox()->count(); ++i)
        reminders << form->mileageReminderBox()->itemText(i);
    EXPECT_EQ(reminders, (QStringList{"Off", "Every week", "Every month", "Every 3 months"}));
    // The focus arrives a little after the form opens, hence the wait. The window's own
    // focusWidget() is asked because it answers even when the window is not active.
    EXPECT_TRUE(spinUntil([&] { return frame.window->focusWidget() == form->modelField()->edit(); }, 2000));
    // The window is 1280 wide, so the limit of 640 really does come into play.
    EXPECT_EQ(form->body()->maximumWidth(), 640);
    EXPECT_LE(form->body()->width(), 640);
}

TEST_F(VehicleFormTest, NarrowWindowsGiveNoFocusAndTighterPadding)
{
    // The window is made narrow before the form opens, because whether the model field gets the
    // keyboard is settled on opening.
    frame.window->resize(390, 844);
    settle(20);
    VehicleFormPage* form = open();
    settle(50);
    EXPECT_NE(frame.window->focusWidget(), form->modelField()->edit());
    const QMargins margins = form->body()->layout()->contentsMargins();
    EXPECT_EQ(margins, QMargins(16, 16, 16, 16));
    // The same form is widened while open, so its padding has to follow the window and not just
    // the size it started with.
    frame.window->resize(1280, 720);
    settle(20);
    EXPECT_EQ(form->body()->layout()->contentsMargins(), QMargins(24, 24, 24, 24));
}

TEST_F(VehicleFormTest, MessagesAppearOnlyOnSave)
{
    VehicleFormPage* form = open();
    // 1885 is already wrong, one year below the limit, but typing alone must not raise a message.
    type(form->yearField(), QStringLiteral("1885"));
    for (FormTextField* field : {form->modelField(), form->yearField(), form->odometerField()})
        EXPECT_EQ(field->errorText(), std::nullopt);

    // One Save checks all the fields and reports all three problems together, instead of stopping
    // at the first.
    save(form);
    EXPECT_EQ(form->modelField()->errorText(), QStringLiteral("Enter the model"));
    EXPECT_EQ(form->yearField()->errorText(), QStringLiteral("Enter a year between 1886 and 2027"));
    EXPECT_EQ(form->odometerField()->errorText(), QStringLiteral("Enter the odometer reading"));
    EXPECT_TRUE(form->modelField()->errorLabel()->isVisible());
    // The pause would let a write or a close come through if the refused Save had started one.
    settle(50);
    EXPECT_TRUE(stillOpen(form));
    EXPECT_TRUE(cars().empty());
    EXPECT_TRUE(form->saveButton()->isEnabled());

    // Typing the fixes changes no message until the next Save.
    type(form->modelField(), QStringLiteral("Camry"));
    // One mile above the limit, so the next Save clears the model's message but still refuses the
    // form.
    type(form->odometerField(), QStringLiteral("2000001"));
    EXPECT_EQ(form->modelField()->errorText(), QStringLiteral("Enter the model"));
    save(form);
    EXPECT_EQ(form->modelField()->errorText(), std::nullopt);
    EXPECT_EQ(form->odometerField()->errorText(), QStringLiteral("That is more miles than any car has"));
    // Now both numbers sit exactly on their upper limits: 2000000 miles, and 2027 as the year
    // after the clock's 2026.
    type(form->odometerField(), QStringLiteral("2000000"));
    type(form->yearField(), QStringLiteral("2027"));
    save(form);
    ASSERT_TRUE(saved());
    ASSERT_EQ(cars().size(), 1u);
    EXPECT_EQ(cars()[0].year, 2027);
    EXPECT_EQ(cars()[0].odometer, 2000000);
}

TEST_F(VehicleFormTest, SavingANewCar)
{
    VehicleFormPage* form = open();
    // Typed in small letters; the row read back below has capitals. The licence plate is treated
    // the same way.
    QTest::keyClicks(form->vinField()->edit(), QStringLiteral("1hgcm82633a004352"));
    // Outer blanks are cut before storing, so this becomes "Camry". The trim below is nothing but
    // blanks and is stored as null, just like the nickname that is never touched.
    type(form->modelField(), QStringLiteral("  Camry  "));
    type(form->trimField(), QStringLiteral("   "));
    type(form->colorField(), QStringLiteral(" Midnight Black "));
    type(form->odometerField(), QStringLiteral(" 12000"));
    type(form->engineField(), QStringLiteral("2.5L 4-cylinder"));
    QTest::keyClicks(form->plateField()->edit(), QStringLiteral("7abc123"));
    // Down from "Not set" is the first option; up from "Every month" is "Every week".
    QTest::keyClick(form->fuelTypeField()->combo(), Qt::Key_Down);
    QTest::keyClick(form->transmissionField()->combo(), Qt::Key_Down);
    QTest::keyClick(form->mileageReminderBox(), Qt::Key_Up);
    // Opens the date dialog, which then lies on top of the form until OK is pressed.
    form->purchaseDateField()->pick();
    ASSERT_NE(topDialog(), nullptr);
    topDialog()->findChild<QCalendarWidget*>()->setSelectedDate(QDate(2021, 5, 14));
    QTest::mouseClick(topDialog()->findChild<QPushButton*>("pickerOk"), Qt::LeftButton);
    // The date reaches the field after the dialog has closed, not during the click, so it has to
    // be waited for before Save.
    ASSERT_TRUE(spinUntil([&] { return form->purchaseDateField()->value().has_value(); }));
    EXPECT_EQ(form->purchaseDateField()->shownText(), QStringLiteral("Fri, May 14, 2021"));

    save(form);
    ASSERT_TRUE(saved());
    // A plain save finishes the route with an invalid value, which sets it apart from a removal,
    // which finishes with true.
    EXPECT_FALSE(closedWith->isValid());
    const std::vector<Vehicle> stored = cars();
    ASSERT_EQ(stored.size(), 1u);
    const Vehicle& car = stored[0];
    EXPECT_EQ(car.brandId, QStringLiteral("toyota"));
    EXPECT_EQ(car.model, QStringLiteral("Camry"));
    EXPECT_EQ(car.trim, std::nullopt);
    EXPECT_EQ(car.year, std::nullopt);
    EXPECT_EQ(car.nickname, std::nullopt);
    EXPECT_EQ(car.color, QStringLiteral("Midnight Black"));
    EXPECT_EQ(car.vin, QStringLiteral("1HGCM82633A004352"));
    EXPECT_EQ(car.licensePlate, QStringLiteral("7ABC123"));
    EXPECT_EQ(car.engine, QStringLiteral("2.5L 4-cylinder"));
    EXPECT_EQ(car.fuelType, QStringLiteral("Gasoline"));
    EXPECT_EQ(car.transmission, QStringLiteral("Automatic"));
    EXPECT_EQ(car.drivetrain, std::nullopt);
    EXPECT_EQ(car.mileageReminder, QStringLiteral("weekly"));
    // A picked day has no time of its own and is stored as local midnight.
    EXPECT_EQ(car.purchaseDate, DateTime::fromQDateTime(QDateTime(QDate(2021, 5, 14), QTime(0, 0), Qt::LocalTime)));
    EXPECT_EQ(car.odometer, 12000);
    EXPECT_EQ(car.odometerUpdatedAt, now);
    // Saving a car with a mileage writes two things: the car and its first odometer reading.
    const std::vector<OdometerReading> taken = readings();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].miles, 12000);
    // The new car is remembered as the last one used.
    ASSERT_TRUE(spinUntil([&] { return !prefsWritten.empty(); }));
    // The remembered text is checked just for the car's id, so its exact format stays free to
    // change.
    EXPECT_TRUE(prefsWritten.back().contains(car.id));
}

TEST_F(VehicleFormTest, SavePressedTwiceWritesOnce)
{
    VehicleFormPage* form = open();
    type(form->modelField(), QStringLiteral("Camry"));
    // Zero is a valid mileage and not the same as an empty field, so this Save is accepted.
    type(form->odometerField(), QStringLiteral("0"));
    // Holds the database's work back, so the first save is certain to be unfinished when the next
    // presses arrive.
    WorkerHold hold(*database);
    save(form);
    EXPECT_TRUE(form->isSaving());
    EXPECT_FALSE(form->saveButton()->isEnabled());
    // The button is disabled by now, so this click tests one barrier. The direct call to saveCar()
    // goes round the button and tests the form's own refusal to save twice.
    save(form);
    form->saveCar();
    hold.release();
    ASSERT_TRUE(saved());
    // A second write would come after the form has closed, so the rows are counted a little later.
    settle(50);
    EXPECT_EQ(cars().size(), 1u);
    EXPECT_TRUE(readings().empty()); // a car at 0 miles has no reading yet
}

TEST_F(VehicleFormTest, AFailedSaveKeepsTheInput)
{
    // The trigger makes SQLite refuse new cars while reading still works, so the test can check
    // afterwards that none was stored. A closed database would rule that out.
    run([](Executor& ex) {
        ex.customStatement("CREATE TRIGGER refuse_cars BEFORE INSERT ON vehicles "
                           "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
    });
    VehicleFormPage* form = open();
    type(form->modelField(), QStringLiteral("Camry"));
    type(form->odometerField(), QStringLiteral("41250"));
    type(form->colorField(), QStringLiteral("Blue"));
    // Capturing starts here, after the form is open and filled, so the lines come from the save.
    LogCapture log;
    save(form);
    ASSERT_TRUE(spinUntil([&] { return !form->isSaving(); }));
    EXPECT_TRUE(log.has(QStringLiteral("Save failed: ")));
    // The cause goes to the log in full, while the message bar shows just a general sentence.
    EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(),
                            [](const QString& line) { return line.contains(QStringLiteral("the disk is full")); }));
    EXPECT_TRUE(bar()->isShowingMessage());
    EXPECT_EQ(bar()->messageText(), QStringLiteral("Couldn't save. Please try again."));
    EXPECT_TRUE(stillOpen(form));
    EXPECT_FALSE(closedWith.has_value());
    EXPECT_EQ(form->modelField()->text(), QStringLiteral("Camry"));
    EXPECT_EQ(form->odometerField()->text(), QStringLiteral("41250"));
    EXPECT_EQ(form->colorField()->text(), QStringLiteral("Blue"));
    EXPECT_TRUE(form->saveButton()->isEnabled());
    EXPECT_TRUE(cars().empty());

    // Once the cause is gone, the same input saves.
    run([](Executor& ex) { ex.customStatement("DROP TRIGGER refuse_cars"); });
    // The form needs no reopening after a failure, as its values and its Save button are both
    // still usable.
    save(form);
    ASSERT_TRUE(saved());
    EXPECT_EQ(cars().size(), 1u);
}

TEST_F(VehicleFormTest, AFailedSaveKeepsTheKeyboardInTheForm)
{
    // Both widths are tried because a narrow form does not take the keyboard on opening, so there
    // the focus can only come from the failed Save.
    for (const QSize size : {QSize(1280, 720), QSize(390, 844)}) {
        frame.window->resize(size);
        // The form closed at the end of the previous round may have left a result here.
        closedWith.reset();
        VehicleFormPage* form = open();
        frame.window->activateWindow();
        // QApplication::focusWidget() gives null unless a window of the application is active, so
        // activation is waited for first.
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.window.get()));
        type(form->colorField(), QStringLiteral("Blue"));
        type(form->odometerField(), QStringLiteral("41250"));
        // Save from the keyboard: the model is missing.
        form->saveButton()->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), form->saveButton()) << size.width();
        // Space presses the focused button, so the whole test runs without the mouse.
        QTest::keyClick(form->saveButton(), Qt::Key_Space);
        ASSERT_EQ(form->modelField()->errorText(), QStringLiteral("Enter the model")) << size.width();
        ASSERT_TRUE(spinUntil([&] { return !form->isSaving(); }));
        // The first field with a message has the keyboard, in view.
        EXPECT_EQ(QApplication::focusWidget(), form->modelField()->edit()) << size.width();
        const QWidget* viewport = form->scrollArea()->viewport();
        // The field's rectangle in the viewport's coordinates. Being contained means it is fully
        // visible, not merely scrolled partly into view.
        const QRect field(form->modelField()->mapTo(viewport, QPoint(0, 0)), form->modelField()->size());
        EXPECT_TRUE(viewport->rect().contains(field)) << size.width();
        // The next Space is typed into it; the form stays with everything typed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        settle(20);
        EXPECT_TRUE(stillOpen(form)) << size.width();
        EXPECT_FALSE(closedWith.has_value()) << size.width();
        EXPECT_EQ(form->colorField()->text(), QStringLiteral("Blue"));
        // Takes the form away so that the next size starts from the start page with a new one.
        frame.navigator->pop();
        settle(20);
    }
}

TEST_F(VehicleFormTest, AFailedWriteKeepsTheKeyboardOnSave)
{
    // All fields will be valid here, so the failure comes from the write and no field has a
    // message to move the keyboard to.
    run([](Executor& ex) {
        ex.customStatement("CREATE TRIGGER refuse_cars BEFORE INSERT ON vehicles "
                           "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
    });
    VehicleFormPage* form = open();
    frame.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.window.get()));
    type(form->modelField(), QStringLiteral("Camry"));
    type(form->odometerField(), QStringLiteral("41250"));
    form->saveButton()->setFocus();
    LogCapture log;
    QTest::keyClick(form->saveButton(), Qt::Key_Space);
    // Waits for both signs, since the focus is meaningful once the save has ended. Save is
    // disabled while the write runs and Qt moves the focus off a disabled widget, so the form has
    // to give it back.
    ASSERT_TRUE(spinUntil([&] { return bar()->isShowingMessage() && !form->isSaving(); }));
    EXPECT_EQ(QApplication::focusWidget(), form->saveButton());
    // On the back button the next Space would close the form and lose what was typed.
    EXPECT_NE(QApplication::focusWidget(), form->appBar()->backButton());
    // Space tries again rather than leaving the form.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // The trigger is still in place, so this second try fails too and the form must survive it as
    // well.
    ASSERT_TRUE(spinUntil([&] { return !form->isSaving(); }));
    settle(20);
    EXPECT_TRUE(stillOpen(form));
    EXPECT_EQ(form->modelField()->text(), QStringLiteral("Camry"));
}

TEST_F(VehicleFormTest, TabGoesFromTheBackButtonStraightToTheFirstField)
{
    VehicleFormPage* form = open();
    frame.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.window.get()));
    // The start is set by hand, because the focus on opening is in the model field.
    form->appBar()->backButton()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), form->appBar()->backButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->vinField()->edit());
    // Going backwards must return to the same button, so nothing else in between takes the
    // keyboard in either direction.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), form->appBar()->backButton());
}

TEST_F(VehicleFormTest, ClosingTheFormDuringASave)
{
    run([](Executor& ex) {
        ex.customStatement("CREATE TRIGGER refuse_cars BEFORE INSERT ON vehicles "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    });
    VehicleFormPage* form = open();
    // Turns null when the form is deleted, so the test can prove that it is gone without touching
    // it.
    QPointer<VehicleFormPage> watched(form);
    type(form->modelField(), QStringLiteral("Camry"));
    type(form->odometerField(), QStringLiteral("10"));
    LogCapture log;
    // Keeps the write waiting while the form closes, so the failure is certain to arrive after the
    // form has been deleted.
    WorkerHold hold(*database);
    save(form);
    frame.escape();
    ASSERT_TRUE(spinUntil([&] { return frame.navigator->top() == frame.start; }));
    // Runs the deletions that Qt has queued for later; closing the route alone may leave the form
    // alive for a while.
    flushDeletes();
    ASSERT_TRUE(spinUntil([&] { return watched.isNull(); }));
    // From here the write fails with no form left. The save has to finish without using it, and
    // the log line is the proof that it got that far.
    hold.release();
    ASSERT_TRUE(spinUntil([&] { return log.has(QStringLiteral("Save failed: ")); }));
    settle(50);
    // The message belongs to the form, so with the form closed the failure is logged but not
    // shown.
    EXPECT_FALSE(bar()->isShowingMessage());
}

TEST_F(VehicleFormTest, EditingShowsTheCarAndKeepsWhatThisVersionDoesNotKnow)
{
    // Biodiesel is not among the form's own fuel types. The reminder is passed as an explicit
    // null, which is how "Off" is stored.
    const Vehicle car = addCar({.model = QStringLiteral("RAV4"),
                                .year = std::optional<qint64>(2021),
                                .trim = QStringLiteral("XLE"),
                                .fuelType = QStringLiteral("Biodiesel"),
                                .odometer = 41250,
                                .mileageReminder = std::optional<QString>()});
    VehicleFormPage* form = open(car);
    EXPECT_EQ(form->appBar()->title(), QStringLiteral("Edit car"));
    EXPECT_EQ(form->saveButton()->text(), QStringLiteral("Save changes"));
    ASSERT_NE(form->deleteButton(), nullptr);
    EXPECT_EQ(form->deleteButton()->toolTip(), QStringLiteral("Remove this car"));
    EXPECT_EQ(form->mileageReminderBox()->currentText(), QStringLiteral("Off"));
    EXPECT_EQ(form->fuelTypeField()->entries().last(), QStringLiteral("Biodiesel"));
    // The seven usual entries plus the car's own unknown one, added at the end so it can stay
    // selected.
    EXPECT_EQ(form->fuelTypeField()->entries().size(), 8);
    EXPECT_EQ(form->fuelTypeField()->combo()->currentText(), QStringLiteral("Biodiesel"));
    EXPECT_EQ(form->yearField()->text(), QStringLiteral("2021"));
    EXPECT_EQ(form->odometerField()->text(), QStringLiteral("41250"));
    settle(50);
    EXPECT_NE(frame.window->focusWidget(), form->modelField()->edit()); // only when adding

    // Clearing a field in an edit clears it in the stored car.
    type(form->trimField(), QString());
    save(form);
    ASSERT_TRUE(saved());
    const Vehicle stored = cars().at(0);
    EXPECT_EQ(stored.trim, std::nullopt);
    // The unknown fuel type went through the form and back unchanged, though the save was about
    // another field.
    EXPECT_EQ(stored.fuelType, QStringLiteral("Biodiesel"));
    EXPECT_EQ(stored.mileageReminder, std::nullopt);
    EXPECT_EQ(stored.year, 2021);
}

TEST_F(VehicleFormTest, AnEditWritesTheMileageOnlyWhenItWasChanged)
{
    // The stamp is given explicitly so that it differs from the clock; any later change to it
    // shows that the form wrote the mileage.
    const Vehicle car = addCar(
        {.model = QStringLiteral("RAV4"), .odometer = 41250, .odometerUpdatedAt = std::optional<DateTime>(earlier)});
    ASSERT_EQ(readings().size(), 1u);
    VehicleFormPage* form = open(car);
    // A sync raises the odometer while the form is open.
    run([&](Executor& ex) {
        // Changes the row behind the form's back and adds no reading. The form still shows 41250.
        ex.update(VehiclesCompanion{.odometer = 45000}, "id = ?", std::vector<SqlValue>{car.id});
    });
    type(form->colorField(), QStringLiteral("Lunar Rock"));
    save(form);
    ASSERT_TRUE(saved());
    Vehicle stored = cars().at(0);
    EXPECT_EQ(stored.color, QStringLiteral("Lunar Rock"));
    // Writing back the 41250 in the form would have undone the newer 45000, so a mileage nobody
    // touched must be left out of the save.
    EXPECT_EQ(stored.odometer, 45000);
    EXPECT_EQ(stored.odometerUpdatedAt, earlier);
    EXPECT_EQ(readings().size(), 1u);

    // Typing the same number again is no change either.
    closedWith.reset();
    form = open(stored);
    // The leading zero makes the text differ while the number is still 45000, so the comparison
    // has to be made on numbers.
    type(form->odometerField(), QStringLiteral("045000"));
    save(form);
    ASSERT_TRUE(saved());
    EXPECT_EQ(cars().at(0).odometerUpdatedAt, earlier);
    EXPECT_EQ(readings().size(), 1u);

    // A changed mileage is written, stamped and recorded, lower or higher.
    closedWith.reset();
    form = open(cars().at(0));
    type(form->odometerField(), QStringLiteral("44000"));
    save(form);
    ASSERT_TRUE(saved());
    stored = cars().at(0);
    EXPECT_EQ(stored.odometer, 44000);
    EXPECT_EQ(stored.odometerUpdatedAt, now);
    const std::vector<OdometerReading> taken = readings();
    // Two readings and not three: 41250 from adding the car and 44000 from this save. The 45000
    // was set directly in the row and never recorded. In miles order 44000 is second.
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[1].miles, 44000);
}

TEST_F(VehicleFormTest, LookUpFillsAnEmptyForm)
{
    VehicleFormPage* form = open();
    // Small letters are typed and the fake server still finds the car it knows under capitals.
    QTest::keyClicks(form->vinField()->edit(), camryVin.toLower());
    QTest::keyClick(form->vinField()->edit(), Qt::Key_Return);
    // Looking up starts within the key press itself, so this can be checked without waiting.
    EXPECT_TRUE(form->isLookingUp());
    EXPECT_FALSE(form->lookUpButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !form->isLookingUp(); }));
    EXPECT_TRUE(form->lookUpButton()->isEnabled());
    EXPECT_EQ(form->modelField()->text(), QStringLiteral("Camry"));
    EXPECT_EQ(form->trimField()->text(), QStringLiteral("LE"));
    EXPECT_EQ(form->yearField()->text(), QStringLiteral("2019"));
    EXPECT_EQ(form->engineField()->text(), QStringLiteral("2.5L 4-cylinder"));
    // The decoder called the primary fuel Gasoline; the hybrid level takes precedence.
    EXPECT_EQ(form->fuelTypeField()->combo()->currentText(), QStringLiteral("Hybrid"));
    EXPECT_EQ(form->transmissionField()->value(), QStringLiteral("CVT"));
    EXPECT_EQ(form->drivetrainField()->value(), QStringLiteral("FWD"));
    EXPECT_EQ(form->vinMessage(),
              QStringLiteral("Found a 2019 Toyota Camry LE. Filled in the model, trim, year, engine, fuel type, "
                             "transmission and drive type. Check them before saving."));
    EXPECT_EQ(form->vinMessageLabel()->text(), *form->vinMessage());
    EXPECT_FALSE(form->vinWarning());
    // The icon's colour is held as a pointer to a member of Palette, so what is compared is the
    // role and not an actual colour.
    EXPECT_EQ(form->vinMessageIcon()->colorRole(), &Palette::good);
    EXPECT_TRUE(form->differences().empty());
    EXPECT_FALSE(form->differencesCard()->isVisible());
    EXPECT_TRUE(cars().empty()); // filled values are only input

    // Looking up again with everything matching says so.
    lookUp(form);
    // The second look-up meets the values that the first one filled in, so each of them matches
    // and nothing is left to fill.
    EXPECT_EQ(form->vinMessage(),
              QStringLiteral("Found a 2019 Toyota Camry LE. Your details already match it, so nothing was changed."));
    EXPECT_EQ(form->vinMessageIcon()->glyph(), glyph::checkCircleOutline);
}

TEST_F(VehicleFormTest, TheDifferencesCard)
{
    VehicleFormPage* form = open();
    form->vinField()->setText(camryVin);
    // Three fields are prepared: "camry" matches apart from case, 2018 differs from 2019, and the
    // fuel type set below differs from Hybrid. The other four are empty and get filled.
    type(form->modelField(), QStringLiteral("camry"));
    type(form->yearField(), QStringLiteral("2018"));
    QTest::keyClick(form->fuelTypeField()->combo(), Qt::Key_Down);
    ASSERT_EQ(form->fuelTypeField()->value(), QStringLiteral("Gasoline"));
    lookUp(form);
    EXPECT_EQ(form->vinMessage(),
              QStringLiteral("Found a 2019 Toyota Camry LE. Filled in the trim, engine, "
                             "transmission and drive type. Check them before saving."));
    // Year and fuel type. The message does not mention them; the card is where they are shown.
    ASSERT_EQ(form->differences().size(), 2u);
    EXPECT_TRUE(form->differencesCard()->isVisible());
    const auto* heading = form->differencesCard()->findChild<QLabel*>("differencesHeading");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), QStringLiteral("The VIN says something different for 2 details:"));
    QStringList shown;
    // Gathers the text of every label, so the check does not depend on how the card arranges its
    // rows.
    for (const QLabel* label : form->differencesCard()->findChildren<QLabel*>())
        shown << label->text();
    for (const char* text : {"YOURS", "FROM THE VIN", "Year", "2018", "2019", "Fuel type", "Gasoline", "Hybrid"})
        EXPECT_TRUE(shown.contains(QString::fromLatin1(text))) << text;
    EXPECT_EQ(form->keepMineButton()->text(), QStringLiteral("Keep mine"));
    EXPECT_EQ(form->useVinButton()->text(), QStringLiteral("Use VIN details"));

    // Keep mine: the card goes, the message and the user's values stay.
    const std::optional<QString> message = form->vinMessage();
    // Closing the card changes no field, so the form goes on holding values that the VIN
    // contradicts.
    QTest::mouseClick(form->keepMineButton(), Qt::LeftButton);
    EXPECT_FALSE(form->differencesCard()->isVisible());
    EXPECT_EQ(form->vinMessage(), message);
    EXPECT_EQ(form->yearField()->text(), QStringLiteral("2018"));
    EXPECT_EQ(form->fuelTypeField()->value(), QStringLiteral("Gasoline"));

    // Use VIN details: the VIN's side goes into the form.
    lookUp(form);
    // The same differences are found again and the card returns: "Keep mine" answers for one
    // look-up and is not remembered for the next.
    ASSERT_NE(form->useVinButton(), nullptr);
    QTest::mouseClick(form->useVinButton(), Qt::LeftButton);
    EXPECT_EQ(form->yearField()->text(), QStringLiteral("2019"));
    EXPECT_EQ(form->fuelTypeField()->combo()->currentText(), QStringLiteral("Hybrid"));
    // The model was a match and not a difference, so taking the VIN's details does not replace its
    // spelling.
    EXPECT_EQ(form->modelField()->text(), QStringLiteral("camry"));
    EXPECT_EQ(form->vinMessage(),
              QStringLiteral("Now using the VIN details for the year and fuel type. Check them before saving."));
    EXPECT_FALSE(form->vinWarning());
    EXPECT_TRUE(form->differences().empty());
    EXPECT_FALSE(form->differencesCard()->isVisible());
}

TEST_F(VehicleFormTest, AnotherCarmakersVinWarnsAndStillFills)
{
    VehicleFormPage* form = open();
    form->vinField()->setText(QString::fromLatin1(FakeNhtsa::accordVin));
    lookUp(form);
    EXPECT_TRUE(form->vinWarning());
    EXPECT_EQ(form->vinMessageIcon()->glyph(), glyph::errorOutline);
    EXPECT_EQ(form->vinMessageIcon()->colorRole(), &Palette::warn);
    // Just the end is compared, as the sentences before it list what was found and filled in.
    EXPECT_TRUE(form->vinMessage()->endsWith(
        QStringLiteral("Heads up: this VIN is for a Honda, not a TOYOTA. Check the VIN, or add the car under Honda "
                       "instead.")));
    // The warning does not stop the merge: the empty model is filled although the carmaker is
    // wrong.
    EXPECT_EQ(form->modelField()->text(), QStringLiteral("Accord"));
}

TEST_F(VehicleFormTest, AFailedLookUpKeepsTheFieldsAndForgetsOldDifferences)
{
    VehicleFormPage* form = open();
    form->vinField()->setText(camryVin);
    type(form->yearField(), QStringLiteral("2018"));
    lookUp(form);
    // Sets the stage: without a difference left over from the first VIN there would be nothing to
    // forget.
    ASSERT_FALSE(form->differences().empty());
    const QString model = form->modelField()->text();

    // Sixteen characters with the letter O among them, so this is no valid VIN.
    type(form->vinField(), QStringLiteral("1HGCM82633AO0435"));
    lookUp(form);
    EXPECT_EQ(form->vinMessage(), QStringLiteral("A VIN is 17 letters and numbers, without I, O or Q."));
    EXPECT_TRUE(form->vinWarning());
    // The old differences belonged to the earlier VIN. Left in place, the card would offer its
    // details next to a message about this one.
    EXPECT_TRUE(form->differences().empty());
    EXPECT_FALSE(form->differencesCard()->isVisible());
    EXPECT_EQ(form->modelField()->text(), model);
    EXPECT_EQ(form->yearField()->text(), QStringLiteral("2018"));

    // From here the fake server answers a decode request with status 503. The VIN is valid again,
    // so this time the failure comes from the server and has a message of its own.
    nhtsa.decodeAnswer = Answer::bare(503);
    type(form->vinField(), camryVin);
    lookUp(form);
    EXPECT_EQ(form->vinMessage(), QStringLiteral("NHTSA's website isn't answering right now. Try again later."));
    EXPECT_TRUE(form->lookUpButton()->isEnabled());
}

TEST_F(VehicleFormTest, ALateAnswerDoesNotOverwriteANewerOne)
{
    // The Accord's answer is held back until the test lets it through.
    QTimer gate;
    // The gate has not been started, so the held answer waits until the test calls start().
    gate.setSingleShot(true);
    // The original fetch is copied before it is replaced; otherwise the wrapper would end up
    // calling itself.
    const LookupFetch real = lookup.fetch;
    // Not a coroutine itself: it passes on the task of gatedFetch or of the real fetch, so its
    // captures need not outlive the call. It is put in place before the form opens, so both
    // look-ups go through it.
    lookup.fetch = [real, &gate](QUrl address) -> QCoro::Task<QString> {
        if (address.path().contains(QLatin1String(FakeNhtsa::accordVin)))
            return gatedFetch(real, &gate, address);
        return real(address);
    };
    // A Tesla form, so if the late Accord answer did get through, it would also raise the
    // wrong-carmaker warning.
    VehicleFormPage* form = open(std::nullopt, brandWithId("tesla"));
    std::vector<bool> finished;
    // The signal says whether the answer was shown, so a discarded answer can be counted as well
    // as a used one.
    QObject::connect(form, &VehicleFormPage::lookupFinished, [&](bool shown) { finished.push_back(shown); });

    form->vinField()->setText(QString::fromLatin1(FakeNhtsa::accordVin));
    QTest::keyClick(form->vinField()->edit(), Qt::Key_Return);
    // Enter starts another look-up even while the first runs.
    form->vinField()->setText(QString::fromLatin1(FakeNhtsa::teslaVin));
    // The button is disabled during a look-up, so Return in the VIN field is the way to start a
    // second one.
    QTest::keyClick(form->vinField()->edit(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return finished.size() == 1; }));
    EXPECT_TRUE(finished[0]);
    // The first request is still held back, yet the form is no longer busy: that state follows the
    // newest look-up.
    EXPECT_FALSE(form->isLookingUp());
    const std::optional<QString> teslaMessage = form->vinMessage();
    ASSERT_TRUE(teslaMessage);
    EXPECT_TRUE(teslaMessage->startsWith(QStringLiteral("Found a 2021 Tesla Model 3")));
    EXPECT_EQ(form->modelField()->text(), QStringLiteral("Model 3"));

    // A timer of zero milliseconds fires on the next turn of the event loop and lets the Accord
    // request go.
    gate.start(0);
    ASSERT_TRUE(spinUntil([&] { return finished.size() == 2; }));
    // The late answer did arrive and was dropped, so finished holds true and then false.
    EXPECT_FALSE(finished[1]);
    EXPECT_EQ(form->vinMessage(), teslaMessage);
    EXPECT_EQ(form->modelField()->text(), QStringLiteral("Model 3"));
    EXPECT_FALSE(form->vinWarning());
    // Both requests reached the server, so the older look-up was ignored on its return and not
    // cancelled.
    EXPECT_EQ(nhtsa.decodeRequests().size(), 2u);
}

TEST_F(VehicleFormTest, RemovingACarAsksThenRemovesItsRowsAndFiles)
{
    const Vehicle car = addCar({.model = QStringLiteral("RAV4"), .odometer = 41250});
    // A second car, with a document and a file of its own, shows that the removal stays within the
    // first car.
    const Vehicle other = addCar({.brandId = QStringLiteral("honda"), .model = QStringLiteral("Civic")});
    run([&](Executor& ex) {
        // Puts a row for the car into each table that is counted later. Its odometer reading is
        // already there, as addCar stored a mileage. One document also points at the service s1,
        // so rows that refer to each other have to go together.
        ex.insert(ServiceRecordsCompanion{.id = QStringLiteral("s1"),
                                          .vehicleId = car.id,
                                          .category = QStringLiteral("maintenance"),
                                          .title = QStringLiteral("Oil"),
                                          .serviceDate = earlier,
                                          .odometer = 40000});
        ex.insert(FuelEntriesCompanion{
            .id = QStringLiteral("f1"), .vehicleId = car.id, .fillDate = earlier, .odometer = 40500, .gallons = 11.5});
        ex.insert(ScheduleItemsCompanion::insert(car.id, QStringLiteral("Oil change"), QStringLiteral("maintenance")));
        ex.insert(DocumentsCompanion::insert(car.id, QStringLiteral("Receipt"), QStringLiteral("oil"),
                                             QStringLiteral("aaaa1111-oil.pdf"), QStringLiteral("oil.pdf"),
                                             QStringLiteral("d1"), std::optional<QString>(QStringLiteral("s1"))));
        ex.insert(DocumentsCompanion::insert(car.id, QStringLiteral("Photo"), QStringLiteral("car"),
                                             QStringLiteral("bbbb2222-car.jpg"), QStringLiteral("car.jpg"),
                                             QStringLiteral("d2")));
        ex.insert(DocumentsCompanion::insert(other.id, QStringLiteral("Other"), QStringLiteral("title"),
                                             QStringLiteral("cccc3333-title.pdf"), QStringLiteral("title.pdf"),
                                             QStringLiteral("d3")));
    });
    for (const char* name : {"aaaa1111-oil.pdf", "bbbb2222-car.jpg", "cccc3333-title.pdf"})
        writeStoredFile(QString::fromLatin1(name));

    VehicleFormPage* form = open(car);
    // Cancel and Escape keep everything.
    for (const bool escape : {false, true}) {
        QTest::mouseClick(form->deleteButton(), Qt::LeftButton);
        QWidget* dialog = topDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChild<QLabel*>("confirmTitle")->text(), QStringLiteral("Remove this car?"));
        EXPECT_EQ(dialog->findChild<QLabel*>("confirmText")->text(),
                  QStringLiteral("This deletes it from your garage for good, with its service history and attached "
                                 "documents."));
        if (escape)
            frame.escape();
        else
            QTest::mouseClick(dialog->findChild<QPushButton*>("confirmNo"), Qt::LeftButton);
        // Time for a removal to show itself, had the declined question started one.
        settle(50);
        EXPECT_TRUE(stillOpen(form));
        EXPECT_EQ(cars().size(), 2u);
    }

    QTest::mouseClick(form->deleteButton(), Qt::LeftButton);
    QTest::mouseClick(topDialog()->findChild<QPushButton*>("confirmYes"), Qt::LeftButton);
    ASSERT_TRUE(saved());
    // True tells whoever opened the form that the car is gone, so that a page about it can close
    // too.
    EXPECT_EQ(*closedWith, QVariant(true));
    const std::vector<Vehicle> left = cars();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, other.id);
    // SQL placeholders can stand for values but not for table names, so the name is joined into
    // the text from the fixed list below, while the car's id is bound.
    const auto countFor = [&](const char* table) {
        return run([&](Executor& ex) {
            const auto rows =
                ex.customSelect("SELECT COUNT(*) AS n FROM " + std::string(table) + " WHERE vehicle_id = ?",
                                std::vector<SqlValue>{car.id});
            return std::get<qint64>(rows.at(0)["n"]);
        });
    };
    for (const char* table : {"service_records", "fuel_entries", "odometer_readings", "schedule_items", "documents"})
        EXPECT_EQ(countFor(table), 0) << table;
    EXPECT_FALSE(storedFileExists(QStringLiteral("aaaa1111-oil.pdf")));
    EXPECT_FALSE(storedFileExists(QStringLiteral("bbbb2222-car.jpg")));
    // The other car's file lies in the same folder, so the files are removed one by one by their
    // document rows and the folder is not emptied.
    EXPECT_TRUE(storedFileExists(QStringLiteral("cccc3333-title.pdf")));
    EXPECT_FALSE(bar()->isShowingMessage());
}

TEST_F(VehicleFormTest, ACarIsRemovedEvenWhenOneOfItsFilesCannotBe)
{
    const Vehicle car = addCar({.model = QStringLiteral("RAV4")});
    run([&](Executor& ex) {
        // The file that cannot be removed is the middle one of three, so a removal that gave up at
        // the first failure would leave the last file behind.
        for (const char* name : {"aaaa1111-first.pdf", "bbbb2222-stuck.pdf", "cccc3333-last.pdf"})
            ex.insert(DocumentsCompanion::insert(car.id, QStringLiteral("Other"), QString::fromLatin1(name),
                                                 QString::fromLatin1(name), QString::fromLatin1(name)));
    });
    writeStoredFile(QStringLiteral("aaaa1111-first.pdf"));
    writeStoredFile(QStringLiteral("cccc3333-last.pdf"));
    // A folder that is not empty cannot be removed as a file.
    ASSERT_TRUE(QDir().mkpath(storedFolder + QStringLiteral("/bbbb2222-stuck.pdf/inside")));

    // Opened once all three paths are in place, two as files and one as a folder that holds
    // another.
    VehicleFormPage* form = open(car);
    LogCapture log;
    QTest::mouseClick(form->deleteButton(), Qt::LeftButton);
    QTest::mouseClick(topDialog()->findChild<QPushButton*>("confirmYes"), Qt::LeftButton);
    ASSERT_TRUE(saved());
    // The route still reports a removed car, because the car's row is gone whatever became of the
    // file.
    EXPECT_EQ(*closedWith, QVariant(true));
    EXPECT_TRUE(cars().empty());
    EXPECT_FALSE(storedFileExists(QStringLiteral("aaaa1111-first.pdf")));
    EXPECT_FALSE(storedFileExists(QStringLiteral("cccc3333-last.pdf")));
    // A file that stays behind is logged under its stored name, separately from a failed removal
    // of the car, and no message is shown for it.
    EXPECT_TRUE(log.has(QStringLiteral("Removing the stored file bbbb2222-stuck.pdf failed: ")));
    EXPECT_FALSE(log.has(QStringLiteral("Delete failed: ")));
    EXPECT_FALSE(bar()->isShowingMessage());
}

TEST_F(VehicleFormTest, AFailedRemovalKeepsTheFormOpen)
{
    const Vehicle car = addCar({.model = QStringLiteral("RAV4")});
    VehicleFormPage* form = open(car);
    // Closed after the form has opened, so the removal itself is what fails.
    await(database->close());
    LogCapture log;
    QTest::mouseClick(form->deleteButton(), Qt::LeftButton);
    QTest::mouseClick(topDialog()->findChild<QPushButton*>("confirmYes"), Qt::LeftButton);
    // The log line marks the point at which the failure has come back; the pause after it leaves
    // time for the message, or for a wrong close.
    ASSERT_TRUE(spinUntil([&] { return log.has(QStringLiteral("Delete failed: ")); }));
    settle(20);
    EXPECT_EQ(bar()->messageText(), QStringLiteral("Couldn't remove it. Please try again."));
    EXPECT_TRUE(stillOpen(form));
    // No result at all, so a page beneath would not take the car for removed.
    EXPECT_FALSE(closedWith.has_value());
}
