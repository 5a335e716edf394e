#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <stdexcept>

// Files saved where the user chose, outside the program's own folders.

namespace ulvek {

// The file could not be written there: the folder refuses it, the disk is full, or the file is
// read-only or held by another program. The message names the file and the system's reason.
class SaveFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The path, with "." and the extension added unless its name already ends with them (in any case), so
// that the file opens as what it is.
QString withExtension(const QString& path, const QString& extension);

// Writes the whole file through a temporary file beside it that replaces the file only once complete:
// a failure leaves an old file as it was and no partial file. A file that may not be written (read-only,
// or held by another program) is refused rather than replaced. Throws SaveFailed.
QFuture<void> saveReplacing(QString path, QByteArray bytes);

} // namespace ulvek
