#include "platform/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace ulvek {

namespace {

#ifdef Q_OS_WIN
// About two seconds in all before a move over a target that stays open is given up.
constexpr int replaceAttempts = 100;
constexpr DWORD replaceRetryMs = 20;
#endif

QString randomSuffix()
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    return suffix;
}

bool syncToDisk(QFile& file)
{
#ifdef Q_OS_WIN
    return ::_commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

} // namespace

ReplacementFile::ReplacementFile(QString destination, const QString& namePrefix) : destination_(std::move(destination))
{
    // A name already taken, even by a file that is being written right now, is passed over.
    for (int attempt = 0; attempt < 100; ++attempt) {
        file_.setFileName(namePrefix + randomSuffix());
        if (file_.open(QIODevice::ReadWrite | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return;
        if (!file_.exists())
            fail(file_.errorString());
    }
    fail(QStringLiteral("no free temporary name beside it"));
}

ReplacementFile::~ReplacementFile()
{
    if (!committed_) {
        file_.close();
        file_.remove();
    }
}

void ReplacementFile::commit(QFileDevice::Permissions permissions)
{
    if (!file_.flush())
        fail(file_.errorString());
    if (!syncToDisk(file_))
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (!file_.setPermissions(permissions))
        fail(file_.errorString());
    file_.close();
    if (!replaceFile(file_.fileName(), destination_))
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    committed_ = true;
}

void ReplacementFile::fail(const QString& why) const
{
    throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(destination_, why).toStdString());
}

void writeFileAtomically(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions)
{
    ReplacementFile replacement(path, QFileInfo(path).dir().filePath(QLatin1String(partialWritePrefix)));
    if (!writeWhole(replacement.file(), bytes.constData(), bytes.size()))
        throw std::runtime_error(
            QStringLiteral("Cannot write %1: %2").arg(path, replacement.file().errorString()).toStdString());
    replacement.commit(permissions);
}

#ifdef Q_OS_WIN
namespace {

// A reader that has the file open without sharing its deletion (most programs open files so, Qt too)
// makes a move over it or its deletion fail until it lets go, so a short read elsewhere is waited out.
template<class Attempt>
bool waitingOutReaders(Attempt attempt)
{
    for (int i = 0; i < replaceAttempts; ++i) {
        if (attempt())
            return true;
        const DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)
            break;
        Sleep(replaceRetryMs);
    }
    errno = EACCES;
    return false;
}

const wchar_t* nativePath(const QString& native)
{
    return reinterpret_cast<const wchar_t*>(native.utf16());
}

} // namespace
#endif

bool replaceFile(const QString& from, const QString& to)
{
#ifdef Q_OS_WIN
    // rename() on Windows refuses an existing target.
    const QString source = QDir::toNativeSeparators(from);
    const QString target = QDir::toNativeSeparators(to);
    return waitingOutReaders([&] {
        return MoveFileExW(nativePath(source), nativePath(target), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    });
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

bool removeFile(const QString& path)
{
#ifdef Q_OS_WIN
    const QString native = QDir::toNativeSeparators(path);
    return waitingOutReaders([&] { return DeleteFileW(nativePath(native)) || GetLastError() == ERROR_FILE_NOT_FOUND; });
#else
    return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
#endif
}

bool isPartialWrite(const QString& fileName)
{
    return fileName.startsWith(QLatin1String(partialWritePrefix));
}

} // namespace ulvek
