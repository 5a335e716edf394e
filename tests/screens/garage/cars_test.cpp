/*
 * Tests how due states, reminders and cars are shown, from single colours and labels up to the
 * whole application window. Plain tests build a widget or call a rule directly. The fixture tests
 * write cars and schedule items into a real database in a temporary folder, push the status strip
 * or a carmaker's page into a test navigator, and wait until the widgets have caught up. Data
 * arrives through watched queries, so a check that follows a write waits with spinUntil first. The
 * fixed clock of 15 June 2026 decides what is overdue, due soon or fine, and the applied theme is
 * shared by all tests, so those that switch it put the dark one back.
 */
#include "data/care/due.h"
#include "data/care/reminders.h"
#include "data/db/app_database.h"
#include "data/lookup/vehicle_lookup.h"
#include "data/stores/brandhall_prefs.h"
#include "data/stores/file_store.h"
#include "data/sync/sync_controller.h"
#include "fonts.h"
#include "garage_app.h"
#include "screens/garage/brand_garage_page.h"
#include "screens/garage/car_grid_layout.h"
#include "screens/garage/garage_rules.h"
#include "screens/garage/move_menu.h"
#include "screens/garage/nickname_tag.h"
#include "screens/garage/vehicle_card.h"
#include "screens/garage/warning_light.h"
#include "screens/start/brand_carousel.h"
#include "screens/start/brandhall_page.h"
#include "screens/start/garage_status.h"
#include "screens/start/reminders_panel.h"
#include "support/async.h"
#include "support/kit_frame.h"
#include "support/printers.h"
#include "support/temp_garage.h"
#include "themes.h"
#include "widgets/controls/brand_app_bar.h"
#include "widgets/controls/due_tile.h"
#include "widgets/controls/odometer_readout.h"
#include "widgets/style/app_style.h"
#include "widgets/style/due_colors.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTime>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::test;

namespace {

const QDate today(2026, 6, 15);

const DateTime now = localAt(today, 10);

// Decodes UTF-8, which the expected strings with a middle dot need; read as Latin-1, the dot would
// turn into two characters.
QString text(const char* value)
{
    return QString::fromUtf8(value);
}

// How many pixels of the image within the rectangle lie close to the colour (alpha ignored).
int pixelsNear(const QImage& image, const QRect& area, const QColor& color, int tolerance = 40)
{
    int near = 0;
    // The area is cut to the image, so a rectangle that reaches past an edge reads no pixel
    // outside it. One wholly outside, or empty, gives 0.
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The tolerance bounds the sum of the three channel differences, not each one: with
            // 40, a pixel that is off by 20, 10 and 10 still counts, and one off by 20, 20 and 10
            // does not.
            if (std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green()) +
                    std::abs(pixel.blue() - color.blue()) <=
                tolerance)
                ++near;
        }
    }
    return near;
}

// A page holding one widget, for pushing parts into the navigator.
QWidget* pageWith(QWidget* part)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(part);
    // The stretch takes the spare height, so the part stays at the top in its own height instead
    // of being pulled over the page.
    layout->addStretch(1);
    return page;
}

// A real garage over a fixed clock, and the frame's navigator to show things in.
class CarsTest : public ::testing::Test {
protected:
    // The order of these members matters, since they are destroyed in reverse: the frame with its
    // pages goes first, then the database those pages watch, then the folder the database lies in.
    TempGarage folder;
    std::unique_ptr<AppDatabase> database = folder.open([] { return now; });
    KitFrame frame;
    // Starts one day before the fixed time, and addCar moves it on by a minute before use. The
    // first car is thus created 23 hours 59 minutes before now, and later ones stay in the past
    // for over a thousand cars.
    qint64 added = now.msSinceEpoch - 86'400'000;

    static void SetUpTestSuite() { applyDashboardTheme(darkPalette()); }
    // Runs after each fixture test, so one that changes the theme can't alter the colours the next
    // one expects.
    void TearDown() override { applyDashboardTheme(darkPalette()); }

    // Each car created a minute after the one before, so the garage's order is the order of adding.
    Vehicle addCar(VehiclesCompanion car)
    {
        added += 60'000;
        // Defaults fill only what the caller left out, so a test names just the fields it is
        // about. The creation and update times are the exception: they are overwritten, because
        // the order of the garage rests on them.
        if (!car.brandId.present())
            car.brandId = text("toyota");
        if (!car.model.present())
            car.model = text("Corolla");
        car.createdAt = DateTime::local(added);
        car.updatedAt = DateTime::local(added);
        // A mileage counted as updated now keeps the age of the reading out of tests that don't
        // set it.
        if (!car.odometerUpdatedAt.present())
            car.odometerUpdatedAt = now;
        return await(database->addVehicle(std::move(car)));
    }
    void addItem(ScheduleItemsCompanion item) { await(database->addScheduleItems({std::move(item)})); }
    // Last done long ago every 6 months: overdue.
    void addOverdue(const Vehicle& car, const char* title)
    {
        // Six months after 2 January 2025 is 2 July 2025, nearly a year before the fixed day.
        addItem({.vehicleId = car.id,
                 .title = text(title),
                 .category = text("Maintenance"),
                 .intervalMonths = 6,
                 .lastDoneDate = localAt(QDate(2025, 1, 2), 10)});
    }
    // Due in 10 days.
    void addDueSoon(const Vehicle& car, const char* title)
    {
        // A month back from 15 June is 15 May, plus 10 days is 25 May; the interval of one month
        // then ends on 25 June.
        addItem({.vehicleId = car.id,
                 .title = text(title),
                 .category = text("Maintenance"),
                 .intervalMonths = 1,
                 .lastDoneDate = localAt(today.addMonths(-1).addDays(10), 10)});
    }
    // Due in about 5 months.
    void addOk(const Vehicle& car, const char* title)
    {
        // Thirty days before 15 June is 16 May, and six months later is 16 November.
        addItem({.vehicleId = car.id,
                 .title = text(title),
                 .category = text("Maintenance"),
                 .intervalMonths = 6,
                 .lastDoneDate = localAt(today.addDays(-30), 10)});
    }
    // No interval at all: nothing can be worked out.
    void addUnknown(const Vehicle& car, const char* title)
    {
        addItem({.vehicleId = car.id, .title = text(title), .category = text("Maintenance")});
    }

    void resize(int width, int height = 800)
    {
        // Layout follows the resize through events, so they are given time to run before geometry
        // is read.
        frame.window->resize(width, height);
        settle(50);
    }
};

// ---- due colours and the odometer readout

TEST(DueColors, EachStateHasItsPaletteColourInEveryTheme)
{
    // Goes through the whole list of themes, so a new theme is covered as soon as it is in
    // themes().
    for (const NamedPalette& theme : themes()) {
        const Palette& p = theme.palette;
        const std::pair<DueState, QColor> cases[] = {
            {DueState::overdue, p.bad},
            {DueState::dueSoon, p.warn},
            {DueState::ok, p.good},
            {DueState::unknown, p.textFaint},
        };
        for (const auto& [state, expected] : cases) {
            EXPECT_EQ(dueColor(p, state), expected) << theme.name.toStdString() << " " << dueStateName(state);
            // The role that labels take paints the same colour.
            EXPECT_EQ(roleColor(p, QString::fromLatin1(dueRole(state))), expected) << dueStateName(state);
        }
    }
}

TEST(DueColors, UnknownFollowsTheThemeOnScreen)
{
    QWidget widget;
    applyDashboardTheme(*themeNamed(text("Dark")));
    // This form takes a widget and finds the palette at the moment of the call, so the same widget
    // gives another colour after a switch. A colour that was stored once would make both results
    // equal.
    const QColor dark = dueColor(&widget, DueState::unknown);
    applyDashboardTheme(*themeNamed(text("Ember")));
    const QColor ember = dueColor(&widget, DueState::unknown);
    applyDashboardTheme(darkPalette());
    EXPECT_EQ(dark, darkPalette().textFaint);
    EXPECT_EQ(ember, themeNamed(text("Ember"))->textFaint);
    // Guards the test itself: if the two themes had the same faint colour, the checks above could
    // pass without the switch having any effect.
    EXPECT_NE(dark, ember);
}

