#include "data/stores/backup.h"

#include "data/db/database_copies.h"

#include "data/db/errors.h"
#include "data/db/task_future.h"
#include "data/db/migration.h"
#include "data/care/text_formats.h"
#include "platform/atomic_file.h"
#include "platform/background.h"
#include "data/db/database_copies.h"
#include "data/db/locations.h"
#include "platform/zip_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

namespace ulvek {

namespace {

constexpr int storedFileMode = 0644;
constexpr std::size_t insertBatch = 1000;
const QLatin1String databaseEntry("garage.sqlite");
const QLatin1String filesPrefix("garage_files/");
// Staging folders live inside the stored-files folder, so moving a file into place is a rename; the
// listing of stored files skips folders.
const QString stagingPrefix = QLatin1String(partialWritePrefix) + QStringLiteral("restore-");

// Backups and restores of the process take turns: a backup taken during a restore, or two restores at
// once, would mix two garages.
class Turn {
public:
    Turn() : done_(std::make_shared<QPromise<void>>())
    {
        static std::mutex mutex;
        static QFuture<void> last = QtFuture::makeReadyFuture();
        done_->start();
        const std::lock_guard lock(mutex);
        previous_ = std::exchange(last, done_->future());
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() { done_->finish(); }

    // Finishes when every backup and restore started before this one has ended; never fails.
    QFuture<void> previous() const { return previous_; }

private:
    std::shared_ptr<QPromise<void>> done_;
    QFuture<void> previous_;
};

[[noreturn]] void notABackup()
{
    throw FormatError(notABackupMessage);
}


QString folderOf(const FolderFiles& stored)
{
    return QFileInfo(stored.pathOf(QStringLiteral("x"))).path();
}

// Refuses to start writing what the disk cannot hold, rather than fill it.
void requireSpace(const QString& folder, quint64 bytes)
{
    const qint64 available = QStorageInfo(folder).bytesAvailable();
    if (available >= 0 && bytes > quint64(available))
        throw std::runtime_error(QStringLiteral("Not enough free space in %1: the backup needs %2, %3 are free")
                                     .arg(folder, formatSize(qint64(std::min<quint64>(bytes, INT64_MAX))),
                                          formatSize(available))
                                     .toStdString());
}

// ---- the backup

void writeArchive(const QString& destination, const QString& databaseCopy, const FolderFiles& stored,
                  const std::vector<QString>& names)
{
    ZipWriter archive(destination);
    if (!archive.addFile(databaseEntry, databaseCopy, storedFileMode))
        throw std::runtime_error("The database copy disappeared before it was archived");
    for (const QString& name : names)
        archive.addFile(filesPrefix + name, stored.pathOf(name), storedFileMode);
    archive.commit();
}

QCoro::Task<> backupSteps(FileStore& store, QString destination, QString temporaryFolder)
{
    const Turn turn;
    QFuture<void> previous = turn.previous();
    co_await previous;

    QFuture<DatabaseSnapshot> snapshotting = databaseSnapshot(store.database(), temporaryFolder);
    DatabaseSnapshot snapshot = co_await snapshotting;
    QFuture<std::vector<QString>> listed = store.stored().names();
    const std::vector<QString> names = co_await listed;
    // The snapshot's folder goes with the job, off the UI thread.
    QFuture<void> archived =
        inBackground([snapshot = std::move(snapshot), destination, names, &stored = store.stored()]() mutable {
            writeArchive(destination, snapshot.file, stored, names);
            snapshot.folder.reset();
        });
    co_await archived;
}

// ---- the restore

// "garage.sqlite" with the header of a SQLite database whose user version is 0: never set up by the
// program, so restoring it would only empty the garage.
bool isUnsetDatabase(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(64);
    return header.size() == 64 && header.startsWith(QByteArrayLiteral("SQLite format 3\0")) &&
           header.mid(60, 4) == QByteArray(4, '\0');
}

std::unique_ptr<BackupDatabase> openCopy(const ZipReader& archive, const QString& temporaryFolder)
{
    const std::optional<ZipReader::Entry> entry = archive.find(databaseEntry);
    if (!entry || entry->size == 0)
        notABackup();
    requireSpace(temporaryFolder, entry->size);
    std::unique_ptr<QTemporaryDir> folder = makeTemporaryFolder(temporaryFolder, QStringLiteral("garage_restore"));
    const QString path = folder->filePath(databaseEntry);
    archive.extract(*entry, path);
    if (isUnsetDatabase(path))
        notABackup();
    auto copy = std::make_unique<BackupDatabase>(std::move(folder), path);
    return copy;
}

// What the restore has prepared before it touches anything of the garage.
struct Prepared {
    std::unique_ptr<BackupDatabase> copy;
    std::unique_ptr<QTemporaryDir> staging;
    std::vector<QString> written; // distinct stored names, in archive order
    std::vector<QString> before;  // the stored files present before the restore

