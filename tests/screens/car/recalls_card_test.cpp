/*
 * Drives a RecallsCard by its button and reads back its labels, tiles and busy state. The fixture
 * owns a local fake server, a lookup pointed at it and the card; makeCard joins them, and press
 * clicks and then spins the event loop until the card's checked signal arrives. A test that needs
 * a bad answer sets nhtsa.recallsAnswer ahead of the press it should affect. The last test swaps
 * the lookup for a coroutine of its own. Expected texts are compared as whole strings, so a change
 * of wording, date format or separator shows up here.
 */
#include "brands.h"
#include "screens/car/recalls_card.h"
#include "screens/car/section_parts.h"
#include "screens/start/reminders_panel.h"
#include "support/async.h"
#include "support/fake_nhtsa.h"
#include "support/log_capture.h"
#include "widgets/controls/card_parts.h"
#include "widgets/style/app_style.h"
#include "widgets/style/palette_of.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::test;

namespace {

QString text(const char* value)
{
    return QString::fromUtf8(value);
}

// Hands a default Answer to the setter, so a test names just the field it changes and the others
// keep their defaults.
Answer answerWith(const std::function<void(Answer&)>& set)
{
    Answer answer;
    set(answer);
    return answer;
}

const RecallsPage page{QUrl(QStringLiteral("https://safety.example.test/recalls")),
                       QStringLiteral("safety.example.test")};

// The card against NHTSA's stand-in on 127.0.0.1, with the links it opens written down.
class RecallsCardTest : public ::testing::Test {
protected:
    FakeNhtsa nhtsa;
    // Reads nhtsa.endpoints() while it is initialised, so the fake has to be declared above it.
    // Members are destroyed in reverse order, which also ends the card before the lookup and the
    // fake server it works with.
    VehicleLookup lookup{nhtsa.endpoints(), httpLookupFetch(std::chrono::milliseconds(800))};
    std::vector<QUrl> opened;
    std::unique_ptr<RecallsCard> card;

    static void SetUpTestSuite() { applyDashboardTheme(darkPalette()); }

    // An empty check falls back to the real lookup against the fake server. The returned reference
    // is good until card is reset or makeCard runs again. The card is shown here because
    // isVisible() is false for the children of a hidden window, and the tests rely on it.
    RecallsCard& makeCard(const Vehicle& car, const char* brandId, RecallsCard::CheckRecalls check = {})
    {
        card = std::make_unique<RecallsCard>(check ? check : RecallsCard::checkWith(lookup), page,
                                             [this](const QUrl& url) { opened.push_back(url); });
        card->setCar(car, brandOf(text(brandId)));
        card->resize(700, 500);
        card->show();
        return *card;
    }

    // Presses the button and waits until the check has ended.
    void press(RecallsCard& shown)
    {
        bool ended = false;
        QObject::connect(&shown, &RecallsCard::checked, [&] { ended = true; });
        shown.button()->click();
        ASSERT_TRUE(spinUntil([&] { return ended; }, 20000));
    }

