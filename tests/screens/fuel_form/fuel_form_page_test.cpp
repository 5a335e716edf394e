/*
 * Checks the fuel form from its text rules up to the rows it leaves in the database. Three plain
 * tests call the gallons and price functions directly; the others push a real form page for one
 * stored car, type into it with key events, and read the fuel entries and the car's odometer back.
 * Saving and deleting finish some time after the click, so a test that expects a change waits on
 * closed() before it reads the database.
 */
#include "screens/fuel_form/fuel_form_page.h"
#include "support/log_capture.h"

#include "support/async.h"
#include "support/form_page_fixture.h"
#include "support/kit_frame.h"
#include "support/temp_garage.h"
#include "widgets/controls/brand_app_bar.h"
#include "widgets/controls/date_field.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::test;

namespace {

// The clock is fixed so that the date a new form starts with can be compared as text: 15 June 2026
// is a Monday.
const DateTime now = DateTime::fromQDateTime(QDateTime(QDate(2026, 6, 15), QTime(10, 0), Qt::LocalTime));
const DateTime earlier = DateTime::fromQDateTime(QDateTime(QDate(2026, 5, 2), QTime(0, 0), Qt::LocalTime));

class FuelFormTest : public FormPageFixture {
protected:
    FuelFormTest()
        : FormPageFixture(now,
                          {.brandId = QStringLiteral("honda"), .model = QStringLiteral("Civic"), .odometer = 30000})
    {
    }

    // Without an entry the page logs a new fill-up; with one it edits that entry. The page gets a
    // clock that returns the fixed time instead of the real one.
    FuelFormPage* open(std::optional<FuelEntry> entry = std::nullopt)
    {
        return push(new FuelFormPage(car, brand(), std::move(entry), {*database, [] { return now; }}));
    }
    std::vector<FuelEntry> fills()
    {
        return run([](Executor& ex) { return ex.selectAll<FuelEntry>(); });
    }
    qint64 carOdometer()
    {
        // Takes the first vehicle row, which is the right one as long as a test adds no second
        // car.
        return run([](Executor& ex) { return ex.selectAll<Vehicle>(); }).at(0).odometer;
    }
    // Sends real key events, so the form reacts to each character as it would for a user. The
    // select and Backspace come first because some fields are prefilled: 29000 has to replace
    // 30000, not be joined to it.
    void type(FormTextField* field, const QString& text)
    {
        field->edit()->selectAll();
        QTest::keyClick(field->edit(), Qt::Key_Backspace);
        QTest::keyClicks(field->edit(), text);
    }
    void save(FuelFormPage* form) { QTest::mouseClick(form->saveButton(), Qt::LeftButton); }
    bool closed()
    {
        return spinUntil([&] { return closedWith.has_value(); });
    }
    // Null when the top route is a page, so a test has to check the result before looking for
    // buttons in it.
    QWidget* topDialog() const
    {
        const Route* top = frame.navigator->top();
        return top && top->kind() == RouteKind::Dialog ? top->widget() : nullptr;
    }
};

} // namespace

TEST(FuelFormRules, GallonsCheck)
{
    const QString message = QStringLiteral("Enter the gallons pumped, like 11.42");
    // No value means the text is accepted. The range leaves out 0 and includes 1000. A comma is
    // taken as a decimal point, as in 11,42, which is why 1,000.5 is refused: it would have two
    // points.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"", message},           {"  ", message},        {"0", message},       {"0.0", message},
        {"0.001", std::nullopt}, {"1000", std::nullopt}, {"1000.01", message}, {"11,42", std::nullopt},
        {"1,000", std::nullopt}, {"1,000.5", message},   {".", message},       {"1.2.3", message},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(gallonsCheck(QString::fromLatin1(text)), expected) << text;
}

