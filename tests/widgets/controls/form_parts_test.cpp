/*
 * Checks the building blocks that forms share: the parsing and formatting of dates, mileage and
 * amounts, text fields that filter typing, parts that follow the layout width, the confirm dialog
 * and the date field with its pickers. Plain functions run over tables of cases, while widgets are
 * driven by simulated keys and clicks. A dialog test asks from a page inside a framed window,
 * finds the dialog as the navigator's top route and answers it. It then waits for the result, or
 * lets the event loop settle to show that nothing was reported. A dialog pointer is good only
 * until that dialog closes, so it is looked up again after each new pick.
 */
#include "support/kit_frame.h"
#include "support/printers.h"
#include "widgets/controls/date_field.h"
#include "widgets/controls/form_parts.h"
#include "widgets/style/icons.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <cmath>
#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::test;

namespace {

// Runs a task that needs the user's answer: it starts at once, the test answers, then waits for it.
template<class T>
struct Pending {
    // Shared with the wrapping coroutine, so the outcome stays alive for whichever of the two
    // lasts longer. It must stay above the running task, whose initializer passes it on.
    std::shared_ptr<detail::TaskOutcome<T>> outcome = std::make_shared<detail::TaskOutcome<T>>();
    QCoro::Task<> running;

    // The dialog is already up when this returns, so callers look for it straight away without
    // spinning.
    explicit Pending(QCoro::Task<T> task) : running(detail::settle(std::move(task), outcome)) { }
    // Call it only after the dialog has been answered, because it spins the event loop until the
    // task is done.
    T result()
    {
        EXPECT_TRUE(spinUntil([&] { return outcome->done; }));
        // Comes before the value is read, since a task that threw has no value. Rethrowing here
        // makes the task's error fail the test that asked.
        if (outcome->error)
            std::rethrow_exception(outcome->error);
        return *outcome->value;
    }
};

// The content of the dialog on top of the navigator, if a dialog is on top.
QWidget* topDialog(const KitFrame& frame)
{
    // The kind is tested because a page can be on top as well. The tests use a null result as
    // proof that a dialog has closed.
    const Route* top = frame.navigator->top();
    return top && top->kind() == RouteKind::Dialog ? top->widget() : nullptr;
}

} // namespace

