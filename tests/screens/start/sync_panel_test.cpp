/*
 * Checks how the sync button and its panel follow the state of a SyncController, and how elapsed
 * time is put into words. The fixture runs a real controller over a temporary garage, with fakes
 * standing in for sign-in, the graph and the browser. One test writes states straight into the
 * controller's status; the others connect, fail, stop or replace through the controller and the
 * panel's buttons, then read the widgets back. The controller's work is asynchronous, so those
 * tests wait with spinUntil before they look at a result. The clock stands still, which makes
 * wordings and file names that hold a time predictable.
 */
#include "screens/start/sync_panel.h"
#include "support/async.h"
#include "support/fake_graph.h"
#include "support/fake_identity.h"
#include "support/temp_garage.h"
#include "widgets/kit/navigator.h"
#include "widgets/style/icons.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::test;
using namespace std::chrono_literals;

namespace {

// The controller's clock and the panel's clock in the table test both return this instant, so a
// status set to before(3 * 3600) reads exactly "3 h ago" however long the test takes.
const DateTime now = DateTime::local(1'765'000'000'000);

// A negative count gives a time after now: before(-30) lies 30 seconds ahead, as when another
// device's clock runs fast.
DateTime before(qint64 seconds)
{
    return now.addSeconds(-seconds);
}

// The order of the members matters. They are built from top to bottom, and sync calls setup()
// while it is being built, so the fakes, the database, the settings and the stored files must stay
// above it. They go in reverse, so the navigator and the widgets in it are gone before the
// controller they refer to.
class Panel : public ::testing::Test {
protected:
    FakeIdentity identity;
    FakeGraph graph;
    TempGarage garage;
    std::unique_ptr<AppDatabase> database = garage.open();
    FolderFiles stored{[this] { return garage.root.filePath(QStringLiteral("garage_files")); }};
    // Removed with the fixture, so no setting passes from one test to the next.
    QTemporaryDir settingsFolder;
    SettingsStore settings{SettingsFolders{settingsFolder.path(), settingsFolder.path()}, std::nullopt};
    FakeBrowser browser;
    SyncController sync{*database, settings, stored, setup()};

    Navigator navigator;
    // Owned by the page it is built on, not by the fixture.
    CloudSyncButton* button = nullptr;

    // Runs during the construction of sync, so it may touch only members declared above sync.
    SyncSetup setup()
    {
        // Ties the two fakes together: the graph takes just the tokens that the identity fake
        // holds valid at the time of the request.
        graph.acceptsToken = [this](const QString& token) { return identity.isValidAccessToken(token); };
        SyncSetup s;
        s.signIn = identity.service();
        s.graph = graph.service();
        s.signInPage = {.waitLimit = 30s, .openBrowser = browser.opener()};
        s.clock = [] { return now; };
        // Far longer than a test runs, so nothing timed by this period comes due in the middle of
        // one.
        s.period = 100h;
        return s;
    }

    // The navigator is really shown because isVisible() is false for a widget in a hidden window.
    // With a transition time of 0 the tests need not wait for page animations.
    void SetUp() override
    {
        auto* page = new QWidget;
        button = new CloudSyncButton(sync, page);
        navigator.pushPage(page);
        navigator.setTransitionDuration(0);
        navigator.resize(900, 700);
        navigator.show();
    }
    // Lets running work come to its end while the fakes and the database it uses still exist.
    void TearDown() override
    {
        spinUntil([&] { return !sync.busy(); });
    }

    // Looks for the panel straight after the click, without waiting, so it must exist by the time
    // click() returns; otherwise the result is null. Callers hold it in a QPointer, which turns
    // null when the panel is deleted.
    SyncPanel* openPanel()
    {
        button->click();
        return navigator.findChild<SyncPanel*>();
    }
};

} // namespace

