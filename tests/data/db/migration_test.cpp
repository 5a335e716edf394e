/*
 * Old database files are made with plain SQLite from SQL scripts, opened through AppDatabase so
 * that its upgrade steps run, and then compared with what a newly created file looks like. The
 * upgrade tests check the schema, the carried-over rows and the values the upgrade fills in, and
 * also that a failed step leaves the file exactly as it was. The tombstone tests insert, update
 * and delete rows and read which keys the triggers recorded in sync_tombstones. Statements on the
 * app's side go through database->run and await, so one has finished before the next check.
 * Wherever a file is read or reopened from outside, the AppDatabase on it is reset first.
 */
#include "data/db/app_database.h"
#include "support/async.h"
#include "support/temp_garage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sqlite3.h>

using namespace ulvek;
using test::await;

namespace {

// The tables that carry the pair of sync triggers: six tables with two triggers each give the
// twelve that expectCurrentSchema counts. sync_tombstones is left out because the triggers write
// to it and none sit on it.
const std::vector<std::string> recordTableNames = {"vehicles",  "service_records", "schedule_items",
                                                   "documents", "fuel_entries",    "odometer_readings"};
// The record tables plus sync_tombstones. The names go into a set before they are compared, so
// their order here doesn't matter.
const std::vector<std::string> allTableNames = {"vehicles",     "service_records",   "schedule_items", "documents",
                                                "fuel_entries", "odometer_readings", "sync_tombstones"};
// The tables that point at a car through vehicle_id and have an index on it. vehicles has no such
// column, so it isn't listed.
const std::vector<std::string> indexedTableNames = {"service_records", "schedule_items", "documents", "fuel_entries",
                                                    "odometer_readings"};

// ---- files made and read beside the app, with SQLite itself

std::string fixture(const char* name)
{
    // ULVEK_FIXTURES has to be a string literal, since it is joined to the pattern at compile
    // time. fixture("v1") then reads v1.sql in that folder.
    QFile file(QStringLiteral(ULVEK_FIXTURES "/%1.sql").arg(QLatin1String(name)));
    // Throwing stops the test at the cause. An empty script would build a file without tables, and
    // the failure would only show later as a puzzling schema difference.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing fixture " + file.fileName().toStdString());
    return file.readAll().toStdString();
}

// A connection made directly with SQLite, so files are prepared and inspected without the code
// under test. The object owns the handle and can't be copied, as two destructors would close the
// same handle. Made as a temporary, it closes at the end of the statement that uses it.
class RawFile {
public:
    explicit RawFile(const QString& path)
    {
        // SQLite takes the file name as UTF-8. With the create flag a missing file is made, but
        // its folder has to exist already, which makeFile sees to.
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error("cannot open " + path.toStdString());
    }
    // sqlite3_close refuses to close a connection that still has an open statement, which is why
    // rows() finalizes its own before it returns.
    ~RawFile() { sqlite3_close(db_); }
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    // Runs any number of statements separated by semicolons and stops at the first that fails;
    // those before it stay applied unless the script opened a transaction. An empty string is
    // accepted and does nothing, which the version 10 test uses for its case without extra SQL.
    void exec(const std::string& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // The message is copied before it is freed, because SQLite allocated it and the
            // exception must outlive it.
            const std::string message = error ? error : "unknown error";
            sqlite3_free(error);
            throw std::runtime_error("fixture SQL failed: " + message);
        }
    }

    // Each row's columns joined by "|", NULL as "NULL".
    std::vector<std::string> rows(const std::string& sql)
    {
        // Only the first statement of the text is compiled, so callers pass exactly one query.
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("cannot prepare: ") + sqlite3_errmsg(db_));
        std::vector<std::string> rows;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                // SQLite converts numbers to text here and returns a null pointer for NULL. The
                // pointer is good only until the next step, so the text is copied at once. A row
                // of 1, NULL and 'a' becomes "1|NULL|a".
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                row += (i ? "|" : "") + std::string(text ? text : "NULL");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        return rows;
    }

private:
    sqlite3* db_ = nullptr;
};

// Runs the scripts in order on one connection, so a later script can alter what an earlier one
// created. The connection closes when the function returns, before the app opens the file.
void makeFile(const test::TempGarage& garage, const std::vector<std::string>& scripts)
{
    // SQLite makes a missing file but not a missing folder.
    QDir().mkpath(garage.locations.documents);
    RawFile file(garage.file());
    for (const std::string& script : scripts)
        file.exec(script);
}

// Reads the whole file for byte comparison, which also notices a write that leaves schema and rows
// looking the same. A file that can't be opened gives an empty array.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The version, the objects and the columns of every table, as SQLite reports them.
std::string rawSchema(const QString& path)
{
    RawFile file(path);
    std::string text;
    for (const std::string& row : file.rows("PRAGMA user_version"))
        text += "version " + row + "\n";
    // Unlike readSchema, this keeps SQLite's own objects, such as the automatic indexes behind
    // primary keys. The sort makes two dumps of the same file equal as strings.
    for (const std::string& row : file.rows("SELECT type, name, sql FROM sqlite_master ORDER BY type, name"))
        text += row + "\n";
    for (const std::string& row :
         file.rows("SELECT m.name, p.name, p.type FROM sqlite_master m, pragma_table_info(m.name) p "
                   "WHERE m.type = 'table' ORDER BY m.name, p.cid"))
        text += row + "\n";
    return text;
}

// ---- the schema as the app sees it

std::string str(const SqlValue& value)
{
    // Tries the alternatives of the value in turn; whatever is not text, an integer or a real
    // number reads as "NULL". Reals get six decimals from std::to_string, so 1.5 becomes
    // "1.500000".
    if (const auto* text = std::get_if<QString>(&value))
        return text->toStdString();
    if (const auto* integer = std::get_if<qint64>(&value))
        return std::to_string(*integer);
    if (const auto* real = std::get_if<double>(&value))
        return std::to_string(*real);
    return "NULL";
}

// A snapshot of plain strings, independent of the connection it was read from, so it can be kept
// and compared after the database is closed.
struct Schema {
    // A new SQLite file reports version 0, so -1 can't be mistaken for a version that was read.
    qint64 version = -1;
    std::map<std::string, std::string> objects;              // "type name" -> sql
    std::map<std::string, std::vector<std::string>> columns; // table -> column descriptions, in column order

