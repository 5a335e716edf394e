#pragma once

#include "data/db/locations.h"

#include <QByteArray>
#include <QString>

// What the crash trials' child and their parent agree on: where a garage keeps its attached files, and
// what each of them holds, so that a file cut short shows.
namespace ulvek::test {

inline QString storedFolderOf(const Locations& locations)
{
    return locations.documents + QStringLiteral("/garage_files");
}

// The content of a file picked under this name: the name over and over, 16 KiB of it.
inline QByteArray attachmentBytes(const QString& picked)
{
    const QByteArray name = picked.toUtf8() + '\n';
    QByteArray bytes;
    while (bytes.size() < 16 * 1024)
        bytes += name;
    return bytes;
}

// What the stored file of an attached document holds: its name is the document id's first eight
// characters, "-" and the picked name.
inline QByteArray storedBytesOf(const QString& storedName)
{
    return attachmentBytes(storedName.mid(9));
}

} // namespace ulvek::test
