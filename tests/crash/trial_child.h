#pragma once

#include "data/db/app_database.h"
#include "support/async.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <cstdint>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

// What every kind of crash trial needs: the number of trials and their seed, the child killed at the
// parent's moment, and the checks of what it leaves behind.
namespace ulvek::test {

// ULVEK_CRASH_TRIALS, or 50.
inline int trialCount()
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("ULVEK_CRASH_TRIALS", &ok);
    return ok && count > 0 ? count : 50;
}

// ULVEK_CRASH_SEED, or a fixed one.
inline std::uint32_t trialSeed()
{
    bool ok = false;
    const uint value = qEnvironmentVariable("ULVEK_CRASH_SEED").toUInt(&ok);
    return ok ? value : 20261219u;
}

// The child, started with its arguments; its complete output lines as they come. While the parent
// waits for them its event loop runs, so servers of the parent answer the child meanwhile.
class Child {
public:
    explicit Child(const QStringList& arguments)
    {
        process_.setProgram(QStringLiteral(ULVEK_CRASH_CHILD));
        process_.setArguments(arguments);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(30000))
            throw std::runtime_error("the child did not start");
    }
    ~Child()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(30000);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits (up to a generous cap) until the child has printed that many lines or has ended.
    bool waitForLines(std::size_t count)
    {
        spinUntil([&] { return read(), lines_.size() >= count || ended(); }, 60000);
        read();
        return lines_.size() >= count;
    }
    // Waits (up to the same cap) until the child has ended, killed or not.
    bool waitForEnd()
    {
        const bool endedInTime = spinUntil([&] { return ended(); }, 60000);
        read();
        return endedInTime;
    }
    void killNow()
    {
        if (ended())
            return;
        ::kill(pid_t(process_.processId()), SIGKILL);
        process_.waitForFinished(30000);
        read();
    }
    bool ended() const { return process_.state() == QProcess::NotRunning; }
    // Ended by a signal, not by itself.
    bool killed() const { return ended() && process_.exitStatus() == QProcess::CrashExit; }
    const std::vector<QString>& lines() const { return lines_; }

private:
    void read()
    {
        pending_ += process_.readAllStandardOutput();
        qsizetype end;
        while ((end = pending_.indexOf('\n')) >= 0) {
            lines_.push_back(QString::fromUtf8(pending_.left(end)));
            pending_.remove(0, end + 1);
        }
    }

    QProcess process_;
    QByteArray pending_;
    std::vector<QString> lines_;
};

// "ok", or what SQLite's integrity check found.
inline QString integrityOf(AppDatabase& database)
{
    const auto rows = await(database.run([](Executor& ex) { return ex.customSelect("PRAGMA integrity_check"); }));
    if (rows.size() != 1)
        return QStringLiteral("%1 problems").arg(rows.size());
    return std::get<QString>(rows.front()["integrity_check"]);
}

inline QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

inline void copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry.isDir())
            copyFolder(entry.filePath(), to + QLatin1Char('/') + entry.fileName());
        else
            ASSERT_TRUE(QFile::copy(entry.filePath(), to + QLatin1Char('/') + entry.fileName()));
    }
}

} // namespace ulvek::test
