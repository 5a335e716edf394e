// A sync run on a full disk (a cap on the size of the files the test process may write): the download
// of an attachment fails with an error that names the file and the reason, loses nothing and leaves no
// part of the file behind; a later run with room fetches it.
#include "data/sync/garage_snapshot.h"
#include "data/sync/sync_run.h"
#include "support/file_limits.h"
#include "sync_device.h"
#include "sync_rows.h"

#include <QDir>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::test;

namespace {

constexpr qint64 T = 1'718'000'000'000;
constexpr rlim_t fullDisk = 1 << 20;

// More than the cap, in bytes that do not compress.
QByteArray largeBytes()
{
    QByteArray bytes(3 << 20, Qt::Uninitialized);
    QRandomGenerator random(7);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes;
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

TEST(SyncFullDisk, ADownloadThatDoesNotFitFailsClearlyAndTheNextRunWithRoomFetchesIt)
{
    FakeGraph graph;
    GraphDrive cloud(graph);
    // Another device's garage in the cloud: a car with a scan too large for the room left here.
    {
        SyncDevice other;
        GarageSnapshot garage;
        put(garage, Table::vehicles, carRow("car-far", T));
        put(garage, Table::documents, documentRow("doc-far", "car-far", std::nullopt, T));
        other.apply(garage);
        other.putFile(QStringLiteral("doc-far.pdf"), largeBytes());
        awaitTask(syncGarage(*other.database, cloud.drive, std::nullopt, other.stored));
    }
    // This device's own garage, with a file of its own.
    SyncDevice device;
    GarageSnapshot mine;
    put(mine, Table::vehicles, carRow("car-near", T));
    put(mine, Table::documents, documentRow("doc-near", "car-near", std::nullopt, T));
    device.apply(mine);
    device.putFile(QStringLiteral("doc-near.pdf"), "a receipt");
    const QString cloudVersion = graph.eTagOf(QStringLiteral("garage.json"));

    {
        const FileSizeCap cap(fullDisk);
        try {
            awaitTask(syncGarage(*device.database, cloud.drive, std::nullopt, device.stored));
            ADD_FAILURE() << "the run did not fail";
        } catch (const std::runtime_error& error) {
            const QString message = QString::fromUtf8(error.what());
            EXPECT_TRUE(message.contains(QStringLiteral("doc-far.pdf"))) << error.what();
            EXPECT_TRUE(message.contains(QStringLiteral("File too large"))) << error.what();
        }
    }
    // The stored files as they were, nothing cut short or half written beside them; the device's rows
    // kept; the sync file in the cloud not written over.
    EXPECT_EQ(entriesOf(device.folder), QStringList{QStringLiteral("doc-near.pdf")});
    EXPECT_EQ(device.fileBytes(QStringLiteral("doc-near.pdf")), QByteArray("a receipt"));
    const GarageSnapshot kept = device.read();
    EXPECT_TRUE(kept.rows(Table::vehicles).contains("car-near"));
    EXPECT_TRUE(kept.rows(Table::documents).contains("doc-near"));
    EXPECT_EQ(graph.eTagOf(QStringLiteral("garage.json")), cloudVersion);

    awaitTask(syncGarage(*device.database, cloud.drive, std::nullopt, device.stored));
    EXPECT_EQ(device.fileBytes(QStringLiteral("doc-far.pdf")), largeBytes());
    EXPECT_EQ(entriesOf(device.folder), (QStringList{QStringLiteral("doc-far.pdf"), QStringLiteral("doc-near.pdf")}));
    const QByteArray bytes = graph.contentOf(QStringLiteral("garage.json"));
    EXPECT_EQ(GarageSnapshot::fromBytes(std::string_view(bytes.constData(), std::size_t(bytes.size()))), device.read());
    EXPECT_EQ(graph.contentOf(QStringLiteral("files/doc-near.pdf")), QByteArray("a receipt"));
}
