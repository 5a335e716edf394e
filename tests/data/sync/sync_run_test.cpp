/*
 * Runs syncs of one or more devices against a fake cloud drive and checks the rows, stored files
 * and requests that result. The fixture owns the cloud and one device; a test plays another device
 * either with a second SyncDevice on the same cloud or by writing garage.json directly. Hooks on
 * the fake graph change that file just before an upload or break off a download, which brings
 * about races and failures at a known point. The two cases before the fixture's tests check file
 * naming alone.
 */
#include "data/sync/garage_snapshot.h"
#include "data/sync/sync_run.h"
#include "sync_device.h"
#include "sync_rows.h"

#include "platform/atomic_file.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

using namespace ulvek;
using namespace ulvek::test;

namespace {

// The base update time. Later changes are written as T plus an offset, so that they are newer than
// the rows they meet.
constexpr qint64 T = 1'718'000'000'000;

class SyncRun : public ::testing::Test {
protected:
    FakeGraph graph;
    // Declared after graph, which it is built on, since members are constructed in the order of
    // declaration.
    GraphDrive cloud{graph};
    SyncDevice device;

    // Blocks until the run has ended and lets its exception through, which the EXPECT_THROW checks
    // depend on.
    SyncReport run(SyncDevice& on, std::optional<DateTime> restoredAt = std::nullopt)
    {
        return awaitTask(syncGarage(*on.database, cloud.drive, restoredAt, on.stored));
    }
    SyncReport run() { return run(device); }

    GarageSnapshot cloudGarage() const
    {
        // The bytes need a name of their own: the string_view only points into them, so they must
        // live until fromBytes returns.
        const QByteArray bytes = graph.contentOf(QStringLiteral("garage.json"));
        return GarageSnapshot::fromBytes(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    }
    // Replaces the whole file without a version condition, as a change from elsewhere. A run that
    // read the file before this holds an outdated version.
    void putCloudGarage(const GarageSnapshot& garage)
    {
        graph.put(QStringLiteral("garage.json"), QByteArray::fromStdString(garage.toBytes()));
    }
    // Counts the requests made, including uploads that the cloud refused.
    int uploadsOfGarage() const { return countRequests(graph, "PUT", QStringLiteral("garage.json")); }

    // A car with one document whose stored file the device holds.
    static GarageSnapshot carWithDocument(const std::string& car, const std::string& doc)
    {
        GarageSnapshot garage;
        put(garage, Table::vehicles, carRow(car, T));
        put(garage, Table::documents, documentRow(doc, car, std::nullopt, T));
        return garage;
    }
};

} // namespace

TEST(PlainFileName, OnlyANameOfItsOwnTravels)
{
    // "C:a.pdf" has no separator, but Windows reads it as a path relative to drive C. "..." and
    // "..a" begin like the parent folder's name yet are ordinary names, so a check for leading
    // dots would be too strict.
    const std::pair<const char*, bool> cases[] = {
        {"", false},
        {".", false},
        {"..", false},
        {"a/b.pdf", false},
        {"..\\a.pdf", false},
        {"C:a.pdf", false},
        {"/etc/passwd", false},
        {"a.pdf", true},
        {"...", true},
        {"..a", true},
        {"receipt 2024 (1).pdf", true},
        {"Grüße – 東京.png", true},
    };
    for (const auto& [name, plain] : cases)
        EXPECT_EQ(isPlainFileName(QString::fromUtf8(name)), plain) << name;
}

TEST(DamagedCopyName, IsTheUtcTimeWithDashesForColons)
{
    // The third time is given at two hours ahead of UTC, so 16:07:09.001 becomes 14-07-09.001Z.
    // Milliseconds keep three digits, .000 included. Colons are replaced because Windows and
    // OneDrive do not allow them in file names.
    const std::pair<QDateTime, const char*> cases[] = {
        {QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9, 250), Qt::UTC), "garage-damaged-2026-03-05T14-07-09.250Z.json"},
        {QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::UTC), "garage-damaged-2026-12-31T23-59-59.000Z.json"},
        {QDateTime(QDate(2026, 3, 5), QTime(16, 7, 9, 1), Qt::OffsetFromUTC, 2 * 3600),
         "garage-damaged-2026-03-05T14-07-09.001Z.json"},
    };
    for (const auto& [time, name] : cases)
        EXPECT_EQ(damagedCopyName(time), QString::fromLatin1(name));
}

