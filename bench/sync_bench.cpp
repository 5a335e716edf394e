// The sync file and the merge over a generated garage: reading and writing the file beside
// nlohmann::json's own bare parse and dump of the same text, with the memory a parsed snapshot holds and
// the share of the bounded parse that every outside text goes through;
// merging two snapshots with 1 % of the rows changed on each side; and applying a snapshot the database
// already holds, beside reading the snapshot alone. Small by default so that a smoke run takes seconds;
// with ULVEK_BENCH_FULL_SIZE=1 in the environment the full garage (100,000 rows and 10,000 deletions,
// about 30 MB of JSON) runs too.

#include "bench_support.h"
#include "data/db/bounded_json.h"
#include "data/db/record_json.h"
#include "data/sync/merge.h"
#include "data/sync/snapshot_database.h"
#include "data/sync/sync_run.h"
#include "support/fake_graph.h"

#include <QDir>
#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <malloc.h>
#include <random>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace ulvek::bench {

namespace {

void require(bool holds, const std::string& what)
{
    if (!holds)
        throw std::runtime_error(what);
}

template<class T>
T wait(QFuture<T> future)
{
    require(waitUntil([&] { return future.isFinished(); }, 30 * 60 * 1000), "timed out");
    if constexpr (std::is_void_v<T>)
        future.waitForFinished(); // rethrows a failure
    else
        return future.result();
}

QString idFor(char kind, int i)
{
    return QString::asprintf("%08x-%c000-4000-8000-%012x", unsigned(i), kind, unsigned(i) * 2654435761u);
}

DateTime at(std::mt19937& rng)
{
    return DateTime::local(1'600'000'000'000 + qint64(rng() % 100'000'000) * 1000);
}

// Cars, and then services, fill-ups, readings, schedule items and documents of them in proportion, as a
// household's garage grows: `rows` rows and `deletions` tombstones in all.
GarageSnapshot makeGarage(int rows, int deletions)
{
    std::mt19937 rng(20260305);
    GarageSnapshot s;
    const int cars = std::max(1, rows / 200);
    const auto add = [&](Table table, const auto& row) { s.rows(table).emplace(row.id.toStdString(), toJson(row)); };
    for (int i = 0; i < cars; ++i)
        add(Table::vehicles,
            Vehicle{.id = idFor('a', i),
                    .brandId = "toyota",
                    .model = "Corolla Cross Hybrid",
                    .year = 2019,
                    .nickname = "The family car",
                    .vin = "JTDKARFU4K3081234",
                    .trim = "XLE",
                    .engine = "2.0L I4 Hybrid",
                    .fuelType = "Hybrid",
                    .transmission = "CVT",
                    .drivetrain = "AWD",
                    .color = "Celestite Gray",
                    .licensePlate = "8ABC123",
                    .purchaseDate = at(rng),
                    .odometer = 41250,
                    .odometerUpdatedAt = at(rng),
                    .mileageReminder = "monthly",
                    .position = i,
                    .createdAt = at(rng),
                    .updatedAt = at(rng)});
    const auto car = [&] { return idFor('a', int(rng() % unsigned(cars))); };
    for (int i = 0, left = rows - cars; i < left; ++i) {
        switch (i % 10) {
        case 0:
        case 1:
        case 2:
            add(Table::serviceRecords,
                ServiceRecord{.id = idFor('b', i),
                              .vehicleId = car(),
                              .category = "Maintenance",
                              .title = "Oil and filter change",
                              .serviceDate = at(rng),
                              .odometer = 30000 + i,
                              .cost = 89.95,
                              .shop = "Main Street Auto",
                              .notes = "Synthetic 0W-20",
                              .createdAt = at(rng),
                              .updatedAt = at(rng)});
            break;
        case 3:
        case 4:
        case 5:
            add(Table::fuelEntries,
                FuelEntry{.id = idFor('c', i),
                          .vehicleId = car(),
                          .fillDate = at(rng),
                          .odometer = 30000 + i,
                          .gallons = 11.482,
                          .totalCost = 41.37,
                          .fullTank = true,
                          .station = "Shell",
                          .createdAt = at(rng),
                          .updatedAt = at(rng)});
            break;
        case 6:
        case 7:
            add(Table::odometerReadings,
                OdometerReading{.id = idFor('d', i),
                                .vehicleId = car(),
                                .readingDate = at(rng),
                                .miles = 30000 + i,
                                .createdAt = at(rng),
                                .updatedAt = at(rng)});
            break;
        case 8:
            add(Table::scheduleItems,
                ScheduleItem{.id = idFor('e', i),
                             .vehicleId = car(),
                             .title = "Tire rotation",
                             .category = "Tires",
                             .intervalMiles = 5000,
                             .intervalMonths = 6,
                             .startOdometer = 30000,
                             .createdAt = at(rng),
                             .updatedAt = at(rng)});
            break;
        default:
            add(Table::documents,
                Document{.id = idFor('f', i),
                         .vehicleId = car(),
                         .kind = "receipt",
                         .name = "Receipt",
                         .fileName = idFor('f', i) + ".pdf",
                         .originalName = "scan_0042.pdf",
                         .sizeBytes = 184'322,
                         .createdAt = at(rng),
                         .updatedAt = at(rng)});
        }
    }
    for (int i = 0; i < deletions; ++i)
        s.deletions(syncedTables()[std::size_t(i) % syncedTableCount])
            .emplace(idFor('z', i).toStdString(), at(rng).storedSeconds() * 1000);
    return s;
}

// The same garage with one row in a hundred changed a second later, differently on each side.
GarageSnapshot changed(GarageSnapshot s, unsigned seed)
{
    std::mt19937 rng(seed);
    for (Table table : syncedTables())
        for (auto& [id, row] : s.rows(table))
            if (rng() % 100 == 0)
                row["updatedAt"] = row["updatedAt"].get<qint64>() + 1000 * qint64(1 + rng() % 3);
    return s;
}

std::size_t heapInUse()
{
    return mallinfo2().uordblks;
}

void addSize(benchmark::State& state, const std::string& bytes)
{
    state.counters["file_MiB"] = double(bytes.size()) / (1 << 20);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

void BM_SyncFileParse(benchmark::State& state)
{
    const std::string bytes = makeGarage(int(state.range(0)), int(state.range(1))).toBytes();
    double ours = 0, theirs = 0, boundedTime = 0;
    std::size_t held = 0;
    for (auto _ : state) {
        // Reading the heap's use walks it, so it stays outside the times.
        state.PauseTiming();
        const std::size_t before = heapInUse();
        state.ResumeTiming();
        const auto start = Steady::now();
        GarageSnapshot parsed = GarageSnapshot::fromBytes(bytes);
        ours += secondsBetween(start, Steady::now());
        benchmark::DoNotOptimize(parsed);
        state.PauseTiming();
        held = heapInUse() - before;
        const auto bare = Steady::now();
        Json plain = Json::parse(bytes);
        benchmark::DoNotOptimize(plain);
        theirs += secondsBetween(bare, Steady::now());
        plain = Json();
        const auto bounded = Steady::now();
        plain = parseBoundedJson(bytes, maxSyncFileBytes);
        boundedTime += secondsBetween(bounded, Steady::now());
        plain = Json();
        parsed = GarageSnapshot();
        state.ResumeTiming();
    }
    addSize(state, bytes);
    state.counters["vs_nlohmann_ratio"] = ours / theirs;
    state.counters["goal_ratio"] = 2.0;
    state.counters["bounded_parse_share"] = boundedTime / theirs;
    state.counters["memory_ratio"] = double(held) / double(bytes.size());
    state.counters["goal_memory_ratio"] = 4.0;
}

void BM_SyncFileWrite(benchmark::State& state)
{
    const GarageSnapshot garage = makeGarage(int(state.range(0)), int(state.range(1)));
    const Json plain = Json::parse(garage.toBytes());
    double ours = 0, theirs = 0;
    std::string bytes;
    for (auto _ : state) {
        const auto start = Steady::now();
        bytes = garage.toBytes();
        ours += secondsBetween(start, Steady::now());
        state.PauseTiming();
        const auto bare = Steady::now();
        std::string dumped = plain.dump();
        theirs += secondsBetween(bare, Steady::now());
        benchmark::DoNotOptimize(dumped);
        state.ResumeTiming();
    }
    addSize(state, bytes);
    state.counters["vs_nlohmann_ratio"] = ours / theirs;
    state.counters["goal_ratio"] = 2.0;
}

void BM_Merge(benchmark::State& state)
{
    const GarageSnapshot base = makeGarage(int(state.range(0)), int(state.range(1)));
    const GarageSnapshot local = changed(base, 1);
    const GarageSnapshot remote = changed(base, 2);
    for (auto _ : state) {
        GarageSnapshot merged = mergeSnapshots(local, remote);
        benchmark::DoNotOptimize(merged);
        state.PauseTiming();
        merged = GarageSnapshot();
        state.ResumeTiming();
    }
    state.counters["goal_ms"] = 500;
}

// A garage in step: the apply reads the database inside its transaction and finds nothing to write.
void BM_ApplySteadyState(benchmark::State& state)
{
    Garage garage;
    require(garage.ready(), "no garage folder");
    const std::unique_ptr<AppDatabase> database = garage.open();
    const GarageSnapshot garageRows = makeGarage(int(state.range(0)), int(state.range(1)));
    wait(applySnapshot(*database, std::make_shared<GarageSnapshot>(garageRows)));
    const std::shared_ptr<const GarageSnapshot> held = wait(readSnapshot(*database));
    require(quiesce(*database), "the database does not settle");
    int updates = 0;
    QObject::connect(database.get(), &AppDatabase::updated, [&] { ++updates; });
    const auto changes = [&] {
        return wait(
            database->run([](Executor& e) { return qint64(sqlite3_total_changes64(e.connection().handle())); }));
    };
    const qint64 before = changes();
    double ours = 0, reading = 0;
    bool keptNewer = false;
    for (auto _ : state) {
        const auto start = Steady::now();
        const ApplyResult result = wait(applySnapshot(*database, held));
        ours += secondsBetween(start, Steady::now());
        keptNewer = keptNewer || result.keptNewer || !result.filesToDelete.empty();
        state.PauseTiming();
        const auto read = Steady::now();
        benchmark::DoNotOptimize(wait(readSnapshot(*database)));
        reading += secondsBetween(read, Steady::now());
        state.ResumeTiming();
    }
    require(quiesce(*database), "the database does not settle");
    require(!keptNewer, "the apply found something to do");
    state.counters["rows_written"] = double(changes() - before);
    state.counters["updates"] = updates;
    state.counters["vs_read_ratio"] = ours / reading;
    state.counters["goal_ratio"] = 1.5;
}

// ---- whole runs against the fake Graph on 127.0.0.1

// Runs the task on the event loop to its end, rethrowing its failure.
void finish(QCoro::Task<SyncReport> task)
{
    bool done = false;
    std::exception_ptr failure;
    auto settle = [&](QCoro::Task<SyncReport> running) -> QCoro::Task<> {
        try {
            co_await running;
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    };
    QCoro::Task<> settling = settle(std::move(task));
    require(waitUntil([&] { return done; }, 30 * 60 * 1000), "the run did not end");
    if (failure)
        std::rethrow_exception(failure);
}

// One device: a garage, its stored files and its own client of the shared cloud.
struct Device {
    explicit Device(test::FakeGraph& graph)
        : database(garage.open())
        , files([this] { return folder.path(); })
        , drive([]() -> QCoro::Task<QString> { co_return QString::fromLatin1(test::FakeGraph::testToken); }, client,
                graph.service())
    {
        require(garage.ready() && folder.isValid(), "no garage folder");
    }

    // The garage's rows, and a file of 100 KiB for each of its first `attachments` documents.
    void fill(const GarageSnapshot& rows, int attachments)
    {
        wait(applySnapshot(*database, std::make_shared<GarageSnapshot>(rows)));
        const QByteArray bytes(100 * 1024, 'x');
        int written = 0;
        for (const auto& [id, row] : rows.rows(Table::documents)) {
            if (written++ == attachments)
                break;
            wait(files.write(QString::fromStdString(row.at("fileName").get<std::string>()), bytes));
        }
    }
    void sync() { finish(syncGarage(*database, drive, std::nullopt, files)); }
    qint64 changes()
    {
        return wait(
            database->run([](Executor& e) { return qint64(sqlite3_total_changes64(e.connection().handle())); }));
    }

    Garage garage;
    std::unique_ptr<AppDatabase> database;
    QTemporaryDir folder;
    FolderFiles files;
    HttpClient client;
    OneDriveDrive drive;
};

// Only the documents with a file on the device travel; the rest are rows only.
GarageSnapshot runGarage(const benchmark::State& state)
{
    return makeGarage(int(state.range(0)), 0);
}

// Device A's first run: nothing in the cloud, every row and file goes up.
void BM_SyncFirstUpload(benchmark::State& state)
{
    const GarageSnapshot rows = runGarage(state);
    for (auto _ : state) {
        state.PauseTiming();
        test::FakeGraph graph;
        Device a(graph);
        a.fill(rows, int(state.range(1)));
        state.ResumeTiming();
        a.sync();
        state.PauseTiming();
        require(graph.has(QStringLiteral("garage.json")), "nothing was uploaded");
        state.ResumeTiming();
    }
}

// Device B's first run with an empty garage: every row and file comes down.
void BM_SyncFirstDownload(benchmark::State& state)
{
    test::FakeGraph graph;
    {
        Device a(graph);
        a.fill(runGarage(state), int(state.range(1)));
        a.sync();
    }
    for (auto _ : state) {
        state.PauseTiming();
        Device b(graph);
        state.ResumeTiming();
        b.sync();
        state.PauseTiming();
        require(QDir(b.folder.path()).entryList(QDir::Files).size() == int(state.range(1)), "files are missing");
        state.ResumeTiming();
    }
}

// A run that finds both sides in step: no upload and no write, held against reading both sides once.
void BM_SyncIdleRun(benchmark::State& state)
{
    test::FakeGraph graph;
    Device a(graph);
    a.fill(runGarage(state), int(state.range(1)));
    a.sync();
    a.sync();
    require(quiesce(*a.database), "the database does not settle");
    const std::size_t requests = graph.graphRequests().size();
    std::size_t uploads = 0;
    const qint64 before = a.changes();
    double ours = 0, reference = 0;
    for (auto _ : state) {
        const auto start = Steady::now();
        a.sync();
        ours += secondsBetween(start, Steady::now());
        state.PauseTiming();
        const auto read = Steady::now();
        // Blocking on the worker's result: polling the event loop would add its wake-up delay.
        benchmark::DoNotOptimize(readSnapshot(*a.database).result());
        const QByteArray bytes = graph.contentOf(QStringLiteral("garage.json"));
        benchmark::DoNotOptimize(
            GarageSnapshot::fromBytes(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
        reference += secondsBetween(read, Steady::now());
        state.ResumeTiming();
    }
    for (std::size_t i = requests; i < graph.graphRequests().size(); ++i)
        uploads += graph.graphRequests()[i].method == "PUT" ? 1 : 0;
    require(uploads == 0, "an idle run uploaded");
    state.counters["rows_written"] = double(a.changes() - before);
    state.counters["uploads"] = double(uploads);
    state.counters["vs_read_and_parse_ratio"] = ours / reference;
    state.counters["goal_ratio"] = 1.5;
}

// Small by default; ULVEK_BENCH_FULL_SIZE=1 adds 100,000 rows with 2,000 files of 100 KiB.
void runSizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"rows", "files"})->Unit(benchmark::kMillisecond)->Args({5'000, 100});
    if (const char* full = std::getenv("ULVEK_BENCH_FULL_SIZE"); full && std::string(full) == "1")
        benchmark->Args({100'000, 2'000})->Iterations(1);
}

void sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"rows", "deletions"})->Unit(benchmark::kMillisecond)->Args({5'000, 500});
    if (const char* full = std::getenv("ULVEK_BENCH_FULL_SIZE"); full && std::string(full) == "1")
        benchmark->Args({100'000, 10'000});
}

BENCHMARK(BM_SyncFileParse)->Apply(sizes);
BENCHMARK(BM_SyncFileWrite)->Apply(sizes);
BENCHMARK(BM_Merge)->Apply(sizes);
BENCHMARK(BM_ApplySteadyState)->Apply(sizes);
BENCHMARK(BM_SyncFirstUpload)->Apply(runSizes);
BENCHMARK(BM_SyncFirstDownload)->Apply(runSizes);
BENCHMARK(BM_SyncIdleRun)->Apply(runSizes);

} // namespace

} // namespace ulvek::bench
