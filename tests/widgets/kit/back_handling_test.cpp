/*
 * Sends Escape and the mouse's back button to a KitFrame and checks which routes its navigator
 * still holds. stackOf reads the routes as object names, lowest first, and the frame supplies
 * "start" itself. Each test pushes pages, dialogs or menus on top, sends input, and compares the
 * names, so one input should take away at most one layer. Some tests aim at a particular widget
 * instead of the window, to show who gets the input first.
 */
#include "support/kit_frame.h"

#include "widgets/kit/back_handling.h"
#include "widgets/kit/navigator.h"

#include <QComboBox>
#include <QMenu>
#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::test;

namespace {

// The menu has no parent here; the tests hand it to pushMenu and hold on to it through a QPointer
// where it may be deleted on closing.
QMenu* makeMenu()
{
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("menu"));
    menu->addAction(QStringLiteral("Save services as CSV"));
    menu->addAction(QStringLiteral("Save fill-ups as CSV"));
    return menu;
}

// Reads the routes afresh on each call, so it has to be called again after every input. A page
// without an object name would show up as an empty string.
QStringList stackOf(const KitFrame& frame)
{
    QStringList names;
    for (const Route* route : frame.navigator->routes())
        names << route->widget()->objectName();
    return names;
}

} // namespace

TEST(BackHandling, TheStartScreenStaysForBoth)
{
    KitFrame frame;
    frame.escape();
    frame.mouseBack();
    EXPECT_EQ(stackOf(frame), QStringList{"start"});
}

TEST(BackHandling, EscapeAndMouseBackLeaveAPage)
{
    KitFrame frame;
    frame.navigator->pushPage(makePage(QStringLiteral("cars")));
    frame.navigator->pushPage(makePage(QStringLiteral("car")));
    frame.escape();
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments;
    // a list of one name needs none.
    EXPECT_EQ(stackOf(frame), (QStringList{"start", "cars"}));
    frame.mouseBack();
    EXPECT_EQ(stackOf(frame), QStringList{"start"});
}

// The handler sees the key before the field that has the focus does.
TEST(BackHandling, EscapeLeavesAPageEvenFromAFocusedField)
{
    KitFrame frame;
    QWidget* page = makePage(QStringLiteral("form"));
    frame.navigator->pushPage(page);
    // Relies on makePage putting a QLineEdit on the page, as findChild gives null when there is
    // none.
    auto* field = page->findChild<QLineEdit*>();
    field->setFocus();
    // The window's focusWidget() is asked rather than the field's hasFocus(), because it holds
    // even when the window is not the active one.
    ASSERT_EQ(frame.window->focusWidget(), field);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(stackOf(frame), QStringList{"start"});
}

TEST(BackHandling, OnlyAFreshEscapePressCounts)
{
    KitFrame frame;
    QWidget* page = makePage(QStringLiteral("cars"));
    frame.navigator->pushPage(page);
    QWidget* focused = frame.window->focusWidget();
    ASSERT_NE(focused, nullptr);

    QTest::simulateEvent(focused, true, Qt::Key_Escape, Qt::NoModifier, QString(), true);   // a repeat
    QTest::simulateEvent(focused, false, Qt::Key_Escape, Qt::NoModifier, QString(), false); // a release
    // A fresh press of another key must not count as going back either.
    QTest::keyClick(frame.handle(), Qt::Key_Backspace);
    EXPECT_EQ(stackOf(frame), (QStringList{"start", "cars"}));
}

TEST(BackHandling, EscapeOverADialogIsTheDialogsOwn)
{
    KitFrame frame;
    frame.navigator->pushPage(makePage(QStringLiteral("car")));
    frame.navigator->pushDialog(makeDialog(QStringLiteral("mileage")));
    frame.escape();
    // The dialog closed itself; the page beneath it stays.
    EXPECT_EQ(stackOf(frame), (QStringList{"start", "car"}));
    // With the dialog gone the second Escape reaches the page: three layers become two, then one.
    frame.escape();
    EXPECT_EQ(stackOf(frame), QStringList{"start"});
}

TEST(BackHandling, MouseBackClosesTheDialogThenLeavesThePage)
{
    KitFrame frame;
    frame.navigator->pushPage(makePage(QStringLiteral("car")));
    frame.navigator->pushDialog(makeDialog(QStringLiteral("mileage")));
    frame.mouseBack();
    EXPECT_EQ(stackOf(frame), (QStringList{"start", "car"}));
    frame.mouseBack();
    EXPECT_EQ(stackOf(frame), QStringList{"start"});
}