TEST(FormatDate, FixedUsEnglishText)
{
    struct Case {
        DateTime at;
        bool withTime;
        const char* expected;
    };
    // Hour 0 is written as 12 AM and hour 12 as 12 PM, and 15:05 becomes 3:05 PM. Days and hours
    // have no leading zero, but minutes do. Without the time, the text ends at the year, with no
    // comma after it.
    const Case cases[] = {
        {localAt(2024, 3, 5, 0, 7), true, "Tue, Mar 5, 2024, 12:07 AM"},
        {localAt(2024, 3, 5, 0, 7), false, "Tue, Mar 5, 2024"},
        {localAt(2026, 12, 18, 15, 5), true, "Fri, Dec 18, 2026, 3:05 PM"},
        {localAt(2026, 12, 18, 0), false, "Fri, Dec 18, 2026"},
        {localAt(2025, 6, 1, 12, 0), true, "Sun, Jun 1, 2025, 12:00 PM"},
        {localAt(2025, 6, 1, 23, 59), true, "Sun, Jun 1, 2025, 11:59 PM"},
        {localAt(2025, 11, 2, 11, 30), true, "Sun, Nov 2, 2025, 11:30 AM"}, // the day daylight saving ends
        {localAt(1950, 1, 1, 0), false, "Sun, Jan 1, 1950"},
        // A UTC moment shows the time it holds, not New York's (there it is still the 4th).
        {DateTime::utc(QDateTime(QDate(2024, 3, 5), QTime(0, 7), Qt::UTC).toMSecsSinceEpoch()), true,
         "Tue, Mar 5, 2024, 12:07 AM"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatDate(c.at, c.withTime), QString::fromLatin1(c.expected)) << c.expected;
}

TEST(OdometerCheck, AcceptsWholeMilesFromZeroToTwoMillion)
{
    const QString enter = QStringLiteral("Enter the odometer reading");
    const QString negative = QStringLiteral("Use a number of 0 or more");
    const QString tooMany = QStringLiteral("That is more miles than any car has");
    // The second value is the error, so nullopt there means the text is accepted, while nullopt in
    // the first means there is no text at all. The 23-digit numbers do not fit in 64 bits, yet
    // must still be told apart as too many or negative instead of being called unreadable.
    const std::pair<std::optional<QString>, std::optional<QString>> cases[] = {
        {std::nullopt, enter},
        {QStringLiteral(""), enter},
        {QStringLiteral("   "), enter},
        {QStringLiteral("12.5"), enter},
        {QStringLiteral("12,000"), enter},
        {QStringLiteral("abc"), enter},
        {QStringLiteral("0"), std::nullopt},
        {QStringLiteral("2000000"), std::nullopt},
        {QStringLiteral(" 42 "), std::nullopt},
        {QStringLiteral("2000001"), tooMany},
        {QStringLiteral("99999999999999999999999"), tooMany},
        {QStringLiteral("-1"), negative},
        {QStringLiteral("-99999999999999999999999"), negative},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(odometerCheck(text), expected) << text.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(ParseAmount, ThousandsGroupsAndDecimalCommas)
{
    // What follows a lone comma decides its meaning: three digits make it a thousands mark, so
    // "1,234" is 1234, and one or two make it a decimal comma, so "1,23" is 1.23. Four digits fit
    // neither and are refused. So is a comma after the point: "1.234,5" gives nothing instead of a
    // guess. Exponents and inner spaces are refused too.
    const std::pair<std::optional<QString>, std::optional<double>> cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("  "), std::nullopt},
        {QStringLiteral("89.99"), 89.99},
        {QStringLiteral(" 89.99 "), 89.99},
        {QStringLiteral("1,234"), 1234.0},
        {QStringLiteral("1,234.50"), 1234.5},
        {QStringLiteral("1,234,567.5"), 1234567.5},
        {QStringLiteral("12,5"), 12.5},
        {QStringLiteral("1,23"), 1.23},
        {QStringLiteral("0,5"), 0.5},
        {QStringLiteral(",5"), 0.5},
        {QStringLiteral("5."), 5.0},
        {QStringLiteral(".5"), 0.5},
        {QStringLiteral("1,2345"), std::nullopt},
        {QStringLiteral("1.234,5"), std::nullopt},
        {QStringLiteral("1.234,56"), std::nullopt},
        {QStringLiteral("1,2,3"), std::nullopt},
        {QStringLiteral("."), std::nullopt},
        {QStringLiteral("1.2.3"), std::nullopt},
        {QStringLiteral("1e5"), std::nullopt},
        {QStringLiteral("12 000"), std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const std::optional<double> got = parseAmount(text);
        const std::string shown = text.value_or(QStringLiteral("<none>")).toStdString();
        // Stops the test on a mismatch, so the comparison below never reads an amount that is not
        // there.
        ASSERT_EQ(got.has_value(), expected.has_value()) << shown;
        if (expected) {
            // Allows for rounding in the last bits, as a value like 89.99 has no exact binary
            // form.
            EXPECT_DOUBLE_EQ(*got, *expected) << shown;
        }
    }
}

// Both helpers trim first. A text of only blanks counts as no value, and a number with a fraction
// is refused, not rounded.
TEST(FormTexts, OptionalTextsAndWholeNumbers)
{
    EXPECT_EQ(optionalText(QStringLiteral("  Blue  ")), QStringLiteral("Blue"));
    EXPECT_EQ(optionalText(QStringLiteral(" \t ")), std::nullopt);
    EXPECT_EQ(wholeNumber(QStringLiteral(" 41250 ")), 41250);
    EXPECT_EQ(wholeNumber(QStringLiteral("")), std::nullopt);
    EXPECT_EQ(wholeNumber(QStringLiteral("4.5")), std::nullopt);
}

// The change falls between 599 and 600 pixels and is measured on the window, as the inner widget
// is never resized here. A default SegmentStyle is the compact look, and nullopt means that no
// special style applies. The check mark is shown only in the wide case.
TEST(SegmentStyle, CompactOnlyInTheNarrowLayout)
{
    QWidget window;
    auto* inside = new QWidget(&window);
    window.resize(599, 800);
    EXPECT_EQ(segmentStyle(inside), SegmentStyle{});
    EXPECT_DOUBLE_EQ(segmentStyle(inside)->labelPixelSize, 12.5);
    EXPECT_FALSE(segmentShowsCheckMark(inside));
    window.resize(600, 800);
    EXPECT_EQ(segmentStyle(inside), std::nullopt);
    EXPECT_TRUE(segmentShowsCheckMark(inside));
}

TEST(FormParts, SectionAndPairFollowTheLayout)
{
    KitFrame frame;
    auto* page = new QWidget;
    auto* section = new FormSection(QStringLiteral("Engine and drivetrain"), page);
    auto* pair = new FieldPair(new QLineEdit, new QLineEdit, page);
    frame.navigator->pushPage(page);
    EXPECT_EQ(section->text(), QStringLiteral("ENGINE AND DRIVETRAIN"));
    // The gaps belong to the section itself, so its height is one line of text plus the space
    // above and below.
    EXPECT_EQ(section->sizeHint().height(),
              FormSection::gapAbove + QFontMetrics(section->font()).height() + FormSection::gapBelow);
    EXPECT_EQ(pair->gap(), FieldPair::wideGap);
    // 390 pixels is phone width. The gap is read again after going back to wide, because the pair
    // has to follow each change of the window, not just take its gap once.
    frame.window->resize(390, 844);
    settle(20);
    EXPECT_EQ(pair->gap(), FieldPair::phoneGap);
    frame.window->resize(1280, 720);
    settle(20);
    EXPECT_EQ(pair->gap(), FieldPair::wideGap);

    // Each part takes half of the width, whatever it holds.
    pair->resize(600, pair->sizeHint().height());
    settle(20);
    EXPECT_EQ(pair->first()->width(), pair->second()->width());
}

TEST(FormTextField, MessagesChangeOnlyWhenValidated)
{
    FormTextField field({.label = QStringLiteral("Current mileage"),
                         .required = true,
                         .input = TextInput::WholeNumber,
                         .suffix = QStringLiteral("miles"),
                         .validator = [](const QString& text) { return odometerCheck(text); }});
    // A child widget counts as visible only when its parents are shown, so the checks on the error
    // label need this.
    field.show();
    EXPECT_EQ(field.labelText(), QStringLiteral("Current mileage *"));
    EXPECT_FALSE(field.validate());
    EXPECT_EQ(field.errorText(), QStringLiteral("Enter the odometer reading"));
    EXPECT_TRUE(field.errorLabel()->isVisible());

    // Only digits get in, and typing leaves the message as it was.
    QTest::keyClicks(field.edit(), QStringLiteral("4a1-2.5"));
    EXPECT_EQ(field.text(), QStringLiteral("4125"));
    EXPECT_EQ(field.errorText(), QStringLiteral("Enter the odometer reading"));
    EXPECT_TRUE(field.validate());
    EXPECT_FALSE(field.errorLabel()->isVisible());
}

TEST(FormTextField, CapitalsAndMoneyAsTyped)
{
    FormTextField plate({.label = QStringLiteral("License plate"), .input = TextInput::Capitals});
    QTest::keyClicks(plate.edit(), QStringLiteral("7abc1x"));
    EXPECT_EQ(plate.text(), QStringLiteral("7ABC1X"));

    FormTextField cost({.label = QStringLiteral("Cost"), .input = TextInput::Money, .prefix = QStringLiteral("$ ")});
    // The letter and the dollar sign are dropped, while the comma and the point stay as typed. The
    // "$ " prefix is decoration and not part of the text, so the result can go straight to
    // parseAmount: "1,234.50" gives 1234.5.
    QTest::keyClicks(cost.edit(), QStringLiteral("1,2a34.5$0"));
    EXPECT_EQ(cost.text(), QStringLiteral("1,234.50"));
    EXPECT_EQ(parseAmount(cost.text()), 1234.5);

    FormTextField vin({.label = QStringLiteral("VIN"), .input = TextInput::Capitals, .maxLength = 17, .counter = true});
    // Eighteen characters are typed into a field limited to seventeen, so the last "1" is lost.
    QTest::keyClicks(vin.edit(), QStringLiteral("1hgcm82633a0043521"));
    EXPECT_EQ(vin.text(), QStringLiteral("1HGCM82633A004352"));
}

TEST(FormTextField, CapitalsKeepTheCursorAfterWhatWasTyped)
{
    struct Case {
        const char* start; // the text before typing, with "|" where the cursor stands
        const char* typed;
        const char* result; // with "|" where the cursor ends
    };
    // The capital of "ß" is "SS", so one key adds two characters and the cursor has to move by
    // two. In the third case "AB|CD" becomes "ABSS|CD" and then "ABSSX|CD"; moving by one would
    // leave the cursor between the two letters and give "ABSXSCD".
    const Case cases[] = {
        {"|", "abc-123 straße", "ABC-123 STRASSE|"},
        {"|", "ßa", "SSA|"},
        {"AB|CD", "ßx", "ABSSX|CD"},
        {"|XY", "aß", "ASS|XY"},
    };
    for (const Case& c : cases) {
        FormTextField plate({.label = QStringLiteral("License plate"), .input = TextInput::Capitals});
        const QString start = QString::fromUtf8(c.start);
        // Works on a copy, because remove changes the string in place and the next line still
        // needs the bar. Its index in the marked text equals the cursor position in the text
        // without it.
        plate.setText(QString(start).remove(QLatin1Char('|')));
        // Comes after the text is set, since setting the text of a line edit moves its cursor.
        plate.edit()->setCursorPosition(int(start.indexOf(QLatin1Char('|'))));
        QTest::keyClicks(plate.edit(), QString::fromUtf8(c.typed));
        QString shown = plate.text();
        // Puts the bar back where the cursor ended, so that one comparison checks both the text
        // and the position.
        shown.insert(plate.edit()->cursorPosition(), QLatin1Char('|'));
        EXPECT_EQ(shown, QString::fromUtf8(c.result)) << c.typed;
    }
}

TEST(FormValidation, ShowsEveryMessageAtOnce)
{
    const FieldValidator required = [](const QString& text) -> std::optional<QString> {
        if (text.trimmed().isEmpty())
            return QStringLiteral("Enter it");
        return std::nullopt;
    };
    // The fields are declared before the validation, which is given pointers to them, so they
    // outlive it.
    FormTextField first({.label = QStringLiteral("A"), .validator = required});
    FormTextField second({.label = QStringLiteral("B")});
    FormTextField third({.label = QStringLiteral("C"), .validator = required});
    FormValidation validation;
    for (FormTextField* field : {&first, &second, &third})
        validation.add(field);
    EXPECT_FALSE(validation.validateAll());
    // Checking does not stop at the first bad field, and the failing ones are listed in the order
    // they were added. The second field has no validator and passes although it is empty.
    EXPECT_EQ(validation.failing(), (std::vector<FormTextField*>{&first, &third}));
    first.setText(QStringLiteral("x"));
    third.setText(QStringLiteral("y"));
    // The list of failing fields belongs to the latest run: once both texts are filled in, it must
    // be empty again.
    EXPECT_TRUE(validation.validateAll());
    EXPECT_TRUE(validation.failing().empty());
}

TEST(ConfirmDialog, OnlyTheVerbButtonSaysYes)
{
    KitFrame frame;
    const ConfirmQuestion question{QStringLiteral("Remove this car?"), QStringLiteral("Gone for good."),
                                   QStringLiteral("Remove")};
    struct Case {
        const char* how;
        std::function<void(QWidget* dialog)> answer;
        bool expected;
    };
    // Only the first way may give true. Escape and a click near the window's corner, outside the
    // dialog, act on the frame and not on the dialog, and must count as a refusal.
    const Case cases[] = {
        {"verb",
         [](QWidget* dialog) { QTest::mouseClick(dialog->findChild<QPushButton*>("confirmYes"), Qt::LeftButton); },
         true},
        {"cancel",
         [](QWidget* dialog) { QTest::mouseClick(dialog->findChild<QPushButton*>("confirmNo"), Qt::LeftButton); },
         false},
        {"escape", [&](QWidget*) { frame.escape(); }, false},
        {"beside it", [&](QWidget*) { QTest::mouseClick(frame.handle(), Qt::LeftButton, {}, QPoint(5, 5)); }, false},
    };
    for (const Case& c : cases) {
        // The question is asked from whatever is on top, so the previous dialog has to be gone by
        // now; the last check in the loop makes sure of that.
        Pending<bool> asked(askToConfirm(frame.navigator->top()->widget(), question));
        QWidget* dialog = topDialog(frame);
        ASSERT_NE(dialog, nullptr) << c.how;
        EXPECT_EQ(dialog->findChild<QLabel*>("confirmTitle")->text(), question.title);
        EXPECT_EQ(dialog->findChild<QPushButton*>("confirmYes")->text(), QStringLiteral("Remove"));
        EXPECT_EQ(dialog->findChild<QPushButton*>("confirmYes")->property("look"), QStringLiteral("danger"));
        // The answer must come before the result is asked for, because that call waits until the
        // dialog has been answered.
        c.answer(dialog);
        EXPECT_EQ(asked.result(), c.expected) << c.how;
        EXPECT_EQ(topDialog(frame), nullptr) << c.how;
    }
}

// With no navigator there is nowhere to show the question. The task must still finish, and with a
// no, so a caller does not go on to delete something without having asked.
TEST(ConfirmDialog, WithoutANavigatorTheAnswerIsNo)
{
    QWidget alone;
    EXPECT_FALSE(awaitTask(askToConfirm(&alone, {QStringLiteral("Delete?"), QString(), QStringLiteral("Delete")})));
}

TEST(DateField, ClearButtonOnlyForAnOptionalValue)
{
    struct Case {
        bool required;
        bool withTime;
        bool hasValue;
        bool clear;
        char16_t icon;
    };
    // The clear button needs both an optional field and a value, which only the fourth case has.
    // The icon depends on withTime alone, and the star in the label on required alone.
    const Case cases[] = {
        {true, false, true, false, glyph::event},   {true, false, false, false, glyph::event},
        {true, true, true, false, glyph::schedule}, {false, false, true, true, glyph::event},
        {false, false, false, false, glyph::event}, {false, true, false, false, glyph::schedule},
    };
    for (const Case& c : cases) {
        std::optional<DateTime> value = c.hasValue ? std::optional(localAt(2024, 3, 5, 9, 30)) : std::nullopt;
        DateField field(
            {.label = QStringLiteral("Date"), .value = value, .withTime = c.withTime, .required = c.required});
        field.show();
        // Names a failing case by its three flags: "101" is required, without time, with a value.
        const std::string name = std::to_string(c.required) + std::to_string(c.withTime) + std::to_string(c.hasValue);
        EXPECT_EQ(field.showsClearButton(), c.clear) << name;
        EXPECT_EQ(field.clearButton()->isVisible(), c.clear) << name;
        EXPECT_EQ(field.trailingGlyph(), c.icon) << name;
        EXPECT_EQ(field.labelText(), c.required ? QStringLiteral("Date *") : QStringLiteral("Date")) << name;
        EXPECT_EQ(field.shownText(),
                  !c.hasValue      ? QStringLiteral("Pick a date")
                      : c.withTime ? QStringLiteral("Tue, Mar 5, 2024, 9:30 AM")
                                   : QStringLiteral("Tue, Mar 5, 2024"))
            << name;
    }
}

TEST(DateField, ClearingTellsTheFormAndTheFormHandsTheValueBack)
{
    std::vector<std::optional<DateTime>> told;
    // The callback needs the field while the field is still being built, so it goes through this
    // pointer, which is filled in afterwards.
    DateField* field = nullptr;
    DateField made({.label = QStringLiteral("Purchase date"),
                    .value = localAt(2021, 5, 14, 0),
                    .onChanged =
                        [&](std::optional<DateTime> value) {
                            told.push_back(value);
                            // Plays the part of the form, which takes the new value and hands it
                            // back to the field.
                            field->setValue(value);
                        },
                    .errorText = QStringLiteral("Too late")});
    // Must be set before the click, as the callback uses the pointer.
    field = &made;
    made.show();
    QTest::mouseClick(made.clearButton(), Qt::LeftButton);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], std::nullopt);
    EXPECT_EQ(made.shownText(), QStringLiteral("Pick a date"));
    EXPECT_FALSE(made.clearButton()->isVisible());
    made.setErrorText(std::nullopt);
    EXPECT_EQ(made.errorText(), std::nullopt);
}

