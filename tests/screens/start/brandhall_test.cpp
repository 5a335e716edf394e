/*
 * Tests a start screen that shows carmakers as panels on a turning carousel, from plain page
 * arithmetic up to the whole page over a temporary database. The first tests drive the model
 * alone: fitTo takes the cars and answers whether to go to a carmaker or reveal the view, and the
 * caller carries that out with goTo and reveal. Slot geometry, panel text and painted caches
 * follow, checked by numbers, pixels and paint counts. The last tests build a Screen, which needs
 * its cars and preferences before open() when they are to decide the start. Later changes arrive
 * through the event loop, so the tests wait for them before checking.
 */
#include "data/db/app_database.h"
#include "data/stores/brandhall_prefs.h"
#include "screens/start/brand_carousel.h"
#include "screens/start/brandhall_lights.h"
#include "screens/start/brandhall_page.h"
#include "screens/start/glass_panel.h"
#include "support/async.h"
#include "support/image_difference.h"
#include "support/printers.h"
#include "support/temp_garage.h"
#include "widgets/kit/navigator.h"
#include "widgets/style/palette_of.h"
#include "widgets/style/text_styles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace ulvek;
using test::await;

// Readable failure messages.
namespace {

QString id(const char* text)
{
    return QString::fromLatin1(text);
}

// The carmaker is not checked against the list, so a test can make a car of an unlisted one.
// updatedMs is set by hand because the latest value decides where the carousel starts.
Vehicle car(const char* carId, const char* brand, qint64 updatedMs)
{
    return Vehicle{
        .id = id(carId), .brandId = id(brand), .model = id("Model"), .updatedAt = DateTime::local(updatedMs)};
}

// Four entries make the lap length even, so two laps can be equally far from a page. With the full
// list's fifteen that cannot happen from a whole page, as the two distances add up to 15.
std::vector<Brand> fourBrands()
{
    return {{id("a"), id("A")}, {id("b"), id("B")}, {id("c"), id("C")}, {id("d"), id("D")}};
}

QStringList shownIds(const BrandCarouselModel& model)
{
    QStringList ids;
    for (const Brand& brand : model.shown())
        ids.append(brand.id);
    return ids;
}

// A model with a view 1000 pixels wide, fitted once to a list.
BrandCarouselModel fittedModel(const std::vector<Vehicle>& cars, bool hide, std::span<const Brand> all = brands())
{
    // The width comes before the fit because a model without one has no page. What fitTo answers
    // is dropped here: the fit picks the current carmaker, but the page stays at 15000 until a
    // test calls goTo.
    BrandCarouselModel model(all);
    model.setViewportWidth(1000);
    // The list goes in by pointer because null stands for a list that has not arrived yet, unlike
    // an empty one. Several callers pass a temporary that is gone when this function returns, so
    // the tests need a model that does not go back to the pointer later.
    model.fitTo(&cars, BrandCarouselModel::countCars(cars), hide, std::nullopt);
    return model;
}

} // namespace

// ---- the model

TEST(BrandCarouselModel, GoToJumpsToTheNearestLapOfTheCarmaker)
{
    // A span does not own its elements, so the four carmakers need a name that lives as long as
    // the cases and the models built from them.
    const std::vector<Brand> four = fourBrands();
    struct Case {
        std::span<const Brand> list;
        double page;
        const char* target;
        qint64 expected;
    };
    // A page shows the carmaker at its number modulo the length of the list. 15000 is a multiple
    // of both 15 and 4, so the first carmaker stands there with either list. In the first case the
    // three laps are 20, 5 and 10 pages away, so the middle one wins.
    const Case cases[] = {
        {brands(), 15007, "ford", 15002},   // of 14987, 15002 and 15017
        {brands(), 15007, "subaru", 15007}, // there already: no jump
        {brands(), 15007, "honda", 15001},
        {brands(), 15000, "jeep", 14999},     // the lap before is nearer than 15014
        {brands(), 15014, "toyota", 15015},   // and the lap after
        {brands(), 15006.6, "toyota", 15000}, // from the page rounded: 15007
        {brands(), 149, "ford", 15002},       // low pages go back to the middle
        {brands(), 0, "toyota", 15000},
        {brands(), 150, "toyota", 150}, // from 150 on, the nearest lap
        {four, 15006, "a", 15004},      // 15004 and 15008 are as near: the earlier wins
        {four, 15002, "a", 15000},
        {four, 15002, "c", 15002}, // there already: no jump
    };
    for (const Case& c : cases) {
        BrandCarouselModel model(c.list);
        model.setViewportWidth(1000);
        model.setPage(c.page);
        const auto jumped = model.goTo(id(c.target));
        const std::string what = std::string(c.target) + " from " + std::to_string(c.page);
        EXPECT_EQ(model.rememberedPage(), double(c.expected)) << what;
        EXPECT_EQ(model.currentBrandId(), id(c.target)) << what;
        // A target equal to the rounded page is no jump, so goTo answers nothing. The remembered
        // page and the current carmaker checked above must be right in either case.
        if (c.expected == std::llround(c.page)) {
            EXPECT_FALSE(jumped) << what;
        } else {
            EXPECT_EQ(jumped, c.expected) << what;
            EXPECT_EQ(model.page(), double(c.expected)) << what;
        }
        // The jump shows the carmaker asked for.
        ASSERT_NE(model.brandAt(c.expected), nullptr);
        EXPECT_EQ(model.brandAt(c.expected)->id, id(c.target)) << what;
    }
}

// Hiding leaves two carmakers in list order, so the page number is simply the index, 0 or 1. The
// page still reads 15000 after the fit, and goTo has to leave it for that small index instead of
// looking for a nearest lap.
TEST(BrandCarouselModel, GoToWithoutWrappingTakesTheIndexItself)
{
    const std::vector<Vehicle> cars{car("c1", "bmw", 1), car("c2", "honda", 2)};
    BrandCarouselModel model = fittedModel(cars, true);
    ASSERT_FALSE(model.wraps());
    EXPECT_EQ(model.page(), 15000.0); // still where the endless carousel stood
    EXPECT_EQ(model.goTo(id("bmw")), 1);
    EXPECT_EQ(model.page(), 1.0);
    EXPECT_EQ(model.goTo(id("honda")), 0);
    EXPECT_EQ(model.currentBrandId(), id("honda"));
}

TEST(BrandCarouselModel, GoToAnAbsentCarmakerStaysOnTheCurrentOneElseTheFirst)
{
    BrandCarouselModel model;
    model.setViewportWidth(1000);
    model.setPage(15009); // bmw
    ASSERT_EQ(model.currentBrandId(), id("bmw"));
    model.setPage(15004.3); // nissan, nearest
    ASSERT_EQ(model.currentBrandId(), id("nissan"));
    EXPECT_EQ(model.goTo(id("saab")), std::nullopt); // nissan's nearest page is where it stands
    EXPECT_EQ(model.currentBrandId(), id("nissan"));
    // The remembered page is whole while the visible one keeps its fraction. Standing at 15004.3
    // counts as being at 15004, so goTo does not pull the carousel straight.
    EXPECT_EQ(model.rememberedPage(), 15004.0);
    EXPECT_EQ(model.page(), 15004.3);
    EXPECT_EQ(model.goTo(std::nullopt), std::nullopt);
    EXPECT_EQ(model.currentBrandId(), id("nissan"));

    // Not wrapping, the current carmaker's own index.
    BrandCarouselModel two = fittedModel({car("c1", "honda", 1), car("c2", "bmw", 2)}, true);
    // The car updated last sets the current carmaker, whose index among the two shown is 1. An
    // unlisted id therefore leads to 1 and not to the first one.
    ASSERT_EQ(two.currentBrandId(), id("bmw"));
    EXPECT_EQ(two.goTo(id("saab")), 1);

    const std::vector<Vehicle> cars{car("c1", "saab", 1)};
    BrandCarouselModel unknown = fittedModel(cars, false);
    // The start carmaker is one the list does not have: the first one is shown.
    ASSERT_EQ(unknown.currentBrandId(), id("saab"));
    EXPECT_EQ(unknown.goTo(unknown.currentBrandId()), std::nullopt); // 15000 is toyota already
    EXPECT_EQ(unknown.currentBrandId(), id("toyota"));
}

