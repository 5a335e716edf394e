/*
 * Keeps document rows in the database and their files in a folder in agreement, through coroutines
 * that the FileStore methods hand out as futures. An attach reserves a free stored name, writes
 * the file and then inserts the row, and takes the file away again when the row is refused; a
 * removal goes the other way, row first. An interruption between the two steps therefore leaves a
 * file without a row rather than a row without its file. Attaches running at once share one set of
 * reserved names. The free functions at the end derive stored names, kinds and size texts.
 */
#include "data/stores/file_store.h"
#include "data/db/logging.h"
#include "data/db/process_wide.h"

#include "data/care/text_formats.h"
#include "data/db/task_future.h"
#include "platform/background.h"

#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <list>
#include <mutex>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <set>

namespace ulvek {

// Every access to names happens under the mutex. A name stays in the set from Reservation::take
// until that reservation is released, reused or destroyed.
struct StoredNameReservations {
    std::mutex mutex;
    std::set<QString> names; // lower-cased: some file systems ignore case
};

namespace {

// Holds one stored name for an attach while it runs.
class Reservation {
public:
    Reservation() = default;
    // Two copies would both give back the same name, and the second could erase it after another
    // attach had taken it.
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    ~Reservation() { release(); }

    // On false the reservation holds nothing, not even the name it held before. chooseStoredName
    // relies on this to drop the name of one attempt when it starts the next.
    bool take(std::shared_ptr<StoredNameReservations> all, const QString& name)
    {
        // Must come before the lock: release() locks the same kind of non-recursive mutex, and
        // here usually the very same one.
        release();
        const QString key = name.toLower();
        const std::lock_guard lock(all->mutex);
        if (!all->names.insert(key).second)
            return false;
        // Set only once the insertion succeeded, so that release() cannot erase a name that
        // belongs to another attach.
        all_ = std::move(all);
        key_ = key;
        return true;
    }
    void release()
    {
        if (!all_)
            return;
        const std::lock_guard lock(all_->mutex);
        all_->names.erase(key_);
        all_.reset();
    }

private:
    std::shared_ptr<StoredNameReservations> all_;
    QString key_;
};

// File systems limit names in bytes while QString counts UTF-16 units: "é" is one unit but two
// bytes.
int utf8Length(QStringView text)
{
    return int(text.toUtf8().size());
}

// Drops whole characters from the end until the text fits in the given number of UTF-8 bytes.
QString cutToBytes(QString text, int bytes)
{
    // Measures again after each character dropped, as characters differ in their byte count. A
    // limit of zero or less ends with an empty text.
    while (!text.isEmpty() && utf8Length(text) > bytes) {
        // An emoji is two UTF-16 units. Dropping only the second would leave half a character,
        // which has no valid UTF-8 form.
        const bool pair = text.size() >= 2 && text.back().isLowSurrogate() && text[text.size() - 2].isHighSurrogate();
        text.chop(pair ? 2 : 1);
    }
    return text;
}

QString withoutExtension(const QString& baseName)
{
    // Only the last dot counts, and one at the very start is part of the name: "scan.tar.gz" gives
    // "scan.tar", ".notes" stays whole.
    const qsizetype dot = baseName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? baseName.left(dot) : baseName;
}

struct StoredName {
    QString id;
    QString name;
};

// A new document id and the stored name made from it, held in the reservation. A name already used by a
// row (whose file may still be on its way from the sync) or by a file gets a new id, so that the name
// keeps starting with the id.
QCoro::Task<StoredName> chooseStoredName(AppDatabase& database, FolderFiles& stored,
                                         const std::function<QString()>& newId,
                                         const std::shared_ptr<StoredNameReservations>& reservations,
                                         const QString& base, Reservation& reservation)
{
    // Each pass makes a new id; a name that is reserved, in a row or on disk costs one pass. After
    // 16 failed passes the next one throws, so a newId that keeps repeating itself cannot loop for
    // ever.
    for (int attempt = 0;; ++attempt) {
        if (attempt == 16)
            throw std::runtime_error("No free stored name was found for " + base.toStdString());
        StoredName chosen{newId(), {}};
        chosen.name = storedFileName(chosen.id, base);
        // Reserved before the two checks below, because both suspend: another attach could
        // otherwise pass the same checks for the same name in the meantime.
        if (!reservation.take(reservations, chosen.name))
            continue;
        // NOCASE folds only ASCII letters, whereas the reservation key is lower-cased in full.
        QFuture<bool> named = database.run([storedName = chosen.name](Executor& executor) {
            const SqlValue name = storedName;
            return !executor
                        .customSelect("SELECT 1 FROM documents WHERE file_name = ? COLLATE NOCASE LIMIT 1",
                                      std::span(&name, 1))
                        .empty();
        });
        const bool isNamed = co_await named;
        if (isNamed)
            continue;
        // A file can be there without a row, for instance when removeQuietly could not delete it.
        QFuture<bool> present = inBackground([path = stored.pathOf(chosen.name)] { return QFileInfo::exists(path); });
        const bool isPresent = co_await present;
        if (!isPresent)
            co_return chosen;
    }
}

// The picked name goes in both without and with its extension: "policy.2024.pdf" gives
// "policy.2024" and "policy.2024.pdf". A given kind wins over the guess, which also depends on
// whether there is a service id.
DocumentsCompanion documentRow(const QString& vehicleId, const std::optional<QString>& kind,
                               const std::optional<QString>& serviceId, const QString& base, const StoredName& stored,
                               qint64 size)
{
    return DocumentsCompanion::insert(vehicleId, kind.value_or(guessKind(base, serviceId.has_value())),
                                      withoutExtension(base), stored.name, base, stored.id, serviceId, size);
}

// Deletes stored files whose rows were refused; the refusal is the failure to report.
QCoro::Task<> removeQuietly(FolderFiles& stored, std::vector<QString> names)
{
    for (const QString& name : names) {
        // The try sits inside the loop, so one failure is logged and the next name still gets its
        // turn. Nothing is thrown to the callers, which still have the refusal itself to pass on.
        try {
            QFuture<void> removed = stored.remove(name);
            co_await removed;
        } catch (...) {
            logFailure(logData, QStringLiteral("Removing %1 again failed").arg(name));
        }
    }
}

// Takes its values by copy, since the coroutine goes on after the caller has returned. Only the
// database and the folder are references and must outlive it.
QCoro::Task<> attachSteps(AppDatabase& database, FolderFiles& stored, std::function<QString()> newId,
                          std::shared_ptr<StoredNameReservations> reservations, PickedFile file,
                          std::optional<QString> kind, std::optional<QString> serviceId, QString vehicleId)
{
    // 26,214,400 bytes pass and one more is refused, before a name is reserved.
    if (file.bytes.size() > attachLimitBytes)
        throw FileTooLarge();
    const QString base = pickedBaseName(file.name);
    // Lives until the coroutine ends, so the name stays taken until its row is in, or its file has
    // been deleted again.
    Reservation reservation;
    QCoro::Task<StoredName> choosing = chooseStoredName(database, stored, newId, reservations, base, reservation);
    const StoredName chosen = co_await std::move(choosing);

    // A failed write leaves through the co_await, so no row is inserted for it.
    QFuture<void> written = stored.write(chosen.name, file.bytes);
    co_await written;
    // A handler may not contain co_await, so the exception is kept here and the file is removed
    // after the catch block.
    std::exception_ptr failure;
    try {
        QFuture<void> inserted =
            database.addDocument(documentRow(vehicleId, kind, serviceId, base, chosen, qint64(file.bytes.size())));
        co_await inserted;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        QCoro::Task<> removed = removeQuietly(stored, {chosen.name});
        co_await std::move(removed);
        std::rethrow_exception(failure);
    }
}

// Works in three passes: name each file and start its copy, wait for the copies and build their
// rows, then insert the rows and delete the files of those refused. A null entry in the result
// means that the path was attached. Failures are recorded per path, so one bad file does not stop
// the others.
QCoro::Task<std::vector<std::exception_ptr>> attachAllSteps(AppDatabase& database, FolderFiles& stored,
                                                            std::function<QString()> newId,
                                                            std::shared_ptr<StoredNameReservations> reservations,
                                                            QStringList paths, std::optional<QString> kind,
                                                            std::optional<QString> serviceId, QString vehicleId)
{
    std::vector<std::exception_ptr> outcomes(std::size_t(paths.size()));
    // Each copy starts as soon as its file has a name and runs beside the others, so that one file's copy
    // overlaps another's wait for the disk. The names stay reserved until the rows are in.
    struct Copy {
        std::size_t index;
        QString base;
        StoredName name;
        QFuture<std::optional<qint64>> size;
    };
    // A list, because a growing vector would have to move its elements and a Reservation cannot be
    // moved. It is declared outside the loop so that the names stay held through all three passes.
    std::list<Reservation> reservationsHeld;
    std::vector<Copy> copies;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const QString& path = paths[qsizetype(i)];
        try {
            const QString base = pickedBaseName(QFileInfo(path).fileName());
            QCoro::Task<StoredName> choosing =
                chooseStoredName(database, stored, newId, reservations, base, reservationsHeld.emplace_back());
            const StoredName chosen = co_await std::move(choosing);
            // The copy is not awaited here; its future is kept with the index of its path, which
            // the later passes need to report a failure in the right place.
            copies.push_back({i, base, chosen, stored.copyIn(chosen.name, path, attachLimitBytes)});
        } catch (...) {
            // A path that fails here gets no Copy, so the later passes do not see it.
            outcomes[i] = std::current_exception();
        }
    }
    // These three must stay in step: position k stands for the same stored file in each. With
    // paths 0, 1 and 2 where 1 is too large, storedIndexes is {0, 2}, so a refusal at k = 1
    // belongs to path 2.
    std::vector<std::size_t> storedIndexes;
    std::vector<QString> storedNames;
    std::vector<DocumentsCompanion> rows;
    for (Copy& copy : copies) {
        try {
            const std::optional<qint64> size = co_await copy.size;
            // An empty size is taken as over the limit handed to copyIn and reported with the same
            // exception as in attach.
            if (!size)
                throw FileTooLarge();
            storedIndexes.push_back(copy.index);
            storedNames.push_back(copy.name.name);
            rows.push_back(documentRow(vehicleId, kind, serviceId, copy.base, copy.name, *size));
        } catch (...) {
            outcomes[copy.index] = std::current_exception();
        }
    }
    // Nothing was stored, so there is no row to insert and outcomes already holds each failure. An
    // empty list of paths ends here too.
    if (rows.empty())
        co_return outcomes;