TEST(FuelFormRules, PricePerGallon)
{
    const char* hint = "From the receipt or the pump";
    // 40 / 11.42 is 3.5026, shown as $3.50. Gallons that are missing, zero or not a number bring
    // the hint back, since there is nothing to divide by, while a cost of 0 is a real price of
    // $0.00.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"10", "35", "$3.50 per gallon"},
        {"11,42", "40", "$3.50 per gallon"},
        {"", "35", hint},
        {"0", "35", hint},
        {"abc", "35", hint},
        {"10", "", hint},
        {"10", "0", "$0.00 per gallon"},
    };
    for (const auto& [gallons, cost, expected] : cases)
        EXPECT_EQ(pricePerGallonLine(QString::fromLatin1(gallons), QString::fromLatin1(cost)),
                  QString::fromLatin1(expected))
            << gallons << " " << cost;
}

TEST(FuelFormRules, GallonsText)
{
    // At least one decimal is shown and further ones are kept: 12 becomes 12.0 and 10.125 stays
    // whole.
    const std::pair<double, const char*> cases[] = {
        {12, "12.0"}, {11.42, "11.42"}, {0.1, "0.1"}, {1000, "1000.0"}, {10.125, "10.125"}};
    for (const auto& [gallons, expected] : cases)
        EXPECT_EQ(gallonsText(gallons), QString::fromLatin1(expected));
}

TEST_F(FuelFormTest, ANewFillUpStartsFromTheCar)
{
    FuelFormPage* form = open();
    EXPECT_EQ(form->appBar()->title(), QStringLiteral("Log a fill-up"));
    EXPECT_EQ(form->saveButton()->text(), QStringLiteral("Save fill-up"));
    // A fill-up that isn't stored yet has nothing to delete, so the button doesn't exist, as
    // opposed to being hidden.
    EXPECT_EQ(form->deleteButton(), nullptr);
    EXPECT_TRUE(form->fullTankSwitch()->isChecked());
    EXPECT_EQ(form->odometerField()->text(), QStringLiteral("30000"));
    EXPECT_EQ(form->dateField()->shownText(), QStringLiteral("Mon, Jun 15, 2026"));
    EXPECT_EQ(form->costField()->helperLabel()->text(), QStringLiteral("From the receipt or the pump"));
}

TEST_F(FuelFormTest, ThePriceLineFollowsEveryKeystroke)
{
    FuelFormPage* form = open();
    QLabel* line = form->costField()->helperLabel();
    type(form->gallonsField(), QStringLiteral("10"));
    EXPECT_EQ(line->text(), QStringLiteral("From the receipt or the pump"));
    type(form->costField(), QStringLiteral("35"));
    EXPECT_EQ(line->text(), QStringLiteral("$3.50 per gallon"));
    // Backspace turns 35 into 3, and 3 / 10 gives $0.30, so the line follows a deletion as well as
    // typing.
    QTest::keyClick(form->costField()->edit(), Qt::Key_Backspace);
    EXPECT_EQ(line->text(), QStringLiteral("$0.30 per gallon"));
    type(form->gallonsField(), QStringLiteral("0"));
    EXPECT_EQ(line->text(), QStringLiteral("From the receipt or the pump"));
}

TEST_F(FuelFormTest, SavingAFillUp)
{
    FuelFormPage* form = open();
    type(form->gallonsField(), QStringLiteral("11,42"));
    // In the cost a comma separates thousands, unlike in the gallons field above, so this text is
    // stored as 1234.56.
    type(form->costField(), QStringLiteral("1,234.56"));
    type(form->odometerField(), QStringLiteral("29000"));
    type(form->stationField(), QStringLiteral(" Shell "));
    // The switch starts checked, so one press of Space turns it off.
    QTest::keyClick(form->fullTankSwitch(), Qt::Key_Space);
    save(form);
    ASSERT_TRUE(closed());
    const std::vector<FuelEntry> saved = fills();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].gallons, 11.42);
    EXPECT_EQ(saved[0].totalCost, 1234.56);
    EXPECT_EQ(saved[0].odometer, 29000);
    EXPECT_FALSE(saved[0].fullTank);
    EXPECT_EQ(saved[0].station, QStringLiteral("Shell"));
    // The notes field was left alone, and an empty one is stored as no value instead of an empty
    // string.
    EXPECT_EQ(saved[0].notes, std::nullopt);
    // A lower mileage than the car's leaves the car's odometer alone.
    EXPECT_EQ(carOdometer(), 30000);
}

