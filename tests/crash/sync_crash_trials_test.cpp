// Crash trials of the sync: a child adds a car with a document and syncs with the fake Graph service of
// this process, over and over, and is killed at a seeded random moment: when the upload of the sync file
// arrives (the apply has committed, the cloud has nothing yet), at a random request, part-way through an
// attachment's download, or after a random delay. Whatever the moment, the garage then passes SQLite's
// integrity check, opens and holds every commit the child saw return, no file under a document's name
// is cut short, and after the clean-up of a start the next run brings the cloud and the garage to the
// same rows, with no deletion back.
//
// ULVEK_CRASH_TRIALS and ULVEK_CRASH_SEED as for the other trials.
#include "crash/trial_child.h"
#include "crash/trial_files.h"
#include "data/lookup/http_client.h"
#include "data/stores/backup.h"
#include "data/stores/file_store.h"
#include "data/sync/garage_snapshot.h"
#include "data/sync/onedrive_drive.h"
#include "data/sync/snapshot_database.h"
#include "data/sync/sync_run.h"
#include "platform/atomic_file.h"
#include "support/async.h"
#include "support/fake_graph.h"
#include "support/temp_garage.h"

#include <QFile>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>

using namespace ulvek;
using namespace ulvek::test;

namespace {

const QString syncFile = QStringLiteral("garage.json");
const QString cloudFolder = QStringLiteral("files/");

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

GarageSnapshot cloudGarage(const FakeGraph& graph)
{
    const QByteArray bytes = graph.contentOf(syncFile);
    return GarageSnapshot::fromBytes(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

std::set<QString> documentFiles(const GarageSnapshot& garage)
{
    std::set<QString> names;
    for (const auto& [id, row] : garage.rows(Table::documents))
        names.insert(QString::fromStdString(row.at("fileName").get<std::string>()));
    return names;
}

// A garage of the trials with its document store; attach tells the id of the document it adds.
struct Garage {
    explicit Garage(const TempGarage& place)
        : folder(storedFolderOf(place.locations))
        , database(place.open())
        , store(*database, std::make_unique<FolderFiles>([f = folder] { return f; }), [this] { return nextDocument; })
    {
    }

    QString addCar(const QString& model)
    {
        return await(database->addVehicle(VehiclesCompanion{.brandId = QStringLiteral("volvo"), .model = model})).id;
    }
    QString attach(const QString& carId, const QString& picked)
    {
        nextDocument = newUuid();
        await(store.attach({picked, attachmentBytes(picked)}, std::nullopt, std::nullopt, carId));
        return nextDocument;
    }
    Document document(const QString& id)
    {
        for (const Document& document : await(database->run([](Executor& ex) { return ex.selectAll<Document>(); })))
            if (document.id == id)
                return document;
        throw std::runtime_error("no such document");
    }
    GarageSnapshot snapshot() { return *await(readSnapshot(*database)); }

    // Runs as the controller makes them: again while the apply kept a newer row of the device.
    QCoro::Task<> syncWith(const FakeGraph& graph)
    {
        HttpClient client;
        OneDriveDrive drive([]() -> QCoro::Task<QString> { co_return QString::fromLatin1(FakeGraph::testToken); },
                            client, graph.service());
        for (int run = 0; run < syncAttempts; ++run) {
            const SyncReport report = co_await syncGarage(*database, drive, std::nullopt, store.stored());
            if (!report.again)
                co_return;
        }
        ADD_FAILURE() << "the runs did not settle";
    }

    QString folder;
    QString nextDocument;
    std::unique_ptr<AppDatabase> database;
    FileStore store;
};

// Where every trial begins: a device with changes the cloud lacks and a cloud with another device's
// changes the device lacks, deletions on both sides among them.
struct Beginning {
    TempGarage device;
    std::map<QString, QByteArray> cloud; // every item by its path
    std::vector<std::pair<Table, std::string>> deleted;
    std::set<QString> deletedFiles; // the stored names of the deleted documents
};

std::unique_ptr<Beginning> makeBeginning()
{
    auto start = std::make_unique<Beginning>();
    const FakeGraph graph;
    Garage mine(start->device);
    const QString kept = mine.addCar(QStringLiteral("Kept"));
    const QString keptPaper = mine.attach(kept, QStringLiteral("kept.pdf"));
    const QString sold = mine.addCar(QStringLiteral("Sold"));
    const QString soldFuel = newUuid();
    await(mine.database->addFuel(FuelEntriesCompanion{.id = soldFuel,
                                                      .vehicleId = sold,
                                                      .fillDate = DateTime::local(1700000000000),
                                                      .odometer = 900,
                                                      .gallons = 9.5}));
    const QString soldPaper = mine.attach(sold, QStringLiteral("sold.pdf"));
    const QString soldFile = mine.document(soldPaper).fileName;
    awaitTask(mine.syncWith(graph));

    // The other device takes it all, sells a car and buys one.
    const TempGarage otherPlace;
    Garage other(otherPlace);
    awaitTask(other.syncWith(graph));
    await(other.store.removeFiles(await(other.database->deleteVehicle(sold))));
    other.attach(other.addCar(QStringLiteral("Bought")), QStringLiteral("bought.pdf"));
    awaitTask(other.syncWith(graph));

    // This device, not synced since: a document removed, a car renamed, a car with a document added.
    const Document keptDocument = mine.document(keptPaper);
    await(mine.store.remove(keptDocument));
    await(mine.database->updateVehicle(kept, VehiclesCompanion{.model = QStringLiteral("Kept, renamed")}));
    mine.attach(mine.addCar(QStringLiteral("New")), QStringLiteral("new.pdf"));

    for (const QString& path : graph.paths())
        start->cloud[path] = graph.contentOf(path);
    start->deleted = {{Table::vehicles, sold.toStdString()},
                      {Table::fuelEntries, soldFuel.toStdString()},
                      {Table::documents, soldPaper.toStdString()},
                      {Table::documents, keptPaper.toStdString()}};
    start->deletedFiles = {keptDocument.fileName, soldFile};
    await(mine.database->close());
    await(other.database->close());
    return start;
}

// Where the child is killed.
enum class Moment {
    atUpload,   // when the sync file's upload arrives: after the apply, before the upload
    atRequest,  // when a request chosen at random arrives
    inDownload, // with part of an attachment received
    afterDelay, // a random time after it started
};
constexpr int momentCount = 4;

// One trial: its own copy of the beginning and its own fake Graph, and the child, which it kills at the
// trial's moment. Several run at once, served by the one event loop.
class Trial {
public:
    Trial(const Beginning& start, Moment moment, std::mt19937& random)
        : moment_(moment)
        , killAt_(std::uniform_int_distribution<int>(1, 14)(random))
        , delayMs_(std::uniform_int_distribution<int>(0, moment == Moment::afterDelay ? 700 : 30)(random))
    {
        copyFolder(start.device.locations.documents, place.locations.documents);
        for (const auto& [path, bytes] : start.cloud)
            graph.put(path, bytes);
        graph.intercept = [this](const ServedRequest& request) -> std::optional<Answer> {
            const bool upload = request.method == "PUT" && request.path.endsWith(":/garage.json:/content");
            if (!killed_ && ((moment_ == Moment::atUpload && upload) || counts()))
                return kill(), Answer::stall();
            return std::nullopt;
        };
        graph.interceptDownload = [this](const QString& path, const Answer& answer) -> std::optional<Answer> {
            if (killed_)
                return std::nullopt;
            if (counts())
                return kill(), Answer::stall();
            if (moment_ != Moment::inDownload || !path.startsWith(cloudFolder) || stalled_)
                return std::nullopt;
            // The first part arrives and the rest never comes; the kill follows within moments.
            stalled_ = true;
            QTimer::singleShot(delayMs_, &timers_, [this] { kill(); });
            return Answer(answer).stalledAfter(answer.body.size() / 2);
        };
        child_ = std::make_unique<Child>(QStringList{QStringLiteral("sync"), place.root.path(), graph.server.base(),
                                                     QString::fromLatin1(FakeGraph::testToken)});
        if (moment_ == Moment::afterDelay)
            QTimer::singleShot(delayMs_, &timers_, [this] { kill(); });
    }

    bool ended() const { return child_->ended(); }
    // Once ended: whether this trial's kill ended it, and what it printed.
    bool killed() const { return killedRunning_ && child_->killed(); }
    std::vector<QString> lines()
    {
        child_->waitForEnd();
        return child_->lines();
    }

    const TempGarage place;
    FakeGraph graph;

private:
    // Whether this is the request of the kill, when a chosen request is the moment.
    bool counts() { return moment_ == Moment::atRequest && ++requests_ == killAt_; }
    // From then on the fake Graph serves every request as it comes.
    void kill()
    {
        killedRunning_ = killedRunning_ || !child_->ended();
        killed_ = true;
        child_->killNow();
    }

    Moment moment_;
    int killAt_;
    int delayMs_;
    int requests_ = 0;
    bool stalled_ = false;
    bool killed_ = false;
    bool killedRunning_ = false;
    QObject timers_;
    std::unique_ptr<Child> child_;
};

// Whether the snapshot holds the commit the child printed in this line.
bool holds(const GarageSnapshot& snapshot, const QString& line)
{
    const QStringList words = line.split(QLatin1Char(' '));
    if (words[0] == QLatin1String("car"))
        return snapshot.rows(Table::vehicles).contains(words[1].toStdString());
    if (words[0] == QLatin1String("document"))
        return snapshot.rows(Table::documents).contains(words[1].toStdString());
    return true; // "syncing" and "synced" commit nothing
}

QCoro::Task<> counted(QCoro::Task<> task, int& done)
{
    try {
        co_await task;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "the run after the kill failed: " << error.what();
    }
    ++done;
}

} // namespace

TEST(SyncCrashTrials, ARunKilledAtAnyMomentLosesNothingAndTheNextRunConverges)
{
    const std::unique_ptr<Beginning> start = makeBeginning();
    std::mt19937 random(trialSeed());
    const int trials = trialCount();
    constexpr int atOnce = 25;
    for (int first = 0; first < trials; first += atOnce) {
        const int count = std::min(atOnce, trials - first);
        std::vector<std::unique_ptr<Trial>> batch;
        for (int i = 0; i < count; ++i)
            batch.push_back(std::make_unique<Trial>(*start, Moment((first + i) % momentCount), random));
        ASSERT_TRUE(spinUntil(
            [&] { return std::all_of(batch.begin(), batch.end(), [](const auto& trial) { return trial->ended(); }); },
            120000));

        // As the program meets each garage at its next start.
        std::vector<std::unique_ptr<Garage>> garages;
        std::vector<std::vector<QString>> seen;
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(testing::Message() << "trial " << first + i << " of seed " << trialSeed());
            Trial& trial = *batch[std::size_t(i)];
            seen.push_back(trial.lines());
            ASSERT_TRUE(trial.killed()) << "the child ended by itself";
            auto& garage = *garages.emplace_back(std::make_unique<Garage>(trial.place));
            ASSERT_EQ(integrityOf(*garage.database), QStringLiteral("ok"));
            await(removeLeftovers(garage.store, trial.place.locations.temp));
            const GarageSnapshot killed = garage.snapshot();
            for (const QString& line : seen.back())
                EXPECT_TRUE(holds(killed, line)) << "lost: " << line.toStdString();
            // Every file is whole: an attachment cut short never lies under a document's name.
            for (const QString& name : entriesOf(garage.folder))
                EXPECT_EQ(contentOf(QDir(garage.folder).filePath(name)), storedBytesOf(name)) << name.toStdString();
        }

        // The next runs, side by side.
        int done = 0;
        std::vector<QCoro::Task<>> runs;
        for (int i = 0; i < count; ++i)
            runs.push_back(counted(garages[std::size_t(i)]->syncWith(batch[std::size_t(i)]->graph), done));
        ASSERT_TRUE(spinUntil([&] { return done == count; }, 120000));

        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(testing::Message() << "trial " << first + i << " of seed " << trialSeed());
            Garage& garage = *garages[std::size_t(i)];
            const FakeGraph& graph = batch[std::size_t(i)]->graph;
            const GarageSnapshot device = garage.snapshot();
            const GarageSnapshot cloud = cloudGarage(graph);
            EXPECT_EQ(device, cloud);
            for (const QString& line : seen[std::size_t(i)])
                EXPECT_TRUE(holds(device, line)) << "lost: " << line.toStdString();
            for (const auto& [table, id] : start->deleted) {
                EXPECT_FALSE(device.rows(table).contains(id)) << "back: " << id;
                EXPECT_TRUE(cloud.deletions(table).contains(id)) << "no deletion: " << id;
            }
            // Every document's file on both sides. Besides, at most files whose removal or attaching the
            // kill cut off: of deleted documents, and the file of the attach the child had begun.
            const std::set<QString> wanted = documentFiles(device);
            const auto attached = std::count_if(seen[std::size_t(i)].begin(), seen[std::size_t(i)].end(),
                                                [](const QString& line) { return line.startsWith("document "); });
            const QString cutOff = QStringLiteral("-child-%1.pdf").arg(attached);
            const auto leftover = [&](const QString& name) {
                return start->deletedFiles.contains(name) || name.endsWith(cutOff);
            };
            for (const QString& name : wanted) {
                EXPECT_EQ(contentOf(QDir(garage.folder).filePath(name)), storedBytesOf(name)) << name.toStdString();
                EXPECT_EQ(graph.contentOf(cloudFolder + name), storedBytesOf(name)) << name.toStdString();
            }
            for (const QString& name : entriesOf(garage.folder))
                EXPECT_TRUE(wanted.contains(name) || leftover(name)) << name.toStdString();
            for (const QString& path : graph.paths()) {
                if (path == syncFile)
                    continue;
                ASSERT_TRUE(path.startsWith(cloudFolder)) << path.toStdString();
                const QString name = path.mid(cloudFolder.size());
                EXPECT_TRUE(wanted.contains(name) || start->deletedFiles.contains(name)) << name.toStdString();
                EXPECT_EQ(graph.contentOf(path), storedBytesOf(name)) << name.toStdString();
            }
        }
    }
}
