#pragma once

#include "data/db/write_whole.h"

#include <QByteArray>
#include <QFile>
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
// Deletes a file (never a folder); one already gone is no failure. False when that fails, with errno
// telling why. On Windows both wait out a reader that holds the file open for a moment.
bool removeFile(const QString& path);

// A new file under a fresh name that starts with namePrefix, which commit() makes durable and moves over
// the destination. Removed when it goes uncommitted. Unlike QTemporaryFile it really closes its handle
// before the move: Windows refuses to move a file that is still open.
class ReplacementFile {
public:
    // Throws std::runtime_error when no file can be made.
    ReplacementFile(QString destination, const QString& namePrefix);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    QFile& file() { return file_; }
    // Throws std::runtime_error; the destination is then as it was.
    void commit(QFileDevice::Permissions permissions);

private:
    [[noreturn]] void fail(const QString& why) const;

    QString destination_;
    QFile file_;
    bool committed_ = false;
};

} // namespace ulvek