    // Removes the copy and the staged files; run off the UI thread, since the staging may be large.
    void discard()
    {
        if (copy)
            copy->close();
        staging.reset();
    }
};

// The stored name an archive entry restores, or nothing for an entry that restores no file. Names made
// by Windows tools separate folders with backslashes.
std::optional<QString> restoredName(const QString& entryName)
{
    QString name = entryName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!name.startsWith(filesPrefix))
        return std::nullopt;
    const QString last = name.section(QLatin1Char('/'), -1);
    if (last.isEmpty() || last.startsWith(QLatin1Char('.')))
        return std::nullopt;
    return last;
}

void removeStaleStaging(const QString& folder)
{
    const QDir dir(folder);
    for (const QString& name : dir.entryList({stagingPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden))
        QDir(dir.filePath(name)).removeRecursively();
}

std::shared_ptr<Prepared> prepareRestore(FolderFiles& stored, const QString& backupFile,
                                         const QString& temporaryFolder)
{
    std::optional<ZipReader> archive;
    try {
        archive.emplace(backupFile);
    } catch (const ArchiveError& error) {
        if (error.kind() == ArchiveError::Kind::notAnArchive)
            notABackup();
        throw;
    }
    auto prepared = std::make_shared<Prepared>();
    prepared->copy = openCopy(*archive, temporaryFolder);
    prepared->before = stored.names().result();

    std::vector<std::pair<ZipReader::Entry, QString>> files;
    quint64 bytes = 0;
    for (const ZipReader::Entry& entry : archive->entries())
        if (std::optional<QString> name = restoredName(entry.name)) {
            files.emplace_back(entry, *name);
            bytes += entry.size;
        }
    if (files.empty())
        return prepared;

    const QString folder = folderOf(stored);
    if (!QDir().mkpath(folder))
        throw std::runtime_error("Cannot create " + folder.toStdString());
    removeStaleStaging(folder);
    requireSpace(folder, bytes);
    prepared->staging = makeTemporaryFolder(folder, stagingPrefix);
    std::set<QString> seen;
    for (const auto& [entry, name] : files) {
        archive->extract(entry, prepared->staging->filePath(name));
        QFile::setPermissions(prepared->staging->filePath(name),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                  QFileDevice::ReadOther);
        if (seen.insert(name).second)
            prepared->written.push_back(name);
    }
    return prepared;
}

struct Replaced {
    int vehicleCount = 0;
    std::set<QString> documentFiles; // the stored names the restored documents carry
};

// Copies every row of one table from the backup into the garage, a batch at a time, each changed by
// the adjustment first.
template<RowRecord R, class Adjust>
void copyRows(SqliteConnection& from, Executor& into, Adjust&& adjust)
{
    using Change = typename R::Companion;
    SqliteConnection::Statement statement = from.prepare(detail::selectSql(R::table, {}));
    std::vector<int> columns;
    std::vector<Change> batch;
    const auto flush = [&] {
        into.insertAll(std::span<const Change>(batch));
        batch.clear();
    };
    while (statement.step()) {
        if (columns.empty())
            columns = detail::resultColumns(statement, R::table, {});
        R row;
        std::size_t index = 0;
        R::forEachField([&](const ColumnDesc& desc, auto& field) {
            detail::readColumn(statement, columns[index++], desc, field);
        }, row);
        adjust(row);
        batch.push_back(toCompanion(row));
        if (batch.size() == insertBatch)
            flush();
    }
    if (!batch.empty())
        flush();
}

// Runs inside one transaction on the garage: every record goes, then every record of the backup comes.
// The deletions leave tombstones for the sync; each inserted row takes its own tombstone away.
Replaced replaceRecords(BackupDatabase& copy, Executor& into, DateTime restoreTime)
{
    for (Table table : allTables())
        if (table != Table::syncTombstones)
            into.deleteAll(table);
    Replaced replaced;
    SqliteConnection& from = copy.connection();
    const auto stamp = [restoreTime](auto& row) { row.updatedAt = restoreTime; };
    copyRows<Vehicle>(from, into, [&](Vehicle& car) {
        if (!car.odometerUpdatedAt)
            car.odometerUpdatedAt = car.updatedAt;
        stamp(car);
        ++replaced.vehicleCount;
    });
    copyRows<ServiceRecord>(from, into, stamp);
    copyRows<ScheduleItem>(from, into, stamp);
    copyRows<Document>(from, into, [&](Document& document) {
        stamp(document);
        replaced.documentFiles.insert(document.fileName);
    });
    copyRows<FuelEntry>(from, into, stamp);
    copyRows<OdometerReading>(from, into, stamp);
    return replaced;
}

// After the commit: the staged files replace the stored ones, and the stored files that neither the
// backup nor a restored row names go.
void putFilesInPlace(Prepared& prepared, const FolderFiles& stored, const std::set<QString>& documentFiles)
{
    QStringList failed;
    for (const QString& name : prepared.written) {
        if (!replaceFile(prepared.staging->filePath(name), stored.pathOf(name)))
            failed << name + QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(errno)) + QLatin1Char(')');
    }
    const std::set<QString> written(prepared.written.begin(), prepared.written.end());
    for (const QString& name : prepared.before)
        if (!written.contains(name) && !documentFiles.contains(name))
            QFile::remove(stored.pathOf(name)); // a file left behind is harmless
    prepared.discard();
    if (!failed.isEmpty())
        throw std::runtime_error(("The records were restored, but these files could not be put in place: " +
                                  failed.join(QStringLiteral(", ")))
                                     .toStdString());
}

QCoro::Task<RestoreResult> restoreSteps(FileStore& store, QString backupFile, DateTime restoreTime,
                                        QString temporaryFolder)
{
    const Turn turn;
    QFuture<void> previous = turn.previous();
    co_await previous;

    FolderFiles& stored = store.stored();
    QFuture<std::shared_ptr<Prepared>> preparing = inBackground(
        [&stored, backupFile, temporaryFolder] { return prepareRestore(stored, backupFile, temporaryFolder); });
    const std::shared_ptr<Prepared> prepared = co_await preparing;

    std::exception_ptr failure;
    Replaced replaced;
    try {
        QFuture<Replaced> replacing = store.database().transaction([prepared, restoreTime](Executor& executor) {
            return replaceRecords(*prepared->copy, executor, restoreTime);
        });
        replaced = co_await replacing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        QFuture<void> discarded = inBackground([prepared] { prepared->discard(); });
        co_await discarded;
        std::rethrow_exception(failure);
    }
    QFuture<void> placed = inBackground([prepared, &stored, files = replaced.documentFiles] {
        putFilesInPlace(*prepared, stored, files);
    });
    co_await placed;
    co_return RestoreResult{replaced.vehicleCount, int(prepared->written.size())};
}

} // namespace

QString backupFileName(const DateTime& now)
{
    return QStringLiteral("Ulvek backup ") + isoDate(now) + QStringLiteral(".zip");
}

DateTime restoreStamp(const DateTime& now)
{
    const qint64 ms = now.msSinceEpoch;
    const qint64 seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    return DateTime::local(seconds * 1000 + 1000);
}

QFuture<void> makeBackup(FileStore& store, QString destination, QString temporaryFolder)
{
    return toFuture(backupSteps(store, std::move(destination), std::move(temporaryFolder)));
}

QFuture<void> makeBackup(QString destination)
{
    return makeBackup(files(), std::move(destination), Locations::standard().temp);
}

QFuture<RestoreResult> restoreBackup(FileStore& store, QString backupFile, DateTime restoreTime,
                                     QString temporaryFolder)
{
    return toFuture(restoreSteps(store, std::move(backupFile), restoreTime, std::move(temporaryFolder)));
}

QFuture<RestoreResult> restoreBackup(QString backupFile, DateTime restoreTime)
{
    return restoreBackup(files(), std::move(backupFile), restoreTime, Locations::standard().temp);
}

} // namespace ulvek
