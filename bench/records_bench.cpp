// The records layer against plain SQLite: how soon a watched list follows a write, how a burst of
// writes coalesces, bulk writes, and opening an old file.

#include "bench_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace ulvek::bench {

namespace {

// Measures the database layer beside hand-written SQLite doing equal work, on data generated the
// same way in every run. Starting files are built once on first use and benchmarks work on copies
// of them, so they do not disturb one another; the migration benchmark writes its old file itself.
// Bulk writes through the layer are timed inside its worker call, while the watch benchmarks
// compare the commit time with the moment the list arrives. Checks on row counts and statement
// text throw when the two sides stop being comparable, and the guard reports this as a skipped
// benchmark.
constexpr int carFills = 5000; // the watched car's fill-ups
constexpr int burstWrites = 100;
constexpr int batchRows = 50000;
constexpr int oldCars = 1000;

// WatchedCar checks that the layer's watch runs exactly this text, so a change in the layer's
// wording must be repeated here or the watch benchmarks stop with an error.
const char* const fuelListSql =
    "SELECT * FROM fuel_entries WHERE vehicle_id = ? ORDER BY odometer DESC, fill_date DESC";

void require(bool holds, const std::string& what)
{
    if (!holds)
        throw std::runtime_error(what);
}

const QString& carId()
{
    static const QString id = QStringLiteral("7d1f2c3a-5b6e-4f70-8a91-b2c3d4e5f607");
    return id;
}

// UUID-shaped, so keys are as long as real ones, but the same in every run.
QString rowId(int i)
{
    // Row 255 becomes 000000ff-0000-4000-8000-0000000000ff: the number stands in both the first
    // and the last group, so different rows get different ids.
    return QString::asprintf("%08x-0000-4000-8000-%012x", unsigned(i), unsigned(i));
}

// The i-th fill-up of the car; a later revision changes the values but not the id.
FuelEntriesCompanion fill(int i, int revision = 0)
{
    // Fill-ups lie 80 hours apart. The cast comes before the multiplication because in plain int
    // the product would overflow from i = 8 on.
    const DateTime filled = DateTime::local(1'577'880'000'000 + qint64(i) * 80 * 3'600'000);
    // The remainders scatter nulls over the optional columns, so both values and nulls get bound:
    // row 0 has no cost and no station but does have notes.
    const std::optional<double> cost = i % 9 == 0 ? std::nullopt : std::optional(38.5 + (i % 23) * 1.25 + revision);
    const std::optional<QString> station =
        i % 4 == 0 ? std::nullopt : std::optional(QStringLiteral("Station %1").arg(i % 17));
    const std::optional<QString> notes =
        i % 10 == 0 ? std::optional(QStringLiteral("Road trip, leg %1").arg(i)) : std::nullopt;
    // The odometer rises by 290 per row and a revision adds only 1, so readings stay distinct and
    // in row order: row 4,999 has 1,461,710 and row 5,000 has 1,462,000. watchBurst relies on this
    // order to delete its own rows.
    return {
        .id = rowId(i),
        .vehicleId = carId(),
        .fillDate = filled,
        .odometer = qint64(12'000) + qint64(i) * 290 + revision,
        .gallons = 8.5 + (i % 40) * 0.2 + revision * 0.1,
        .totalCost = cost,
        .fullTank = i % 6 != 0,
        .station = station,
        .notes = notes,
        .createdAt = filled,
        .updatedAt = filled.addSeconds(60 * revision),
    };
}

// A step of 2 takes rows 0, 2, 4 and so on with their usual ids, which is how the half-filled
// starting file comes to hold every other row of the upsert's batch.
std::vector<FuelEntriesCompanion> fills(int count, int revision, int step = 1)
{
    std::vector<FuelEntriesCompanion> rows;
    rows.reserve(std::size_t(count / step));
    for (int i = 0; i < count; i += step)
        rows.push_back(fill(i, revision));
    return rows;
}

// A fill-up as a hand-written SQLite program would hold it: UTF-8 text and stored seconds.
struct RawFill {
    std::string id;
    std::string vehicleId;
    qint64 fillDate;
    qint64 odometer;
    double gallons;
    std::optional<double> totalCost;
    qint64 fullTank;
    std::optional<std::string> station;
    std::optional<std::string> notes;
    qint64 createdAt;
    qint64 updatedAt;
};

std::optional<std::string> utf8(const std::optional<QString>& text)
{
    return text ? std::optional(text->toStdString()) : std::nullopt;
}

// Converting ahead of time keeps this work out of the raw timings. The layer's timed calls start
// from the companions instead, so whatever conversion they do counts as the layer's cost.
std::vector<RawFill> rawFills(const std::vector<FuelEntriesCompanion>& rows)
{
    std::vector<RawFill> raw;
    raw.reserve(rows.size());
    for (const FuelEntriesCompanion& row : rows)
        raw.push_back({row.id.value().toStdString(), row.vehicleId.value().toStdString(),
                       row.fillDate.value().storedSeconds(), row.odometer.value(), row.gallons.value(),
                       row.totalCost.value(), row.fullTank.value() ? 1 : 0, utf8(row.station.value()),
                       utf8(row.notes.value()), row.createdAt.value().storedSeconds(),
                       row.updatedAt.value().storedSeconds()});
    return raw;
}

// The rows outlive the statement's use of them, so SQLite need not copy the text.
void bindText(sqlite3_stmt* statement, int index, const std::string& text)
{
    sqlite3_bind_text(statement, index, text.data(), int(text.size()), SQLITE_STATIC);
}

void bindText(sqlite3_stmt* statement, int index, const std::optional<std::string>& text)
{
    // Null has to be bound explicitly, since a reset statement keeps its earlier bindings and
    // would otherwise write the previous row's text again.
    if (text)
        bindText(statement, index, *text);
    else
        sqlite3_bind_null(statement, index);
}

// The numbers 1 to 11 follow the order in which fuelInsertSql lists the columns, which is that of
// the table description; a column added or moved there has to be matched here.
void bindFill(sqlite3_stmt* statement, const RawFill& row)
{
    bindText(statement, 1, row.id);
    bindText(statement, 2, row.vehicleId);
    sqlite3_bind_int64(statement, 3, row.fillDate);
    sqlite3_bind_int64(statement, 4, row.odometer);
    sqlite3_bind_double(statement, 5, row.gallons);
    if (row.totalCost)
        sqlite3_bind_double(statement, 6, *row.totalCost);
    else
        sqlite3_bind_null(statement, 6);
    sqlite3_bind_int64(statement, 7, row.fullTank);
    bindText(statement, 8, row.station);
    bindText(statement, 9, row.notes);
    sqlite3_bind_int64(statement, 10, row.createdAt);
    sqlite3_bind_int64(statement, 11, row.updatedAt);
}

// The insert, or upsert, of every fuel_entries column, worded as the layer words it (each benchmark
// checks that the layer ran exactly this text).
std::string fuelInsertSql(bool upsert)
{
    std::string names, values, updates;
    // With the columns id and vehicle_id the pieces grow to "id, vehicle_id", "?, ?" and, for the
    // update part, "vehicle_id = excluded.vehicle_id". The id is left out there because it is the
    // conflict key and so equal on both sides.
    for (const ColumnDesc& column : tableDesc(Table::fuelEntries).columns) {
        const std::string name = column.name;
        names.append(names.empty() ? "" : ", ").append(name);
        values.append(values.empty() ? "?" : ", ?");
        if (!column.isId())
            updates.append(updates.empty() ? "" : ", ").append(name + " = excluded." + name);
    }
    std::string sql = "INSERT INTO fuel_entries (" + names + ") VALUES (" + values + ")";
    if (upsert)
        sql += " ON CONFLICT (id) DO UPDATE SET " + updates;
    return sql;
}

// Built on first use and then shared by the layer's benchmark and its raw twin, so both write the
// same rows. Callers must ask for it before their timing starts.
const std::vector<FuelEntriesCompanion>& batch()
{
    static const std::vector<FuelEntriesCompanion> rows = fills(batchRows, 0);
    return rows;
}

// The same ids with new values; every other one is already stored in the upsert's starting file.
const std::vector<FuelEntriesCompanion>& upsertBatch()
{
    static const std::vector<FuelEntriesCompanion> rows = fills(batchRows, 1);
    return rows;
}

// Starting files, made once through the layer itself and copied for each garage.
struct Templates {
    QTemporaryDir folder;
    QString fuel;  // one car with 5,000 fill-ups
    QString empty; // the current schema and nothing else
    QString half;  // every other row of the upsert's batch, in its first revision
    // Empty when all three files were made; otherwise the reason, which each call of templates()
    // throws.
    std::string error;
};

template<class Fill>
QString makeTemplate(const Templates& templates, const char* name, Fill&& fillIn)
{
    Garage garage;
    require(garage.ready(), "cannot make a garage folder");
    {
        // The inner scope ends the database's life before the copy: the writes are waited for,
        // then the closing, so the copied file holds everything that was written.
        std::unique_ptr<AppDatabase> database = garage.open();
        database->transaction(std::forward<Fill>(fillIn)).waitForFinished();
        database->close().waitForFinished();
    }
    const QString path = templates.folder.filePath(QString::fromLatin1(name));
    require(QFile::copy(garage.file(), path), "cannot copy the starting file");
    return path;
}

const Templates& templates()
{
    // The failure is stored rather than thrown, because a static whose initializer throws is
    // initialized again on the next call. This way the files are tried once, and every benchmark
    // that needs them reports the same reason.
    static const std::unique_ptr<Templates> made = [] {
        auto t = std::make_unique<Templates>();
        try {
            t->fuel = makeTemplate(*t, "fuel.sqlite", [](Executor& ex) {
                ex.insert(VehiclesCompanion{.id = carId(),
                                            .brandId = QStringLiteral("toyota"),
                                            .model = QStringLiteral("Corolla"),
                                            .year = qint64(2019),
                                            .odometer = fill(carFills - 1).odometer.value()});
                const std::vector<FuelEntriesCompanion> rows = fills(carFills, 0);
                ex.insertAll(std::span<const FuelEntriesCompanion>(rows));
            });
            t->empty = makeTemplate(*t, "empty.sqlite", [](Executor&) {});
            t->half = makeTemplate(*t, "half.sqlite", [](Executor& ex) {
                // Revision 0 of rows 0, 2 and so on up to 49,998: 25,000 rows, so the upsert's
                // 50,000 split evenly into updates and inserts.
                const std::vector<FuelEntriesCompanion> rows = fills(batchRows, 0, 2);
                ex.insertAll(std::span<const FuelEntriesCompanion>(rows));
            });
        } catch (const std::exception& error) {
            t->error = std::string("cannot make the starting files: ") + error.what();
        }
        return t;
    }();
    require(made->error.empty(), made->error);
    return *made;
}

// ---- BM_WatchDelivery, BM_WatchDelivery_BareQuery

double medianBareSeconds(const QString& file, int runs)
{
    RawConnection raw(file);
    sqlite3_stmt* statement = raw.prepare(fuelListSql);
    const std::string vehicleId = carId().toStdString();
    // A first run outside the timing, so that reading the schema and the pages for the first time
    // does not count.
    runBareQuery(raw, statement, vehicleId);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto start = Steady::now();
        const std::size_t rows = runBareQuery(raw, statement, vehicleId);
        times.push_back(secondsBetween(start, Steady::now()));
        require(rows == std::size_t(carFills), "the bare query found the wrong number of fill-ups");
    }
    sqlite3_finalize(statement);
    std::sort(times.begin(), times.end());
    // With an odd number of runs this is the exact middle, index 10 of 21, and a few slow runs do
    // not shift it. At least one run is required.
    return times[times.size() / 2];
}

// Opens a copy of the 5,000 fill-up garage with the car's fill-up list watched and delivered.
struct WatchedCar {
    // Members are destroyed in reverse order: the subscription goes first, then the probe its
    // callbacks came from, then the database and last the garage. Reordering them would change
    // that.
    Garage garage{templates().fuel};
    std::unique_ptr<AppDatabase> database;
    ListProbe probe;
    Subscription watch;

