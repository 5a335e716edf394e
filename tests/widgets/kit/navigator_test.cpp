/*
 * Checks the Navigator's stack of pages, dialogs and menus, the Route handles it gives out, the
 * DialogFrame around dialogs and the TopRoute mirror. Tests push widgets through a KitFrame, end
 * routes by code, click or key, and then look at the stack, the signals and what is visible. A
 * route leaves the stack at once, but its widget is deleted later, so tests call flushDeletes()
 * before expecting a QPointer to be null. Frames made without an argument switch immediately;
 * those given one run transitions, which have to be waited for. Dialog answers arrive through a
 * coroutine task, where an invalid QVariant means that no answer was given.
 */
#include "support/kit_frame.h"

#include "widgets/kit/dialog_frame.h"
#include "widgets/kit/navigator.h"
#include "widgets/style/palette_of.h"

#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::test;

namespace {

// Lists the routes from the bottom of the stack to the top by the object names of their widgets. A
// route that has no widget gives "?", so it still takes up a place and the comparison shows it.
QStringList namesOf(const QList<Route*>& routes)
{
    QStringList names;
    for (const Route* route : routes)
        names << (route->widget() ? route->widget()->objectName() : QStringLiteral("?"));
    return names;
}

// The menu has no parent; pushMenu() is expected to see to its deletion once its route ends. It
// has two entries so that a test can choose one that is not the first.
QMenu* makeMenu(const QString& name)
{
    auto* menu = new QMenu;
    menu->setObjectName(name);
    menu->addAction(QStringLiteral("First"));
    menu->addAction(QStringLiteral("Second"));
    return menu;
}

// The middle of the panel a dialog's content sits on, and a spot on the scrim beside it.
QPoint besidePanel(const DialogFrame* frame)
{
    // The point is halfway between the frame's left edge and the panel. In a frame 800 wide with a
    // centred panel 300 wide, left() is 250 and x becomes 125. It only lies on the scrim if the
    // panel leaves room at the left.
    return QPoint(frame->panel()->geometry().left() / 2, frame->height() / 2);
}

} // namespace

TEST(Navigator, PopNeverTakesTheFirstRoute)
{
    KitFrame frame;
    QSignalSpy popped(frame.navigator, &Navigator::popped);
    frame.navigator->pop();
    frame.navigator->pop(QStringLiteral("anything"));
    EXPECT_FALSE(frame.navigator->maybePop());
    // Even naming the first route directly must not empty the stack, so there is always a page to
    // show.
    frame.navigator->removeRoute(frame.start);
    EXPECT_EQ(frame.navigator->routes(), QList<Route*>{frame.start});
    EXPECT_EQ(popped.count(), 0);
    EXPECT_TRUE(frame.start->widget()->isVisible());
}

TEST(Navigator, ShowsOnlyTheTopPageAndDeletesPoppedPages)
{
    KitFrame frame;
    // QPointers turn null on deletion, so they can tell a page that is hidden from one that is
    // gone.
    QPointer<QWidget> cars = makePage(QStringLiteral("cars"));
    QPointer<QWidget> car = makePage(QStringLiteral("car"));
    frame.navigator->pushPage(cars);
    frame.navigator->pushPage(car);

    EXPECT_EQ(namesOf(frame.navigator->routes()), (QStringList{"start", "cars", "car"}));
    EXPECT_TRUE(car->isVisible());
    // Only the top page shows, yet the ones beneath stay alive, as popping has to bring them back.
    EXPECT_FALSE(cars->isVisible());
    EXPECT_FALSE(frame.start->widget()->isVisible());
    EXPECT_EQ(car->geometry(), frame.navigator->rect());

    frame.navigator->pop();
    // The popped page is deleted through the event queue, so it is only gone after this.
    flushDeletes();
    EXPECT_TRUE(car.isNull());
    EXPECT_TRUE(cars->isVisible());
    EXPECT_EQ(frame.topName(), "cars");
}

