#include "platform/settings.h"
#include "data/db/process_wide.h"

#include "build_settings.h"
#include "data/db/errors.h"
#include "data/db/locations.h"
#include "platform/application_folder.h"
#include "platform/atomic_file.h"
#ifdef Q_OS_WIN
#include "platform/windows/version_info.h"
#include "platform/windows/windows_secret.h"
#else
#include "platform/secret_service_lock.h"
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QStringDecoder>
#include <QThreadPool>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <type_traits>

namespace ulvek {

namespace {

constexpr QFileDevice::Permissions ordinaryPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
// Sign-in tokens: nobody but the user, even when no lock is in force.
constexpr QFileDevice::Permissions privatePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions privateFolderPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

[[noreturn]] void failIo(const QString& what, const QString& path, const QString& why)
{
    throw std::runtime_error(QStringLiteral("Cannot %1 %2: %3").arg(what, path, why).toStdString());
}

// Setting names come from the program, never from the user; anything but a plain file name is a bug.
void checkName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(u'\0')))
        throw ArgumentError("name", "not a setting name", name.toStdString());
}

QString folderPath(const QString& folder, const QString& which)
{
    if (folder.isEmpty())
        throw std::runtime_error(
            QStringLiteral("Cannot keep settings: there is no %1 folder").arg(which).toStdString());
    return folder;
}

QByteArray readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        failIo(QStringLiteral("read"), path, file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        failIo(QStringLiteral("read"), path, file.errorString());
    return bytes;
}

// Strict: a cut sequence, an overlong form or a surrogate is an error, not a replacement character. A
// byte-order mark is kept as the text's first character, as written.
QString decodeUtf8(const QByteArray& bytes, const QString& path)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw FormatError(QStringLiteral("Cannot read %1: it is not UTF-8 text").arg(path).toStdString());
    return text;
}

void makePrivateFolder(const QString& folder)
{
    if (!QDir().mkpath(folder))
        failIo(QStringLiteral("create"), folder, QStringLiteral("the folder could not be made"));
    constexpr QFileDevice::Permissions everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
        QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if ((QFileInfo(folder).permissions() & everyone) != privateFolderPermissions &&
        !QFile::setPermissions(folder, privateFolderPermissions))
        failIo(QStringLiteral("protect"), folder, QStringLiteral("its permissions could not be set"));
}

// Runs jobs on the thread pool one at a time, in the order they were queued.
class WorkQueue : public std::enable_shared_from_this<WorkQueue> {
public:
    // The future rethrows the work's own exception.
    template<class F>
    auto run(F work) -> QFuture<std::invoke_result_t<F&>>
    {
        using Result = std::invoke_result_t<F&>;
        auto promise = std::make_shared<QPromise<Result>>();
        promise->start();
        QFuture<Result> future = promise->future();
        std::function<void()> job = [promise, work = std::move(work)]() mutable {
            try {
                if constexpr (std::is_void_v<Result>)
                    work();
                else
                    promise->addResult(work());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        };
        bool startDraining = false;
        {
            const std::lock_guard lock(mutex_);
            queued_.push_back(std::move(job));
            startDraining = !std::exchange(draining_, true);
        }
        if (startDraining)
            QThreadPool::globalInstance()->start([self = shared_from_this()] { self->drain(); });
        return future;
    }

private:
    void drain()
    {
        for (;;) {
            std::function<void()> next;
            {
                const std::lock_guard lock(mutex_);
                if (queued_.empty()) {
                    draining_ = false;
                    return;
                }
                next = std::move(queued_.front());
                queued_.pop_front();
            }
            next();
        }
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> queued_;
    bool draining_ = false;
};

} // namespace

bool isPrivateSetting(const QString& name)
{
    return name.startsWith(QLatin1String(privateSettingPrefix));
}

QString privateSettingsFolder(const QString& appData, const QString& company, const QString& product,
                              const QString& programPath)
{
    const std::optional<std::string> folder =
        windows::applicationDataFolder(appData.toStdString(), company.toStdString(), product.toStdString(),
                                       windows::fileNameWithoutExtension(programPath.toStdString()), {}, '/');
    return folder ? QString::fromStdString(*folder) : QString();
}

SettingsFolders SettingsFolders::standard(const Locations& locations)
{
#ifdef Q_OS_WIN
    // The names come from the running program's version block.
    const windows::VersionNames names = windows::runningProgramNames();
    const QString company = QString::fromStdString(names.companyName);
    const QString product = QString::fromStdString(names.productName);
#else
    const QString company = QString::fromUtf8(build::companyName);
    const QString product = QString::fromUtf8(build::productName);
#endif
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    return {locations.documents, privateSettingsFolder(locations.appData, company, product, program)};
}

struct SettingsStore::State {
    // The store's file work, one job at a time in the order it was asked for: two saves on the pool
    // side by side could land in either order, and a load sealing a plain value could write over a
    // newer save.
    std::shared_ptr<WorkQueue> queue = std::make_shared<WorkQueue>();
    SettingsFolders folders;
    SettingLockFinder findLock;
    std::once_flag lockFound;
    std::optional<SettingLock> lock;

