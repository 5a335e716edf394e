/*
 * Describes the database schema as data: one macro list per table names its columns, and code that
 * needs them expands the list with its own X. Descriptors built from the lists feed the SQL that
 * creates tables and columns. Table ties the parts together, as index into the descriptors and as
 * bit number in TableSet. A new column is one new line in a list; a new table also needs an enum
 * value, the count, a descriptor and a place in the order array.
 */
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace ulvek {

// SQLite has no boolean or date type, so Boolean and DateTime columns are declared INTEGER, just
// as Integer is. The kind keeps the difference that the SQL type loses.
enum class ColumnKind { Text, Integer, Real, Boolean, DateTime };

// The tables in creation order. SQL never takes a table name from data; it takes one of these.
enum class Table : std::uint8_t {
    vehicles,
    serviceRecords,
    scheduleItems,
    documents,
    fuelEntries,
    odometerReadings,
    syncTombstones,
};
// Written by hand, so it has to change together with the enum above.
inline constexpr int tableCount = 7;

// Holds bare pointers and owns no text, so the strings must outlive it; the lists pass string
// literals, which do. Members are filled by position, so their order matters.
struct ColumnDesc {
    const char* name;  // SQL name
    const char* field; // record field and JSON key
    ColumnKind kind;
    // False adds NOT NULL. Text keys need it too, since SQLite otherwise accepts NULL in a primary
    // key that is not an INTEGER one.
    bool nullable;
    // Pasted after DEFAULT as it stands: zero is the text "0", and a text default would have to
    // bring its own quotes.
    const char* sqlDefault; // the SQL default expression, or nullptr
    // Holds the whole clause with its CHECK keyword, because it is appended after a space and
    // nothing else.
    const char* check;      // an extra column constraint, or nullptr

    bool isId() const;
    // Required on insert: NOT NULL, no SQL default, and not the id (which gets a fresh UUID).
    bool required() const { return !nullable && !sqlDefault && !isId(); }
};

struct TableDesc {
    Table table;
    const char* name;
    std::span<const ColumnDesc> columns;
    // One name for the record tables and two for sync_tombstones, so code that finds a row by its
    // key must handle more than one column.
    std::span<const char* const> primaryKey; // SQL column names

    // The match is exact and case-sensitive. In vehicles, "id" gives 0 and "updated_at" gives 19.
    // Check for -1 before using the result as an index.
    int columnIndex(const char* sqlName) const; // -1 when missing
};

const TableDesc& tableDesc(Table table);
// The seven tables in creation order.
std::span<const Table> allTables();
// The six tables whose rows sync and leave tombstones when deleted.
std::span<const Table> recordTables();

// "CREATE TABLE IF NOT EXISTS vehicles (...)"
std::string createTableSql(Table table);
// The column's full definition, as CREATE TABLE and ALTER TABLE ... ADD COLUMN write it.
std::string columnDefinitionSql(const ColumnDesc& column);

// A version 4 UUID from the system's cryptographic random source, lower case, 8-4-4-4-12.
QString newUuid();

// A small set of tables, for change tracking.
class TableSet {
public:
    constexpr TableSet() = default;
    // Implicit, so a single Table can stand where a set is wanted, as when a changed table is
    // added with |=.
    constexpr TableSet(Table table) : bits_(bit(table)) { }
    constexpr bool contains(Table table) const { return bits_ & bit(table); }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr TableSet& operator|=(TableSet other)
    {
        bits_ |= other.bits_;
        return *this;
    }
    constexpr bool operator==(const TableSet&) const = default;

private:
    // One bit per table: vehicles (0) gives 1, documents (3) gives 8 and syncTombstones (6) gives
    // 64, so a full set is 127.
    static constexpr std::uint8_t bit(Table table) { return std::uint8_t(1u << unsigned(table)); }
    // Eight bits for seven tables. An eighth table still fits, but the bit of a ninth would be
    // 256, which the cast cuts to 0, so the type must widen first.
    std::uint8_t bits_ = 0;
};

// Seconds since 1970. strftime returns text, hence the CAST, and SQLite takes an expression as a
// default only in parentheses, hence the outer pair. As it is not a constant, SQLite refuses it in
// ALTER TABLE ... ADD COLUMN on a table that has rows.
#define ULVEK_NOW_DEFAULT "(CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))"

// The columns of each table, in order: X(field, column, kind, nullable, sqlDefault, check).
// Row records, change records and table descriptors are all expanded from these lists.
#define ULVEK_STAMP_COLUMNS(X)                                                                                         \
    X(createdAt, "created_at", DateTime, false, ULVEK_NOW_DEFAULT, nullptr)                                            \
    X(updatedAt, "updated_at", DateTime, false, ULVEK_NOW_DEFAULT, nullptr)

// By the rule in required(), an insert must give brand_id and model. The id gets a UUID, odometer
// falls back to 0, the stamps fall back to the current time, and the rest may be NULL.
#define ULVEK_VEHICLES_COLUMNS(X)                                                                                      \
    X(id, "id", Text, false, nullptr, nullptr)                                                                         \
    X(brandId, "brand_id", Text, false, nullptr, nullptr)                                                              \
    X(model, "model", Text, false, nullptr, nullptr)                                                                   \
    X(year, "year", Integer, true, nullptr, nullptr)                                                                   \
    X(nickname, "nickname", Text, true, nullptr, nullptr)                                                              \
    X(vin, "vin", Text, true, nullptr, nullptr)                                                                        \
    X(trim, "trim", Text, true, nullptr, nullptr)                                                                      \
    X(engine, "engine", Text, true, nullptr, nullptr)                                                                  \
    X(fuelType, "fuel_type", Text, true, nullptr, nullptr)                                                             \
    X(transmission, "transmission", Text, true, nullptr, nullptr)                                                      \
    X(drivetrain, "drivetrain", Text, true, nullptr, nullptr)                                                          \
    X(color, "color", Text, true, nullptr, nullptr)                                                                    \
    X(licensePlate, "license_plate", Text, true, nullptr, nullptr)                                                     \
    X(purchaseDate, "purchase_date", DateTime, true, nullptr, nullptr)                                                 \
    X(odometer, "odometer", Integer, false, "0", nullptr)                                                              \
    X(odometerUpdatedAt, "odometer_updated_at", DateTime, true, nullptr, nullptr)                                      \
    X(mileageReminder, "mileage_reminder", Text, true, nullptr, nullptr)                                               \
    X(position, "position", Integer, true, nullptr, nullptr)                                                           \
    ULVEK_STAMP_COLUMNS(X)

// Unlike in vehicles, odometer has no default here, so an insert must give it. vehicle_id and
// schedule_item_id are plain text: the SQL built from this list declares no foreign key, so that
// definition does not stop a row whose vehicle is missing.
#define ULVEK_SERVICE_RECORDS_COLUMNS(X)                                                                               \
    X(id, "id", Text, false, nullptr, nullptr)                                                                         \
    X(vehicleId, "vehicle_id", Text, false, nullptr, nullptr)                                                          \
    X(category, "category", Text, false, nullptr, nullptr)                                                             \
    X(title, "title", Text, false, nullptr, nullptr)                                                                   \
    X(serviceDate, "service_date", DateTime, false, nullptr, nullptr)                                                  \
    X(odometer, "odometer", Integer, false, nullptr, nullptr)                                                          \
    X(cost, "cost", Real, true, nullptr, nullptr)                                                                      \
    X(shop, "shop", Text, true, nullptr, nullptr)                                                                      \
    X(advisor, "advisor", Text, true, nullptr, nullptr)                                                                \
    X(dropOffAt, "drop_off_at", DateTime, true, nullptr, nullptr)                                                      \
    X(pickupAt, "pickup_at", DateTime, true, nullptr, nullptr)                                                         \
    X(warrantyStart, "warranty_start", DateTime, true, nullptr, nullptr)                                               \
    X(warrantyEnd, "warranty_end", DateTime, true, nullptr, nullptr)                                                   \
    X(notes, "notes", Text, true, nullptr, nullptr)                                                                    \
    X(scheduleItemId, "schedule_item_id", Text, true, nullptr, nullptr)                                                \
    ULVEK_STAMP_COLUMNS(X)

// Both intervals may be NULL and no CHECK ties them together, so the table accepts an item with
// miles, months, both or neither, and readers must handle all four cases.
#define ULVEK_SCHEDULE_ITEMS_COLUMNS(X)                                                                                \
    X(id, "id", Text, false, nullptr, nullptr)                                                                         \
    X(vehicleId, "vehicle_id", Text, false, nullptr, nullptr)                                                          \
    X(title, "title", Text, false, nullptr, nullptr)                                                                   \
    X(category, "category", Text, false, nullptr, nullptr)                                                             \
    X(intervalMiles, "interval_miles", Integer, true, nullptr, nullptr)                                                \
    X(intervalMonths, "interval_months", Integer, true, nullptr, nullptr)                                              \
    X(lastDoneDate, "last_done_date", DateTime, true, nullptr, nullptr)                                                \
    X(lastDoneOdometer, "last_done_odometer", Integer, true, nullptr, nullptr)                                         \
    X(startOdometer, "start_odometer", Integer, true, nullptr, nullptr)                                                \
    X(notes, "notes", Text, true, nullptr, nullptr)                                                                    \
    ULVEK_STAMP_COLUMNS(X)

// service_id may be NULL, so a document can belong to a vehicle without belonging to a service.
// size_bytes falls back to 0, so 0 can also mean that no size was given.
#define ULVEK_DOCUMENTS_COLUMNS(X)                                                                                     \
    X(id, "id", Text, false, nullptr, nullptr)                                                                         \
    X(vehicleId, "vehicle_id", Text, false, nullptr, nullptr)                                                          \
    X(serviceId, "service_id", Text, true, nullptr, nullptr)                                                           \
    X(kind, "kind", Text, false, nullptr, nullptr)                                                                     \
    X(name, "name", Text, false, nullptr, nullptr)                                                                     \
    X(fileName, "file_name", Text, false, nullptr, nullptr)                                                            \
    X(originalName, "original_name", Text, false, nullptr, nullptr)                                                    \
    X(sizeBytes, "size_bytes", Integer, false, "0", nullptr)                                                           \
    ULVEK_STAMP_COLUMNS(X)

// An INTEGER column would take 2 as readily as 1, so the CHECK holds full_tank to 0 or 1. A row
// that leaves it out counts as full.
#define ULVEK_FUEL_ENTRIES_COLUMNS(X)                                                                                  \
    X(id, "id", Text, false, nullptr, nullptr)                                                                         \
    X(vehicleId, "vehicle_id", Text, false, nullptr, nullptr)                                                          \
    X(fillDate, "fill_date", DateTime, false, nullptr, nullptr)                                                        \
    X(odometer, "odometer", Integer, false, nullptr, nullptr)                                                          \
    X(gallons, "gallons", Real, false, nullptr, nullptr)                                                               \
    X(totalCost, "total_cost", Real, true, nullptr, nullptr)                                                           \
    X(fullTank, "full_tank", Boolean, false, "1", "CHECK (\"full_tank\" IN (0, 1))")                                   \
    X(station, "station", Text, true, nullptr, nullptr)                                                                \
    X(notes, "notes", Text, true, nullptr, nullptr)                                                                    \
    ULVEK_STAMP_COLUMNS(X)

// No unique constraint covers vehicle and date, so two readings for the same moment can stand side
// by side under different ids.
#define ULVEK_ODOMETER_READINGS_COLUMNS(X)                                                                             \
    X(id, "id", Text, false, nullptr, nullptr)                                                                         \
    X(vehicleId, "vehicle_id", Text, false, nullptr, nullptr)                                                          \
    X(readingDate, "reading_date", DateTime, false, nullptr, nullptr)                                                  \
    X(miles, "miles", Integer, false, nullptr, nullptr)                                                                \
    ULVEK_STAMP_COLUMNS(X)

// The field source maps to table_name, so here the key is not the column name in camel case. The
// primary key is the pair of table_name and row_id, which allows one tombstone per deleted row.
// With no defaults and no NULLs, an insert must give all three values.
#define ULVEK_SYNC_TOMBSTONES_COLUMNS(X)                                                                               \
    X(source, "table_name", Text, false, nullptr, nullptr)                                                             \
    X(rowId, "row_id", Text, false, nullptr, nullptr)                                                                  \
    X(deletedAt, "deleted_at", DateTime, false, nullptr, nullptr)

} // namespace ulvek