    // Picks the objects of one type and strips the type from their keys: for "table", the key
    // "table vehicles" loses its first six characters and becomes "vehicles". The space in the
    // prefix ensures that the whole type name has matched.
    std::map<std::string, std::string> ofType(const std::string& type) const
    {
        std::map<std::string, std::string> found;
        for (const auto& [key, sql] : objects)
            if (key.starts_with(type + " "))
                found[key.substr(type.size() + 1)] = sql;
        return found;
    }
    // Cuts each description at its first space, so "id TEXT NOT NULL KEY 1" gives "id". The order
    // is that of the table, which shows whether a column was appended or created in place. A table
    // that isn't in the snapshot makes at() throw.
    std::vector<std::string> columnNames(const std::string& table) const
    {
        std::vector<std::string> names;
        for (const std::string& column : columns.at(table))
            names.push_back(column.substr(0, column.find(' ')));
        return names;
    }
};

// Takes an Executor so that it can be handed straight to run(). It therefore reads through the
// app's own connection and sees the schema after the upgrade.
Schema readSchema(Executor& ex)
{
    Schema schema;
    schema.version = std::get<qint64>(ex.customSelect("PRAGMA user_version").front()["user_version"]);
    // The filter drops SQLite's internal objects. Automatic indexes have no SQL text and would
    // otherwise turn up among the five indexes the tests expect.
    for (const ResultRow& row :
         ex.customSelect("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'")) {
        schema.objects[str(row["type"]) + " " + str(row["name"])] = str(row["sql"]);
        if (str(row["type"]) != "table")
            continue;
        const std::vector<SqlValue> table{row["name"]};
        for (const ResultRow& column :
             ex.customSelect("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)", table)) {
            // Builds one comparable line per column, such as "id TEXT NOT NULL KEY 1". Type, null
            // rule, default and key place are all in it, so a difference in any of them fails the
            // comparison.
            std::string text = str(column["name"]) + " " + str(column["type"]);
            if (str(column["notnull"]) == "1")
                text += " NOT NULL";
            if (column["dflt_value"] != SqlValue())
                text += " DEFAULT " + str(column["dflt_value"]);
            // pk is 0 outside the primary key and otherwise the place within it, starting at 1. A
            // key over two columns shows as KEY 1 and KEY 2, so their order is compared too.
            if (str(column["pk"]) != "0")
                text += " KEY " + str(column["pk"]);
            schema.columns[str(row["name"])].push_back(text);
        }
    }
    return schema;
}

// The reference for upgraded files: whatever the app creates from nothing is what an upgrade has
// to arrive at. It is read once, on first use, and shared by the tests of the run.
const Schema& freshSchema()
{
    // The lambda closes the database and then removes its folder on return, as locals are
    // destroyed in reverse order. Only the strings of the snapshot live on.
    static const Schema schema = [] {
        test::TempGarage garage;
        auto database = garage.open();
        return await(database->run(readSchema));
    }();
    return schema;
}

// The expected text must match to the last space, because SQLite stores a trigger as it was
// written. OR REPLACE lets a deletion overwrite a tombstone already there for the same key.
// strftime gives text, so the cast is what stores the seconds as an integer.
std::string deleteTrigger(const std::string& t)
{
    return "CREATE TRIGGER " + t + "_deleted AFTER DELETE ON " + t +
        " BEGIN\n          INSERT OR REPLACE INTO sync_tombstones (table_name, row_id, deleted_at)\n"
        "          VALUES ('" +
        t + "', OLD.id, CAST(strftime('%s', 'now') AS INTEGER));\n        END";
}

// The counterpart of deleteTrigger: an id that comes back loses its tombstone. The condition names
// both table and id, so the same id in another table keeps its own.
std::string insertTrigger(const std::string& t)
{
    return "CREATE TRIGGER " + t + "_added AFTER INSERT ON " + t +
        " BEGIN\n          DELETE FROM sync_tombstones\n          WHERE table_name = '" + t +
        "' AND row_id = NEW.id;\n        END";
}

// Takes its argument by value, so the caller's vector keeps its order.
std::vector<std::string> sorted(std::vector<std::string> values)
{
    std::sort(values.begin(), values.end());
    return values;
}

// Version 11 with the seven tables (each with the current columns, wherever they sit), the twelve
// triggers with their exact texts and the five indexes. A file of a later version may hold more tables.
void expectCurrentSchema(const Schema& schema, const std::set<std::string>& extraTables = {}, int version = 11)
{
    // Callers pass a version only for a file from a newer release, which must keep its own number.
    EXPECT_EQ(schema.version, version);

    // The sets are compared whole, so a missing table and an unexpected one both fail.
    std::set<std::string> tables(allTableNames.begin(), allTableNames.end());
    tables.insert(extraTables.begin(), extraTables.end());
    std::set<std::string> found;
    for (const auto& [name, sql] : schema.ofType("table"))
        found.insert(name);
    EXPECT_EQ(found, tables);
    for (const std::string& table : allTableNames) {
        // A missing table has been reported just above; skipping it here keeps at() from throwing
        // and hiding the remaining checks.
        if (schema.columns.contains(table)) {
            // Sorted on both sides because ALTER TABLE can only append. An upgraded vehicles table
            // has trim after updated_at, while a new one may have it elsewhere.
            EXPECT_EQ(sorted(schema.columns.at(table)), sorted(freshSchema().columns.at(table))) << table;
        }
    }

    // SQLite keeps a trigger's text from its name on, after "CREATE TRIGGER ".
    const auto triggers = schema.ofType("trigger");
    EXPECT_EQ(triggers.size(), 12u);
    // A failed ASSERT leaves this helper but not the test that called it. It is needed here so
    // that at() below isn't reached with a missing name.
    ASSERT_TRUE(triggers.contains("vehicles_deleted"));
    // The two vehicles triggers are spelled out in full, which pins the text that deleteTrigger
    // and insertTrigger build for every record table.
    EXPECT_EQ(triggers.at("vehicles_deleted"),
              "CREATE TRIGGER vehicles_deleted AFTER DELETE ON vehicles BEGIN\n"
              "          INSERT OR REPLACE INTO sync_tombstones (table_name, row_id, deleted_at)\n"
              "          VALUES ('vehicles', OLD.id, CAST(strftime('%s', 'now') AS INTEGER));\n"
              "        END");
    ASSERT_TRUE(triggers.contains("vehicles_added"));
    EXPECT_EQ(triggers.at("vehicles_added"),
              "CREATE TRIGGER vehicles_added AFTER INSERT ON vehicles BEGIN\n"
              "          DELETE FROM sync_tombstones\n"
              "          WHERE table_name = 'vehicles' AND row_id = NEW.id;\n"
              "        END");
    std::map<std::string, std::string> expectedTriggers;
    for (const std::string& t : recordTableNames) {
        expectedTriggers[t + "_deleted"] = deleteTrigger(t);
        expectedTriggers[t + "_added"] = insertTrigger(t);
    }
    // Comparing the maps covers names and texts together, so a trigger on the wrong table or one
    // under another name is caught as well.
    EXPECT_EQ(triggers, expectedTriggers);

    std::map<std::string, std::string> expectedIndexes;
    for (const std::string& t : indexedTableNames)
        expectedIndexes[t + "_vehicle"] = "CREATE INDEX " + t + "_vehicle ON " + t + " (vehicle_id)";
    EXPECT_EQ(schema.ofType("index"), expectedIndexes);
}

