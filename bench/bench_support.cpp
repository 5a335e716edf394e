/*
 * Gives the benchmarks their databases, their waiting and their yardsticks. A Garage makes a fresh
 * folder and opens the layer's database in it, while waitUntil and quiesce turn this thread's
 * event loop so that work done by the worker can be delivered. RawConnection and runBareQuery read
 * the same kind of file through plain SQLite for comparison. The remaining helpers write test
 * files, read the process's memory and time outside programs. Most failures are thrown as
 * std::runtime_error, but a Garage reports through ready() and the two waits through their result.
 */
#include "bench_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstring>
#include <sqlite3.h>
#include <stdexcept>

namespace ulvek::bench {

namespace {

// SQLite takes its temporary folder once per process, from the first connection, so every garage
// shares one that outlives them all.
const QString& sharedTemporaryFolder()
{
    static QTemporaryDir folder;
    static const QString path = folder.path();
    return path;
}

} // namespace

// root_ is declared before locations_ and is therefore already made when the paths are built from
// it.
Garage::Garage(const QString& startFrom)
    : locations_{root_.filePath(QStringLiteral("Documents")), root_.filePath(QStringLiteral("AppData")),
                 sharedTemporaryFolder()}
{
    if (!root_.isValid() || !QDir().mkpath(locations_.documents))
        return;
    // QFile::copy gives false when the source is missing or the target exists, which leaves the
    // garage not ready.
    ready_ = startFrom.isEmpty() || QFile::copy(startFrom, file());
}

QString Garage::file() const
{
    return locations_.documents + QStringLiteral("/garage.sqlite");
}

std::unique_ptr<AppDatabase> Garage::open() const
{
    return std::make_unique<AppDatabase>(AppDatabase::defaultConnection(locations_), fixedNow);
}

bool waitUntil(const std::function<bool()>& condition, int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    // Wakes the loop now and then so that the limit is seen even when nothing arrives.
    QTimer tick;
    tick.start(50);
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of 0.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool quiesce(AppDatabase& database)
{
    // A delivery may itself cause more queries, so one pass is not enough. If the count goes from
    // 7 to 9 in the first round and stays at 9 in the second, the second round returns true.
    for (int round = 0; round < 1000; ++round) {
        const quint64 runs = database.watchQueryRuns();
        // Everything posted to the worker before this job has run once it finishes, and what those
        // jobs posted back is waiting in this thread's queue.
        database.run([](Executor&) {}).waitForFinished();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (database.watchQueryRuns() == runs)
            return true;
    }
    return false;
}

RawConnection::RawConnection(const QString& path)
{
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and the message belongs to
        // it, so the text is copied before the close. A null handle leaves only the code to
        // describe.
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        // The destructor does not run for an object whose constructor throws, which is why the
        // handle was closed above.
        throw std::runtime_error("Cannot open " + path.toStdString() + ": " + message);
    }
}

RawConnection::~RawConnection()
{
    // sqlite3_close refuses while prepared statements remain, so callers finalize theirs before
    // this object goes.
    sqlite3_close(db_);
}

void RawConnection::exec(const std::string& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "unknown error";
        // The message was allocated by SQLite and is freed here, after its text is copied and
        // before the throw.
        sqlite3_free(message);
        throw std::runtime_error(text + " in: " + sql);
    }
}

// The caller owns the statement and must finalize it. Only the first statement in the text is
// compiled.
sqlite3_stmt* RawConnection::prepare(const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
        fail("prepare " + sql);
    return statement;
}

void RawConnection::fail(const std::string& what) const
{
    // SQLite keeps the message of the latest call on the connection, so this belongs directly
    // after the call that failed.
    throw std::runtime_error(what + ": " + sqlite3_errmsg(db_));
}

bool hasStatement(sqlite3* db, const std::string& sql)
{
    for (sqlite3_stmt* statement = sqlite3_next_stmt(db, nullptr); statement;
         statement = sqlite3_next_stmt(db, statement))
        if (const char* text = sqlite3_sql(statement); text && sql == text)
            return true;
    return false;
}

std::size_t runBareQuery(RawConnection& raw, sqlite3_stmt* statement, const std::string& boundText)
{
    // SQLITE_STATIC makes no copy, so boundText must stay unchanged while the statement is
    // stepped.
    sqlite3_bind_text(statement, 1, boundText.data(), int(boundText.size()), SQLITE_STATIC);
    const int columns = sqlite3_column_count(statement);
    std::size_t rows = 0;
    std::uint64_t sum = 0;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        ++rows;
        for (int column = 0; column < columns; ++column) {
            switch (sqlite3_column_type(statement, column)) {
            case SQLITE_INTEGER:
                sum += std::uint64_t(sqlite3_column_int64(statement, column));
                break;
            case SQLITE_FLOAT:
                sum += std::uint64_t(sqlite3_column_double(statement, column));
                break;
            case SQLITE_TEXT:
                // Touches the characters as well as the length: "ab" adds 97 + 2 = 99, and an
                // empty text adds 0.
                sum += *sqlite3_column_text(statement, column) + std::uint64_t(sqlite3_column_bytes(statement, column));
                break;
            default:
                break;
            }
        }
    }
    if (rc != SQLITE_DONE)
        raw.fail("a bare query");
    // Ends the read and lets the same statement be bound and stepped again.
    sqlite3_reset(statement);
    // The sum has no meaning of its own; using it keeps the compiler from dropping the column
    // reads.
    benchmark::DoNotOptimize(sum);
    return rows;
}

void require(bool holds, const std::string& what)
{
    if (!holds)
        throw std::runtime_error(what);
}

void writeNoise(const QString& path, qint64 bytes, quint64 seed)
{
    QFile file(path);
    require(file.open(QIODevice::WriteOnly), "cannot write " + path.toStdString());
    std::vector<quint64> chunk(1 << 17); // 1 MiB
    // The shifts below would turn a state of zero into zeros for ever; adding 1 gives seed 0 a
    // starting state of 1.
    quint64 x = seed * 0x9e3779b97f4a7c15ull + 1;
    for (qint64 left = bytes; left > 0;) {
        for (quint64& word : chunk) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            word = x;
        }
        // The last piece may be short: 2.5 MiB is written as 1, 1 and 0.5 MiB.
        const qint64 n = std::min<qint64>(left, qint64(chunk.size() * sizeof(quint64)));
        require(file.write(reinterpret_cast<const char*>(chunk.data()), n) == n, "cannot write " + path.toStdString());
        left -= n;
    }
}

// The resident and peak resident memory of the process in bytes; the peak can be reset (Linux).
qint64 statusValue(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The kernel gives these values in kB: "VmRSS: 5120 kB" becomes 5120 * 1024 = 5242880 bytes.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').front().toLongLong() * 1024;
    return 0;
}

// Starts a new peak; gives the memory in use at the start.
qint64 resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 here sets the peak, VmHWM, back to the present resident size.
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return statusValue("VmRSS:");
}

double runTool(const QString& program, const QStringList& arguments, const QString& workingFolder)
{
    QProcess process;
    process.setWorkingDirectory(workingFolder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    const auto begun = Steady::now();
    process.start(program, arguments);
    // False after thirty minutes and also when the program could not be started.
    require(process.waitForFinished(30 * 60 * 1000), program.toStdString() + " did not run");
    const double seconds = secondsBetween(begun, Steady::now());
    require(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            program.toStdString() + " failed: " + process.readAll().toStdString());
    return seconds;
}

} // namespace ulvek::bench
