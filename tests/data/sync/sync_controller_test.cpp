/*
 * Tests SyncController end to end, with a real database and settings store, a fake identity
 * service, a fake Graph and a fake browser. The fixture builds the controller with an injected
 * clock and shortened timers and records every status it publishes in `seen`, which the tests read
 * to see how runs began and ended. Most tests connect first, which signs in and starts a first
 * run, then arrange a failure, a change or a restore and check the status, the cloud file and the
 * requests made. Runs go on in the background, so tests spin the event loop until a state is
 * reached before they look.
 */
#include "data/sync/sync_controller.h"
#include "support/fake_identity.h"
#include "sync_device.h"
#include "sync_rows.h"

#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::test;
using namespace std::chrono_literals;

namespace {

// The default updatedAt for rows, earlier than `start`, so test rows are not dated in the future
// of the controller's clock.
constexpr qint64 T = 1'718'000'000'000;
// Falls on a whole second, which the arithmetic in the restore test builds on.
const DateTime start = DateTime::local(1'765'000'000'000);

GarageSnapshot oneCar(const std::string& id, qint64 updatedAt = T)
{
    GarageSnapshot garage;
    put(garage, Table::vehicles, carRow(id, updatedAt));
    return garage;
}

// Members are destroyed in reverse order. `sync` is declared last, so the controller goes before
// the database, settings and fakes it uses.
class Controller : public ::testing::Test {
protected:
    FakeIdentity identity;
    FakeGraph graph;
    SyncDevice device;
    QTemporaryDir settingsFolder;
    SettingsStore settings{SettingsFolders{settingsFolder.filePath(QStringLiteral("Documents")),
                                           settingsFolder.filePath(QStringLiteral("AppData"))},
                           testLock()};
    FakeBrowser browser;
    // The controller's clock reads this member, so time stands still until a test moves it and
    // statuses can be compared exactly.
    DateTime now = start;
    std::vector<SyncStatus> seen;
    std::unique_ptr<SyncController> sync;

    void SetUp() override
    {
        // Graph accepts just the tokens the fake identity service considers valid, so a request
        // passes only after a working sign-in.
        graph.acceptsToken = [this](const QString& token) { return identity.isValidAccessToken(token); };
        sync = make();
    }
    void TearDown() override
    {
        // A run still under way ends before the garage goes.
        if (sync)
            spinUntil([&] { return !sync->busy(); });
    }

    std::unique_ptr<SyncController> make(GraphService service = {})
    {
        // A test may call this again to replace the controller. The old one has to finish its run
        // first, because both work on the same database.
        if (sync)
            spinUntil([&] { return !sync->busy(); });
        // An empty base address marks the default argument, meaning that the caller wants the
        // fake's usual service.
        if (service.base.isEmpty())
            service = graph.service();
        // The long period keeps periodic runs out of the tests: even scaled by a hundredth, 100
        // hours are still one hour. The runs seen therefore come from connecting, from changes or
        // from explicit calls.
        SyncSetup setup{.signIn = identity.service(),
                        .graph = service,
                        .signInPage = {.waitLimit = 30s, .openBrowser = browser.opener()},
                        .clock = [this] { return now; },
                        .timerScale = 0.01,
                        .period = 100h};
        auto controller = std::make_unique<SyncController>(*device.database, settings, device.stored, setup);
        // The raw pointer stays valid when the unique_ptr is returned and moved into `sync`, since
        // moving it does not move the controller.
        QObject::connect(&controller->status(), &ObservableSignals::changed,
                         [this, c = controller.get()] { seen.push_back(c->status().value()); });
        return controller;
    }

