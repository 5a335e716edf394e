#include "platform/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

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
    // rename() replaces the target in one step; QFile::rename refuses an existing target.
    if (std::rename(QFile::encodeName(temporary.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    temporary.setAutoRemove(false);
}

bool isPartialWrite(const QString& fileName)
{
    return fileName.startsWith(QLatin1String(partialWritePrefix));
}

} // namespace ulvek
