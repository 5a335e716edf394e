/*
 * Exercises a store that keeps files in a folder in step with rows in a database table. Most tests
 * attach documents through a fixture, then compare the rows with the folder's content, some after
 * a trigger or a blocking file has made one side fail. Attaching has to leave both a file and a
 * row or neither, and removing must not lose the file of a row that stays. The remaining tests
 * feed tables of cases to the free functions that build stored names, guess kinds and format
 * sizes. Store calls return futures, and a test awaits them before it looks at the outcome.
 */
#include "data/stores/file_store.h"
#include "support/async.h"
#include "support/log_capture.h"
#include "support/temp_garage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <deque>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace ulvek;
using test::await;
using ::testing::HasSubstr;

namespace {

// A std::string prints as readable text when a comparison fails.
std::string str(const QString& text)
{
    return text.toStdString();
}

// A garage with one car, its document store over "garage_files" beside the database, a shell that
// only notes what it was asked to open, and document ids the test may choose.
struct Store {
    test::TempGarage garage;
    std::unique_ptr<AppDatabase> database = garage.open();
    QString folder = garage.locations.documents + QStringLiteral("/garage_files");
    std::vector<QUrl> opened;
    std::deque<QString> ids; // used first, then random ones
    // Built after the database, folder, opened and ids, which its arguments and callbacks use, and
    // destroyed before them. The callbacks hold this, so the fixture must stay where it was built.
    FileStore store{*database,
                    std::make_unique<FolderFiles>([f = folder] { return f; },
                                                  FileShell{[this](const QUrl& url) {
                                                                opened.push_back(url);
                                                                return true;
                                                            },
                                                            [](const QString&) {}}),
                    [this] {
                        // Forced ids are handed out front to back, one for each request. A test
                        // that counts on a retry has to queue an id for the retry as well.
                        if (ids.empty())
                            return newUuid();
                        QString id = ids.front();
                        ids.pop_front();
                        return id;
                    }};
    // Comes after database because its initializer already inserts through it. Each test therefore
    // starts with one vehicle row and no documents.
    QString carId = await(database->addVehicle({.brandId = QStringLiteral("kia"), .model = QStringLiteral("Rio")})).id;