// There are two kinds of nothing here: without a width there is no page at all, while with an
// empty list there is a page but it is held at 0. Code that reads the page has to allow for both.
TEST(BrandCarouselModel, NoViewOrNothingToShowDoesNothing)
{
    BrandCarouselModel noView;
    EXPECT_FALSE(noView.hasView());
    EXPECT_EQ(noView.goTo(id("bmw")), std::nullopt);
    EXPECT_EQ(noView.currentBrandId(), std::nullopt);
    EXPECT_EQ(noView.moveTarget(+1), std::nullopt);
    noView.setPage(15003); // no view: not taken
    EXPECT_EQ(noView.rememberedPage(), 15000.0);

    // With an empty list every range is empty: nothing is shown and nothing moves.
    BrandCarouselModel empty(std::span<const Brand>{});
    empty.setViewportWidth(1000);
    const std::vector<Vehicle> cars{car("c1", "bmw", 1)};
    empty.fitTo(&cars, BrandCarouselModel::countCars(cars), true, std::nullopt);
    EXPECT_TRUE(empty.shown().empty());
    // The last page is one less than the number shown, so -1 makes the range that starts at 0
    // empty, and a move finds no target in it.
    EXPECT_EQ(empty.lastPage(), -1);
    EXPECT_EQ(empty.goTo(id("bmw")), std::nullopt);
    EXPECT_EQ(empty.moveTarget(-1), std::nullopt);
    empty.setPage(7);
    EXPECT_EQ(empty.page(), 0.0);
    EXPECT_EQ(empty.brandAt(0), nullptr);

    // A view that loses its width has no page until it gets one again, at the remembered page.
    BrandCarouselModel shrinking;
    shrinking.setViewportWidth(1000);
    shrinking.setPage(15002.6);
    shrinking.setViewportWidth(0);
    EXPECT_FALSE(shrinking.page());
    EXPECT_EQ(shrinking.pageWidth(), 0.0);
    shrinking.setViewportWidth(300);
    // The page comes back whole: 15002.6 was remembered as 15003, and the fraction is lost with
    // the width.
    EXPECT_EQ(shrinking.page(), 15003.0);
}

TEST(BrandCarouselModel, MoveGoesOneWholePageAndStopsAtTheEndsWhenNotWrapping)
{
    const std::vector<Vehicle> two{car("c1", "bmw", 1), car("c2", "honda", 2)};
    struct Case {
        bool hide;
        double page;
        int step;
        qint64 expected;
    };
    // A step counts from the rounded page: 15000.4 rounds to 15000 and goes on to 15001, while
    // 15000.6 rounds to 15001 and goes back to 15000. Page 0 is an end even for the endless
    // carousel; without wrapping, page 1 is the last of the two shown.
    const Case cases[] = {
        {false, 15000, +1, 15001},
        {false, 15000, -1, 14999},
        {false, 15000.4, +1, 15001},
        {false, 15000.6, -1, 15000},
        {false, 0, -1, 0},
        {true, 0, -1, 0},
        {true, 0, +1, 1},
        {true, 1, +1, 1},
        {true, 1, -1, 0},
    };
    for (const Case& c : cases) {
        BrandCarouselModel model = fittedModel(two, c.hide);
        model.setPage(c.page);
        EXPECT_EQ(model.moveTarget(c.step), c.expected) << c.page << " " << c.step << " hide " << c.hide;
    }
}

// One model goes through the steps in order, so an answer depends on what the earlier steps left
// behind: the key last fitted, whether the start was picked and whether the view was revealed.
// Moving a step can change the answers after it.
TEST(BrandCarouselModel, FitGoesAgainOnlyWhenTheShownCarmakersOrTheWrapChangeOrTheStartIsPicked)
{
    BrandCarouselModel model;
    model.setViewportWidth(1000);
    // The key is the wrap flag followed by the shown ids in order. A second car that leaves the
    // same carmakers shown leaves the key alone, and so the carousel too.
    const QString allKey = BrandCarouselModel::keyOf(true, brands());
    EXPECT_TRUE(allKey.startsWith(id("true toyota,honda,ford,")));
    EXPECT_TRUE(allKey.endsWith(id(",tesla,jeep")));

    const std::vector<Vehicle> none;
    const std::vector<Vehicle> one{car("c1", "bmw", 1)};
    const std::vector<Vehicle> two{car("c1", "bmw", 1), car("c2", "honda", 5)};
    const std::vector<Vehicle> foreign{car("c9", "saab", 1)};
    struct Step {
        const char* what;
        const std::vector<Vehicle>* cars;
        bool hide;
        QString key;
        BrandCarouselModel::AfterFit after;
    };
    // An answer says whether to go, to which carmaker, and whether to reveal the view. The fit
    // before any list goes somewhere but does not reveal; the empty list after it has the same
    // key, so it just reveals. The first car then moves the carousel although the key is
    // unchanged, because that is when the start is picked.
    const Step steps[] = {
        {"before the first list", nullptr, false, allKey, {true, std::nullopt, false}},
        {"the same again", nullptr, false, allKey, {false, std::nullopt, false}},
        {"an empty first list", &none, false, allKey, {false, std::nullopt, true}},
        {"the first car picks the start", &one, false, allKey, {true, id("bmw"), false}},
        {"another car, same carmakers", &two, false, allKey, {}},
        {"hiding the empty ones", &two, true, id("false honda,bmw"), {true, id("bmw"), false}},
        {"the same with hiding", &two, true, id("false honda,bmw"), {}},
        {"only a car of no listed carmaker", &foreign, true, allKey, {true, id("bmw"), false}},
        {"no cars, hidden or not", &none, true, allKey, {}},
    };
    for (const Step& step : steps) {
        const auto after = model.fitTo(step.cars, step.cars ? BrandCarouselModel::countCars(*step.cars) : BrandCounts{},
                                       step.hide, std::nullopt);
        EXPECT_EQ(model.fittedKey(), step.key) << step.what;
        EXPECT_EQ(after, step.after) << step.what;
        // The model asks for the reveal and the caller confirms it by calling reveal(); the steps
        // after this one expect no second request.
        if (after.reveal)
            model.reveal();
    }
    // The last list was empty, yet the start stays picked: losing all the cars does not open the
    // choice of a start again.
    EXPECT_TRUE(model.startPicked());
    EXPECT_FALSE(model.hasCars());
}