TEST_F(SyncRun, WithoutACloudFileTheGarageIsUploadedCreateOnlyWithItsFiles)
{
    device.apply(carWithDocument("car-1", "doc-1"));
    device.putFile(QStringLiteral("doc-1.pdf"), "receipt bytes");

    EXPECT_FALSE(run().again);

    EXPECT_EQ(cloudGarage(), device.read());
    EXPECT_EQ(graph.contentOf(QStringLiteral("files/doc-1.pdf")), QByteArray("receipt bytes"));
    ASSERT_EQ(uploadsOfGarage(), 1);
    // With no file in the cloud there is no version to name in If-Match. The count asserted above
    // keeps this loop from passing merely because it found no upload.
    for (const ServedRequest& request : graph.graphRequests()) {
        if (request.method == "PUT" && request.target.contains("garage.json")) {
            EXPECT_FALSE(request.header("If-Match"));
        }
    }
}

TEST_F(SyncRun, ACloudFileCreatedMeanwhileIsMergedAndUploadedOverItsVersion)
{
    device.apply(carWithDocument("car-1", "doc-1"));
    GarageSnapshot other;
    put(other, Table::vehicles, carRow("car-2", T));
    bool raced = false;
    // exchange returns the old value, so the other garage is written before the first upload only.
    // The second attempt then finds the version it read and can succeed.
    graph.beforeUpload = [&](const QString& path) {
        if (path == QLatin1String("garage.json") && !std::exchange(raced, true))
            putCloudGarage(other);
    };

    run();

    const GarageSnapshot garage = cloudGarage();
    EXPECT_EQ(garage.rows(Table::vehicles).size(), 2u);
    EXPECT_EQ(garage, device.read());
    // The refused first upload and the one after the merge.
    EXPECT_EQ(uploadsOfGarage(), 2);
}

TEST_F(SyncRun, ThreeChangesInARowEndTheRunWithCloudChanged)
{
    device.apply(carWithDocument("car-1", "doc-1"));
    int otherWrites = 0;
    // Unlike a single race, this writes a new garage before every upload of the sync file, so each
    // attempt is refused. The attempts leave the device with car-1, other-1 and other-2: other-1
    // stays even though the file holding other-2 lacks it, as a row that is merely absent does not
    // count as deleted.
    graph.beforeUpload = [&](const QString& path) {
        if (path != QLatin1String("garage.json"))
            return;
        GarageSnapshot other;
        put(other, Table::vehicles, carRow("other-" + std::to_string(++otherWrites), T));
        putCloudGarage(other);
    };

    EXPECT_THROW(run(), CloudChanged);
    EXPECT_EQ(uploadsOfGarage(), syncAttempts);
    // The second and third attempts each merged what they read; the last write was never read.
    EXPECT_EQ(device.read().rows(Table::vehicles).size(), 3u);
}

TEST_F(SyncRun, DevicesInStepNeitherUploadNorWrite)
{
    SyncDevice other;
    device.apply(carWithDocument("car-1", "doc-1"));
    device.putFile(QStringLiteral("doc-1.pdf"), "receipt bytes");
    GarageSnapshot second;
    // T + 1500 is not a whole second, so a step that dropped the milliseconds would make the
    // devices look out of step.
    put(second, Table::vehicles, with(carRow("car-2", T + 1500), "model", "Odd ms"));
    other.apply(second);

    // It takes three runs to bring both devices level: the first uploads car-1, the second merges
    // it with car-2 and fetches the file, the third brings car-2 back. Only then do the counts
    // below serve as a baseline.
    run(device);
    run(other);
    run(device);
    EXPECT_EQ(other.fileBytes(QStringLiteral("doc-1.pdf")), QByteArray("receipt bytes"));

    const int uploads = uploadsOfGarage();
    const qint64 writesA = device.writes();
    const qint64 writesB = other.writes();
    run(device);
    run(other);
    EXPECT_EQ(uploadsOfGarage(), uploads);
    EXPECT_EQ(device.writes(), writesA);
    EXPECT_EQ(other.writes(), writesB);
    EXPECT_EQ(device.read(), other.read());
    EXPECT_EQ(cloudGarage(), device.read());
}