    // Joins each tile's title and subtitle with " | ", so a single list comparison covers the
    // order of the tiles and both of their texts.
    QStringList tileTitles() const
    {
        QStringList titles;
        for (ExpandableGroup* tile : card->tiles())
            titles << tile->titleText()->text() + QStringLiteral(" | ") + tile->subtitleText()->text();
        return titles;
    }
};

const Vehicle accord{.model = text("Accord"), .year = 2003};

TEST_F(RecallsCardTest, BeforeAnyCheckItIntroducesItselfAndAsksNothing)
{
    RecallsCard& shown = makeCard(accord, "honda");
    EXPECT_EQ(shown.button()->text(), text("Check for recalls"));
    EXPECT_TRUE(shown.button()->isEnabled());
    EXPECT_EQ(shown.summary()->text(), recallsSummary(std::nullopt));
    EXPECT_TRUE(shown.note()->isVisible());
    EXPECT_FALSE(shown.errorText()->isVisible());
    EXPECT_FALSE(shown.footnote()->isVisible());
    // Gives a request sent by mistake time to reach the fake; checked at once, the empty list
    // would prove little.
    settle(50);
    EXPECT_TRUE(nhtsa.recallsRequests().empty());
}

TEST_F(RecallsCardTest, FoundRecallsAreListedNewestFirstWithTheLinkToTheVinCheck)
{
    RecallsCard& shown = makeCard(accord, "honda");
    press(shown);
    ASSERT_EQ(nhtsa.recallsRequests().size(), 1u);
    EXPECT_FALSE(shown.isChecking());
    EXPECT_EQ(shown.button()->text(), text("Check again"));
    EXPECT_EQ(shown.summary()->text(), text("3 recalls for the 2003 Honda Accord, newest first."));
    EXPECT_FALSE(shown.note()->isVisible());
    // The expected order is 2007, then 2005, then the recall without a date at the end. That last
    // subtitle is just the recall number, with no separator dot in front of it.
    EXPECT_EQ(tileTitles(),
              (QStringList{text("Power train: automatic transmission | Thu, Aug 2, 2007  \u00B7  Recall 07V349000"),
                           text("Air bags: frontal: passenger side | Mon, Mar 14, 2005  \u00B7  Recall 05V025000"),
                           text("Unknown or other | Recall 03V999000")}));
    // The park-it recall leads with its warning.
    ExpandableGroup* first = card->tiles().front();
    EXPECT_FALSE(first->isExpanded());
    first->header()->click();
    QStringList shownTexts;
    for (QLabel* label : first->content()->findChildren<QLabel*>()) {
        // With Qt's default text format a label may render markup it detects. These texts come
        // from a server's answer, so the labels have to be set to plain text.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        shownTexts << label->text();
    }
    // Stops the test here if there are too few labels, since the next two lines index into the
    // list.
    ASSERT_GE(shownTexts.size(), 2);
    EXPECT_EQ(shownTexts[0], text("IMPORTANT"));
    EXPECT_EQ(shownTexts[1], text("NHTSA says don't drive this car until the recall is fixed."));

    EXPECT_TRUE(shown.footnote()->isVisible());
    EXPECT_TRUE(shown.linkButton()->isVisible());
    EXPECT_EQ(shown.linkButton()->text(), text("Check my VIN on safety.example.test"));
    shown.linkButton()->click();
    // Comparing the whole vector shows that the click opened one address and that nothing was
    // opened earlier in the test.
    EXPECT_EQ(opened, (std::vector<QUrl>{page.address}));
}

TEST_F(RecallsCardTest, NoRecallsSaySoWithoutTheLink)
{
    // No answer is set here, yet this car gets no recalls where the Accord gets three, so the
    // fake's default answer depends on the car asked about.
    RecallsCard& shown = makeCard(Vehicle{.model = text("Model 3"), .year = 2021}, "tesla");
    press(shown);
    EXPECT_EQ(shown.summary()->text(), text("No recalls found for the 2021 Tesla Model 3."));
    EXPECT_TRUE(shown.tiles().isEmpty());
    EXPECT_EQ(shown.footnote()->text(),
              text("If the model name is spelled differently from the maker's, adding the VIN gives a better match."));
    EXPECT_FALSE(shown.linkButton()->isVisible());
    EXPECT_EQ(shown.button()->text(), text("Check again"));
}

TEST_F(RecallsCardTest, AFailedSecondCheckKeepsTheFirstList)
{
    RecallsCard& shown = makeCard(accord, "honda");
    press(shown);
    ASSERT_EQ(shown.tiles().size(), 3);
    // Set after the first press, so the first check succeeds and the second gets the 500. It stays
    // in force until it is reset below.
    nhtsa.recallsAnswer = answerWith([](Answer& a) { a.status = 500; });
    press(shown);
    EXPECT_EQ(shown.tiles().size(), 3);
    EXPECT_TRUE(shown.errorText()->isVisible());
    EXPECT_EQ(shown.errorText()->text(), LookupException(LookupException::Kind::NotAnswering).message());
    EXPECT_EQ(shown.summary()->text(), text("3 recalls for the 2003 Honda Accord, newest first."));
    EXPECT_TRUE(shown.button()->isEnabled());

    // The next good answer clears the error.
    nhtsa.recallsAnswer.reset();
    press(shown);
    EXPECT_FALSE(shown.errorText()->isVisible());
    EXPECT_FALSE(shown.error());
}

TEST_F(RecallsCardTest, AStalledAnswerKeepsTheButtonBusyUntilItFails)
{
    nhtsa.recallsAnswer = answerWith([](Answer& a) { a.silent = true; });
    RecallsCard& shown = makeCard(accord, "honda");
    bool ended = false;
    QObject::connect(&shown, &RecallsCard::checked, [&] { ended = true; });
    shown.button()->click();
    // Waits until the request has reached the fake, so that the busy state is looked at while an
    // answer is really outstanding.
    ASSERT_TRUE(spinUntil([&] { return !nhtsa.recallsRequests().empty(); }));
    EXPECT_TRUE(shown.isChecking());
    EXPECT_FALSE(shown.button()->isEnabled());
    EXPECT_TRUE(shown.spinner()->isVisible());
    // A second press while busy asks nothing more.
    shown.check();
    ASSERT_TRUE(spinUntil([&] { return ended; }, 20000));
    EXPECT_EQ(nhtsa.recallsRequests().size(), 1u);
    EXPECT_FALSE(shown.isChecking());
    EXPECT_TRUE(shown.button()->isEnabled());
    EXPECT_FALSE(shown.spinner()->isVisible());
    EXPECT_EQ(shown.errorText()->text(), LookupException(LookupException::Kind::Unreachable).message());
    // No check has succeeded yet, so the caption goes back to the first one and not to "Check
    // again".
    EXPECT_EQ(shown.button()->text(), text("Check for recalls"));
}

TEST_F(RecallsCardTest, ACardClosedDuringACheckDropsTheAnswer)
{
    // The answer comes 200 ms after the request, which leaves time to destroy the card in between.
    // Settling for 500 ms outlasts the delay, so the event loop is still running when the answer
    // arrives.
    nhtsa.recallsAnswer = answerWith([](Answer& a) { a.delay = std::chrono::milliseconds(200); });
    RecallsCard& shown = makeCard(accord, "honda");
    shown.button()->click();
    ASSERT_TRUE(spinUntil([&] { return !nhtsa.recallsRequests().empty(); }));
    // From here on the reference shown points to a destroyed card and must not be used.
    card.reset();
    settle(500);
    // There is no card left to ask; the test passes if the late answer does no harm.
    SUCCEED();
}

TEST_F(RecallsCardTest, ACarWithoutYearOrVinIsAskedForThemUnderTheIntroduction)
{
    RecallsCard& shown = makeCard(Vehicle{.model = text("Accord")}, "honda");
    press(shown);
    // The check ends with an error before anything is sent, yet it still emits checked, which is
    // what press waits for.
    EXPECT_TRUE(nhtsa.recallsRequests().empty());
    EXPECT_EQ(shown.errorText()->text(), LookupException(LookupException::Kind::NoYear).message());
    EXPECT_EQ(shown.summary()->text(), recallsSummary(std::nullopt));
    // Neither a result nor... an error: the note goes with the error shown.
    EXPECT_EQ(shown.button()->text(), text("Check for recalls"));
}

TEST_F(RecallsCardTest, AnyOtherFailureEndsTheCheckWithTheFixedSentence)
{
    RecallsCard& shown = makeCard(
        accord, "honda", [](QString, QString, std::optional<QString>, std::optional<int>) -> QCoro::Task<RecallResult> {
            throw std::runtime_error("worker gone");
            // Not reached, but a co_return makes the lambda a coroutine. Without it the lambda
            // would be a plain function that throws at the call, before there is a task to await.
            co_return RecallResult{};
        });
    // Made before the press so that it is listening when the failure is logged.
    LogCapture log;
    press(shown);
    // The detail goes to the developer's log only.
    EXPECT_TRUE(log.has(text("Recall check failed: worker gone")));
    EXPECT_FALSE(shown.isChecking());
    EXPECT_TRUE(shown.button()->isEnabled());
    EXPECT_EQ(shown.errorText()->text(), RecallsCard::failureMessage());
    // The line above ties the label to failureMessage(); this one pins the wording itself.
    EXPECT_EQ(shown.errorText()->text(), text("Couldn't check for recalls. Please try again."));
}

} // namespace
