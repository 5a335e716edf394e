#include "platform/stored_files.h"

#include "data/db/errors.h"
#include "platform/atomic_file.h"
#include "platform/file_manager.h"
#include "data/db/locations.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "platform/background.h"

namespace ulvek {

namespace {

// Attachments are documents, never programs: no execute bit for anyone.
constexpr QFileDevice::Permissions storedFilePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

[[noreturn]] void failIo(const QString& what, const QString& path, const QString& why)
{
    throw std::runtime_error(QStringLiteral("Cannot %1 %2: %3").arg(what, path, why).toStdString());
}

// The folder joined with the name's last component; refuses names that are no plain file name.
QString storedPath(const QString& folder, const QString& name)
{
    QString plain = name;
    plain.replace(QLatin1Char('\\'), QLatin1Char('/'));
    plain = plain.section(QLatin1Char('/'), -1);
    if (plain.isEmpty() || plain == QLatin1String(".") || plain == QLatin1String("..") ||
        plain.contains(QChar(u'\0')))
        throw ArgumentError("fileName", "not a stored file", name.toStdString());
    return QDir(folder).filePath(plain);
}

} // namespace

FileShell FileShell::standard()
{
    return {[](const QUrl& url) { return QDesktopServices::openUrl(url); },
            [](const QString& path) { ulvek::showInFileManager(path); }};
}

FolderFiles::FolderFiles(std::function<QString()> folder, FileShell shell)
    : folder_(std::move(folder)), shell_(std::move(shell))
{
}

QString FolderFiles::pathOf(const QString& name) const
{
    return storedPath(folder_(), name);
}

// The file work runs on the thread pool with its own copy of the folder function, so it does not
// depend on this object living until it is done.
QFuture<void> FolderFiles::write(const QString& name, const QByteArray& bytes)
{
    return inBackground([folder = folder_, name, bytes] {
        const QString path = folder();
        if (!QDir().mkpath(path))
            failIo(QStringLiteral("create"), path, QStringLiteral("the folder could not be made"));
        writeFileAtomically(storedPath(path, name), bytes, storedFilePermissions);
    });
}

QFuture<std::optional<QByteArray>> FolderFiles::read(const QString& name)
{
    return inBackground([folder = folder_, name]() -> std::optional<QByteArray> {
        QFile file(storedPath(folder(), name));
        if (!file.exists())
            return std::nullopt;
        if (!file.open(QIODevice::ReadOnly))
            failIo(QStringLiteral("read"), file.fileName(), file.errorString());
        return file.readAll();
    });
}

QFuture<std::vector<QString>> FolderFiles::names()
{
    return inBackground([folder = folder_] {
        std::vector<QString> names;
        const QStringList entries =
            QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
        for (const QString& entry : entries)
            if (!isPartialWrite(entry))
                names.push_back(entry);
        return names;
    });
}

QFuture<void> FolderFiles::remove(const QString& name)
{
    return inBackground([folder = folder_, name] {
        QFile file(storedPath(folder(), name));
        if (file.exists() && !file.remove())
            failIo(QStringLiteral("delete"), file.fileName(), file.errorString());
    });
}

QFuture<bool> FolderFiles::open(const QString& name)
{
    // The launcher and the file manager are spoken to from the UI thread.
    try {
        const QString path = pathOf(name);
        if (!QFileInfo::exists(path))
            return QtFuture::makeReadyFuture(false);
        if (runsAsProgram(path)) {
            shell_.showInFileManager(path);
            return QtFuture::makeReadyFuture(true);
        }
        return QtFuture::makeReadyFuture(shell_.openUrl(QUrl::fromLocalFile(path)));
    } catch (...) {
        QPromise<bool> failed;
        failed.start();
        failed.setException(std::current_exception());
        failed.finish();
        return failed.future();
    }
}

std::unique_ptr<StoredFiles> defaultStoredFiles()
{
    return std::make_unique<FolderFiles>([] {
        const QString documents = Locations::standard().documents;
        if (documents.isEmpty())
            throw std::runtime_error("The Documents folder was not found");
        return QDir(documents).filePath(QStringLiteral("garage_files"));
    });
}

bool runsAsProgram(const QString& path)
{
    QString last = path;
    last.replace(QLatin1Char('\\'), QLatin1Char('/'));
    last = last.section(QLatin1Char('/'), -1);
    // Windows ignores trailing dots and blanks when it opens a file.
    while (last.endsWith(QLatin1Char('.')) || last.endsWith(QLatin1Char(' ')))
        last.chop(1);
    if (last.contains(QLatin1Char(':')))
        return true;
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return true;
    static const QStringList safe = {
        QStringLiteral("pdf"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
        QStringLiteral("gif"),  QStringLiteral("webp"), QStringLiteral("bmp"),  QStringLiteral("heic"),
        QStringLiteral("heif"), QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("txt"),
        QStringLiteral("csv"),  QStringLiteral("docx"), QStringLiteral("xlsx"), QStringLiteral("pptx"),
        QStringLiteral("odt"),  QStringLiteral("ods")};
    return !safe.contains(last.mid(dot + 1).toLower());
}

} // namespace ulvek