// ---- records

DateTime secs(qint64 seconds)
{
    // DateTime::local is given milliseconds, while fixtures and expectations count in seconds:
    // secs(1000) passes 1000000.
    return DateTime::local(seconds * 1000);
}

// Whole seconds, the same unit as storedSeconds() and the triggers' strftime. A time taken before
// and one taken after can then enclose a stored one, with both ends allowed.
qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Records are compared by their debug text, so a failed expectation prints the rows in readable
// form.
template<RowRecord R>
std::string text(const R& row)
{
    return debugText(row).toStdString();
}

// Keeps the order of the rows, so a query compared through it needs an ORDER BY once it can return
// more than one.
template<RowRecord R>
std::vector<std::string> texts(const std::vector<R>& rows)
{
    std::vector<std::string> all;
    for (const R& row : rows)
        all.push_back(text(row));
    return all;
}

// A database in its own temporary folder. The folder is declared first and so destroyed last: the
// database has closed its file by the time the folder goes.
struct Opened {
    test::TempGarage folder;
    std::unique_ptr<AppDatabase> database;

    // With scripts, an old file is laid down before the app opens it and the upgrade path is
    // taken. Without them no file exists and the app creates a new one.
    explicit Opened(const std::vector<std::string>& scripts = {})
    {
        if (!scripts.empty())
            makeFile(folder, scripts);
        database = folder.open();
    }
    // Waits for the body to finish and hands back its result. An SqliteError raised inside reaches
    // the caller, which the refused tombstone insert relies on.
    template<class F>
    auto run(F&& body)
    {
        return await(database->run(std::forward<F>(body)));
    }
    Schema schema() { return run(readSchema); }
    // The tail is put after the select. Tables without an id column, such as sync_tombstones, need
    // another tail than the default, and their callers pass an empty one.
    template<RowRecord R>
    std::vector<R> all(const char* tail = "ORDER BY id")
    {
        return run([tail](Executor& ex) { return ex.select<R>(tail); });
    }
};

} // namespace

// ---- upgrades

TEST(Migration, Version1GainsEveryLaterTableAndColumnAndAReadingForTheCarWithMiles)
{
    // Taken before the file is opened, with its counterpart after the first statement has
    // returned. The upgrade has run by then, so the times it stamps must lie between the two.
    const qint64 before = now();
    Opened garage({fixture("v1")});
    const Schema schema = garage.schema();
    const qint64 after = now();

    expectCurrentSchema(schema);
    // The upgrade appends each column to the first release's nine, in the order the versions added them.
    EXPECT_EQ(schema.columnNames("vehicles"),
              (std::vector<std::string>{"id",
                                        "brand_id",
                                        "model",
                                        "year",
                                        "nickname",
                                        "vin",
                                        "odometer",
                                        "created_at",
                                        "updated_at",
                                        "trim",
                                        "engine",
                                        "fuel_type",
                                        "transmission",
                                        "drivetrain",
                                        "color",
                                        "license_plate",
                                        "purchase_date",
                                        "odometer_updated_at",
                                        "mileage_reminder",
                                        "position"}));
    // Tables it creates get their full current definitions.
    for (const std::string& table : allTableNames) {
        if (table != "vehicles") {
            // Tables created during the upgrade can be compared by their SQL text. vehicles can't:
            // ALTER TABLE edits the stored text as it appends columns, so it never matches that of
            // a new file.
            EXPECT_EQ(schema.objects.at("table " + table), freshSchema().objects.at("table " + table)) << table;
        }
    }

    // The mileage date of a car from before it existed is its last edit.
    EXPECT_EQ(texts(garage.all<Vehicle>()),
              texts(std::vector<Vehicle>{
                  {.id = QStringLiteral("car-new"),
                   .brandId = QStringLiteral("bmw"),
                   .model = QStringLiteral("X5"),
                   .year = 2021,
                   .odometer = 0,
                   .odometerUpdatedAt = secs(1600000100),
                   .createdAt = secs(1600000000),
                   .updatedAt = secs(1600000100)},
                  {.id = QStringLiteral("car-used"),
                   .brandId = QStringLiteral("toyota"),
                   .model = QStringLiteral("Corolla"),
                   .year = 2012,
                   .nickname = QStringLiteral("Old faithful"),
                   .vin = QStringLiteral("2T1BU4EE5CC123456"),
                   .odometer = 8000,
                   .odometerUpdatedAt = secs(1650000000),
                   .createdAt = secs(1500000000),
                   .updatedAt = secs(1650000000)},
              }));

    // Only a car with miles gets a first reading: car-used stands at 8000, car-new at 0, so there
    // is one.
    const auto readings = garage.all<OdometerReading>();
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].vehicleId, QStringLiteral("car-used"));
    EXPECT_EQ(readings[0].miles, 8000);
    EXPECT_EQ(readings[0].readingDate, secs(1650000000));
    // The id is generated during the upgrade, so only its length can be checked.
    EXPECT_EQ(readings[0].id.size(), 36);
    // The reading is dated by the car's last edit in 2022, but its own creation time is that of
    // the upgrade.
    EXPECT_GE(readings[0].createdAt.storedSeconds(), before);
    EXPECT_LE(readings[0].createdAt.storedSeconds(), after);
    EXPECT_EQ(readings[0].updatedAt, readings[0].createdAt);

    EXPECT_TRUE(garage.all<ServiceRecord>().empty());
    // The upgrade's own work must not look like deletions to the sync.
    EXPECT_TRUE(garage.all<SyncTombstone>("").empty());
}

