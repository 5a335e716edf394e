#pragma once

#include "data/db/date_time.h"
#include "data/stores/file_store.h"

#include <QFuture>
#include <QString>

// The whole garage, records and attached files, in one ZIP file: "garage.sqlite" first (a copy of the
// records database), then "garage_files/<stored name>" for each stored file.

namespace ulvek {

// What a restore brought back: the backup's cars and the distinct stored files written from it.
struct RestoreResult {
    int vehicleCount = 0;
    int fileCount = 0;

    bool operator==(const RestoreResult&) const = default;
};

// The message of the FormatError for a file that is no backup.
inline constexpr char notABackupMessage[] = "This is not an Ulvek backup.";

// "Ulvek backup 2025-03-05.zip", from the local date.
QString backupFileName(const DateTime& now = DateTime::currentLocal());

// The moment a restore stamps on every restored row: now cut to the whole second, plus one second.
DateTime restoreStamp(const DateTime& now = DateTime::currentLocal());

// Writes a backup of the store's database and stored files to the destination, through a temporary
// file beside it that replaces the destination only when complete. Entries are read from their files
// while the archive is written, so memory stays flat whatever the garage holds. The database copy is
// made in a folder of its own under the temporary folder and removed again. Stored files that vanish
// before they are read are left out.
QFuture<void> makeBackup(FileStore& store, QString destination, QString temporaryFolder);
// The same for the process-wide garage.
QFuture<void> makeBackup(QString destination);

// Replaces every record and stored file of the garage by the backup's, stamping every restored row's
// updatedAt with the restore time. Fails with FormatError (notABackupMessage) when the file is no ZIP
// archive, holds no "garage.sqlite" entry, or that entry is empty or holds a database that was never
// set up; with the underlying error otherwise (a damaged entry, a database that cannot be read or
// upgraded, a full disk, a failed transaction). A failed restore changes neither the records nor the
// stored files. Backups and restores run one at a time, in the order they were started.
QFuture<RestoreResult> restoreBackup(FileStore& store, QString backupFile, DateTime restoreTime,
                                     QString temporaryFolder);
// The same for the process-wide garage.
QFuture<RestoreResult> restoreBackup(QString backupFile, DateTime restoreTime);

} // namespace ulvek