// The remembered id counts when a car with that id is still in the list; otherwise the highest
// updatedAt decides, here 9000. An unlisted carmaker is handed back as it is, and goTo later turns
// it into one that is shown.
TEST(BrandCarouselModel, StartCarmakerIsTheLastOpenedCarsElseTheLatestUpdated)
{
    const std::vector<Vehicle> cars{car("c1", "honda", 3000), car("c2", "bmw", 9000), car("c3", "saab", 5000)};
    struct Case {
        const char* what;
        std::vector<Vehicle> cars;
        std::optional<QString> last;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"no cars", {}, id("c1"), std::nullopt},
        {"the car last opened", cars, id("c1"), id("honda")},
        {"the last opened was deleted", cars, id("gone"), id("bmw")},
        {"nothing opened yet", cars, std::nullopt, id("bmw")},
        {"a car of no listed carmaker", cars, id("c3"), id("saab")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BrandCarouselModel::startBrand(c.cars, c.last), c.expected) << c.what;
}

// Hiding takes effect once a listed carmaker has a car. Until then all fifteen stay and the
// carousel stays endless, so turning the option on in an empty garage does not empty the screen.
TEST(BrandCarouselModel, HidingEmptyCarmakers)
{
    struct Case {
        const char* what;
        std::vector<Vehicle> cars;
        bool hide;
        int shown;
        bool wraps;
    };
    const Case cases[] = {
        {"hidden, no car", {}, true, 15, true},
        {"hidden, cars of two carmakers",
         {car("c1", "bmw", 1), car("c2", "honda", 2), car("c3", "bmw", 3)},
         true,
         2,
         false},
        {"hidden, only cars of no listed carmaker", {car("c1", "saab", 1)}, true, 15, true},
        {"shown, cars of two carmakers", {car("c1", "bmw", 1), car("c2", "honda", 2)}, false, 15, true},
    };
    for (const Case& c : cases) {
        const BrandCarouselModel model = fittedModel(c.cars, c.hide);
        EXPECT_EQ(int(model.shown().size()), c.shown) << c.what;
        EXPECT_EQ(model.wraps(), c.wraps) << c.what;
        EXPECT_EQ(model.hasCars(), !c.cars.empty()) << c.what;
    }
    // In the carmakers' order, not the cars'.
    const BrandCarouselModel two = fittedModel({car("c1", "bmw", 1), car("c2", "honda", 2), car("c3", "bmw", 3)}, true);
    EXPECT_EQ(shownIds(two), QStringList({id("honda"), id("bmw")}));
    EXPECT_EQ(two.countOf(id("bmw")), 2);
    EXPECT_EQ(two.lastPage(), 1);
    // A car of no listed carmaker counts as a car but is on no tile.
    const BrandCarouselModel foreign = fittedModel({car("c1", "saab", 1)}, false);
    // The tiles add up to 0 although hasCars() is true, so one must not be used in place of the
    // other: hasCars() looks at the whole list, countOf() at one carmaker.
    int onTiles = 0;
    for (const Brand& brand : foreign.shown())
        onTiles += foreign.countOf(brand.id);
    EXPECT_EQ(onTiles, 0);
    EXPECT_TRUE(foreign.hasCars());
}

// Both halves carry out fitTo's answer with goTo, because the fit by itself changes what is shown
// but does not move the page.
TEST(BrandCarouselModel, RemovingTheLastCarOfAShownCarmakerGoesToTheFirstShownOrStays)
{
    // Other carmakers still have cars: the current one is gone, the first shown takes its place.
    {
        BrandCarouselModel model = fittedModel({car("c1", "honda", 1), car("c2", "bmw", 2)}, true);
        model.goTo(id("bmw"));
        const std::vector<Vehicle> left{car("c1", "honda", 1)};
        const auto after = model.fitTo(&left, BrandCarouselModel::countCars(left), true, std::nullopt);
        ASSERT_TRUE(after.goTo);
        model.goTo(after.goToId);
        model.goTo(id("bmw")); // back from bmw's page
        EXPECT_EQ(model.currentBrandId(), id("honda"));
        EXPECT_EQ(model.page(), 0.0);
    }
    // No car left: every carmaker again, endless, and the carousel stays on that carmaker.
    {
        BrandCarouselModel model = fittedModel({car("c2", "bmw", 2)}, true);
        ASSERT_EQ(model.currentBrandId(), id("bmw"));
        model.goTo(model.currentBrandId());
        ASSERT_EQ(model.page(), 0.0);
        const std::vector<Vehicle> none;
        const auto after = model.fitTo(&none, {}, true, std::nullopt);
        ASSERT_TRUE(after.goTo);
        model.goTo(after.goToId);
        EXPECT_TRUE(model.wraps());
        // Page 0 lies below 150, so goTo starts from the middle lap instead of the nearest one:
        // 15000 plus index 9.
        EXPECT_EQ(model.page(), 15009.0);
        EXPECT_EQ(model.brandAt(15009)->id, id("bmw"));
    }
}

// A page is 0.26 of the view when wide and 0.62 when narrow, so a leftover fraction would mean a
// different distance in pixels after the change. setNarrow answers whether the layout changed, and
// on a change the page is rounded, here from 15003.4 to 15003.
TEST(BrandCarouselModel, NewLayoutKeepsTheMiddleCarmakerOnAWholePage)
{
    BrandCarouselModel model;
    model.setViewportWidth(1000);
    model.setPage(15003.4);
    EXPECT_DOUBLE_EQ(model.pageWidth(), 260);
    EXPECT_TRUE(model.setNarrow(true));
    EXPECT_FALSE(model.setNarrow(true));
    EXPECT_EQ(model.page(), 15003.0);
    EXPECT_DOUBLE_EQ(model.pageWidth(), 620);
    EXPECT_EQ(model.currentBrandId(), id("chevrolet"));
}

// For a slot 260 wide and 500 high the panel is 310 high, which is 0.62 of the height, and its
// bottom lies at 360, which is 0.72 of it. These rectangles are in the slot's own coordinates; the
// transform moves them to the slot's left edge at 400.
TEST(CarouselSlot, StandsOnTheHorizonAndTurnsTheOuterEdgeNearer)
{
    // d = 0: only moved into place.
    const SlotGeometry middle = slotGeometry(260, 500, 400, 0, false);
    EXPECT_DOUBLE_EQ(middle.panel.height(), 310);
    EXPECT_DOUBLE_EQ(middle.panel.width(), 0.68 * 310);
    EXPECT_DOUBLE_EQ(middle.panel.bottom(), 360);
    EXPECT_DOUBLE_EQ(middle.reflection.top(), 362);
    EXPECT_DOUBLE_EQ(middle.reflection.height(), 0.35 * 310);
    // QTransform orders its types by how much they do, so this accepts identity or translation and
    // rejects scaling and turning, which could blur a panel at rest.
    EXPECT_LE(middle.transform.type(), QTransform::TxTranslate);
    EXPECT_EQ(middle.transform.map(QPointF(0, 0)), QPointF(400, 0));
    EXPECT_EQ(middle.opacity, 1.0);

    // One page to the right: smaller, fainter, and its right edge taller than its left.
    const SlotGeometry right = slotGeometry(260, 500, 400, 1, false);
    // Heights are measured after mapping, since perspective scales each vertical line differently.
    // The axis of the turn is x = 130, half of the 260 slot, where the size factor 0.78 is all
    // that is left.
    const auto edgeHeight = [&](double x) {
        return right.transform.map(QPointF(x, right.panel.bottom())).y() -
            right.transform.map(QPointF(x, right.panel.top())).y();
    };
    EXPECT_GT(edgeHeight(right.panel.right()), edgeHeight(right.panel.left()));
    EXPECT_NEAR(edgeHeight(130), 310 * 0.78, 1e-9); // the axis itself is only scaled
    EXPECT_DOUBLE_EQ(right.opacity, 0.7);
    EXPECT_DOUBLE_EQ(slotGeometry(260, 500, 400, 1, true).opacity, 1.0);
    // Far out the turn, the size and the fade stop at their limits.
    const SlotGeometry far = slotGeometry(260, 500, 400, -4, false);
    EXPECT_DOUBLE_EQ(far.opacity, 0.2);
    // The two points lie 310 apart on the axis, so they show the size factor alone: at its limit
    // of 0.5 they end up 155 apart.
    EXPECT_NEAR(far.transform.map(QPointF(130, 310)).y() - far.transform.map(QPointF(130, 0)).y(), 310 * 0.5, 1e-9);
    // The width is kept within the slot less its margins, and never below zero.
    EXPECT_DOUBLE_EQ(slotGeometry(100, 500, 0, 0, true).panel.width(), 76);
    // The margins take 24, so a slot of 100 leaves 76, less than the 210.8 that the height alone
    // would give. A slot of 10 would come to -14 and is held at 0.
    EXPECT_DOUBLE_EQ(slotGeometry(10, 500, 0, 0, true).panel.width(), 0);
}