    WatchedCar()
    {
        require(garage.ready(), "cannot copy the starting file");
        database = garage.open();
        probe.expect(carFills);
        watch = database->watchFuelForVehicle(carId(), probe.onData<std::vector<FuelEntry>>(), probe.onError());
        require(probe.wait(), "the watch never delivered the car's 5,000 fill-ups");
        // Fetching the result blocks until the worker has answered. The check makes sure that the
        // bare query times the same SQL as the watch.
        require(
            database->run([](Executor& ex) { return hasStatement(ex.connection().handle(), fuelListSql); }).result(),
            "the watch runs another query than the bare one");
        require(quiesce(*database), "the watch keeps re-running");
    }
};

// Notes, on the worker, when a write's future finishes: right after its commit.
std::shared_ptr<std::atomic<Steady::rep>> commitTime(QFuture<void> write)
{
    // Zero means not finished: a failed write never runs the continuation, so callers test for
    // zero before using the time. The value is shared with the continuation, which may outlive the
    // caller, and atomic because two threads may touch it.
    auto at = std::make_shared<std::atomic<Steady::rep>>(0);
    // Sync runs the continuation on the thread that finishes the write. If the write is already
    // finished, it runs here at once and the time noted is that of this call.
    write.then(QtFuture::Launch::Sync, [at] { at->store(Steady::now().time_since_epoch().count()); });
    return at;
}

Steady::time_point timePoint(const std::atomic<Steady::rep>& at)
{
    return Steady::time_point(Steady::duration(at.load()));
}

void watchDelivery(benchmark::State& state)
{
    WatchedCar car;
    const double bare = medianBareSeconds(car.garage.file(), 21);
    double delivery = 0, write = 0, endToEnd = 0;
    // Keeps counting through the iterations, so the id of a deleted row is not used again.
    int next = carFills;
    for (auto _ : state) {
        FuelEntriesCompanion added = fill(next++);
        const QString addedId = added.id.value();
        car.probe.expect(carFills + 1);
        const auto called = Steady::now();
        const auto committed = commitTime(car.database->addFuel(std::move(added)));
        require(car.probe.wait(), "the list with the new fill-up never arrived");
        require(committed->load() != 0, "the fill-up was not written");
        // Only the stretch from commit to arrival is the benchmark's time. The write and the whole
        // way from call to list go into counters, where write_ms plus the average delivery gives
        // call_to_list_ms.
        state.SetIterationTime(secondsBetween(timePoint(*committed), car.probe.arrivedAt));
        delivery += secondsBetween(timePoint(*committed), car.probe.arrivedAt);
        write += secondsBetween(called, timePoint(*committed));
        endToEnd += secondsBetween(called, car.probe.arrivedAt);

        // Back to 5,000 fill-ups, untimed.
        car.probe.expect(carFills);
        car.database->deleteFuel(addedId);
        require(car.probe.wait(), "the list without the fill-up never arrived");
    }
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["bare_ms"] = bare * 1e3;
    state.counters["ratio"] = delivery / n / bare;
    // Twice the bare query plus one millisecond: a bare time of 4 ms gives a goal of 9 ms.
    state.counters["goal_ms"] = (2 * bare + 0.001) * 1e3;
    state.counters["write_ms"] = write / n * 1e3;
    state.counters["call_to_list_ms"] = endToEnd / n * 1e3;
}

void watchDeliveryBareQuery(benchmark::State& state)
{
    Garage garage(templates().fuel);
    require(garage.ready(), "cannot copy the starting file");
    RawConnection raw(garage.file());
    sqlite3_stmt* statement = raw.prepare(fuelListSql);
    const std::string vehicleId = carId().toStdString();
    runBareQuery(raw, statement, vehicleId);
    for (auto _ : state) {
        if (runBareQuery(raw, statement, vehicleId) != std::size_t(carFills)) {
            state.SkipWithError("the bare query found the wrong number of fill-ups");
            break;
        }
    }
    sqlite3_finalize(statement);
    state.SetItemsProcessed(state.iterations() * carFills);
}

// ---- BM_WatchBurst

void watchBurst(benchmark::State& state)
{
    WatchedCar car;
    // The first odometer reading past the starting rows, 1,462,000. Every burst row has this or
    // more and every starting row less, so one condition deletes the burst whichever iteration
    // made it.
    const std::vector<SqlValue> added{fill(carFills).odometer.value()};
    double reruns = 0, deliveries = 0, lastCommitToList = 0;
    int next = carFills;
    for (auto _ : state) {
        std::vector<FuelEntriesCompanion> burst;
        for (int i = 0; i < burstWrites; ++i)
            burst.push_back(fill(next++));
        const quint64 runsBefore = car.database->watchQueryRuns();
        const std::size_t deliveriesBefore = car.probe.deliveries;
        car.probe.expect(carFills + burstWrites);

        const auto start = Steady::now();
        // The writes are issued without waiting for one another, which is what gives the watch
        // something to merge; only the last call's future is kept, for its commit time.
        QFuture<void> last;
        for (FuelEntriesCompanion& change : burst)
            last = car.database->addFuel(std::move(change));
        const auto committed = commitTime(last);
        require(car.probe.wait(), "the list with the whole burst never arrived");
        state.SetIterationTime(secondsBetween(start, car.probe.arrivedAt));

        // Late re-runs have to be over before the counters are read, or they would be missing from
        // this iteration's numbers.
        require(quiesce(*car.database), "the watch keeps re-running");
        require(committed->load() != 0, "the last fill-up was not written");
        // One re-run per write would give 100; fewer shows how far the burst was merged.
        reruns += double(car.database->watchQueryRuns() - runsBefore);
        deliveries += double(car.probe.deliveries - deliveriesBefore);
        lastCommitToList += secondsBetween(timePoint(*committed), car.probe.arrivedAt);

        // Back to 5,000 fill-ups, untimed.
        car.probe.expect(carFills);
        car.database->run([&added](Executor& ex) { ex.deleteWhere(Table::fuelEntries, "odometer >= ?", added); });
        require(car.probe.wait(), "the list without the burst never arrived");
        require(quiesce(*car.database), "the watch keeps re-running");
    }
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["reruns"] = reruns / n;
    state.counters["deliveries"] = deliveries / n;
    state.counters["last_commit_to_list_ms"] = lastCommitToList / n * 1e3;
}

// ---- BM_BatchInsert, BM_Upsert and their raw twins

std::unique_ptr<AppDatabase> openedCopy(const Garage& garage)
{
    require(garage.ready(), "cannot copy the starting file");
    std::unique_ptr<AppDatabase> database = garage.open();
    database->run([](Executor&) {}).waitForFinished(); // opened and its schema read, untimed
    return database;
}

qint64 fuelCount(Executor& ex)
{
    return std::get<qint64>(ex.customSelect("SELECT COUNT(*) AS n FROM fuel_entries").front()["n"]);
}

void checkLayerRun(const std::pair<double, bool>& run, benchmark::State& state)
{
    require(run.second, "the layer ran another statement than the raw one");
    state.SetIterationTime(run.first);
}

void batchInsert(benchmark::State& state)
{
    const QString& start = templates().empty;
    const std::vector<FuelEntriesCompanion>& rows = batch();
    const std::string sql = fuelInsertSql(false);
    for (auto _ : state) {
        // A fresh copy for each iteration, since the same ids could not be inserted twice.
        Garage garage(start);
        const std::unique_ptr<AppDatabase> database = openedCopy(garage);
        checkLayerRun(database
                          ->run([&](Executor& ex) {
                              // The clock runs inside the call on the worker, so neither the hop
                              // between threads nor the checks that follow are part of the time.
                              const auto begun = Steady::now();
                              ex.insertAll(std::span<const FuelEntriesCompanion>(rows));
                              const double seconds = secondsBetween(begun, Steady::now());
                              return std::pair(
                                  seconds, hasStatement(ex.connection().handle(), sql) && fuelCount(ex) == batchRows);
                          })
                          .result(),
                      state);
    }
    state.SetItemsProcessed(state.iterations() * batchRows);
}

void upsert(benchmark::State& state)
{
    const QString& start = templates().half;
    const std::vector<FuelEntriesCompanion>& rows = upsertBatch();
    const std::string sql = fuelInsertSql(true);
    for (auto _ : state) {
        Garage garage(start);
        const std::unique_ptr<AppDatabase> database = openedCopy(garage);
        checkLayerRun(database
                          ->run([&](Executor& ex) {
                              const auto begun = Steady::now();
                              // One transaction around all the rows, as in the raw twin, so the
                              // commit is paid for once and not 50,000 times.
                              ex.transaction([&](Executor& tx) {
                                  for (const FuelEntriesCompanion& row : rows)
                                      tx.insertOrUpdate(row);
                              });
                              const double seconds = secondsBetween(begun, Steady::now());
                              // The count shows that the ids met: 25,000 rows updated and 25,000
                              // added make 50,000, where plain adding would have made 75,000.
                              return std::pair(
                                  seconds, hasStatement(ex.connection().handle(), sql) && fuelCount(ex) == batchRows);
                          })
                          .result(),
                      state);
    }
    state.SetItemsProcessed(state.iterations() * batchRows);
}

// Prepare once, then bind, step and reset each row, in one transaction.
void rawWrite(benchmark::State& state, const QString& start, const std::vector<RawFill>& rows, const std::string& sql)
{
    for (auto _ : state) {
        Garage garage(start);
        require(garage.ready(), "cannot copy the starting file");
        RawConnection raw(garage.file());
        raw.exec("SELECT COUNT(*) FROM sqlite_master"); // schema read, untimed, as the layer's is

        const auto begun = Steady::now();
        // Takes the write lock at once instead of at the first insert. Beginning, preparing and
        // committing all lie within the timed stretch.
        raw.exec("BEGIN IMMEDIATE");
        sqlite3_stmt* statement = raw.prepare(sql);
        for (const RawFill& row : rows) {
            bindFill(statement, row);
            if (sqlite3_step(statement) != SQLITE_DONE)
                raw.fail("write a fill-up");
            // A statement that has been stepped must be reset before it can be bound again.
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
        raw.exec("COMMIT");
        state.SetIterationTime(secondsBetween(begun, Steady::now()));
    }
    state.SetItemsProcessed(state.iterations() * batchRows);
}

void batchInsertRaw(benchmark::State& state)
{
    // Kept between calls, because the library may run the function several times while it looks
    // for an iteration count. The rows also have to stay alive for the text bound without a copy.
    static const std::vector<RawFill> rows = rawFills(batch());
    rawWrite(state, templates().empty, rows, fuelInsertSql(false));
}

void upsertRaw(benchmark::State& state)
{
    static const std::vector<RawFill> rows = rawFills(upsertBatch());
    rawWrite(state, templates().half, rows, fuelInsertSql(true));
}

// ---- BM_OpenMigrate

// A file as the first version left it: only the cars, in their first shape. Gives how many cars have
// miles, each of which should get a first mileage reading.
int writeVersion1(const QString& path)
{
    RawConnection raw(path);
    raw.exec("CREATE TABLE vehicles (id TEXT NOT NULL PRIMARY KEY, brand_id TEXT NOT NULL, model TEXT NOT NULL, "
             "year INTEGER, nickname TEXT, vin TEXT, odometer INTEGER NOT NULL DEFAULT 0, "
             "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)");
    static const char* const brands[] = {"toyota", "honda", "ford", "bmw", "subaru", "volvo"};
    static const char* const models[] = {"Corolla", "Civic", "Focus", "X5", "Outback", "XC90"};
    raw.exec("BEGIN");
    sqlite3_stmt* statement = raw.prepare("INSERT INTO vehicles VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    int withMiles = 0;
    for (int i = 0; i < oldCars; ++i) {
        const std::string id = rowId(i).toStdString();
        const std::string nickname = "Car " + std::to_string(i);
        const std::string vin = QString::asprintf("1HGCM82633A%06d", i).toStdString();
        // Every twentieth car has no miles: 50 of the 1,000, so 950 are counted and the migration
        // must give as many readings.
        const qint64 odometer = i % 20 == 0 ? 0 : 5'000 + qint64(i) * 37;
        const qint64 stamp = 1'500'000'000 + qint64(i) * 86'400;
        withMiles += odometer > 0;
        // SQLite copies this text, because the bindings outlast the reset while the strings end
        // with each pass. Brand and model are literals that live on, so they are bound without a
        // copy, and -1 lets SQLite find their end.
        sqlite3_bind_text(statement, 1, id.data(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, brands[i % 6], -1, SQLITE_STATIC);
        sqlite3_bind_text(statement, 3, models[i % 6], -1, SQLITE_STATIC);
        if (i % 11 == 0)
            sqlite3_bind_null(statement, 4);
        else
            sqlite3_bind_int64(statement, 4, 2000 + i % 24);
        if (i % 3 == 0)
            sqlite3_bind_text(statement, 5, nickname.data(), int(nickname.size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(statement, 5);
        if (i % 2 == 0)
            sqlite3_bind_text(statement, 6, vin.data(), int(vin.size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(statement, 6);
        sqlite3_bind_int64(statement, 7, odometer);
        sqlite3_bind_int64(statement, 8, stamp);
        sqlite3_bind_int64(statement, 9, stamp + 3'600);
        if (sqlite3_step(statement) != SQLITE_DONE)
            raw.fail("write a car");
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    raw.exec("COMMIT");
    // Without this the file would report 0, SQLite's default, and not the version it stands for.
    raw.exec("PRAGMA user_version = 1");
    return withMiles;
}

qint64 countOf(Executor& ex, const char* sql)
{
    const auto rows = ex.customSelect(sql);
    // An empty result becomes -1, which no count can equal, so the checks fail on it rather than
    // pass.
    return rows.empty() ? -1 : std::get<qint64>(rows.front()["n"]);
}

void openMigrate(benchmark::State& state)
{
    bool checked = false;
    for (auto _ : state) {
        Garage garage;
        require(garage.ready(), "cannot make a garage folder");
        const int withMiles = writeVersion1(garage.file());

        const auto begun = Steady::now();
        std::unique_ptr<AppDatabase> database = garage.open();
        // Waiting for the first query makes the time cover the opening and migrating wherever the
        // layer does them, plus one small count.
        const qint64 cars =
            database->run([](Executor& ex) { return countOf(ex, "SELECT COUNT(*) AS n FROM vehicles"); }).result();
        state.SetIterationTime(secondsBetween(begun, Steady::now()));

        require(cars == oldCars, "the migrated file lost cars");
        if (!checked) {
            const auto [version, readings] =
                database
                    ->run([](Executor& ex) {
                        return std::pair(countOf(ex, "SELECT user_version AS n FROM pragma_user_version"),
                                         countOf(ex, "SELECT COUNT(*) AS n FROM odometer_readings"));
                    })
                    .result();
            require(version == AppDatabase::schemaVersion, "the file was not brought to the current version");
            require(readings == withMiles, "the migration gave the wrong number of first readings");
            checked = true;
        }
        database.reset();
    }
}

// A failure inside a benchmark ends that benchmark with its message instead of the program.
template<void (*Body)(benchmark::State&)>
void guarded(benchmark::State& state)
{
    try {
        Body(state);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

// Runs while the program's statics are initialized, so the benchmarks are known before main.
// Bodies that call SetIterationTime need UseManualTime, or the time they set would not be the one
// reported; the bare query loop goes by the wall clock instead.
[[maybe_unused]] const bool registered = [] {
    using benchmark::RegisterBenchmark;
    RegisterBenchmark("BM_WatchDelivery", guarded<watchDelivery>)->UseManualTime()->Unit(benchmark::kMillisecond);
    RegisterBenchmark("BM_WatchDelivery_BareQuery", guarded<watchDeliveryBareQuery>)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    RegisterBenchmark("BM_WatchBurst", guarded<watchBurst>)->UseManualTime()->Unit(benchmark::kMillisecond);
    RegisterBenchmark("BM_BatchInsert", guarded<batchInsert>)->UseManualTime()->Unit(benchmark::kMillisecond);
    RegisterBenchmark("BM_BatchInsert_Raw", guarded<batchInsertRaw>)->UseManualTime()->Unit(benchmark::kMillisecond);
    RegisterBenchmark("BM_Upsert", guarded<upsert>)->UseManualTime()->Unit(benchmark::kMillisecond);
    RegisterBenchmark("BM_Upsert_Raw", guarded<upsertRaw>)->UseManualTime()->Unit(benchmark::kMillisecond);
    RegisterBenchmark("BM_OpenMigrate", guarded<openMigrate>)->UseManualTime()->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace

} // namespace ulvek::bench
