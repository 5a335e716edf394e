#include "platform/file_manager.h"
#include "support/async.h"
#include "support/file_manager_stand_in.h"
#include "support/private_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace ulvek;

TEST(FileManager, AsksTheFileManagerOverDBusToShowTheFileSelected)
{
    test::FileManagerStandIn standIn(test::privateBus().address());
    ASSERT_TRUE(standIn.isServing());

    QTemporaryDir folder;
    // The space and the comma show that the name arrives as one URL, not split.
    const QString path = folder.filePath(QStringLiteral("tool, with comma.exe"));
    showInFileManager(path);
    ASSERT_TRUE(test::spinUntil([&] { return !standIn.shown.isEmpty(); }));
    EXPECT_EQ(standIn.shown, QStringList{QUrl::fromLocalFile(path).toString()});
}

int main(int argc, char** argv)
{
    setenv("TZ", "America/New_York", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Created before the tests run, since D-Bus calls are delivered through its event loop.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