TEST(Navigator, PagesFollowTheNavigatorsSize)
{
    KitFrame frame;
    QWidget* page = makePage(QStringLiteral("cars"));
    frame.navigator->pushPage(page);
    frame.window->resize(500, 400);
    // Lets the new window size go down through the navigator to its page.
    QCoreApplication::processEvents();
    EXPECT_EQ(page->size(), QSize(500, 400));
}

TEST(Navigator, FindsTheNavigatorAndRouteOfAnyWidgetInside)
{
    KitFrame frame;
    QWidget* page = makePage(QStringLiteral("cars"));
    Route* pageRoute = frame.navigator->pushPage(page);
    QWidget* content = makeDialog(QStringLiteral("ask"));
    Route* dialogRoute = frame.navigator->pushDialog(content);
    QMenu* menu = makeMenu(QStringLiteral("menu"));
    Route* menuRoute = frame.navigator->pushMenu(menu, frame.window->mapToGlobal(QPoint(10, 10)));

    const QWidget* field = page->findChild<QLineEdit*>();
    EXPECT_EQ(Navigator::of(field), frame.navigator);
    EXPECT_EQ(frame.navigator->routeOf(field), pageRoute);
    EXPECT_EQ(frame.navigator->routeOf(content->findChild<QLineEdit*>()), dialogRoute);
    // The menu is a window of its own, outside the page's widget tree, but it must still lead back
    // to the navigator that opened it.
    EXPECT_EQ(Navigator::of(menu), frame.navigator);
    EXPECT_EQ(frame.navigator->routeOf(menu), menuRoute);

    QWidget stray;
    EXPECT_EQ(Navigator::of(&stray), nullptr);
    EXPECT_EQ(frame.navigator->routeOf(&stray), nullptr);
    // Closes the popup, so that it is not still open while the frame is torn down.
    menu->hide();
}

TEST(Navigator, RouteCloseEndsItWhereverItIs)
{
    KitFrame frame;
    Route* cars = frame.navigator->pushPage(makePage(QStringLiteral("cars")));
    Route* car = frame.navigator->pushPage(makePage(QStringLiteral("car")));
    QSignalSpy removed(frame.navigator, &Navigator::removed);
    QSignalSpy finished(cars, &Route::finished);

    // The route is not on top here. Closing takes it out from under "car", which is reported as
    // removed, and the value given to close() travels on in finished.
    cars->close(42);
    EXPECT_EQ(namesOf(frame.navigator->routes()), (QStringList{"start", "car"}));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), 42);
    EXPECT_EQ(removed.count(), 1);

    cars->close(7); // already gone
    // Closing the same route twice must not send finished a second time, or whoever waits for the
    // result would get two.
    EXPECT_EQ(finished.count(), 1);
    car->close();
    EXPECT_EQ(namesOf(frame.navigator->routes()), QStringList{"start"});
}

TEST(Navigator, ReplacePutsTheNewPageInTheOldOnesPlace)
{
    KitFrame frame;
    Route* form = frame.navigator->pushPage(makePage(QStringLiteral("form")));
    frame.navigator->pushPage(makePage(QStringLiteral("car")));
    QPointer<QWidget> oldPage = form->widget();
    QSignalSpy finished(form, &Route::finished);

    Route* saved = frame.navigator->replace(form, makePage(QStringLiteral("saved")));
    flushDeletes();
    // The new page takes the place of "form" below "car", so the order above it is untouched, and
    // the mirror has to put it in the same slot.
    EXPECT_EQ(namesOf(frame.navigator->routes()), (QStringList{"start", "saved", "car"}));
    EXPECT_EQ(namesOf(frame.mirror->routes()), (QStringList{"start", "saved", "car"}));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(oldPage.isNull());
    // Its slot is under "car", so replacing must not bring the new page into view.
    EXPECT_FALSE(saved->widget()->isVisible());

    // Replacing what the stack does not hold simply adds the page on top.
    Route* fresh = frame.navigator->replace(nullptr, makePage(QStringLiteral("fresh")));
    EXPECT_EQ(frame.navigator->top(), fresh);
    EXPECT_EQ(frame.mirror->top(), fresh);
}

