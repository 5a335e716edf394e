/*
 * Runs the document store against a real temporary directory, with the system's "open" and "show
 * in folder" actions replaced by recorders. Each test that touches the disk builds its own Folder,
 * so nothing carries over from one test to the next. The store answers names, read, write, remove
 * and open through futures; await hands back the value or throws the failure, so errors are
 * expected around await. pathOf and incoming answer directly instead. Several tests also look at
 * the directory behind the store's back, to see leftovers that names() would hide.
 */
#include "data/db/errors.h"
#include "platform/stored_files.h"
#include "support/async.h"
#include "support/unix_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>

using namespace ulvek;
using test::await;

namespace {

// Member order matters: path is built from root, and files must come after the members its
// callbacks use. The callbacks hold this, so an instance has to stay where it was built.
// Destruction runs backwards, so the store goes before the directory it works in.
struct Folder {
    QTemporaryDir root;
    // filePath only joins names and creates nothing, so a test starts with no folder until a
    // write, an incoming file or an mkpath makes it.
    QString path = root.filePath(QStringLiteral("garage_files"));
    std::vector<QUrl> opened;
    std::vector<QString> shown;
    FolderFiles files{[this] { return path; },
                      FileShell{[this](const QUrl& url) {
                                    // Answers true for any URL, so a false from open() can only
                                    // come from the store itself.
                                    opened.push_back(url);
                                    return true;
                                },
                                [this](const QString& file) { shown.push_back(file); }}};
};

} // namespace

TEST(StoredFiles, PathOfKeepsOnlyThePlainNameAndRefusesTheRest)
{
    Folder folder;
    // Both kinds of slash separate folders, on every platform, and only the part after the last
    // one is kept: "c:\x\b" becomes "b", and "../b" lands inside the folder instead of beside it.
    for (const char* name : {"a\\..\\b", "dir/b", "c:\\x\\b", "../b"})
        EXPECT_EQ(folder.files.pathOf(QString::fromLatin1(name)), folder.path + QStringLiteral("/b")) << name;
    EXPECT_EQ(folder.files.pathOf(QStringLiteral("dir/x.pdf")), folder.path + QStringLiteral("/x.pdf"));
    // Here nothing usable is left after the last separator: "dir/.." leaves "..", "a\." leaves "."
    // and "x/" leaves an empty name. QStringLiteral keeps the embedded NUL, so the last name
    // really has eight characters, while a C file call would stop after "nul".
    const QString refused[] = {QString(),
                               QStringLiteral("."),
                               QStringLiteral(".."),
                               QStringLiteral("dir/.."),
                               QStringLiteral("a\\."),
                               QStringLiteral("x/"),
                               QStringLiteral("nul\0.pdf")};
    for (const QString& name : refused) {
        // Caught by hand instead of with EXPECT_THROW, because the argument's name and the message
        // are checked too.
        try {
            folder.files.pathOf(name);
            ADD_FAILURE() << "accepted " << name.toStdString();
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.name(), "fileName");
            EXPECT_NE(std::string(error.what()).find("not a stored file"), std::string::npos);
        }
    }
}

