// The built program started as a user starts it, in a home of its own: one copy runs, later starts
// hand over to it and leave, and the lock goes with the copy that held it.
#include "support/async.h"

#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace ulvek::test;

namespace {

// Generous limits for a program that starts a whole application; nothing is measured against them.
constexpr int startLimitMs = 60000;

// What the first copy reports when another start asked it for the window, once its window is up and
// before.
const QByteArray broughtForward = "brought the window forward for another start";
const QByteArray askedEarly = "another start asked for the window before it was up";
// What a later start reports when its request reached the first copy.
const QByteArray handedOver = "asked the first copy for its window";

// A fresh home, documents, data, configuration and runtime folders, so the program makes a garage of
// its own there and meets no copy of the user's.
class Home {
public:
    Home()
    {
        for (const char* folder : {"home", "home/.config", "home/.local/share", "home/.cache", "home/.local/state"})
            QDir(root_.path()).mkpath(QString::fromLatin1(folder));
        // The runtime folder must be private to the user, as the session's is.
        QDir(root_.path()).mkdir(QStringLiteral("runtime"));
        QFile::setPermissions(runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString runtime() const { return root_.filePath(QStringLiteral("runtime")); }
    QString lockFile() const { return runtime() + QStringLiteral("/ulvek-%1.lock").arg(getuid()); }
    QString socket() const { return runtime() + QStringLiteral("/ulvek-%1.socket").arg(getuid()); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString home = root_.filePath(QStringLiteral("home"));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // No session bus: the program must not reach the user's keyring or notifications.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + root_.filePath(QStringLiteral("no-bus")));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("ulvek.runner.info=true"));
        return environment;
    }

    // The process that holds the lock, or 0.
    qint64 lockHolder() const
    {
        QLockFile lock(lockFile());
        qint64 pid = 0;
        QString host;
        QString application;
        return lock.getLockInfo(&pid, &host, &application) ? pid : 0;
    }

private:
    QTemporaryDir root_;
};

// One start of the program.
class Start {
public:
    explicit Start(const Home& home)
    {
        process_.setProgram(QStringLiteral(QUENDLE_PROGRAM));
        process_.setProcessEnvironment(home.environment());
        QObject::connect(&process_, &QProcess::readyReadStandardError,
                         [this] { errors_ += process_.readAllStandardError(); });
        process_.start();
    }
    ~Start()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(startLimitMs);
        }
    }
    Start(const Start&) = delete;
    Start& operator=(const Start&) = delete;

    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() == QProcess::Running; }
    bool finish() { return process_.state() == QProcess::NotRunning || process_.waitForFinished(startLimitMs); }
    bool exitedWithZero() const { return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0; }
    void terminate() { process_.terminate(); }
    void kill() { process_.kill(); }

    // What it wrote to standard error so far.
    QByteArray errors()
    {
        QCoreApplication::processEvents();
        errors_ += process_.readAllStandardError();
        return errors_;
    }
    int broughtForwardCount() { return static_cast<int>(errors().count(broughtForward)); }
    // Every request of a later start that got through is answered with one of the two lines.
    int answeredCount()
    {
        const QByteArray written = errors();
        return static_cast<int>(written.count(broughtForward) + written.count(askedEarly));
    }

private:
    QProcess process_;
    QByteArray errors_;
};