// The mirror is kept from the navigator's signals alone and follows its own rules for each.
TEST(TopRoute, MirrorsPushPopRemoveAndReplace)
{
    KitFrame frame;
    Navigator& nav = *frame.navigator;
    Route* a = nav.pushPage(makePage(QStringLiteral("a")));
    Route* b = nav.pushPage(makePage(QStringLiteral("b")));
    Route* c = nav.pushDialog(makeDialog(QStringLiteral("c")));
    // Pages and dialogs both count as routes, and the mirror holds them in the order they were
    // pushed.
    EXPECT_EQ(frame.mirror->routes(), (QList<Route*>{frame.start, a, b, c}));

    nav.pop();
    EXPECT_EQ(frame.mirror->routes(), (QList<Route*>{frame.start, a, b}));
    // This takes a route from the middle, where pop() would have taken b.
    nav.removeRoute(a);
    EXPECT_EQ(frame.mirror->routes(), (QList<Route*>{frame.start, b}));
    Route* d = nav.replace(b, makePage(QStringLiteral("d")));
    EXPECT_EQ(frame.mirror->routes(), (QList<Route*>{frame.start, d}));
    EXPECT_EQ(frame.mirror->top(), d);
    EXPECT_EQ(frame.mirror->routes(), nav.routes());
}

TEST(TopRoute, RulesOnTheirOwn)
{
    KitFrame frame;
    Route* a = frame.navigator->pushPage(makePage(QStringLiteral("a")));
    Route* b = frame.navigator->pushPage(makePage(QStringLiteral("b")));
    Route* c = frame.navigator->pushPage(makePage(QStringLiteral("c")));

    // Made after the three pushes, this mirror has heard none of them and starts empty. From here
    // its handlers are called by hand, so states can be tried that the navigator itself would not
    // produce.
    TopRoute mirror(frame.navigator);
    EXPECT_EQ(mirror.top(), nullptr);
    mirror.didRemove(a); // never seen: nothing
    EXPECT_TRUE(mirror.routes().isEmpty());

    mirror.didPush(a);
    mirror.didPush(b);
    mirror.didPush(a);
    // The list is a, b, a at this point, and striking the first a leaves b, a.
    mirror.didRemove(a); // the first occurrence only
    EXPECT_EQ(mirror.routes(), (QList<Route*>{b, a}));

    // Putting c where b was, at the front, keeps a on top.
    mirror.didReplace(b, c); // in the old one's slot
    EXPECT_EQ(mirror.routes(), (QList<Route*>{c, a}));
    mirror.didReplace(nullptr, b); // no old route: appended
    EXPECT_EQ(mirror.routes(), (QList<Route*>{c, a, b}));
    EXPECT_EQ(mirror.top(), b);
}

// A mirror made after the start route was pushed never saw it; the navigator replacing that route
// still leaves the new one on top of the mirror.
TEST(TopRoute, ReplacingARouteItNeverSawAppendsTheNewOne)
{
    KitFrame frame;
    TopRoute late(frame.navigator);
    // The start route is missing from this mirror's list, so there is no slot to fill and the new
    // route is appended. In the navigator it takes the start route's place, so both end up with
    // the one route.
    Route* home = frame.navigator->replace(frame.start, makePage(QStringLiteral("home")));
    EXPECT_EQ(late.routes(), QList<Route*>{home});
    EXPECT_EQ(late.top(), home);
    EXPECT_EQ(frame.navigator->routes(), QList<Route*>{home});
}

// One way of ending a dialog and the answer it should give. The name becomes part of the test's
// name, so it may hold only letters, digits and underscores. An invalid QVariant as the expected
// value stands for a dismissal.
struct DialogEnding {
    const char* name;
    std::function<void(KitFrame&, Route*)> end;
    QVariant expected;
};

class ShowDialog : public ::testing::TestWithParam<DialogEnding> { };

