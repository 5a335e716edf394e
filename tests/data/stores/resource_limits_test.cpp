// The stores on a full disk and over a garage nothing may be written in: each write fails with an
// error and loses nothing.
#include "data/reports/csv_export.h"
#include "data/stores/backup.h"
#include "platform/atomic_file.h"
#include "support/async.h"
#include "support/file_limits.h"
#include "support/temp_garage.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace ulvek;
using test::await;

namespace {

// More than the cap below, in bytes that do not compress.
QByteArray largeBytes()
{
    // The size must be a multiple of four, since fillRange writes size / 4 whole quint32 values; 3
    // << 20 is 3,145,728 bytes, so all of the uninitialized buffer is overwritten.
    QByteArray bytes(3 << 20, Qt::Uninitialized);
    // The fixed seed makes each call give the same bytes, so a test can compare a stored file with
    // a fresh call.
    QRandomGenerator random(24);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes;
}
// 1 MiB, a third of what largeBytes gives, so a write of those bytes runs into the cap partway and
// not at its start.
constexpr rlim_t fullDisk = 1 << 20;

// Hidden and system entries count too, so a temporary file left under a dotted name is also seen.
// A folder that does not exist gives an empty list.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A file that cannot be opened gives a text of its own, so that it is not taken for an empty file.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Each member's initializer uses those above it, so the order of declaration matters. Destruction
// runs the other way: the store goes before the database it refers to, and the temporary folder
// goes last.
struct Garage {
    test::TempGarage place;
    std::unique_ptr<AppDatabase> database = place.open();
    QString folder = place.locations.documents + QStringLiteral("/garage_files");
    // The lambda holds its own copy of the path, so it does not depend on the member.
    FileStore store{*database, std::make_unique<FolderFiles>([f = folder] { return f; })};
    QString car = await(database->addVehicle(
                            VehiclesCompanion{.brandId = QStringLiteral("volvo"), .model = QStringLiteral("V70")}))
                      .id;

    std::vector<Document> documents()
    {
        // Reads the table directly and not through the store, so a row without its file would
        // still show.
        return await(database->run([](Executor& ex) { return ex.selectAll<Document>(); }));
    }
    QString beside(const QString& name) const { return place.root.filePath(name); }
};

} // namespace

TEST(ResourceLimits, ABackupOnAFullDiskFailsAndLeavesNoPartOfItself)
{
    Garage garage;
    // Attached before the cap is set, so that only the backup can fail. The bytes do not compress,
    // so the zip would also pass 1 MiB.
    await(garage.store.attach({QStringLiteral("scan.pdf"), largeBytes()}, std::nullopt, std::nullopt, garage.car));
    // A folder for the backup alone: whatever is listed in it afterwards was left by makeBackup.
    const QString out = garage.place.root.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    const QString destination = out + QStringLiteral("/backup.zip");
    {
        // The cap lasts as long as this block; the checks and the second backup below run without
        // it.
        const test::FileSizeCap cap(fullDisk);
        EXPECT_THROW(await(makeBackup(garage.store, destination, garage.place.locations.temp)), std::runtime_error);
    }
    EXPECT_EQ(entriesOf(out), QStringList());
    EXPECT_EQ(QDir(garage.place.locations.temp)
                  .entryList({QStringLiteral("garage_backup*")}, QDir::AllEntries | QDir::Hidden),
              QStringList());
    ASSERT_EQ(garage.documents().size(), 1u);
    EXPECT_EQ(contentOf(QDir(garage.folder).filePath(garage.documents().front().fileName)), largeBytes());
    // With room again, the same backup is made.
    await(makeBackup(garage.store, destination, garage.place.locations.temp));
    EXPECT_EQ(entriesOf(out), QStringList{QStringLiteral("backup.zip")});
}

TEST(ResourceLimits, AnAttachOnAFullDiskFailsWithoutARowOrAFile)
{
    Garage garage;
    {
        // Only the attach runs under the cap; the garage itself was set up before it.
        const test::FileSizeCap cap(fullDisk);
        EXPECT_THROW(await(garage.store.attach({QStringLiteral("scan.pdf"), largeBytes()}, std::nullopt, std::nullopt,
                                               garage.car)),
                     std::runtime_error);
    }
    EXPECT_TRUE(garage.documents().empty());
    // Listing the folder catches a partly written file that no row points to.
    EXPECT_EQ(entriesOf(garage.folder), QStringList());
}