    // One commit for all the rows, rather than one each.
    std::vector<std::exception_ptr> refused;
    try {
        // The rows are moved into the transaction, so what follows must count by storedIndexes
        // instead.
        QFuture<std::vector<std::exception_ptr>> inserted =
            database.transaction([rows = std::move(rows)](Executor& executor) {
                std::vector<std::exception_ptr> failures;
                for (const DocumentsCompanion& row : rows) {
                    try {
                        // The nested transaction undoes only its own row when the insert fails.
                        // Each row adds one entry, null when it went in, so that refused[k]
                        // matches storedIndexes[k].
                        executor.transaction([&row](Executor& nested) { nested.insert(row); });
                        failures.emplace_back();
                    } catch (...) {
                        // A failure that ended the whole transaction takes every row with it.
                        if (!executor.connection().inTransaction())
                            throw;
                        failures.push_back(std::current_exception());
                    }
                }
                return failures;
            });
        refused = co_await inserted;
    } catch (...) {
        // The whole transaction failed and no row is in, so each stored file gets the same
        // exception and is deleted below.
        refused.assign(storedIndexes.size(), std::current_exception());
    }
    std::vector<QString> orphans;
    for (std::size_t k = 0; k < storedIndexes.size(); ++k) {
        if (!refused[k])
            continue;
        outcomes[storedIndexes[k]] = refused[k];
        orphans.push_back(storedNames[k]);
    }
    // The names are still reserved while their files go, so a new attach cannot take one and have
    // its own file deleted.
    QCoro::Task<> removed = removeQuietly(stored, std::move(orphans));
    co_await std::move(removed);
    co_return outcomes;
}

QCoro::Task<> removeEach(FolderFiles& stored, std::vector<QString> names)
{
    for (const QString& name : names) {
        QFuture<void> removed = stored.remove(name);
        co_await removed;
    }
}

QCoro::Task<> removeEachLoggingFailures(FolderFiles& stored, std::vector<QString> names)
{
    for (const QString& name : names) {
        try {
            QFuture<void> removed = stored.remove(name);
            co_await removed;
        } catch (...) {
            logFailure(logData, QStringLiteral("Removing the stored file %1 failed").arg(name));
        }
    }
}

// A failed row deletion leaves through the first co_await and the file is not touched. If the
// file's removal fails, the row stays deleted and the caller gets that failure.
QCoro::Task<> removeDocument(AppDatabase& database, FolderFiles& stored, Document document)
{
    QFuture<void> deleted = database.deleteDocument(document.id);
    co_await deleted;
    std::vector<QString> names{document.fileName};
    QCoro::Task<> removed = removeEach(stored, std::move(names));
    co_await std::move(removed);
}

std::unique_ptr<FolderFiles> standardFolderFiles()
{
    std::unique_ptr<StoredFiles> made = defaultStoredFiles();
    // Tested while made still owns the object, so the throw below destroys it properly. Ownership
    // moves to the returned pointer only after that.
    auto* folder = dynamic_cast<FolderFiles*>(made.get());
    if (!folder)
        throw std::logic_error("The stored files are expected in a folder");
    made.release();
    return std::unique_ptr<FolderFiles>(folder);
}

} // namespace

