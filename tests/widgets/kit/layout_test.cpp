/*
 * Checks the rule that a window under 600 wide counts as a phone, first as plain functions and
 * then through LayoutWatcher. The parameterised test feeds bare numbers, and the next one lets
 * isPhone() find the window from an inner widget. The watcher tests attach a QSignalSpy before
 * changing anything, then resize, show or reparent real widgets and count the phoneChanged
 * signals. Together they require a signal per crossing of the line, wherever the watched part has
 * moved.
 */
#include "widgets/kit/layout.h"

#include <QApplication>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace ulvek;

struct WidthCase {
    double width;
    bool phone;
};

class PhoneWidth : public ::testing::TestWithParam<WidthCase> { };

TEST_P(PhoneWidth, NarrowerThanSixHundredIsAPhone)
{
    EXPECT_EQ(isPhoneWidth(GetParam().width), GetParam().phone) << GetParam().width;
}

// 599.9 is here because rounding it to 600 before comparing would turn the answer round. NaN must
// come out as not a phone.
INSTANTIATE_TEST_SUITE_P(Widths, PhoneWidth,
                         ::testing::Values(WidthCase{0, true}, WidthCase{599, true}, WidthCase{599.9, true},
                                           WidthCase{600, false}, WidthCase{600.1, false}, WidthCase{1280, false},
                                           WidthCase{std::numeric_limits<double>::quiet_NaN(), false},
                                           WidthCase{std::numeric_limits<double>::infinity(), false}));

TEST(IsPhone, ReadsTheWidthOfTheWidgetsWindow)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* inner = new QWidget;
    inner->setFixedWidth(100); // the widget's own width does not matter
    layout->addWidget(inner);

    // The window is never shown, so the answer has to come from its size as set, without any
    // resize event.
    window.resize(599, 400);
    EXPECT_TRUE(isPhone(inner));
    window.resize(600, 400);
    EXPECT_FALSE(isPhone(inner));
    EXPECT_FALSE(isPhone(nullptr));
}

TEST(LayoutWatcher, TellsOnlyWhenTheWindowCrossesTheLine)
{
    QWidget window;
    window.resize(800, 500);
    auto* part = new QWidget(&window);
    window.show();
    LayoutWatcher watcher(part);
    QSignalSpy changes(&watcher, &LayoutWatcher::phoneChanged);
    EXPECT_FALSE(watcher.phone());

    // From 800, the widths 700 and 600 stay wide, 599 crosses and gives true, 420 and 598 stay
    // narrow, 600 crosses back and gives false, and 1000 and 600 stay wide. That makes two
    // signals.
    for (int width : {700, 600, 599, 420, 598, 600, 1000, 600})
        window.resize(width, 500);
    ASSERT_EQ(changes.count(), 2);
    EXPECT_TRUE(changes.at(0).at(0).toBool());
    EXPECT_FALSE(changes.at(1).at(0).toBool());
    EXPECT_FALSE(watcher.phone());

    // Height alone never tells.
    window.resize(600, 200);
    EXPECT_EQ(changes.count(), 2);
}

TEST(LayoutWatcher, FollowsTheWidgetIntoAnotherWindow)
{
    QWidget wide;
    wide.resize(900, 500);
    QWidget narrow;
    narrow.resize(400, 500);
    auto* part = new QWidget(&wide);
    wide.show();
    narrow.show();
    LayoutWatcher watcher(part);
    QSignalSpy changes(&watcher, &LayoutWatcher::phoneChanged);

    // The move itself is the crossing: the part goes from a window 900 wide to one 400 wide, and
    // no window is resized.
    part->setParent(&narrow);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_TRUE(changes.at(0).at(0).toBool());

    wide.resize(300, 500); // the old window no longer counts
    EXPECT_EQ(changes.count(), 1);
    narrow.resize(700, 500);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_FALSE(watcher.phone());
}

// A part of a page made before the page is put into the window, as screens are built.
TEST(LayoutWatcher, FollowsThePageItIsInIntoTheWindow)
{
    auto* page = new QWidget;
    page->resize(900, 500);
    auto* part = new QWidget(page);
    LayoutWatcher watcher(part);
    QSignalSpy changes(&watcher, &LayoutWatcher::phoneChanged);

    QWidget window;
    window.resize(900, 500);
    window.show();
    // The part keeps its parent here and only the page moves, so the watcher has to notice a
    // change of window further up. Both are 900 wide, so this step gives no signal and the one
    // counted below comes from 390.
    page->setParent(&window);
    page->show();
    window.resize(390, 844);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_TRUE(changes.at(0).at(0).toBool());
}

TEST(LayoutWatcher, AWindowResizedWhileHiddenCountsWhenShown)
{
    QWidget window;
    window.resize(800, 500);
    LayoutWatcher watcher(&window);
    QSignalSpy changes(&watcher, &LayoutWatcher::phoneChanged);
    // Qt holds back the resize event of a hidden widget until it is shown, so the crossing from
    // 800 to 500 has to be reported once show() is done.
    window.resize(500, 500);
    window.show();
    ASSERT_EQ(changes.count(), 1);
    EXPECT_TRUE(watcher.phone());
}
