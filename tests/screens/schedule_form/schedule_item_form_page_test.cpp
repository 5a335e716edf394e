/*
 * Drives the schedule item form as a user would, with simulated clicks and key presses, then reads
 * the database to see what was stored. The interval rule is first checked alone through a table of
 * texts; the other tests share a fixture with a car at 41200 miles and a fixed clock. A test opens
 * the form, types and saves, then either waits for closedWith to be set or lets pending work run
 * and reads the field messages. closedWith outlives the page, so a test that opens a second form
 * resets it first.
 */
#include "screens/schedule_form/schedule_item_form_page.h"
#include "support/log_capture.h"

#include "support/async.h"
#include "support/form_page_fixture.h"
#include "support/kit_frame.h"
#include "support/temp_garage.h"
#include "widgets/controls/brand_app_bar.h"
#include "widgets/controls/segmented_choice.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::test;

namespace {

const DateTime now = DateTime::fromQDateTime(QDateTime(QDate(2026, 6, 15), QTime(10, 0), Qt::LocalTime));

class ScheduleFormTest : public FormPageFixture {
protected:
    ScheduleFormTest()
        : FormPageFixture(now, {.brandId = QStringLiteral("ford"), .model = QStringLiteral("Focus"), .odometer = 41200})
    {
    }

    // Leaving the item out opens the form for adding; passing one opens it for editing.
    ScheduleItemFormPage* open(std::optional<ScheduleItem> item = std::nullopt)
    {
        return push(new ScheduleItemFormPage(car, brand(), std::move(item), {*database, [] { return now; }}));
    }
    std::vector<ScheduleItem> items()
    {
        return run([](Executor& ex) { return ex.selectAll<ScheduleItem>(); });
    }
    void type(FormTextField* field, const QString& text)
    {
        // Clearing first makes the text replace what was there, and an empty text leaves the field
        // empty. Key events also emit QLineEdit::textEdited, which setText does not.
        field->edit()->selectAll();
        QTest::keyClick(field->edit(), Qt::Key_Backspace);
        QTest::keyClicks(field->edit(), text);
    }
    void save(ScheduleItemFormPage* form) { QTest::mouseClick(form->saveButton(), Qt::LeftButton); }
    bool closed()
    {
        // The save finishes some time after the click, so this spins instead of checking once. A
        // closedWith left from an earlier form would make it return true at once.
        return spinUntil([&] { return closedWith.has_value(); });
    }
};

} // namespace

TEST(ScheduleFormRules, IntervalCheck)
{
    const QString none = QStringLiteral("Fill in miles, months, or both");
    const QString positive = QStringLiteral("Use a number above 0");
    const QString miles = QStringLiteral("Use 1,000,000 miles or less");
    const QString months = QStringLiteral("Use 240 months (20 years) or less");
    // Both limits are themselves allowed: 1000000 and 240 pass, one more of either fails. The
    // mixed rows fix the order of the checks: a zero wins over a value that is too large, and
    // miles win over months when both are too large.
    const std::tuple<const char*, const char*, std::optional<QString>> cases[] = {
        {"", "", none},
        {"  ", "", none},
        {"5000", "", std::nullopt},
        {"", "6", std::nullopt},
        {"5000", "6", std::nullopt},
        {"0", "6", positive},
        {"5000", "0", positive},
        {"1000000", "240", std::nullopt},
        {"1000001", "", miles},
        {"", "241", months},
        {"1000001", "241", miles},
        // Too long to count is too large, never empty.
        {"99999999999999999999999", "", miles},
        {"", "99999999999999999999999", months},
        {"0", "99999999999999999999999", positive},
    };
    for (const auto& [m, n, expected] : cases)
        EXPECT_EQ(intervalCheck(QString::fromLatin1(m), QString::fromLatin1(n)), expected) << m << " / " << n;
}

// Three refused saves on one open form: both intervals empty, then 5000 with 0, then a valid
// interval with a bad last mileage. Each save has to judge the current texts afresh.
TEST_F(ScheduleFormTest, BothIntervalFieldsShowTheSameMessage)
{
    ScheduleItemFormPage* form = open();
    EXPECT_EQ(form->appBar()->title(), QStringLiteral("Add to schedule"));
    EXPECT_EQ(form->saveButton()->text(), QStringLiteral("Add to schedule"));
    type(form->titleField(), QStringLiteral("Oil change"));
    save(form);
    // A refused save never closes the form, so there is no closing to wait for.
    settle(20);
    EXPECT_EQ(form->milesField()->errorText(), QStringLiteral("Fill in miles, months, or both"));
    EXPECT_EQ(form->monthsField()->errorText(), QStringLiteral("Fill in miles, months, or both"));
    type(form->milesField(), QStringLiteral("5000"));
    type(form->monthsField(), QStringLiteral("0"));
    save(form);
    settle(20);
    EXPECT_EQ(form->milesField()->errorText(), QStringLiteral("Use a number above 0"));
    EXPECT_EQ(form->monthsField()->errorText(), QStringLiteral("Use a number above 0"));
    // Emptying the months leaves 5000 miles alone, which is a valid interval, so the last mileage
    // is what stops this save.
    type(form->monthsField(), QStringLiteral(""));
    type(form->lastMilesField(), QStringLiteral("2000001"));
    save(form);
    settle(20);
    EXPECT_EQ(form->lastMilesField()->errorText(), QStringLiteral("That is more miles than any car has"));
    EXPECT_FALSE(closedWith.has_value());
    EXPECT_TRUE(items().empty());
}

