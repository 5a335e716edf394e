/*
 * Runs the cloud sync as a small state machine on the UI thread. Database updates, a periodic
 * timer, a sign-in and a finished restore all end in syncNow, which lets one run through at a time
 * and remembers further requests in again_. The run itself is syncGarage; its result or its
 * exception becomes a SyncStatus, published only while the session it started in is current. A
 * coroutine here can outlive its controller, so self is checked after a co_await before members
 * are touched again.
 */
#include "data/sync/sync_controller.h"

#include "data/db/locations.h"
#include "data/db/logging.h"
#include "data/stores/backup.h"
#include "data/stores/file_store.h"
#include "data/sync/garage_snapshot.h"

#include <QPointer>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace ulvek {

namespace {

// Reads the stored restore time. Text that is not a whole number gives no time, which is how a
// cleared setting reads: "1700000000000" becomes that moment, while "" makes toLongLong report
// failure.
std::optional<DateTime> restoreTimeOf(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 ms = text->trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return DateTime::utc(ms);
}

// The status a failed run ends in.
SyncStatus failureStatus(std::exception_ptr error, std::optional<DateTime> lastSynced)
{
    SyncStatus status{SyncState::failed, lastSynced, std::nullopt, std::nullopt};
    // Rethrown only to sort the error by type. A 401 means the sign-in no longer holds, so the
    // user is asked to sign in; other CloudErrors stay failed without a text. The final catch
    // swallows the rest, so a status always comes back.
    try {
        std::rethrow_exception(error);
    } catch (const CloudError& cloud) {
        if (cloud.statusCode() == 401)
            status.state = SyncState::signInNeeded;
    } catch (const SignInNeeded&) {
        status.state = SyncState::signInNeeded;
    } catch (const CloudGarageDamaged& damaged) {
        status.message = QString::fromLatin1(cloudDamagedMessage);
        status.damaged = damaged;
    } catch (const HttpError& http) {
        if (http.kind() == HttpError::Kind::TimedOut)
            status.message = QString::fromLatin1(cloudTimedOutMessage);
    } catch (const NewerSyncFile& newer) {
        status.message = QString::fromUtf8(newer.what());
    } catch (...) {
    }
    return status;
}

} // namespace

QString syncStateText(SyncState state)
{
    switch (state) {
    case SyncState::off:
        return QStringLiteral("SyncState.off");
    case SyncState::syncing:
        return QStringLiteral("SyncState.syncing");
    case SyncState::upToDate:
        return QStringLiteral("SyncState.upToDate");
    case SyncState::signInNeeded:
        return QStringLiteral("SyncState.signInNeeded");
    case SyncState::failed:
        return QStringLiteral("SyncState.failed");
    }
    // Reached only by a value outside the enum; a new state needs its own case above.
    return {};
}

SyncController::SyncController(AppDatabase& database, SettingsStore& settings, StoredFiles& stored, SyncSetup setup)
    : database_(database)
    , settings_(settings)
    , stored_(stored)
    , setup_(std::move(setup))
    , account_(client_, settings_, setup_.signIn, setup_.clock)
    , drive_([this] { return account_.accessToken(); }, client_, setup_.graph)
{
    // Single shot and restarted by each update, so a run waits for quiet: with the default 4
    // seconds, changes at 0, 2 and 5 seconds give one run at 9.
    debounceTimer_.setSingleShot(true);
    debounceTimer_.setInterval(scaled(setup_.debounce));
    periodicTimer_.setInterval(scaled(setup_.period));
    // The task runs on after its handle is dropped. QObject::connect is spelled out because the
    // class's own connect hides it.
    QObject::connect(&debounceTimer_, &QTimer::timeout, this, [this] { QCoro::Task<> running = syncNow(); });
    QObject::connect(&periodicTimer_, &QTimer::timeout, this, [this] { QCoro::Task<> running = syncNow(); });
}

SyncController::~SyncController()
{
    // Members are destroyed before the QObject base drops its connections; without this an update
    // in between could start a timer that is already gone.
    stopWatching();
}

