#pragma once

#include "data/db/date_time.h"
#include "data/stores/file_store.h"

#include <QFuture>
#include <QString>
#include <vector>

// The whole garage, records and attached files, in one ZIP file: "garage.sqlite" first (a copy of the
// records database), then "garage_files/<stored name>" for each stored file.

namespace ulvek {

// A file of the backup that could not replace the stored file of its name once the records had been
// restored (a folder in the way; on Windows, a file held open by a viewer).
struct UnplacedFile {
    QString name;   // its stored name
    QString keptAs; // the full path of the backup's copy, kept beside it; empty when it could not be kept
    QString reason; // why it could not be put in place

    bool operator==(const UnplacedFile&) const = default;
};

// What a restore brought back: the backup's cars, the distinct stored files put in place from it, and
// those that could not be.
struct RestoreResult {
    RestoreResult() = default;
    RestoreResult(int vehicles, int files, std::vector<UnplacedFile> notPlaced = {})
        : vehicleCount(vehicles), fileCount(files), unplaced(std::move(notPlaced))
    {
    }

    int vehicleCount = 0;
    int fileCount = 0;
    std::vector<UnplacedFile> unplaced;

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
// archive, holds no "garage.sqlite" entry, or that entry is empty, is no database, holds one that was
// never set up, or holds something else than plain tables under the record tables' names; with
// FormatError (damagedBackupMessage) when an entry is damaged, or (recordTooLargeMessage) when a value
// is over backupValueLimitBytes; with the underlying error otherwise (a database that cannot be
// upgraded, a full disk, a failed transaction). A failed restore changes neither the records nor the
// stored files. Once the records are replaced the restore has succeeded: a file that cannot then be put
// in place is kept under a name of its own and reported in the result. Backups and restores run one at
// a time, in the order they were started.
QFuture<RestoreResult> restoreBackup(FileStore& store, QString backupFile, DateTime restoreTime,
                                     QString temporaryFolder);
// The same for the process-wide garage.
QFuture<RestoreResult> restoreBackup(QString backupFile, DateTime restoreTime);

// Removes what backups and restores of earlier runs left behind when they were stopped halfway: the
// restore's staged files and unfinished writes in the stored-files folder, and the database copies'
// folders in the temporary folder, each known by its prefix. Never a file a document row names, and
// never a link. Takes its turn with backups and restores, so none of theirs is touched.
QFuture<void> removeLeftovers(FileStore& store, QString temporaryFolder);
// The same for the process-wide garage.
QFuture<void> removeLeftovers();

} // namespace ulvek