TEST_F(SyncRun, ADocumentWithAPathLikeNameSyncsItsRowButNeverItsFile)
{
    for (const char* name : {"..\\evil.pdf", "C:evil.pdf", "sub/evil.pdf"}) {
        SCOPED_TRACE(name);
        SyncDevice fresh;
        GarageSnapshot garage = carWithDocument("car-1", "doc-1");
        put(garage, Table::documents, with(documentRow("doc-1", "car-1", std::nullopt, T), "fileName", name));
        fresh.apply(garage);
        // The file exists under the last part of the name, so a sync that merely cut off the path
        // would find something to upload and fail the check below.
        fresh.putFile(QStringLiteral("evil.pdf"), "other bytes");

        run(fresh);

        EXPECT_EQ(cloudGarage().rows(Table::documents).at("doc-1").at("fileName"), name);
        for (const QString& path : graph.paths())
            EXPECT_FALSE(path.startsWith(QLatin1String("files/"))) << path.toStdString();
        // The next name must start without a cloud file, or its run would merge with the rows of
        // this one.
        graph.remove(QStringLiteral("garage.json"));
    }
}

TEST_F(SyncRun, ACloudRowNamingAnotherDocumentsFileCannotDeleteIt)
{
    device.apply(carWithDocument("car-1", "doc-1"));
    device.putFile(QStringLiteral("doc-1.pdf"), "receipt bytes");
    run();

    // A damaged or hostile file gives two more documents the names of doc-1's file, then deletes them.
    GarageSnapshot hostile = cloudGarage();
    put(hostile, Table::documents,
        with(documentRow("doc-2", "car-1", std::nullopt, T + 1000), "fileName", "doc-1.pdf"));
    put(hostile, Table::documents,
        with(documentRow("doc-3", "car-1", std::nullopt, T + 1000), "fileName", "..\\doc-1.pdf"));
    putCloudGarage(hostile);
    // The device has to take in both rows first; otherwise the deletions that follow would have
    // nothing to remove here.
    run();
    hostile.rows(Table::documents).erase("doc-2");
    hostile.rows(Table::documents).erase("doc-3");
    // Later than the rows' T + 1000, so the deletion wins over the row the device holds.
    hostile.deletions(Table::documents)["doc-2"] = T + 2000;
    hostile.deletions(Table::documents)["doc-3"] = T + 2000;
    putCloudGarage(hostile);

    run();

    EXPECT_EQ(device.read().rows(Table::documents).size(), 1u);
    // doc-1 still names this file, so the end of doc-2, which shares the name, may not take it
    // from the device or the cloud.
    EXPECT_EQ(device.fileBytes(QStringLiteral("doc-1.pdf")), QByteArray("receipt bytes"));
    EXPECT_TRUE(graph.has(QStringLiteral("files/doc-1.pdf")));
}

TEST_F(SyncRun, ADocumentDeletedElsewhereGoesWithItsFilesOnBothSides)
{
    device.apply(carWithDocument("car-1", "doc-1"));
    device.putFile(QStringLiteral("doc-1.pdf"), "receipt bytes");
    run();
    GarageSnapshot elsewhere = cloudGarage();
    // A deletion is made of two parts: the row goes and its id is entered with a time later than
    // the row's T. Erasing the row alone would not tell the device to delete its own.
    elsewhere.rows(Table::documents).erase("doc-1");
    elsewhere.deletions(Table::documents)["doc-1"] = T + 5000;
    putCloudGarage(elsewhere);

    run();

    const GarageSnapshot garage = device.read();
    EXPECT_TRUE(garage.rows(Table::documents).empty());
    // The deletion is kept beside the rows, not just carried out.
    EXPECT_TRUE(garage.deletions(Table::documents).contains("doc-1"));
    EXPECT_FALSE(device.files().contains(QStringLiteral("doc-1.pdf")));
    EXPECT_FALSE(graph.has(QStringLiteral("files/doc-1.pdf")));
}