std::chrono::milliseconds SyncController::scaled(std::chrono::milliseconds wait) const
{
    // The fraction is cut off: 4000 ms at a scale of 0.01 is 40 ms, and 100 ms at 0.001 is 0.
    return std::chrono::milliseconds(qint64(double(wait.count()) * setup_.timerScale));
}

QCoro::Task<> SyncController::start()
{
    QPointer<SyncController> self(this);
    try {
        const bool signedIn = co_await account_.signedIn();
        // connect may have begun watching while the sign-in was being read; a second watch would
        // open another session for nothing.
        if (self && signedIn && !watching_)
            watch();
    } catch (...) {
        logFailure(logSync, QStringLiteral("Reading the OneDrive sign-in failed"));
    }
}

QCoro::Task<std::optional<QString>> SyncController::connect()
{
    QPointer<SyncController> self(this);
    try {
        const std::optional<RedirectParameters> answer =
            co_await openSignInPage(account_.authorizationAddress(), setup_.signInPage);
        if (!self || !answer)
            co_return std::nullopt;
        const bool finished = co_await account_.finishSignIn(*answer);
        if (!self)
            co_return std::nullopt;
        if (!finished)
            co_return QString::fromLatin1(signInUnfinishedMessage);
    } catch (...) {
        co_return QString::fromLatin1(signInOfflineMessage);
    }
    watch();
    co_return std::nullopt;
}

void SyncController::watch()
{
    // Drops an earlier connection first, so connecting twice does not leave two handlers on the
    // database.
    stopWatching();
    watching_ = true;
    ++session_;
    tableUpdates_ = QObject::connect(&database_, &AppDatabase::updated, this, [this] { debounceTimer_.start(); });
    periodicTimer_.start();
    QCoro::Task<> running = syncNow();
}

void SyncController::stopWatching()
{
    QObject::disconnect(tableUpdates_);
    debounceTimer_.stop();
    periodicTimer_.stop();
}

void SyncController::show(SyncStatus status, int session)
{
    // A run started in session 3 that ends after a disconnect (4) and a new connect (5) is dropped
    // here.
    if (watching_ && session == session_)
        status_.set(std::move(status));
}

QCoro::Task<> SyncController::syncNow()
{
    // Any number of requests during a run or a restore collapse into one later run.
    if (busy_ || restoreInProgress_) {
        again_ = true;
        co_return;
    }
    if (!watching_)
        co_return;
    QPointer<SyncController> self(this);
    busy_ = true;
    co_await runOnce();
    if (!self)
        co_return;
    busy_ = false;
    // Cleared before the follow-up starts, so a request made during that run can set it again.
    if (std::exchange(again_, false))
        QCoro::Task<> followUp = syncNow();
}

QCoro::Task<> SyncController::runOnce()
{
    QPointer<SyncController> self(this);
    const int session = session_;
    const std::optional<DateTime> lastSynced = status_.value().lastSynced;
    show({SyncState::syncing, lastSynced, std::nullopt, std::nullopt}, session);
    std::exception_ptr failure;
    try {
        const std::optional<DateTime> restoredAt =
            restoreTimeOf(co_await settings_.load(QString::fromLatin1(restoredAtSetting)));
        if (!self)
            co_return;
        const SyncReport report = co_await syncGarage(database_, drive_, restoredAt, stored_);
        if (!self)
            co_return;
        // Cleared only after the sync succeeded: a failed run keeps the time, and the next one
        // drops the replaced rows again. A restore waits for busy_, so its newer stamp cannot be
        // erased here.
        if (restoredAt)
            co_await saveRestoredAt(QString());
        if (!self)
            co_return;
        if (report.again)
            again_ = true;
        show({SyncState::upToDate, setup_.clock(), std::nullopt, std::nullopt}, session);
        co_return;
    } catch (...) {
        failure = std::current_exception();
        logFailure(logSync, QStringLiteral("A sync run failed"));
    }
    if (self)
        show(failureStatus(failure, lastSynced), session);
}

QCoro::Task<> SyncController::saveRestoredAt(QString text)
{
    try {
        co_await settings_.save(QString::fromLatin1(restoredAtSetting), text);
    } catch (...) {
        logFailure(logSync, QStringLiteral("Saving the restore time for sync failed"));
    }
}

