#include "data/stores/file_store.h"
#include "data/db/logging.h"
#include "data/db/process_wide.h"

#include "data/care/text_formats.h"
#include "data/db/task_future.h"
#include "platform/background.h"

#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <mutex>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <set>

namespace ulvek {

struct StoredNameReservations {
    std::mutex mutex;
    std::set<QString> names; // lower-cased: some file systems ignore case
};

namespace {

// Holds one stored name for an attach while it runs.
class Reservation {
public:
    Reservation() = default;
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    ~Reservation() { release(); }

    bool take(std::shared_ptr<StoredNameReservations> all, const QString& name)
    {
        release();
        const QString key = name.toLower();
        const std::lock_guard lock(all->mutex);
        if (!all->names.insert(key).second)
            return false;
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

int utf8Length(QStringView text)
{
    return int(text.toUtf8().size());
}

// Drops whole characters from the end until the text fits in the given number of UTF-8 bytes.
QString cutToBytes(QString text, int bytes)
{
    while (!text.isEmpty() && utf8Length(text) > bytes) {
        const bool pair = text.size() >= 2 && text.back().isLowSurrogate() && text[text.size() - 2].isHighSurrogate();
        text.chop(pair ? 2 : 1);
    }
    return text;
}

QString withoutExtension(const QString& baseName)
{
    const qsizetype dot = baseName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? baseName.left(dot) : baseName;
}

QCoro::Task<> attachSteps(AppDatabase& database, FolderFiles& stored, std::function<QString()> newId,
                          std::shared_ptr<StoredNameReservations> reservations, PickedFile file,
                          std::optional<QString> kind, std::optional<QString> serviceId, QString vehicleId)
{
    if (file.bytes.size() > attachLimitBytes)
        throw FileTooLarge();
    const QString base = pickedBaseName(file.name);

    // A name already used by a row (whose file may still be on its way from the sync) or by a file
    // gets a new id, so that the name keeps starting with the id.
    Reservation reservation;
    QString id;
    QString storedName;
    for (int attempt = 0;; ++attempt) {
        if (attempt == 16)
            throw std::runtime_error("No free stored name was found for " + base.toStdString());
        id = newId();
        storedName = storedFileName(id, base);
        if (!reservation.take(reservations, storedName))
            continue;
        QFuture<bool> named = database.run([storedName](Executor& executor) {
            const SqlValue name = storedName;
            return !executor
                        .customSelect("SELECT 1 FROM documents WHERE file_name = ? COLLATE NOCASE LIMIT 1",
                                      std::span(&name, 1))
                        .empty();
        });
        const bool isNamed = co_await named;
        if (isNamed)
            continue;
        QFuture<bool> present = inBackground([path = stored.pathOf(storedName)] { return QFileInfo::exists(path); });
        const bool isPresent = co_await present;
        if (!isPresent)
            break;
    }

    QFuture<void> written = stored.write(storedName, file.bytes);
    co_await written;
    std::exception_ptr failure;
    try {
        const bool forService = serviceId.has_value();
        QFuture<void> inserted = database.addDocument(
            DocumentsCompanion::insert(vehicleId, kind.value_or(guessKind(base, forService)), withoutExtension(base),
                                       storedName, base, id, serviceId, qint64(file.bytes.size())));
        co_await inserted;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            QFuture<void> removed = stored.remove(storedName);
            co_await removed;
        } catch (...) {
            // The insert's failure is the one to report.
        }
        std::rethrow_exception(failure);
    }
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

QFuture<void> FileStore::attach(PickedFile file, std::optional<QString> kind, std::optional<QString> serviceId,
                                QString vehicleId)
{
    return toFuture(attachSteps(database_, *stored_, newId_, reserved_, std::move(file), std::move(kind),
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

QFuture<PickedFile> readPickedFile(const QString& path)
{
    return inBackground([path] {
        QFile file(path);
        if (file.size() > attachLimitBytes)
            throw FileTooLarge();
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()).toStdString());
        // One byte more than allowed tells a file that grew since it was measured.
        QByteArray bytes = file.read(attachLimitBytes + 1);
        if (bytes.size() > attachLimitBytes)
            throw FileTooLarge();
        if (file.error() != QFileDevice::NoError)
            throw std::runtime_error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()).toStdString());
        return PickedFile{QFileInfo(path).fileName(), std::move(bytes)};
    });
}

QString pickedBaseName(const QString& pickedName)
{
    QString name = pickedName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return name.section(QLatin1Char('/'), -1);
}

QString storedFileName(const QString& documentId, const QString& baseName)
{
    QString safe;
    safe.reserve(baseName.size());
    for (const QChar c : baseName) {
        const bool refused = c.unicode() < 0x20 || QStringView(u"<>:\"/\\|?*").contains(c);
        safe.append(refused ? QLatin1Char('_') : c);
    }
    return fitStoredFileName(documentId.left(8) + QLatin1Char('-') + safe);
}

QString fitStoredFileName(const QString& name, int maxBytes)
{
    if (utf8Length(name) <= maxBytes)
        return name;
    // Too long for the file system: shorten the part before the extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 && utf8Length(QStringView(name).mid(dot)) <= 32 ? name.mid(dot) : QString();
    const QString stem = name.left(name.size() - extension.size());
    return cutToBytes(stem, maxBytes - utf8Length(extension)) + extension;
}

bool isImage(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    static const QStringList images = {QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png"),
                                       QStringLiteral(".gif"), QStringLiteral(".bmp"),  QStringLiteral(".webp")};
    return images.contains(name.mid(dot).toLower());
}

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

QString formatSize(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes >= 1024 * 1024)
        return formatFixed(double(bytes) / (1024.0 * 1024.0), 1) + QStringLiteral(" MB");
    return formatFixed(double(bytes) / 1024.0, 0) + QStringLiteral(" KB");
}

} // namespace ulvek
