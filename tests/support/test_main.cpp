#include <QApplication>
#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    // Every test sees a zone with daylight saving, whatever the machine's, and no display.
    setenv("TZ", "America/New_York", 1);
    tzset();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Widgets too: the screens are tested as real widgets on the offscreen platform.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