TEST(ResourceLimits, AStreamedAttachOnAFullDiskFailsWithoutARowOrAFile)
{
    Garage garage;
    const QString picked = garage.beside(QStringLiteral("scan.pdf"));
    {
        // The source is written before the cap is set, and the block closes the file, which
        // flushes it, before attachAll reads it.
        QFile file(picked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(largeBytes());
    }
    std::vector<std::exception_ptr> outcomes;
    {
        const test::FileSizeCap cap(fullDisk);
        // A file's failure comes back in the vector and is not thrown by the await, so it is
        // rethrown below to check its type.
        outcomes = await(garage.store.attachAll({picked}, std::nullopt, std::nullopt, garage.car));
    }
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_THROW(std::rethrow_exception(outcomes[0]), std::runtime_error);
    EXPECT_TRUE(garage.documents().empty());
    EXPECT_EQ(entriesOf(garage.folder), QStringList());
    // With room again, the same file is attached whole.
    outcomes = await(garage.store.attachAll({picked}, std::nullopt, std::nullopt, garage.car));
    ASSERT_EQ(garage.documents().size(), 1u);
    EXPECT_EQ(contentOf(QDir(garage.folder).filePath(garage.documents().front().fileName)), largeBytes());
}

TEST(ResourceLimits, AnExportOnAFullDiskKeepsTheFileItWouldReplace)
{
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("V70 fuel.csv"));
    // The file to be replaced must exist in full before the cap is set.
    writeFileAtomically(path, "the export of last week");
    std::vector<FuelEntry> fills;
    // 40,000 rows need about 26 bytes each to pass 1 MiB. The LL suffix keeps the day offset, up
    // to 39,999 * 86,400,000 ms, from overflowing an int.
    for (int i = 0; i < 40'000; ++i)
        fills.push_back(FuelEntry{.id = QString::number(i),
                                  .vehicleId = QStringLiteral("c"),
                                  .fillDate = DateTime::local(1700000000000 + i * 86400000LL),
                                  .odometer = 1000 + i * 300,
                                  .gallons = 11.5,
                                  .station = QStringLiteral("A station with a long name, and notes")});
    const QByteArray csv = toCsv(fuelRows(fills));
    // With a smaller text the write would fit under the cap and the test would prove nothing.
    ASSERT_GT(qsizetype(csv.size()), qsizetype(fullDisk));
    {
        const test::FileSizeCap cap(fullDisk);
        // Caught by hand because the message is checked as well as the type.
        try {
            writeFileAtomically(path, csv);
            ADD_FAILURE() << "the write did not fail";
        } catch (const std::runtime_error& error) {
            // The system's reason, not an unknown error.
            EXPECT_TRUE(QString::fromUtf8(error.what()).endsWith(QStringLiteral(": File too large"))) << error.what();
        }
    }
    EXPECT_EQ(contentOf(path), "the export of last week");
    // The listing also shows that no temporary file stayed beside the old export.
    EXPECT_EQ(entriesOf(folder.path()), QStringList{QStringLiteral("V70 fuel.csv")});
}

TEST(ResourceLimits, AGarageNothingMayBeWrittenInRefusesWritesAndKeepsItsRecords)
{
    const test::TempGarage place;
    {
        // The garage is made and given a car while its folder can still be written in, then closed
        // so that the next open starts from the file.
        const auto database = place.open();
        await(
            database->addVehicle(VehiclesCompanion{.brandId = QStringLiteral("saab"), .model = QStringLiteral("900")}));
        await(database->close());
    }
    {
        // Declared before the database, so the folder stays frozen until that database is gone.
        const test::FrozenFolder documents(place.locations.documents);
        if (!documents.frozen())
            GTEST_SKIP() << "cannot make a folder read-only here (root without the immutable flag)";
        const auto database = place.open();
        // Opening the frozen garage must succeed; only the write may throw, with an error of
        // whatever type.
        EXPECT_ANY_THROW(await(database->addVehicle(
            VehiclesCompanion{.brandId = QStringLiteral("saab"), .model = QStringLiteral("9-3")})));
        await(database->close());
    }
    // Opened once more after the freeze has ended: the first car is there and the refused one left
    // no row.
    const auto database = place.open();
    const auto cars = await(database->run([](Executor& ex) { return ex.selectAll<Vehicle>(); }));
    ASSERT_EQ(cars.size(), 1u);
    EXPECT_EQ(cars.front().model, QStringLiteral("900"));
}
