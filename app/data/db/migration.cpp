/*
 * Brings the open file to schemaVersion, starting from the user_version stored in it. A file at 0
 * gets its tables, triggers and indexes at once; an older file runs each step above its own
 * version and then gets the indexes. Both ways spell tables and columns from the present table
 * descriptions, so a table that a step creates already has the columns of later steps. A step that
 * adds a column must allow for that.
 */
#include "data/db/migration.h"

#include <set>

namespace ulvek {

namespace {

constexpr Table indexedTables[] = {Table::serviceRecords, Table::scheduleItems, Table::documents, Table::fuelEntries,
                                   Table::odometerReadings};

std::set<std::string> existingTables(Executor& executor)
{
    std::set<std::string> names;
    for (const ResultRow& row : executor.customSelect("SELECT name FROM sqlite_master WHERE type = 'table'"))
        if (const auto* name = std::get_if<QString>(&row["name"]))
            names.insert(name->toStdString());
    return names;
}

void createTable(Executor& executor, Table table)
{
    executor.customStatement(createTableSql(table));
}

// Each name must be a column of the table's description, which supplies its definition. SQLite
// adds one column per ALTER TABLE and refuses one that is already there.
void addColumns(Executor& executor, Table table, std::initializer_list<const char*> columns)
{
    const TableDesc& desc = tableDesc(table);
    for (const char* column : columns)
        executor.customStatement(std::string("ALTER TABLE ") + desc.name + " ADD COLUMN " +
                                 columnDefinitionSql(desc.columns[std::size_t(desc.columnIndex(column))]));
}

void createIndexes(Executor& executor)
{
    const std::set<std::string> existing = existingTables(executor);
    for (Table table : indexedTables) {
        const std::string name = tableDesc(table).name;
        if (existing.contains(name))
            executor.customStatement("CREATE INDEX IF NOT EXISTS " + name + "_vehicle ON " + name + " (vehicle_id)");
    }
}

// A deleted record leaves its table name, id and time in Unix seconds in sync_tombstones, and
// adding a row with the same id takes that mark away again. strftime gives text, hence the cast to
// an integer.
void createSyncTriggers(Executor& executor)
{
    const std::set<std::string> existing = existingTables(executor);
    for (Table table : recordTables()) {
        const std::string t = tableDesc(table).name;
        if (!existing.contains(t))
            continue;
        executor.customStatement("        CREATE TRIGGER IF NOT EXISTS " + t + "_deleted AFTER DELETE ON " + t +
                                 " BEGIN\n          INSERT OR REPLACE INTO sync_tombstones (table_name, row_id, "
                                 "deleted_at)\n          VALUES ('" +
                                 t + "', OLD.id, CAST(strftime('%s', 'now') AS INTEGER));\n        END");
        executor.customStatement("        CREATE TRIGGER IF NOT EXISTS " + t + "_added AFTER INSERT ON " + t +
                                 " BEGIN\n          DELETE FROM sync_tombstones\n          WHERE table_name = '" + t +
                                 "' AND row_id = NEW.id;\n        END");
    }
}

void create(Executor& executor)
{
    for (Table table : allTables())
        createTable(executor, table);
    // After the tables, since both calls pass over a table that does not exist yet.
    createSyncTriggers(executor);
    createIndexes(executor);
}

// Each older version lacks what its step adds; every step whose condition holds runs, in order.
void upgrade(Executor& executor, int from)
{
    if (from < 2)
        addColumns(
            executor, Table::vehicles,
            {"trim", "engine", "fuel_type", "transmission", "drivetrain", "color", "license_plate", "purchase_date"});
    if (from < 3)
        createTable(executor, Table::serviceRecords);
    if (from < 4) {
        createTable(executor, Table::scheduleItems);
        // A service_records table made by the step above already has the column.
        if (from == 3)
            addColumns(executor, Table::serviceRecords, {"schedule_item_id"});
    }
    if (from < 5)
        createTable(executor, Table::documents);
    if (from < 6)
        createTable(executor, Table::fuelEntries);
    if (from < 7) {
        // Existing cars take their last change as the date of their odometer, which the next step
        // copies into their first reading.
        addColumns(executor, Table::vehicles, {"odometer_updated_at", "mileage_reminder"});
        executor.customStatement("UPDATE vehicles SET odometer_updated_at = updated_at");
    }
    if (from < 8) {
        createTable(executor, Table::odometerReadings);
        // A car at 0 has nothing to record. The position column comes only with a later step, so
        // these rows are read without it.
        for (const Vehicle& car : executor.selectAll<Vehicle>())
            if (car.odometer > 0)
                executor.insert(OdometerReadingsCompanion::insert(car.id, car.odometerUpdatedAt.value_or(car.updatedAt),
                                                                  car.odometer));
    }
    if (from < 9) {
        createTable(executor, Table::syncTombstones);
        createSyncTriggers(executor);
    }
    if (from < 10)
        addColumns(executor, Table::vehicles, {"position"});
    // A file from version 3 got schedule_items above with start_odometer included, so nothing is
    // added. One from version 5 lacks the column: it is added and filled with the car's present
    // odometer. An empty column list means there is no such table.
    if (from < 11) {
        const auto columns = executor.customSelect("SELECT name FROM pragma_table_info('schedule_items')");
        bool hasStartOdometer = false;
        for (const ResultRow& row : columns)
            hasStartOdometer = hasStartOdometer || row["name"] == SqlValue(QStringLiteral("start_odometer"));
        if (!columns.empty() && !hasStartOdometer) {
            addColumns(executor, Table::scheduleItems, {"start_odometer"});
            executor.customStatement("UPDATE schedule_items SET start_odometer = (SELECT odometer FROM vehicles "
                                     "WHERE vehicles.id = schedule_items.vehicle_id)");
        }
    }
    createIndexes(executor);
}

int userVersion(Executor& executor)
{
    const auto rows = executor.customSelect("PRAGMA user_version");
    const auto* version = rows.empty() ? nullptr : std::get_if<qint64>(&rows.front()["user_version"]);
    // No row or no integer counts as 0, which migrate takes for a file still to be created.
    return version ? int(*version) : 0;
}

} // namespace

void migrate(Executor& executor)
{
    const int stored = userVersion(executor);
    if (stored == schemaVersion)
        return;
    // A stored 12 against 11 comes here too: no step's condition holds, so only missing indexes
    // are made.
    executor.transaction([&](Executor& ex) {
        if (stored == 0)
            create(ex);
        else
            upgrade(ex, stored);
        // A newer release's file keeps its version: stamped down, that release would run its own steps
        // again over the columns they already added.
        if (stored < schemaVersion)
            ex.customStatement("PRAGMA user_version = " + std::to_string(schemaVersion));
    });
}

} // namespace ulvek