// With 60 months filled in, a mileage text of 30 digits read as "no value" would pass the interval
// rule, and the item would be stored without its miles.
TEST_F(ScheduleFormTest, AnIntervalTooLongToCountIsRefusedNotSavedAsNone)
{
    ScheduleItemFormPage* form = open();
    type(form->titleField(), QStringLiteral("Timing belt"));
    type(form->monthsField(), QStringLiteral("60"));
    type(form->milesField(), QStringLiteral("123456789012345678901234567890"));
    save(form);
    settle(20);
    EXPECT_EQ(form->milesField()->errorText(), QStringLiteral("Use 1,000,000 miles or less"));
    EXPECT_FALSE(closedWith.has_value());
    EXPECT_TRUE(items().empty());
}

TEST_F(ScheduleFormTest, ANewItemStartsAtTheCarsMileageAndAnEditKeepsIt)
{
    ScheduleItemFormPage* form = open();
    QTest::mouseClick(form->categoryChoice()->segment(QStringLiteral("Inspection")), Qt::LeftButton);
    type(form->titleField(), QStringLiteral(" State inspection "));
    type(form->monthsField(), QStringLiteral("12"));
    save(form);
    ASSERT_TRUE(closed());
    std::vector<ScheduleItem> stored = items();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].title, QStringLiteral("State inspection"));
    EXPECT_EQ(stored[0].category, QStringLiteral("Inspection"));
    EXPECT_EQ(stored[0].intervalMiles, std::nullopt);
    EXPECT_EQ(stored[0].intervalMonths, 12);
    EXPECT_EQ(stored[0].startOdometer, 41200);

    // The stored car now reads 45000, so a start mileage read again from the database during the
    // edit would fail the last check.
    await(database->updateVehicle(car.id, {.odometer = 45000}));
    closedWith.reset();
    form = open(stored[0]);
    EXPECT_EQ(form->appBar()->title(), QStringLiteral("Edit schedule item"));
    EXPECT_EQ(form->deleteButton()->toolTip(), QStringLiteral("Remove from schedule"));
    EXPECT_EQ(form->monthsField()->text(), QStringLiteral("12"));
    EXPECT_EQ(form->milesField()->text(), QString());
    // Swaps the interval from months to miles. The cleared months must be stored as no value
    // instead of keeping the earlier 12.
    type(form->milesField(), QStringLiteral("15000"));
    type(form->monthsField(), QStringLiteral(""));
    type(form->lastMilesField(), QStringLiteral("40000"));
    save(form);
    ASSERT_TRUE(closed());
    stored = items();
    EXPECT_EQ(stored[0].intervalMiles, 15000);
    EXPECT_EQ(stored[0].intervalMonths, std::nullopt);
    EXPECT_EQ(stored[0].lastDoneOdometer, 40000);
    EXPECT_EQ(stored[0].startOdometer, 41200);
}

TEST_F(ScheduleFormTest, RemovingKeepsTheLinkedServicesUnlinked)
{
    run([&](Executor& ex) {
        ex.insert(ScheduleItemsCompanion::insert(car.id, QStringLiteral("Oil change"), QStringLiteral("Maintenance"),
                                                 std::optional<qint64>(5000)));
    });
    // The insert names no id, so the row is read back to get the one the service links to.
    const ScheduleItem item = items().at(0);
    run([&](Executor& ex) {
        ex.insert(ServiceRecordsCompanion{.id = QStringLiteral("s1"),
                                          .vehicleId = car.id,
                                          .category = QStringLiteral("Maintenance"),
                                          .title = QStringLiteral("Oil"),
                                          .serviceDate = now,
                                          .odometer = 41000,
                                          .scheduleItemId = item.id});
    });
    ScheduleItemFormPage* form = open(item);
    QTest::mouseClick(form->deleteButton(), Qt::LeftButton);
    // The click opens a confirmation as a dialog route above the form; its labels and buttons are
    // found by object name.
    const Route* top = frame.navigator->top();
    ASSERT_EQ(top->kind(), RouteKind::Dialog);
    EXPECT_EQ(top->widget()->findChild<QLabel*>("confirmTitle")->text(), QStringLiteral("Remove from the schedule?"));
    EXPECT_EQ(top->widget()->findChild<QLabel*>("confirmText")->text(),
              QStringLiteral("Services you already logged for it are kept."));
    QTest::mouseClick(top->widget()->findChild<QPushButton*>("confirmYes"), Qt::LeftButton);
    ASSERT_TRUE(closed());
    EXPECT_TRUE(items().empty());
    const std::vector<ServiceRecord> services = run([](Executor& ex) { return ex.selectAll<ServiceRecord>(); });
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0].scheduleItemId, std::nullopt);
}

TEST_F(ScheduleFormTest, AFailedSaveKeepsTheInput)
{
    // The trigger makes SQLite abort inserts into schedule_items, so the input passes the form's
    // checks and the save fails in the database.
    run([](Executor& ex) {
        ex.customStatement("CREATE TRIGGER refuse_items BEFORE INSERT ON schedule_items "
                           "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
    });
    ScheduleItemFormPage* form = open();
    type(form->titleField(), QStringLiteral("Oil change"));
    type(form->milesField(), QStringLiteral("5000"));
    LogCapture log;
    save(form);
    // Waits for the log line and for the end of the save, so the message and the kept input are
    // read in their final state.
    ASSERT_TRUE(spinUntil([&] { return log.has(QStringLiteral("Save failed: ")) && !form->isSaving(); }));
    EXPECT_EQ(frame.messages->messageText(), QStringLiteral("Couldn't save. Please try again."));
    EXPECT_EQ(form->titleField()->text(), QStringLiteral("Oil change"));
    EXPECT_FALSE(closedWith.has_value());
}
