#include "platform/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <unistd.h>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace ulvek {

void writeFileAtomically(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions)
{
    const QFileInfo target(path);
    QTemporaryFile temporary(target.dir().filePath(QLatin1String(partialWritePrefix) + QStringLiteral("XXXXXX")));
    const auto fail = [&](const QString& why) {
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(path, why).toStdString());
    };
    if (!temporary.open())
        fail(temporary.errorString());
    if (temporary.write(bytes) != bytes.size() || !temporary.flush())
        fail(temporary.errorString());
    if (::fsync(temporary.handle()) != 0)
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (!temporary.setPermissions(permissions))
        fail(temporary.errorString());
    temporary.close();
    if (!replaceFile(temporary.fileName(), path))
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    temporary.setAutoRemove(false);
}

bool replaceFile(const QString& from, const QString& to)
{
#ifdef Q_OS_WIN
    // rename() on Windows refuses an existing target.
    if (MoveFileExW(reinterpret_cast<const wchar_t*>(from.utf16()), reinterpret_cast<const wchar_t*>(to.utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    errno = EACCES;
    return false;
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

bool isPartialWrite(const QString& fileName)
{
    return fileName.startsWith(QLatin1String(partialWritePrefix));
}

} // namespace ulvek
