#include "platform/file_manager.h"
#include "support/async.h"
#include "support/private_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace ulvek;

namespace {

// Stands in for the desktop's file manager on the private bus and records what it is asked to show.
class FileManagerStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

test::PrivateBus& bus()
{
    static test::PrivateBus instance;
    return instance;
}

} // namespace

TEST(FileManager, AsksTheFileManagerOverDBusToShowTheFileSelected)
{
    QDBusConnection standInBus = QDBusConnection::connectToBus(bus().address(), QStringLiteral("stand-in"));
    ASSERT_TRUE(standInBus.isConnected());
    FileManagerStandIn standIn;
    ASSERT_TRUE(standInBus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &standIn,
                                          QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(standInBus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tool, with comma.exe"));
    showInFileManager(path);
    ASSERT_TRUE(test::spinUntil([&] { return !standIn.shown.isEmpty(); }));
    EXPECT_EQ(standIn.shown, QStringList{QUrl::fromLocalFile(path).toString()});

    standInBus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
}

int main(int argc, char** argv)
{
    bus(); // before Qt first reaches for the session bus
    setenv("TZ", "America/New_York", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "file_manager_test.moc"