FileStore::FileStore(AppDatabase& database, std::unique_ptr<FolderFiles> stored, std::function<QString()> newId)
    : database_(database)
    , stored_(std::move(stored))
    , newId_(std::move(newId))
    , reserved_(std::make_shared<StoredNameReservations>())
{
}

// The coroutine gets its own copy of newId_ and a share of reserved_, while the database and the
// folder are passed by reference.
QFuture<void> FileStore::attach(PickedFile file, std::optional<QString> kind, std::optional<QString> serviceId,
                                QString vehicleId)
{
    return toFuture(attachSteps(database_, *stored_, newId_, reserved_, std::move(file), std::move(kind),
                                std::move(serviceId), std::move(vehicleId)));
}

QFuture<std::vector<std::exception_ptr>> FileStore::attachAll(QStringList paths, std::optional<QString> kind,
                                                              std::optional<QString> serviceId, QString vehicleId)
{
    return toFuture(attachAllSteps(database_, *stored_, newId_, reserved_, std::move(paths), std::move(kind),
                                   std::move(serviceId), std::move(vehicleId)));
}

QFuture<void> FileStore::remove(Document document)
{
    return toFuture(removeDocument(database_, *stored_, std::move(document)));
}

QFuture<void> FileStore::removeFiles(std::vector<QString> names)
{
    return toFuture(removeEach(*stored_, std::move(names)));
}

