// Ten 20 MiB files attached as the service form attaches them, beside cp of the same files to the same
// disk in the same run, with the peak resident memory the attaching adds. The goal: within 1.5 times
// cp, and under 64 MiB of peak growth, as each file is measured first and streamed, never held whole.
// Every stored file is still flushed to the disk before the rows are written; cp followed by sync of
// the copies is shown beside it.

#include "bench_support.h"
#include "data/stores/file_store.h"
#include "widgets/controls/documents.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

namespace ulvek::bench {

namespace {

constexpr int fileCount = 10;
constexpr qint64 fileBytes = qint64(20) << 20;
constexpr double mebibyte = 1 << 20;

void attachFilesFromTheForm(benchmark::State& state)
{
    Garage garage;
    QTemporaryDir picked;
    QTemporaryDir copies;
    require(garage.ready() && picked.isValid() && copies.isValid(), "cannot make the folders");
    std::unique_ptr<AppDatabase> database = garage.open();
    const Vehicle car =
        database->addVehicle({.brandId = QStringLiteral("toyota"), .model = QStringLiteral("RAV4")}).result();
    const QString folder = QDir(QFileInfo(garage.file()).path()).filePath(QStringLiteral("garage_files"));
    FileStore store(*database, std::make_unique<FolderFiles>([folder] { return folder; }));
    QStringList paths;
    for (int i = 0; i < fileCount; ++i) {
        paths.append(picked.filePath(QStringLiteral("receipt %1.pdf").arg(i)));
        writeNoise(paths.back(), fileBytes, quint64(i));
    }

    double attachSeconds = 0, copySeconds = 0, durableCopySeconds = 0;
    qint64 peak = 0;
    for (auto _ : state) {
        const qint64 before = resetPeak();
        const auto begun = Steady::now();
        bool done = false;
        int attached = 0;
        auto running = [](QStringList files, FileStore& into, QString carId, bool& finished,
                          int& count) -> QCoro::Task<> {
            count = co_await attachPicked(nullptr, into, std::move(files), std::nullopt, std::move(carId));
            finished = true;
        }(paths, store, car.id, done, attached);
        require(waitUntil([&] { return done; }, 10 * 60 * 1000), "the attach did not finish");
        const double took = secondsBetween(begun, Steady::now());
        peak = std::max(peak, statusValue("VmHWM:") - before);
        require(attached == fileCount, "not every file was attached");

        QStringList arguments = paths;
        arguments.append(copies.path());
        const double copyTook = runTool(QStringLiteral("cp"), arguments, picked.path());
        QStringList copied;
        for (const QString& path : paths)
            copied.append(QDir(copies.path()).filePath(QFileInfo(path).fileName()));
        copySeconds += copyTook;
        durableCopySeconds += copyTook + runTool(QStringLiteral("sync"), copied, copies.path());
        attachSeconds += took;
        state.SetIterationTime(took);

        // The next round starts from an empty store and an empty copy folder.
        state.PauseTiming();
        database->run([](Executor& ex) { ex.customStatement("DELETE FROM documents"); }).waitForFinished();
        QDir(folder).removeRecursively();
        for (const QString& copy : QDir(copies.path()).entryList(QDir::Files))
            QFile::remove(QDir(copies.path()).filePath(copy));
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["attach_s"] = attachSeconds / n;
    state.counters["cp_s"] = copySeconds / n;
    state.counters["cp_sync_s"] = durableCopySeconds / n;
    state.counters["cp_ratio"] = attachSeconds / copySeconds;
    state.counters["goal_ratio"] = 1.5;
    state.counters["attach_vs_cp_sync"] = attachSeconds / durableCopySeconds;
    state.counters["peak_growth_MiB"] = double(peak) / mebibyte;
    state.counters["goal_peak_MiB"] = 64;
}

void BM_AttachFiles(benchmark::State& state)
{
    try {
        attachFilesFromTheForm(state);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

} // namespace

BENCHMARK(BM_AttachFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace ulvek::bench
