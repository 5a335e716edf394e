#pragma once

#include "data/db/app_database.h"
#include "data/db/date_time.h"
#include "data/db/observable.h"
#include "data/lookup/http_client.h"
#include "data/stores/backup.h"
#include "data/sync/microsoft_account.h"
#include "data/sync/onedrive_drive.h"
#include "data/sync/sync_run.h"
#include "platform/settings.h"
#include "platform/sign_in_page.h"
#include "platform/stored_files.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace ulvek {

// In this order; the screens pick their texts by it.
enum class SyncState { off, syncing, upToDate, signInNeeded, failed };

// "SyncState.upToDate".
QString syncStateText(SyncState state);

// How sync stands, as the screens show it.
struct SyncStatus {
    SyncState state = SyncState::off;
    // When the last successful run ended; kept through later runs and failures.
    std::optional<DateTime> lastSynced;
    std::optional<QString> message;
    // An unreadable cloud sync file the user can replace.
    std::optional<CloudGarageDamaged> damaged;

    bool operator==(const SyncStatus&) const = default;
};

inline const SyncStatus syncOff{};

// The time of the last restore made while sync was on, in milliseconds since the epoch; "" when none.
inline constexpr char restoredAtSetting[] = "sync_restored_at.txt";

inline constexpr char signInUnfinishedMessage[] = "The sign-in didn't finish. Please try again.";
inline constexpr char signInOfflineMessage[] =
    "Couldn't sign in to OneDrive. Check your internet connection and try again.";
inline constexpr char cloudDamagedMessage[] =
    "The garage file in your OneDrive is damaged and can't be read, so syncing has stopped. You can replace it "
    "with the garage on this device. The damaged file is kept in the same OneDrive folder.";
inline constexpr char cloudTimedOutMessage[] = "OneDrive didn't answer in time. It tries again every few minutes.";
inline constexpr char syncTooLongMessage[] = "A sync with OneDrive is taking too long. Try again in a few minutes.";

// A restore gave up waiting for a run to end.
class SyncBusyTooLong : public std::runtime_error {
public:
    SyncBusyTooLong() : std::runtime_error(syncTooLongMessage) { }
};

// Where sync reaches the services, and its waits; tests shorten the waits and move the clock.
struct SyncSetup {
    SignInService signIn = SignInService::standard();
    GraphService graph = GraphService::standard();
    SignInPageOptions signInPage{};
    std::function<DateTime()> clock = DateTime::currentLocal;
    // Every wait below is multiplied by it.
    double timerScale = 1.0;
    std::chrono::milliseconds debounce{std::chrono::seconds(4)};
    std::chrono::milliseconds period{std::chrono::seconds(300)};
    std::chrono::milliseconds restorePoll{100};
    // Measured on the clock, so a test need not wait for it.
    std::chrono::milliseconds restoreWaitLimit{std::chrono::seconds(180)};
};

// Decides when the garage syncs and tells the screens how it stands: a run when the database changed
// and the changes settled, every few minutes and on request, one at a time, held off during a restore.
// Everything runs on the UI thread; no failure leaves syncNow or the timers.
class SyncController : public QObject {
    Q_OBJECT

public:
    // The database, the store and the files must outlive the controller.
    SyncController(AppDatabase& database, SettingsStore& settings, StoredFiles& stored, SyncSetup setup = {});
    ~SyncController() override;

    MicrosoftAccount& account() { return account_; }
    Observable<SyncStatus>& status() { return status_; }
    // A run or a replacement is under way, shown or not.
    bool busy() const { return busy_; }

    // Starts watching when a sign-in is stored.
    QCoro::Task<> start();
    // Signs in through the browser and starts watching. Nothing when it worked or nobody answered,
    // else the text to show.
    QCoro::Task<std::optional<QString>> connect();
    // Returns when the run it started, if any, has ended; a follow-up run is not waited for.
    QCoro::Task<> syncNow();
    // A run under way goes on, but its result is not shown.
    QCoro::Task<> disconnect();
    QCoro::Task<> replaceDamagedCloudCopy();
    // Runs the restore with its stamp while sync is held off, then syncs. Raises the restore's error, or
    // SyncBusyTooLong when a run did not end in time (the restore is then not called).
    QCoro::Task<> restoring(std::function<QCoro::Task<>(DateTime restoreTime)> restore);

private:
    void watch();
    void stopWatching();
    // Publishes only for the session that is current, so a run that ended after "Stop syncing", or
    // after a new connect, shows nothing.
    void show(SyncStatus status, int session);
    QCoro::Task<> runOnce();
    QCoro::Task<> saveRestoredAt(QString text);
    std::chrono::milliseconds scaled(std::chrono::milliseconds wait) const;

    AppDatabase& database_;
    SettingsStore& settings_;
    StoredFiles& stored_;
    SyncSetup setup_;
    HttpClient client_;
    MicrosoftAccount account_;
    OneDriveDrive drive_;
    Observable<SyncStatus> status_{syncOff};
    QMetaObject::Connection tableUpdates_;
    QTimer debounceTimer_;
    QTimer periodicTimer_;
    bool busy_ = false;
    bool restoreInProgress_ = false;
    bool again_ = false;
    bool watching_ = false;
    // Counted up by every start and stop of watching.
    int session_ = 0;
};

// The one controller of the program, over the process-wide garage; made on first use.
SyncController& sync();

// Restores the backup file into the store's garage while the controller holds sync off.
QCoro::Task<RestoreResult> restoreBackupHoldingSync(SyncController& sync, FileStore& store, QString backupFile,
                                                    QString temporaryFolder);
// The same for the process-wide garage and controller.
QCoro::Task<RestoreResult> restoreBackupHoldingSync(QString backupFile);

} // namespace ulvek