// A version 2 file has no service table yet, so the upgrade creates it from the current
// definition. The link column then sits where a new file has it, and the later step that adds it
// must not run into it.
TEST(Migration, Version2CreatesServicesWithTheScheduleLinkInPlace)
{
    Opened garage({fixture("v2")});
    const Schema schema = garage.schema();

    expectCurrentSchema(schema);
    // Compared unsorted, unlike in expectCurrentSchema, because here the position of the columns
    // is the point.
    EXPECT_EQ(schema.columnNames("service_records"), freshSchema().columnNames("service_records"));
    EXPECT_EQ(texts(garage.all<Vehicle>()),
              texts(std::vector<Vehicle>{
                  {.id = QStringLiteral("car-audi"),
                   .brandId = QStringLiteral("audi"),
                   .model = QStringLiteral("A4"),
                   .year = 2018,
                   .trim = QStringLiteral("Premium"),
                   .fuelType = QStringLiteral("Gasoline"),
                   .color = QStringLiteral("Grey"),
                   .purchaseDate = secs(1520000000),
                   .odometer = 42000,
                   .odometerUpdatedAt = secs(1560000000),
                   .createdAt = secs(1530000000),
                   .updatedAt = secs(1560000000)},
              }));
    // This file has no mileage date either, so the first reading falls back on the car's last
    // edit.
    const auto readings = garage.all<OdometerReading>();
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].miles, 42000);
    EXPECT_EQ(readings[0].readingDate, secs(1560000000));
}

// Here the service table exists with rows in it, so the link is added by ALTER TABLE and ends up
// last, whatever its place in a new file.
TEST(Migration, Version3AppendsTheScheduleLinkToExistingServices)
{
    Opened garage({fixture("v3")});
    const Schema schema = garage.schema();

    expectCurrentSchema(schema);
    EXPECT_EQ(schema.columnNames("service_records"),
              (std::vector<std::string>{"id", "vehicle_id", "category", "title", "service_date", "odometer", "cost",
                                        "shop", "advisor", "drop_off_at", "pickup_at", "warranty_start", "warranty_end",
                                        "notes", "created_at", "updated_at", "schedule_item_id"}));
    EXPECT_EQ(schema.objects.at("table schedule_items"), freshSchema().objects.at("table schedule_items"));

    // Neither row gets a schedule link from the upgrade; the new column is left unset.
    EXPECT_EQ(texts(garage.all<ServiceRecord>()),
              texts(std::vector<ServiceRecord>{
                  {.id = QStringLiteral("svc-brakes"),
                   .vehicleId = QStringLiteral("car-honda"),
                   .category = QStringLiteral("Repair"),
                   .title = QStringLiteral("Front brakes"),
                   .serviceDate = secs(1605000000),
                   .odometer = 60000,
                   .warrantyStart = secs(1605000000),
                   .warrantyEnd = secs(1636536000),
                   .createdAt = secs(1605000100),
                   .updatedAt = secs(1605000100)},
                  {.id = QStringLiteral("svc-oil"),
                   .vehicleId = QStringLiteral("car-honda"),
                   .category = QStringLiteral("Maintenance"),
                   .title = QStringLiteral("Oil change"),
                   .serviceDate = secs(1600000000),
                   .odometer = 58000,
                   .cost = 49.95,
                   .shop = QStringLiteral("Quick Lube"),
                   .notes = QStringLiteral("synthetic"),
                   .createdAt = secs(1600000100),
                   .updatedAt = secs(1600000200)},
              }));

    // One mile is above zero; a car at zero gets no reading.
    const auto readings = garage.all<OdometerReading>("ORDER BY vehicle_id");
    // Ordered by car because the readings' ids are generated in the upgrade and their order can't
    // be predicted.
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[0].vehicleId, QStringLiteral("car-demo"));
    EXPECT_EQ(readings[0].miles, 1);
    EXPECT_EQ(readings[0].readingDate, secs(1610000050));
    EXPECT_EQ(readings[1].vehicleId, QStringLiteral("car-honda"));
    EXPECT_EQ(readings[1].miles, 61000);
    EXPECT_EQ(readings[1].readingDate, secs(1610000000));

    // The appended link column takes writes like a created one.
    const auto linked = garage.run([](Executor& ex) {
        // Only the field set in the companion is written. The cost checked below has to remain
        // 49.95, which shows that the rest of the row was left alone.
        ex.update(ServiceRecordsCompanion{.scheduleItemId = QStringLiteral("item-1")}, "id = 'svc-oil'");
        return ex.selectOne<ServiceRecord>("WHERE id = 'svc-oil'");
    });
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->scheduleItemId, QStringLiteral("item-1"));
    EXPECT_EQ(linked->cost, 49.95);
}