TEST(SyncAgo, CountsWholeUnits)
{
    // The cases sit on both sides of each change of unit. Units are cut off, not rounded: 23 *
    // 3600 + 3599 is one second short of a day and still reads "23 h ago", and 47 hours is "1 day
    // ago". A time in the future counts as "just now".
    const std::pair<qint64, const char*> cases[] = {
        {-30, "just now"},
        {0, "just now"},
        {59, "just now"},
        {60, "1 min ago"},
        {59 * 60, "59 min ago"},
        {61 * 60, "1 h ago"},
        {23 * 3600 + 3599, "23 h ago"},
        {24 * 3600, "1 day ago"},
        {47 * 3600, "1 day ago"},
        {48 * 3600, "2 days ago"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(syncAgo(before(seconds), now), QString::fromLatin1(text)) << seconds;
}

// Sets each status by hand instead of bringing it about, so states that are hard to reach or soon
// over, such as syncing, can be checked at rest.
TEST_F(Panel, EveryStateHasItsTextsButtonsAndIcon)
{
    struct Case {
        SyncStatus status;
        char16_t glyph;
        const char* tooltip;
        QString main;
        bool stop;
        bool note;
        const char* action;
        bool actionEnabled;
    };
    // Two cases below share the state failed. The one that carries this value offers "Replace
    // OneDrive copy" in place of "Sync now" and shows the damage message as its main text.
    const CloudGarageDamaged damaged("bad", QStringLiteral("\"1\""));
    const Case cases[] = {
        {syncOff, glyph::cloudOff, "Sync with OneDrive",
         QStringLiteral("Keep this garage the same on all your devices: the Windows app and web.example, on your "
                        "computer or phone. Your garage is saved in your own OneDrive, in a folder only Ulvek can use "
                        "(Apps \u203a Ulvek). There is no Ulvek account and no Ulvek server."),
         false, true, "Connect OneDrive", true},
        {{SyncState::syncing, before(60), std::nullopt, std::nullopt},
         glyph::sync,
         "Syncing\u2026",
         QStringLiteral("Syncing now\u2026"),
         true,
         false,
         "Sync now",
         false},
        {{SyncState::upToDate, before(3 * 3600), std::nullopt, std::nullopt},
         glyph::cloudDone,
         "Synced with OneDrive",
         QStringLiteral("Synced 3 h ago. Changes sync on their own a few seconds after you make them."),
         true,
         false,
         "Sync now",
         true},
        {{SyncState::signInNeeded, std::nullopt, std::nullopt, std::nullopt},
         glyph::cloudQueue,
         "Sign in to OneDrive again",
         QStringLiteral("Your OneDrive sign-in has run out. Sign in again to keep syncing."),
         true,
         false,
         "Sign in again",
         true},
        {{SyncState::failed, std::nullopt, std::nullopt, std::nullopt},
         glyph::cloudQueue,
         "Couldn't sync",
         QStringLiteral("The last sync didn't work. Check your internet connection; it tries again every few minutes."),
         true,
         false,
         "Sync now",
         true},
        {{SyncState::failed, std::nullopt, QString::fromLatin1(cloudDamagedMessage), damaged},
         glyph::cloudQueue,
         "Couldn't sync",
         QString::fromLatin1(cloudDamagedMessage),
         true,
         false,
         "Replace OneDrive copy",
         true},
    };
    // The host name given here is the one that the main text of the first case must contain.
    SyncPanel panel(sync, QStringLiteral("web.example"), [] { return now; });
    panel.show();
    // One panel goes through the cases in turn, so each also proves that the parts of the state
    // before are gone: the note shown for syncOff must be hidden again for syncing.
    for (const Case& c : cases) {
        SCOPED_TRACE(syncStateText(c.status.state).toStdString());
        sync.status().set(c.status);
        EXPECT_EQ(button->glyph(), c.glyph);
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(c.tooltip));
        EXPECT_EQ(panel.mainText()->text(), c.main);
        EXPECT_EQ(panel.mainText()->textFormat(), Qt::PlainText);
        EXPECT_EQ(panel.stopButton()->isVisible(), c.stop);
        EXPECT_EQ(panel.noteText()->isVisible(), c.note);
        // Stays hidden even for the state failed, which is told in the main text. The error label
        // is for a connect that failed from this panel, as in the next test.
        EXPECT_FALSE(panel.errorText()->isVisible());
        EXPECT_EQ(panel.actionButton()->text(), QString::fromLatin1(c.action));
        EXPECT_EQ(panel.actionButton()->isEnabled(), c.actionEnabled);
        // The main texts differ greatly in length, and even the longest must not make the panel
        // ask for more than this width.
        EXPECT_LE(panel.sizeHint().width() - 48, SyncPanel::maxContentWidth);
    }
}

TEST_F(Panel, AFailedConnectShowsItsErrorUntilTheNextTry)
{
    identity.tokenMode = FakeIdentity::TokenMode::serverError;
    QPointer<SyncPanel> panel = openPanel();
    ASSERT_TRUE(panel);
    panel->actionButton()->click();
    ASSERT_TRUE(spinUntil([&] { return panel->errorText()->isVisible(); }));
    EXPECT_EQ(panel->errorText()->text(), QString::fromLatin1(signInOfflineMessage));
    EXPECT_EQ(panel->errorText()->property("role").toString(), QStringLiteral("bad"));

    // Both fakes are set before the click, because the click starts the second sign-in.
    identity.tokenMode = FakeIdentity::TokenMode::normal;
    browser.done = false;
    panel->actionButton()->click();
    // Checked without waiting: the old error must go as soon as the new try begins, not when it
    // succeeds.
    EXPECT_FALSE(panel->errorText()->isVisible());
    ASSERT_TRUE(spinUntil([&] { return sync.status().value().state == SyncState::upToDate; }));
    EXPECT_FALSE(panel->errorText()->isVisible());
    // Just the first seven characters are compared, since the elapsed time follows them.
    EXPECT_EQ(panel->mainText()->text().left(7), QStringLiteral("Synced "));
}

TEST_F(Panel, StopSyncingClosesThePanelAndCrossesTheCloudOut)
{
    ASSERT_EQ(awaitTask(sync.connect()), std::nullopt);
    // A connect without an error does not yet mean a finished sync, so the state is awaited on its
    // own.
    ASSERT_TRUE(spinUntil([&] { return sync.status().value().state == SyncState::upToDate; }));
    EXPECT_EQ(button->glyph(), glyph::cloudDone);
    QPointer<SyncPanel> panel = openPanel();
    ASSERT_TRUE(panel);

    panel->stopButton()->click();

    // The QPointer turns null when the panel is deleted, which can happen some time after the
    // click; a plain pointer would dangle here.
    ASSERT_TRUE(spinUntil([&] { return !panel; }));
    EXPECT_EQ(button->glyph(), glyph::cloudOff);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Sync with OneDrive"));
}

TEST_F(Panel, ReplacingAsksFirstAndOnlyAYesReplaces)
{
    // Must be in place before connecting, so that the first sync meets a file it can't read as a
    // garage. The connect itself still reports no error; the damage shows up in the status.
    graph.put(QStringLiteral("garage.json"), "damaged");
    ASSERT_EQ(awaitTask(sync.connect()), std::nullopt);
    // Waits for the controller to be idle as well, so the click below doesn't fall into a sync
    // that is still running.
    ASSERT_TRUE(spinUntil([&] { return sync.status().value().damaged.has_value() && !sync.busy(); }));
    QPointer<SyncPanel> panel = openPanel();
    ASSERT_TRUE(panel);

    // Finds a button by object name and skips hidden ones, since a closed dialog may stay in the
    // widget tree for a while. Null means that none is showing, so the waits below use it for both
    // the opening and the closing of the question.
    const auto shown = [&](const char* name) -> QPushButton* {
        for (QPushButton* b : navigator.findChildren<QPushButton*>(QString::fromLatin1(name)))
            if (b->isVisible())
                return b;
        return nullptr;
    };
    panel->actionButton()->click();
    ASSERT_TRUE(spinUntil([&] { return shown("confirmNo"); }));
    shown("confirmNo")->click();
    ASSERT_TRUE(spinUntil([&] { return !shown("confirmNo"); }));
    // After a no, the graph holds the same single file: nothing was replaced and no copy was made.
    EXPECT_EQ(graph.paths(), std::set<QString>{QStringLiteral("garage.json")});

    panel->actionButton()->click();
    ASSERT_TRUE(spinUntil([&] { return shown("confirmYes"); }));
    shown("confirmYes")->click();
    ASSERT_TRUE(spinUntil([&] { return sync.status().value().state == SyncState::upToDate; }));
    // The replaced file is kept under a name made from the clock's time in UTC. The test can work
    // out that name because the clock stands still.
    EXPECT_EQ(graph.contentOf(damagedCopyName(now.toQDateTime().toUTC())), QByteArray("damaged"));
    EXPECT_EQ(panel->actionButton()->text(), QStringLiteral("Sync now"));
}