TEST(StoredFiles, WriteReadNamesAndRemove)
{
    Folder folder;
    EXPECT_TRUE(await(folder.files.names()).empty()); // no folder yet
    EXPECT_FALSE(await(folder.files.read(QStringLiteral("a.pdf"))).has_value());
    await(folder.files.write(QStringLiteral("a.pdf"), "first"));
    // A second write under the same name replaces the first; the read below must give "second"
    // alone.
    await(folder.files.write(QStringLiteral("a.pdf"), "second"));
    // An empty document still exists: it is listed, and reading it gives empty bytes, not the
    // missing value that an absent file gives.
    await(folder.files.write(QStringLiteral("b.jpg"), QByteArray()));
    ASSERT_TRUE(QDir().mkpath(folder.path + QStringLiteral("/sub")));
    // A plain file with the name of an unfinished write. names() must leave it out, as it does the
    // folder "sub".
    QFile stray(folder.path + QStringLiteral("/.ulvek-partial-abc123"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();

    std::vector<QString> names = await(folder.files.names());
    // Sorted first, so the test does not depend on the order in which the directory is listed.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("a.pdf"), QStringLiteral("b.jpg")}));
    EXPECT_EQ(await(folder.files.read(QStringLiteral("a.pdf"))), QByteArray("second"));
    EXPECT_EQ(await(folder.files.read(QStringLiteral("b.jpg"))), QByteArray(""));

    const auto permissions = QFile::permissions(folder.path + QStringLiteral("/a.pdf"));
    EXPECT_FALSE(permissions & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));

    await(folder.files.remove(QStringLiteral("a.pdf")));
    await(folder.files.remove(QStringLiteral("a.pdf"))); // already gone: no error
    EXPECT_FALSE(await(folder.files.read(QStringLiteral("a.pdf"))).has_value());
    EXPECT_THROW(await(folder.files.write(QStringLiteral(".."), "x")), ArgumentError);
    EXPECT_TRUE(QDir(folder.path).exists()); // the folder was made before the name was refused
}

// A document being removed while a preview or another program reads it for a moment still goes
// (Windows refuses to delete a file that is open without shared deletion); a folder is never removed.
TEST(StoredFiles, RemoveWaitsOutAReaderAndLeavesFolders)
{
    Folder folder;
    await(folder.files.write(QStringLiteral("scan.jpg"), "pixels"));
    // Held by pointer so that reset() can close the file at a chosen moment.
    auto reader = std::make_unique<QFile>(folder.path + QStringLiteral("/scan.jpg"));
    ASSERT_TRUE(reader->open(QIODevice::ReadOnly));
    // The order is the point: removal starts while the file is open, the reader closes, and only
    // then is the result awaited. Awaiting before the reset would keep the file open for the whole
    // removal, since this same thread has to close it.
    QFuture<void> removing = folder.files.remove(QStringLiteral("scan.jpg"));
    reader.reset();
    await(removing);
    EXPECT_FALSE(QFile::exists(folder.path + QStringLiteral("/scan.jpg")));

    ASSERT_TRUE(QDir().mkpath(folder.path + QStringLiteral("/kept.pdf")));
    // A folder under a document's name is an error, unlike a missing file, which remove() accepts
    // silently.
    EXPECT_THROW(await(folder.files.remove(QStringLiteral("kept.pdf"))), std::runtime_error);
    EXPECT_TRUE(QDir(folder.path + QStringLiteral("/kept.pdf")).exists());
}

TEST(StoredFiles, FailedWriteLeavesNoPartialFile)
{
    Folder folder;
    // Makes the folder and gives it a document that the failed write must leave alone.
    await(folder.files.write(QStringLiteral("kept.pdf"), "kept"));
    // A folder where the file should go: the final rename fails, as on a full disk, after the bytes
    // were written to the temporary file.
    ASSERT_TRUE(QDir().mkpath(folder.path + QStringLiteral("/taken.pdf/inside")));
    EXPECT_THROW(await(folder.files.write(QStringLiteral("taken.pdf"), "lost")), std::runtime_error);
    // Hidden is needed because partial files start with a dot; without it a leftover would go
    // unnoticed. Files leaves out the folder "taken.pdf".
    EXPECT_EQ(QDir(folder.path).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kept.pdf")});
    EXPECT_EQ(await(folder.files.read(QStringLiteral("kept.pdf"))), QByteArray("kept"));
}

// A file written piece by piece keeps a temporary name until it is committed whole; one given up, or
// one whose commit fails, leaves the folder as it was.
TEST(StoredFiles, AnIncomingFileTakesItsNameOnlyWhenCommitted)
{
    Folder folder;
    // Lists the directory anew on each call and includes hidden files, so a temporary file counts
    // until it is gone.
    const auto entries = [&] { return QDir(folder.path).entryList(QDir::Files | QDir::Hidden); };
    {
        // The inner scope also destroys the object after its commit, which must not take the
        // committed file away again.
        const std::unique_ptr<IncomingFile> incoming = folder.files.incoming(QStringLiteral("scan.pdf"));
        incoming->device().write("first half, ");
        incoming->device().write("second half");
        EXPECT_TRUE(await(folder.files.names()).empty());
        EXPECT_FALSE(await(folder.files.read(QStringLiteral("scan.pdf"))).has_value());
        await(incoming->commit());
    }
    EXPECT_EQ(await(folder.files.read(QStringLiteral("scan.pdf"))), QByteArray("first half, second half"));
    const auto permissions = QFile::permissions(folder.path + QStringLiteral("/scan.pdf"));
    EXPECT_FALSE(permissions & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));

    {
        // Never committed: leaving the scope is what gives the file up.
        const std::unique_ptr<IncomingFile> givenUp = folder.files.incoming(QStringLiteral("scan.pdf"));
        givenUp->device().write("a newer download that broke off");
        // The two are the committed scan.pdf and the temporary file of this download. Once the
        // scope ends only scan.pdf may remain, which the entries() check further down confirms.
        EXPECT_EQ(entries().size(), 2);
    }
    ASSERT_TRUE(QDir().mkpath(folder.path + QStringLiteral("/taken.pdf/inside")));
    {
        const std::unique_ptr<IncomingFile> blocked = folder.files.incoming(QStringLiteral("taken.pdf"));
        blocked->device().write("lost");
        EXPECT_THROW(await(blocked->commit()), std::runtime_error);
    }
    EXPECT_EQ(entries(), QStringList{QStringLiteral("scan.pdf")});
    // Still the committed bytes: the abandoned download had the same name but never replaced them.
    EXPECT_EQ(await(folder.files.read(QStringLiteral("scan.pdf"))), QByteArray("first half, second half"));
    // A bad name is refused by the call itself, before there is anything to write to.
    EXPECT_THROW(folder.files.incoming(QStringLiteral("..")), ArgumentError);
}

TEST(StoredFiles, RunsAsProgram)
{
    // Only known document kinds count as harmless, so an archive or a name without an extension is
    // true as well. Dots and spaces at the end are ignored: "x.pdf." is judged as a PDF, "x." has
    // no extension left, and in "x.pdf .exe" the last extension decides. ".pdf" is all name and no
    // extension, and a colon after the extension makes it an unknown one.
    const std::pair<const char*, bool> cases[] = {
        {"PHOTO.JPG", false},   {"x.pdf.", false},      {"x.pdf ", false},
        {"scan.heic", false},   {"report.docx", false}, {"folder\\x.csv", false},
        {"setup.exe", true},    {"README", true},       {"archive.zip", true},
        {"x.pdf:stream", true}, {".pdf", true},         {"x.lnk", true},
        {"x.pdf .exe", true},   {"x.", true},
    };
    for (const auto& [name, runs] : cases)
        EXPECT_EQ(runsAsProgram(QString::fromLatin1(name)), runs) << name;
}

TEST(StoredFiles, OpenHandsDocumentsToTheirProgramAndOnlyShowsWhatCouldRun)
{
    Folder folder;
    await(folder.files.write(QStringLiteral("r.pdf"), "%PDF"));
    await(folder.files.write(QStringLiteral("tool.exe"), "MZ"));
    EXPECT_TRUE(await(folder.files.open(QStringLiteral("r.pdf"))));
    // True here means that the file was shown, not started; the sizes below prove that each file
    // reached just one recorder.
    EXPECT_TRUE(await(folder.files.open(QStringLiteral("tool.exe"))));
    // A missing file gives false and reaches neither recorder.
    EXPECT_FALSE(await(folder.files.open(QStringLiteral("missing.pdf"))));
    ASSERT_EQ(folder.opened.size(), 1u);
    EXPECT_EQ(folder.opened.front(), QUrl::fromLocalFile(folder.path + QStringLiteral("/r.pdf")));
    ASSERT_EQ(folder.shown.size(), 1u);
    EXPECT_EQ(folder.shown.front(), folder.path + QStringLiteral("/tool.exe"));
}

namespace {

// The link is made at path and may point to something that does not exist. ASSERT_TRUE returns
// only from this helper, so the calling test carries on after a failure.
void link(const QString& target, const QString& path)
{
    ASSERT_TRUE(QFile::link(target, path)) << path.toStdString();
}

} // namespace

TEST(StoredFiles, OnlyPlainFilesAreStoredFilesAndNoLinkIsFollowed)
{
    Folder folder;
    await(folder.files.write(QStringLiteral("plain.pdf"), "plain"));
    // Lies in the temporary directory but next to the store's folder, so only a followed link
    // could reach it.
    const QString outside = folder.root.filePath(QStringLiteral("outside.txt"));
    QFile secret(outside);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly) && secret.write("not the garage's") > 0);
    secret.close();
    const auto in = [&](const char* name) { return folder.path + QLatin1Char('/') + QLatin1String(name); };
    // Opening a pipe for reading normally blocks until a writer comes, so a store that simply
    // opened it would hang here.
    test::makeFifo(in("pipe.pdf"));
    link(outside, in("outside.pdf"));
    // Nothing ever creates gone.pdf. Reading the link is refused as not a plain file, while
    // reading "gone.pdf" itself is simply a missing document.
    link(in("gone.pdf"), in("dangling.pdf"));
    link(folder.root.path(), in("folder-link"));
    ASSERT_TRUE(QDir().mkpath(in("sub")));

    EXPECT_EQ(await(folder.files.names()), std::vector<QString>{QStringLiteral("plain.pdf")});
    // Reading one of them by name is refused, and never waits on the pipe.
    for (const char* name : {"pipe.pdf", "outside.pdf", "dangling.pdf", "folder-link", "sub"}) {
        try {
            await(folder.files.read(QString::fromLatin1(name)));
            ADD_FAILURE() << name << " was read";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("not a plain file"), std::string::npos) << error.what();
        }
    }
    EXPECT_EQ(await(folder.files.read(QStringLiteral("plain.pdf"))), QByteArray("plain"));
    EXPECT_FALSE(await(folder.files.read(QStringLiteral("gone.pdf"))).has_value());
}

