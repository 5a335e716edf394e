#include "data/stores/backup.h"
#include "data/stores/file_store.h"
#include "data/sync/garage_snapshot.h"
#include "data/sync/sync_controller.h"
#include "support/fake_identity.h"
#include "sync_device.h"
#include "sync_rows.h"

#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>
#include <random>

using namespace ulvek;
using namespace ulvek::test;

namespace {

// One device as the user has it: its own garage file, stored files, settings folder, account and sync
// controller. Runs start only when asked: the waits after a change and between runs are far off.
struct Device {
    Device(const Clock& clock, FakeIdentity& identity, FakeGraph& graph, FakeBrowser& browser) : data(clock)
    {
        // Set one by one: mingw's optimiser takes the sign-in page's function in a nested designated
        // initialiser for one that may be used uninitialised.
        SyncSetup setup;
        setup.signIn = identity.service();
        setup.graph = graph.service();
        setup.signInPage.waitLimit = std::chrono::seconds(30);
        setup.signInPage.openBrowser = browser.opener();
        setup.clock = clock;
        setup.debounce = std::chrono::hours(100);
        setup.period = std::chrono::hours(100);
        controller = std::make_unique<SyncController>(*data.database, settings, data.stored, setup);
    }
    ~Device()
    {
        // A run still under way ends before the garage goes.
        spinUntil([&] { return !controller->busy(); });
    }

    bool settled() const { return !controller->busy() && controller->status().value().state != SyncState::syncing; }

    SyncDevice data;
    QTemporaryDir settingsFolder;
    SettingsStore settings{SettingsFolders{settingsFolder.filePath(QStringLiteral("Documents")),
                                           settingsFolder.filePath(QStringLiteral("AppData"))},
                           testLock()};
    FileStore store{*data.database, std::make_unique<FolderFiles>([folder = data.folder] { return folder; })};
    std::unique_ptr<SyncController> controller;
    // The last backup made on this device, and the cars in it.
    std::optional<QString> backup;
    std::vector<std::string> backedUpCars;
};

// Several devices, one cloud, and random histories of edits, backups, restores and runs between them,
// some of them interrupted or overtaken by another writer.
class History {
public:
    History(unsigned seed, int deviceCount) : rng_(seed)
    {
        graph_.acceptsToken = [this](const QString& token) { return identity_.isValidAccessToken(token); };
        const Clock clock = [this] { return DateTime::local(clockMs_); };
        for (int i = 0; i < deviceCount; ++i) {
            devices_.push_back(std::make_unique<Device>(clock, identity_, graph_, browser_));
            Device& device = *devices_.back();
            EXPECT_EQ(awaitTask(device.controller->connect()), std::nullopt);
            waitForRuns(device);
        }
    }

    void play(int steps)
    {
        for (int step = 0; step < steps; ++step) {
            // Edits in the same second on different devices are common.
            clockMs_ += pick(3) * 500;
            Device& device = *devices_[std::size_t(pick(int(devices_.size())))];
            switch (pick(11)) {
            case 0:
                addCar(device);
                break;
            case 1:
                editCar(device);
                break;
            case 2:
                addRecord(device);
                break;
            case 3:
                addDocument(device);
                break;
            case 4:
                removeDocument(device);
                break;
            case 5:
                removeCar(device);
                break;
            case 6:
                syncOvertaken(device);
                break;
            case 7:
                syncBrokenOff(device);
                break;
            case 8:
                backUp(device);
                break;
            case 9:
                restore(device);
                break;
            default:
                sync(device);
                break;
            }
        }
    }

    // Every device runs up to three more times, in turn.
    void settle()
    {
        for (int round = 0; round < 3; ++round)
            for (auto& device : devices_)
                sync(*device);
    }