// Covers a file whose cars already have a mileage date. The upgrade must use that date where it is
// set and the last edit where it isn't, without storing the fallback in the car.
TEST(Migration, Version7KeepsItsMileageDatesAndDatesFirstReadingsByThem)
{
    Opened garage({fixture("v7")});
    const Schema schema = garage.schema();

    expectCurrentSchema(schema);
    EXPECT_EQ(schema.columnNames("vehicles").back(), "position");
    // Its values are checked further down: item-oil starts at 12000, its car's mileage, and not at
    // 9000, where it was last done.
    EXPECT_EQ(schema.columnNames("schedule_items").back(), "start_odometer");

    // The mileage dates were already there: none is overwritten, not even an unset one.
    EXPECT_EQ(texts(garage.all<Vehicle>()),
              texts(std::vector<Vehicle>{
                  {.id = QStringLiteral("car-mazda"),
                   .brandId = QStringLiteral("mazda"),
                   .model = QStringLiteral("CX-5"),
                   .year = 2020,
                   .odometer = 3000,
                   .createdAt = secs(1690000000),
                   .updatedAt = secs(1695000000)},
                  {.id = QStringLiteral("car-parked"),
                   .brandId = QStringLiteral("volvo"),
                   .model = QStringLiteral("XC40"),
                   .odometer = 0,
                   .createdAt = secs(1690000000),
                   .updatedAt = secs(1690000000)},
                  {.id = QStringLiteral("car-subaru"),
                   .brandId = QStringLiteral("subaru"),
                   .model = QStringLiteral("Outback"),
                   .year = 2019,
                   .odometer = 12000,
                   .odometerUpdatedAt = secs(1700000500),
                   .mileageReminder = QStringLiteral("monthly"),
                   .createdAt = secs(1690000000),
                   .updatedAt = secs(1700000900)},
              }));

    // Three cars give two readings, as car-parked stands at 0.
    const auto readings = garage.all<OdometerReading>("ORDER BY vehicle_id");
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_EQ(readings[0].vehicleId, QStringLiteral("car-mazda"));
    EXPECT_EQ(readings[0].miles, 3000);
    EXPECT_EQ(readings[0].readingDate, secs(1695000000)); // no mileage date: the last edit
    EXPECT_EQ(readings[1].vehicleId, QStringLiteral("car-subaru"));
    EXPECT_EQ(readings[1].miles, 12000);
    EXPECT_EQ(readings[1].readingDate, secs(1700000500)); // the mileage date, not the last edit

    // Existing items take their car's mileage as their start; an item without a car gets none.
    EXPECT_EQ(texts(garage.all<ScheduleItem>()),
              texts(std::vector<ScheduleItem>{
                  {.id = QStringLiteral("item-oil"),
                   .vehicleId = QStringLiteral("car-subaru"),
                   .title = QStringLiteral("Oil change"),
                   .category = QStringLiteral("Engine"),
                   .intervalMiles = 5000,
                   .intervalMonths = 6,
                   .lastDoneDate = secs(1680000000),
                   .lastDoneOdometer = 9000,
                   .startOdometer = 12000,
                   .createdAt = secs(1690000100),
                   .updatedAt = secs(1690000100)},
                  {.id = QStringLiteral("item-orphan"),
                   .vehicleId = QStringLiteral("car-gone"),
                   .title = QStringLiteral("Wipers"),
                   .category = QStringLiteral("Body"),
                   .intervalMonths = 12,
                   .createdAt = secs(1690000200),
                   .updatedAt = secs(1690000200)},
              }));

    // Services, documents and fuel entries were already in the file, so their rows must come
    // through with every value, links between them included.
    EXPECT_EQ(texts(garage.all<ServiceRecord>()),
              texts(std::vector<ServiceRecord>{
                  {.id = QStringLiteral("svc-oil"),
                   .vehicleId = QStringLiteral("car-subaru"),
                   .category = QStringLiteral("Maintenance"),
                   .title = QStringLiteral("Oil change"),
                   .serviceDate = secs(1699000000),
                   .odometer = 11500,
                   .cost = 65.5,
                   .scheduleItemId = QStringLiteral("item-oil"),
                   .createdAt = secs(1699000100),
                   .updatedAt = secs(1699000100)},
              }));
    EXPECT_EQ(texts(garage.all<Document>()),
              texts(std::vector<Document>{
                  {.id = QStringLiteral("doc-receipt"),
                   .vehicleId = QStringLiteral("car-subaru"),
                   .serviceId = QStringLiteral("svc-oil"),
                   .kind = QStringLiteral("receipt"),
                   .name = QStringLiteral("Oil receipt"),
                   .fileName = QStringLiteral("a1b2.pdf"),
                   .originalName = QStringLiteral("scan 12.pdf"),
                   .sizeBytes = 20480,
                   .createdAt = secs(1699000200),
                   .updatedAt = secs(1699000200)},
              }));
    EXPECT_EQ(texts(garage.all<FuelEntry>()),
              texts(std::vector<FuelEntry>{
                  {.id = QStringLiteral("fuel-1"),
                   .vehicleId = QStringLiteral("car-mazda"),
                   .fillDate = secs(1694000000),
                   .odometer = 2900,
                   .gallons = 11.25,
                   .totalCost = 41.6,
                   .fullTank = false,
                   .station = QStringLiteral("Shell"),
                   .createdAt = secs(1694000000),
                   .updatedAt = secs(1694000000)},
              }));
}