TEST_P(ShowDialog, GivesWhatTheDialogClosedWith)
{
    KitFrame frame;
    frame.navigator->pushPage(makePage(QStringLiteral("car")));
    QWidget* content = makeDialog(QStringLiteral("ask"));
    // The dialog is on the stack as soon as this returns, before the task is awaited, so the next
    // line can pick up its route.
    QCoro::Task<QVariant> answer = frame.navigator->showDialog(content);
    Route* route = frame.navigator->top();
    ASSERT_EQ(route->kind(), RouteKind::Dialog);

    GetParam().end(frame, route);
    const QVariant result = awaitTask(std::move(answer));
    // Validity is compared by itself because it separates a dismissal from an answer of false;
    // toBool() would read both as false.
    EXPECT_EQ(result.isValid(), GetParam().expected.isValid());
    EXPECT_EQ(result, GetParam().expected);
    EXPECT_EQ(frame.topName(), "car");
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ShowDialog,
    ::testing::Values(
        DialogEnding{"ClosedWithAValue", [](KitFrame&, Route* route) { route->close(QStringLiteral("yes")); },
                     QVariant(QStringLiteral("yes"))},
        DialogEnding{"PoppedWithAValue", [](KitFrame& frame, Route*) { frame.navigator->pop(false); }, QVariant(false)},
        DialogEnding{"ScrimClicked",
                     [](KitFrame&, Route* route) {
                         // The content's parent sits directly inside the frame, so the frame is
                         // two parents up from the content.
                         auto* dialog = qobject_cast<DialogFrame*>(route->widget()->parentWidget()->parentWidget());
                         // ASSERT_NE returns only from this lambda, not from the test that calls
                         // it, and it needs a function returning void.
                         ASSERT_NE(dialog, nullptr);
                         QTest::mouseClick(dialog, Qt::LeftButton, {}, besidePanel(dialog));
                     },
                     QVariant()},
        DialogEnding{"Escape", [](KitFrame& frame, Route*) { frame.escape(); }, QVariant()},
        DialogEnding{"MouseBack", [](KitFrame& frame, Route*) { frame.mouseBack(); }, QVariant()}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(DialogFrame, ClicksOnThePanelDoNotDismiss)
{
    KitFrame frame;
    QWidget* content = makeDialog(QStringLiteral("ask"));
    Route* route = frame.navigator->pushDialog(content);
    auto* dialog = qobject_cast<DialogFrame*>(content->parentWidget()->parentWidget());
    ASSERT_NE(dialog, nullptr);

    // Plain widgets ignore mouse events and Qt passes those on to the parent, so the frame can
    // receive clicks made on the panel or the content. It must not take them for clicks on the
    // scrim.
    QTest::mouseClick(dialog->panel(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(content, Qt::LeftButton);
    // Pressed on the panel and let go on the scrim is no tap on the scrim either.
    QTest::mousePress(dialog, Qt::LeftButton, {}, dialog->panel()->geometry().center());
    QTest::mouseRelease(dialog, Qt::LeftButton, {}, besidePanel(dialog));
    EXPECT_EQ(frame.navigator->top(), route);
}

TEST(DialogFrame, ARefusingDialogStaysOnScrimAndEscape)
{
    KitFrame frame;
    frame.navigator->pushPage(makePage(QStringLiteral("form")));
    QWidget* content = makeDialog(QStringLiteral("busy"));
    Route* route = frame.navigator->pushDialog(content);
    // mayPop is a veto for dismissals such as the scrim and Escape. Route::close() goes past it,
    // as the last step of this test shows.
    route->mayPop = [] { return false; };
    auto* dialog = qobject_cast<DialogFrame*>(content->parentWidget()->parentWidget());

    QTest::mouseClick(dialog, Qt::LeftButton, {}, besidePanel(dialog));
    frame.escape();
    EXPECT_EQ(frame.navigator->top(), route);
    route->close(1); // its own buttons still work
    EXPECT_EQ(frame.topName(), "form");
}

TEST(DialogFrame, IsRaisedOnAScrimOverThePage)
{
    KitFrame frame;
    // Taken before the dialog is pushed, to have the page's own colours for the scrim check at the
    // end.
    const QImage before = frame.navigator->grab().toImage();
    QWidget* content = makeDialog(QStringLiteral("ask"));
    frame.navigator->pushDialog(content);
    auto* dialog = qobject_cast<DialogFrame*>(content->parentWidget()->parentWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(frame.start->widget()->isVisible()); // the page shows through the scrim
    EXPECT_EQ(dialog->geometry(), frame.navigator->rect());
    EXPECT_EQ(dialog->panel()->geometry().center(), dialog->rect().center());
    EXPECT_EQ(dialog->panel()->size(), QSize(300, 160));

    const Palette& palette = paletteOf(dialog);
    const QImage after = frame.navigator->grab().toImage();
    const QRect panel = dialog->panel()->geometry();
    // A spot on the panel's middle line, a little above its lower edge, chosen to hit plain
    // background.
    const QPoint inside(panel.center().x(), panel.bottom() - 20);
    EXPECT_EQ(after.pixelColor(inside).rgb(), palette.raised.rgb());
    // The border is the line colour laid over the raised one.
    const QColor border = after.pixelColor(panel.left(), panel.center().y());
    // A colour with alpha a laid over another gives top * a + below * (1 - a). With a = 0.25, 200
    // over 40 gives 50 + 30 = 80. The tolerance of 2 takes up rounding.
    const double a = palette.line.alphaF();
    EXPECT_NEAR(border.red(), palette.line.red() * a + palette.raised.red() * (1 - a), 2.0);
    EXPECT_NEAR(border.green(), palette.line.green() * a + palette.raised.green() * (1 - a), 2.0);
    EXPECT_NEAR(border.blue(), palette.line.blue() * a + palette.raised.blue() * (1 - a), 2.0);
    // Beside the panel the page is seen darkened by the scrim.
    const QPoint beside = besidePanel(dialog);
    const QColor page = before.pixelColor(beside);
    const QColor scrimmed = after.pixelColor(beside);
    // This is the share of the page that shows through: with a scrim alpha of 0.4, a page value of
    // 200 becomes 120. No share of the scrim's own colour is added below, so the sums hold for a
    // black scrim only.
    const double keep = 1.0 - DialogFrame::scrimColor().alphaF();
    EXPECT_NEAR(scrimmed.red(), page.red() * keep, 2.0);
    EXPECT_NEAR(scrimmed.green(), page.green() * keep, 2.0);
    EXPECT_NEAR(scrimmed.blue(), page.blue() * keep, 2.0);
}

// A sheet stands on the window's bottom edge, as wide as the window up to 640, as tall as its content
// up to 9/16 of the window (or all of it, for a tall sheet).
TEST(DialogFrame, ASheetStandsOnTheBottomEdge)
{
    struct Case {
        DialogPlacement placement;
        QSize window;
        int contentHeight;
        QRect expected;
    };
    // The expected rectangles are x, y, width and height. In 800 by 600 a sheet is 640 wide,
    // leaving (800 - 640) / 2 = 80 at each side, and one 160 tall starts at 600 - 160 = 440. A
    // window 390 wide is filled. Content 1000 tall is cut to 600 * 9 / 16 = 337.5, taken as 337,
    // so the top is 600 - 337 = 263. The tall sheet may use all 600, but with content of 160 it
    // stays just as low.
    const Case cases[] = {
        {DialogPlacement::Sheet, {800, 600}, 160, {80, 440, 640, 160}},
        {DialogPlacement::Sheet, {390, 844}, 160, {0, 684, 390, 160}},
        {DialogPlacement::Sheet, {800, 600}, 1000, {80, 263, 640, 337}},
        {DialogPlacement::TallSheet, {800, 600}, 1000, {80, 0, 640, 600}},
        {DialogPlacement::TallSheet, {800, 600}, 160, {80, 440, 640, 160}},
    };
    for (const Case& c : cases) {
        // Each case gets a frame of its own, so no earlier sheet is on the stack, and the window
        // has its size before the sheet is pushed.
        KitFrame frame;
        frame.window->resize(c.window);
        auto* content = new QWidget;
        content->setMinimumSize(300, c.contentHeight);
        frame.navigator->pushDialog(content, c.placement);
        auto* sheet = qobject_cast<DialogFrame*>(content->parentWidget()->parentWidget());
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->placement(), c.placement);
        EXPECT_EQ(sheet->panel()->geometry(), c.expected) << c.window.width() << " " << c.contentHeight;
    }
}

TEST(DialogFrame, ASheetHasRoundedUpperCornersOnlyAndATapAboveDismissesIt)
{
    KitFrame frame;
    frame.navigator->pushPage(makePage(QStringLiteral("car")));
    QCoro::Task<QVariant> answer =
        frame.navigator->showDialog(makeDialog(QStringLiteral("ask")), DialogPlacement::Sheet);
    auto* sheet = qobject_cast<DialogFrame*>(frame.navigator->top()->widget()->parentWidget()->parentWidget());
    ASSERT_NE(sheet, nullptr);
    const QRect panel = sheet->panel()->geometry();
    const QImage picture = frame.navigator->grab().toImage();
    const Palette& palette = paletteOf(sheet);
    // The lower corners are square on the window's edge; the upper ones let the scrim through.
    EXPECT_EQ(picture.pixelColor(panel.left() + 1, panel.bottom()).rgb(), picture.pixelColor(panel.center()).rgb());
    EXPECT_EQ(picture.pixelColor(panel.center()).rgb(), palette.raised.rgb());
    EXPECT_NE(picture.pixelColor(panel.left() + 1, panel.top() + 1).rgb(), palette.raised.rgb());

    // Halfway between the top of the window and the sheet, which is on the scrim. The dialog ends
    // without an answer, as with a centred one.
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(panel.center().x(), panel.top() / 2));
    EXPECT_FALSE(awaitTask(std::move(answer)).isValid());
    EXPECT_EQ(frame.topName(), "car");
}

TEST(DialogFrame, TakesTheFocusAndGivesItBack)
{
    KitFrame frame;
    QWidget* page = makePage(QStringLiteral("car"));
    frame.navigator->pushPage(page);
    auto* pageField = page->findChild<QLineEdit*>();
    pageField->setFocus();
    // QWidget::focusWidget() gives the child that last took the focus in this window, even if the
    // window is not the active one, so the test does not depend on the desktop.
    ASSERT_EQ(frame.window->focusWidget(), pageField);

    QWidget* content = makeDialog(QStringLiteral("ask"));
    // Added after the dialog's field, so it comes second in the tab order, and the dialog has two
    // places to go round between.
    auto* second = new QPushButton(QStringLiteral("OK"), content);
    second->setFocusPolicy(Qt::StrongFocus);
    content->layout()->addWidget(second);
    Route* route = frame.navigator->pushDialog(content);
    auto* dialogField = content->findChild<QLineEdit*>();
    EXPECT_EQ(frame.window->focusWidget(), dialogField);

    // Tab goes round inside the dialog and never to the page beneath.
    QTest::keyClick(frame.handle(), Qt::Key_Tab);
    EXPECT_EQ(frame.window->focusWidget(), second);
    // The button is the last stop, so this Tab has to wrap round to the field. The Backtab after
    // it wraps the other way.
    QTest::keyClick(frame.handle(), Qt::Key_Tab);
    EXPECT_EQ(frame.window->focusWidget(), dialogField);
    QTest::keyClick(frame.handle(), Qt::Key_Backtab);
    EXPECT_EQ(frame.window->focusWidget(), second);

    // Ending the dialog has to return the focus to the field that had it before, not just to the
    // page.
    route->close();
    EXPECT_EQ(frame.window->focusWidget(), pageField);
}

TEST(Navigator, AMenuIsARouteWhileItIsOpen)
{
    KitFrame frame;
    frame.navigator->pushPage(makePage(QStringLiteral("car")));
    QPointer<QMenu> menu = makeMenu(QStringLiteral("export"));
    // pushMenu() returns while the menu is still open, unlike QMenu::exec(), so the test can look
    // at the route and send keys.
    Route* route = frame.navigator->pushMenu(menu, frame.window->mapToGlobal(QPoint(100, 100)));
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->kind(), RouteKind::Menu);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(frame.mirror->top(), route);
    QSignalSpy finished(route, &Route::finished);

    // Escape on the open menu is the menu's own: it closes, and with it the route.
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(frame.topName(), "car");
    // The mirror must follow a menu that closed by itself just as it follows a pop made in code.
    EXPECT_EQ(frame.mirror->top(), frame.navigator->top());
    flushDeletes();
    EXPECT_TRUE(menu.isNull());
}

TEST(Navigator, ChoosingAMenuEntryStillTriggersIt)
{
    KitFrame frame;
    QMenu* menu = makeMenu(QStringLiteral("export"));
    QAction* second = menu->actions().at(1);
    QSignalSpy triggered(second, &QAction::triggered);
    frame.navigator->pushMenu(menu, frame.window->mapToGlobal(QPoint(100, 100)));

    // Qt closes a menu before it triggers the chosen entry, so the route ends first. The menu owns
    // its actions, and deleting it right then would lose the signal; its deletion has to wait.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(second).center());
    EXPECT_EQ(triggered.count(), 1);
    // Only the start route is left, as choosing an entry closed the menu.
    EXPECT_EQ(frame.navigator->routes().size(), 1);
}

TEST(Navigator, APageComesInOverTheOldOneThenTheOldOneHides)
{
    // The argument turns transitions on, so the states in between can be seen.
    KitFrame frame(200);
    QSignalSpy finished(frame.navigator, &Navigator::transitionFinished);
    QWidget* page = makePage(QStringLiteral("cars"));
    Route* route = frame.navigator->pushPage(page);

    EXPECT_TRUE(frame.navigator->isTransitioning(route));
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(frame.start->widget()->isVisible()); // still beneath while the page comes in
    ASSERT_TRUE(spinUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished.at(0).at(0).value<Route*>(), route);
    EXPECT_FALSE(frame.navigator->isTransitioning(route));
    EXPECT_FALSE(frame.start->widget()->isVisible());
    // The page must end exactly in place and without an effect, since a graphics effect left on it
    // would go on drawing the whole page through an extra image.
    EXPECT_EQ(page->geometry(), frame.navigator->rect());
    EXPECT_EQ(page->graphicsEffect(), nullptr);

    QPointer<QWidget> leaving = page;
    frame.navigator->pop();
    EXPECT_TRUE(frame.start->widget()->isVisible());
    // Gone only once it has gone out.
    ASSERT_TRUE(spinUntil([&] {
        // The deletion is only posted once the page has gone out, so each turn of the wait has to
        // flush again. A single flush before it would come too early.
        flushDeletes();
        return leaving.isNull();
    }));
    // The pop ran a transition too, which makes the second signal.
    EXPECT_EQ(finished.count(), 2);
}

// Going back at once, while the page is still sliding in: it turns round, goes out and is deleted,
// and the page beneath is left as it was.
TEST(Navigator, APageLeftWhileComingInGoesOutCleanly)
{
    KitFrame frame(200);
    QPointer<QWidget> page = makePage(QStringLiteral("cars"));
    Route* route = frame.navigator->pushPage(page);
    ASSERT_TRUE(frame.navigator->isTransitioning(route));
    // Goes back before the first transition is over. The route leaves the stack at once, as the
    // next line checks, while its page lives on until it has gone out.
    frame.escape();
    EXPECT_EQ(frame.navigator->routes(), QList<Route*>{frame.start});
    ASSERT_TRUE(spinUntil([&] {
        flushDeletes();
        return page.isNull();
    }));
    QWidget* start = frame.start->widget();
    EXPECT_TRUE(start->isVisible());
    // Both transitions may have moved or faded the start page, so its place and its missing effect
    // are checked once the other page is gone.
    EXPECT_EQ(start->geometry(), frame.navigator->rect());
    EXPECT_EQ(start->graphicsEffect(), nullptr);
}

TEST(Navigator, WithoutTransitionsEverythingIsImmediate)
{
    KitFrame frame;
    QSignalSpy finished(frame.navigator, &Navigator::transitionFinished);
    Route* page = frame.navigator->pushPage(makePage(QStringLiteral("cars")));
    EXPECT_FALSE(frame.navigator->isTransitioning(page));
    // transitionFinished is sent even when nothing moves, and before pushPage() returns, so
    // listeners need no separate case for frames without transitions.
    EXPECT_EQ(finished.count(), 1);
    Route* dialog = frame.navigator->pushDialog(makeDialog(QStringLiteral("ask")));
    EXPECT_FALSE(frame.navigator->isTransitioning(dialog));
    EXPECT_EQ(finished.count(), 2);
}

TEST(Navigator, AnAwaitedDialogEndsWhenTheNavigatorGoes)
{
    // Held by pointer so that the navigator can be destroyed while the task is still waiting.
    auto frame = std::make_unique<KitFrame>();
    QCoro::Task<QVariant> answer = frame->navigator->showDialog(makeDialog(QStringLiteral("ask")));
    frame.reset();
    // The waiting coroutine must be resumed with an invalid answer, as after a dismissal. Were it
    // left suspended, this would never get a result.
    const QVariant result = awaitTask(std::move(answer));
    EXPECT_FALSE(result.isValid());
}

// A screen that asks a question and is closed before the answer comes: its continuation finds it gone
// and touches nothing.
class Asker : public QWidget {
public:
    // Asks through a dialog and records what it finds on resuming. The two flags belong to the
    // caller, because they are written after the wait, when the Asker and its members may be gone.
    QCoro::Task<> ask(Navigator* navigator, bool* resumed, bool* sawItGone)
    {
        // A local of a coroutine lives in its frame, not in the widget, so this pointer can still
        // be read after the Asker is deleted. It has to be made before the co_await, while this is
        // still valid.
        QPointer<Asker> self(this);
        const QVariant answer = co_await navigator->showDialog(makeDialog(QStringLiteral("ask")));
        *resumed = true;
        *sawItGone = !self;
        // The member may only be written if the widget still exists; the flags above are set in
        // either case.
        if (self)
            answer_ = answer;
    }
    QVariant answer_;
};

TEST(Navigator, ADialogClosedAfterItsOwnerWentDoesNoHarm)
{
    KitFrame frame;
    auto* asker = new Asker;
    asker->setObjectName(QStringLiteral("asker"));
    Route* askerRoute = frame.navigator->pushPage(asker);
    bool resumed = false;
    bool sawItGone = false;
    asker->ask(frame.navigator, &resumed, &sawItGone); // the task is dropped, as a slot would
    // ask() has run up to its co_await by the time it returns, so the dialog is already on top.
    Route* dialog = frame.navigator->top();
    ASSERT_EQ(dialog->kind(), RouteKind::Dialog);

    QPointer<QWidget> owner = asker;
    // Removes the page under the open dialog. The dialog's route stays on the stack, so it can
    // still be answered after its owner is deleted.
    frame.navigator->removeRoute(askerRoute);
    flushDeletes();
    ASSERT_TRUE(owner.isNull());

    dialog->close(QStringLiteral("late"));
    // Waits for the continuation, which need not have run by the time close() returns. It can run
    // at all because dropping a QCoro task does not cancel its coroutine.
    ASSERT_TRUE(spinUntil([&] { return resumed; }));
    EXPECT_TRUE(sawItGone);
    EXPECT_EQ(frame.navigator->routes(), QList<Route*>{frame.start});
}
