#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace ulvek {

// Temporary files of an unfinished write start with this; folder listings skip them.
inline constexpr char partialWritePrefix[] = ".ulvek-partial-";

// Writes the whole file through a temporary file in the same folder renamed into place, so a crash or a
// full disk leaves either the old content or the new, never a truncated file. Throws std::runtime_error
// with the system's reason.
void writeFileAtomically(const QString& path, const QByteArray& bytes,
                         QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner);

bool isPartialWrite(const QString& fileName);

// Moves a file over another in one step, replacing it (QFile::rename refuses an existing target). False
// when that fails, with errno telling why.
bool replaceFile(const QString& from, const QString& to);

} // namespace ulvek