QFuture<void> FileStore::removeLeftOverFiles(std::vector<QString> names)
{
    return toFuture(removeEachLoggingFailures(*stored_, std::move(names)));
}

QFuture<bool> FileStore::open(const Document& document)
{
    return stored_->open(document.fileName);
}

QFuture<std::optional<QByteArray>> FileStore::read(const Document& document)
{
    return stored_->read(document.fileName);
}

FileStore& files()
{
    static FileStore* store = nullptr;
    return processWide(store, [] { return new FileStore(db(), standardFolderFiles()); });
}

// "C:\docs\bill.pdf" gives "bill.pdf". A name that ends in a slash gives an empty text.
QString pickedBaseName(const QString& pickedName)
{
    QString name = pickedName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return name.section(QLatin1Char('/'), -1);
}

// "1a2b3c4d-77" with "a:b.pdf" gives "1a2b3c4d-a_b.pdf". Different ids may share their first 8
// characters, so the result is not unique by itself; chooseStoredName checks that.
QString storedFileName(const QString& documentId, const QString& baseName)
{
    QString safe;
    safe.reserve(baseName.size());
    for (const QChar c : baseName) {
        // Control characters are refused along with the listed ones. Both halves of a surrogate
        // pair pass unchanged, so characters outside the basic plane survive.
        const bool refused = c.unicode() < 0x20 || QStringView(u"<>:\"/\\|?*").contains(c);
        safe.append(refused ? QLatin1Char('_') : c);
    }
    return fitStoredFileName(documentId.left(8) + QLatin1Char('-') + safe);
}

