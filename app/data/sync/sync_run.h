#pragma once

#include "data/db/app_database.h"
#include "data/db/date_time.h"
#include "data/sync/cloud_drive.h"
#include "platform/stored_files.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace ulvek {

// What a run left undone.
struct SyncReport {
    // The apply kept a row of the device newer than the merged one; another run sends it.
    bool again = false;
};

// The cloud's sync file cannot be read. Kept so the user can replace it; a run never writes over it.
class CloudGarageDamaged : public std::runtime_error {
public:
    CloudGarageDamaged(QByteArray bytes, QString eTag)
        : std::runtime_error("The sync file in the cloud cannot be read")
        , bytes_(std::move(bytes))
        , eTag_(std::move(eTag))
    {
    }
    const QByteArray& bytes() const { return bytes_; }
    const QString& eTag() const { return eTag_; }

    bool operator==(const CloudGarageDamaged& other) const { return bytes_ == other.bytes_ && eTag_ == other.eTag_; }

private:
    QByteArray bytes_;
    QString eTag_;
};

// Whether the name can travel as an attachment: a name of its own, never a path.
bool isPlainFileName(const QString& name);

// How many times a run starts over when another device wrote the sync file meanwhile.
inline constexpr int syncAttempts = 3;

// Brings the database, the stored files and the cloud to the same garage. After a restore, rows the
// restore replaced are dropped instead of coming back from the cloud. Throws CloudGarageDamaged,
// NewerSyncFile, CloudChanged (after the last attempt), CloudError, SignInNeeded, HttpError and
// database errors; what was already written stays, and the next run repeats what is missing.
QCoro::Task<SyncReport> syncGarage(AppDatabase& database, CloudDrive& cloud, std::optional<DateTime> restoredAt,
                                   StoredFiles& stored);

// "garage-damaged-2026-03-05T14-07-09.250Z.json" for that UTC moment.
QString damagedCopyName(const QDateTime& utc);

// Keeps the damaged sync file under damagedCopyName, then uploads the device's garage over it unless
// someone replaced it meanwhile (CloudChanged).
QCoro::Task<void> replaceDamagedGarage(CloudGarageDamaged damaged, AppDatabase& database, CloudDrive& cloud,
                                       QDateTime utcNow = QDateTime::currentDateTimeUtc());

} // namespace ulvek