TEST(OdometerReadout, PadsToSixDigitsAndShowsLongerNumbersWhole)
{
    // Six is the least number of digits, not the greatest: 42 is padded to 000042, while 1,234,567
    // keeps its seven.
    const std::pair<qint64, const char*> cases[] = {
        {0, "000000"}, {42, "000042"}, {99'999, "099999"}, {123'456, "123456"}, {1'234'567, "1234567"},
    };
    for (const auto& [miles, digits] : cases) {
        EXPECT_EQ(odometerDigits(miles), text(digits)) << miles;
        OdometerReadout readout(miles);
        EXPECT_EQ(readout.digits(), text(digits));
    }
    // A seventh digit makes the readout wider, not cut.
    EXPECT_GT(OdometerReadout(1'234'567).sizeHint().width(), OdometerReadout(42).sizeHint().width());
}

TEST(OdometerReadout, DrawsTheDigitsInTheAccentOfItsSection)
{
    applyDashboardTheme(darkPalette());
    const Palette& dark = darkPalette();
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* plain = new OdometerReadout(888'888);
    auto* tinted = new OdometerReadout(888'888);
    layout->addWidget(plain);
    // The tint is given as a pointer to a palette member, not as a colour, so it can be looked up
    // in whichever palette is current.
    layout->addWidget(new SectionTint(&Palette::fuelTint, tinted));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    const QImage plainShot = plain->grab().toImage();
    const QImage tintedShot = tinted->grab().toImage();
    // Both readouts show the same number, so the rectangle taken from the plain one serves for the
    // tinted one too.
    const QRect digits = plain->digitsRect().toAlignedRect();
    // Soft glyph edges mix with the plate, so a minimum of matching pixels is asked for, not an
    // exact count. The other section's colour must be missing altogether.
    EXPECT_GT(pixelsNear(plainShot, digits, dark.accent), 20);
    EXPECT_EQ(pixelsNear(plainShot, digits, dark.fuelTint), 0);
    EXPECT_GT(pixelsNear(tintedShot, digits, dark.fuelTint), 20);
    EXPECT_EQ(pixelsNear(tintedShot, digits, dark.accent), 0);
    // The plate is black and "mi" is in textMuted, not the accent.
    EXPECT_EQ(plainShot.pixelColor(plain->width() / 2, 2), QColor(Qt::black));
    EXPECT_EQ(pixelsNear(plainShot, plain->unitRect().toAlignedRect(), dark.accent), 0);
}

TEST(ClampToRange, AnEmptyRangeGivesItsLowEnd)
{
    EXPECT_EQ(clampToRange(5, 0, 10), 5);
    EXPECT_EQ(clampToRange(-3, 0, 10), 0);
    EXPECT_EQ(clampToRange(30, 0, 10), 10);
    // Here the high end lies below the low end, as happens when a width minus its margins turns
    // negative. std::clamp has undefined behaviour for such a range; this function has to give the
    // low end whatever the value is.
    EXPECT_EQ(clampToRange(30, 0, -42), 0);
    EXPECT_EQ(clampToRange(-5, 0, -42), 0);
    EXPECT_EQ(clampToRange(20.0, 0.0, -1.5), 0.0);
}

// ---- due tiles

struct TileCase {
    const char* what;
    ScheduleItem item;
    qint64 odometer;
    DueState state;
    const char* word;
    // No value means the tile has no next line at all, so its label must be null as well.
    std::optional<const char*> next;
};

TEST(DueTile, StatusWordsAndNextLines)
{
    // The car stands at 20,000 miles on 15 June 2026.
    const qint64 at = 20'000;
    // The arguments go in pairs: months with the date last done, then miles with the odometer
    // reading last done. An empty pair leaves that way of counting out.
    auto item = [](std::optional<qint64> months, std::optional<QDate> done, std::optional<qint64> miles,
                   std::optional<qint64> doneAt) {
        return ScheduleItem{.id = text("item"),
                            .vehicleId = text("car"),
                            .title = text("Oil change"),
                            .category = text("Maintenance"),
                            .intervalMiles = miles,
                            .intervalMonths = months,
                            .lastDoneDate = done ? std::optional(localAt(*done, 10)) : std::nullopt,
                            .lastDoneOdometer = doneAt};
    };
    // A limit that is just reached is still due soon: 15,000 + 5,000 is 20,000, so no miles are
    // left, but none are over. The word is DUE TODAY when the date is today, DUE NOW when the
    // miles have run out though days remain or no date is set, and OVERDUE once a limit is passed,
    // as with 14,000 + 5,000 = 19,000.
    const TileCase cases[] = {
        {"past its date", item(6, QDate(2025, 1, 2), {}, {}), at, DueState::overdue, "OVERDUE",
         "Next: Wed, Jul 2, 2025"},
        {"due today by date and by miles", item(1, QDate(2026, 5, 15), 5000, 15'000), at, DueState::dueSoon,
         "DUE TODAY", "Next: Mon, Jun 15, 2026  or  20,000 mi"},
        {"12 days left, no miles left", item(1, QDate(2026, 5, 27), 5000, 15'000), at, DueState::dueSoon, "DUE NOW",
         "Next: Sat, Jun 27, 2026  or  20,000 mi"},
        {"12 days and 300 miles left", item(1, QDate(2026, 5, 27), 5300, 15'000), at, DueState::dueSoon, "DUE SOON",
         "Next: Sat, Jun 27, 2026  or  20,300 mi"},
        {"only miles, none left", item({}, {}, 5000, 15'000), at, DueState::dueSoon, "DUE NOW", "Next: 20,000 mi"},
        {"only a mileage interval", item({}, {}, 5000, 14'000), at, DueState::overdue, "OVERDUE", "Next: 19,000 mi"},
        {"fine for months", item(12, QDate(2026, 5, 1), {}, {}), at, DueState::ok, "OK", "Next: Sat, May 1, 2027"},
        {"nothing to go by", item({}, {}, {}, {}), at, DueState::unknown, "NOT SET", std::nullopt},
    };
    for (const TileCase& c : cases) {
        const DueInfo info = computeDue(c.item, {}, c.odometer, now);
        // Stops at the first wrong state, because the words, lines and colours checked below
        // follow from it.
        ASSERT_EQ(info.state, c.state) << c.what;
        EXPECT_EQ(dueStatusWord(info), text(c.word)) << c.what;
        const std::optional<QString> next = dueNextLine(info);
        EXPECT_EQ(next.has_value(), c.next.has_value()) << c.what;
        if (next && c.next) {
            EXPECT_EQ(*next, text(*c.next)) << c.what;
        }

        DueTile tile(info, {}, {});
        EXPECT_EQ(tile.statusWord(), text(c.word)) << c.what;
        EXPECT_EQ(tile.titleLabel()->text(), text("Oil change"));
        EXPECT_EQ(tile.summaryLabel()->text(), dueSummary(info)) << c.what;
        EXPECT_EQ(tile.nextLabel() != nullptr, c.next.has_value()) << c.what;
        // Compared with the dark palette, so that theme has to be the applied one when this test
        // runs.
        EXPECT_EQ(tile.color(), dueColor(darkPalette(), c.state)) << c.what;
        EXPECT_EQ(tile.statusLabel()->property("role").toString(), text(dueRole(c.state))) << c.what;
    }
}

TEST(DueTile, TheCardAndItsButtonRunTheirOwnActions)
{
    applyDashboardTheme(darkPalette());
    const ScheduleItem item{.id = text("item"),
                            .vehicleId = text("car"),
                            .title = text("Tire rotation"),
                            .category = text("Maintenance"),
                            .intervalMonths = 6,
                            .lastDoneDate = localAt(QDate(2025, 1, 2), 10)};
    // Two separate counters show not only that an action ran but also that the other one didn't.
    int taps = 0;
    int logs = 0;
    DueTile tile(
        computeDue(item, {}, 0, now), [&] { ++taps; }, [&] { ++logs; });
    // The larger of the two heights is used, so the tile is tall enough for its wrapped text at
    // 480 wide and the clicks below land on visible parts.
    tile.resize(480, std::max(tile.heightForWidth(480), tile.sizeHint().height()));
    tile.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tile));

    // On the title, on the empty middle of the card, and on the button.
    QTest::mouseClick(tile.titleLabel(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(tile.width() / 2, tile.height() - 4));
    EXPECT_EQ(taps, 2);
    EXPECT_EQ(logs, 0);
    // The button has to keep its click: were it handed on to the card, taps would rise to 3.
    QTest::mouseClick(tile.logButton(), Qt::LeftButton);
    EXPECT_EQ(taps, 2);
    EXPECT_EQ(logs, 1);
    EXPECT_EQ(tile.logButton()->text(), text("Log it"));

    // The bar down the left edge is in the due colour; the text colours follow the due state.
    const QImage shot = tile.grab().toImage();
    // The strip looked at is 4 by 8, so 32 pixels, and at least 28 must be within 30 of the
    // colour. That leaves room for a soft edge.
    EXPECT_GE(pixelsNear(shot, QRect(1, tile.height() / 2 - 4, 4, 8), darkPalette().bad, 30), 28);
    EXPECT_EQ(tile.statusLabel()->palette().color(QPalette::WindowText), darkPalette().bad);
}

// ---- the reminders panel

TEST(BrandOf, FindsTheBuiltInCarmakerOrMakesAnOtherOne)
{
    EXPECT_EQ(brandOf(text("toyota")), (Brand{text("toyota"), text("TOYOTA")}));
    EXPECT_EQ(brandOf(text("mercedes")).name, text("Mercedes-Benz"));
    // An unknown key is kept in the result and just the name becomes Other, so the cars stored
    // under that key can still be found.
    EXPECT_EQ(brandOf(text("saab")), (Brand{text("saab"), text("Other")}));
    EXPECT_EQ(brandOf(QString()), (Brand{QString(), text("Other")}));
    // Keys are matched as they are.
    EXPECT_EQ(brandOf(text("Toyota")).name, text("Other"));
}

TEST(RemindersPanel, LinesNameTheCarByNicknameElseByItsTitle)
{
    // The three cars stand for the three forms of a title: a nickname wins over the rest,
    // otherwise year, model and trim are joined, and parts that aren't set are left out without a
    // gap.
    const Vehicle named{
        .id = text("a"), .brandId = text("honda"), .model = text("Civic"), .year = 2016, .nickname = text("Daily")};
    const Vehicle plain{
        .id = text("b"), .brandId = text("toyota"), .model = text("Corolla"), .year = 2019, .trim = text("LE")};
    const Vehicle bare{.id = text("c"), .brandId = text("toyota"), .model = text("Prius")};
    // The last field marks a reminder to update the mileage. It picks the speed glyph in place of
    // the schedule one, although both reminders on that car are due soon and share a colour.
    const std::vector<Reminder> reminders{
        {named, text("Brake fluid"), text("Overdue by 3 days"), DueState::overdue, false},
        {plain, text("Update the mileage"), text("Last updated 10 days ago"), DueState::dueSoon, true},
        {plain, text("Tire rotation"), text("In 12 days"), DueState::dueSoon, false},
        {bare, text("Wipers"), text("In 2 days"), DueState::dueSoon, false},
    };
    const struct {
        const char* title;
        char16_t glyph;
        QColor color;
    } expected[] = {
        {"Brake fluid  \u00B7  Daily", glyph::error, darkPalette().bad},
        {"Update the mileage  \u00B7  2019 Corolla LE", glyph::speed, darkPalette().warn},
        {"Tire rotation  \u00B7  2019 Corolla LE", glyph::schedule, darkPalette().warn},
        {"Wipers  \u00B7  Prius", glyph::schedule, darkPalette().warn},
    };
    RemindersPanel panel(reminders);
    // The loop below indexes four lines, so a wrong count has to end the test here.
    ASSERT_EQ(panel.lines().size(), 4);
    EXPECT_EQ(panel.emptyLabel(), nullptr);
    EXPECT_EQ(panel.titleLabel()->text(), text("Reminders"));
    for (int i = 0; i < 4; ++i) {
        const ReminderLine* line = panel.lines()[i];
        EXPECT_EQ(line->titleLabel()->text(), text(expected[i].title)) << i;
        EXPECT_EQ(line->titleLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(line->textLabel()->text(), reminders[std::size_t(i)].text) << i;
        EXPECT_EQ(line->icon()->glyph(), expected[i].glyph) << i;
        EXPECT_EQ(line->icon()->color(), expected[i].color) << i;
        EXPECT_EQ(line->textLabel()->property("role").toString(), text(dueRole(reminders[std::size_t(i)].state)));
    }
    EXPECT_EQ(panel.sizeHint().width(), RemindersPanel::panelWidth);
}

TEST_F(CarsTest, ChoosingAReminderClosesThePanelThenOpensItsCarUnderItsCarmaker)
{
    // This car isn't stored in the database: the panel works from the vehicle inside the reminder.
    const Vehicle car{.id = text("saab-1"), .brandId = text("saab"), .model = text("900")};
    std::vector<std::pair<Brand, QString>> opened;
    CarPageFactory openCar = [&](const Brand& brand, const QString& id) {
        opened.emplace_back(brand, id);
        return makePage(text("carPage"));
    };
    showRemindersPanel(frame.start->widget(), {{car, text("Oil"), text("Overdue by 1 day"), DueState::overdue, false}},
                       openCar);
    ASSERT_EQ(frame.navigator->top()->kind(), RouteKind::Dialog);
    auto* panel = qobject_cast<RemindersPanel*>(frame.navigator->top()->widget());
    ASSERT_NE(panel, nullptr);
    QTest::mouseClick(panel->lines().front(), Qt::LeftButton);
    // The page may open a moment after the click, since the panel closes first.
    ASSERT_TRUE(spinUntil([&] { return !opened.empty(); }));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, (Brand{text("saab"), text("Other")}));
    EXPECT_EQ(opened[0].second, text("saab-1"));
    // The start page and the car page. A panel left open beneath the new page would make it 3.
    EXPECT_EQ(frame.navigator->routes().size(), 2);
    EXPECT_EQ(frame.navigator->top()->widget()->objectName(), text("carPage"));

    // Close opens nothing; without a factory a chosen line only closes the panel.
    showRemindersPanel(frame.start->widget(), {{car, text("Oil"), text("x"), DueState::overdue, false}}, openCar);
    auto* again = qobject_cast<RemindersPanel*>(frame.navigator->top()->widget());
    ASSERT_NE(again, nullptr);
    again->closeButton()->click();
    showRemindersPanel(frame.start->widget(), {{car, text("Oil"), text("x"), DueState::overdue, false}});
    auto* third = qobject_cast<RemindersPanel*>(frame.navigator->top()->widget());
    ASSERT_NE(third, nullptr);
    QTest::mouseClick(third->lines().front(), Qt::LeftButton);
    // Time for a page that should not come to show up, so the unchanged counts below mean
    // something.
    settle(50);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(frame.navigator->routes().size(), 2);
}

// ---- the status strip

struct StripView {
    QList<int> values;
    QList<QColor> colors;
};

StripView viewOf(const GarageStatus& strip)
{
    StripView view;
    for (const Readout* readout : strip.readouts()) {
        view.values << readout->value();
        view.colors << readout->valueColor();
    }
    return view;
}

// Puts one status strip on a page in the navigator and records what it opens. The strip is already
// watching the database when a test starts adding cars, so tests wait for the counts to arrive
// instead of rebuilding it.
class StatusStripTest : public CarsTest {
protected:
    GarageStatus* strip = nullptr;
    std::vector<std::pair<Brand, QString>> opened;

    void SetUp() override
    {
        // The strip is measured in the shipped fonts, which the program loads before its first screen.
        ASSERT_TRUE(loadFonts().failures.isEmpty());
        GarageStatus::Options options;
        options.clock = [] { return now; };
        options.openCar = [this](const Brand& brand, const QString& id) {
            opened.emplace_back(brand, id);
            return makePage(text("carPage"));
        };
        strip = new GarageStatus(*database, options);
        frame.navigator->pushPage(pageWith(strip));
        // Before the first data arrives the counts would say nothing about the garage, so tests
        // start once the strip has heard from all its queries. A failure here keeps the test body
        // from running.
        ASSERT_TRUE(spinUntil([&] { return strip->hasAllData(); }));
    }
    // Compares the four counts together, so a state halfway through several writes is not accepted
    // as the result.
    bool waitForCounts(GarageCounts counts)
    {
        return spinUntil([&] { return strip->counts() == counts; });
    }
    RemindersPanel* tapStrip()
    {
        // Near the left end of the box at half height, to show that the strip as a whole takes the
        // tap. The result is null if no reminders panel came up.
        QTest::mouseClick(strip->box(), Qt::LeftButton, {}, QPoint(10, strip->box()->height() / 2));
        Route* top = frame.navigator->top();
        return top && top->kind() == RouteKind::Dialog ? qobject_cast<RemindersPanel*>(top->widget()) : nullptr;
    }
};

TEST_F(StatusStripTest, AnEmptyGarageShowsZerosInFaintColoursAndTheTapStillOpensThePanel)
{
    const Palette& p = darkPalette();
    const StripView view = viewOf(*strip);
    EXPECT_EQ(view.values, (QList<int>{0, 0, 0, 0}));
    // The number of cars keeps the accent even at zero; the three warning counts fade when there
    // is nothing to warn about.
    EXPECT_EQ(view.colors, (QList<QColor>{p.accent, p.textFaint, p.textFaint, p.textFaint}));
    QStringList labels;
    for (const Readout* readout : strip->readouts())
        labels << readout->label();
    EXPECT_EQ(labels, (QStringList{text("CARS"), text("OVERDUE"), text("DUE SOON"), text("UPDATE MILES")}));
    EXPECT_EQ(strip->bell()->glyph(), glyph::notificationsNone);
    EXPECT_EQ(strip->bell()->color(), p.textSoft);

    RemindersPanel* panel = tapStrip();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->lines().isEmpty());
    ASSERT_NE(panel->emptyLabel(), nullptr);
    EXPECT_EQ(panel->emptyLabel()->text(), RemindersPanel::emptyMessage());
    // Only "Close" to press.
    EXPECT_EQ(panel->findChildren<QAbstractButton*>().size(), 1);
    panel->closeButton()->click();
    EXPECT_TRUE(spinUntil([&] { return frame.navigator->top()->kind() == RouteKind::Page; }));
}

TEST_F(StatusStripTest, ADueMileageCheckCountsUnderUpdateMilesOnly)
{
    // Checked weekly, last updated 10 days ago, no schedule at all.
    addCar({.odometer = 5000, .odometerUpdatedAt = localAt(today.addDays(-10), 10), .mileageReminder = text("weekly")});
    ASSERT_TRUE(waitForCounts({.cars = 1, .overdue = 0, .dueSoon = 0, .updateMiles = 1}));
    const Palette& p = darkPalette();
    EXPECT_EQ(viewOf(*strip).colors, (QList<QColor>{p.accent, p.textFaint, p.textFaint, p.warn}));
    EXPECT_EQ(strip->bell()->glyph(), glyph::notificationsActive);

    RemindersPanel* panel = tapStrip();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->lines().size(), 1);
    EXPECT_EQ(panel->lines()[0]->titleLabel()->text(), text("Update the mileage  \u00B7  Corolla"));
    EXPECT_EQ(panel->lines()[0]->textLabel()->text(), text("Last updated 10 days ago"));
}

TEST_F(StatusStripTest, CountsFollowEverySaveAndTheTapListsWhatWasCounted)
{
    const Vehicle first = addCar({.nickname = text("Blue")});
    const Vehicle second = addCar({.model = text("Civic"), .year = 2016});
    addOverdue(first, "Brake fluid");
    addDueSoon(first, "Tire rotation");
    addOk(first, "Coolant");
    addOverdue(second, "Oil change");
    // Five facts go in and three are counted: the coolant, due in five months, raises no number.
    ASSERT_TRUE(waitForCounts({.cars = 2, .overdue = 2, .dueSoon = 1, .updateMiles = 0}));
    const Palette& p = darkPalette();
    EXPECT_EQ(viewOf(*strip).colors, (QList<QColor>{p.accent, p.bad, p.warn, p.textFaint}));

    // Overdue first, each group in the cars' order.
    RemindersPanel* panel = tapStrip();
    ASSERT_NE(panel, nullptr);
    QStringList titles;
    for (const ReminderLine* line : panel->lines())
        titles << line->titleLabel()->text();
    EXPECT_EQ(titles,
              (QStringList{text("Brake fluid  \u00B7  Blue"), text("Oil change  \u00B7  2016 Civic"),
                           text("Tire rotation  \u00B7  Blue")}));
    // The panel has to list the same reminders that the numbers were counted from; a second
    // calculation could disagree with the strip.
    EXPECT_EQ(panel->reminders(), strip->reminders());
    panel->closeButton()->click();
    ASSERT_TRUE(spinUntil([&] { return frame.navigator->top()->kind() == RouteKind::Page; }));

    // A service of the overdue item clears it; removing a car takes its reminders along.
    const auto items = await(database->run([](Executor& e) { return e.selectAll<ScheduleItem>(); }));
    // Looked up by title because the helpers that add items don't return them.
    const auto brakes = std::find_if(items.begin(), items.end(),
                                     [](const ScheduleItem& item) { return item.title == text("Brake fluid"); });
    ASSERT_NE(brakes, items.end());
    // The link to the schedule item is what resets it: done on 14 June, it is next due six months
    // later, in December. The overdue count falls from 2 to 1, and deleting the second car takes
    // the other one.
    await(database->addService({.vehicleId = first.id,
                                .category = text("Maintenance"),
                                .title = text("Brake fluid"),
                                .serviceDate = localAt(today.addDays(-1), 10),
                                .odometer = 0,
                                .scheduleItemId = brakes->id}));
    ASSERT_TRUE(waitForCounts({.cars = 2, .overdue = 1, .dueSoon = 1, .updateMiles = 0}));
    await(database->deleteVehicle(second.id));
    ASSERT_TRUE(waitForCounts({.cars = 1, .overdue = 0, .dueSoon = 1, .updateMiles = 0}));
    EXPECT_EQ(viewOf(*strip).colors, (QList<QColor>{p.accent, p.textFaint, p.warn, p.textFaint}));
}

TEST_F(StatusStripTest, ACarOfAnUnknownCarmakerIsCountedAndOpensAsOther)
{
    const Vehicle saab = addCar({.brandId = text("saab"), .model = text("900"), .year = 1991});
    addOverdue(saab, "Timing belt");
    ASSERT_TRUE(waitForCounts({.cars = 1, .overdue = 1, .dueSoon = 0, .updateMiles = 0}));
    RemindersPanel* panel = tapStrip();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->lines().size(), 1);
    QTest::mouseClick(panel->lines()[0], Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !opened.empty(); }));
    // The page gets the car's own key with the name Other, so it can still find the car that was
    // tapped.
    EXPECT_EQ(opened[0].first, (Brand{text("saab"), text("Other")}));
    EXPECT_EQ(opened[0].second, saab.id);
}

TEST_F(StatusStripTest, TheWideStripIsCentredOnItsContentAndTheNarrowOneSpansTheWidth)
{
    resize(1200);
    ASSERT_FALSE(strip->isNarrow());
    EXPECT_TRUE(strip->remindersLabel()->isVisible());
    EXPECT_EQ(strip->remindersLabel()->text(), text("REMINDERS"));
    const QRect wideBox = strip->box()->geometry();
    // A wide strip is only as wide as its content. Its centre may be one pixel off, as halving an
    // odd width rounds.
    EXPECT_LT(wideBox.width(), strip->width() - 100);
    EXPECT_NEAR(wideBox.center().x(), strip->width() / 2, 1);
    // Value and label of a wide readout stand on one baseline.
    const Readout* cars = strip->readouts()[0];
    EXPECT_EQ(cars->valueBaseline(), cars->labelBaseline());
    EXPECT_EQ(cars->valueFont().pixelSize(), 20);
    EXPECT_EQ(cars->labelFont().pixelSize(), 11);

    resize(400);
    ASSERT_TRUE(spinUntil([&] { return strip->isNarrow(); }));
    settle(50);
    EXPECT_FALSE(strip->remindersLabel()->isVisible());
    EXPECT_EQ(strip->box()->width(), strip->width());
    // When narrow, the label moves below the value, and both fonts shrink: 20 to 18 and 11 to 9.
    EXPECT_GT(cars->labelBaseline(), cars->valueBaseline());
    EXPECT_EQ(cars->valueFont().pixelSize(), 18);
    EXPECT_EQ(cars->labelFont().pixelSize(), 9);
    // The bell sits between the last readout and the right end, the divider before it.
    EXPECT_LT(strip->divider()->geometry().right(), strip->bell()->geometry().left());
    EXPECT_LT(strip->readouts()[3]->geometry().right(), strip->divider()->geometry().left());
}

TEST_F(StatusStripTest, TheWideStripFitsItsWindowShrinkingItsSpacingThenItsLabels)
{
    // Collects the parts from left to right, the order in which the check below expects them to
    // follow one another.
    const auto parts = [&] {
        QList<QWidget*> all;
        for (Readout* readout : strip->readouts())
            all << readout;
        return all << strip->divider() << strip->bell() << strip->remindersLabel();
    };
    // Laid out, inside the strip, and every part whole inside the box, in order.
    const auto fits = [&] {
        const QRect box = strip->box()->geometry();
        // right() of a QRect is the last pixel inside it, hence width minus 1. The box must also
        // have its preferred width, so content that was merely cut off does not pass.
        if (box.left() < 0 || box.right() > strip->width() - 1 || box.width() != strip->box()->sizeHint().width())
            return false;
        // Minus one lets the first part begin at 0; after that a part has to start to the right of
        // the last pixel of the one before it.
        int lastRight = -1;
        for (const QWidget* part : parts()) {
            if (!strip->box()->rect().contains(part->geometry()) || part->width() < part->sizeHint().width() ||
                part->geometry().left() <= lastRight)
                return false;
            lastRight = part->geometry().right();
        }
        return true;
    };
    resize(1200);
    ASSERT_FALSE(strip->isNarrow());
    ASSERT_TRUE(spinUntil(fits));
    // The width the strip takes when it has room to spare. From here up neither spacing nor labels
    // may shrink.
    const int natural = strip->box()->width();
    // The last one: a wide window whose strip has less room than the least spacing needs.
    constexpr int squeezed = 500;
    // Starts at 600, the smallest width that still counts as wide. The squeezed case has to be
    // last, because the margins it sets on the page are not taken back.
    for (const int width : {600, 640, 700, 760, 800, 1200, squeezed}) {
        if (width == squeezed) {
            resize(700);
            // A window of 700 less 100 on both sides leaves the strip 500. The window itself stays
            // above the narrow limit, so the strip can't escape into its narrow layout.
            strip->parentWidget()->layout()->setContentsMargins(100, 0, 100, 0);
            ASSERT_TRUE(spinUntil([&] { return strip->width() == squeezed; }));
        } else {
            resize(width);
        }
        ASSERT_FALSE(strip->isNarrow()) << width;
        EXPECT_TRUE(spinUntil(fits)) << width;
        // The labels keep their size while the spacing can still give.
        if (strip->width() >= natural) {
            EXPECT_EQ(strip->box()->width(), natural) << width;
            EXPECT_EQ(strip->readouts()[0]->labelFont().pixelSize(), 11) << width;
        }
        // With spacing already at its least, the labels are the next thing to give way.
        if (width == squeezed) {
            EXPECT_LT(strip->readouts()[0]->labelFont().pixelSize(), 11);
        }
    }
}

// ---- a carmaker's cars

TEST(CarGrid, ColumnsAtMost420WideAsManyAsFit)
{
    // The numbers agree with a column for each started 440 pixels, 420 plus a gap of 20, and at
    // least one. 1232 / 440 is 2.8, so 3 columns, and (1232 - 40) / 3 is 397. At 880 there are
    // still 2, of (880 - 20) / 2 = 430, so a card can be a little wider than 420. Widths below
    // zero give a card of 0.
    const struct {
        int width;
        CarGridMetrics metrics;
    } cases[] = {
        {1232, {3, 397}},                  // 1280 wide, less 24 at each side
        {860, {2, 420}},                   // exactly two full columns
        {861, {2, 420}},  {880, {2, 430}}, // still two columns, each a little wider
        {362, {1, 362}},                   // 390 wide, less 14 at each side
        {0, {1, 0}},      {-40, {1, 0}},   // a window narrower than the margins
    };
    for (const auto& c : cases)
        EXPECT_EQ(carGridMetrics(c.width), c.metrics) << c.width;
}

TEST(MoveMenu, LabelsValuesAndWhenEachIsOffered)
{
    auto labels = [](const std::vector<MoveChoice>& choices) {
        QStringList list;
        for (const MoveChoice& choice : choices)
            list << choice.label;
        return list;
    };
    // The last argument picks the words: cards lie under each other in a narrow layout, so moves
    // go up and down there, and left and right in a wide one.
    EXPECT_EQ(labels(moveChoices(1, 3, true)),
              (QStringList{text("Move to first"), text("Move up"), text("Move down"), text("Move to last")}));
    EXPECT_EQ(labels(moveChoices(1, 3, false)),
              (QStringList{text("Move to first"), text("Move left"), text("Move right"), text("Move to last")}));

    // The values are target positions in the order first, back, forward, last. They aren't held to
    // the list: the first car's back is -1 and the last car's forward equals the count. Whether a
    // choice may be used is told by enabled alone.
    const struct {
        int index;
        int count;
        std::array<int, 4> values;
        std::array<bool, 4> enabled;
    } cases[] = {
        {0, 3, {0, -1, 1, 2}, {false, false, true, true}},
        {1, 3, {0, 0, 2, 2}, {true, true, true, true}},
        {2, 3, {0, 1, 3, 2}, {true, true, false, false}},
        {0, 2, {0, -1, 1, 1}, {false, false, true, true}},
    };
    for (const auto& c : cases) {
        const std::vector<MoveChoice> choices = moveChoices(c.index, c.count, false);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(choices[i].value, c.values[i]) << c.index << "/" << c.count << " item " << i;
            EXPECT_EQ(choices[i].enabled, c.enabled[i]) << c.index << "/" << c.count << " item " << i;
        }
    }
}

// Opens a carmaker's page on the fixture's database and records the pages it asks for. The helpers
// read the page afresh on each call, since cards come, go and change places while a test runs.
class CarmakerPageTest : public CarsTest {
protected:
    BrandGaragePage* page = nullptr;
    std::vector<std::pair<Brand, QString>> openedCars;
    std::vector<Brand> addedFor;

    BrandGaragePage* open(const char* brandId = "toyota", bool factories = true)
    {
        BrandGaragePage::Options options;
        options.clock = [] { return now; };
        // Left out, the two factories stay empty, which is how a page without anywhere to go is
        // tested.
        if (factories) {
            options.openCar = [this](const Brand& brand, const QString& id) {
                openedCars.emplace_back(brand, id);
                return makePage(text("carPage"));
            };
            options.addCar = [this](const Brand& brand) {
                addedFor.push_back(brand);
                return makePage(text("carForm"));
            };
        }
        page = new BrandGaragePage(brandOf(text(brandId)), *database, options);
        frame.navigator->pushPage(page);
        // The cars have no value until the first delivery; an empty list is a value too, so this
        // also works for a carmaker without cars. EXPECT is used because a fatal assertion can't
        // stand in a function that returns something.
        EXPECT_TRUE(spinUntil([&] { return page->cars().has_value(); }));
        settle(30);
        return page;
    }
    bool waitForCards(int count)
    {
        return spinUntil([&] { return page->cards().size() == count; });
    }
    // value() gives a null pointer for an index past the end, so a wait on the number of cards
    // belongs before this.
    VehicleCard* card(int index) const { return page->cards().value(index); }
    QStringList cardTitles() const
    {
        QStringList titles;
        for (const VehicleCard* card : page->cards())
            titles << card->titleLabel()->text();
        return titles;
    }
    // The labels of the card's move menu with whether each is offered.
    std::vector<std::pair<QString, bool>> menuOf(VehicleCard* card)
    {
        QMenu* menu = card->moveButton()->openMenu();
        std::vector<std::pair<QString, bool>> items;
        for (QAction* action : menu->actions()) {
            auto* row = qobject_cast<MoveMenuRow*>(qobject_cast<QWidgetAction*>(action)->defaultWidget());
            // An entry counts as offered only if both its action and the row widget drawn for it
            // are enabled; the two are separate and could drift apart.
            items.emplace_back(action->text(), action->isEnabled() && row->isEnabled());
            EXPECT_EQ(row->sizeHint().height(), 48);
        }
        // Closed and settled here, so the next card's menu doesn't open over this one.
        menu->close();
        settle(20);
        return items;
    }
};

TEST_F(CarmakerPageTest, CardsShowTitleDetailsNextServiceChipsAndOdometer)
{
    const Vehicle full = addCar({.model = text("Corolla"),
                                 .year = 2019,
                                 .nickname = text("Red"),
                                 .trim = text("LE"),
                                 .engine = text("1.8L I4"),
                                 .fuelType = text("Gasoline"),
                                 .transmission = text("CVT"),
                                 .drivetrain = text("FWD"),
                                 .odometer = 42});
    const Vehicle bare = addCar({.model = text("Prius"), .odometer = 1'234'567});
    const Vehicle some =
        addCar({.model = text("Camry"), .year = 2008, .fuelType = text("Hybrid"), .drivetrain = text("AWD")});
    addCar({.brandId = text("honda"), .model = text("Civic")}); // another carmaker's
    addOverdue(full, "Brake fluid");
    addOverdue(full, "Oil change");
    addDueSoon(full, "Tire rotation");
    addOk(full, "Coolant");
    addUnknown(bare, "Wipers");
    addOk(some, "Coolant");
    open();
    ASSERT_TRUE(waitForCards(3));
    // Cards can appear before their schedule has arrived, so the test also waits for the first
    // card's four items.
    ASSERT_TRUE(spinUntil([&] { return card(0)->dueList().size() == 4; }));

    EXPECT_EQ(page->appBar()->title(), text("My TOYOTA cars"));
    EXPECT_EQ(cardTitles(), (QStringList{text("2019 Corolla LE"), text("Prius"), text("2008 Camry")}));

    VehicleCard* first = card(0);
    EXPECT_TRUE(first->specsLabel()->isVisible());
    // Engine, fuel, transmission and drivetrain in that order, joined by a dot; the third card
    // below shows that missing ones leave no empty place.
    EXPECT_EQ(first->specsLabel()->text(), text("1.8L I4  \u00B7  Gasoline  \u00B7  CVT  \u00B7  FWD"));
    EXPECT_EQ(first->nextServiceHeading()->text(), text("NEXT SERVICE"));
    ASSERT_TRUE(first->nextTitleLabel()->isVisible());
    // The most overdue item: six months after 2 January 2025.
    EXPECT_EQ(first->nextTitleLabel()->text(), first->dueList().front().item.title);
    EXPECT_EQ(first->nextSummaryLabel()->text(), dueSummary(first->dueList().front()));
    EXPECT_EQ(first->nextSummaryLabel()->property("role").toString(), text("bad"));
    EXPECT_FALSE(first->nothingLabel()->isVisible());
    ASSERT_EQ(first->lights().size(), 2);
    // The chips count items by state, and a state without items gets no chip. The coolant, which
    // is fine, is in the due list but in neither chip.
    EXPECT_EQ(first->lights()[0]->text(), text("2 overdue"));
    EXPECT_EQ(first->lights()[0]->color(), darkPalette().bad);
    EXPECT_EQ(first->lights()[1]->text(), text("1 due soon"));
    EXPECT_EQ(first->lights()[1]->color(), darkPalette().warn);
    EXPECT_EQ(first->odometer()->digits(), text("000042"));
    EXPECT_TRUE(first->tag()->isVisible());
    EXPECT_EQ(first->tag()->text(), text("\"Red\""));

    // Only items whose due state is unknown: nothing scheduled, no chips.
    VehicleCard* second = card(1);
    EXPECT_FALSE(second->specsLabel()->isVisible());
    EXPECT_FALSE(second->nextTitleLabel()->isVisible());
    EXPECT_TRUE(second->nothingLabel()->isVisible());
    EXPECT_EQ(second->nothingLabel()->text(), text("Nothing scheduled yet"));
    EXPECT_TRUE(second->lights().isEmpty());
    EXPECT_EQ(second->odometer()->digits(), text("1234567"));
    EXPECT_FALSE(second->tag()->isVisible());

    // Only the details that are given, in their order; an ok item is the next service, without chips.
    VehicleCard* third = card(2);
    EXPECT_EQ(third->specsLabel()->text(), text("Hybrid  \u00B7  AWD"));
    EXPECT_EQ(third->nextTitleLabel()->text(), text("Coolant"));
    EXPECT_EQ(third->nextSummaryLabel()->property("role").toString(), text("good"));
    EXPECT_TRUE(third->lights().isEmpty());

    // Every card is 376 high; user texts are plain text.
    for (VehicleCard* shown : page->cards()) {
        EXPECT_EQ(shown->height(), 376);
        // A QLabel guesses the format by default and would render a nickname that looks like
        // markup, so plain text has to be set on all labels of a card.
        for (const QLabel* label : shown->findChildren<QLabel*>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
}

TEST_F(CarmakerPageTest, TheMoveMenuOffersWhatTheCarsPlaceAllowsNarrowAndWide)
{
    for (const char* model : {"A", "B", "C"})
        addCar({.model = text(model)});
    open();
    ASSERT_TRUE(waitForCards(3));
    using Items = std::vector<std::pair<QString, bool>>;
    const struct {
        int width;
        const char* back;
        const char* forward;
    } layouts[] = {{1200, "Move left", "Move right"}, {420, "Move up", "Move down"}};
    // The same page is resized between the rounds, so the menu must take its words from the layout
    // at the time it is opened.
    for (const auto& layout : layouts) {
        resize(layout.width);
        ASSERT_EQ(page->isNarrow(), layout.width < 600);
        const QString back = text(layout.back);
        const QString forward = text(layout.forward);
        const QString first = text("Move to first");
        const QString last = text("Move to last");
        // At either end two entries are off: the first card can't go first or back, the last can't
        // go forward or last.
        EXPECT_EQ(menuOf(card(0)), (Items{{first, false}, {back, false}, {forward, true}, {last, true}}));
        EXPECT_EQ(menuOf(card(1)), (Items{{first, true}, {back, true}, {forward, true}, {last, true}}));
        EXPECT_EQ(menuOf(card(2)), (Items{{first, true}, {back, true}, {forward, false}, {last, false}}));
    }
    EXPECT_EQ(card(0)->moveButton()->toolTip(), text("Move this car"));
}

TEST_F(CarmakerPageTest, MovingACarReordersItInTheDatabase)
{
    const Vehicle a = addCar({.model = text("A")});
    const Vehicle b = addCar({.model = text("B")});
    const Vehicle c = addCar({.model = text("C")});
    open();
    ASSERT_TRUE(waitForCards(3));
    // Reads the order back from the database, so a move that merely rearranged the cards on screen
    // would be noticed.
    auto storedOrder = [&] {
        std::vector<Vehicle> cars = await(database->run([](Executor& e) { return e.selectAll<Vehicle>(); }));
        QStringList models;
        for (const Vehicle& car : carsOfBrand(cars, text("toyota")))
            models << car.model;
        return models;
    };

    // "Move to last" from the first card's menu.
    QMenu* menu = card(0)->moveButton()->openMenu();
    // The fourth entry is "Move to last". Each entry is a widget inside its action, so the click
    // goes to that row.
    auto* last = qobject_cast<MoveMenuRow*>(qobject_cast<QWidgetAction*>(menu->actions()[3])->defaultWidget());
    QTest::mouseClick(last, Qt::LeftButton);
    // The cards change places once the new order has come back from the database, which is why
    // each move is followed by a wait.
    ASSERT_TRUE(spinUntil([&] { return cardTitles() == (QStringList{text("B"), text("C"), text("A")}); }));
    EXPECT_EQ(storedOrder(), (QStringList{text("B"), text("C"), text("A")}));
    EXPECT_EQ(frame.navigator->top()->kind(), RouteKind::Page) << "the menu closed";

    // Move right, then to first, each on the card as it now stands.
    card(0)->moveButton()->choose(card(0)->index() + 1);
    ASSERT_TRUE(spinUntil([&] { return cardTitles() == (QStringList{text("C"), text("B"), text("A")}); }));
    card(2)->moveButton()->choose(0);
    ASSERT_TRUE(spinUntil([&] { return cardTitles() == (QStringList{text("A"), text("C"), text("B")}); }));
    EXPECT_EQ(storedOrder(), (QStringList{text("A"), text("C"), text("B")}));
    EXPECT_EQ(card(0)->car().id, a.id);
    EXPECT_EQ(card(1)->car().id, c.id);
    EXPECT_EQ(card(2)->car().id, b.id);
    // A card also has to learn its new position, because its next move is worked out from it.
    EXPECT_EQ(card(2)->index(), 2);
}

TEST_F(CarmakerPageTest, TheOnlyCarHasNoMoveMenuAndItsNicknameMayRunTo14FromTheEdge)
{
    const QString longName(200, QLatin1Char('x'));
    addCar({.nickname = longName});
    open();
    ASSERT_TRUE(waitForCards(1));
    VehicleCard* only = card(0);
    EXPECT_FALSE(only->moveButton()->isVisible());
    EXPECT_EQ(only->tag()->geometry().left(), 14);
    EXPECT_EQ(only->tag()->geometry().top(), 14);
    // right() is the last pixel inside the tag, so adding 1 gives its edge. Alone on the page, the
    // car has no menu button and the tag may come as near to the right side as to the left.
    EXPECT_EQ(only->tag()->geometry().right() + 1, only->width() - 14);
    EXPECT_TRUE(only->tag()->shownText().endsWith(QChar(0x2026)));

    // A second car makes moving possible, so both cards now show the button and the tag must end
    // 56 from the edge instead of 14 to stay clear of it.
    addCar({.nickname = longName});
    ASSERT_TRUE(waitForCards(2));
    settle(30);
    for (VehicleCard* shown : page->cards()) {
        EXPECT_TRUE(shown->moveButton()->isVisible());
        EXPECT_EQ(shown->tag()->geometry().right() + 1, shown->width() - 56);
        EXPECT_EQ(shown->moveButton()->geometry().topRight(), QPoint(shown->width() - 1 - 6, 6));
    }
}

TEST(VehicleCard, ACardTooNarrowForItsNicknameGivesItNoRoomWithoutFailing)
{
    const Vehicle car{
        .id = text("car"), .brandId = text("toyota"), .model = text("Corolla"), .nickname = text("Old faithful")};
    // In a grid cell, as a very narrow window gives it: a child is not held to its minimum size.
    QWidget host;
    host.resize(500, 400);
    auto* card = new VehicleCard({}, &host);
    // Position 0 of 2: with a second car the move button is there and takes its 56 pixels.
    card->setCar(car, 0, 2, {});
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Narrower than the tag's inset and the menu's room together: the room is less than nothing.
    for (const int width : {60, 14 + 56, 14 + 56 + 1}) {
        card->setGeometry(0, 0, width, 376);
        ASSERT_EQ(card->width(), width);
        EXPECT_EQ(card->tag()->width(), std::max(0, width - 14 - 56)) << width;
        EXPECT_EQ(card->tag()->isVisible(), width > 14 + 56) << width;
        // Painting is tried as well, since a width of nothing could also go wrong there.
        EXPECT_FALSE(card->grab().isNull());
    }
    card->setGeometry(0, 0, 400, 376);
    EXPECT_TRUE(card->tag()->isVisible());
    // Back at 400 the tag has its preferred width again, so being hidden has left no trace.
    EXPECT_EQ(card->tag()->width(), card->tag()->sizeHint().width());
}

TEST(VehicleCard, TheChipsWordsAreWholeInEveryColumnWidth)
{
    const Vehicle car{.id = text("car"), .brandId = text("toyota"), .model = text("Corolla"), .odometer = 1234567};
    std::vector<DueInfo> due(15);
    for (std::size_t i = 0; i < due.size(); ++i)
        due[i].state = i < 12 ? DueState::overdue : DueState::dueSoon;
    QWidget host;
    host.resize(500, 400);
    auto* card = new VehicleCard({}, &host);
    card->setCar(car, 0, 1, due);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    ASSERT_EQ(card->lights().size(), 2);
    // Whole: as wide as their words, inside the card, clear of the odometer, which is whole too.
    const auto whole = [&] {
        // The card's inner area: 20 in from both sides and 18 from the bottom.
        const QRect inside = card->rect().adjusted(20, 0, -20, -18);
        // The odometer and the chips may lie inside other widgets, so their positions are mapped
        // to the card before they are compared.
        const QRect odometer(card->odometer()->mapTo(card, QPoint(0, 0)), card->odometer()->size());
        if (!inside.contains(odometer) || card->odometer()->size() != card->odometer()->sizeHint())
            return false;
        return std::all_of(card->lights().begin(), card->lights().end(), [&](const WarningLight* light) {
            const QRect chip(light->mapTo(card, QPoint(0, 0)), light->size());
            return light->size() == light->sizeHint() && inside.contains(chip) && !chip.intersects(odometer);
        });
    };
    // From the narrowest column a 600-pixel window gives to the widest of the grid.
    for (const int width : {240, 266, 290, 310, 340, 380, 420}) {
        card->setGeometry(0, 0, width, CarGridLayout::cardHeight);
        EXPECT_TRUE(spinUntil(whole)) << width;
    }
}

TEST_F(CarmakerPageTest, AnEmptyCarmakerInvitesTheFirstCarInTheWordsOfItsLayout)
{
    // A car of another carmaker shows that empty refers to this page's carmaker, not to the
    // garage.
    addCar({.brandId = text("honda")});
    const struct {
        int width;
        const char* hint;
    } cases[] = {
        {420, "Tap \"Add a car\" to park your first one here."},
        {1200, "Click \"Add a car\" to park your first one here."},
    };
    open("toyota");
    ASSERT_TRUE(spinUntil([&] { return page->isEmptyShown(); }));
    EXPECT_TRUE(page->cards().isEmpty());
    EXPECT_EQ(page->emptyTitle()->text(), text("No TOYOTA cars yet"));
    for (const auto& c : cases) {
        // The hint has to change on the page already shown, as happens when a window is made
        // wider.
        resize(c.width);
        EXPECT_EQ(page->emptyHint()->text(), text(c.hint)) << c.width;
    }
    EXPECT_EQ(page->addButton()->text(), text("Add a car"));
}

TEST_F(CarmakerPageTest, AddACarAndACardOpenTheirPagesWhenFactoriesAreGiven)
{
    const Vehicle car = addCar({});
    open();
    ASSERT_TRUE(waitForCards(1));

    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    ASSERT_EQ(addedFor.size(), 1u);
    EXPECT_EQ(addedFor[0], brandOf(text("toyota")));
    EXPECT_EQ(frame.navigator->top()->widget()->objectName(), text("carForm"));
    // The page below has to be on top again before the next click, or the click would test
    // nothing.
    frame.navigator->pop();
    ASSERT_TRUE(spinUntil([&] { return frame.navigator->top()->widget() == page; }));

    // A tap on the card's body, away from its menu and its texts.
    QTest::mouseClick(card(0), Qt::LeftButton, {}, QPoint(card(0)->width() / 2, 60));
    ASSERT_EQ(openedCars.size(), 1u);
    EXPECT_EQ(openedCars[0].first, brandOf(text("toyota")));
    EXPECT_EQ(openedCars[0].second, car.id);
    EXPECT_EQ(frame.navigator->top()->widget()->objectName(), text("carPage"));
}

TEST_F(CarmakerPageTest, WithoutFactoriesAddACarAndTheCardsDoNothing)
{
    addCar({});
    open("toyota", false);
    ASSERT_TRUE(waitForCards(1));
    // The number of routes is taken before the clicks and must be the same after them; nothing may
    // open, not even an empty page.
    const auto before = frame.navigator->routes().size();
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    QTest::mouseClick(card(0), Qt::LeftButton, {}, QPoint(card(0)->width() / 2, 60));
    settle(30);
    EXPECT_EQ(frame.navigator->routes().size(), before);
}

TEST_F(CarmakerPageTest, EveryShownCarsDetailWatchesAreHeldUntilThePageCloses)
{
    const Vehicle a = addCar({.model = text("A")});
    const Vehicle b = addCar({.model = text("B")});
    addCar({.brandId = text("honda")});
    open();
    ASSERT_TRUE(waitForCards(2));
    // Three queries serve the whole page and six more each shown car, so two cars make 12 and
    // three make 18. The car of the other carmaker adds none.
    EXPECT_EQ(page->pageQueryCount(), 3u);
    EXPECT_EQ(page->heldCarIds(), (QSet<QString>{a.id, b.id}));
    EXPECT_EQ(page->detailQueryCount(), 12u);

    // A deleted car leaves the grid at once; its watches stay held. A new car gets its own.
    await(database->deleteVehicle(a.id));
    ASSERT_TRUE(waitForCards(1));
    EXPECT_EQ(page->heldCarIds(), (QSet<QString>{a.id, b.id}));
    EXPECT_EQ(page->detailQueryCount(), 12u);
    const Vehicle c = addCar({.model = text("C")});
    ASSERT_TRUE(waitForCards(2));
    EXPECT_EQ(page->heldCarIds(), (QSet<QString>{a.id, b.id, c.id}));
    EXPECT_EQ(page->detailQueryCount(), 18u);
    // Redelivering the same cars starts nothing twice.
    await(database->updateVehicle(b.id, {.odometer = 999}));
    ASSERT_TRUE(spinUntil([&] { return card(0)->odometer()->miles() == 999; }));
    EXPECT_EQ(page->detailQueryCount(), 18u);

    // Closed, the page lets go of everything: a later change runs no query of it.
    QPointer<BrandGaragePage> gone(page);
    frame.navigator->pop();
    ASSERT_TRUE(spinUntil([&] {
        // The page is deleted later through the event loop, so pending deletions are carried out
        // in each round of the wait.
        flushDeletes();
        return gone.isNull();
    }));
    // Taken once the page is gone, so its closing can't add to the count. The number covers the
    // whole database, so it stays put only if no watch at all is left on the changed table.
    const quint64 runs = database->watchQueryRuns();
    await(database->updateVehicle(b.id, {.odometer = 1000}));
    settle(100);
    EXPECT_EQ(database->watchQueryRuns(), runs);
}

TEST_F(CarmakerPageTest, TheGridFollowsScheduleChangesAnywhereInTheGarage)
{
    const Vehicle car = addCar({});
    open();
    ASSERT_TRUE(waitForCards(1));
    EXPECT_TRUE(card(0)->nothingLabel()->isVisible());
    // Kept to compare the pointer afterwards: a new item has to update this card, not replace it.
    VehicleCard* before = card(0);
    addOverdue(car, "Brake fluid");
    ASSERT_TRUE(spinUntil([&] { return card(0)->lights().size() == 1; }));
    EXPECT_EQ(card(0)->lights()[0]->text(), text("1 overdue"));
    EXPECT_EQ(card(0)->nextTitleLabel()->text(), text("Brake fluid"));
    EXPECT_EQ(card(0), before) << "the card is updated in place";
}

TEST_F(CarmakerPageTest, TheGridPlacesCardsInColumnsWithTheLayoutsMargins)
{
    for (const char* model : {"A", "B", "C", "D"})
        addCar({.model = text(model)});
    open();
    ASSERT_TRUE(waitForCards(4));
    resize(1280, 720);
    settle(50);
    // Measured from the viewport and not the window, as a scroll bar can take some of the width.
    // 48 is the margin of 24 on both sides.
    const int wideInner = page->gridArea()->viewport()->width() - 48;
    const CarGridMetrics wide = carGridMetrics(wideInner);
    ASSERT_EQ(wide.columns, 3);
    EXPECT_EQ(card(0)->geometry(), QRect(24, 24, wide.cardWidth, 376));
    EXPECT_EQ(card(1)->geometry().left(), 24 + wide.cardWidth + 20);
    // With three columns the fourth card starts the second row: 24 + 376 + 20 puts its top at 420.
    EXPECT_EQ(card(3)->geometry().topLeft(), QPoint(24, 24 + 376 + 20));
    // Two rows of 376 with one gap of 20, below a margin of 24 and above a bottom space of 96,
    // come to 892.
    EXPECT_EQ(page->grid()->heightForWidth(page->gridArea()->viewport()->width()), 24 + 2 * 376 + 20 + 96);

    resize(390, 844);
    settle(50);
    ASSERT_TRUE(page->isNarrow());
    EXPECT_EQ(card(0)->geometry().topLeft(), QPoint(14, 14));
    // In one column the card takes the full width less 14 on both sides.
    EXPECT_EQ(card(0)->width(), page->gridArea()->viewport()->width() - 28);
    EXPECT_EQ(card(1)->geometry().top(), 14 + 376 + 20);
}

// ---- in the frame

TEST_F(CarsTest, TheFrameShowsTheStripUnderTheCarouselAndOpensCarmakerPages)
{
    addCar({.nickname = text("Blue")});
    // The preferences and the theme read nothing and drop what is written, through futures that
    // are already finished, so the window starts with its defaults and nothing is left pending.
    BrandhallPrefs prefs{[](const QString&) { return QtFuture::makeReadyFuture(std::optional<QString>()); },
                         [](const QString&, const QString&) { return QtFuture::makeReadyFuture(); }};
    FileStore files(*database, std::make_unique<FolderFiles>([this] {
        return folder.locations.documents + QStringLiteral("/garage_files");
    }));
    ThemeChoice theme{[](const QString&) { return QtFuture::makeReadyFuture(std::optional<QString>()); },
                      [](const QString&, const QString&) { return QtFuture::makeReadyFuture(); }};
    SettingsStore settings(SettingsFolders{folder.locations.appData, {}}, std::nullopt);
    SyncController sync(*database, settings, files.stored());
    // Built last and so destroyed first, while the database, stores and sync controller it was
    // given still exist.
    GarageApp app({*database, prefs, vehicleLookup(), files, theme, sync});
    // Without a transition a page change takes effect at once and leaves no animation to wait for.
    app.navigator().setTransitionDuration(0);
    app.resize(1280, 720);
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    auto* hall = qobject_cast<BrandhallPage*>(app.navigator().routes().front()->widget());
    ASSERT_NE(hall, nullptr);
    auto* strip = hall->statusStripSlot()->findChild<GarageStatus*>();
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(spinUntil([&] { return strip->counts().cars == 1; }));
    EXPECT_FALSE(strip->isNarrow());

    // The start screen is put into the frame after the strip was put into it: the strip still
    // follows the frame's window across the narrow limit.
    app.resize(390, 844);
    ASSERT_TRUE(spinUntil([&] { return strip->isNarrow(); }));

    // The signal is emitted directly, so this checks the way from the choice to the page and not
    // the carousel's own handling of clicks.
    emit hall->carousel()->brandChosen(brandOf(text("toyota")));
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<BrandGaragePage*>(app.navigator().top()->widget()); }));
    auto* cars = qobject_cast<BrandGaragePage*>(app.navigator().top()->widget());
    EXPECT_EQ(cars->brand(), brandOf(text("toyota")));
    ASSERT_TRUE(spinUntil([&] { return cars->cards().size() == 1; }));
    // The page was created after the window had shrunk, so it has to take the narrow layout from
    // the window's present width without seeing a resize across the limit.
    EXPECT_TRUE(cars->isNarrow());
    EXPECT_EQ(cars->cards()[0]->tag()->text(), text("\"Blue\""));
}

} // namespace