TEST(GlassPanel, CountLines)
{
    EXPECT_EQ(countLine(0), id("NO CARS YET"));
    EXPECT_EQ(countLine(1), id("1 CAR"));
    EXPECT_EQ(countLine(2), id("2 CARS"));
    EXPECT_EQ(countLine(12), id("12 CARS"));
}

// shrinkToFit gives a factor, the room divided by the width of the text, capped at 1 so that short
// text is not enlarged. For a room of 0 it gives 1, so the factor does not fall to zero.
TEST(GlassPanel, TheNameAndTheCountLineShrinkToFitANarrowPanel)
{
    EXPECT_DOUBLE_EQ(shrinkToFit(50, 100), 1.0);
    EXPECT_DOUBLE_EQ(shrinkToFit(100, 100), 1.0);
    EXPECT_DOUBLE_EQ(shrinkToFit(200, 100), 0.5);
    EXPECT_DOUBLE_EQ(shrinkToFit(200, 0), 1.0);

    // The panels of a narrow carousel slot: the count line is shrunk as the name is, never cut.
    const QFontMetricsF count(panelCountFont());
    for (const double width : {60.0, 90.0, 110.0, 140.0, 200.0}) {
        // 18 is the padding on each side, so the narrowest panel here, 60 wide, leaves 24 for the
        // text.
        const double room = width - 2 * 18;
        for (const int cars : {0, 1, 12}) {
            const double textWidth = count.horizontalAdvance(countLine(cars));
            EXPECT_LE(textWidth * shrinkToFit(textWidth, room), room + 1e-9) << width << " " << cars;
        }
    }
    // Painted: the whole count line, in its colour, stands between the side paddings.
    Palette palette = darkPalette();
    // The pointer to member picks each colour in turn. With these four transparent and the count
    // line pure red, the scan below can take red pixels for the count line.
    for (QColor Palette::*role : {&Palette::panel, &Palette::panelDeep, &Palette::accent, &Palette::text})
        palette.*role = Qt::transparent;
    palette.textFaint = QColor(255, 0, 0);
    QImage image(QSize(100, 300), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paintGlassPanel(painter, QSizeF(100, 300), brands()[0], 0, false, palette);
    }
    // Both start beyond the opposite end, so a picture without red leaves right at -1, and the
    // assertion after the scan stops the test before the margins are compared.
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 60 && c.red() > 3 * std::max(c.green(), c.blue())) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    ASSERT_GE(right, 0);
    EXPECT_GE(left, 18 - 1);
    EXPECT_LE(right, 100 - 18);
    // Centred: it begins as far from the left as it ends from the right.
    EXPECT_NEAR(left, 100 - 1 - right, 3);
}

// The weight is held at 1000, the highest a QFont takes. The size is in pixels and not in points,
// so it does not change with the screen's resolution.
TEST(TextStyles, MontserratAtAPixelSizeAndWeight)
{
    const QFont font = montserrat(14, 650);
    EXPECT_EQ(font.family(), id("Montserrat"));
    EXPECT_EQ(font.pixelSize(), 14);
    EXPECT_EQ(int(font.weight()), 650);
    EXPECT_EQ(int(montserrat(11, 5000).weight()), 1000);
    EXPECT_EQ(withLetterSpacing(font, 3).letterSpacing(), 3.0);
    EXPECT_EQ(withLetterSpacing(font, 3).letterSpacingType(), QFont::AbsoluteSpacing);
}

// The paint counts add up from call to call, so the calls must keep their order. A QImage keeps
// its cacheKey while it shares the same pixels, which shows that the second call got the kept
// image and not an equal new one.
TEST(Caches, BackdropAndPanelsArePaintedOnceUntilTheirInputsChange)
{
    const Palette& dark = darkPalette();
    const Palette& ember = *themeNamed(id("Ember"));
    BrandhallLights lights;
    const qint64 first = lights.image(QSize(800, 400), dark, false, 1).cacheKey();
    EXPECT_EQ(lights.image(QSize(800, 400), dark, false, 1).cacheKey(), first);
    EXPECT_EQ(lights.paints(), 1);
    // Each call changes one input of the call before it: the flag, the palette, then the height by
    // a single pixel. An input the cache did not compare would leave the count below 4 and a stale
    // picture on the screen.
    lights.image(QSize(800, 400), dark, true, 1);
    lights.image(QSize(800, 400), ember, true, 1);
    lights.image(QSize(800, 401), ember, true, 1);
    EXPECT_EQ(lights.paints(), 4);
    // In device pixels.
    EXPECT_EQ(lights.image(QSize(800, 401), ember, true, 1.5).size(), QSize(1200, 602));
    // 401 × 1.5 is 601.5, rounded up to 602 so that the last row is covered. The changed ratio
    // alone costs one more paint.
    EXPECT_EQ(lights.paints(), 5);
    // The floor is lit in the middle and dark at the corners.
    const QImage lit = lights.image(QSize(800, 400), dark, false, 1);
    EXPECT_GT(qGray(lit.pixel(400, 300)), qGray(lit.pixel(2, 398)));
    EXPECT_EQ(lit.pixelColor(0, 399).rgb(), dark.floor.rgb());

    GlassPanelCache panels;
    const Brand& bmw = brands()[9];
    panels.panel(bmw, 0, QSizeF(200, 300), true, dark, 1);
    panels.panel(bmw, 0, QSizeF(200, 300), true, dark, 1);
    // The reflection is a picture of its own, so two equal panel calls and one reflection make two
    // paints.
    panels.reflection(bmw, 0, QSizeF(200, 300), false, dark, 1);
    EXPECT_EQ(panels.paints(), 2);
    panels.panel(bmw, 1, QSizeF(200, 300), true, dark, 1);
    EXPECT_EQ(panels.paints(), 3);
    panels.panel(bmw, 1, QSizeF(200, 300), true, ember, 1);
    EXPECT_EQ(panels.paints(), 4);
    // One shadow serves every panel of a size; it reaches beyond the panel, below more than above.
    const SoftLayer& shadow = panels.shadow(QSizeF(200, 300), ember, 1);
    // Comparing addresses shows that the layer was not made again. shadow() takes no carmaker and
    // no count, so neither can be part of it.
    EXPECT_EQ(&panels.shadow(QSizeF(200, 300), ember, 1), &shadow);
    EXPECT_EQ(panels.paints(), 5);
    EXPECT_LT(shadow.rect.left(), -60);
    EXPECT_GT(shadow.rect.bottom() - 300, -shadow.rect.top());
}

