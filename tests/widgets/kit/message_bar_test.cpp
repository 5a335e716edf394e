/*
 * Checks the message bar at the bottom of a window: how it is found from a widget, how long it
 * stays, what its buttons do and how it looks. Each test builds a Bars frame and calls
 * showMessage() with a widget inside the page, which leads to the window's MessageBarHost, and
 * then reads the state from that host. A host shows one message at a time. Plain messages end by a
 * timer, which spinUntil() waits for, while those with an action wait for a click, a replacement
 * or hideMessage().
 */
#include "support/kit_frame.h"

#include "widgets/kit/message_bar.h"
#include "widgets/style/palette_of.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::test;
using namespace std::chrono_literals;

namespace {

// A message area whose plain bars go after a short while, so tests need not wait four seconds.
struct Bars : KitFrame {
    // A line edit inside the pushed page, which owns it. The tests pass it as the widget a message
    // is asked for from.
    QWidget* deep = nullptr;

    Bars()
    {
        messages->setDefaultDuration(60ms);
        QWidget* page = makePage(QStringLiteral("car"));
        navigator->pushPage(page);
        deep = page->findChild<QLineEdit*>();
    }
};

// Tells whether at least one pixel lies within the tolerance in red, green and blue at once; alpha
// is ignored. With a tolerance of 8, a wanted red of 100 accepts 92 to 108. The slack is for
// smoothed text, whose pixels may not reach the pure colour. An empty image gives false.
bool hasColorNear(const QImage& image, const QColor& wanted, int tolerance = 8)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor at = image.pixelColor(x, y);
            if (qAbs(at.red() - wanted.red()) <= tolerance && qAbs(at.green() - wanted.green()) <= tolerance &&
                qAbs(at.blue() - wanted.blue()) <= tolerance)
                return true;
        }
    }
    return false;
}

} // namespace

TEST(MessageBar, IsFoundFromAnyWidgetOfTheWindow)
{
    Bars frame;
    EXPECT_EQ(MessageBarHost::of(frame.deep), frame.messages);
    EXPECT_EQ(MessageBarHost::of(frame.window.get()), frame.messages);

    // A popup menu opened from the window uses the window's area.
    QMenu* menu = new QMenu(frame.navigator);
    // A QMenu is a window of its own, so window() would stop at the menu. The search has to go on
    // through its parent.
    EXPECT_EQ(MessageBarHost::of(menu), frame.messages);

    QWidget elsewhere;
    EXPECT_EQ(MessageBarHost::of(&elsewhere), nullptr);
    EXPECT_EQ(MessageBarHost::of(nullptr), nullptr);
    showMessage(&elsewhere, QStringLiteral("Nobody hears this")); // no area: nothing happens
}

TEST(MessageBar, APlainBarShowsAlongTheBottomAndGoes)
{
    Bars frame;
    QSignalSpy hidden(frame.messages, &MessageBarHost::messageHidden);
    showMessage(frame.deep, QStringLiteral("Couldn't save. Please try again."));

    EXPECT_TRUE(frame.messages->isVisible());
    EXPECT_EQ(frame.messages->messageText(), "Couldn't save. Please try again.");
    const QRect bar = frame.messages->geometry();
    // QRect::bottom() is top + height - 1, so both sides are taken with it and the off-by-one
    // cancels out.
    EXPECT_EQ(bar.bottom(), frame.window->rect().bottom());
    EXPECT_EQ(bar.width(), frame.window->width());
    EXPECT_GE(bar.height(), 48);
    // With no action given, neither button shows: a bar that goes by itself needs no way to close
    // it.
    EXPECT_FALSE(frame.messages->actionButton()->isVisible());
    EXPECT_FALSE(frame.messages->closeButton()->isVisible());

    ASSERT_TRUE(spinUntil([&] { return !frame.messages->isShowingMessage(); }));
    EXPECT_FALSE(frame.messages->isVisible());
    EXPECT_EQ(hidden.count(), 1);
}

TEST(MessageBar, AGivenTimeReplacesTheDefault)
{
    Bars frame;
    // With a default of an hour, the wait below can only succeed if the 40 ms given with the
    // message are used.
    frame.messages->setDefaultDuration(1h);
    showMessageFor(frame.deep, QStringLiteral("Update failed"), 40ms);
    EXPECT_TRUE(spinUntil([&] { return !frame.messages->isShowingMessage(); }));
}

TEST(MessageBar, TheDefaultIsFourSeconds)
{
    EXPECT_EQ(messageDuration, 4000ms);
}

TEST(MessageBar, ABarWithAnActionStaysUntilItIsUsed)
{
    Bars frame;
    int undone = 0;
    showMessage(frame.deep, QStringLiteral("Reading removed"),
                MessageAction{QStringLiteral("Undo"), [&] { ++undone; }});
    settle(250); // well past the plain bars' time
    ASSERT_TRUE(frame.messages->isShowingMessage());
    QAbstractButton* undo = frame.messages->actionButton();
    EXPECT_TRUE(undo->isVisible());
    EXPECT_EQ(undo->text(), "Undo");

    // One click both runs the action and ends the bar, so an action can't be run twice from the
    // same message.
    QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_EQ(undone, 1);
    EXPECT_FALSE(frame.messages->isShowingMessage());
    QTest::mouseClick(undo, Qt::LeftButton); // a hidden bar's action does nothing more
    EXPECT_EQ(undone, 1);
}

