#include "platform/stored_files.h"

#include "data/db/errors.h"
#include "data/db/locations.h"
#include "platform/atomic_file.h"
#include "platform/background.h"
#include "platform/file_manager.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <string_view>

#ifdef Q_OS_WIN
#include <QDirIterator>
#else
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
    if (plain.isEmpty() || plain == QLatin1String(".") || plain == QLatin1String("..") || plain.contains(QChar(u'\0')))
        throw ArgumentError("fileName", "not a stored file", name.toStdString());
    return QDir(folder).filePath(plain);
}

// A link is never followed: a link to a file outside would carry that file into a backup.
bool isPlainFile(const QFileInfo& entry)
{
    return !entry.isSymbolicLink() && !entry.isJunction() && entry.isFile();
}

// Only plain files: a pipe would block its reader for ever. A missing folder holds none; a folder that
// cannot be listed is an error, never an empty garage.
std::vector<QString> plainFilesIn(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.exists() && !info.isSymLink())
        return {};
    if (!info.isDir())
        failIo(QStringLiteral("list"), folder, QStringLiteral("it is not a folder"));
    std::vector<QString> names;
#ifdef Q_OS_WIN
    if (!QDir(folder).isReadable())
        failIo(QStringLiteral("list"), folder, QStringLiteral("the folder cannot be read"));
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        if (isPlainFile(entries.fileInfo()))
            names.push_back(entries.fileName());
    }
#else
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        failIo(QStringLiteral("list"), folder, QString::fromLocal8Bit(std::strerror(errno)));
    struct Closer {
        DIR* dir;
        ~Closer() { ::closedir(dir); }
    } closer{dir};
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                failIo(QStringLiteral("list"), folder, QString::fromLocal8Bit(std::strerror(errno)));
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat status { };
        if (::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue; // deleted meanwhile
            failIo(QStringLiteral("list"), folder, QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (S_ISREG(status.st_mode))
            names.push_back(QFile::decodeName(entry->d_name));
    }
#endif
    return names;
}

// Large enough that a copy is a few dozen calls, small enough that several copies at once cost no
// memory to speak of.
constexpr qint64 copyBlockBytes = qint64(1) << 20;

// Copies from the one open file into the other until the source ends or limit bytes are copied; gives
// the count copied.
qint64 copyAtMost(QFile& from, QFile& to, qint64 limit)
{
    qint64 copied = 0;
#ifdef Q_OS_LINUX
    // In the kernel, as cp does, so the bytes never pass through this process; file systems that cannot
    // copy so take the loop below.
    while (copied < limit) {
        const ssize_t count = ::copy_file_range(from.handle(), nullptr, to.handle(), nullptr,
                                                std::size_t(std::min(limit - copied, copyBlockBytes)), 0);
        if (count == 0)
            return copied;
        if (count > 0) {
            copied += count;
            continue;
        }
        const bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL;
        if (copied > 0 || !unsupported)
            failIo(QStringLiteral("copy"), from.fileName(), QString::fromLocal8Bit(std::strerror(errno)));
        break;
    }
#endif
    QByteArray block(copyBlockBytes, Qt::Uninitialized);
    while (copied < limit) {
        const qint64 count = from.read(block.data(), std::min(limit - copied, copyBlockBytes));
        if (count < 0)
            failIo(QStringLiteral("read"), from.fileName(), from.errorString());
        if (count == 0)
            break;
        if (to.write(block.constData(), count) != count)
            failIo(QStringLiteral("write"), to.fileName(), to.errorString());
        copied += count;
    }
    return copied;
}

QString madeFolder(const std::function<QString()>& folder)
{
    const QString path = folder();
    if (!QDir().mkpath(path))
        failIo(QStringLiteral("create"), path, QStringLiteral("the folder could not be made"));
    return path;
}

// Shared with the commit's background work, which may outlive the caller's handle.
class FolderIncoming : public IncomingFile {
public:
    FolderIncoming(const QString& path, const QString& folder)
        : replacement_(
              std::make_shared<ReplacementFile>(path, QDir(folder).filePath(QLatin1String(partialWritePrefix))))
    {
    }