// ---- the screen over a real garage

namespace {

// Members are destroyed in reverse order: the window with the page goes first, then the callbacks,
// the preferences and the database it works with, and last the garage. Keep window below all of
// them.
struct Screen {
    test::TempGarage garage;
    // This is the database's clock, read through the lambda below at each call. Tests move it by
    // hand, so the times do not depend on how fast they run.
    qint64 now = 1714000000000;
    std::unique_ptr<AppDatabase> database = garage.open([this] { return DateTime::local(now); });
    // Loading finds nothing and saving is accepted and dropped, both already finished, so a Screen
    // starts from the defaults and leaves nothing for the next one.
    BrandhallPrefs prefs{[](const QString&) { return QtFuture::makeReadyFuture(std::optional<QString>()); },
                         [](const QString&, const QString&) { return QtFuture::makeReadyFuture(); }};
    ThemeChoice themeChoice{[](const QString&) { return QtFuture::makeReadyFuture(std::optional<QString>()); },
                            [](const QString&, const QString&) { return QtFuture::makeReadyFuture(); }};
    std::vector<Brand> opened;
    // Null means a tap is recorded in opened while nothing covers the carousel, so a test can tap
    // again at once. A test may replace this after open(), because it is looked up at the tap.
    std::function<QWidget*(const Brand&)> makePage = [](const Brand&) -> QWidget* { return nullptr; };
    // The page itself, or the navigator it is the first page of.
    std::unique_ptr<QWidget> window;
    BrandhallPage* page = nullptr;

    // The first timing is the interval of the automatic turn: 3000 keeps it away from tests that
    // read the page, and the test of the turn itself sets 1. With the other three at 0 the page
    // can be read straight after a click.
    BrandhallOptions options(CarouselTimings timings = {3000, 0, 0, 0})
    {
        // The lambda holds this, so a Screen has to stay at its address while its page lives.
        return BrandhallOptions{.timings = timings, .brandPage = [this](const Brand& brand) {
                                    opened.push_back(brand);
                                    return makePage(brand);
                                }};
    }

    // Each car a minute after the one before, so which was updated last is plain.
    Vehicle add(const char* brand)
    {
        now += 60000;
        return await(database->addVehicle(VehiclesCompanion{.brandId = id(brand),
                                                            .model = id("Model"),
                                                            .createdAt = DateTime::local(now),
                                                            .updatedAt = DateTime::local(now)}));
    }

    void make(CarouselTimings timings = {3000, 0, 0, 0})
    {
        page = new BrandhallPage(*database, prefs, themeChoice, options(timings));
        window.reset(page);
    }
    void open(QSize size = {1280, 720}, CarouselTimings timings = {3000, 0, 0, 0}, bool inNavigator = false)
    {
        make(timings);
        if (inNavigator) {
            auto* navigator = new Navigator;
            navigator->setTransitionDuration(0);
            (void)window.release(); // the navigator takes the page
            // reset() deletes what window still holds, which is why the page is released before
            // the navigator takes its place.
            window.reset(navigator);
            navigator->pushPage(page);
        }
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Until the list is there and the view is revealed, the carousel need not stand at its
        // starting carmaker. A failed assertion here ends open() but not the test that called it.
        ASSERT_TRUE(test::spinUntil([&] { return page->vehicles().has_value() && carousel().model().revealed(); }));
    }

    BrandCarousel& carousel() const { return *page->carousel(); }
    const BrandCarouselModel& model() const { return carousel().model(); }
    // This goes by the page on view and not by currentBrandId(), so a test can tell a carousel
    // that moved from one that merely remembers the carmaker.
    QString centred() const
    {
        const Brand* brand = model().brandAt(std::llround(model().page().value_or(-1)));
        return brand ? brand->id : QString();
    }
    // The page's own list is watched, not the database, so the change has come all the way to the
    // page. The carousel may still lag behind, which is why a test can need to wait once more.
    bool waitForCars(size_t count)
    {
        return test::spinUntil([&] { return page->vehicles() && page->vehicles()->size() == count; });
    }
    void enter()
    {
        QEnterEvent event(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
        QApplication::sendEvent(&carousel(), &event);
    }
    void leave()
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&carousel(), &event);
    }
    // The arrows are told apart by the half of the stage they lie in, so another button placed on
    // the stage could be returned instead. Hidden buttons are found too, hence the isHidden()
    // checks of the callers; null means there is none on that side.
    QAbstractButton* arrow(int side) const
    {
        const auto arrows = page->stage()->findChildren<QAbstractButton*>();
        const auto found = std::find_if(arrows.begin(), arrows.end(), [&](QAbstractButton* button) {
            return (side < 0) == (button->x() < page->stage()->width() / 2);
        });
        return found == arrows.end() ? nullptr : *found;
    }
    void tapPanel(qint64 pageNumber)
    {
        const auto centre = carousel().panelCentre(pageNumber);
        ASSERT_TRUE(centre) << pageNumber << " page " << carousel().model().page().value_or(-1) << " width "
                            << carousel().model().pageWidth();
        QTest::mouseClick(&carousel(), Qt::LeftButton, {}, centre->toPoint());
    }
};

} // namespace

TEST(BrandhallPage, EmptyGarageTurnsByItselfExceptUnderThePointerAndStopsWhenCarsArrive)
{
    Screen screen;
    screen.open();
    // Each change reaches the carousel through the event loop: wait for it rather than expect it at once.
    const auto spinning = [&](bool wanted) {
        return test::spinUntil([&] { return screen.carousel().autoSpinning() == wanted; });
    };
    EXPECT_TRUE(spinning(true));
    screen.enter();
    EXPECT_TRUE(spinning(false));
    screen.leave();
    EXPECT_TRUE(spinning(true));

    screen.add("bmw");
    ASSERT_TRUE(screen.waitForCars(1));
    EXPECT_TRUE(spinning(false));
    // With an empty garage, leaving the carousel started the turn again; with a car in it the same
    // event must not.
    screen.enter();
    screen.leave();
    EXPECT_FALSE(screen.carousel().autoSpinning()); // with cars it never turns by itself
    // The first car picked the start: its carmaker is in the middle.
    EXPECT_TRUE(test::spinUntil([&] { return screen.centred() == id("bmw"); })) << screen.centred().toStdString();
}