// With 300 letters "a" and ".pdf", the extension keeps its 4 bytes and the stem is cut to 251,
// which makes 255. The cut is at the stem's end, so the id at the front remains. Only the stem
// gives way, so maxBytes must leave room for an extension of up to 32 bytes.
QString fitStoredFileName(const QString& name, int maxBytes)
{
    if (utf8Length(name) <= maxBytes)
        return name;
    // Too long for the file system: shorten the part before the extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The 32 bytes include the dot. A longer ending counts as part of the stem and is cut with it.
    const QString extension = dot > 0 && utf8Length(QStringView(name).mid(dot)) <= 32 ? name.mid(dot) : QString();
    const QString stem = name.left(name.size() - extension.size());
    return cutToBytes(stem, maxBytes - utf8Length(extension)) + extension;
}

bool isImage(const QString& name)
{
    // Here a leading dot does count, so ".png" alone is an image, although withoutExtension treats
    // it as a name without extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    static const QStringList images = {QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png"),
                                       QStringLiteral(".gif"), QStringLiteral(".bmp"),  QStringLiteral(".webp")};
    return images.contains(name.mid(dot).toLower());
}

// The first match wins, so the order matters: "insurance receipt.pdf" is Insurance. Words come
// before the extension, so "receipt.jpg" is a Receipt and not a Photo. forService decides only
// when nothing in the name does.
QString guessKind(const QString& name, bool forService)
{
    const QString lower = name.toLower();
    const auto has = [&](const char* word) { return lower.contains(QLatin1String(word)); };
    if (has("registration") || has("regist"))
        return QStringLiteral("Registration");
    if (has("insurance") || has("policy"))
        return QStringLiteral("Insurance");
    if (has("title"))
        return QStringLiteral("Title");
    if (has("warranty"))
        return QStringLiteral("Warranty");
    if (has("manual"))
        return QStringLiteral("Manual");
    if (has("receipt") || has("invoice"))
        return QStringLiteral("Receipt");
    if (isImage(name))
        return QStringLiteral("Photo");
    return forService ? QStringLiteral("Receipt") : QStringLiteral("Other");
}

// Units are steps of 1024: 26,214,400 bytes are 25.0 MB, while 1,048,575 bytes, one short of a
// megabyte, are still given in KB.
QString formatSize(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes >= 1024 * 1024)
        return formatFixed(double(bytes) / (1024.0 * 1024.0), 1) + QStringLiteral(" MB");
    return formatFixed(double(bytes) / 1024.0, 0) + QStringLiteral(" KB");
}

} // namespace ulvek
