// Moving attachments through the OneDrive client against the fake Graph on 127.0.0.1, beside the same
// requests sent by a bare QNetworkAccessManager: what the client adds (the HTTP helper's limits,
// tokens asked per request, JSON checks) should stay small next to the transfer itself.

#include "bench_support.h"
#include "data/db/task_future.h"
#include "data/lookup/http_client.h"
#include "data/sync/onedrive_drive.h"
#include "support/fake_graph.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <benchmark/benchmark.h>
#include <stdexcept>

namespace ulvek::bench {

namespace {

// Times writing and reading back 200 files of 1 MiB each through the drive, then repeats the same
// work through the bare client against the same fake server. Both loops run in every iteration,
// but only the first is reported as its time; the second feeds the ratio counter. Each request is
// waited for before the next starts, so transfers do not overlap. A failed or timed-out step
// throws, and the guard around the benchmark turns that into a skipped run with its message.
constexpr int fileCount = 200;
constexpr qsizetype fileBytes = 1024 * 1024;

void require(bool holds, const std::string& what)
{
    if (!holds)
        throw std::runtime_error(what);
}

template<class T>
T wait(QCoro::Task<T> task)
{
    // The coroutine is bridged to a future so that waiting becomes a plain condition to test; the
    // limit of ten minutes applies to each task, not to the whole loop.
    QFuture<T> future = toFuture(std::move(task));
    require(waitUntil([&] { return future.isFinished(); }, 10 * 60 * 1000), "timed out");
    if constexpr (std::is_void_v<T>)
        future.waitForFinished(); // rethrows a failure
    else
        return future.result();
}

QString nameOf(int i)
{
    return QStringLiteral("receipt %1.jpg").arg(i);
}

// The same requests by hand: PUT the content, GET the metadata, GET the download address.
class BareClient {
public:
    explicit BareClient(const test::FakeGraph& graph) : base_(graph.server.base()) { }

    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QNetworkRequest request(address(name, "/content"));
        request.setRawHeader("Authorization", QByteArray("Bearer ") + test::FakeGraph::testToken);
        request.setRawHeader("Content-Type", "application/octet-stream");
        const QByteArray answer = finish(network_.put(request, bytes));
        require(!answer.isEmpty(), "the bare upload failed");
    }

    QByteArray readFile(const QString& name)
    {
        QNetworkRequest request(address(name, "?select=eTag,@microsoft.graph.downloadUrl"));
        request.setRawHeader("Authorization", QByteArray("Bearer ") + test::FakeGraph::testToken);
        // The metadata has to arrive before the content can be asked for: it holds the address the
        // second request goes to, which is sent without the token.
        const QJsonObject item = QJsonDocument::fromJson(finish(network_.get(request))).object();
        return finish(
            network_.get(QNetworkRequest(QUrl(item.value(QLatin1String("@microsoft.graph.downloadUrl")).toString()))));
    }

private:
    QUrl address(const QString& name, const QByteArray& suffix) const
    {
        // The name is percent-encoded first and the whole is then parsed as already encoded, so
        // "receipt 1.jpg" stays receipt%201.jpg. The colons around the path and the suffix must
        // stay outside that encoding.
        return QUrl::fromEncoded(base_.toUtf8() + "/v1.0/me/drive/special/approot:/files/" +
                                 QUrl::toPercentEncoding(name) + ":" + suffix);
    }

    static QByteArray finish(QNetworkReply* reply)
    {
        require(waitUntil([reply] { return reply->isFinished(); }), "the bare request timed out");
        // Body and error are both taken before the reply is handed to deleteLater, and the check
        // that may throw comes after it, so a failed reply is released as well.
        const QByteArray body = reply->readAll();
        const bool ok = reply->error() == QNetworkReply::NoError;
        reply->deleteLater();
        require(ok, "the bare request failed");
        return body;
    }

    QString base_;
    QNetworkAccessManager network_;
};

void cloudTransfer(benchmark::State& state)
{
    test::FakeGraph graph;
    HttpClient client;
    const AccessTokenSource token = []() -> QCoro::Task<QString> {
        co_return QString::fromLatin1(test::FakeGraph::testToken);
    };
    OneDriveDrive drive(token, client, graph.service());
    BareClient bare(graph);
    QByteArray bytes(fileBytes, Qt::Uninitialized);
    // A varying but repeatable pattern: bytes 0, 1 and 2 become 0, 16 and 32, and larger values
    // are cut to eight bits.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131) >> 3);

    double driveSeconds = 0;
    double bareSeconds = 0;
    for (auto _ : state) {
        Steady::time_point begun = Steady::now();
        for (int i = 0; i < fileCount; ++i) {
            const QString name = nameOf(i);
            wait(drive.writeFile(name, bytes));
            QBuffer read;
            read.open(QIODevice::WriteOnly);
            wait(drive.readFile(name, read));
            require(read.data().size() == fileBytes, "the client read the wrong file");
        }
        // Taken before the bare loop starts, since begun is reused for it.
        const double took = secondsBetween(begun, Steady::now());

        begun = Steady::now();
        for (int i = 0; i < fileCount; ++i) {
            const QString name = nameOf(i);
            bare.writeFile(name, bytes);
            require(bare.readFile(name).size() == fileBytes, "the bare loop read the wrong file");
        }
        bareSeconds += secondsBetween(begun, Steady::now());
        driveSeconds += took;
        state.SetIterationTime(took);
    }
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    // Counts the client's traffic alone, once up and once down: 400 MiB per iteration.
    state.SetBytesProcessed(state.iterations() * 2 * fileCount * fileBytes);
    state.counters["bare_s"] = bareSeconds / n;
    state.counters["ratio"] = driveSeconds / bareSeconds;
    state.counters["goal_ratio"] = 2.0;
}

void guardedCloudTransfer(benchmark::State& state)
{
    try {
        cloudTransfer(state);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

[[maybe_unused]] const bool registered = [] {
    benchmark::RegisterBenchmark("BM_CloudTransfer", guardedCloudTransfer)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace

} // namespace ulvek::bench