TEST(MessageBar, ABarWithAnActionCanBeDismissed)
{
    Bars frame;
    int opened = 0;
    showMessage(frame.deep, QStringLiteral("Backup saved"), MessageAction{QStringLiteral("Open"), [&] { ++opened; }});
    // Closing ends the bar without running its action, so opened must stay at 0.
    QTest::mouseClick(frame.messages->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(frame.messages->isShowingMessage());
    EXPECT_EQ(opened, 0);
}

TEST(MessageBar, ANewBarReplacesTheOld)
{
    Bars frame;
    QStringList ran;
    showMessage(frame.deep, QStringLiteral("First"), MessageAction{QStringLiteral("A"), [&] { ran << "A"; }});
    showMessage(frame.deep, QStringLiteral("Second"), MessageAction{QStringLiteral("B"), [&] { ran << "B"; }});
    EXPECT_EQ(frame.messages->messageText(), "Second");
    // Both messages share the host's action button, so the handler of the first must be dropped
    // when the second is shown. Otherwise this click would add "A" as well.
    QTest::mouseClick(frame.messages->actionButton(), Qt::LeftButton);
    EXPECT_EQ(ran, QStringList{"B"});
}

// The time of a plain bar must not take away the bar with an action that replaced it.
TEST(MessageBar, AReplacedBarsTimeDoesNotEndItsSuccessor)
{
    Bars frame;
    showMessage(frame.deep, QStringLiteral("Saved"));
    showMessage(frame.deep, QStringLiteral("Reading removed"), MessageAction{QStringLiteral("Undo"), [] {}});
    // The first bar's 60 ms run out well within this wait, so a timer left running from it would
    // have hidden the second bar by now.
    settle(250);
    EXPECT_TRUE(frame.messages->isShowingMessage());
    EXPECT_EQ(frame.messages->messageText(), "Reading removed");

    // And the other way round: a plain bar after an action bar goes in its own time.
    showMessage(frame.deep, QStringLiteral("Saved"));
    EXPECT_TRUE(spinUntil([&] { return !frame.messages->isShowingMessage(); }));
}

TEST(MessageBar, AnActionMayShowTheNextBar)
{
    Bars frame;
    QWidget* deep = frame.deep;
    showMessage(
        deep, QStringLiteral("Schedule added"),
        MessageAction{QStringLiteral("Undo"), [deep] { showMessage(deep, QStringLiteral("Schedule removed")); }});
    // The action shows a new message while the click on the old one is still being handled. Hiding
    // the old bar after running the action would take the new one away with it.
    QTest::mouseClick(frame.messages->actionButton(), Qt::LeftButton);
    EXPECT_TRUE(frame.messages->isShowingMessage());
    EXPECT_EQ(frame.messages->messageText(), "Schedule removed");
}

TEST(MessageBar, AFailingActionIsContained)
{
    Bars frame;
    showMessage(frame.deep, QStringLiteral("Update ready"),
                MessageAction{QStringLiteral("Download"), [] { throw std::runtime_error("no browser"); }});
    // Qt does not support exceptions leaving an event handler, so the throw must be caught before
    // it gets back to Qt. The bar has to end as if the action had worked.
    QTest::mouseClick(frame.messages->actionButton(), Qt::LeftButton);
    EXPECT_FALSE(frame.messages->isShowingMessage());
}

TEST(MessageBar, HidingTakesTheBarAway)
{
    Bars frame;
    showMessage(frame.deep, QStringLiteral("Backup saved"), MessageAction{QStringLiteral("Open"), [] {}});
    hideMessage(frame.deep);
    EXPECT_FALSE(frame.messages->isShowingMessage());
    hideMessage(frame.deep); // nothing showing: harmless
}

TEST(MessageBar, TextIsShownAsPlainText)
{
    Bars frame;
    // A QLabel left to detect the format would take the tags for rich text and swallow them. File
    // names and the like must appear letter for letter.
    const QString text = QStringLiteral("Couldn't attach <b>receipt</b>.pdf & more");
    showMessage(frame.deep, text);
    const auto* label = frame.messages->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), text);
}

TEST(MessageBar, FollowsTheWindowsSize)
{
    Bars frame;
    showMessage(frame.deep, QStringLiteral("Saved"));
    frame.window->resize(420, 500);
    // Lets the resize reach the host before its geometry is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.messages->width(), 420);
    // In a window 500 tall the last row of pixels is 499.
    EXPECT_EQ(frame.messages->geometry().bottom(), 499);
}

TEST(MessageBar, IsRaisedWithTheActionInTheAccent)
{
    Bars frame;
    showMessage(frame.deep, QStringLiteral("Reading removed"), MessageAction{QStringLiteral("Undo"), [] {}});
    const Palette& palette = paletteOf(frame.messages);
    const QImage bar = frame.messages->grab().toImage();
    // A point close to the corner shows the bar's own background and not its text or buttons.
    EXPECT_EQ(bar.pixelColor(2, 2).rgb(), palette.raised.rgb());
    const QImage action = frame.messages->actionButton()->grab().toImage();
    EXPECT_TRUE(hasColorNear(action, palette.accent));
    // The tolerance is tighter than in the check above, so that a smoothed shade which merely
    // comes near the text colour is not taken for it.
    EXPECT_FALSE(hasColorNear(action, palette.text, 4));
    const QImage text = frame.messages->findChild<QLabel*>()->grab().toImage();
    EXPECT_TRUE(hasColorNear(text, palette.text));
}

TEST(MessageBar, StaysAboveThePages)
{
    Bars frame;
    showMessage(frame.deep, QStringLiteral("Saved"));
    frame.navigator->pushPage(makePage(QStringLiteral("later")));
    const QPoint inBar = frame.messages->geometry().center();
    // childAt() gives the innermost child at that point, which may be the label within the bar, so
    // a descendant of the host counts as well.
    QWidget* under = frame.window->childAt(inBar);
    EXPECT_TRUE(under == frame.messages || frame.messages->isAncestorOf(under));
}
