// One installer downloaded from a loopback host with its SHA-256, beside a bare QNetworkAccessManager
// download of the same bytes to disk followed by sha256sum, with the peak growth of resident memory.
// The fake host runs on the same event loop for both. Small by default, so that a smoke run takes
// seconds; with ULVEK_BENCH_FULL_SIZE=1 in the environment the full 300 MiB runs too.

#include "bench_support.h"
#include "data/lookup/http_client.h"
#include "data/update/installer_download.h"
#include "support/fake_update_site.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace ulvek::bench {

namespace {

// Throws instead of returning a status, so a failed check at any depth unwinds to
// guardedInstallerDownload, which turns the message into a benchmark error.
void require(bool holds, const std::string& what)
{
    if (!holds)
        throw std::runtime_error(what);
}

// The address, file and trusted hosts come by value because the coroutine's frame must own them
// across suspensions. The client, digest and failure are references to the caller's objects, which
// must live until the coroutine ends. At its end exactly one of digest and failure is set.
QCoro::Task<> download(HttpClient& client, QUrl address, QString file, TrustedInstallers trusted,
                       std::optional<QString>& digest, std::exception_ptr& failure)
{
    try {
        const InstallProgress noProgress;
        digest =
            co_await downloadInstaller(std::move(address), std::move(file), client, noProgress, std::move(trusted));
    } catch (...) {
        // Nothing awaits this task, so the exception is stored where ours can find it and rethrow
        // it.
        failure = std::current_exception();
    }
}

// Runs the coroutine to its end from ordinary code: it polls the two results through waitUntil,
// then returns the digest or rethrows the failure.
QString ours(HttpClient& client, const QUrl& address, const QString& file, const TrustedInstallers& trusted)
{
    std::optional<QString> digest;
    std::exception_ptr failure;
    QCoro::Task<> running = download(client, address, file, trusted, digest, failure);
    require(waitUntil([&] { return digest || failure; }, 30 * 60 * 1000), "the download did not end");
    if (failure)
        std::rethrow_exception(failure);
    // Holds a value here: the wait ended with one of the two set, and a failure has already been
    // rethrown.
    return *digest;
}

// Qt's own download, written to the file as it comes, then the digest by sha256sum.
QString bare(QNetworkAccessManager& manager, const QUrl& address, const QString& file)
{
    QFile out(file);
    require(out.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write " + file.toStdString());
    QNetworkReply* reply = manager.get(QNetworkRequest(address));
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] { out.write(reply->readAll()); });
    require(waitUntil([&] { return reply->isFinished(); }, 30 * 60 * 1000), "the bare download did not end");
    // Takes whatever the readyRead handler has not yet written; without it the end of the file
    // could be missing.
    out.write(reply->readAll());
    require(reply->error() == QNetworkReply::NoError, "the bare download failed");
    reply->deleteLater();
    // Closing flushes QFile's buffer; sha256sum is another process and reads only what has reached
    // the file.
    out.close();
    QProcess sum;
    sum.start(QStringLiteral("sha256sum"), {file});
    // The limit is 1,800,000 ms, or 30 minutes. The wait also returns false when the program
    // cannot be started.
    require(sum.waitForFinished(30 * 60 * 1000) && sum.exitCode() == 0, "sha256sum failed");
    // The output is the digest, spaces and the file name, so the part before the first space is
    // the digest.
    return QString::fromLatin1(sum.readAllStandardOutput().split(' ').front());
}

void installerDownload(benchmark::State& state)
{
    const qint64 size = state.range(0);
    test::FakeUpdateSite site;
    site.hostA->route("GET", "/Ulvek-Setup-1.0.2.exe", test::FakeUpdateSite::installer(size));
    const QUrl address(site.installerUrl('a', QStringLiteral("/Ulvek-Setup-1.0.2.exe")));
    const QString expected = test::FakeUpdateSite::installerDigest(size);
    QTemporaryDir root;
    require(root.isValid(), "no temporary folder");
    // Nothing here creates cache/ulvek-update, so a run succeeds only if the download makes those
    // folders.
    const QString file = root.filePath(QStringLiteral("cache/ulvek-update/Ulvek-Setup-1.0.2.exe"));
    const QString bareFile = root.filePath(QStringLiteral("bare.exe"));
    HttpClient client;
    QNetworkAccessManager manager;

    double oursSeconds = 0, bareSeconds = 0;
    qint64 peak = 0;
    for (auto _ : state) {
        const qint64 before = resetPeak();
        auto begun = Steady::now();
        require(ours(client, address, file, site.site().installers) == expected, "our digest is wrong");
        const double took = secondsBetween(begun, Steady::now());
        // Read before the bare download starts, so its memory is not counted. The largest growth
        // of all iterations is kept, not the mean.
        peak = std::max(peak, statusValue("VmHWM:") - before);
        require(QFileInfo(file).size() == size, "our file has the wrong size");

        begun = Steady::now();
        require(bare(manager, address, bareFile) == expected, "the bare digest is wrong");
        bareSeconds += secondsBetween(begun, Steady::now());
        oursSeconds += took;
        // Only our download counts as the benchmark's time; the bare one shows up in the counters
        // alone.
        state.SetIterationTime(took);
        // Each iteration starts with neither file on disk.
        QFile::remove(file);
        QFile::remove(bareFile);
    }
    const double n = double(state.iterations());
    constexpr double mebibyte = 1 << 20;
    state.counters["ours_s"] = oursSeconds / n;
    state.counters["bare_s"] = bareSeconds / n;
    // A ratio of totals: 3 s against 2 s gives 1.5. The goals are reported beside the results, and
    // exceeding one fails nothing.
    state.counters["download_ratio"] = oursSeconds / bareSeconds;
    state.counters["goal_ratio"] = 1.5;
    state.counters["peak_growth_MiB"] = double(peak) / mebibyte;
    state.counters["goal_peak_MiB"] = 32;
    state.counters["MiB"] = double(size) / mebibyte;
}

void guardedInstallerDownload(benchmark::State& state)
{
    try {
        installerDownload(state);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

// Registered by a static initialiser rather than the BENCHMARK macro, because the sizes depend on
// the environment.
[[maybe_unused]] const bool registered = [] {
    auto* benchmark = benchmark::RegisterBenchmark("BM_InstallerDownload", guardedInstallerDownload)
                          ->ArgNames({"bytes"})
                          ->UseManualTime()
                          ->Unit(benchmark::kMillisecond)
                          ->Args({16 << 20});
    // Only the exact value 1 adds the full size; unset or any other text leaves the 16 MiB run
    // alone.
    if (const char* full = std::getenv("ULVEK_BENCH_FULL_SIZE"); full && std::string(full) == "1")
        benchmark->Args({maxInstallerBytes});
    return true;
}();

} // namespace

} // namespace ulvek::bench
