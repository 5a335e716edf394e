// The built program started as a user starts it on Windows: one copy runs, a later start brings its
// window forward and leaves with exit code 0.
#include "platform/windows/single_instance.h"
#include "support/async.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace ulvek::test;

namespace {

// Generous: the whole application starts, and wine is slow; nothing is measured against it.
constexpr int startLimitMs = 180000;

class Start {
public:
    Start()
    {
        process_.setProgram(QStringLiteral(QUENDLE_PROGRAM));
        // Real windows that a later start can find, not the offscreen ones of the other tests.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("windows"));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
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

    bool running() const { return process_.state() == QProcess::Running; }
    bool finish() { return process_.state() == QProcess::NotRunning || process_.waitForFinished(startLimitMs); }
    bool exitedWithZero() const { return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0; }

private:
    QProcess process_;
};

} // namespace

TEST(Runner, LaterStartBringsTheFirstCopysWindowForwardAndLeavesWithZero)
{
    namespace windows = ulvek::windows;
    ASSERT_EQ(windows::findMainWindow(), nullptr) << "another copy runs already";
    Start first;
    HWND window = nullptr;
    ASSERT_TRUE(
        spinUntil([&] { return (window = windows::findMainWindow()) && IsWindowVisible(window); }, startLimitMs))
        << "the first copy shows no window";
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(spinUntil([&] { return IsIconic(window) != 0; }, startLimitMs));

    Start later;
    ASSERT_TRUE(later.finish()) << "the later start did not end";
    EXPECT_TRUE(later.exitedWithZero());
    EXPECT_TRUE(spinUntil([&] { return !IsIconic(window); }, startLimitMs)) << "the window stayed minimised";
    EXPECT_TRUE(first.running());
    EXPECT_EQ(windows::findMainWindow(), window);
}
