#pragma once

#include "data/db/app_database.h"
#include "platform/stored_files.h"

#include <QFuture>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace ulvek {

// The most a picked file may hold; a file of exactly this size is accepted.
inline constexpr qint64 attachLimitBytes = 26'214'400;
// The longest stored file name, in UTF-8 bytes: what the usual file systems allow for one name.
inline constexpr int maxStoredNameBytes = 255;

// A picked file over the attach limit. The documents screen names the file in its message.
class FileTooLarge : public std::runtime_error {
public:
    FileTooLarge() : std::runtime_error("The file is larger than 25 MB") { }
};

struct StoredNameReservations;

// Keeps each document's row and its stored file in step: attaching, removing, opening and reading.
// The database and the store must outlive every operation started on it.
class FileStore {
public:
    // newId makes the id of each new document; it is replaceable so tests can force name collisions.
    FileStore(AppDatabase& database, std::unique_ptr<FolderFiles> stored, std::function<QString()> newId = newUuid);

    AppDatabase& database() const { return database_; }
    FolderFiles& stored() const { return *stored_; }

    // Writes the file under a new stored name, then inserts its document row; when the insert fails the
    // file is deleted again. Fails with FileTooLarge before anything is written, or with the failure of
    // the write or the insert. Without a kind, guessKind of the picked name decides.
    QFuture<void> attach(PickedFile file, std::optional<QString> kind, std::optional<QString> serviceId,
                         QString vehicleId);
    // Attaches the files at the paths in their order, each measured first and then streamed into the
    // store, never held in memory whole. The rows of the files stored are inserted together in one
    // transaction, each in a nested one of its own, so a refused row costs only its own file, which is
    // deleted again. Gives for each path what kept it out (FileTooLarge, or the failure of its copy or its
    // row), or none when it was attached; never fails as a whole.
    QFuture<std::vector<std::exception_ptr>> attachAll(QStringList paths, std::optional<QString> kind,
                                                       std::optional<QString> serviceId, QString vehicleId);
    // Deletes the row, then its stored file; a failed row deletion leaves the file.
    QFuture<void> remove(Document document);
    // Deletes the stored files one after the other; a missing file is no error, a failure stops the rest.
    QFuture<void> removeFiles(std::vector<QString> names);
    // Deletes the stored files of records already deleted: every one is tried, and one that cannot be
    // removed is logged and left, as the records are gone whatever happens to their files.
    QFuture<void> removeLeftOverFiles(std::vector<QString> names);
    // Shows the stored file to the user; false when it no longer exists.
    QFuture<bool> open(const Document& document);
    // The stored file's bytes, or nothing when it does not exist.
    QFuture<std::optional<QByteArray>> read(const Document& document);

private:
    AppDatabase& database_;
    std::unique_ptr<FolderFiles> stored_;
    std::function<QString()> newId_;
    // Stored names chosen by attaches still under way, so that two at once never pick the same.
    std::shared_ptr<StoredNameReservations> reserved_;
};

// The one document store of the process, over "garage_files" and the process-wide database; made on
// first use.
FileStore& files();

// The picked name's last path part, a backslash counting as a slash.
QString pickedBaseName(const QString& pickedName);
// The first 8 characters of the id, "-", and the base name with every character that a file name may
// not hold replaced by "_"; shortened as fitStoredFileName does.
QString storedFileName(const QString& documentId, const QString& baseName);
// The name itself when it fits in maxStoredNameBytes; otherwise shortened to fit, whole characters
// dropped from before its extension (an "extension" too long to be one is shortened with the rest).
QString fitStoredFileName(const QString& name, int maxBytes = maxStoredNameBytes);

// Whether the name's extension is that of a photo or picture.
bool isImage(const QString& name);
// The document kind a file name suggests ("Receipt", "Photo", "Registration", "Insurance", "Title",
// "Warranty", "Manual" or "Other").
QString guessKind(const QString& name, bool forService);
// "1023 B", "2 KB", "1.0 MB".
QString formatSize(qint64 bytes);

} // namespace ulvek
