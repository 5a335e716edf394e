#pragma once

#include "data/db/app_database.h"

#include <QFuture>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace ulvek::bench {

using Steady = std::chrono::steady_clock;

inline double secondsBetween(Steady::time_point from, Steady::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Every stamp the layer writes is this moment, so runs write the same bytes.
inline DateTime fixedNow()
{
    return DateTime::local(1'718'000'000'000);
}

// A garage in a fresh folder: "<Documents>/garage.sqlite", opened as the application opens it.
class Garage {
public:
    // Empty, or starting as a copy of the given file.
    explicit Garage(const QString& startFrom = {});
    bool ready() const { return ready_; }
    QString file() const;
    std::unique_ptr<AppDatabase> open() const;

private:
    QTemporaryDir root_;
    Locations locations_;
    bool ready_ = false;
};

// Runs the event loop, sleeping until events arrive, until the condition holds; false after the limit.
bool waitUntil(const std::function<bool()>& condition, int limitMs = 60000);

// Waits until every job and watch query already queued has run and its delivery has been made. False
// when the watches keep re-running.
bool quiesce(AppDatabase& database);

// A watch listener that notes when a list of the expected length first arrives.
struct ListProbe {
    std::size_t expected = 0;
    bool arrived = false;
    Steady::time_point arrivedAt;
    std::size_t deliveries = 0;
    bool failed = false;

    void expect(std::size_t length)
    {
        expected = length;
        arrived = false;
    }
    template<class List>
    auto onData()
    {
        return [this](const List& list) {
            ++deliveries;
            if (!arrived && list.size() == expected) {
                arrived = true;
                arrivedAt = Steady::now();
            }
        };
    }
    auto onError()
    {
        return [this](std::exception_ptr) { failed = true; };
    }
    bool wait()
    {
        return waitUntil([this] { return arrived || failed; }) && arrived;
    }
};

// A plain SQLite connection, opened with the same flags as the layer's.
class RawConnection {
public:
    explicit RawConnection(const QString& path);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    sqlite3* handle() const { return db_; }
    // Runs statements with no results; throws with SQLite's message on failure.
    void exec(const std::string& sql);
    sqlite3_stmt* prepare(const std::string& sql);
    [[noreturn]] void fail(const std::string& what) const;

private:
    sqlite3* db_ = nullptr;
};

// Binds the text to the statement's one value, steps every row and reads every column by its stored
// type, making no records; gives the number of rows.
std::size_t runBareQuery(RawConnection& raw, sqlite3_stmt* statement, const std::string& boundText);

// Throws the text unless the condition holds: a benchmark's checks that its work was done.
void require(bool holds, const std::string& what);

// Documents are photos and PDFs, which compress hardly at all: pseudo-random bytes, written a chunk at
// a time so that making them costs no memory.
void writeNoise(const QString& path, qint64 bytes, quint64 seed);

// A line of /proc/self/status ("VmRSS:", "VmHWM:") in bytes; 0 where there is none (not Linux).
qint64 statusValue(const char* key);
// Starts a new peak of the resident memory; gives the memory in use at the start.
qint64 resetPeak();
// Runs a program to its end in the folder and gives the seconds it took; throws when it fails.
double runTool(const QString& program, const QStringList& arguments, const QString& workingFolder);

// Whether the connection holds a prepared statement with exactly this SQL.
bool hasStatement(sqlite3* db, const std::string& sql);

} // namespace ulvek::bench
