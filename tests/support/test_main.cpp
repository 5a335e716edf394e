#include <QApplication>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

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
    // Widgets too: the screens are tested as real widgets on the offscreen platform.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
#ifdef ULVEK_LINUX_ONLY_CASES
    // Cases that need a Linux service or tool (tests/CMakeLists.txt) are left out here.
    std::string filter = GTEST_FLAG_GET(filter);
    filter += filter.find('-') == std::string::npos ? "-" : ":";
    GTEST_FLAG_SET(filter, filter + ULVEK_LINUX_ONLY_CASES);
#endif
    return RUN_ALL_TESTS();
}