TEST(BrandhallPage, AGarageFileThatCannotBeOpenedIsSaidSoInsteadOfAnEmptyGarage)
{
    // One size lies on each side of the 600 pixel limit, so the notice is checked in the wide and
    // in the narrow layout.
    for (const QSize size : {QSize(1280, 720), QSize(390, 844)}) {
        SCOPED_TRACE(size.width());
        Screen screen;
        QDir().mkpath(screen.garage.locations.documents);
        const QByteArray notes("my cars, typed by hand\n");
        {
            QFile file(screen.garage.file());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(notes);
        }
        // make() is used because open() waits for a list, and none can arrive from this file.
        screen.make();
        screen.window->resize(size);
        screen.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.window.get()));
        ASSERT_TRUE(test::spinUntil([&] { return screen.page->openFailed(); }));

        auto* sentence = screen.page->findChild<QLabel*>(QStringLiteral("openFailureSentence"));
        ASSERT_TRUE(sentence);
        EXPECT_TRUE(sentence->isVisible());
        // As rich text, characters such as < or & in a folder's name would be read as markup.
        EXPECT_EQ(sentence->textFormat(), Qt::PlainText);
        // U+200B is a space without width at which a long path can break. It has to go before the
        // path can be found in the text.
        const QString text = sentence->text().remove(QChar(0x200B));
        EXPECT_TRUE(text.contains(screen.garage.file())) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("is not a database file"))) << text.toStdString();
        // No count of an empty garage beside it, and the notice fits the window.
        EXPECT_FALSE(screen.page->statusStripSlot()->isVisible());
        const QRect notice = sentence->parentWidget()->geometry();
        EXPECT_GE(notice.left(), 0);
        EXPECT_LE(notice.right(), screen.page->width());
        // heightForWidth is what the wrapped text needs at this width, so a lower label would cut
        // off its last lines.
        EXPECT_GE(sentence->height(), sentence->heightForWidth(sentence->width()));

        // The page works with the database, so it goes first. With both gone, a late write would
        // already be in the file, which has to come back byte for byte.
        screen.window.reset();
        screen.database.reset();
        QFile file(screen.garage.file());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), notes);
    }
    Screen opened;
    opened.open();
    EXPECT_FALSE(opened.page->openFailed());
    EXPECT_TRUE(opened.page->statusStripSlot()->isVisible());
}

TEST(BrandhallPage, AutoTurnGoesOnePageAtEachTick)
{
    Screen screen;
    screen.open({1280, 720}, {1, 0, 0, 0});
    const double start = *screen.model().page();
    // The wait asks for at least two pages and not exactly two, since several ticks can pass
    // between two looks at the page.
    ASSERT_TRUE(test::spinUntil([&] { return *screen.model().page() >= start + 2; }));
    const double now = *screen.model().page();
    EXPECT_EQ(now, std::round(now));
    screen.enter();
    const double stopped = *screen.model().page();
    test::settle(50);
    EXPECT_EQ(*screen.model().page(), stopped);
}

TEST(BrandhallPage, CarouselIsInvisibleUntilTheFirstListArrives)
{
    Screen screen;
    screen.make();
    screen.page->resize(1280, 720);
    // Grabbing lays the page out without running the event loop, so no list has arrived yet.
    const QImage before = screen.page->stage()->grab().toImage();
    ASSERT_FALSE(screen.page->vehicles());
    EXPECT_EQ(screen.carousel().viewOpacity(), 0.0);
    // The panel has its place before it can be seen, so one and the same point can be compared in
    // both pictures.
    const auto centre = screen.carousel().panelCentre(15000);
    ASSERT_TRUE(centre);
    const QPoint at = screen.carousel().mapTo(screen.page->stage(), centre->toPoint());

    screen.page->show();
    ASSERT_TRUE(test::spinUntil([&] { return screen.model().revealed(); }));
    EXPECT_EQ(screen.carousel().viewOpacity(), 1.0);
    const QImage after = screen.page->stage()->grab().toImage();
    EXPECT_NE(before.pixel(at), after.pixel(at));
}

TEST(BrandhallPage, StartsAtTheCarmakerOfTheCarLastOpened)
{
    struct Case {
        const char* what;
        int last; // index into the cars added, -1 none, -2 a deleted car
        const char* expected;
    };
    const Case cases[] = {
        {"the car last opened", 0, "honda"},
        {"a deleted car", -2, "kia"},
        {"nothing opened", -1, "kia"},
        {"a car of no listed carmaker", 2, "toyota"},
    };
    for (const Case& c : cases) {
        Screen screen;
        const Vehicle honda = screen.add("honda");
        const Vehicle kia = screen.add("kia");
        const Vehicle saab = screen.add("saab");
        // Kia's car is touched last.
        screen.now += 60000;
        // The update names no updatedAt, so the time has to come from the clock in now. It must be
        // later than that of the unlisted car added last, or the two cases that fall back on the
        // latest update would start elsewhere.
        await(screen.database->updateVehicle(kia.id, VehiclesCompanion{.model = id("Sportage")}));
        const Vehicle* cars[] = {&honda, &kia, &saab};
        // This is set before open(), because the start is picked once, when the first cars arrive.
        if (c.last >= 0)
            screen.prefs.lastVehicleId.set(cars[c.last]->id);
        else if (c.last == -2)
            screen.prefs.lastVehicleId.set(id("deleted-car"));
        screen.open();
        EXPECT_EQ(screen.centred(), id(c.expected)) << c.what;
        EXPECT_EQ(screen.model().currentBrandId(), id(c.expected)) << c.what;
    }
}

TEST(BrandhallPage, TapOnAPanelOpensItsCarmaker)
{
    Screen screen;
    screen.add("bmw");
    screen.open();
    ASSERT_EQ(screen.centred(), id("bmw"));
    // From 15000 the nearest lap of bmw (index 9) is the one before.
    const qint64 middle = 14994;
    // The two nearest laps lie at 14994 and 15009, which is 6 and 9 pages from 15000.
    ASSERT_EQ(screen.model().page(), double(middle));
    screen.tapPanel(middle);
    ASSERT_EQ(screen.opened.size(), 1u);
    EXPECT_EQ(screen.opened[0], brands()[9]);
    // A side panel opens its own carmaker; the carousel does not move for a tap.
    screen.tapPanel(middle + 1);
    ASSERT_EQ(screen.opened.size(), 2u);
    EXPECT_EQ(screen.opened[1].id, id("mercedes"));
    EXPECT_EQ(screen.model().page(), double(middle));
    // A drag is not a tap, and it ends on a whole page.
    const QPoint from = screen.carousel().panelCentre(middle)->toPoint();
    // The carousel is 1280 - 156 = 1124 wide here and a page is 0.26 of that, about 292 pixels.
    // The drag of 200 covers about 0.68 of a page, more than half, so it settles on the next one.
    QTest::mousePress(&screen.carousel(), Qt::LeftButton, {}, from);
    for (int dx = 10; dx <= 200; dx += 10)
        QTest::mouseMove(&screen.carousel(), from - QPoint(dx, 0));
    QTest::mouseRelease(&screen.carousel(), Qt::LeftButton, {}, from - QPoint(200, 0));
    EXPECT_EQ(screen.opened.size(), 2u);
    EXPECT_EQ(screen.model().page(), double(middle + 1));
    EXPECT_EQ(screen.model().currentBrandId(), id("mercedes"));
}