    QIODevice& device() override { return replacement_->file(); }
    QFuture<void> commit() override
    {
        return inBackground([replacement = replacement_] { replacement->commit(storedFilePermissions); });
    }

private:
    std::shared_ptr<ReplacementFile> replacement_;
};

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
        const QString path = madeFolder(folder);
        writeFileAtomically(storedPath(path, name), bytes, storedFilePermissions);
    });
}

QFuture<std::optional<qint64>> FolderFiles::copyIn(const QString& name, const QString& sourcePath, qint64 maxBytes)
{
    return inBackground([folder = folder_, name, sourcePath, maxBytes]() -> std::optional<qint64> {
        QFile source(sourcePath);
        if (!source.open(QIODevice::ReadOnly))
            failIo(QStringLiteral("read"), sourcePath, source.errorString());
        if (source.size() > maxBytes)
            return std::nullopt;
        const QString path = madeFolder(folder);
        ReplacementFile replacement(storedPath(path, name), QDir(path).filePath(QLatin1String(partialWritePrefix)));
        // One byte more than allowed tells a file that grew since it was measured.
        const qint64 copied = copyAtMost(source, replacement.file(), maxBytes + 1);
        if (copied > maxBytes)
            return std::nullopt;
        replacement.commit(storedFilePermissions);
        return copied;
    });
}

std::unique_ptr<IncomingFile> FolderFiles::incoming(const QString& name)
{
    const QString path = madeFolder(folder_);
    return std::make_unique<FolderIncoming>(storedPath(path, name), path);
}

QFuture<std::optional<QByteArray>> FolderFiles::read(const QString& name)
{
    return inBackground([folder = folder_, name]() -> std::optional<QByteArray> {
        const QString path = storedPath(folder(), name);
        const QFileInfo entry(path);
        if (!entry.exists() && !entry.isSymLink())
            return std::nullopt;
        if (!isPlainFile(entry))
            failIo(QStringLiteral("read"), path, QStringLiteral("it is not a plain file"));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            failIo(QStringLiteral("read"), path, file.errorString());
        const qint64 size = file.size();
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            failIo(QStringLiteral("read"), path, file.errorString());
        if (bytes.size() < size)
            failIo(QStringLiteral("read"), path,
                   QStringLiteral("only %1 of its %2 bytes could be read").arg(bytes.size()).arg(size));
        return bytes;
    });
}

QFuture<std::vector<QString>> FolderFiles::names()
{
    return inBackground([folder = folder_] {
        std::vector<QString> names = plainFilesIn(folder());
        std::erase_if(names, [](const QString& name) { return isPartialWrite(name); });
        return names;
    });
}

QFuture<void> FolderFiles::remove(const QString& name)
{
    return inBackground([folder = folder_, name] {
        const QString path = storedPath(folder(), name);
        if (!removeFile(path))
            failIo(QStringLiteral("delete"), path, QString::fromLocal8Bit(std::strerror(errno)));
    });
}

QFuture<bool> FolderFiles::open(const QString& name)
{
    // The launcher and the file manager are spoken to from the UI thread.
    try {
        return QtFuture::makeReadyFuture(showFile(pathOf(name), shell_));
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
    static const QStringList safe = {QStringLiteral("pdf"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                     QStringLiteral("png"),  QStringLiteral("gif"),  QStringLiteral("webp"),
                                     QStringLiteral("bmp"),  QStringLiteral("heic"), QStringLiteral("heif"),
                                     QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("txt"),
                                     QStringLiteral("csv"),  QStringLiteral("docx"), QStringLiteral("xlsx"),
                                     QStringLiteral("pptx"), QStringLiteral("odt"),  QStringLiteral("ods")};
    return !safe.contains(last.mid(dot + 1).toLower());
}

bool showFile(const QString& path, const FileShell& shell)
{
    if (!QFileInfo::exists(path))
        return false;
    if (runsAsProgram(path)) {
        shell.showInFileManager(path);
        return true;
    }
    return shell.openUrl(QUrl::fromLocalFile(path));
}

} // namespace ulvek
