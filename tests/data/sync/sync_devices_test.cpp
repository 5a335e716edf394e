#include "data/sync/garage_snapshot.h"
#include "data/sync/sync_run.h"
#include "sync_device.h"
#include "sync_rows.h"

#include <gtest/gtest.h>
#include <random>

using namespace ulvek;
using namespace ulvek::test;

namespace {

// Several devices with their own garage files and stored files, one cloud, and random histories of
// edits and runs between them, some of them interrupted or overtaken by another writer.
class History {
public:
    History(unsigned seed, int deviceCount) : rng_(seed)
    {
        for (int i = 0; i < deviceCount; ++i)
            devices_.push_back(std::make_unique<SyncDevice>([this] { return DateTime::local(clockMs_); }));
        for (int i = 0; i < deviceCount; ++i)
            drives_.push_back(std::make_unique<GraphDrive>(graph_));
    }

    void play(int steps)
    {
        for (int step = 0; step < steps; ++step) {
            // Edits in the same second on different devices are common.
            clockMs_ += pick(3) * 500;
            SyncDevice& device = *devices_[std::size_t(pick(int(devices_.size())))];
            switch (pick(9)) {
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
            SyncDevice& device = *devices_[i];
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
            writes.push_back(device->writes());
        for (auto& device : devices_)
            sync(*device);
        EXPECT_EQ(writesToCloud(), requests);
        for (std::size_t i = 0; i < devices_.size(); ++i)
            EXPECT_EQ(devices_[i]->writes(), writes[i]) << "device " << i;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    std::string newId(const char* kind) { return kind + std::to_string(++ids_); }

    std::optional<std::string> anyCar(SyncDevice& device)
    {
        const GarageSnapshot garage = device.read();
        const SnapshotRows& cars = garage.rows(Table::vehicles);
        if (cars.empty())
            return std::nullopt;
        auto it = cars.begin();
        std::advance(it, pick(int(cars.size())));
        return it->first;
    }

    void change(SyncDevice& device, Table table, const Json& row)
    {
        GarageSnapshot edit = device.read();
        put(edit, table, row);
        device.apply(edit);
    }

    void addCar(SyncDevice& device) { change(device, Table::vehicles, carRow(newId("car-"), clockMs_)); }

    void editCar(SyncDevice& device)
    {
        if (const auto car = anyCar(device))
            change(device, Table::vehicles, with(carRow(*car, clockMs_), "model", "Model " + std::to_string(pick(5))));
    }

    void addRecord(SyncDevice& device)
    {
        const auto car = anyCar(device);
        if (!car)
            return;
        if (pick(2))
            change(device, Table::serviceRecords, serviceRow(newId("svc-"), *car, clockMs_));
        else
            change(device, Table::fuelEntries, fuelRow(newId("fuel-"), *car, clockMs_));
    }

    void addDocument(SyncDevice& device)
    {
        const auto car = anyCar(device);
        if (!car)
            return;
        const std::string id = newId("doc-");
        device.putFile(q(id + ".pdf"), QByteArray::fromStdString("bytes of " + id));
        change(device, Table::documents, documentRow(id, *car, std::nullopt, clockMs_));
    }

    void removeDocument(SyncDevice& device)
    {
        const GarageSnapshot garage = device.read();
        const SnapshotRows& documents = garage.rows(Table::documents);
        if (documents.empty())
            return;
        auto it = documents.begin();
        std::advance(it, pick(int(documents.size())));
        await(device.database->deleteDocument(q(it->first)));
        await(device.stored.remove(q(it->second.at("fileName").get<std::string>())));
    }

    void removeCar(SyncDevice& device)
    {
        const auto car = anyCar(device);
        if (!car)
            return;
        for (const QString& name : await(device.database->deleteVehicle(q(*car))))
            await(device.stored.remove(name));
        removedCars_.push_back(*car);
    }

    GraphDrive& driveOf(SyncDevice& device)
    {
        for (std::size_t i = 0; i < devices_.size(); ++i)
            if (devices_[i].get() == &device)
                return *drives_[i];
        throw std::logic_error("no such device");
    }

    void sync(SyncDevice& device)
    {
        awaitTask(syncGarage(*device.database, driveOf(device).drive, std::nullopt, device.stored));
    }

    // Another writer adds a car of its own between this run's read and its upload, once.
    void syncOvertaken(SyncDevice& device)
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

    // The cloud fails at some request of the run; what the run did so far stays.
    void syncBrokenOff(SyncDevice& device)
    {
        int left = 1 + pick(6);
        graph_.intercept = [&](const ServedRequest&) -> std::optional<Answer> {
            if (--left > 0)
                return std::nullopt;
            return Answer::json(R"({"error":{"code":"serviceNotAvailable"}})", 503);
        };
        try {
            sync(device);
        } catch (const CloudError&) {
        }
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
    FakeGraph graph_;
    std::vector<std::unique_ptr<SyncDevice>> devices_;
    std::vector<std::unique_ptr<GraphDrive>> drives_;
    std::vector<std::string> removedCars_;
};

// Each history costs seconds under the sanitizers; ULVEK_SYNC_HISTORIES asks for more on a quiet machine.
int historyCount(int usual)
{
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("ULVEK_SYNC_HISTORIES", &ok);
    return ok && asked > 0 ? asked : usual;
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

TEST(SyncDevices, TwoDevicesConvergeAfterAnyHistory)
{
    runHistories(2, 1, historyCount(8));
}

TEST(SyncDevices, ThreeDevicesConvergeAfterAnyHistory)
{
    runHistories(3, 5001, historyCount(8) / 2);
}