    // Whether a lock is in force is settled once per store: a lock appearing later would leave some
    // private values sealed and others plain.
    const std::optional<SettingLock>& lockInForce()
    {
        std::call_once(lockFound, [this] {
            lock = findLock();
            findLock = nullptr;
        });
        return lock;
    }

    // The file of a setting, after moving a private one left in Documents by an older version.
    QString settingsFile(const QString& name)
    {
        checkName(name);
        if (!isPrivateSetting(name))
            return QDir(folderPath(folders.documents, QStringLiteral("Documents"))).filePath(name);
        const QString folder = folderPath(folders.privateSettings, QStringLiteral("application-data"));
        const QString privateFile = QDir(folder).filePath(name);
        if (folders.documents.isEmpty() || QFileInfo::exists(privateFile))
            return privateFile;
        const QString olderFile = QDir(folders.documents).filePath(name);
        if (!QFileInfo::exists(olderFile))
            return privateFile;
        // Copy, then delete: until the delete succeeds the value exists twice, never nowhere.
        const QByteArray bytes = readWhole(olderFile);
        makePrivateFolder(folder);
        writeFileAtomically(privateFile, bytes, privatePermissions);
        QFile older(olderFile);
        if (!older.remove())
            failIo(QStringLiteral("delete"), olderFile, older.errorString());
        return privateFile;
    }

    void write(const QString& name, const QString& path, const QString& text)
    {
        if (isPrivateSetting(name)) {
            makePrivateFolder(QFileInfo(path).path());
            writeFileAtomically(path, text.toUtf8(), privatePermissions);
        } else {
            const QString folder = QFileInfo(path).path();
            if (!QDir().mkpath(folder))
                failIo(QStringLiteral("create"), folder, QStringLiteral("the folder could not be made"));
            writeFileAtomically(path, text.toUtf8(), ordinaryPermissions);
        }
    }

    void save(const QString& name, const QString& text)
    {
        const SettingLock* sealing = nullptr;
        if (isPrivateSetting(name) && !text.isEmpty()) {
            if (const std::optional<SettingLock>& inForce = lockInForce())
                sealing = &*inForce;
        }
        const QString path = settingsFile(name);
        // Protected before anything is written, so a refusal leaves the old value in place.
        write(name, path, sealing ? sealing->protect(text) : text);
    }

    std::optional<QString> load(const QString& name)
    {
        const QString path = settingsFile(name);
        if (!QFileInfo::exists(path))
            return std::nullopt;
        const QString content = decodeUtf8(readWhole(path), path);
        if (!isPrivateSetting(name) || content.isEmpty())
            return content;
        const std::optional<SettingLock>& inForce = lockInForce();
        if (!inForce)
            return content;
        if (content.startsWith(inForce->prefix))
            return inForce->unprotect(content);
        // A plain value from an older version or copied in by hand: seal it where it lies.
        write(name, path, inForce->protect(content));
        return content;
    }
};

SettingsStore::SettingsStore(SettingsFolders folders, std::optional<SettingLock> lock)
    : SettingsStore(std::move(folders), SettingLockFinder([lock = std::move(lock)] { return lock; }))
{
}

SettingsStore::SettingsStore(SettingsFolders folders, SettingLockFinder findLock) : state_(std::make_shared<State>())
{
    state_->folders = std::move(folders);
    state_->findLock = std::move(findLock);
}

QFuture<void> SettingsStore::save(const QString& name, const QString& text)
{
    // The job holds the state, not the store, so a store may go away with work in flight.
    return state_->queue->run([state = state_, name, text] { state->save(name, text); });
}

QFuture<std::optional<QString>> SettingsStore::load(const QString& name)
{
    return state_->queue->run([state = state_, name] { return state->load(name); });
}

const SettingsFolders& SettingsStore::folders() const
{
    return state_->folders;
}

#ifdef Q_OS_WIN
SettingLock windowsSettingLock()
{
    const std::string_view entropy = build::dataProtectionEntropy;
    return {
        QString::fromLatin1(windows::WindowsSecret::prefix.data(), qsizetype(windows::WindowsSecret::prefix.size())),
        [entropy](const QString& text) {
            return QString::fromStdString(windows::WindowsSecret::protect(text.toStdString(), entropy));
        },
        [entropy](const QString& stored) -> std::optional<QString> {
            const auto text = windows::WindowsSecret::unprotect(stored.toStdString(), entropy);
            return text ? std::optional(QString::fromStdString(*text)) : std::nullopt;
        }};
}
#endif

SettingsStore& defaultSettingsStore()
{
    static SettingsStore* store = nullptr;
    return processWide(store, [] {
#ifdef Q_OS_WIN
        return new SettingsStore(SettingsFolders::standard(Locations::standard()), windowsSettingLock());
#else
        return new SettingsStore(SettingsFolders::standard(Locations::standard()),
                                 SettingLockFinder([] { return secretServiceLock(); }));
#endif
    });
}

QFuture<void> saveSetting(const QString& name, const QString& text)
{
    return defaultSettingsStore().save(name, text);
}

QFuture<std::optional<QString>> loadSetting(const QString& name)
{
    return defaultSettingsStore().load(name);
}

} // namespace ulvek
