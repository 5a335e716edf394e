#pragma once

#include "data/date_time.h"
#include "data/file_store.h"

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
// The message of the FormatError for a backup whose entries cannot be read back as they were written.
inline constexpr char damagedBackupMessage[] = "This backup is damaged and can't be read.";
// The message of the FormatError for a backup holding a value far larger than the program ever makes.
inline constexpr char recordTooLargeMessage[] = "This backup holds a record too large to restore.";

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
// archive, holds no "garage.sqlite" entry, or that entry is empty, is no database or holds one that was
// never set up or holds something else than plain tables under the record tables' names; with
// FormatError (damagedBackupMessage) when an entry is damaged, or (recordTooLargeMessage) when a value
// is over backupValueLimitBytes; with the underlying
// error otherwise (a database that cannot be upgraded, a full disk, a failed transaction). A failed restore changes neither the records nor the
// stored files. Backups and restores run one at a time, in the order they were started.
QFuture<RestoreResult> restoreBackup(FileStore& store, QString backupFile, DateTime restoreTime,
                                     QString temporaryFolder);
// The same for the process-wide garage.
QFuture<RestoreResult> restoreBackup(QString backupFile, DateTime restoreTime);

} // namespace ulvek
