#include <QApplication>
#include <cstdio>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

int main(int argc, char** argv)
{
    // Every test sees a zone with daylight saving, whatever the machine's, and no display.
#ifdef Q_OS_WIN
    // Qt on Windows takes the zone from the system, which the Windows test run starts in New York; the C
    // runtime would read a TZ of this form as UTC.
    qunsetenv("TZ");
#else
    qputenv("TZ", "America/New_York");
#endif
    tzset();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int result = 0;
    {
        // Widgets too: the screens are tested as real widgets on the offscreen platform.
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
#ifdef ULVEK_LINUX_ONLY_CASES
        // Cases that need a Linux service or tool (tests/CMakeLists.txt) are left out here.
        std::string filter = GTEST_FLAG_GET(filter);
        filter += filter.find('-') == std::string::npos ? "-" : ":";
        GTEST_FLAG_SET(filter, filter + ULVEK_LINUX_ONLY_CASES);
#endif
        result = RUN_ALL_TESTS();
    }
#ifdef Q_OS_WIN
    // Windows ends every other thread before the libraries' own teardown, and a thread that was still
    // ending then may hold the threads library's lock of thread-local keys, which the C++ runtime's
    // teardown then waits on for good (seen under wine on a busy machine). The verdict is written:
    // end without that teardown.
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), UINT(result));
#endif
    return result;
}
