/*
 * Checks when the body held by an AfterTransition becomes visible: at once without a navigator or
 * a running transition, otherwise once its page has come in. pageWithBody builds the page and
 * hands the holder back through its reference, so a test can watch child() and bodyShown. Tests
 * that wait put their spy on transitionFinished before pushing, then spin until it has counted
 * one.
 */
#include "widgets/kit/after_transition.h"

#include "support/kit_frame.h"

#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::test;

namespace {

// A page whose heavy part waits for the page to have come in.
QWidget* pageWithBody(AfterTransition*& body, const QString& name = QStringLiteral("car"))
{
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Title"), page));
    body = new AfterTransition(new QLabel(QStringLiteral("Everything about the car")));
    layout->addWidget(body);
    return page;
}

} // namespace

TEST(AfterTransition, WithoutANavigatorTheBodyShowsAtOnce)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* body = new AfterTransition(new QLabel(QStringLiteral("Body")));
    // The spy is in place before show(), so a signal sent during show() is counted.
    QSignalSpy shown(body, &AfterTransition::bodyShown);
    layout->addWidget(body);
    window.show();
    EXPECT_TRUE(body->child()->isVisible());
    EXPECT_TRUE(body->isBodyShown());
    EXPECT_EQ(shown.count(), 1);
}

TEST(AfterTransition, WithoutATransitionTheBodyShowsAtOnce)
{
    KitFrame frame;
    AfterTransition* body = nullptr;
    frame.navigator->pushPage(pageWithBody(body));
    EXPECT_TRUE(body->child()->isVisible());
}

TEST(AfterTransition, TheBodyWaitsForThePageToComeIn)
{
    KitFrame frame(200);
    AfterTransition* body = nullptr;
    QSignalSpy finished(frame.navigator, &Navigator::transitionFinished);
    Route* route = frame.navigator->pushPage(pageWithBody(body));
    // body is null until pageWithBody has run, so this spy can only follow the push.
    QSignalSpy shown(body, &AfterTransition::bodyShown);
    ASSERT_TRUE(frame.navigator->isTransitioning(route));
    // The holder is already visible, so the hidden child is being held back, not merely sitting on
    // a hidden page.
    EXPECT_TRUE(body->isVisible());
    EXPECT_FALSE(body->child()->isVisible());

    ASSERT_TRUE(spinUntil([&] { return finished.count() == 1; }));
    EXPECT_TRUE(body->child()->isVisible());
    EXPECT_EQ(shown.count(), 1);

    // Shown again when the page is on top once more.
    Route* dialog = frame.navigator->pushDialog(makeDialog(QStringLiteral("ask")));
    dialog->close();
    EXPECT_EQ(shown.count(), 2);
}

TEST(AfterTransition, APageAboveComingInDoesNotHoldBackALowerBody)
{
    KitFrame frame(200);
    AfterTransition* body = nullptr;
    QSignalSpy finished(frame.navigator, &Navigator::transitionFinished);
    frame.navigator->pushPage(pageWithBody(body));
    ASSERT_TRUE(spinUntil([&] { return finished.count() == 1; }));
    frame.navigator->pushPage(makePage(QStringLiteral("form")));
    // No event loop runs between push and pop, so the lower body must be visible without any wait.
    frame.navigator->pop();
    EXPECT_TRUE(body->child()->isVisible());
}
