/*
 * Exercises the two ways a garage database is copied: a snapshot taken from the open database, and
 * a backup file opened for restoring. Each copy lives in a temporary folder of its own that must
 * disappear with it, on success and on failure, so the tests list those folders by prefix
 * afterwards. Backup files are treated as foreign input: they are migrated when opened, but their
 * triggers may not call risky functions and their schema may not be edited.
 */
#include "data/db/database_copies.h"
#include "support/async.h"
#include "support/temp_garage.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace ulvek;
using test::await;

namespace {

// Hidden entries are included, so a dot file or folder with the prefix cannot be missed. A folder
// that does not exist also gives an empty list.
QStringList leftovers(const QString& folder, const char* prefix)
{
    return QDir(folder).entryList({QString::fromLatin1(prefix) + QLatin1Char('*')}, QDir::AllEntries | QDir::Hidden);
}

// Builds a file with plain SQLite, as another program (or an older version) would have left it.
QByteArray databaseBytes(const QString& path, const char* sql)
{
    sqlite3* handle = nullptr;
    EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &handle), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(handle, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    // The message stays null when the statements succeed, and sqlite3_free accepts null.
    sqlite3_free(error);
    // The connection is closed before the file is read, so the bytes are those of a finished
    // database.
    sqlite3_close(handle);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// A backup's database file as the restore extracts it: in a "garage_restore" folder of its own.
std::unique_ptr<BackupDatabase> openCopy(const QByteArray& bytes, const QString& temporaryFolder)
{
    auto folder = makeTemporaryFolder(temporaryFolder, QStringLiteral("garage_restore"));
    // The path is worked out here because the folder object is moved away below. From then on
    // BackupDatabase owns the folder and has to remove it.
    const QString file = folder->filePath(QStringLiteral("garage.sqlite"));
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    // Closing flushes the bytes to disk before SQLite opens the file under the same path.
    out.close();
    return std::make_unique<BackupDatabase>(std::move(folder), file);
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

TEST(DatabaseCopies, SnapshotCopiesTheDatabaseAndLeavesNoFolder)
{
    test::TempGarage garage;
    auto database = garage.open();
    await(database->addVehicle({.brandId = QStringLiteral("kia"), .model = QStringLiteral("Rio"), .odometer = 5}));
    // Declared outside the block because the file goes away with the snapshot; the bytes have to
    // outlive it to be opened as a backup below.
    QByteArray bytes;
    {
        const DatabaseSnapshot snapshot = await(databaseSnapshot(*database, garage.locations.temp));
        bytes = contents(snapshot.file);
        EXPECT_TRUE(bytes.startsWith("SQLite format 3"));
    }
    EXPECT_TRUE(leftovers(garage.locations.temp, "garage_backup").isEmpty());

    auto copy = openCopy(bytes, garage.locations.temp);
    const auto cars = copy->executor().selectAll<Vehicle>();
    ASSERT_EQ(cars.size(), 1u);
    EXPECT_EQ(cars.front().model, QStringLiteral("Rio"));
    EXPECT_EQ(leftovers(garage.locations.temp, "garage_restore").size(), 1);
    // The folder must be gone after close() itself, while the object still exists, not just after
    // its destructor.
    copy->close();
    EXPECT_TRUE(leftovers(garage.locations.temp, "garage_restore").isEmpty());
}

TEST(DatabaseCopies, FailedSnapshotLeavesNoFolder)
{
    test::TempGarage garage;
    {
        auto database = garage.open();
        // The rows are there to make the file large enough to damage in the middle; the size check
        // below confirms that it passed 64 KiB.
        await(database->transaction([](Executor& ex) {
            for (int i = 0; i < 3000; ++i)
                ex.insert(VehiclesCompanion{.brandId = QStringLiteral("kia"), .model = QStringLiteral("Rio")});
        }));
    }
    // Damage the pages after the first, which opening does not read but a full copy must.
    QFile file(garage.file());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    ASSERT_GT(size, 64 * 1024);
    file.seek(16 * 1024);
    // The damage starts at 16 KiB and covers the size less 32 KiB, so the first and the last 16
    // KiB stay intact. A file of 100 KiB would lose the 68 KiB from 16 to 84.
    file.write(QByteArray(int(size - 32 * 1024), '\xa5'));
    file.close();

    auto database = garage.open();
    EXPECT_THROW(await(databaseSnapshot(*database, garage.locations.temp)), SqliteError);
    EXPECT_TRUE(leftovers(garage.locations.temp, "garage_backup").isEmpty());
    // Here the failure comes earlier: the parent folder does not exist, so there is nowhere to put
    // the snapshot.
    EXPECT_THROW(await(databaseSnapshot(*database, garage.root.filePath(QStringLiteral("no/such")))),
                 std::runtime_error);
}

// The file is written with version 9 and must come out at version 11 with its one car intact,
// which shows that opening a backup runs the migrations.
TEST(DatabaseCopies, OlderBackupIsMigratedAndItsSchemaDistrusted)
{
    test::TempGarage garage;
    QDir().mkpath(garage.locations.documents);
    // A version 9 file whose trigger would call a function with side effects.
    const QByteArray bytes = databaseBytes(garage.root.filePath(QStringLiteral("old.sqlite")), R"(
        CREATE TABLE vehicles (id TEXT NOT NULL, brand_id TEXT NOT NULL, model TEXT NOT NULL, year INTEGER,
          nickname TEXT, vin TEXT, trim TEXT, engine TEXT, fuel_type TEXT, transmission TEXT, drivetrain TEXT,
          color TEXT, license_plate TEXT, purchase_date INTEGER, odometer INTEGER NOT NULL DEFAULT 0,
          created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, odometer_updated_at INTEGER,
          mileage_reminder TEXT, PRIMARY KEY (id));
        INSERT INTO vehicles (id, brand_id, model, odometer, created_at, updated_at)
          VALUES ('c1', 'ford', 'Focus', 100, 1, 2);
        CREATE TABLE hostile (x);
        CREATE TRIGGER hostile_insert AFTER INSERT ON hostile BEGIN SELECT load_extension('/tmp/evil'); END;
        PRAGMA user_version = 9;)");

    auto copy = openCopy(bytes, garage.locations.temp);
    Executor& ex = copy->executor();
    const auto cars = ex.selectAll<Vehicle>();
    ASSERT_EQ(cars.size(), 1u);
    EXPECT_FALSE(cars.front().position.has_value()); // the version 10 column was added
    EXPECT_EQ(std::get<qint64>(ex.customSelect("PRAGMA user_version").front()["user_version"]), 11);
    EXPECT_EQ(std::get<qint64>(ex.customSelect("PRAGMA trusted_schema").front()["trusted_schema"]), 0);

    try {
        // Inserting a row makes SQLite compile the trigger. With trusted_schema off it refuses
        // load_extension inside a trigger, so the statement fails before the function is called.
        ex.customStatement("INSERT INTO hostile VALUES (1)");
        ADD_FAILURE() << "the hostile trigger ran";
    } catch (const SqliteError& error) {
        EXPECT_NE(std::string(error.what()).find("unsafe use of load_extension"), std::string::npos) << error.what();
    }
    ex.customStatement("PRAGMA writable_schema = ON");
    EXPECT_THROW(ex.customStatement("UPDATE sqlite_master SET sql = 'x' WHERE name = 'hostile'"), SqliteError);
}

// The constructor already owns the folder when opening fails, and no object is left to close, so
// the failing constructor has to clean up by itself.
TEST(DatabaseCopies, BytesThatAreNoDatabaseAreRefusedAndTheirFolderRemoved)
{
    test::TempGarage garage;
    EXPECT_THROW(openCopy(QByteArray(2048, 'z'), garage.locations.temp), SqliteError);
    EXPECT_TRUE(leftovers(garage.locations.temp, "garage_restore").isEmpty());
}