TEST(BrandhallPage, CarmakerPageHoldsTheTurnAndClosingGoesBackToItsCarmaker)
{
    Screen screen;
    screen.open({1280, 720}, {3000, 0, 0, 0}, true);
    // The cast holds because open() was asked to put the page in a navigator.
    Navigator& navigator = *static_cast<Navigator*>(screen.window.get());
    QPointer<QWidget> brandPage;
    screen.makePage = [&](const Brand&) { return brandPage = new QWidget; };

    screen.tapPanel(15001);
    ASSERT_TRUE(brandPage);
    EXPECT_EQ(navigator.routes().size(), 2);
    EXPECT_FALSE(screen.carousel().autoSpinning());
    screen.leave(); // the page covers the carousel; the pointer leaving it changes nothing
    EXPECT_FALSE(screen.carousel().autoSpinning());
    // The covered carousel is moved to index 6, so finding it at index 1 afterwards shows a real
    // return and not a carousel that stayed where it was.
    screen.carousel().setPage(15006);

    navigator.pop();
    ASSERT_TRUE(test::spinUntil([&] { return navigator.routes().size() == 1; }));
    EXPECT_EQ(screen.centred(), id("honda"));
    EXPECT_TRUE(screen.carousel().autoSpinning());
}

TEST(BrandhallPage, ArrowsTurnAndRestartTheTurnWhileTheGarageIsEmpty)
{
    Screen screen;
    screen.open();
    QAbstractButton* right = screen.arrow(+1);
    QAbstractButton* left = screen.arrow(-1);
    ASSERT_TRUE(right && left);
    // The turn is stopped first, so if it runs after the click, the arrow must have started it.
    screen.carousel().stopAutoSpin();
    QTest::mouseClick(right, Qt::LeftButton);
    EXPECT_EQ(screen.model().page(), 15001.0);
    EXPECT_TRUE(screen.carousel().autoSpinning());
    // Two steps back from 15001 cross into the lap before: 14999 modulo 15 is 14, the last
    // carmaker of the list.
    QTest::mouseClick(left, Qt::LeftButton);
    QTest::mouseClick(left, Qt::LeftButton);
    EXPECT_EQ(screen.model().page(), 14999.0);
    EXPECT_EQ(screen.centred(), id("jeep"));
}

TEST(BrandhallPage, WheelTurnsAPageANotchAndATrackpadSnapsToTheNearestPage)
{
    Screen screen;
    screen.add("ford");
    screen.open();
    BrandCarousel& carousel = screen.carousel();
    const QPointF at(carousel.width() / 2.0, carousel.height() / 2.0);
    // Qt reports a mouse wheel as an angle, 120 to the usual notch, and a trackpad as pixels
    // between a begin and an end phase. The calls below fill one and leave the other empty, so the
    // two ways are tested apart.
    const auto wheel = [&](QPoint pixels, QPoint angle, Qt::ScrollPhase phase) {
        QWheelEvent event(at, carousel.mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, phase, false);
        QApplication::sendEvent(&carousel, &event);
    };
    ASSERT_EQ(screen.model().page(), 15002.0);
    wheel({}, {0, -120}, Qt::NoScrollPhase); // away from the user: on
    EXPECT_EQ(screen.model().page(), 15003.0);
    wheel({}, {0, 60}, Qt::NoScrollPhase); // half a notch waits for the other half
    EXPECT_EQ(screen.model().page(), 15003.0);
    wheel({}, {0, 60}, Qt::NoScrollPhase);
    EXPECT_EQ(screen.model().page(), 15002.0);

    // A trackpad moves the carousel with the fingers, then it settles on the nearest page.
    const double pageWidth = screen.model().pageWidth();
    struct Swipe {
        double pages;
        double settles;
    };
    // Each swipe starts where the one before settled: 15002.3 goes back to 15002, 15002.7 goes on
    // to 15003, and 15003 - 1.6 = 15001.4 ends at 15001.
    for (const Swipe swipe : {Swipe{0.3, 15002}, Swipe{0.7, 15003}, Swipe{-1.6, 15001}}) {
        // Fingers moving left go forward, hence the minus. Pixels are whole numbers, so 0.3 of a
        // page of 292.24 becomes 88 instead of 87.67, an error well under the 0.01 allowed below.
        const int pixels = int(std::lround(-swipe.pages * pageWidth));
        const double from = *screen.model().page();
        wheel({0, 0}, {}, Qt::ScrollBegin);
        wheel({pixels, 0}, {}, Qt::ScrollUpdate);
        EXPECT_NEAR(*screen.model().page(), from + swipe.pages, 0.01);
        wheel({0, 0}, {}, Qt::ScrollEnd);
        EXPECT_EQ(screen.model().page(), swipe.settles) << swipe.pages;
    }
}

TEST(BrandhallPage, HidingEmptyCarmakersShowsOnlyThoseWithCarsAndTheArrowsStopAtTheEnds)
{
    Screen screen;
    screen.add("bmw");
    screen.add("honda");
    screen.open();
    ASSERT_EQ(screen.centred(), id("honda")); // the car updated last
    screen.prefs.hideEmptyBrands.set(true);
    // The fit and the move after it are separate steps, so the test waits for both.
    ASSERT_TRUE(test::spinUntil([&] { return !screen.model().wraps() && screen.model().page() == 0.0; }));
    EXPECT_EQ(shownIds(screen.model()), QStringList({id("honda"), id("bmw")}));
    QAbstractButton* right = screen.arrow(+1);
    QAbstractButton* left = screen.arrow(-1);
    // There are more clicks than pages: the first goes from 0 to 1, and the other two must change
    // nothing.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(right, Qt::LeftButton);
    EXPECT_EQ(screen.model().page(), 1.0);
    EXPECT_EQ(screen.centred(), id("bmw"));
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(left, Qt::LeftButton);
    EXPECT_EQ(screen.model().page(), 0.0);
    QTest::mouseClick(right, Qt::LeftButton);

    // Shown again: endless, still on bmw.
    screen.prefs.hideEmptyBrands.set(false);
    // The page is a small index left from the short list, so the wait also asks for a large one.
    // Low pages go back to the middle lap, which puts index 9 at 15009.
    ASSERT_TRUE(test::spinUntil([&] { return screen.model().wraps() && screen.model().page() > 100; }));
    EXPECT_EQ(screen.model().page(), 15009.0);
    EXPECT_EQ(screen.centred(), id("bmw"));
}

TEST(BrandhallPage, CrossingSixHundredPixelsKeepsTheCentredCarmaker)
{
    Screen screen;
    screen.add("kia");
    screen.open();
    ASSERT_EQ(screen.centred(), id("kia"));
    EXPECT_FALSE(screen.page->narrow());
    EXPECT_DOUBLE_EQ(screen.model().pageWidth(), 0.26 * screen.carousel().width());

    struct Step {
        int width;
        double swipeTo; // where the carousel stands before the resize
        bool narrow;
        const char* centred;
    };
    // One window goes through all the steps, so the width before decides whether 600 is crossed.
    // 1280 to 600 and 599 to 390 stay on their side and leave the page alone; the other three
    // cross and round it, as 15004.6 to 15005.
    const Step steps[] = {
        {600, 15006, false, "kia"},                                       // 600 itself is wide
        {599, 15006, true, "kia"},        {390, 15007.4, true, "subaru"}, // no crossing: the carousel stays mid-swipe
        {1280, 15007.4, false, "subaru"}, {390, 15004.6, true, "hyundai"},
    };
    for (const Step& step : steps) {
        screen.carousel().setPage(step.swipeTo);
        screen.page->resize(step.width, 720);
        // The arrows and their margins take 156 pixels of the wide stage.
        const int carouselWidth = step.narrow ? step.width : step.width - 156;
        // The layout flag and the width of the carousel can change at different moments, so both
        // are awaited before anything is compared.
        ASSERT_TRUE(test::spinUntil([&] {
            return screen.page->narrow() == step.narrow && screen.carousel().width() == carouselWidth;
        })) << step.width;
        EXPECT_EQ(screen.centred(), id(step.centred)) << step.width;
        EXPECT_DOUBLE_EQ(screen.model().pageWidth(), (step.narrow ? 0.62 : 0.26) * screen.carousel().width())
            << step.width;
    }
    // Crossing stood the carousel on the whole page.
    EXPECT_EQ(screen.model().page(), 15005.0);
}