TEST_F(FuelFormTest, MessagesShowAndNothingIsWritten)
{
    FuelFormPage* form = open();
    // One cent over a million is refused. The gallons stay empty, so both fields have to show
    // their message from the same click.
    type(form->costField(), QStringLiteral("1000000.01"));
    save(form);
    // Gives a wrongly started write or close time to happen before the checks that neither did.
    settle(50);
    EXPECT_EQ(form->gallonsField()->errorText(), QStringLiteral("Enter the gallons pumped, like 11.42"));
    EXPECT_EQ(form->costField()->errorText(), QStringLiteral("Enter an amount like 42.75"));
    EXPECT_FALSE(closedWith.has_value());
    EXPECT_TRUE(fills().empty());
}

TEST_F(FuelFormTest, EditingShowsTheEntryAndRaisesTheOdometerOnlyUpwards)
{
    run([&](Executor& ex) {
        ex.insert(FuelEntriesCompanion{.id = QStringLiteral("f1"),
                                       .vehicleId = car.id,
                                       .fillDate = earlier,
                                       .odometer = 29500,
                                       .gallons = 12.0,
                                       .totalCost = 40.5});
    });
    FuelFormPage* form = open(fills().at(0));
    EXPECT_EQ(form->appBar()->title(), QStringLiteral("Edit fill-up"));
    EXPECT_EQ(form->deleteButton()->toolTip(), QStringLiteral("Delete this fill-up"));
    EXPECT_EQ(form->gallonsField()->text(), QStringLiteral("12.0"));
    EXPECT_EQ(form->costField()->text(), QStringLiteral("40.50"));
    // 40.5 / 12 is 3.375, which is rounded to $3.38.
    EXPECT_EQ(form->costField()->helperLabel()->text(), QStringLiteral("$3.38 per gallon"));
    type(form->odometerField(), QStringLiteral("31000"));
    save(form);
    ASSERT_TRUE(closed());
    // The row keeps its id when edited. The new mileage of 31000 is above the car's 30000, so the
    // car is raised along with the entry.
    EXPECT_EQ(fills().at(0).id, QStringLiteral("f1"));
    EXPECT_EQ(fills().at(0).odometer, 31000);
    EXPECT_EQ(carOdometer(), 31000);
}

TEST_F(FuelFormTest, AFailedSaveKeepsTheInput)
{
    run([](Executor& ex) {
        // The trigger makes SQLite abort an insert into this table, which is how the save is
        // brought to fail with the rest of the database still working.
        ex.customStatement("CREATE TRIGGER refuse_fuel BEFORE INSERT ON fuel_entries "
                           "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
    });
    FuelFormPage* form = open();
    type(form->gallonsField(), QStringLiteral("10"));
    // Has to exist before the click, or the logged failure could be missed.
    LogCapture log;
    save(form);
    // Waits for both signs, because the log line may appear before the form has left its saving
    // state.
    ASSERT_TRUE(spinUntil([&] { return log.has(QStringLiteral("Save failed: ")) && !form->isSaving(); }));
    EXPECT_EQ(frame.messages->messageText(), QStringLiteral("Couldn't save. Please try again."));
    EXPECT_EQ(form->gallonsField()->text(), QStringLiteral("10"));
    EXPECT_FALSE(closedWith.has_value());
}

TEST_F(FuelFormTest, DeletingAFillUp)
{
    run([&](Executor& ex) {
        ex.insert(FuelEntriesCompanion{
            .id = QStringLiteral("f1"), .vehicleId = car.id, .fillDate = earlier, .odometer = 29500, .gallons = 12.0});
    });
    FuelFormPage* form = open(fills().at(0));
    // The click only brings up the question; the entry goes once confirmYes is pressed.
    QTest::mouseClick(form->deleteButton(), Qt::LeftButton);
    QWidget* dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>("confirmTitle")->text(), QStringLiteral("Delete this fill-up?"));
    EXPECT_EQ(dialog->findChild<QLabel*>("confirmText")->text(),
              QStringLiteral("It will be removed from the fuel log."));
    QTest::mouseClick(dialog->findChild<QPushButton*>("confirmYes"), Qt::LeftButton);
    ASSERT_TRUE(closed());
    EXPECT_TRUE(fills().empty());
}