TEST_F(SyncRun, ADownloadBrokenOffLeavesNoFileAndTheNextRunFetchesIt)
{
    SyncDevice other;
    other.apply(carWithDocument("car-1", "doc-1"));
    const QByteArray bytes(200'000, 'x');
    other.putFile(QStringLiteral("doc-1.pdf"), bytes);
    run(other);

    // The sync file comes down whole; the attachment breaks off.
    graph.interceptDownload = [](const QString& path, const Answer& answer) -> std::optional<Answer> {
        // An empty result lets the answer go out unchanged, so only the attachment is cut, after
        // 70'000 of its 200'000 bytes.
        if (path != QLatin1String("files/doc-1.pdf"))
            return std::nullopt;
        Answer cut = answer;
        cut.closeAfter = 70'000;
        return cut;
    };
    EXPECT_THROW(run(device), HttpError);
    // files() lists partial writes too, so an empty set also rules out a temporary file left
    // behind.
    EXPECT_TRUE(device.files().empty());
    // The row is kept although its file failed, so the next run must notice the missing file
    // itself; no change to the row will point to it.
    EXPECT_TRUE(device.read().rows(Table::documents).contains("doc-1"));

    graph.interceptDownload = nullptr;
    run(device);
    EXPECT_EQ(device.fileBytes(QStringLiteral("doc-1.pdf")), bytes);
    EXPECT_EQ(device.files(), std::set<QString>{QStringLiteral("doc-1.pdf")});
}

// While it downloads, an attachment is in a temporary file beside the stored files, never in memory
// whole nor under the document's name; a download that stalls and ends leaves nothing behind.
TEST_F(SyncRun, ADownloadIsWrittenAsItComesAndAStalledOneLeavesNothing)
{
    SyncDevice other;
    other.apply(carWithDocument("car-1", "doc-1"));
    const QByteArray bytes(400'000, 'y');
    other.putFile(QStringLiteral("doc-1.pdf"), bytes);
    run(other);

    // A drive of its own on the same fake cloud, with a transfer timeout of two seconds so that
    // the stalled download ends within the test.
    GraphService stalling = graph.service();
    stalling.transferTimeout = 2s;
    HttpClient client;
    OneDriveDrive drive([]() -> QCoro::Task<QString> { co_return QString::fromLatin1(FakeGraph::testToken); }, client,
                        stalling);
    constexpr qsizetype sent = 200'000;
    graph.interceptDownload = [](const QString& path, const Answer& answer) -> std::optional<Answer> {
        if (path != QLatin1String("files/doc-1.pdf"))
            return std::nullopt;
        return Answer(answer).stalledAfter(sent);
    };
    std::exception_ptr failure;
    bool ended = false;
    // Started without awaitTask because the folder is examined while the download is still open.
    // The exception is kept for later, and ended is set on success and failure alike so that no
    // wait outlasts the run. The lambda needs a name: the coroutine reaches its captures through
    // it and would be left with dangling ones if it were a temporary.
    const auto running = [&]() -> QCoro::Task<> {
        try {
            co_await syncGarage(*device.database, drive, std::nullopt, device.stored);
        } catch (...) {
            failure = std::current_exception();
        }
        ended = true;
    };
    QCoro::Task<> syncing = running();
    const QDir folder(device.folder);
    // Gives -1 while there is no partial file. The wait below asks for 200'000 - 65'536 = 134'464
    // bytes, as the rest may not have been written out yet.
    const auto partialBytes = [&] {
        qint64 size = -1;
        for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden))
            if (isPartialWrite(entry.fileName()))
                size = entry.size();
        return size;
    };
    // What came so far is on disk, short of a write buffer.
    ASSERT_TRUE(spinUntil([&] { return partialBytes() >= sent - 64 * 1024 || ended; }));
    // The wait also stops when the run ends, so this makes sure it stopped for the bytes. The one
    // file counted next is the partial write.
    EXPECT_FALSE(ended);
    EXPECT_EQ(device.files().size(), 1u);
    EXPECT_FALSE(folder.exists(QStringLiteral("doc-1.pdf")));

    ASSERT_TRUE(spinUntil([&] { return ended; }, 30000));
    // Must hold before the rethrow, since rethrowing an empty exception_ptr is undefined. An
    // exception of another type passes the handler below and fails the test.
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::TimedOut);
    }
    EXPECT_TRUE(device.files().empty());
}

