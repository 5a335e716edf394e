// A whole garage backed up and restored, beside zip -r and unzip of the same files in the same run,
// with the peak resident memory of each. The size is the benchmark's arguments (rows, attached files,
// MiB per file): small by default so that a smoke run takes seconds; with ULVEK_BENCH_FULL_SIZE=1 in
// the environment the full garage (20,000 rows and 40 files of 25 MiB) and a small one of the same file
// size run too, to show that memory does not grow with the garage. BM_RestoreLargeRecords restores rows
// of large texts and sets its peak memory against their total.

#include "bench_support.h"
#include "data/stores/backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace ulvek::bench {

namespace {

// The document rows count towards `rows`, so each attached file is both one row and one file on
// the disk.
struct GarageSize {
    int rows;
    int files;
    int mebibytesPerFile;
};

// Blocks until the future is finished and hands back its result; a failure stored in the future is
// thrown here, in the benchmark's own thread. QFuture<void> has no result(), hence the two
// branches.
template<class T>
T wait(QFuture<T> future)
{
    require(waitUntil([&] { return future.isFinished(); }, 30 * 60 * 1000), "timed out");
    if constexpr (std::is_void_v<T>)
        future.waitForFinished(); // rethrows a failure
    else
        return future.result();
}

// Makes the same id each time for the same kind and number, so a row can name its car without
// looking it up: idFor("2222", 255) is 000000ff-2222-4000-8000-0000000000ff. The kind keeps the
// ids of different tables apart. The first eight digits come from the number alone, which is
// enough to tell the attached files apart by name.
QString idFor(const char* kind, int i)
{
    return QString::asprintf("%08x-%s-4000-8000-%012x", unsigned(i), kind, unsigned(i));
}

// Cars, then services, fill-ups and mileage readings in equal parts, and one document row for each
// attached file: `rows` rows in all.
void fillGarage(AppDatabase& database, const QString& folder, const GarageSize& size)
{
    // One car for every 200 rows, and at least one so that the other rows have a car to belong to.
    // 2,000 rows with 4 files give 10 cars and 1,986 remaining rows, 662 of each of the three
    // kinds.
    const int cars = std::max(1, size.rows / 200);
    const int rest = size.rows - cars - size.files;
    require(rest >= 0, "more files than rows");
    // All rows go in as one transaction. The counts are captured by value, so the job depends on
    // nothing in this function's frame.
    wait(database.transaction([cars, rest, files = size.files](Executor& ex) {
        std::vector<VehiclesCompanion> vehicles;
        for (int i = 0; i < cars; ++i)
            vehicles.push_back({.id = idFor("0000", i),
                                .brandId = QStringLiteral("mazda"),
                                .model = QStringLiteral("CX-%1").arg(i),
                                .year = 2015 + i % 10,
                                .odometer = 40000 + i});
        // The cars go in first, as the rows inserted after them refer to their ids.
        ex.insertAll(std::span<const VehiclesCompanion>(vehicles));
        std::vector<ServiceRecordsCompanion> services;
        std::vector<FuelEntriesCompanion> fills;
        std::vector<OdometerReadingsCompanion> readings;
        for (int i = 0; i < rest; ++i) {
            // Rows are dealt to the cars in turn: with 10 cars, row 1,985 goes to car 5.
            const QString car = idFor("0000", i % cars);
            // Each row is 3'600'000 later than the one before, an hour in milliseconds, and its
            // mileage is i, so date and mileage rise together for each car.
            const DateTime when = DateTime::local(1'600'000'000'000 + qint64(i) * 3'600'000);
            if (i % 3 == 0)
                services.push_back({.id = idFor("1111", i),
                                    .vehicleId = car,
                                    .category = QStringLiteral("Maintenance"),
                                    .title = QStringLiteral("Oil and filter"),
                                    .serviceDate = when,
                                    .odometer = i,
                                    .cost = 59.95,
                                    .shop = QStringLiteral("Corner Garage"),
                                    .notes = QStringLiteral("Synthetic 0W-20, new filter, tyres rotated")});
            else if (i % 3 == 1)
                fills.push_back({.id = idFor("2222", i),
                                 .vehicleId = car,
                                 .fillDate = when,
                                 .odometer = i,
                                 .gallons = 11.2,
                                 .totalCost = 41.5,
                                 .station = QStringLiteral("Shell")});
            else
                readings.push_back({.id = idFor("3333", i), .vehicleId = car, .readingDate = when, .miles = i});
        }
        ex.insertAll(std::span<const ServiceRecordsCompanion>(services));
        ex.insertAll(std::span<const FuelEntriesCompanion>(fills));
        ex.insertAll(std::span<const OdometerReadingsCompanion>(readings));
        std::vector<DocumentsCompanion> documents;
        // The stored name, such as "00000003-Scan 3.pdf", is built again in the loop that writes
        // the files. The two expressions must stay the same, or the rows would point at files that
        // do not exist.
        for (int i = 0; i < files; ++i)
            documents.push_back(DocumentsCompanion::insert(
                idFor("0000", i % cars), QStringLiteral("Receipt"), QStringLiteral("Scan %1").arg(i),
                idFor("4444", i).left(8) + QStringLiteral("-Scan %1.pdf").arg(i), QStringLiteral("Scan %1.pdf").arg(i),
                idFor("4444", i)));
        ex.insertAll(std::span<const DocumentsCompanion>(documents));
    }));
    // Made even when there are no attached files, as the zip command in backupRestore() names this
    // folder as an argument.
    require(QDir().mkpath(folder), "cannot make " + folder.toStdString());
    // The size is widened before the shift: 25 MiB is 26,214,400 bytes, but 2,048 MiB would
    // already overflow an int.
    for (int i = 0; i < size.files; ++i)
        writeNoise(QDir(folder).filePath(idFor("4444", i).left(8) + QStringLiteral("-Scan %1.pdf").arg(i)),
                   qint64(size.mebibytesPerFile) << 20, quint64(i));
}

void backupRestore(benchmark::State& state)
{
    // The order follows ArgNames in the registration: rows, files, MiB.
    const GarageSize size{int(state.range(0)), int(state.range(1)), int(state.range(2))};
    Garage source;
    Garage target;
    QTemporaryDir work;
    require(source.ready() && target.ready() && work.isValid(), "cannot make the garages");
    const QString documents = QFileInfo(source.file()).path();
    const QString folder = QDir(documents).filePath(QStringLiteral("garage_files"));
    // The databases are declared before the stores built on them, so they are destroyed after
    // them.
    std::unique_ptr<AppDatabase> database = source.open();
    fillGarage(*database, folder, size);
    FileStore store(*database, std::make_unique<FolderFiles>([folder] { return folder; }));
    std::unique_ptr<AppDatabase> targetDatabase = target.open();
    const QString targetFolder = QDir(QFileInfo(target.file()).path()).filePath(QStringLiteral("garage_files"));
    FileStore targetStore(*targetDatabase, std::make_unique<FolderFiles>([targetFolder] { return targetFolder; }));

    const QString backup = work.filePath(QStringLiteral("backup.zip"));
    const QString toolsZip = work.filePath(QStringLiteral("tools.zip"));
    const QString unzipped = work.filePath(QStringLiteral("unzipped"));
    double backupSeconds = 0, zipSeconds = 0, restoreSeconds = 0, unzipSeconds = 0;
    qint64 backupPeak = 0, restorePeak = 0;
    // Nothing in the loop empties the target, so from the second round on the restore meets the
    // garage brought back by the one before.
    for (auto _ : state) {
        // The peak is reset before each measured step, otherwise the restore would inherit the
        // backup's high-water mark. What counts is the growth over `before`, and the worst round
        // is kept, while the times are averaged.
        qint64 before = resetPeak();
        auto begun = Steady::now();
        wait(makeBackup(store, backup, work.path()));
        const double backupTook = secondsBetween(begun, Steady::now());
        backupPeak = std::max(backupPeak, statusValue("VmHWM:") - before);

        // zip updates an archive that already exists, so the old one is removed to make every
        // round do the full work. The command runs in the garage's own folder, which lets it take
        // both names as relative paths.
        QFile::remove(toolsZip);
        zipSeconds += runTool(QStringLiteral("zip"),
                              {QStringLiteral("-q"), QStringLiteral("-r"), toolsZip, QStringLiteral("garage.sqlite"),
                               QStringLiteral("garage_files")},
                              documents);

        before = resetPeak();
        begun = Steady::now();
        const RestoreResult restored = wait(restoreBackup(targetStore, backup, restoreStamp(), work.path()));
        const double restoreTook = secondsBetween(begun, Steady::now());
        restorePeak = std::max(restorePeak, statusValue("VmHWM:") - before);
        // Repeats the car count of fillGarage(), so the two must change together; 2,000 rows have
        // to bring back 10 cars.
        require(restored.vehicleCount == std::max(1, size.rows / 200) && restored.fileCount == size.files,
                "the restore brought back the wrong garage");

        // Cleared so that unzip creates its files anew each round; -o keeps it from stopping to
        // ask about overwriting.
        QDir(unzipped).removeRecursively();
        unzipSeconds += runTool(QStringLiteral("unzip"),
                                {QStringLiteral("-q"), QStringLiteral("-o"), toolsZip, QStringLiteral("-d"), unzipped},
                                work.path());
        backupSeconds += backupTook;
        restoreSeconds += restoreTook;
        // Only the backup and the restore count as the benchmark's time. The tools' runs are
        // reported through the counters.
        state.SetIterationTime(backupTook + restoreTook);
    }
    const double n = double(state.iterations());
    constexpr double mebibyte = 1 << 20;
    state.counters["backup_s"] = backupSeconds / n;
    state.counters["zip_s"] = zipSeconds / n;
    state.counters["restore_s"] = restoreSeconds / n;
    state.counters["unzip_s"] = unzipSeconds / n;
    // Both totals cover the same rounds, so their ratio is also that of the averages: 3 s against
    // 2 s gives 1.5.
    state.counters["backup_vs_zip"] = backupSeconds / zipSeconds;
    state.counters["restore_vs_unzip"] = restoreSeconds / unzipSeconds;
    state.counters["peak_backup_MiB"] = double(backupPeak) / mebibyte;
    state.counters["peak_restore_MiB"] = double(restorePeak) / mebibyte;
    state.counters["archive_MiB"] = double(QFileInfo(backup).size()) / mebibyte;
    state.counters["goal_ratio"] = 1.5;
}

// Turns an exception into a skipped benchmark with its message, so one failure does not end the
// whole run.
void guardedBackupRestore(benchmark::State& state)
{
    try {
        backupRestore(state);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

// A garage whose rows hold texts of a few megabytes each, far larger than any form makes but within
// what a restore accepts: the restore's peak memory against the texts' total, which batches of a fixed
// row count would hold whole.
void restoreLargeRecords(benchmark::State& state)
{
    const int cars = int(state.range(0));
    const int mebibytesPerText = int(state.range(1));
    Garage source;
    Garage target;
    QTemporaryDir work;
    require(source.ready() && target.ready() && work.isValid(), "cannot make the garages");
    std::unique_ptr<AppDatabase> database = source.open();
    // A QString takes two bytes a character, so 3 MiB of text fills about 6 MiB here, while
    // texts_MiB counts one byte for each.
    const QString text(qsizetype(mebibytesPerText) << 20, QLatin1Char('x'));
    // One row per run, each waited for before the next, so the large inserts do not pile up. The
    // lambda borrows `text` by reference, which also relies on that wait.
    for (int i = 0; i < cars; ++i)
        wait(database->run([&text, i](Executor& ex) {
            ex.insert(VehiclesCompanion{.id = idFor("0000", i),
                                        .brandId = QStringLiteral("mazda"),
                                        .model = QStringLiteral("CX-5"),
                                        .nickname = text,
                                        .odometer = i});
        }));
    const QString folder = QDir(QFileInfo(source.file()).path()).filePath(QStringLiteral("garage_files"));
    FileStore store(*database, std::make_unique<FolderFiles>([folder] { return folder; }));
    std::unique_ptr<AppDatabase> targetDatabase = target.open();
    const QString targetFolder = QDir(QFileInfo(target.file()).path()).filePath(QStringLiteral("garage_files"));
    FileStore targetStore(*targetDatabase, std::make_unique<FolderFiles>([targetFolder] { return targetFolder; }));
    const QString backup = work.filePath(QStringLiteral("backup.zip"));
    // Made once, before the peak is reset, so the memory it needs is not charged to the restore.
    wait(makeBackup(store, backup, work.path()));

    qint64 restorePeak = 0;
    for (auto _ : state) {
        const qint64 before = resetPeak();
        const auto begun = Steady::now();
        const RestoreResult restored = wait(restoreBackup(targetStore, backup, restoreStamp(), work.path()));
        state.SetIterationTime(secondsBetween(begun, Steady::now()));
        restorePeak = std::max(restorePeak, statusValue("VmHWM:") - before);
        require(restored.vehicleCount == cars, "the restore brought back the wrong garage");
    }
    constexpr double mebibyte = 1 << 20;
    // 48 cars with 3 MiB each make 144 MiB, so the goal of 0.5 allows a peak growth of 72 MiB.
    const double texts = double(cars) * double(mebibytesPerText);
    state.counters["texts_MiB"] = texts;
    state.counters["peak_restore_MiB"] = double(restorePeak) / mebibyte;
    state.counters["peak_vs_texts_ratio"] = double(restorePeak) / mebibyte / texts;
    state.counters["goal_ratio"] = 0.5;
}

void guardedRestoreLargeRecords(benchmark::State& state)
{
    try {
        restoreLargeRecords(state);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

// Registers the benchmarks while static objects are initialised, before main() runs them. Code is
// used instead of the BENCHMARK macro because the environment decides at run time which sizes are
// added. Nothing reads the value itself, hence maybe_unused.
[[maybe_unused]] const bool registered = [] {
    benchmark::RegisterBenchmark("BM_RestoreLargeRecords", guardedRestoreLargeRecords)
        ->ArgNames({"cars", "MiB"})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Args({48, 3});
    // No iteration count is fixed here, so the library picks one and may call the function several
    // times, each call filling a new garage.
    auto* benchmark = benchmark::RegisterBenchmark("BM_BackupRestore", guardedBackupRestore)
                          ->ArgNames({"rows", "files", "MiB"})
                          ->UseManualTime()
                          ->Unit(benchmark::kMillisecond)
                          ->Args({2'000, 4, 1});
    // Only the exact value 1 adds the large sizes. They hold 100 MiB and 1,000 MiB of attached
    // files, so rows and files both grow tenfold while the size of a file stays at 25 MiB.
    if (const char* full = std::getenv("ULVEK_BENCH_FULL_SIZE"); full && std::string(full) == "1")
        benchmark->Args({2'000, 4, 25})->Args({20'000, 40, 25});
    return true;
}();

} // namespace

} // namespace ulvek::bench
