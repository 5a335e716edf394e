#pragma once

#include "data/db/app_database.h"
#include "data/sync/garage_snapshot.h"

#include <QFuture>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace ulvek {

// What writing a merged snapshot did.
struct ApplyResult {
    // A row or deletion of the merge was skipped because the device's own row was newer.
    bool keptNewer = false;
    // The stored files of the documents the apply deleted, in the order of deletion.
    std::vector<QString> filesToDelete;

    bool operator==(const ApplyResult&) const = default;
};

// The device's garage as it was read, with the version of the database's content at that moment.
struct DeviceSnapshot {
    std::shared_ptr<const GarageSnapshot> garage;
    SqliteConnection::ContentVersion version;
};

// Every row and every tombstone of the six tables, in one transaction.
GarageSnapshot readSnapshot(Executor& executor);
DeviceSnapshot readDeviceSnapshot(Executor& executor);
// Writes the merged snapshot in one transaction, comparing with the rows as they are inside it: a row
// the database already holds in the same stored form is not written, nor is a row older than the
// device's; a deletion older than the device's row is skipped. When the database has not changed
// since `base` was read, its rows stand for the current ones instead of reading them all again.
ApplyResult applySnapshot(Executor& executor, const GarageSnapshot& merged, const DeviceSnapshot* base = nullptr);

// The same on the database's worker. Snapshots are shared, not copied: a garage is tens of megabytes.
QFuture<std::shared_ptr<GarageSnapshot>> readSnapshot(AppDatabase& database);
QFuture<DeviceSnapshot> readDeviceSnapshot(AppDatabase& database);
QFuture<ApplyResult> applySnapshot(AppDatabase& database, std::shared_ptr<const GarageSnapshot> merged,
                                   std::optional<DeviceSnapshot> base = std::nullopt);

// A row as the database gives it back once written: its known fields only, dates in whole seconds.
// Throws when the row cannot become a row record of the table.
Json storedRow(Table table, const Json& row);
// Every row so, and deletion times in whole seconds.
GarageSnapshot storedForm(const GarageSnapshot& snapshot);

} // namespace ulvek