TEST_F(SyncRun, AFileNeitherSideHasIsSkipped)
{
    // No putFile follows, so the row names a file that is neither here nor in the cloud. The run
    // must still upload the row and not fail.
    device.apply(carWithDocument("car-1", "doc-1"));
    run();
    EXPECT_EQ(cloudGarage().rows(Table::documents).size(), 1u);
    EXPECT_FALSE(graph.has(QStringLiteral("files/doc-1.pdf")));
    EXPECT_TRUE(device.files().empty());
}

TEST_F(SyncRun, AnUnreadableCloudFileIsKeptUntouchedAndCanBeReplaced)
{
    // Three ways to be unreadable: no JSON, valid JSON that belongs to another program, and bytes
    // that are not valid UTF-8.
    const QByteArray cases[] = {"not json at all", R"({"app":"another program","format":1})", "\xff\xfe{}"};
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toStdString());
        SyncDevice fresh;
        fresh.apply(carWithDocument("car-1", "doc-1"));
        fresh.putFile(QStringLiteral("doc-1.pdf"), "receipt bytes");
        graph.put(QStringLiteral("garage.json"), bytes);
        const QString eTag = graph.eTagOf(QStringLiteral("garage.json"));
        const std::set<QString> before = graph.paths();
        const qint64 writes = fresh.writes();

        // Kept outside the handler because the replacement below needs the error's bytes and
        // version.
        std::optional<CloudGarageDamaged> damaged;
        try {
            run(fresh);
        } catch (const CloudGarageDamaged& error) {
            damaged = error;
        }
        ASSERT_TRUE(damaged);
        EXPECT_EQ(damaged->bytes(), bytes);
        EXPECT_EQ(damaged->eTag(), eTag);
        // No attachment may go up either, although the device holds one: the run has to stop
        // before it changes anything on either side.
        EXPECT_EQ(graph.paths(), before);
        EXPECT_EQ(fresh.writes(), writes);

        const QDateTime now(QDate(2026, 3, 5), QTime(14, 7, 9, 250), Qt::UTC);
        // The unreadable bytes are first kept under a name made from the given time, then the
        // device's own garage takes the place of garage.json.
        awaitTask(replaceDamagedGarage(*damaged, *fresh.database, cloud.drive, now));
        EXPECT_EQ(graph.contentOf(QStringLiteral("garage-damaged-2026-03-05T14-07-09.250Z.json")), bytes);
        EXPECT_EQ(cloudGarage(), fresh.read());
        // Each case uses the same time and so the same copy name; both files go so that the next
        // case starts from an empty cloud.
        graph.remove(QStringLiteral("garage-damaged-2026-03-05T14-07-09.250Z.json"));
        graph.remove(QStringLiteral("garage.json"));
    }
}

TEST_F(SyncRun, AReplacementAfterSomeoneElseReplacedTheFileUploadsNothing)
{
    device.apply(carWithDocument("car-1", "doc-1"));
    graph.put(QStringLiteral("garage.json"), "damaged");
    // Holds the version of the damaged file, which the write below makes outdated. The replacement
    // must then give up and leave the other device's garage in place.
    CloudGarageDamaged damaged("damaged", graph.eTagOf(QStringLiteral("garage.json")));
    GarageSnapshot other;
    put(other, Table::vehicles, carRow("car-2", T));
    putCloudGarage(other);

    EXPECT_THROW(awaitTask(replaceDamagedGarage(damaged, *device.database, cloud.drive)), CloudChanged);
    EXPECT_EQ(cloudGarage(), other);
}

TEST_F(SyncRun, ANewerSyncFileIsRaisedAsItIs)
{
    // Readable and from this program, only in a later format. It must not count as damaged, since
    // a damaged file may be replaced with the device's own garage.
    graph.put(QStringLiteral("garage.json"), R"({"app":"ulvek","format":99,"schema":1})");
    EXPECT_THROW(run(), NewerSyncFile);
}
