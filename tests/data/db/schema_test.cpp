/*
 * Checks the table descriptions and the SQL generated from them, without opening a database. Table
 * order, column counts and fragments of the definitions are compared literally, so a change to the
 * schema has to be repeated here. The ids made by newUuid are checked for form and repetition.
 */
#include "data/db/schema.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <set>

using namespace ulvek;

TEST(Schema, TablesInCreationOrderWithTheirColumnCounts)
{
    // Compared position by position, so moving a table fails just as adding one does.
    const std::vector<std::pair<const char*, std::size_t>> expected = {
        {"vehicles", 20},     {"service_records", 17},  {"schedule_items", 12}, {"documents", 10},
        {"fuel_entries", 11}, {"odometer_readings", 6}, {"sync_tombstones", 3}};
    ASSERT_EQ(allTables().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const TableDesc& desc = tableDesc(allTables()[i]);
        EXPECT_STREQ(desc.name, expected[i].first);
        EXPECT_EQ(desc.columns.size(), expected[i].second) << desc.name;
    }
}

TEST(Schema, TableDefinitionsCarryDefaultsCheckAndKeys)
{
    const std::string vehicles = createTableSql(Table::vehicles);
    // Matched as exact text, quotes and spacing included.
    EXPECT_NE(vehicles.find("\"odometer\" INTEGER NOT NULL DEFAULT 0"), std::string::npos);
    EXPECT_NE(vehicles.find("\"created_at\" INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS "
                            "INTEGER))"),
              std::string::npos);
    EXPECT_NE(vehicles.find("PRIMARY KEY (id)"), std::string::npos);
    EXPECT_NE(createTableSql(Table::fuelEntries)
                  .find("\"full_tank\" INTEGER NOT NULL DEFAULT 1 CHECK (\"full_tank\" IN (0, 1))"),
              std::string::npos);
    EXPECT_NE(createTableSql(Table::syncTombstones).find("PRIMARY KEY (table_name, row_id)"), std::string::npos);
    EXPECT_NE(createTableSql(Table::syncTombstones).find("\"deleted_at\" INTEGER NOT NULL,"), std::string::npos);
}

TEST(Schema, RequiredColumnsAreNotNullWithoutDefaultAndNotTheId)
{
    std::set<std::string> required;
    // The id, columns with a default such as odometer, and nullable ones must not count as
    // required, which leaves two.
    for (const ColumnDesc& column : tableDesc(Table::vehicles).columns)
        if (column.required())
            required.insert(column.field);
    EXPECT_EQ(required, (std::set<std::string>{"brandId", "model"}));
}

TEST(Schema, UuidsAreVersion4AndDistinct)
{
    // The fixed 4 is the version digit; 8, 9, a or b opens the fourth group as the variant. Upper
    // case does not match.
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    std::set<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString id = newUuid();
        ASSERT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // The set drops duplicates, so one repeated id would leave fewer than 1000.
    EXPECT_EQ(seen.size(), 1000u);
}
