/*
 * Checks both ways of moving a garage as bytes: databaseSnapshot turns an open database into
 * bytes, and openBackupDatabase puts bytes into a folder under the temp location and opens them as
 * a database. The bytes come from a snapshot, from a file built with plain SQLite, or from filler
 * that is no database. The restored copy's folder lasts until close(), so queries come before it
 * and the checks for leftovers after it. Errors in the content show when a statement's future is
 * awaited.
 */
#include "platform/database_copies.h"
#include "support/async.h"
#include "support/temp_garage.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace ulvek;
using test::await;

namespace {

// The prefix becomes a wildcard, so "garage_backup" finds any entry whose name starts that way,
// whatever follows it.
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
    // SQLite allocates the message only on failure, hence the null check before printing. It has
    // to be released with sqlite3_free, which accepts null.
    EXPECT_EQ(sqlite3_exec(handle, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    // Closed before the file is read as plain bytes, so no connection is still working on it.
    sqlite3_close(handle);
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
    const QByteArray bytes = await(databaseSnapshot(*database, garage.locations.temp));
    EXPECT_TRUE(bytes.startsWith("SQLite format 3"));
    // The working folder must be gone by the time the snapshot's future is done, not at some later
    // cleanup.
    EXPECT_TRUE(leftovers(garage.locations.temp, "garage_backup").isEmpty());

    BackupDatabase copy = openBackupDatabase(bytes, garage.locations.temp);
    const auto cars = await(copy.database->run([](Executor& ex) { return ex.selectAll<Vehicle>(); }));
    ASSERT_EQ(cars.size(), 1u);
    EXPECT_EQ(cars.front().model, QStringLiteral("Rio"));
    // While the copy is open its folder is expected to exist; close() is what removes it.
    EXPECT_EQ(leftovers(garage.locations.temp, "garage_restore").size(), 1);
    copy.close();
    EXPECT_TRUE(leftovers(garage.locations.temp, "garage_restore").isEmpty());
}

TEST(DatabaseCopies, FailedSnapshotLeavesNoFolder)
{
    test::TempGarage garage;
    {
        // The scope destroys the database, so the file is damaged below with no connection of this
        // test open on it.
        auto database = garage.open();
        await(database->transaction([](Executor& ex) {
            // Enough rows to take the file past the 64 KiB asserted below, in one transaction so
            // that they are committed once.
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
    // Overwrites all but the first and last 16 KiB. A file of 200 KiB gets 168 KiB of filler, from
    // 16 KiB up to 184 KiB. The size check above keeps this length positive.
    file.write(QByteArray(int(size - 32 * 1024), '\xa5'));
    file.close();

    auto database = garage.open();
    EXPECT_THROW(await(databaseSnapshot(*database, garage.locations.temp)), SqliteError);
    EXPECT_TRUE(leftovers(garage.locations.temp, "garage_backup").isEmpty());
    // The target folder does not exist, so this failure is about the place for the copy and not
    // the damaged pages. Types derived from runtime_error pass as well.
    EXPECT_THROW(await(databaseSnapshot(*database, garage.root.filePath(QStringLiteral("no/such")))),
                 std::runtime_error);
}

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

    BackupDatabase copy = openBackupDatabase(bytes, garage.locations.temp);
    const auto cars = await(copy.database->run([](Executor& ex) { return ex.selectAll<Vehicle>(); }));
    ASSERT_EQ(cars.size(), 1u);
    EXPECT_FALSE(cars.front().position.has_value()); // the version 10 column was added
    const auto settings = await(copy.database->run([](Executor& ex) {
        return std::pair(ex.customSelect("PRAGMA user_version"), ex.customSelect("PRAGMA trusted_schema"));
    }));
    // The file said 9, so 11 shows that the migration ran on the copy and recorded its result.
    EXPECT_EQ(std::get<qint64>(settings.first.front()["user_version"]), 11);
    // With trusted_schema off, SQLite refuses functions with side effects when a trigger or view
    // from the file calls them.
    EXPECT_EQ(std::get<qint64>(settings.second.front()["trusted_schema"]), 0);

    // SQLite compiles the trigger together with the INSERT, so the statement is refused before its
    // row is added.
    auto fired = copy.database->run([](Executor& ex) { ex.customStatement("INSERT INTO hostile VALUES (1)"); });
    try {
        await(fired);
        ADD_FAILURE() << "the hostile trigger ran";
    } catch (const SqliteError& error) {
        // The text matters: load_extension could also fail because the library is absent, and that
        // would not show that the schema is distrusted.
        EXPECT_NE(std::string(error.what()).find("unsafe use of load_extension"), std::string::npos) << error.what();
    }
    // In plain SQLite, writable_schema lets an UPDATE edit the stored schema text. On a restored
    // copy the same two statements must end in an error.
    auto rewrite = copy.database->run([](Executor& ex) {
        ex.customStatement("PRAGMA writable_schema = ON");
        ex.customStatement("UPDATE sqlite_master SET sql = 'x' WHERE name = 'hostile'");
    });
    EXPECT_THROW(await(rewrite), SqliteError);
    copy.close();
}

TEST(DatabaseCopies, BytesThatAreNoDatabaseFailAtTheFirstStatement)
{
    test::TempGarage garage;
    // Opening succeeds even here, because SQLite reads the file's header only when a statement
    // needs it.
    BackupDatabase copy = openBackupDatabase(QByteArray(2048, 'z'), garage.locations.temp);
    EXPECT_THROW(await(copy.database->run([](Executor& ex) { return ex.selectAll<Vehicle>(); })), SqliteError);
    // A copy whose statements fail must still close and take its folder with it.
    copy.close();
    EXPECT_TRUE(leftovers(garage.locations.temp, "garage_restore").isEmpty());
}
