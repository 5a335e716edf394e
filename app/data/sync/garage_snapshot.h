#pragma once

#include "data/db/errors.h"
#include "data/db/records.h"
#include "data/sync/json_text.h"

#include <array>
#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace ulvek {

// A sync file that cannot be read: not UTF-8 JSON, another program's file, or a wrong type anywhere in
// its rows and deletions.
class NotASyncFile : public FormatError {
public:
    NotASyncFile() : FormatError("This is not an Ulvek sync file.") { }
};

// A sync file written by a newer version of the program, in a format or schema this one cannot keep.
class NewerSyncFile : public FormatError {
public:
    NewerSyncFile()
        : FormatError("Your garage was synced from a newer version of Ulvek. Update Ulvek on this device to keep "
                      "syncing.")
    {
    }
};

inline constexpr int syncFileFormat = 2;
// Far above any real garage; the whole file is held in memory to be read.
inline constexpr std::size_t maxSyncFileBytes = std::size_t(512) << 20;

// The six tables that sync, in the order the file and the merge take them.
inline std::span<const Table> syncedTables()
{
    return recordTables();
}
inline constexpr std::size_t syncedTableCount = 6;

// Rows by id, each as its JSON map; ids in UTF-16 order, as the file lists them.
using SnapshotRows = std::map<std::string, Json, Utf16Order>;
// Deletion times in milliseconds since the epoch, by id.
using SnapshotDeletions = std::map<std::string, qint64, Utf16Order>;

// The whole synced garage: for each of the six tables its rows, with any fields a newer version added,
// and its deletions.
struct GarageSnapshot {
    std::array<SnapshotRows, syncedTableCount> tables;
    std::array<SnapshotDeletions, syncedTableCount> deleted;

    SnapshotRows& rows(Table table) { return tables[std::size_t(table)]; }
    const SnapshotRows& rows(Table table) const { return tables[std::size_t(table)]; }
    SnapshotDeletions& deletions(Table table) { return deleted[std::size_t(table)]; }
    const SnapshotDeletions& deletions(Table table) const { return deleted[std::size_t(table)]; }

    // The sync file's object: "app", "format", "schema", then each table's rows and deletions by id.
    Json toJson() const;
    // The compact UTF-8 text of toJson(), the same bytes on every device.
    std::string toBytes() const;
    // Throws NotASyncFile or NewerSyncFile. Dates written as texts come back as milliseconds.
    static GarageSnapshot fromBytes(std::string_view bytes);

    bool operator==(const GarageSnapshot&) const = default;
};

// Whether the two write the same sync file, found without writing either.
bool sameFileText(const GarageSnapshot& a, const GarageSnapshot& b);

// A row's "updatedAt" cut to an integer; the merge decides by it.
qint64 changedAt(const Json& row);

// Calls f with std::type_identity of the table's row record.
template<class F>
decltype(auto) withRowType(Table table, F&& f)
{
    switch (table) {
    case Table::vehicles:
        return f(std::type_identity<Vehicle>{});
    case Table::serviceRecords:
        return f(std::type_identity<ServiceRecord>{});
    case Table::scheduleItems:
        return f(std::type_identity<ScheduleItem>{});
    case Table::documents:
        return f(std::type_identity<Document>{});
    case Table::fuelEntries:
        return f(std::type_identity<FuelEntry>{});
    case Table::odometerReadings:
        return f(std::type_identity<OdometerReading>{});
    case Table::syncTombstones:
        break;
    }
    throw std::logic_error("sync_tombstones has no rows of its own in a snapshot");
}

} // namespace ulvek