// The step that fills start_odometer depends on whether the column exists, not on whether its
// values are set. Both cases carry version 10, so nothing but the column tells them apart.
TEST(Migration, Version10FillsStartMileageOnlyWhenTheColumnIsNew)
{
    // extraSql runs after the fixture and may be empty. In the map, nullopt stands for a start
    // mileage that is NULL.
    struct Case {
        const char* name;
        std::string extraSql;
        std::map<std::string, std::optional<qint64>> startOdometers;
    };
    // In the first case the cars' mileages, 98000 and 45000, are copied, and the item without a
    // car stays NULL. In the second, item-inspect also stays NULL although its car has miles,
    // because the column was there beforehand.
    const Case cases[] = {
        {"column missing: filled from each item's car",
         "",
         {{"item-inspect", 98000}, {"item-orphan", std::nullopt}, {"item-rotate", 45000}}},
        {"column already there: left alone",
         "ALTER TABLE schedule_items ADD COLUMN start_odometer INTEGER;"
         "UPDATE schedule_items SET start_odometer = 777 WHERE id = 'item-rotate';",
         {{"item-inspect", std::nullopt}, {"item-orphan", std::nullopt}, {"item-rotate", 777}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened garage({fixture("v10"), c.extraSql});
        const Schema schema = garage.schema();

        expectCurrentSchema(schema);
        // Gathered by item id, so one comparison covers the values and the set of items.
        std::map<std::string, std::optional<qint64>> starts;
        for (const ScheduleItem& item : garage.all<ScheduleItem>())
            starts[item.id.toStdString()] = item.startOdometer;
        EXPECT_EQ(starts, c.startOdometers);

        // Nothing of the earlier steps runs again: no second first reading, the old tombstone stays.
        EXPECT_EQ(texts(garage.all<OdometerReading>()),
                  texts(std::vector<OdometerReading>{
                      {.id = QStringLiteral("read-1"),
                       .vehicleId = QStringLiteral("car-tesla"),
                       .readingDate = secs(1710000000),
                       .miles = 45000,
                       .createdAt = secs(1710000000),
                       .updatedAt = secs(1710000000)},
                  }));
        EXPECT_EQ(texts(garage.all<SyncTombstone>("")),
                  texts(std::vector<SyncTombstone>{
                      {.source = QStringLiteral("vehicles"),
                       .rowId = QStringLiteral("car-sold"),
                       .deletedAt = secs(1704000000)},
                  }));
        // The first car has 98000 miles but no reading in the list above, so a repeat of the
        // first-reading step would have shown there.
        const auto cars = garage.all<Vehicle>();
        ASSERT_EQ(cars.size(), 2u);
        EXPECT_EQ(cars[0].position, 0);
        EXPECT_EQ(cars[1].position, 1);
        EXPECT_EQ(cars[1].mileageReminder, QStringLiteral("weekly"));
        EXPECT_EQ(cars[1].odometerUpdatedAt, secs(1710000000));
    }
}

// A file from a newer release is opened without stepping its version down. The missing indexes are
// put back, and everything the newer release stored is left in place.
TEST(Migration, LaterVersionOnlyGetsItsIndexesAndKeepsItsVersion)
{
    // A file from a newer release: an extra table and column, and no indexes.
    Opened garage({fixture("v10"),
                   "ALTER TABLE schedule_items ADD COLUMN start_odometer INTEGER;"
                   "UPDATE schedule_items SET start_odometer = 777 WHERE id = 'item-rotate';"
                   "ALTER TABLE vehicles ADD COLUMN tow_rating INTEGER;"
                   "UPDATE vehicles SET tow_rating = 3500 WHERE id = 'car-jeep';"
                   "CREATE TABLE service_photos (id TEXT NOT NULL PRIMARY KEY, service_id TEXT);"
                   "INSERT INTO service_photos VALUES ('p1', 'svc-1');"
                   "DROP INDEX service_records_vehicle; DROP INDEX schedule_items_vehicle;"
                   "DROP INDEX documents_vehicle; DROP INDEX fuel_entries_vehicle;"
                   "DROP INDEX odometer_readings_vehicle;"
                   "PRAGMA user_version = 12;"});
    // Not const, since the extra column is taken out of the snapshot before the comparison.
    Schema schema = garage.schema();

    // What the newer release added stays.
    ASSERT_EQ(schema.columnNames("vehicles").back(), "tow_rating");
    // The assertion above ensures that the column removed here is the extra one. What remains can
    // be held against the current schema.
    schema.columns["vehicles"].pop_back();
    // Stamped down to 11, the newer release would add its columns again and fail on them.
    expectCurrentSchema(schema, {"service_photos"}, 12);
    // Neither the column nor the table is part of the current schema, so both are read with plain
    // SQL instead of through a record type.
    const auto kept = garage.run([](Executor& ex) {
        return ex.customSelect("SELECT (SELECT tow_rating FROM vehicles WHERE id = 'car-jeep') AS tow, "
                               "(SELECT count(*) FROM service_photos) AS photos");
    });
    EXPECT_EQ(kept.front()["tow"], SqlValue(qint64(3500)));
    EXPECT_EQ(kept.front()["photos"], SqlValue(qint64(1)));

    const auto cars = garage.all<Vehicle>();
    ASSERT_EQ(cars.size(), 2u);
    EXPECT_EQ(cars[0].id, QStringLiteral("car-jeep"));
    EXPECT_EQ(cars[0].odometer, 98000);
    const auto items = garage.all<ScheduleItem>();
    ASSERT_EQ(items.size(), 3u);
    // Sorted by id the items are item-inspect, item-orphan and item-rotate, so the last is the one
    // that was given 777.
    EXPECT_EQ(items[2].startOdometer, 777);
    EXPECT_EQ(garage.all<OdometerReading>().size(), 1u);

    // Writes name their columns, so the newer file takes them; opened again it is still version 12.
    garage.run([](Executor& ex) {
        ex.insert(VehiclesCompanion{
            .id = QStringLiteral("car-new"), .brandId = QStringLiteral("kia"), .model = QStringLiteral("Rio")});
    });
    // The old connection is closed before the same file is opened again. The folder belongs to
    // garage and stays.
    garage.database.reset();
    garage.database = garage.folder.open();
    EXPECT_EQ(garage.schema().version, 12);
    EXPECT_EQ(garage.all<Vehicle>().size(), 3u);
}

// Opening a file at version 11 must not touch it at all. That is checked on its bytes, since a
// rewrite of equal content would not show in the schema.
TEST(Migration, CurrentVersionFileIsOpenedWithoutAWrite)
{
    // Used without Opened because the bytes have to be read between making the file and opening
    // it.
    test::TempGarage garage;
    // Even with its indexes missing: only a file of another version runs the steps.
    makeFile(garage,
             {fixture("v10"),
              "ALTER TABLE schedule_items ADD COLUMN start_odometer INTEGER;"
              "DROP INDEX documents_vehicle;"
              "PRAGMA user_version = 11;"});
    const QByteArray before = fileBytes(garage.file());
    auto database = garage.open();
    const Schema schema = await(database->run(readSchema));
    EXPECT_EQ(schema.version, 11);
    // Five indexes less the dropped one: the missing index was not put back.
    EXPECT_EQ(schema.ofType("index").size(), 4u);
    EXPECT_EQ(await(database->run([](Executor& ex) { return ex.selectAll<Vehicle>(); })).size(), 2u);
    // Closed first, so that anything the connection might still write on closing is in the file
    // when it is compared.
    database.reset();
    EXPECT_EQ(fileBytes(garage.file()), before);
}

// ---- a step that fails

TEST(Migration, FailedStepLeavesTheFileAsItWasAndFailsEveryStatement)
{
    // table and column name the clash once more, so that the test can drop it again later. version
    // is the number the file must still carry after the failure.
    struct Case {
        const char* name;
        const char* fixture;
        std::string clash; // makes one add-column step meet a column that is already there
        const char* table;
        const char* column;
        qint64 version;
    };
    // The cases fail at different depths of the sequence. With version 1 the very first added
    // column clashes; with version 7 much has been made by then and has to be undone.
    const Case cases[] = {
        {"first step", "v1", "ALTER TABLE vehicles ADD COLUMN trim TEXT;", "vehicles", "trim", 1},
        {"link column after a table was created", "v3", "ALTER TABLE service_records ADD COLUMN schedule_item_id TEXT;",
         "service_records", "schedule_item_id", 3},
        // After tables, first readings, the tombstone table and its triggers were all made.
        {"late step", "v7", "ALTER TABLE vehicles ADD COLUMN position INTEGER;", "vehicles", "position", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempGarage garage;
        makeFile(garage, {fixture(c.fixture), c.clash});
        // Both snapshots are taken after the clash was added and before the app opens the file, so
        // they hold exactly the state a failed upgrade must return to.
        const QByteArray bytes = fileBytes(garage.file());
        const std::string schemaBefore = rawSchema(garage.file());

        auto database = garage.open();
        // The open call itself isn't expected to throw; the failed upgrade surfaces in the first
        // statement that is awaited.
        try {
            await(database->run([](Executor& ex) { return ex.selectAll<Vehicle>(); }));
            ADD_FAILURE() << "the open succeeded";
        } catch (const SqliteError& error) {
            // The message has to name the clashing column, which shows that the intended step
            // failed and not some other one.
            EXPECT_NE(std::string(error.what()).find(std::string("duplicate column name: ") + c.column),
                      std::string::npos)
                << error.what();
        }
        // The failure lasts: even a statement that touches no table is refused, so nothing can
        // work on a half-known schema. addVehicle, which is called on the database directly, is
        // refused too.
        EXPECT_THROW(await(database->run([](Executor& ex) { ex.customStatement("SELECT 1"); })), SqliteError);
        EXPECT_THROW(await(database->addVehicle({.brandId = QStringLiteral("bmw"), .model = QStringLiteral("X5")})),
                     SqliteError);
        // The app's connection has to be gone before the file is read from outside.
        database.reset();

        EXPECT_EQ(RawFile(garage.file()).rows("PRAGMA user_version"),
                  std::vector<std::string>{std::to_string(c.version)});
        // The schema comes ahead of the bytes because its text shows what changed, while the byte
        // comparison only tells that something did.
        EXPECT_EQ(rawSchema(garage.file()), schemaBefore);
        EXPECT_EQ(fileBytes(garage.file()), bytes);
        // SQLite keeps its rollback data in a file with this suffix. None may be left behind once
        // the upgrade has been undone.
        EXPECT_FALSE(QFile::exists(garage.file() + QStringLiteral("-journal")));

        // Once the clash is gone the whole sequence runs at the next open, each step once.
        RawFile(garage.file()).exec(std::string("ALTER TABLE ") + c.table + " DROP COLUMN " + c.column);
        // A new AppDatabase is opened, because the first one kept failing after its upgrade did.
        auto repaired = garage.open();
        expectCurrentSchema(await(repaired->run(readSchema)));
        const auto readings = await(repaired->run([](Executor& ex) { return ex.selectAll<OdometerReading>(); }));
        const auto cars = await(repaired->run([](Executor& ex) { return ex.selectAll<Vehicle>(); }));
        // One first reading for each car above zero miles, so a step that ran twice would give too
        // many. For version 1 that is one reading for two cars.
        EXPECT_EQ(readings.size(), std::size_t(std::count_if(cars.begin(), cars.end(), [](const Vehicle& car) {
                      return car.odometer > 0;
                  })));
    }
}

// ---- the sync triggers

namespace {

// The parameter list for statements with a single placeholder, the row's id.
std::vector<SqlValue> args(const char* id)
{
    return {QString::fromLatin1(id)};
}

// The smallest row each record table takes, by SQL so that any file's triggers see a plain insert.
std::string insertSql(const std::string& table)
{
    // Each entry names the columns it fills and leaves the others to their defaults; the id is the
    // only parameter. The rows name car-1 as their car whether or not it exists, so a table can be
    // tried without a vehicles row.
    static const std::map<std::string, std::string> columns = {
        {"vehicles", "(id, brand_id, model) VALUES (?, 'bmw', 'X5')"},
        {"service_records",
         "(id, vehicle_id, category, title, service_date, odometer) "
         "VALUES (?, 'car-1', 'Repair', 'Brakes', 0, 0)"},
        {"schedule_items", "(id, vehicle_id, title, category) VALUES (?, 'car-1', 'Oil', 'Engine')"},
        {"documents", "(id, vehicle_id, kind, name, file_name, original_name) VALUES (?, 'car-1', 'k', 'n', 'f', 'o')"},
        {"fuel_entries", "(id, vehicle_id, fill_date, odometer, gallons) VALUES (?, 'car-1', 0, 0, 1.0)"},
        {"odometer_readings", "(id, vehicle_id, reading_date, miles) VALUES (?, 'car-1', 0, 0)"},
    };
    return "INSERT INTO " + table + " " + columns.at(table);
}

// Gives keys such as "documents doc-a". A space sorts before letters and underscores, so the
// query's order by table and id agrees with what sorted() makes of the joined strings.
std::vector<std::string> tombstoneKeys(Executor& ex)
{
    std::vector<std::string> keys;
    for (const SyncTombstone& stone : ex.select<SyncTombstone>("ORDER BY table_name, row_id"))
        keys.push_back(stone.source.toStdString() + " " + stone.rowId.toStdString());
    return keys;
}

// Takes a fixed time, so a test can use an old one such as 1000 and tell it from a time stamped by
// the trigger.
SyncTombstonesCompanion tombstone(const char* table, const char* id, qint64 seconds)
{
    return {.source = QString::fromLatin1(table), .rowId = QString::fromLatin1(id), .deletedAt = secs(seconds)};
}

// Sets only what a car needs. The model can be varied to show which of two writes took effect.
VehiclesCompanion car(const char* id, const char* model = "X5")
{
    return {.id = QString::fromLatin1(id), .brandId = QStringLiteral("bmw"), .model = QString::fromLatin1(model)};
}

} // namespace

// Follows one id through deletion, return and renewed deletion. At each point there is at most one
// tombstone, and its time is that of the latest deletion.
TEST(Tombstones, DeletedCarLeavesOneStampedNowUntilItsIdIsInsertedAgain)
{
    Opened garage;
    const qint64 before = now();
    // The times taken around this call enclose the one the trigger stamps.
    garage.run([](Executor& ex) {
        ex.insert(car("car-1"));
        ex.deleteWhere(Table::vehicles, "id = ?", args("car-1"));
    });
    const qint64 after = now();
    auto stones = garage.all<SyncTombstone>("");
    ASSERT_EQ(stones.size(), 1u);
    EXPECT_EQ(stones[0].source, QStringLiteral("vehicles"));
    EXPECT_EQ(stones[0].rowId, QStringLiteral("car-1"));
    EXPECT_FALSE(stones[0].deletedAt.isUtc);
    EXPECT_GE(stones[0].deletedAt.storedSeconds(), before);
    EXPECT_LE(stones[0].deletedAt.storedSeconds(), after);

    // The insert trigger clears the tombstone as the id comes back.
    garage.run([](Executor& ex) { ex.insert(car("car-1")); });
    EXPECT_TRUE(garage.all<SyncTombstone>("").empty());

    // Deleted again: one tombstone, with the later deletion's time.
    const qint64 first = stones[0].deletedAt.storedSeconds();
    garage.run([](Executor& ex) { ex.deleteWhere(Table::vehicles, "id = ?", args("car-1")); });
    stones = garage.all<SyncTombstone>("");
    ASSERT_EQ(stones.size(), 1u);
    // Equal is allowed, since both deletions can fall within the same second.
    EXPECT_GE(stones[0].deletedAt.storedSeconds(), first);
    EXPECT_LE(stones[0].deletedAt.storedSeconds(), now());

    // A tombstone still there when the row goes (the sync wrote it, or an upsert kept it) is replaced.
    const qint64 beforeReplace = now();
    // The tombstone has to be added after the car, as inserting the car would clear it. The
    // deletion then finds a row with its key and must replace the old time of 1000.
    garage.run([](Executor& ex) {
        ex.insert(car("car-1"));
        ex.insert(tombstone("vehicles", "car-1", 1000));
        ex.deleteWhere(Table::vehicles, "id = ?", args("car-1"));
    });
    stones = garage.all<SyncTombstone>("");
    ASSERT_EQ(stones.size(), 1u);
    EXPECT_EQ(stones[0].rowId, QStringLiteral("car-1"));
    EXPECT_GE(stones[0].deletedAt.storedSeconds(), beforeReplace);
}

// Uses one id in all six tables, so a trigger that looked at the id alone would clear or overwrite
// another table's tombstone.
TEST(Tombstones, EachRecordTableMarksAndClearsOnlyItsOwn)
{
    struct Case {
        const char* name;
        std::vector<std::string> scripts;
    };
    // The triggers come about in three ways: created with a new file, added by an upgrade, or
    // already present in the old file. They have to behave alike in each.
    const Case cases[] = {
        {"new file", {}},
        {"upgraded from version 1", {fixture("v1")}},
        {"upgraded from version 10, with the triggers it had", {fixture("v10")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened garage(c.scripts);
        // The same id in all six tables: a tombstone belongs to its table and id together.
        const auto deleted = garage.run([](Executor& ex) {
            // The version 10 file brings a tombstone of its own for car-sold, which would upset
            // the comparison.
            ex.customStatement("DELETE FROM sync_tombstones");
            // Each insert comes while the tombstones of the tables before it are still there. All
            // six must be left at the end, so no insert may clear another table's.
            for (const std::string& table : recordTableNames) {
                ex.customStatement(insertSql(table), args("same-id"));
                ex.customStatement("DELETE FROM " + table + " WHERE id = ?", args("same-id"));
            }
            return tombstoneKeys(ex);
        });
        std::vector<std::string> expected;
        for (const std::string& table : recordTableNames)
            expected.push_back(table + " same-id");
        EXPECT_EQ(deleted, sorted(expected));

        // Only the documents row returns, so one of the six tombstones goes and five stay.
        const auto afterInsert = garage.run([](Executor& ex) {
            ex.customStatement(insertSql("documents"), args("same-id"));
            // Updates fire neither trigger.
            ex.customStatement("UPDATE documents SET name = 'renamed' WHERE id = ?", args("same-id"));
            return tombstoneKeys(ex);
        });
        expected.erase(std::find(expected.begin(), expected.end(), "documents same-id"));
        EXPECT_EQ(afterInsert, sorted(expected));
        // The clearing statement and the insert triggers delete from sync_tombstones themselves,
        // and those deletions must not be recorded in turn.
        EXPECT_TRUE(garage
                        .run([](Executor& ex) {
                            return ex.customSelect(
                                "SELECT * FROM sync_tombstones WHERE table_name = 'sync_tombstones'");
                        })
                        .empty());
    }
}

// SQLite empties a table in one go only when it has no triggers. With them, every row is deleted
// singly and leaves its own tombstone.
TEST(Tombstones, DeletingEveryDocumentLeavesOnePerDocument)
{
    Opened garage;
    const auto keys = garage.run([](Executor& ex) {
        ex.insert(car("car-1"));
        for (const char* id : {"doc-a", "doc-b", "doc-c"})
            ex.insert(DocumentsCompanion::insert(QStringLiteral("car-1"), QStringLiteral("receipt"),
                                                 QStringLiteral("Receipt"), QString::fromLatin1(id) + ".pdf",
                                                 QStringLiteral("scan.pdf"), QString::fromLatin1(id)));
        ex.deleteAll(Table::documents);
        return tombstoneKeys(ex);
    });
    EXPECT_EQ(keys, (std::vector<std::string>{"documents doc-a", "documents doc-b", "documents doc-c"}));
}

// Deleting a car through the app removes its rows in the other tables as well. The sync has to
// learn of each of them, so six rows give six tombstones.
TEST(Tombstones, DeletingACarWithItsRecordsLeavesOneForEach)
{
    Opened garage;
    std::vector<std::string> expected;
    garage.run([&expected](Executor& ex) {
        for (const std::string& table : recordTableNames) {
            // The car gets the id that the other rows name as theirs, so they all belong to it.
            // The others are called after their table, such as documents-1.
            const std::string id = table == "vehicles" ? "car-1" : table + "-1";
            ex.customStatement(insertSql(table), {{QString::fromStdString(id)}});
            expected.push_back(table + " " + id);
        }
    });
    await(garage.database->deleteVehicle(QStringLiteral("car-1")));
    EXPECT_EQ(garage.run(tombstoneKeys), sorted(expected));
}

// An upsert fires the insert trigger only if it really inserts. car-1 exists and is updated, so
// its tombstone stays; car-2 is new, so its tombstone goes.
TEST(Tombstones, UpsertOfAnExistingRowKeepsItsTombstoneAndOfANewRowClearsIt)
{
    Opened garage;
    // Order matters here: the tombstone for car-1 is added after its row, which would have cleared
    // it, and the one for car-2 before its row exists.
    const auto [keys, model] = garage.run([](Executor& ex) {
        ex.insert(car("car-1"));
        ex.insert(tombstone("vehicles", "car-1", 1000));
        ex.insert(tombstone("vehicles", "car-2", 1000));
        ex.insertOrUpdate(car("car-1", "X6")); // the update path: no insert trigger
        ex.insertOrUpdate(car("car-2"));       // the insert path
        ex.update(VehiclesCompanion{.model = QStringLiteral("X7")}, "id = ?", args("car-2"));
        return std::pair(tombstoneKeys(ex), ex.selectOne<Vehicle>("WHERE id = 'car-1'")->model);
    });
    EXPECT_EQ(keys, std::vector<std::string>{"vehicles car-1"});
    // The new model shows that the first upsert did write to the row and was not just ignored.
    EXPECT_EQ(model, QStringLiteral("X6"));
}

// A tombstone's key is its table and row id together. Writing the key again with insertOrUpdate
// replaces the time, while a plain insert is an error.
TEST(Tombstones, WritingOneTwiceKeepsTheNewOneAndAPlainInsertIsRefused)
{
    Opened garage;
    garage.run([](Executor& ex) {
        ex.insertOrUpdate(tombstone("vehicles", "car-1", 1000));
        ex.insertOrUpdate(tombstone("vehicles", "car-1", 2000));
    });
    const auto expected = texts(std::vector<SyncTombstone>{
        {.source = QStringLiteral("vehicles"), .rowId = QStringLiteral("car-1"), .deletedAt = secs(2000)}});
    EXPECT_EQ(texts(garage.all<SyncTombstone>("")), expected);

    // A missing exception is reported by ADD_FAILURE, which doesn't stop the test, so the check
    // after the block runs in either case.
    try {
        garage.run([](Executor& ex) { ex.insert(tombstone("vehicles", "car-1", 3000)); });
        ADD_FAILURE() << "a second tombstone for the same key was stored";
    } catch (const SqliteError& error) {
        // The extended result code is compared, which tells a primary key clash from the other
        // constraints.
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT_PRIMARYKEY) << error.what();
    }
    // The refused insert carried the time 3000; the stored one must still be 2000.
    EXPECT_EQ(texts(garage.all<SyncTombstone>("")), expected);
}
