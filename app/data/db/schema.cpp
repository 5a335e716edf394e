/*
 * Turns the header's column lists into constant descriptors and builds the CREATE TABLE text from
 * them. One macro expands each list into an array, and the table descriptors hold views of those
 * arrays, so lookups and SQL share one source. Descriptors are found by enum value, so the enum,
 * the descriptor rows and the order array must change together. The random ids for new rows are
 * made here too.
 */
#include "data/db/schema.h"

#include <QRandomGenerator>
#include <cstring>

namespace ulvek {

bool ColumnDesc::isId() const
{
    return std::strcmp(name, "id") == 0;
}

int TableDesc::columnIndex(const char* sqlName) const
{
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (std::strcmp(columns[i].name, sqlName) == 0)
            return int(i);
    return -1;
}

namespace {

// The lists put the record field first and the SQL name second, while ColumnDesc takes them the
// other way round. #field turns createdAt into the key "createdAt".
#define ULVEK_COLUMN_DESC(field, column, kind, nullable, sqlDefault, check)                                            \
    ColumnDesc{column, #field, ColumnKind::kind, nullable, sqlDefault, check},

constexpr ColumnDesc vehiclesColumns[] = {ULVEK_VEHICLES_COLUMNS(ULVEK_COLUMN_DESC)};
constexpr ColumnDesc serviceRecordsColumns[] = {ULVEK_SERVICE_RECORDS_COLUMNS(ULVEK_COLUMN_DESC)};
constexpr ColumnDesc scheduleItemsColumns[] = {ULVEK_SCHEDULE_ITEMS_COLUMNS(ULVEK_COLUMN_DESC)};
constexpr ColumnDesc documentsColumns[] = {ULVEK_DOCUMENTS_COLUMNS(ULVEK_COLUMN_DESC)};
constexpr ColumnDesc fuelEntriesColumns[] = {ULVEK_FUEL_ENTRIES_COLUMNS(ULVEK_COLUMN_DESC)};
constexpr ColumnDesc odometerReadingsColumns[] = {ULVEK_ODOMETER_READINGS_COLUMNS(ULVEK_COLUMN_DESC)};
constexpr ColumnDesc syncTombstonesColumns[] = {ULVEK_SYNC_TOMBSTONES_COLUMNS(ULVEK_COLUMN_DESC)};

#undef ULVEK_COLUMN_DESC

constexpr const char* idKey[] = {"id"};
constexpr const char* tombstoneKey[] = {"table_name", "row_id"};

// Row i must describe enum value i, because tableDesc indexes without a search: odometerReadings
// is 5 and sits in the sixth row.
const TableDesc tables[] = {
    {Table::vehicles, "vehicles", vehiclesColumns, idKey},
    {Table::serviceRecords, "service_records", serviceRecordsColumns, idKey},
    {Table::scheduleItems, "schedule_items", scheduleItemsColumns, idKey},
    {Table::documents, "documents", documentsColumns, idKey},
    {Table::fuelEntries, "fuel_entries", fuelEntriesColumns, idKey},
    {Table::odometerReadings, "odometer_readings", odometerReadingsColumns, idKey},
    {Table::syncTombstones, "sync_tombstones", syncTombstonesColumns, tombstoneKey},
};

constexpr Table tableOrder[] = {Table::vehicles,    Table::serviceRecords,   Table::scheduleItems, Table::documents,
                                Table::fuelEntries, Table::odometerReadings, Table::syncTombstones};

const char* sqlType(ColumnKind kind)
{
    switch (kind) {
    case ColumnKind::Text:
        return "TEXT";
    case ColumnKind::Real:
        return "REAL";
    case ColumnKind::Integer:
    case ColumnKind::Boolean:
    case ColumnKind::DateTime:
        return "INTEGER";
    }
    return "";
}

} // namespace

const TableDesc& tableDesc(Table table)
{
    return tables[std::size_t(table)];
}

std::span<const Table> allTables()
{
    return tableOrder;
}

std::span<const Table> recordTables()
{
    // Leaves out syncTombstones, which must stay last in tableOrder. A new record table goes
    // before it and raises the 6.
    return std::span<const Table>(tableOrder).first(6);
}

std::string columnDefinitionSql(const ColumnDesc& column)
{
    // The full_tank column gives "full_tank" INTEGER NOT NULL DEFAULT 1 CHECK ("full_tank" IN (0,
    // 1)).
    std::string sql = std::string("\"") + column.name + "\" " + sqlType(column.kind);
    if (!column.nullable)
        sql += " NOT NULL";
    if (column.sqlDefault)
        sql += std::string(" DEFAULT ") + column.sqlDefault;
    if (column.check)
        sql += std::string(" ") + column.check;
    return sql;
}

std::string createTableSql(Table table)
{
    const TableDesc& desc = tableDesc(table);
    std::string sql = std::string("CREATE TABLE IF NOT EXISTS \"") + desc.name + "\" (";
    // The comma after the last column is valid because the key clause follows it.
    for (const ColumnDesc& column : desc.columns)
        sql += columnDefinitionSql(column) + ", ";
    sql += "PRIMARY KEY (";
    for (std::size_t i = 0; i < desc.primaryKey.size(); ++i)
        sql += (i ? ", " : "") + std::string(desc.primaryKey[i]);
    return sql + "));";
}

QString newUuid()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    unsigned char bytes[16];
    std::memcpy(bytes, words, sizeof bytes);
    // Keeps the low four bits and sets the high four to 4: 0xab becomes 0x4b.
    bytes[6] = (bytes[6] & 0x0f) | 0x40; // version 4
    // Forces the top two bits to 10, so 0xff becomes 0xbf and this digit is 8, 9, a or b.
    bytes[8] = (bytes[8] & 0x3f) | 0x80; // RFC 4122 variant
    static constexpr char hex[] = "0123456789abcdef";
    char text[36];
    int out = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text[out++] = '-';
        text[out++] = hex[bytes[i] >> 4];
        text[out++] = hex[bytes[i] & 0x0f];
    }
    // The buffer has no ending zero, so its length is passed: 32 digits and 4 dashes.
    return QString::fromLatin1(text, 36);
}

} // namespace ulvek