TEST(DateField, PickerRangeAndWhereItOpens)
{
    const QDate today(2026, 12, 18);
    EXPECT_EQ(DateField::firstPickableDate(), QDate(1950, 1, 1));
    // The last date is January 1 of the year thirty years on: 2026 + 30 = 2056.
    EXPECT_EQ(DateField::lastPickableDate(today), QDate(2056, 1, 1));
    // Only the date is compared with the range, so 6 PM on the last allowed day is still inside
    // it.
    const std::pair<std::optional<DateTime>, QDate> cases[] = {
        {std::nullopt, today},
        {localAt(2021, 5, 14, 0), QDate(2021, 5, 14)},
        // A stored date outside the range opens at the nearest end instead of failing.
        {localAt(1901, 7, 4, 0), QDate(1950, 1, 1)},
        {localAt(2099, 3, 1, 0), QDate(2056, 1, 1)},
        {localAt(2056, 1, 1, 18, 0), QDate(2056, 1, 1)},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(DateField::initialPickerDate(value, today), expected) << expected.toString().toStdString();
}

TEST(DateField, PickingADateGivesLocalMidnight)
{
    KitFrame frame;
    std::vector<std::optional<DateTime>> told;
    auto* page = new QWidget;
    // The stored value has a time of day and lies before the range. The calendar must open at
    // 1950, and the picked date must not inherit 15:45.
    auto* field = new DateField({.label = QStringLiteral("Purchase date"),
                                 .value = localAt(1901, 7, 4, 15, 45),
                                 .onChanged = [&](std::optional<DateTime> value) { told.push_back(value); }},
                                page);
    frame.navigator->pushPage(page);

    field->pick();
    QWidget* dialog = topDialog(frame);
    ASSERT_NE(dialog, nullptr);
    auto* calendar = dialog->findChild<QCalendarWidget*>();
    ASSERT_NE(calendar, nullptr);
    // The picker uses the real current date, so the expected upper end is worked out from the same
    // clock instead of being a fixed year.
    const QDate today = QDate::currentDate();
    EXPECT_EQ(calendar->minimumDate(), QDate(1950, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(today.year() + 30, 1, 1));
    EXPECT_EQ(calendar->selectedDate(), QDate(1950, 1, 1));

    // Cancelled: nothing changes.
    QTest::mouseClick(dialog->findChild<QPushButton*>("pickerCancel"), Qt::LeftButton);
    settle(20);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(topDialog(frame), nullptr);

    // Escape cancels too.
    field->pick();
    ASSERT_NE(topDialog(frame), nullptr);
    frame.escape();
    settle(20);
    EXPECT_TRUE(told.empty());

    field->pick();
    // The earlier pointer belonged to a dialog that has since closed.
    dialog = topDialog(frame);
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QCalendarWidget*>()->setSelectedDate(QDate(2024, 3, 10)); // daylight saving starts
    QTest::mouseClick(dialog->findChild<QPushButton*>("pickerOk"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !told.empty(); }));
    ASSERT_TRUE(told[0].has_value());
    // The result is a local time, and its midnight must hold even on a day when the clocks change.
    EXPECT_FALSE(told[0]->isUtc);
    EXPECT_EQ(told[0]->toQDateTime(), QDateTime(QDate(2024, 3, 10), QTime(0, 0), Qt::LocalTime));
}

TEST(DateField, WithTimeAsksForTheTimeAfterTheDate)
{
    KitFrame frame;
    std::vector<std::optional<DateTime>> told;
    auto* page = new QWidget;
    auto* field = new DateField({.label = QStringLiteral("When"),
                                 .value = localAt(2024, 3, 5, 0, 7),
                                 .onChanged = [&](std::optional<DateTime> value) { told.push_back(value); },
                                 .withTime = true,
                                 .required = true},
                                page);
    frame.navigator->pushPage(page);

    // A date picked but the time cancelled changes nothing.
    field->pick();
    QTest::mouseClick(topDialog(frame)->findChild<QPushButton*>("pickerOk"), Qt::LeftButton);
    // Both dialogs have a button named pickerOk, so the test waits for the time dialog by its own
    // name; otherwise the next step could reach the date dialog.
    ASSERT_TRUE(spinUntil([&] { return topDialog(frame) && topDialog(frame)->objectName() == "timeDialog"; }));
    // The time dialog starts from the stored 0:07, so accepting it unchanged keeps the time.
    EXPECT_EQ(topDialog(frame)->findChild<QTimeEdit*>()->time(), QTime(0, 7));
    frame.escape();
    settle(20);
    EXPECT_TRUE(told.empty());

    field->pick();
    topDialog(frame)->findChild<QCalendarWidget*>()->setSelectedDate(QDate(2024, 7, 4));
    QTest::mouseClick(topDialog(frame)->findChild<QPushButton*>("pickerOk"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return topDialog(frame) && topDialog(frame)->objectName() == "timeDialog"; }));
    // The 45 seconds must be gone from the result, which is expected at 18:30:00.
    topDialog(frame)->findChild<QTimeEdit*>()->setTime(QTime(18, 30, 45));
    QTest::mouseClick(topDialog(frame)->findChild<QPushButton*>("pickerOk"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !told.empty(); }));
    EXPECT_EQ(told[0]->toQDateTime(), QDateTime(QDate(2024, 7, 4), QTime(18, 30, 0), Qt::LocalTime));
}

TEST(DateField, AFieldGoneWhileItsPickerIsOpenIsLeftAlone)
{
    KitFrame frame;
    int told = 0;
    auto* page = new QWidget;
    auto* field = new DateField({.label = QStringLiteral("When"), .onChanged = [&](auto) { ++told; }}, page);
    frame.navigator->pushPage(page);
    field->pick();
    QWidget* dialog = topDialog(frame);
    ASSERT_NE(dialog, nullptr);
    // The dialog stands on the navigator and not inside the field, so it survives and can still be
    // accepted. The pick that continues afterwards has to notice that its field is gone and report
    // nothing.
    delete field;
    QTest::mouseClick(dialog->findChild<QPushButton*>("pickerOk"), Qt::LeftButton);
    settle(20);
    EXPECT_EQ(told, 0);
}