    void expectConverged()
    {
        // Another writer's times may carry milliseconds; a database keeps whole seconds.
        const GarageSnapshot cloud = storedForm(cloudGarage());
        std::set<QString> cloudFiles;
        for (const QString& path : graph_.paths())
            if (path.startsWith(QLatin1String("files/")))
                cloudFiles.insert(path.mid(6));
        std::set<QString> wanted;
        for (const auto& [id, row] : cloud.rows(Table::documents))
            if (fileOf(id, row))
                wanted.insert(q(row.at("fileName").get<std::string>()));
        EXPECT_EQ(cloudFiles, wanted);
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            SCOPED_TRACE("device " + std::to_string(i));
            SyncDevice& device = devices_[i]->data;
            EXPECT_EQ(devices_[i]->controller->status().value().state, SyncState::upToDate);
            EXPECT_EQ(device.read(), cloud);
            EXPECT_EQ(device.files(), wanted);
            for (const QString& name : wanted)
                EXPECT_EQ(device.fileBytes(name), graph_.contentOf(QStringLiteral("files/") + name))
                    << name.toStdString();
            for (const std::string& id : removedCars_)
                EXPECT_FALSE(device.read().rows(Table::vehicles).contains(id)) << id;
        }
    }

    // One more round changes nothing anywhere.
    void expectIdle()
    {
        const std::size_t requests = writesToCloud();
        std::vector<qint64> writes;
        for (auto& device : devices_)
            writes.push_back(device->data.writes());
        for (auto& device : devices_)
            sync(*device);
        EXPECT_EQ(writesToCloud(), requests);
        for (std::size_t i = 0; i < devices_.size(); ++i)
            EXPECT_EQ(devices_[i]->data.writes(), writes[i]) << "device " << i;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    std::string newId(const char* kind) { return kind + std::to_string(++ids_); }

    std::optional<std::string> anyCar(Device& device)
    {
        const GarageSnapshot garage = device.data.read();
        const SnapshotRows& cars = garage.rows(Table::vehicles);
        if (cars.empty())
            return std::nullopt;
        auto it = cars.begin();
        std::advance(it, pick(int(cars.size())));
        return it->first;
    }

    void change(Device& device, Table table, const Json& row)
    {
        GarageSnapshot edit = device.data.read();
        put(edit, table, row);
        device.data.apply(edit);
    }

    void addCar(Device& device) { change(device, Table::vehicles, carRow(newId("car-"), clockMs_)); }

    void editCar(Device& device)
    {
        if (const auto car = anyCar(device))
            change(device, Table::vehicles, with(carRow(*car, clockMs_), "model", "Model " + std::to_string(pick(5))));
    }

    void addRecord(Device& device)
    {
        const auto car = anyCar(device);
        if (!car)
            return;
        if (pick(2))
            change(device, Table::serviceRecords, serviceRow(newId("svc-"), *car, clockMs_));
        else
            change(device, Table::fuelEntries, fuelRow(newId("fuel-"), *car, clockMs_));
    }

    void addDocument(Device& device)
    {
        const auto car = anyCar(device);
        if (!car)
            return;
        const std::string id = newId("doc-");
        device.data.putFile(q(id + ".pdf"), QByteArray::fromStdString("bytes of " + id));
        change(device, Table::documents, documentRow(id, *car, std::nullopt, clockMs_));
    }

    void removeDocument(Device& device)
    {
        const GarageSnapshot garage = device.data.read();
        const SnapshotRows& documents = garage.rows(Table::documents);
        if (documents.empty())
            return;
        auto it = documents.begin();
        std::advance(it, pick(int(documents.size())));
        await(device.data.database->deleteDocument(q(it->first)));
        await(device.data.stored.remove(q(it->second.at("fileName").get<std::string>())));
    }

    void removeCar(Device& device)
    {
        const auto car = anyCar(device);
        if (!car)
            return;
        for (const QString& name : await(device.data.database->deleteVehicle(q(*car))))
            await(device.data.stored.remove(name));
        removedCars_.push_back(*car);
    }

    void backUp(Device& device)
    {
        const QString file = device.data.garage.root.filePath(QStringLiteral("backup-%1.zip").arg(++ids_));
        await(makeBackup(device.store, file, device.data.garage.locations.temp));
        device.backup = file;
        device.backedUpCars.clear();
        const GarageSnapshot garage = device.data.read();
        for (const auto& [id, row] : garage.rows(Table::vehicles))
            device.backedUpCars.push_back(id);
    }

    // The device's last backup replaces its garage while sync is held off; a run follows. The cars of
    // the backup are back everywhere then, deleted or not since.
    void restore(Device& device)
    {
        if (!device.backup)
            return;
        const QString file = *device.backup;
        awaitTask(device.controller->restoring([&device, file](DateTime restoreTime) -> QCoro::Task<> {
            co_await restoreBackup(device.store, file, restoreTime, device.data.garage.locations.temp);
        }));
        waitForRuns(device);
        std::erase_if(removedCars_, [&](const std::string& id) {
            return std::find(device.backedUpCars.begin(), device.backedUpCars.end(), id) != device.backedUpCars.end();
        });
    }

    // Until the run and any follow-up it started have ended.
    static void waitForRuns(Device& device)
    {
        ASSERT_TRUE(spinUntil([&] { return device.settled(); }, 60000));
    }

    void sync(Device& device)
    {
        awaitTask(device.controller->syncNow());
        waitForRuns(device);
    }

    // Another writer adds a car of its own between this run's read and its upload, once.
    void syncOvertaken(Device& device)
    {
        bool overtaken = false;
        graph_.beforeUpload = [&](const QString& path) {
            if (path != QLatin1String("garage.json") || std::exchange(overtaken, true))
                return;
            GarageSnapshot other = graph_.has(path) ? cloudGarage() : GarageSnapshot{};
            put(other, Table::vehicles, carRow(newId("elsewhere-"), clockMs_));
            graph_.put(path, QByteArray::fromStdString(other.toBytes()));
        };
        sync(device);
        graph_.beforeUpload = {};
    }

    // The cloud fails at some request of the run, which ends failed; what it did so far stays.
    void syncBrokenOff(Device& device)
    {
        int left = 1 + pick(6);
        graph_.intercept = [&](const ServedRequest&) -> std::optional<Answer> {
            if (--left > 0)
                return std::nullopt;
            return Answer::json(R"({"error":{"code":"serviceNotAvailable"}})", 503);
        };
        sync(device);
        graph_.intercept = {};
    }

    GarageSnapshot cloudGarage() const
    {
        const QByteArray bytes = graph_.contentOf(QStringLiteral("garage.json"));
        return GarageSnapshot::fromBytes(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    }

    // Whether some device ever had the document's file: only those travel.
    bool fileOf(const std::string& id, const Json&) const { return id.rfind("doc-", 0) == 0; }

    std::size_t writesToCloud() const
    {
        std::size_t count = 0;
        for (const ServedRequest& request : graph_.graphRequests())
            if (request.method == "PUT" || request.method == "DELETE")
                ++count;
        return count;
    }

    std::mt19937 rng_;
    qint64 clockMs_ = 1'718'000'000'000;
    int ids_ = 0;
    FakeIdentity identity_;
    FakeGraph graph_;
    FakeBrowser browser_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::vector<std::string> removedCars_;
};

// Each history costs seconds under the sanitizers, so they are played in blocks that the test runner
// plays side by side: a few hundred in all on Linux, a block of each under wine, where they are slower
// still. ULVEK_SYNC_HISTORIES asks for more a block on a quiet machine.
#ifdef Q_OS_WIN
constexpr int historyBlocks = 1;
#else
constexpr int historyBlocks = 24;
#endif
constexpr int historiesPerBlock = 6;

int historyCount()
{
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("ULVEK_SYNC_HISTORIES", &ok);
    return ok && asked > 0 ? asked : historiesPerBlock;
}

void runHistories(int deviceCount, unsigned firstSeed, int histories)
{
    for (unsigned seed = firstSeed; seed < firstSeed + unsigned(histories); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        History history(seed, deviceCount);
        history.play(14);
        history.settle();
        history.expectConverged();
        history.expectIdle();
        if (::testing::Test::HasFailure())
            return;
    }
}

} // namespace

class SyncDevices : public ::testing::TestWithParam<int> {
protected:
    unsigned firstSeed(unsigned base) const { return base + unsigned(GetParam() * historyCount()); }
};

TEST_P(SyncDevices, TwoDevicesConvergeAfterAnyHistory)
{
    runHistories(2, firstSeed(1), historyCount());
}

TEST_P(SyncDevices, ThreeDevicesConvergeAfterAnyHistory)
{
    runHistories(3, firstSeed(50001), historyCount() / 2);
}

INSTANTIATE_TEST_SUITE_P(Blocks, SyncDevices, ::testing::Range(0, historyBlocks));