QCoro::Task<> SyncController::disconnect()
{
    QPointer<SyncController> self(this);
    // Changed before the first co_await, so a run still under way can no longer publish its
    // result.
    watching_ = false;
    ++session_;
    stopWatching();
    co_await saveRestoredAt(QString());
    if (!self)
        co_return;
    try {
        co_await account_.signOut();
    } catch (...) {
        logFailure(logSync, QStringLiteral("Signing out of OneDrive failed"));
    }
    // Set directly, because show refuses everything while watching_ is false.
    if (self)
        status_.set(syncOff);
}

QCoro::Task<> SyncController::replaceDamagedCloudCopy()
{
    // Copied out, since publishing the syncing status below clears it there.
    const std::optional<CloudGarageDamaged> damaged = status_.value().damaged;
    if (!damaged || busy_)
        co_return;
    QPointer<SyncController> self(this);
    const int session = session_;
    const std::optional<DateTime> lastSynced = status_.value().lastSynced;
    busy_ = true;
    show({SyncState::syncing, lastSynced, std::nullopt, std::nullopt}, session);
    bool replaced = false;
    try {
        const DateTime now = setup_.clock();
        co_await replaceDamagedGarage(*damaged, database_, drive_,
                                      QDateTime::fromMSecsSinceEpoch(now.msSinceEpoch, Qt::UTC));
        replaced = true;
    } catch (...) {
        logFailure(logSync, QStringLiteral("Replacing the damaged sync file failed"));
    }
    if (!self)
        co_return;
    // Released before syncNow, which would otherwise only note the request in again_ and return.
    busy_ = false;
    if (!replaced) {
        show({SyncState::failed, lastSynced, std::nullopt, std::nullopt}, session);
        co_return;
    }
    co_await syncNow();
}

// The function is taken by value because a lambda coroutine reads its captures from the closure,
// which has to live in this frame until the restore ends.
QCoro::Task<> SyncController::restoring(std::function<QCoro::Task<>(DateTime restoreTime)> restore)
{
    QPointer<SyncController> self(this);
    // Raised before the wait, so the follow-up of the current run is held off as well.
    restoreInProgress_ = true;
    std::exception_ptr failure;
    try {
        const DateTime waitStarted = setup_.clock();
        while (busy_) {
            // The limit is compared unscaled on the clock, while the poll below is scaled. With
            // 180 seconds, a wait of exactly 180000 ms goes on and 180001 ms throws.
            if (setup_.clock().msSinceEpoch - waitStarted.msSinceEpoch > setup_.restoreWaitLimit.count())
                throw SyncBusyTooLong();
            co_await QCoro::sleepFor(scaled(setup_.restorePoll));
            if (!self)
                co_return;
        }
        const DateTime restoreTime = restoreStamp(setup_.clock());
        co_await restore(restoreTime);
        if (!self)
            co_return;
        // Only a sync that is really on merges with the cloud later; a stale time would drop rows then.
        if (watching_ && status_.value().state != SyncState::signInNeeded)
            co_await saveRestoredAt(QString::number(restoreTime.msSinceEpoch));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Sync is let go and started again even when the restore failed; the error is raised only
    // after that.
    restoreInProgress_ = false;
    if (watching_)
        QCoro::Task<> running = syncNow();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<RestoreResult> restoreBackupHoldingSync(SyncController& sync, FileStore& store, QString backupFile,
                                                    QString temporaryFolder)
{
    RestoreResult result;
    // Capturing by reference works because this coroutine stays suspended, with its locals alive,
    // until restoring has ended.
    co_await sync.restoring([&](DateTime restoreTime) -> QCoro::Task<> {
        result = co_await restoreBackup(store, backupFile, restoreTime, temporaryFolder);
    });
    co_return result;
}

QCoro::Task<RestoreResult> restoreBackupHoldingSync(QString backupFile)
{
    return restoreBackupHoldingSync(sync(), files(), std::move(backupFile), Locations::standard().temp);
}

SyncController& sync()
{
    // Never deleted, so no timer or connection is torn down during static destruction.
    static SyncController* const controller = new SyncController(db(), defaultSettingsStore(), files().stored());
    return *controller;
}

} // namespace ulvek
