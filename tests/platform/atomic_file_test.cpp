/*
 * Checks that a file written by writeFileAtomically, or an archive committed by ZipWriter, ends up
 * whole under its final name with nothing temporary left beside it. Each test works in a
 * QTemporaryDir of its own, so a listing of that folder shows exactly what the write left. The
 * cases are plain replacement, a reader holding the target open, targets that cannot be written,
 * and archives over an older file or under a non-ASCII path.
 */
#include "platform/atomic_file.h"
#include "platform/zip_archive.h"

#include "support/async.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <gtest/gtest.h>

using namespace ulvek;

namespace {

// A file that cannot be opened gives a marker instead of empty bytes, so a missing file cannot
// pass for the empty one a test expects.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Hidden and system entries count too, so a temporary file cannot escape the check by its name or
// attributes. Sorting by name lets the whole list be compared.
QStringList everythingIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST(AtomicFile, WritesAndReplacesLeavingOnlyTheFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("prefs.json"));
    writeFileAtomically(path, "first");
    EXPECT_EQ(contentOf(path), "first");
    // Replacing an existing file is what Windows refuses while the temporary file is still open.
    writeFileAtomically(path, "second, longer");
    // Empty content is a write like any other: the file stays, with nothing of the longer text
    // left in it.
    writeFileAtomically(path, QByteArray());
    EXPECT_EQ(contentOf(path), QByteArray());
    EXPECT_EQ(everythingIn(folder.path()), QStringList{QStringLiteral("prefs.json")});
}

TEST(AtomicFile, ReplacesAFileThatAReaderHoldsOpenForAMoment)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("quendle.json"));
    writeFileAtomically(path, "old");
    // Opened as most programs open a file: Windows refuses to move another over it while it is open.
    auto reader = std::make_unique<QFile>(path);
    ASSERT_TRUE(reader->open(QIODevice::ReadOnly));
    // The write runs on another thread because this one holds the reader: where the move has to
    // wait for the release, a direct call would keep this thread from ever reaching it.
    QFuture<void> writing = QtConcurrent::run([path] { writeFileAtomically(path, "new"); });
    // Let go once the new content waits beside it, ready to be moved.
    const auto waitsBeside = [&] {
        // Where a file can be moved over an open one, the write may finish before its partial file
        // is ever seen, so finishing also ends the wait.
        return writing.isFinished() ||
            everythingIn(folder.path()).filter(QLatin1String(partialWritePrefix)).size() == 1;
    };
    ASSERT_TRUE(ulvek::test::spinUntil(waitsBeside, 30000));
    reader.reset();
    // Releasing the reader only makes the move possible; the content is checked once the write has
    // ended.
    ulvek::test::await(writing);
    EXPECT_EQ(contentOf(path), "new");
    EXPECT_EQ(everythingIn(folder.path()), QStringList{QStringLiteral("quendle.json")});
}

TEST(AtomicFile, FailureNamesThePathKeepsTheOldAndLeavesNothingBehind)
{
    QTemporaryDir folder;
    const QString blocked = folder.filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(QDir().mkdir(blocked));
    // The file inside keeps the folder from being replaced as an empty one could be, and shows
    // below that the failed write left it alone.
    ASSERT_TRUE(QFile(blocked + QStringLiteral("/inside")).open(QIODevice::WriteOnly));
    // The parent folder does not exist, and the listing below shows that the write does not create
    // it.
    const QString missingFolder = folder.filePath(QStringLiteral("gone/prefs.json"));
    for (const QString& path : {blocked, missingFolder}) {
        try {
            writeFileAtomically(path, "new");
            ADD_FAILURE() << "wrote " << path.toStdString();
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(path.toStdString()), std::string::npos) << error.what();
        }
    }
    EXPECT_EQ(everythingIn(folder.path()), QStringList{QStringLiteral("blocked")});
    EXPECT_EQ(everythingIn(blocked), QStringList{QStringLiteral("inside")});
}

TEST(AtomicFile, ArchiveReplacesAnOlderOneAndReadsBack)
{
    QTemporaryDir folder;
    const QString source = folder.filePath(QStringLiteral("note.txt"));
    writeFileAtomically(source, "inside the archive");
    const QString archive = folder.filePath(QStringLiteral("backup.zip"));
    writeFileAtomically(archive, "an older file in the way");
    {
        // The writer is gone before the folder is listed and the archive is opened for reading.
        ZipWriter writer(archive);
        ASSERT_TRUE(writer.addFile(QStringLiteral("files/note.txt"), source, 0644));
        writer.commit();
    }
    EXPECT_EQ(everythingIn(folder.path()), (QStringList{QStringLiteral("backup.zip"), QStringLiteral("note.txt")}));
    ZipReader reader(archive);
    // Stops here on an empty archive, since front() below needs an entry.
    ASSERT_EQ(reader.entries().size(), 1u);
    const QString extracted = folder.filePath(QStringLiteral("extracted.txt"));
    reader.extract(reader.entries().front(), extracted);
    EXPECT_EQ(contentOf(extracted), "inside the archive");
}

TEST(AtomicFile, ArchiveIntoAFolderWithAWideName)
{
    // libzip reads names in its own encoding on each system; a user folder need not be ASCII.
    QTemporaryDir root;
    // Accented Latin and East Asian characters together fit no single Latin code page, so a
    // conversion through one would lose part of the path.
    const QString folder = root.filePath(QStringLiteral("S\u00f8ren \u6771\u4eac"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString source = folder + QStringLiteral("/r\u00e9sum\u00e9.txt");
    writeFileAtomically(source, "wide");
    const QString archive = folder + QStringLiteral("/b\u00e4ckup.zip");
    {
        ZipWriter writer(archive);
        ASSERT_TRUE(writer.addFile(QStringLiteral("files/x.txt"), source, 0644));
        writer.commit();
    }
    ZipReader reader(archive);
    ASSERT_EQ(reader.entries().size(), 1u);
    reader.extract(reader.entries().front(), folder + QStringLiteral("/out.txt"));
    EXPECT_EQ(contentOf(folder + QStringLiteral("/out.txt")), "wide");
}
