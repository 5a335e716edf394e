/*
 * Moves the garage between the database and its snapshot form, where each table has rows as JSON
 * and deletion times, both keyed by id. Reading collects rows and tombstones in one transaction;
 * applying compares a merged snapshot with the device's current one and writes only what differs,
 * letting newer device rows win. Since the database keeps whole seconds, merged values are first
 * cut to that form, or equal rows would look changed. The overloads taking an AppDatabase run the
 * same work through its run() and return futures.
 */
#include "data/sync/snapshot_database.h"

#include "data/db/record_json.h"

namespace ulvek {

namespace {

// The database keeps whole seconds, cut toward the epoch.
qint64 wholeSeconds(qint64 ms)
{
    // 1,999 ms becomes 1,000 ms.
    return DateTime::local(ms).storedSeconds() * 1000;
}

template<RowRecord R>
R storedRecord(const Json& row)
{
    // Going through the record type leaves only the fields it knows; the loop below then cuts its
    // dates, and an empty optional date stays empty.
    R record = fromJson<R>(row);
    R::forEachField(
        [](const ColumnDesc&, auto& field) {
            using Field = std::remove_cvref_t<decltype(field)>;
            if constexpr (std::is_same_v<Field, DateTime>)
                field = DateTime::local(wholeSeconds(field.msSinceEpoch));
            else if constexpr (std::is_same_v<Field, std::optional<DateTime>>)
                if (field)
                    field = DateTime::local(wholeSeconds(field->msSinceEpoch));
        },
        record);
    return record;
}

template<RowRecord R>
void readTable(Executor& executor, SnapshotRows& into)
{
    // The end hint saves a search when ids arrive in ascending order; otherwise it costs time, not
    // correctness.
    for (const R& row : executor.selectAll<R>())
        into.emplace_hint(into.end(), row.id.toStdString(), toJson(row));
}

// The device's row wins the merged one only when it is newer; an equal row is not written again, so a
// garage in step writes nothing and announces nothing.
template<RowRecord R>
void applyRows(Executor& executor, const SnapshotRows& merged, const SnapshotRows& current, ApplyResult& result)
{
    for (const auto& [id, row] : merged) {
        const auto found = current.find(id);
        if (found != current.end()) {
            // The direct comparison spares most of the work when it matches. The second one
            // catches rows that differ only in what the database cannot keep, such as a date of
            // 1,999 ms against a stored 1,000.
            if (identicalJson(found->second, row) || toJson(storedRecord<R>(row)) == found->second)
                continue;
            // On equal times the merged row wins and is written.
            if (changedAt(found->second) > changedAt(row)) {
                result.keptNewer = true;
                continue;
            }
        }
        executor.insertOrUpdate(toCompanion(fromJson<R>(row)));
    }
}

void applyDeletions(Executor& executor, Table table, const SnapshotDeletions& merged, const SnapshotRows& current,
                    const SnapshotDeletions& recorded, ApplyResult& result)
{
    const TableDesc& desc = tableDesc(table);
    const std::string deleteSql = std::string("DELETE FROM ") + desc.name + " WHERE id = ?";
    for (const auto& [id, ms] : merged) {
        const QString rowId = QString::fromStdString(id);
        bool removed = false;
        if (const auto row = current.find(id); row != current.end()) {
            // Skips the tombstone along with the delete, so a row changed after the deletion
            // stays. On equal times the deletion wins.
            if (changedAt(row->second) > ms) {
                result.keptNewer = true;
                continue;
            }
            // The file name is taken from the snapshot row; the file itself is left to the caller.
            if (table == Table::documents)
                result.filesToDelete.push_back(QString::fromStdString(row->second.at("fileName").get<std::string>()));
            const SqlValue args[] = {rowId};
            executor.customUpdate(deleteSql, args, TableSet(table));
            removed = true;
        }
        // The delete trigger has just stamped its own time; the merged one replaces it.
        const auto known = recorded.find(id);
        // `recorded` was read before the delete, so after one the tombstone is written regardless.
        // Otherwise it is written only if missing or different in whole seconds: a merged 5,400
        // matches a recorded 5,000.
        if (removed || known == recorded.end() || known->second != wholeSeconds(ms))
            executor.insertOrUpdate(SyncTombstonesCompanion{
                .source = QString::fromUtf8(desc.name), .rowId = rowId, .deletedAt = DateTime::local(ms)});
    }
}

} // namespace

GarageSnapshot readSnapshot(Executor& executor)
{
    // One transaction keeps rows and tombstones from the same moment, so a row deleted meanwhile
    // cannot be missing from both.
    return executor.transaction([](Executor& tx) {
        GarageSnapshot snapshot;
        for (Table table : syncedTables())
            withRowType(table, [&](auto type) { readTable<typename decltype(type)::type>(tx, snapshot.rows(table)); });
        // Tombstones of all tables share one table and are sorted out by their source name; one
        // that names no synced table is left out.
        for (const SyncTombstone& tombstone : tx.selectAll<SyncTombstone>()) {
            for (Table table : syncedTables())
                if (tombstone.source == QLatin1String(tableDesc(table).name))
                    snapshot.deletions(table).insert_or_assign(tombstone.rowId.toStdString(),
                                                               tombstone.deletedAt.msSinceEpoch);
        }
        return snapshot;
    });
}

DeviceSnapshot readDeviceSnapshot(Executor& executor)
{
    return executor.transaction([](Executor& tx) {
        // Read in the same transaction as the rows, so the version describes exactly this content;
        // applySnapshot() relies on that to skip a second read.
        const SqliteConnection::ContentVersion version = tx.connection().contentVersion();
        return DeviceSnapshot{std::make_shared<const GarageSnapshot>(readSnapshot(tx)), version};
    });
}

ApplyResult applySnapshot(Executor& executor, const GarageSnapshot& merged, const DeviceSnapshot* base)
{
    return executor.transaction([&merged, base](Executor& tx) {
        std::optional<GarageSnapshot> reread;
        const bool unchanged = base && base->garage && tx.connection().contentVersion() == base->version;
        // Refers either to the caller's base or to `reread`, which is declared outside so that it
        // lives as long as the reference. Comparing addresses below detects a merge that handed
        // back the very same object.
        const GarageSnapshot& current = unchanged ? *base->garage : reread.emplace(readSnapshot(tx));
        ApplyResult result;
        // The merge kept the device's garage as it is: every row and deletion is already there.
        if (&current == &merged)
            return result;
        for (Table table : syncedTables()) {
            withRowType(table, [&](auto type) {
                applyRows<typename decltype(type)::type>(tx, merged.rows(table), current.rows(table), result);
            });
            // Gets the state from before applyRows() ran, as `current` is not read again between
            // the two steps.
            applyDeletions(tx, table, merged.deletions(table), current.rows(table), current.deletions(table), result);
        }
        return result;
    });
}

QFuture<std::shared_ptr<GarageSnapshot>> readSnapshot(AppDatabase& database)
{
    return database.run([](Executor& executor) { return std::make_shared<GarageSnapshot>(readSnapshot(executor)); });
}

QFuture<DeviceSnapshot> readDeviceSnapshot(AppDatabase& database)
{
    return database.run([](Executor& executor) { return readDeviceSnapshot(executor); });
}

QFuture<ApplyResult> applySnapshot(AppDatabase& database, std::shared_ptr<const GarageSnapshot> merged,
                                   std::optional<DeviceSnapshot> base)
{
    // The closure owns both snapshots until the work is done, so the plain reference and pointer
    // passed on stay valid.
    return database.run([merged = std::move(merged), base = std::move(base)](Executor& executor) {
        return applySnapshot(executor, *merged, base ? &*base : nullptr);
    });
}

Json storedRow(Table table, const Json& row)
{
    return withRowType(table, [&](auto type) { return toJson(storedRecord<typename decltype(type)::type>(row)); });
}

GarageSnapshot storedForm(const GarageSnapshot& snapshot)
{
    GarageSnapshot stored;
    for (Table table : syncedTables()) {
        // The source is walked in its own key order, so adding at the end is the right hint.
        for (const auto& [id, row] : snapshot.rows(table))
            stored.rows(table).emplace_hint(stored.rows(table).end(), id, storedRow(table, row));
        for (const auto& [id, ms] : snapshot.deletions(table))
            stored.deletions(table).emplace_hint(stored.deletions(table).end(), id, wholeSeconds(ms));
    }
    return stored;
}

} // namespace ulvek