    // Takes the service id before the kind, while the store takes the kind first. Both are
    // optional strings, so swapping them would still compile and would only show as wrong values
    // in the row.
    QFuture<void> attach(const QString& name, QByteArray bytes, std::optional<QString> serviceId = std::nullopt,
                         std::optional<QString> kind = std::nullopt)
    {
        return store.attach({name, std::move(bytes)}, std::move(kind), std::move(serviceId), carId);
    }
    // Rowid order is the order of insertion here, which lets the tests address documents by index:
    // the first one attached is documents[0].
    std::vector<Document> documents()
    {
        return await(database->run([](Executor& ex) { return ex.select<Document>("ORDER BY rowid"); }));
    }
    // Hidden files are listed too, so a leftover partial file with a dot name would also be
    // noticed. The list is sorted by name, and a folder that does not exist gives an empty one.
    QStringList files() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    QByteArray content(const QString& storedName) const
    {
        QFile file(QDir(folder).filePath(storedName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Goes around the store, to plant rows or to add triggers that make a later insert or delete
    // fail.
    void sql(const std::string& statement)
    {
        await(database->run([statement](Executor& ex) { ex.customStatement(statement); }));
    }
};

// A unique 8-character prefix for forced ids.
QString idWithPrefix(const char* prefix, int n)
{
    // Pads the number to twelve digits: "aaaaaaaa" and 1 give
    // aaaaaaaa-0000-4000-8000-000000000001, 36 characters like a real id. Stored names use only
    // the first eight, so two ids with the same prefix collide while still being different ids.
    return QString::fromLatin1(prefix) + QStringLiteral("-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

} // namespace

TEST(FileStore, AttachWritesTheFileThenItsRow)
{
    Store s;
    await(s.attach(QStringLiteral("C:\\Docs\\Policy 2024.PDF"), "policy bytes"));
    await(s.attach(QStringLiteral("/home/me/scan.pdf"), "scan", QStringLiteral("svc-1")));

    const std::vector<Document> documents = s.documents();
    ASSERT_EQ(documents.size(), 2u);
    const Document& policy = documents[0];
    EXPECT_EQ(policy.kind, QStringLiteral("Insurance"));
    // The Windows path is cut at its last backslash on whatever system the test runs. The display
    // name loses the extension, while the original name keeps it with its capitals.
    EXPECT_EQ(policy.name, QStringLiteral("Policy 2024"));
    EXPECT_EQ(policy.originalName, QStringLiteral("Policy 2024.PDF"));
    // A stored name is the first eight characters of the row's id, a dash and the picked base
    // name.
    EXPECT_EQ(policy.fileName, policy.id.left(8) + QStringLiteral("-Policy 2024.PDF"));
    EXPECT_EQ(policy.sizeBytes, 12);
    EXPECT_EQ(policy.vehicleId, s.carId);
    EXPECT_FALSE(policy.serviceId.has_value());
    EXPECT_EQ(policy.id.size(), 36);
    EXPECT_EQ(s.content(policy.fileName), "policy bytes");

    const Document& scan = documents[1];
    EXPECT_EQ(scan.kind, QStringLiteral("Receipt")); // attached to a service
    EXPECT_EQ(scan.serviceId, QStringLiteral("svc-1"));
    EXPECT_EQ(scan.fileName, scan.id.left(8) + QStringLiteral("-scan.pdf"));
    EXPECT_EQ(s.content(scan.fileName), "scan");

    // A given kind wins over the guess.
    await(s.attach(QStringLiteral("IMG_0042.JPG"), "jpeg", std::nullopt, QStringLiteral("Title")));
    EXPECT_EQ(s.documents().back().kind, QStringLiteral("Title"));
}

TEST(FileStore, TheLimitIsTwentyFiveMebibytesInclusive)
{
    Store s;
    await(s.attach(QStringLiteral("big.pdf"), QByteArray(attachLimitBytes, 'x')));
    ASSERT_EQ(s.documents().size(), 1u);
    EXPECT_EQ(s.documents().front().sizeBytes, attachLimitBytes);

    // One byte more is refused, and the counts that stay at one show that it left neither a row
    // nor a file.
    EXPECT_THROW(await(s.attach(QStringLiteral("bigger.pdf"), QByteArray(attachLimitBytes + 1, 'x'))), FileTooLarge);
    EXPECT_EQ(s.documents().size(), 1u);
    EXPECT_EQ(s.files().size(), 1);
}

// What kept a file of attachAll out, in a few words.
std::string outcomeOf(const std::exception_ptr& outcome)
{
    // A null pointer stands for success. Otherwise the exception has to be rethrown to learn its
    // type, and FileTooLarge is caught first so that the general handler cannot take it.
    if (!outcome)
        return "attached";
    try {
        std::rethrow_exception(outcome);
    } catch (const FileTooLarge&) {
        return "too large";
    } catch (const std::exception& error) {
        return std::string("failed: ") + error.what();
    }
}

TEST(FileStore, PickedFilesAreMeasuredBeforeTheyAreRead)
{
    Store s;
    QTemporaryDir picks;
    const QString huge = picks.filePath(QStringLiteral("holiday video.mov"));
    const QString fits = picks.filePath(QStringLiteral("receipt.pdf"));
    {
        // Sparse: reading it whole would take 8 GiB of memory.
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The cast comes before the shift, since 8 << 30 does not fit in a 32-bit int.
        ASSERT_TRUE(file.resize(qint64(8) << 30));
        QFile small(fits);
        ASSERT_TRUE(small.open(QIODevice::WriteOnly));
        ASSERT_TRUE(small.resize(attachLimitBytes));
    }
    // One outcome comes back for each path, in the order of the paths. The file that fits is last,
    // so it is attached only if neither the oversized nor the missing one ends the run.
    const std::vector<std::exception_ptr> outcomes = await(s.store.attachAll(
        {huge, picks.filePath(QStringLiteral("missing.pdf")), fits}, std::nullopt, std::nullopt, s.carId));
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomeOf(outcomes[0]), "too large");
    EXPECT_THAT(outcomeOf(outcomes[1]), HasSubstr("missing.pdf"));
    EXPECT_EQ(outcomeOf(outcomes[2]), "attached");
    ASSERT_EQ(s.documents().size(), 1u);
    EXPECT_EQ(s.documents()[0].originalName, QStringLiteral("receipt.pdf"));
    EXPECT_EQ(s.documents()[0].sizeBytes, attachLimitBytes);
    EXPECT_EQ(s.files(), QStringList{s.documents()[0].fileName});
}

TEST(FileStore, AttachingFromPathsStreamsEachFileAndARefusedRowCostsOnlyItsOwn)
{
    Store s;
    QTemporaryDir picks;
    // Several copy blocks and a ragged end, then two small ones.
    QByteArray large(9 * 1024 * 1024 + 7, Qt::Uninitialized);
    // The bytes vary, so misplaced ones can be noticed, which a single fill value would hide:
    // index 1 gives 7919 >> 3 = 989, of which the low byte 221 is kept.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 7919) >> 3);
    const struct {
        const char* name;
        QByteArray bytes;
    } picked[] = {{"large scan.pdf", large}, {"scan.pdf", "refused"}, {"IMG_1.JPG", "jpeg"}};
    QStringList paths;
    for (const auto& [name, bytes] : picked) {
        paths << picks.filePath(QString::fromLatin1(name));
        QFile file(paths.back());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed at the end of each turn, so all the bytes are written out before
        // attachAll opens the path.
        file.write(bytes);
    }
    // Refuses only the middle of the three files. The one before must survive the failure, and the
    // one after must still get its turn.
    s.sql("CREATE TRIGGER refuse BEFORE INSERT ON documents WHEN NEW.original_name = 'scan.pdf' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const std::vector<std::exception_ptr> outcomes =
        await(s.store.attachAll(paths, std::nullopt, QStringLiteral("svc"), s.carId));
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomeOf(outcomes[0]), "attached");
    EXPECT_THAT(outcomeOf(outcomes[1]), HasSubstr("refused"));
    EXPECT_EQ(outcomeOf(outcomes[2]), "attached");

    const std::vector<Document> documents = s.documents();
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[0].originalName, QStringLiteral("large scan.pdf"));
    EXPECT_EQ(documents[0].kind, QStringLiteral("Receipt"));
    EXPECT_EQ(documents[0].sizeBytes, large.size());
    EXPECT_EQ(documents[0].serviceId, QStringLiteral("svc"));
    EXPECT_TRUE(s.content(documents[0].fileName) == large);
    // The picture's extension outweighs the service it is attached to, which made the large scan a
    // receipt.
    EXPECT_EQ(documents[1].kind, QStringLiteral("Photo"));
    EXPECT_EQ(s.content(documents[1].fileName), QByteArray("jpeg"));
    // The refused row's file is gone again, and no partial file is left.
    QStringList expected{documents[0].fileName, documents[1].fileName};
    // Stored names start with random id characters, so the order of the rows need not be the name
    // order in which files() lists them.
    expected.sort();
    EXPECT_EQ(s.files(), expected);
}

TEST(FileStore, StoredNamesReplaceWhatFileNamesMayNotHold)
{
    const QString id = QStringLiteral("3f1c2a9e-1111-4222-8333-444455556666");
    // Each forbidden or control character becomes one underscore, so the length stays the same:
    // the two control characters after "here" give two. Spaces, accented letters and symbols pass
    // unchanged, and an empty base still leaves the prefix and its dash.
    const struct {
        QString base;
        QString stored;
    } cases[] = {
        {QStringLiteral("Oil receipt.pdf"), QStringLiteral("3f1c2a9e-Oil receipt.pdf")},
        {QStringLiteral("a<b>c:d\"e|f?g*h.pdf"), QStringLiteral("3f1c2a9e-a_b_c_d_e_f_g_h.pdf")},
        {QStringLiteral("tab\there\x01\x1f.txt"), QStringLiteral("3f1c2a9e-tab_here__.txt")},
        {QStringLiteral("Ünïcödé ✓.pdf"), QStringLiteral("3f1c2a9e-Ünïcödé ✓.pdf")},
        {QString(), QStringLiteral("3f1c2a9e-")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(storedFileName(id, c.base)), str(c.stored)) << str(c.base);

    EXPECT_EQ(pickedBaseName(QStringLiteral("C:\\Scans\\Oil receipt.pdf")), QStringLiteral("Oil receipt.pdf"));
    // Both kinds of slash separate folders, even when mixed in one path, and the last of either
    // kind decides.
    EXPECT_EQ(pickedBaseName(QStringLiteral("/a/b\\c.pdf")), QStringLiteral("c.pdf"));

    // The row keeps the picked name as it was; only the stored name changes.
    Store store;
    await(store.attach(QStringLiteral("C:\\in\\bad:name\x07.pdf"), "x"));
    const Document document = store.documents().front();
    EXPECT_EQ(document.originalName, QStringLiteral("bad:name\x07.pdf"));
    EXPECT_EQ(document.name, QStringLiteral("bad:name\x07"));
    EXPECT_EQ(document.fileName, document.id.left(8) + QStringLiteral("-bad_name_.pdf"));
    EXPECT_EQ(store.content(document.fileName), "x");
}

TEST(FileStore, NamesTooLongForTheFileSystemAreShortenedKeepingTheExtension)
{
    const QString id = QStringLiteral("abcdef01-1111-4222-8333-444455556666");
    // The limit counts UTF-8 bytes, not characters: 80 emoji are 160 QChars but 320 bytes, so a
    // limit on the string's length would let too much through. An overlong tail after a dot is not
    // kept as an extension but cut like the rest of the name.
    const struct {
        QString base;
        QString extension;
    } cases[] = {
        {QString(300, QLatin1Char('a')) + QStringLiteral(".pdf"), QStringLiteral(".pdf")},
        {QString(200, QChar(0x00e9)) + QStringLiteral(".jpeg"), QStringLiteral(".jpeg")},       // two bytes each
        {QString::fromUtf8("😀").repeated(80) + QStringLiteral(".png"), QStringLiteral(".png")}, // four bytes each
        {QStringLiteral("x.") + QString(300, QLatin1Char('e')), QString()}, // no extension worth keeping
    };
    for (const auto& c : cases) {
        const QString stored = storedFileName(id, c.base);
        const QByteArray utf8 = stored.toUtf8();
        EXPECT_LE(utf8.size(), maxStoredNameBytes) << str(c.base);
        // A four-byte character that no longer fits leaves at most three bytes unused, so the size
        // lies between the limit less three and the limit.
        EXPECT_GT(utf8.size(), maxStoredNameBytes - 4) << str(c.base); // cut no more than one character's worth
        EXPECT_TRUE(stored.startsWith(QStringLiteral("abcdef01-")));
        EXPECT_TRUE(stored.endsWith(c.extension)) << str(stored);
        // An emoji is two QChars. Half of one has no valid UTF-8 form and would come back as a
        // different character, so the round trip reveals a bad cut.
        EXPECT_EQ(QString::fromUtf8(utf8), stored) << "a character was cut in half";
        // Skips the eight id characters and the dash, and leaves off the extension. What remains
        // must be the beginning of the picked name, so characters are dropped only from the end of
        // the stem.
        EXPECT_TRUE(c.base.startsWith(stored.mid(9, stored.size() - 9 - c.extension.size())));
    }

    // The file system takes the shortened name; the row keeps the whole one.
    Store s;
    const QString longName = QString(400, QLatin1Char('n')) + QStringLiteral(".pdf");
    await(s.attach(longName, "long"));
    const Document document = s.documents().front();
    EXPECT_EQ(document.originalName, longName);
    EXPECT_EQ(s.content(document.fileName), "long");
    EXPECT_TRUE(document.fileName.endsWith(QStringLiteral(".pdf")));
}

TEST(FileStore, CollidingStoredNamesGetANewId)
{
    Store s;
    // Another row names "aaaaaaaa-scan.pdf" (its file not downloaded yet), and a file
    // "bbbbbbbb-scan.pdf" lies in the folder without a row.
    s.sql("INSERT INTO documents (id, vehicle_id, kind, name, file_name, original_name) VALUES "
          "('other', 'car', 'Other', 'scan', 'aaaaaaaa-scan.pdf', 'scan.pdf')");
    ASSERT_TRUE(QDir().mkpath(s.folder));
    QFile stray(QDir(s.folder).filePath(QStringLiteral("bbbbbbbb-scan.pdf")));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.write("stray");
    stray.close();

    // The first attach goes through three ids: the a's are taken by the row, the b's by the stray
    // file, and the c's are free. The second meets the c's again in capitals and moves on to the
    // d's.
    s.ids = {idWithPrefix("aaaaaaaa", 1), idWithPrefix("bbbbbbbb", 2), idWithPrefix("cccccccc", 3),
             idWithPrefix("CCCCCCCC", 4), idWithPrefix("dddddddd", 5)};
    await(s.attach(QStringLiteral("scan.pdf"), "first"));
    // An id whose stored name differs from a taken one only in case: the same file where names ignore
    // case, so it is taken too.
    await(s.attach(QStringLiteral("scan.pdf"), "second"));

    const std::vector<Document> documents = s.documents();
    // The row inserted by hand counts as well and comes first, so the attached documents start at
    // index 1.
    ASSERT_EQ(documents.size(), 3u);
    EXPECT_EQ(documents[1].id, idWithPrefix("cccccccc", 3));
    EXPECT_EQ(documents[1].fileName, QStringLiteral("cccccccc-scan.pdf"));
    EXPECT_EQ(documents[2].id, idWithPrefix("dddddddd", 5));
    EXPECT_EQ(documents[2].fileName, QStringLiteral("dddddddd-scan.pdf"));
    // The stray file keeps its bytes: a name without a row is avoided, not overwritten.
    EXPECT_EQ(s.content(QStringLiteral("bbbbbbbb-scan.pdf")), "stray");
    EXPECT_EQ(s.content(QStringLiteral("cccccccc-scan.pdf")), "first");
    EXPECT_EQ(s.content(QStringLiteral("dddddddd-scan.pdf")), "second");
}

TEST(FileStore, AttachesUnderWayAtOnceNeverShareAName)
{
    Store s;
    // Two ids share a prefix and so give the same stored name for photo.jpg. The third is there
    // for the attach that has to try again.
    s.ids = {idWithPrefix("eeeeeeee", 1), idWithPrefix("eeeeeeee", 2), idWithPrefix("ffffffff", 3)};
    QFuture<void> first = s.attach(QStringLiteral("photo.jpg"), "one");
    // Started before the first is awaited, so a name already chosen has to count as taken even if
    // its row is not there yet.
    QFuture<void> second = s.attach(QStringLiteral("photo.jpg"), "two");
    await(first);
    await(second);
    const std::vector<Document> documents = s.documents();
    ASSERT_EQ(documents.size(), 2u);
    // Which attach gets which id is left open; only the difference between the names matters.
    EXPECT_NE(documents[0].fileName, documents[1].fileName);
    // A retry has to replace the row's id along with the name, or the two prefixes would no longer
    // agree.
    for (const Document& document : documents)
        EXPECT_EQ(document.fileName.left(8), document.id.left(8));
    EXPECT_EQ(s.files().size(), 2);
}

TEST(FileStore, AFailedWriteLeavesNoRowAndAFailedInsertNoFile)
{
    {
        Store s;
        // The folder cannot be made: a file stands in its place.
        QDir().mkpath(s.garage.locations.documents);
        // A plain file at the folder's path makes creating the folder fail, so the attach stops
        // before it can store anything.
        QFile blocker(s.folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        EXPECT_THROW(await(s.attach(QStringLiteral("a.pdf"), "a")), std::runtime_error);
        EXPECT_TRUE(s.documents().empty());
    }
    {
        // Needs a garage of its own: in the one above, the blocking file would fail the attach
        // before it reached the insert.
        Store s;
        s.sql("CREATE TRIGGER refuse BEFORE INSERT ON documents BEGIN SELECT RAISE(ABORT, 'refused'); END");
        // Written out instead of EXPECT_THROW because the message is checked too. Without the
        // ADD_FAILURE, an insert that went through would pass unnoticed here.
        try {
            await(s.attach(QStringLiteral("a.pdf"), "a"));
            ADD_FAILURE() << "the insert succeeded";
        } catch (const SqliteError& error) {
            EXPECT_THAT(error.what(), HasSubstr("refused"));
        }
        EXPECT_TRUE(s.files().isEmpty());
    }
}

TEST(FileStore, RemoveDeletesTheRowThenTheFile)
{
    Store s;
    await(s.attach(QStringLiteral("keep.pdf"), "k"));
    await(s.attach(QStringLiteral("drop.pdf"), "d"));
    const std::vector<Document> documents = s.documents();
    await(s.store.remove(documents[1]));
    ASSERT_EQ(s.documents().size(), 1u);
    EXPECT_EQ(s.files(), QStringList{documents[0].fileName});

    // A row that cannot be deleted keeps its file.
    s.sql("CREATE TRIGGER keep BEFORE DELETE ON documents BEGIN SELECT RAISE(ABORT, 'kept'); END");
    // The delete of the row is refused and the file must still be there. Removing the file first
    // would leave a row that points to nothing.
    EXPECT_THROW(await(s.store.remove(documents[0])), SqliteError);
    EXPECT_EQ(s.files(), QStringList{documents[0].fileName});

    // Names whose files are already gone are no error; the others go, in order.
    await(s.store.removeFiles({QStringLiteral("gone.pdf"), documents[0].fileName, QStringLiteral("gone.pdf")}));
    EXPECT_TRUE(s.files().isEmpty());
    // A name that is no stored file name stops the deletions.
    EXPECT_THROW(await(s.store.removeFiles({QStringLiteral("..")})), ArgumentError);
}

// After the records were deleted, every file is tried: one that cannot be removed is logged and the
// rest still go.
TEST(FileStore, LeftOverFilesAreEachTriedAndAFailureIsOnlyLogged)
{
    Store s;
    await(s.attach(QStringLiteral("first.pdf"), "1"));
    await(s.attach(QStringLiteral("second.pdf"), "2"));
    const std::vector<Document> documents = s.documents();
    // Has to exist before the removal starts, or the logged failure would not be captured.
    ulvek::test::LogCapture log;
    // The bad name stands between two good ones, so the second file goes only if the failure does
    // not end the loop. The same name makes removeFiles throw; here the await must return
    // normally.
    await(s.store.removeLeftOverFiles({documents[0].fileName, QStringLiteral(".."), documents[1].fileName}));
    EXPECT_TRUE(s.files().isEmpty());
    EXPECT_TRUE(log.has(QStringLiteral("Removing the stored file .. failed")));
}

TEST(FileStore, OpenAndReadReachTheStoredFile)
{
    Store s;
    await(s.attach(QStringLiteral("manual.pdf"), "pages"));
    const Document document = s.documents().front();
    EXPECT_EQ(await(s.store.read(document)), QByteArray("pages"));
    EXPECT_TRUE(await(s.store.open(document)));
    ASSERT_EQ(s.opened.size(), 1u);
    // The fixture's shell only records the address and reports success, so no program is started.
    EXPECT_EQ(s.opened.front().toLocalFile(), QDir(s.folder).filePath(document.fileName));

    // Deletes the file behind the store's back while the row stays, as for a document whose file
    // is not on this device.
    ASSERT_TRUE(QFile::remove(QDir(s.folder).filePath(document.fileName)));
    EXPECT_FALSE(await(s.store.read(document)).has_value());
    EXPECT_FALSE(await(s.store.open(document)));
    // Still one entry: the shell was not asked to open a file that is gone.
    EXPECT_EQ(s.opened.size(), 1u);
}

TEST(FileStore, KindsAreGuessedFromTheName)
{
    // The cases fix an order of precedence: words in the name come first, then a picture's
    // extension, then the service, and "Other" is what remains. So receipt.jpg is a receipt,
    // IMG_0042.JPG stays a photo even for a service, and scan.pdf depends on the service alone.
    // Words match in any case and inside longer ones, as in DMV-REGIST.
    const struct {
        const char* name;
        bool forService;
        const char* kind;
    } cases[] = {
        {"Registration 2024.pdf", false, "Registration"},
        {"DMV-REGIST.pdf", true, "Registration"},
        {"Policy 2024.PDF", false, "Insurance"},
        {"title-insurance.pdf", false, "Insurance"}, // insurance is tested before title
        {"Title.jpg", false, "Title"},
        {"warranty card.png", false, "Warranty"},
        {"Owners Manual.pdf", false, "Manual"},
        {"invoice 12.pdf", false, "Receipt"},
        {"receipt.jpg", false, "Receipt"}, // a word wins over a picture
        {"IMG_0042.JPG", false, "Photo"},
        {"IMG_0042.JPG", true, "Photo"},
        {"scan.pdf", true, "Receipt"},
        {"scan.pdf", false, "Other"},
        {"noextension", false, "Other"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(guessKind(QString::fromUtf8(c.name), c.forService)), c.kind) << c.name << " " << c.forService;

    for (const char* image : {"a.jpg", "a.JPEG", "b.png", "c.gif", "d.bmp", "e.WebP", "x.tar.png", ".png"})
        EXPECT_TRUE(isImage(QString::fromLatin1(image))) << image;
    // Only the last extension counts, so a.png.pdf is no image while x.tar.png is. The dot is
    // required, which rules out "png" but not ".png", and a trailing space is not trimmed away.
    for (const char* other : {"a.heic", "a.pdf", "png", "a.png.pdf", "a.jpg ", ""})
        EXPECT_FALSE(isImage(QString::fromLatin1(other))) << other;
}

// The unit is chosen from the exact byte count before rounding: 1048575 is still below a megabyte
// and reads "1024 KB", not "1.0 MB". Megabytes are the largest unit, so five gibibytes become
// 5120.0.
TEST(FileStore, SizesAreWrittenInBytesKilobytesOrMegabytes)
{
    // Kilobytes are rounded to whole numbers and megabytes to one decimal. The exact halves tell
    // the rounding modes apart: 2560 / 1024 = 2.5 gives 3 and 1310720 / 1048576 = 1.25 gives 1.3,
    // where rounding half to even would give 2 and 1.2.
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1535, "1 KB"},
        {1536, "2 KB"}, // half away from zero
        {2560, "3 KB"},
        {1048575, "1024 KB"},
        {1048576, "1.0 MB"},
        {1101005, "1.1 MB"},
        {1310720, "1.3 MB"}, // 1.25 exactly
        {26214400, "25.0 MB"},
        {qint64(5) << 30, "5120.0 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(formatSize(c.bytes)), c.text) << c.bytes;
}