    SyncState state() const { return sync->status().value().state; }
    // Goes by the last status published, so it is false before the first one.
    bool running() const { return !seen.empty() && seen.back().state == SyncState::syncing; }
    // Connects and waits for the first run to end.
    void connect()
    {
        // No text means that the sign-in succeeded. A fatal assertion in here ends only this
        // helper, not the test that called it.
        ASSERT_EQ(awaitTask(sync->connect()), std::nullopt);
        // connect() on the controller returns before its first run is over, so the state must have
        // left `off` and the last status must not be `syncing`.
        ASSERT_TRUE(spinUntil([&] { return state() != SyncState::off && !running(); }));
    }
    void syncNow() { awaitTask(sync->syncNow()); }
    std::optional<QString> setting(const char* name) { return await(settings.load(QString::fromLatin1(name))); }
    // Matches the metadata read, whose address continues with `:?`, and not uploads, which
    // continue with `:/content`. It serves as a count of the times a run looked at the cloud.
    int garageReads() const { return countRequests(graph, "GET", QStringLiteral("garage.json:?")); }
    GarageSnapshot cloudGarage() const
    {
        // The string_view below points into this array, so it has to stay a named local until the
        // parse is done.
        const QByteArray bytes = graph.contentOf(QStringLiteral("garage.json"));
        return GarageSnapshot::fromBytes(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    }
};

} // namespace

TEST(SyncStateText, NamesTheMember)
{
    EXPECT_EQ(syncStateText(SyncState::off), QStringLiteral("SyncState.off"));
    EXPECT_EQ(syncStateText(SyncState::signInNeeded), QStringLiteral("SyncState.signInNeeded"));
    EXPECT_EQ(syncStateText(SyncState::upToDate), QStringLiteral("SyncState.upToDate"));
}

TEST_F(Controller, ConnectSyncsAtOnceAndShowsWhenItEnded)
{
    device.apply(oneCar("car-1"));
    connect();

    ASSERT_GE(seen.size(), 2u);
    // The next-to-last status must be `syncing`, so the final one was reached through a run.
    EXPECT_EQ(seen[seen.size() - 2].state, SyncState::syncing);
    // The clock has not moved since the start, so the time shown can be compared for equality.
    EXPECT_EQ(sync->status().value(), (SyncStatus{SyncState::upToDate, now, std::nullopt, std::nullopt}));
    EXPECT_EQ(cloudGarage(), device.read());
}

TEST_F(Controller, ConnectAnswersWithTheTextToShow)
{
    struct Case {
        const char* what;
        FakeBrowser::Mode browsing;
        bool cancels;
        FakeIdentity::TokenMode tokens;
        std::optional<QString> answer;
    };
    // A browser that cannot be opened gives no text, just like a success; the check below that
    // sync is still off tells the two apart.
    const Case cases[] = {
        {"no browser", FakeBrowser::Mode::cannotOpen, false, FakeIdentity::TokenMode::normal, std::nullopt},
        {"the user refused", FakeBrowser::Mode::follow, true, FakeIdentity::TokenMode::normal,
         QString::fromLatin1(signInUnfinishedMessage)},
        {"the service failed", FakeBrowser::Mode::follow, false, FakeIdentity::TokenMode::serverError,
         QString::fromLatin1(signInOfflineMessage)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        browser.mode = c.browsing;
        identity.userCancels = c.cancels;
        identity.tokenMode = c.tokens;
        EXPECT_EQ(awaitTask(sync->connect()), c.answer);
        // The fake browser may still be following the page after connect() has answered. Waiting
        // for it keeps one case from running into the next; where it could not open there is
        // nothing to wait for.
        spinUntil([&] { return browser.done || c.browsing == FakeBrowser::Mode::cannotOpen; });
        browser.done = false;
        EXPECT_EQ(sync->status().value(), syncOff);
    }
    // No case got as far as a token, so Graph must not have been contacted at all.
    EXPECT_TRUE(graph.graphRequests().empty());
}

TEST_F(Controller, EveryFailureEndsAsAStatusKeepingTheLastSync)
{
    device.apply(oneCar("car-1"));
    connect();
    // Moves the clock off the time of the first sync, so a failed run that wrongly stamped
    // lastSynced with the current time would show.
    now = now.addSeconds(600);

    struct Case {
        const char* what;
        std::function<void()> arrange;
        SyncState state;
        std::optional<QString> message;
        bool damaged;
    };
    const QByteArray damagedBytes = "{not json";
    const Case cases[] = {
        {"401",
         [&] {
             graph.intercept = [](const ServedRequest&) {
                 return std::optional(Answer::json(R"({"error":{"code":"InvalidAuthenticationToken"}})", 401));
             };
         },
         SyncState::signInNeeded, std::nullopt, false},
        {"500", [&] { graph.intercept = [](const ServedRequest&) { return std::optional(Answer::json("{}", 500)); }; },
         SyncState::failed, std::nullopt, false},
        {"damaged", [&] { graph.put(QStringLiteral("garage.json"), damagedBytes); }, SyncState::failed,
         QString::fromLatin1(cloudDamagedMessage), true},
        {"newer", [&] { graph.put(QStringLiteral("garage.json"), R"({"app":"ulvek","format":99})"); },
         SyncState::failed, QString::fromUtf8(NewerSyncFile().what()), false},
        {"changed thrice",
         [&] {
             // The cloud lacks car-1, so the run uploads; each upload finds another device was first.
             graph.put(QStringLiteral("garage.json"), QByteArray::fromStdString(oneCar("other-0").toBytes()));
             // Each upload to garage.json finds a newer version, other-1, then other-2 and so on.
             // The contents differ every time, so trying again with a fresh eTag meets another
             // conflict until the run gives up.
             graph.beforeUpload = [&, writes = 0](const QString& path) mutable {
                 if (path == QLatin1String("garage.json"))
                     graph.put(path, QByteArray::fromStdString(oneCar("other-" + std::to_string(++writes)).toBytes()));
             };
         },
         SyncState::failed, std::nullopt, false},
        // Last: the account forgets a sign-in that cannot be refreshed.
        {"sign-in gone",
         [&] {
             identity.tokenMode = FakeIdentity::TokenMode::invalidGrant;
             // Two hours on, the access token has to be refreshed, and the refresh is answered
             // with invalidGrant.
             now = now.addSeconds(7200);
         },
         SyncState::signInNeeded, std::nullopt, false},
    };
    // The healthy cloud file from the first sync, put back after each case so that the next starts
    // from a readable one.
    const QByteArray good = graph.contentOf(QStringLiteral("garage.json"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        // Marks where this case's statuses begin, so the search below cannot pick up the end of an
        // earlier run.
        const std::size_t before = seen.size();
        // Read anew for each case, because a follow-up run after the previous case may have
        // succeeded and moved it.
        const std::optional<DateTime> synced = sync->status().value().lastSynced;
        ASSERT_TRUE(synced);
        syncNow();
        // How the run ended; the apply's writes may already have started another.
        auto ended = std::find_if(seen.begin() + std::ptrdiff_t(before), seen.end(),
                                  [](const SyncStatus& s) { return s.state != SyncState::syncing; });
        ASSERT_NE(ended, seen.end());
        const SyncStatus status = *ended;
        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(status.lastSynced, synced);
        EXPECT_EQ(status.message, c.message);
        EXPECT_EQ(status.damaged.has_value(), c.damaged);
        // The expectation above does not stop the test, so this guards the access when the damaged
        // copy is missing.
        if (c.damaged && status.damaged) {
            EXPECT_EQ(status.damaged->bytes(), damagedBytes);
        }
        graph.intercept = {};
        graph.beforeUpload = {};
        identity.tokenMode = FakeIdentity::TokenMode::normal;
        // Comes after the faults are lifted and before the wait, so a follow-up run still under
        // way can end normally.
        graph.put(QStringLiteral("garage.json"), good);
        ASSERT_TRUE(spinUntil([&] { return !running(); }));
    }
}

TEST_F(Controller, ACloudThatDoesNotAnswerInTimeShowsItsOwnText)
{
    GraphService quick = graph.service();
    // Short enough for the stalled request to time out quickly, while ordinary answers from the
    // fake still fit in.
    quick.requestTimeout = 300ms;
    sync = make(quick);
    // Connects while Graph still answers, so that the time-out falls on the run started below and
    // not on the first one.
    connect();
    graph.intercept = [](const ServedRequest&) { return std::optional(Answer::stall()); };
    syncNow();
    EXPECT_EQ(state(), SyncState::failed);
    // A time-out has a text of its own, whereas the plain 500 in the failure cases has none.
    EXPECT_EQ(sync->status().value().message, QString::fromLatin1(cloudTimedOutMessage));
    graph.intercept = {};
}

TEST_F(Controller, SyncNowWhileOffDoesNothing)
{
    syncNow();
    EXPECT_EQ(sync->status().value(), syncOff);
    EXPECT_TRUE(graph.graphRequests().empty());
}

TEST_F(Controller, AChangeSyncsOnItsOwnAndAnIdleRunStartsNoOther)
{
    connect();
    // The first run has already read the cloud, so later counts are taken relative to this.
    const int reads = garageReads();
    // Two changes in quick succession make one run. Both are written before the controller hears of
    // either (the waits below run no events), so however slow the machine, its wait for quiet starts
    // once and is only moved on.
    QFuture<ApplyResult> first = applySnapshot(*device.database, std::make_shared<GarageSnapshot>(oneCar("car-1")));
    QFuture<ApplyResult> second = applySnapshot(*device.database, std::make_shared<GarageSnapshot>(oneCar("car-2")));
    first.waitForFinished();
    second.waitForFinished();
    // Waits for both cars in the cloud, not just one, and for the run to be over, so the count
    // below covers the whole of it.
    ASSERT_TRUE(spinUntil([&] { return cloudGarage().rows(Table::vehicles).size() == 2 && !running(); }));
    EXPECT_EQ(garageReads(), reads + 1);

    // That run wrote nothing to the database, so nothing follows it.
    settle(300);
    // A run that counted its own work as a change would start another and raise this number.
    EXPECT_EQ(garageReads(), reads + 1);
    EXPECT_EQ(state(), SyncState::upToDate);
}

TEST_F(Controller, AStopDuringARunLeavesSyncOffAndForgetsTheSignIn)
{
    connect();
    // A QCoro task starts running when it is created, so the run is under way before it is
    // awaited. Holding the task lets the test disconnect in the middle.
    QCoro::Task<> running = sync->syncNow();
    awaitTask(sync->disconnect());
    // One read belongs to the run made by connect() and the second to the run being stopped, which
    // shows that it did reach the cloud.
    ASSERT_TRUE(spinUntil([&] { return garageReads() >= 2; }));
    // Gives the stopped run time to deliver its result, which must not turn the status back on.
    settle(200);
    EXPECT_EQ(sync->status().value(), syncOff);
    EXPECT_FALSE(awaitTask(sync->account().signedIn()));
}

TEST_F(Controller, ARunOfAnEarlierSessionNeverShowsItsResult)
{
    GraphService quick = graph.service();
    quick.requestTimeout = 1s;
    sync = make(quick);
    bool stalled = false;
    graph.intercept = [&](const ServedRequest& request) -> std::optional<Answer> {
        // The target is tested first, so other requests do not use up the flag. std::exchange then
        // makes the first garage request stall and lets later ones through.
        if (request.target.contains("garage.json") && !std::exchange(stalled, true))
            return Answer::stall();
        return std::nullopt;
    };
    // Calls the controller directly, because the fixture's connect() would wait for the very run
    // that is meant to hang.
    ASSERT_EQ(awaitTask(sync->connect()), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return stalled; }));
    awaitTask(sync->disconnect());
    browser.done = false;
    ASSERT_EQ(awaitTask(sync->connect()), std::nullopt);
    // What the first session published no longer matters; the loop below judges only what is shown
    // after the second sign-in.
    seen.clear();

    // The stalled run times out, unseen; the new session's run follows it.
    ASSERT_TRUE(spinUntil([&] { return state() == SyncState::upToDate && !sync->busy(); }));
    for (const SyncStatus& status : seen)
        EXPECT_NE(status.state, SyncState::failed);
}

TEST_F(Controller, ARestoreWithSyncOnHandsItsTimeToTheNextGoodRun)
{
    connect();
    graph.intercept = [](const ServedRequest&) { return std::optional(Answer::json("{}", 500)); };
    std::optional<DateTime> restoredAt;
    awaitTask(sync->restoring([&](DateTime time) -> QCoro::Task<> {
        restoredAt = time;
        co_return;
    }));
    ASSERT_TRUE(restoredAt);
    // The restore time is the next whole second after the clock: 1'765'000'000'000 ms gives
    // 1'765'000'001'000.
    EXPECT_EQ(restoredAt->msSinceEpoch, (start.msSinceEpoch / 1000 + 1) * 1000);
    // No sync is requested here; the restore itself is followed by a run, which meets the 500.
    ASSERT_TRUE(spinUntil([&] { return state() == SyncState::failed; }));
    // A failed run keeps it for the next.
    EXPECT_EQ(setting(restoredAtSetting), QString::number(restoredAt->msSinceEpoch));

    graph.intercept = {};
    syncNow();
    EXPECT_EQ(state(), SyncState::upToDate);
    // After a good run the setting holds an empty string, so the same restore time is not used
    // twice.
    EXPECT_EQ(setting(restoredAtSetting), QString());
}

TEST_F(Controller, ARestoreWhileASignInIsNeededLeavesNoRestoreTime)
{
    connect();
    // Graph now refuses every token, which puts the controller in `signInNeeded` before the
    // restore begins.
    graph.acceptsToken = [](const QString&) { return false; };
    syncNow();
    ASSERT_EQ(state(), SyncState::signInNeeded);
    bool restored = false;
    awaitTask(sync->restoring([&](DateTime) -> QCoro::Task<> {
        restored = true;
        co_return;
    }));
    EXPECT_TRUE(restored);
    // The restore itself still runs, but its time must not be stored. value_or covers the case
    // where the setting holds nothing.
    EXPECT_NE(setting(restoredAtSetting).value_or(QString()), QString::number(restoreStamp(now).msSinceEpoch));
}

TEST_F(Controller, ARestoreGivesUpOnARunThatDoesNotEnd)
{
    GraphService slow = graph.service();
    slow.requestTimeout = 2s;
    sync = make(slow);
    connect();
    bool stalled = false;
    graph.intercept = [&](const ServedRequest&) -> std::optional<Answer> {
        stalled = true;
        return Answer::stall();
    };
    QCoro::Task<> running = sync->syncNow();
    ASSERT_TRUE(spinUntil([&] { return stalled; }));
    bool called = false;
    // The restore has to wait for the stalled run, so the callback must not have been called when
    // the clock jumps.
    auto restore = sync->restoring([&](DateTime) -> QCoro::Task<> {
        called = true;
        co_return;
    });
    // Moving the injected clock takes the restore past its limit at once, without three minutes of
    // real waiting.
    now = now.addSeconds(181);
    try {
        awaitTask(std::move(restore));
        ADD_FAILURE() << "expected the restore to give up";
    } catch (const SyncBusyTooLong& error) {
        EXPECT_STREQ(error.what(), syncTooLongMessage);
    }
    // Giving up must happen before the restore's work starts, not halfway through it.
    EXPECT_FALSE(called);
    graph.intercept = {};
    // Nothing calls syncNow again; once Graph answers, the controller has to get back to
    // `upToDate` by itself.
    ASSERT_TRUE(spinUntil([&] { return state() == SyncState::upToDate; }));
}

TEST_F(Controller, ADamagedCloudCopyIsReplacedOnRequestThenSynced)
{
    device.apply(oneCar("car-1"));
    // Placed before connecting, so the first run already meets the unreadable file.
    graph.put(QStringLiteral("garage.json"), "damaged");
    connect();
    ASSERT_TRUE(sync->status().value().damaged);

    awaitTask(sync->replaceDamagedCloudCopy());

    EXPECT_EQ(state(), SyncState::upToDate);
    EXPECT_FALSE(sync->status().value().damaged);
    EXPECT_EQ(cloudGarage(), device.read());
    // The copy's name carries the time of the replacement in UTC. The clock still stands at
    // `start`, so the name can be worked out here.
    const QString kept = damagedCopyName(QDateTime::fromMSecsSinceEpoch(start.msSinceEpoch, Qt::UTC));
    // The unreadable bytes are kept under that name before the good garage takes their place.
    EXPECT_EQ(graph.contentOf(kept), QByteArray("damaged"));
}

TEST_F(Controller, AChangeDuringARunIsSentByAFollowUpRun)
{
    connect();
    // Drops the statuses from connecting, so that index 0 below is the start of the run under
    // test.
    seen.clear();
    QCoro::Task<> running = sync->syncNow();
    // Written while the run above is in progress. Whether that run still picks it up is left open;
    // the car has to reach the cloud in either case.
    QFuture<ApplyResult> late = applySnapshot(*device.database, std::make_shared<GarageSnapshot>(oneCar("late")));

    ASSERT_TRUE(spinUntil([&] { return late.isFinished() && cloudGarage().rows(Table::vehicles).contains("late"); }));
    // Two full runs publish at least four statuses, syncing and upToDate for each. Without the
    // count, the wait could end between the first run and its follow-up.
    ASSERT_TRUE(spinUntil([&] { return !sync->busy() && state() == SyncState::upToDate && seen.size() >= 4; }));
    // The first run ends, then the change's run follows it.
    EXPECT_EQ(seen[0].state, SyncState::syncing);
    EXPECT_EQ(seen[1].state, SyncState::upToDate);
    EXPECT_EQ(seen[2].state, SyncState::syncing);
}
