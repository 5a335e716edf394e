#pragma once

#include "sync_rows.h"

#include <random>
#include <vector>

// Random garages for the merge's properties: two sides grown from one shared garage, with edits in the
// same seconds, deletions on either side, rows only one side has, fields only a newer version knows and
// times with a millisecond part, as a file from elsewhere may carry them.

namespace ulvek::test {

class RandomGarages {
public:
    explicit RandomGarages(unsigned seed) : rng_(seed) { }

    GarageSnapshot base()
    {
        GarageSnapshot s;
        for (int i = 0; i < 3; ++i)
            put(s, Table::vehicles, carRow("c" + std::to_string(i), time()));
        for (int i = 0; i < 4; ++i) {
            put(s, Table::serviceRecords, serviceRow("s" + std::to_string(i), car(), time()));
            put(s, Table::documents, documentRow("d" + std::to_string(i), car(), maybeService(), time()));
        }
        for (int i = 0; i < 2; ++i) {
            put(s, Table::scheduleItems, scheduleRow("i" + std::to_string(i), car(), time()));
            put(s, Table::fuelEntries, fuelRow("f" + std::to_string(i), car(), time()));
            put(s, Table::odometerReadings, readingRow("o" + std::to_string(i), car(), time()));
        }
        return s;
    }

    // One side's garage after it changed the shared one on its own.
    GarageSnapshot side(const GarageSnapshot& from, bool foreign)
    {
        GarageSnapshot s = from;
        for (Table table : syncedTables()) {
            SnapshotRows& rows = s.rows(table);
            for (auto at = rows.begin(); at != rows.end();) {
                const int roll = pick(0, 99);
                if (roll < 15) {
                    s.deletions(table)[at->first] = time(foreign);
                    at = rows.erase(at);
                    continue;
                }
                if (roll < 45)
                    edit(table, at->second, foreign);
                ++at;
            }
            if (pick(0, 3) == 0)
                s.deletions(table)["gone" + std::to_string(pick(0, 2))] = time(foreign);
        }
        if (pick(0, 2) == 0)
            put(s, Table::vehicles, carRow("c" + std::to_string(pick(3, 4)), time(foreign)));
        if (pick(0, 1) == 0)
            put(s, Table::fuelEntries, fuelRow("f" + std::to_string(pick(2, 3)), car(), time(foreign)));
        if (pick(0, 1) == 0)
            put(s, Table::documents,
                documentRow("d" + std::to_string(pick(4, 5)), car(), maybeService(), time(foreign)));
        if (pick(0, 2) == 0)
            put(s, Table::serviceRecords, serviceRow("s" + std::to_string(pick(4, 5)), car(), time(foreign)));
        return s;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

    // Few distinct seconds, so that ties and deletions in the same second are common.
    qint64 time(bool foreign = false) { return pick(1, 4) * 1000 + (foreign && pick(0, 2) == 0 ? pick(1, 999) : 0); }
    std::string car() { return "c" + std::to_string(pick(0, 4)); }
    std::optional<std::string> maybeService()
    {
        return pick(0, 1) == 0 ? std::nullopt : std::optional<std::string>("s" + std::to_string(pick(0, 5)));
    }

    void edit(Table table, Json& row, bool foreign)
    {
        row["updatedAt"] = time(foreign);
        const char* field = table == Table::vehicles ? "model"
            : table == Table::documents              ? "name"
            : table == Table::odometerReadings       ? "miles"
            : table == Table::fuelEntries            ? "station"
                                                     : "notes";
        if (table == Table::odometerReadings)
            row[field] = pick(1, 3) * 100;
        else
            row[field] = std::string(1, char('a' + pick(0, 2)));
        if (foreign && pick(0, 2) == 0)
            row["fromNewerVersion"] = pick(0, 1) == 0 ? Json(pick(0, 2)) : Json{{"tint", 0.5 * pick(0, 3)}};
        if (foreign && pick(0, 3) == 0)
            row["createdAt"] = pick(0, 2) * 1000 + pick(0, 999);
    }

    std::mt19937 rng_;
};

} // namespace ulvek::test
