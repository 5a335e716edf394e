#include "platform/saved_file.h"

#include "platform/atomic_file.h"
#include "platform/background.h"

#include <QFileInfo>

namespace ulvek {

namespace {

// An export is a document for the user: readable by others, as the files beside it are.
constexpr QFileDevice::Permissions newFilePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

} // namespace

QString withExtension(const QString& path, const QString& extension)
{
    const QString ending = QLatin1Char('.') + extension;
    if (path.endsWith(ending, Qt::CaseInsensitive))
        return path;
    return path + ending;
}

QFuture<void> saveReplacing(QString path, QByteArray bytes)
{
    return inBackground([path = std::move(path), bytes = std::move(bytes)] {
        const QFileInfo target(path);
        // Replacing a file is refused where it may not be written, as Windows refuses to replace one that
        // another program holds open.
        if (target.exists() && !target.isWritable())
            throw SaveFailed(QStringLiteral("Cannot save %1: the file may not be written").arg(path).toStdString());
        try {
            writeFileAtomically(path, bytes, target.exists() ? target.permissions() : newFilePermissions);
        } catch (const std::runtime_error& failure) {
            throw SaveFailed(failure.what());
        }
    });
}

} // namespace ulvek