TEST(StoredFiles, AFolderThatCannotBeListedIsAnErrorNotAnEmptyList)
{
    Folder folder;
    // Each entry puts something at the folder's path that cannot be listed. A path with nothing
    // there is different: that gives an empty list, as WriteReadNamesAndRemove checks.
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a file in the folder's place",
         [&] {
             QFile file(folder.path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         }},
        {"a link to itself", [&] { link(folder.path, folder.path); }},
        {"a dangling link", [&] { link(folder.root.filePath(QStringLiteral("gone")), folder.path); }},
        {"a folder nobody may read",
         [&] {
             ASSERT_TRUE(QDir().mkpath(folder.path));
             // Without the read right the folder can be entered but its names cannot be listed.
             ASSERT_TRUE(QFile::setPermissions(folder.path, QFileDevice::WriteOwner | QFileDevice::ExeOwner));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left. Rights come back first, because removing a folder
        // means listing it; removeRecursively takes a folder, and remove takes a file or a link.
        // In the first round there is nothing to clear, so the results are ignored.
        QFile::setPermissions(folder.path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir(folder.path).removeRecursively();
        QFile::remove(folder.path);
        c.make();
        if (std::string_view(c.what) == "a folder nobody may read" && test::runsAsRoot())
            continue; // root reads it all the same
        try {
            const std::vector<QString> names = await(folder.files.names());
            ADD_FAILURE() << "listed " << names.size() << " names";
        } catch (const std::runtime_error& error) {
            // The message must name the folder, so that the user can tell which one could not be
            // read.
            EXPECT_NE(std::string(error.what()).find(folder.path.toStdString()), std::string::npos) << error.what();
        }
    }
    // The last case leaves the folder unreadable; the temporary directory needs the rights back to
    // delete its contents.
    QFile::setPermissions(folder.path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