TEST(BackHandling, APageThatRefusesStaysForBoth)
{
    KitFrame frame;
    Route* form = frame.navigator->pushPage(makePage(QStringLiteral("form")));
    int asked = 0;
    form->mayPop = [&] {
        ++asked;
        return false;
    };
    frame.escape();
    frame.mouseBack();
    // Two questions for two inputs show that each input did ask the page, once, and was not simply
    // ignored.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(stackOf(frame), (QStringList{"start", "form"}));

    // The same page now leaves, so an earlier refusal is not remembered; the handler is asked anew
    // on every attempt.
    form->mayPop = [] { return true; };
    frame.escape();
    EXPECT_EQ(stackOf(frame), QStringList{"start"});
}

TEST(BackHandling, AThrowingPageCountsAsRefusing)
{
    KitFrame frame;
    Route* form = frame.navigator->pushPage(makePage(QStringLiteral("form")));
    // The return type is spelled out because a lambda that only throws is deduced as void, which
    // cannot serve as a bool answer. The exception must also be stopped before it leaves the input
    // call, or the test itself fails.
    form->mayPop = []() -> bool { throw std::runtime_error("not now"); };
    frame.escape();
    frame.mouseBack();
    EXPECT_EQ(stackOf(frame), (QStringList{"start", "form"}));
}

// The open menu has the mouse: the back press given to the window reaches the menu, and the handler
// still hears it there.
TEST(BackHandling, MouseBackClosesAnOpenMenuThenLeavesThePage)
{
    KitFrame frame;
    frame.navigator->pushPage(makePage(QStringLiteral("car")));
    QPointer<QMenu> menu = makeMenu();
    frame.navigator->pushMenu(menu, frame.window->mapToGlobal(QPoint(200, 150)));
    ASSERT_TRUE(menu->isVisible());
    // If the menu were not the active popup, the back press would go to the page and the test
    // would check something else.
    ASSERT_EQ(QApplication::activePopupWidget(), menu.data());

    frame.mouseBack();
    // The QPointer turns null if closing deletes the menu, so this accepts both a hidden menu and
    // a deleted one.
    EXPECT_FALSE(menu && menu->isVisible());
    EXPECT_EQ(stackOf(frame), (QStringList{"start", "car"}));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    frame.mouseBack();
    EXPECT_EQ(stackOf(frame), QStringList{"start"});
}

TEST(BackHandling, MouseBackOnTheMenuItselfClosesItWithoutChoosing)
{
    KitFrame frame;
    frame.navigator->pushPage(makePage(QStringLiteral("car")));
    QMenu* menu = makeMenu();
    QAction* first = menu->actions().at(0);
    bool chosen = false;
    QObject::connect(first, &QAction::triggered, [&] { chosen = true; });
    frame.navigator->pushMenu(menu, frame.window->mapToGlobal(QPoint(200, 150)));

    // Aimed at the middle of the first action, where a button taken as a choice would trigger it.
    // menu is not touched afterwards, since closing may have deleted it.
    QTest::mouseClick(menu, Qt::BackButton, {}, menu->actionGeometry(first).center());
    EXPECT_FALSE(chosen);
    EXPECT_EQ(stackOf(frame), (QStringList{"start", "car"}));
}

// Escape in an open menu is the menu's; the handler leaves the page alone.
TEST(BackHandling, EscapeInAMenuClosesOnlyTheMenu)
{
    KitFrame frame;
    frame.navigator->pushPage(makePage(QStringLiteral("car")));
    QPointer<QMenu> menu = makeMenu();
    frame.navigator->pushMenu(menu, frame.window->mapToGlobal(QPoint(200, 150)));
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_EQ(stackOf(frame), (QStringList{"start", "car"}));
}

TEST(BackHandling, OtherWindowsAreLeftAlone)
{
    KitFrame frame;
    frame.navigator->pushPage(makePage(QStringLiteral("car")));
    QWidget other;
    auto* field = new QLineEdit(&other);
    other.show();
    QTest::keyClick(field, Qt::Key_Escape);
    // Both inputs go to a field in a second top-level window, so the frame's two routes must stay.
    QTest::mouseClick(field, Qt::BackButton);
    EXPECT_EQ(stackOf(frame), (QStringList{"start", "car"}));
}

TEST(BackHandling, NothingOnceTheHandlingIsGone)
{
    KitFrame frame;
    frame.navigator->pushPage(makePage(QStringLiteral("car")));
    // Only the handling ends here; the window and navigator live on and still receive the input
    // that follows.
    frame.back.reset();
    frame.escape();
    frame.mouseBack();
    EXPECT_EQ(stackOf(frame), (QStringList{"start", "car"}));
}