// Waits until `first` holds the lock and listens: it is the first copy then.
::testing::AssertionResult becomesFirst(const Home& home, Start& first)
{
    // Its socket follows the lock: once it is there, later starts reach the first copy.
    if (spinUntil([&] { return home.lockHolder() == first.pid() && QFile::exists(home.socket()); }, startLimitMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the lock is held by " << home.lockHolder() << ", not by " << first.pid()
                                         << "; it wrote: " << first.errors().toStdString();
}

// Starts the program again until `first` has been asked for its window once more. Its window may not
// be up yet, so a start may be answered without it; every later start must leave with exit code 0.
::testing::AssertionResult handsOverTo(const Home& home, Start& first)
{
    const int before = first.broughtForwardCount();
    QDeadlineTimer deadline(startLimitMs);
    int starts = 0;
    while (first.broughtForwardCount() == before && !deadline.hasExpired()) {
        const int answered = first.answeredCount();
        Start later(home);
        ++starts;
        if (!later.finish())
            return ::testing::AssertionFailure() << "start " << starts << " did not end";
        if (!later.exitedWithZero())
            return ::testing::AssertionFailure()
                << "start " << starts << " ended with " << later.errors().toStdString();
        if (!first.running())
            return ::testing::AssertionFailure() << "the first copy ended: " << first.errors().toStdString();
        // A busy first copy answers late: the next start waits for this one's answer, so no answer is
        // taken for another's.
        if (later.errors().contains(handedOver))
            spinUntil([&] { return first.answeredCount() > answered; },
                      int(std::max<qint64>(0, deadline.remainingTime())));
    }
    if (first.broughtForwardCount() == before + 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "after " << starts << " later starts the first copy was asked "
                                         << first.broughtForwardCount() - before
                                         << " times; it wrote: " << first.errors().toStdString();
}

TEST(Runner, LaterStartBringsTheFirstCopyForwardAndLeaves)
{
    Home home;
    Start first(home);
    ASSERT_TRUE(becomesFirst(home, first));
    EXPECT_TRUE(handsOverTo(home, first));
    // Again: the first copy keeps answering, and still holds the lock.
    EXPECT_TRUE(handsOverTo(home, first));
    EXPECT_TRUE(first.running());
    EXPECT_EQ(home.lockHolder(), first.pid());
}

TEST(Runner, StartsAtTheSameTimeLeaveExactlyOneCopy)
{
    Home home;
    std::vector<std::unique_ptr<Start>> starts;
    for (int i = 0; i < 4; ++i)
        starts.push_back(std::make_unique<Start>(home));
    // Three of them leave with exit code 0; the one left running holds the lock.
    ASSERT_TRUE(spinUntil(
        [&] {
            int ended = 0;
            for (const auto& start : starts)
                ended += start->running() ? 0 : 1;
            return ended == 3;
        },
        startLimitMs));
    Start* survivor = nullptr;
    for (const auto& start : starts) {
        if (start->running())
            survivor = start.get();
        else
            EXPECT_TRUE(start->exitedWithZero()) << start->errors().toStdString();
    }
    ASSERT_NE(survivor, nullptr);
    ASSERT_TRUE(becomesFirst(home, *survivor));
    // Those of the three whose request got through (one that came before the survivor listened did not)
    // are answered, maybe late: wait for every answer, so none is counted as the next start's.
    int reached = 0;
    for (const auto& start : starts)
        reached += start.get() == survivor ? 0 : int(start->errors().count(handedOver));
    ASSERT_TRUE(spinUntil([&] { return survivor->answeredCount() == reached; }, startLimitMs))
        << reached << " got through; the survivor wrote: " << survivor->errors().toStdString();
    EXPECT_TRUE(handsOverTo(home, *survivor));
}

// However the first copy ends, the next start becomes the first: a lock or socket left behind by a
// copy that is gone does not keep it out.
TEST(Runner, LockIsFreeAgainOnceTheFirstCopyHasEnded)
{
    struct Ending {
        const char* name;
        void (Start::*end)();
    };
    for (const Ending ending : {Ending{"terminated", &Start::terminate}, Ending{"killed", &Start::kill}}) {
        SCOPED_TRACE(ending.name);
        Home home;
        {
            Start first(home);
            ASSERT_TRUE(becomesFirst(home, first));
            ASSERT_TRUE(handsOverTo(home, first));
            (first.*ending.end)();
            ASSERT_TRUE(first.finish());
        }
        Start next(home);
        ASSERT_TRUE(becomesFirst(home, next));
        EXPECT_TRUE(handsOverTo(home, next));
    }
}

// Only the one request is understood; whatever else reaches the socket is dropped and the first copy
// goes on answering.
TEST(Runner, FirstCopyIgnoresWhatIsNotARequest)
{
    Home home;
    Start first(home);
    ASSERT_TRUE(becomesFirst(home, first));
    ASSERT_TRUE(handsOverTo(home, first));

    const QByteArray junk[] = {"showme\n", "SHOW\n", "\n", QByteArray(500, 'x'), QByteArray("show", 4)};
    for (const QByteArray& bytes : junk) {
        QLocalSocket socket;
        socket.connectToServer(home.socket());
        ASSERT_TRUE(socket.waitForConnected(startLimitMs)) << socket.errorString().toStdString();
        socket.write(bytes);
        ASSERT_TRUE(socket.waitForBytesWritten(startLimitMs));
        socket.disconnectFromServer();
    }
    // A real request after them is answered once, and nothing else was taken for one.
    EXPECT_TRUE(handsOverTo(home, first));
    EXPECT_EQ(first.broughtForwardCount(), 2);
    EXPECT_TRUE(first.running());
}

} // namespace