TEST(BrandhallPage, LayoutsPlaceTheTitleTheButtonsAndTheQuickAddPlace)
{
    Screen screen;
    screen.open({1280, 720});
    QLabel* subtitle = nullptr;
    // The label is found by its words, which differ between the layouts. The pointer is kept and
    // read again after the resize, so the same label has to change its text.
    for (QLabel* label : screen.page->findChildren<QLabel*>()) {
        if (label->text().startsWith(id("Pick")) || label->text().startsWith(id("Swipe")))
            subtitle = label;
    }
    ASSERT_TRUE(subtitle);
    const QWidget* buttons = screen.page->findChild<QWidget*>(id("shellButtons"));
    ASSERT_TRUE(buttons);
    EXPECT_EQ(subtitle->text(), id("Pick a brand to see your cars"));
    EXPECT_EQ(subtitle->font().pixelSize(), 14);
    // QRect::right() is one less than the true edge, hence the + 1.
    EXPECT_EQ(buttons->geometry().right() + 1, 1280 - 12);
    EXPECT_EQ(buttons->y(), 12);
    EXPECT_FALSE(screen.arrow(+1)->isHidden());
    EXPECT_TRUE(screen.page->quickAddSlot()->isHidden());

    screen.page->resize(390, 844);
    ASSERT_TRUE(test::spinUntil([&] { return screen.page->narrow() && screen.carousel().width() == 390; }));
    EXPECT_EQ(subtitle->text(), id("Swipe to a brand, tap to open"));
    EXPECT_EQ(subtitle->font().pixelSize(), 12);
    EXPECT_TRUE(screen.arrow(+1) == nullptr || screen.arrow(+1)->isHidden());
    // The top bar holds the buttons above the title; the stage starts below.
    EXPECT_LT(buttons->geometry().bottom(), screen.page->stage()->y());
    EXPECT_EQ(screen.carousel().width(), 390);
    EXPECT_TRUE(screen.page->quickAddSlot()->isHidden()); // no cars yet

    screen.add("tesla");
    ASSERT_TRUE(screen.waitForCars(1));
    // The quick-add place needs both the narrow layout and a car: at 390 pixels it was hidden
    // while there was none, and at 1000 it goes again although there is one.
    EXPECT_FALSE(screen.page->quickAddSlot()->isHidden());
    screen.page->resize(1000, 720);
    ASSERT_TRUE(test::spinUntil([&] { return !screen.page->narrow(); }));
    EXPECT_TRUE(screen.page->quickAddSlot()->isHidden());
}

TEST(BrandhallPage, ThemeChangeRepaintsTheBackdrop)
{
    Screen screen;
    screen.open({800, 600});
    QWidget* stage = screen.page->stage();
    // The lights add nothing in the bottom corner, so this pixel has exactly the floor colour of
    // the palette.
    const QPoint floor(4, stage->height() - 1);
    const QRgb dark = stage->grab().toImage().pixel(floor);
    EXPECT_EQ(dark, darkPalette().floor.rgb());
    // The palette is one shared instance, so the dark one is put back before the result is checked
    // and a failure leaves no other theme to the tests that follow.
    CurrentPalette::instance().set(*themeNamed(id("Ember")));
    const QRgb ember = stage->grab().toImage().pixel(floor);
    CurrentPalette::instance().set(darkPalette());
    EXPECT_EQ(ember, themeNamed(id("Ember"))->floor.rgb());
}

TEST(BrandhallPage, ACarouselStandingStillIsDrawnAgainFromWhatItKeptAndLooksTheSame)
{
    Screen screen;
    screen.add("toyota");
    screen.add("honda");
    screen.open();
    ASSERT_TRUE(screen.waitForCars(2));
    BrandCarousel& carousel = screen.carousel();
    QWidget* stage = screen.page->stage();
    // Part of the way to the next carmaker: every panel turned, the glows under them.
    carousel.setPage(*screen.model().page() + 0.4);
    const QImage moving = stage->grab().toImage();
    // The count is read after the first grab, which composes the frame. The grabs after it must be
    // served from what was kept and leave the count alone.
    const int compositions = carousel.frame().compositions();
    const QImage still = stage->grab().toImage();
    EXPECT_EQ(carousel.frame().compositions(), compositions);
    const QImage again = stage->grab().toImage();
    EXPECT_EQ(carousel.frame().compositions(), compositions);
    // The first picture was made while composing and the second from the kept frame, so a
    // difference of one step is allowed. Two pictures from the same kept frame must match exactly.
    EXPECT_LE(test::largestDifference(moving, still), 1);
    EXPECT_EQ(still, again);

    // Moved on, the frame is composed again.
    carousel.setPage(*screen.model().page() + 0.01);
    // A hundredth of a page is enough to make the kept frame useless, since it belongs to one
    // exact position.
    stage->grab();
    EXPECT_GT(carousel.frame().compositions(), compositions);
}

TEST(BrandhallPage, TheMiddlePanelAtRestStaysOnWholeDevicePixelsWhereverTheCarouselStands)
{
    Screen screen;
    screen.add("toyota");
    screen.open({390, 844});
    BrandCarousel& carousel = screen.carousel();
    const auto centre = carousel.panelCentre(std::llround(*screen.model().page()));
    ASSERT_TRUE(centre);
    // At 150 % a carousel one logical pixel from the corner stands half a device pixel off the grid.
    constexpr qreal ratio = 1.5;
    // The panels alone, without the stage's backdrop, which keeps to the stage's own grid.
    carousel.setBackdrop({});
    const auto draw = [&](QPoint offset) {
        // Two more logical pixels each way leave room for the offset of one, so the shifted
        // carousel is not cut off.
        QImage image((QSizeF(carousel.size() + QSize(2, 2)) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::black);
        carousel.render(&image, offset);
        return image;
    };
    const QImage onGrid = draw({0, 0});
    const QImage offGrid = draw({1, 1});
    // The name and the accent dash, sharp in both: the same pixels, moved by whole device pixels.
    const QRect area(QPoint(int(centre->x() * ratio) - 60, int(centre->y() * ratio) - 60), QSize(120, 120));
    // One differing pixel in the square is enough to fail, so a panel drawn between device pixels,
    // with smeared edges, does not pass as moved.
    const auto movedBy = [&](int right, int down) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (offGrid.pixel(x + right, y + down) != onGrid.pixel(x, y))
                    return false;
        return true;
    };
    bool sharp = false;
    // One logical pixel is 1.5 device pixels, so a panel kept on the grid moves by 1 or by 2.
    // Either is right in each direction, which gives four shifts to try.
    for (const int right : {1, 2})
        for (const int down : {1, 2})
            sharp = sharp || movedBy(right, down);
    EXPECT_TRUE(sharp);
}
