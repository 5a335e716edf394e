#include "data/stores/backup.h"

#include "data/db/database_copies.h"

#include "data/care/text_formats.h"
#include "data/db/database_copies.h"
#include "data/db/errors.h"
#include "data/db/locations.h"
#include "data/db/migration.h"
#include "data/db/task_future.h"
#include "platform/atomic_file.h"
#include "platform/background.h"
#include "platform/zip_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <set>
#include <sqlite3.h>

namespace ulvek {

namespace {

constexpr int storedFileMode = 0644;
// A batch ends at whichever comes first, so rows of large texts never pile up in memory.
constexpr std::size_t insertBatchRows = 1000;
constexpr qint64 insertBatchBytes = 16 << 20;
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

// SQLite's own texts ("file is not a database (code 26)") are for developers; what a backup's database
// copy can be refused for is told in a sentence. Called while the error is being handled; any other
// error goes on as it is.
[[noreturn]] void sayWhatIsWrongWithTheCopy(const SqliteError& error)
{
    switch (error.code() & 0xff) {
    case SQLITE_NOTADB:
        notABackup();
    case SQLITE_CORRUPT:
        throw FormatError(damagedBackupMessage);
    case SQLITE_TOOBIG:
        throw FormatError(recordTooLargeMessage);
    default:
        throw;
    }
}

// The reader's own text names the temporary file and the decompressor; the user gets a sentence.
void extract(const ZipReader& archive, const ZipReader::Entry& entry, const QString& path)
{
    try {
        archive.extract(entry, path);
    } catch (const ArchiveError& error) {
        if (error.kind() == ArchiveError::Kind::damagedEntry)
            throw FormatError(damagedBackupMessage);
        throw;
    }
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
        throw std::runtime_error(
            QStringLiteral("Not enough free space in %1: the backup needs %2, %3 are free")
                .arg(folder, formatSize(qint64(std::min<quint64>(bytes, INT64_MAX))), formatSize(available))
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
    extract(archive, *entry, path);
    if (isUnsetDatabase(path))
        notABackup();
    try {
        return std::make_unique<BackupDatabase>(std::move(folder), path);
    } catch (const NotRecordTables&) {
        notABackup();
    } catch (const SqliteError& error) {
        sayWhatIsWrongWithTheCopy(error);
    }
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
    // A name too long for the file system would refuse the whole restore.
    return fitStoredFileName(last);
}

std::shared_ptr<Prepared> prepareRestore(FolderFiles& stored, const QString& backupFile, const QString& temporaryFolder)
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
    requireSpace(folder, bytes);
    prepared->staging = makeTemporaryFolder(folder, stagingPrefix);
    std::set<QString> seen;
    for (const auto& [entry, name] : files) {
        extract(*archive, entry, prepared->staging->filePath(name));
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

// What a row read from the backup holds, roughly, in bytes.
qint64 rowBytes(const SqliteConnection::Statement& statement, const std::vector<int>& columns)
{
    qint64 bytes = 0;
    for (const int column : columns) {
        const int type = statement.columnType(column);
        bytes += type == SQLITE_TEXT || type == SQLITE_BLOB ? qint64(statement.columnUtf8(column).size()) : 8;
    }
    return bytes;
}

// Copies every row of one table from the backup into the garage, a batch at a time, each changed by
// the adjustment first.
template<RowRecord R, class Adjust>
void copyRows(SqliteConnection& from, Executor& into, Adjust&& adjust)
{
    using Change = typename R::Companion;
    SqliteConnection::Statement statement = from.prepare(detail::selectSql(R::table, {}));
    std::vector<int> columns;
    std::vector<Change> batch;
    qint64 batchBytes = 0;
    const auto flush = [&] {
        into.insertAll(std::span<const Change>(batch));
        batch.clear();
        batchBytes = 0;
    };
    for (;;) {
        R row;
        try {
            if (!statement.step())
                break;
            if (columns.empty())
                columns = detail::resultColumns(statement, R::table, {});
            std::size_t index = 0;
            R::forEachField([&](const ColumnDesc& desc,
                                auto& field) { detail::readColumn(statement, columns[index++], desc, field); },
                            row);
            batchBytes += rowBytes(statement, columns);
        } catch (const SqliteError& error) {
            sayWhatIsWrongWithTheCopy(error);
        }
        adjust(row);
        batch.push_back(toCompanion(row));
        if (batch.size() == insertBatchRows || batchBytes >= insertBatchBytes)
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
        // Named as its file is restored, so the row still finds it.
        document.fileName = fitStoredFileName(document.fileName);
        replaced.documentFiles.insert(document.fileName);
    });
    copyRows<FuelEntry>(from, into, stamp);
    copyRows<OdometerReading>(from, into, stamp);
    return replaced;
}

// A free name beside the stored file for the backup's copy of it: "b (restored).pdf", then
// "b (restored 2).pdf" and so on.
QString keptName(const QString& name, int attempt)
{
    const QString mark = attempt == 1 ? QStringLiteral(" (restored)") : QStringLiteral(" (restored %1)").arg(attempt);
    const QString fitted = fitStoredFileName(name, maxStoredNameBytes - int(mark.toUtf8().size()));
    const qsizetype dot = fitted.lastIndexOf(QLatin1Char('.'));
    const qsizetype stem = dot > 0 ? dot : fitted.size();
    return fitted.left(stem) + mark + fitted.mid(stem);
}

// Moves a staged file that could not replace its stored file to a free name beside it; the path it
// was kept at, or nothing.
std::optional<QString> keepBeside(const QString& staged, const FolderFiles& stored, const QString& name)
{
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString path = stored.pathOf(keptName(name, attempt));
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
            continue;
        // Never over an existing file: rename refuses one.
        if (QFile::rename(staged, path))
            return path;
    }
    return std::nullopt;
}

// After the commit, when the restore has already succeeded: the stored files that neither the backup
// nor a restored row names go, then the staged files replace the stored ones. One that cannot is kept
// under a name of its own, after every other is in place so that none replaces it.
std::vector<UnplacedFile> putFilesInPlace(Prepared& prepared, const FolderFiles& stored,
                                          const std::set<QString>& documentFiles)
{
    const std::set<QString> written(prepared.written.begin(), prepared.written.end());
    for (const QString& name : prepared.before)
        if (!written.contains(name) && !documentFiles.contains(name))
            QFile::remove(stored.pathOf(name)); // a file left behind is harmless
    std::vector<UnplacedFile> unplaced;
    for (const QString& name : prepared.written)
        if (!replaceFile(prepared.staging->filePath(name), stored.pathOf(name)))
            unplaced.push_back({name, QString(), QString::fromLocal8Bit(std::strerror(errno))});
    for (UnplacedFile& file : unplaced)
        file.keptAs = keepBeside(prepared.staging->filePath(file.name), stored, file.name).value_or(QString());
    prepared.discard();
    return unplaced;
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
    QFuture<std::vector<UnplacedFile>> placing = inBackground(
        [prepared, &stored, files = replaced.documentFiles] { return putFilesInPlace(*prepared, stored, files); });
    std::vector<UnplacedFile> unplaced = co_await placing;
    const int placed = int(prepared->written.size() - unplaced.size());
    co_return RestoreResult{replaced.vehicleCount, placed, std::move(unplaced)};
}

// ---- leftovers of earlier runs

// Removes a file or a folder with its content; a link is left alone, so that nothing it points to goes.
void removeEntry(const QFileInfo& entry)
{
    if (entry.isSymLink())
        return;
    if (entry.isDir())
        QDir(entry.filePath()).removeRecursively();
    else
        QFile::remove(entry.filePath());
}

// A restore stopped after its records committed has not yet moved the files its rows name out of its
// staging folder; moving them now is all that keeps them. Never over a stored file, whatever the case
// of its name.
void placeStagedFiles(const QFileInfo& staging, const QString& storedFolder, const std::set<QString>& named)
{
    if (!staging.isDir() || staging.isSymLink() || !staging.fileName().startsWith(stagingPrefix))
        return;
    std::set<QString> present;
    for (const QString& name :
         QDir(storedFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        present.insert(name.toLower());
    const QFileInfoList files =
        QDir(staging.filePath()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& file : files) {
        const QString name = file.fileName().toLower();
        if (!file.isSymLink() && named.contains(name) && !present.contains(name) &&
            QFile::rename(file.filePath(), QDir(storedFolder).filePath(file.fileName())))
            present.insert(name);
    }
}

// What is left is harmless where it lies, so whatever cannot be removed now stays for a later start.
void removeLeftoversIn(const QString& storedFolder, const std::optional<std::set<QString>>& named,
                       const QString& temporaryFolder)
{
    if (named && !storedFolder.isEmpty()) {
        const QFileInfoList entries =
            QDir(storedFolder)
                .entryInfoList({QLatin1String(partialWritePrefix) + QLatin1Char('*')},
                               QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            if (named->contains(entry.fileName().toLower()))
                continue;
            placeStagedFiles(entry, storedFolder, *named);
            removeEntry(entry);
        }
    }
    // The names QTemporaryDir gives the database copies' folders.
    static const QRegularExpression copies(QStringLiteral("^garage_(backup|restore)[A-Za-z0-9]{6}$"));
    if (temporaryFolder.isEmpty())
        return;
    const QFileInfoList entries =
        QDir(temporaryFolder).entryInfoList({QStringLiteral("garage_*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
        if (copies.match(entry.fileName()).hasMatch())
            removeEntry(entry);
}

QCoro::Task<> leftoverSteps(FileStore& store, QString temporaryFolder)
{
    const Turn turn;
    QFuture<void> previous = turn.previous();
    co_await previous;

    // Without the rows, nothing in the stored-files folder is known to be free to go. Lower-cased:
    // some file systems ignore case.
    std::optional<std::set<QString>> named;
    try {
        QFuture<std::set<QString>> reading = store.database().run([](Executor& executor) {
            std::set<QString> names;
            for (const ResultRow& row : executor.customSelect("SELECT file_name FROM documents"))
                if (const auto* name = std::get_if<QString>(&row["file_name"]))
                    names.insert(name->toLower());
            return names;
        });
        named = co_await reading;
    } catch (...) {
        // The garage cannot be read; its screens tell why.
    }
    QString storedFolder;
    try {
        storedFolder = folderOf(store.stored());
    } catch (...) {
        // No Documents folder: no stored files either.
    }
    QFuture<void> removed = inBackground([storedFolder, named = std::move(named), temporaryFolder] {
        removeLeftoversIn(storedFolder, named, temporaryFolder);
    });
    co_await removed;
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

QFuture<void> removeLeftovers(FileStore& store, QString temporaryFolder)
{
    return toFuture(leftoverSteps(store, std::move(temporaryFolder)));
}

QFuture<void> removeLeftovers()
{
    return removeLeftovers(files(), Locations::standard().temp);
}

} // namespace ulvek
