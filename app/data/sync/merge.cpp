/*
 * Joins two garage snapshots into one, first row by row and then by what belongs to what. For each
 * table mergeTable picks one version of every row, joins the deletions and leaves each id as
 * either a row or a deletion. Only then does dropOrphans remove rows whose car or service is
 * deleted, since it reads the settled deletions. alreadyMerged looks for the same cases without
 * changing anything, so a new rule for dropping rows belongs in both places.
 * dropWhatRestoreReplaced only adds deletions to the local side, so it has to run before the merge
 * that is to act on them.
 */
#include "data/sync/merge.h"

#include <algorithm>
#include <optional>

namespace ulvek {

namespace {

// `a` itself when it has every key of `b`; else b's entries that a lacks, then all of a's.
Json fillMissing(const Json& a, const Json& b)
{
    const auto& bEntries = b.get_ref<const Json::object_t&>();
    const auto lacks = [&](const auto& entry) { return !a.contains(entry.first); };
    // Returning `a` untouched keeps its key order and size; pickRow later compares sizes to learn
    // whether anything was filled in.
    if (std::none_of(bEntries.begin(), bEntries.end(), lacks))
        return a;
    Json filled = Json::object();
    auto& entries = filled.get_ref<Json::object_t&>();
    entries.reserve(a.size() + bEntries.size());
    // Appending straight to the entries skips the search for an existing key. No key can come
    // twice, as only those missing from `a` are taken here. With a = {x, y} and b = {y, z} the
    // result is {z, x, y}.
    for (const auto& entry : bEntries)
        if (lacks(entry))
            entries.emplace_back(entry);
    for (const auto& entry : a.get_ref<const Json::object_t&>())
        entries.emplace_back(entry);
    return filled;
}

// Settles two versions of one row in steps: identical, newer time, greater canonical text, then
// key order.
Json pickRow(const Json& local, const Json& remote)
{
    if (identicalJson(local, remote))
        return local;
    // Both are filled before either is chosen, so a field known only to the losing side survives.
    Json l = fillMissing(local, remote);
    Json r = fillMissing(remote, local);
    // The times come from the filled rows: a row without "updatedAt" has taken the other's, which
    // makes a tie.
    const qint64 localTime = changedAt(l);
    const qint64 remoteTime = changedAt(r);
    if (localTime != remoteTime)
        return localTime > remoteTime ? std::move(l) : std::move(r);
    const int order = Utf16Order::compareUtf16(canonicalJson(r), canonicalJson(l));
    if (order != 0)
        return order > 0 ? std::move(r) : std::move(l);
    // The same row in another order stays as the local side has it. When it only became the same by
    // taking the other's keys, the text decides, so both sides make the same bytes.
    if (l.size() == local.size() && r.size() == remote.size())
        return l;
    // dump keeps the key order, so the texts can differ although the canonical ones are equal.
    // Local {a, b} and remote {b, c} fill to {c, a, b} and {a, b, c}; the smaller, {a, b, c}, is
    // taken here and also with the sides swapped.
    return r.dump() < l.dump() ? std::move(r) : std::move(l);
}

void mergeTable(const GarageSnapshot& local, const GarageSnapshot& remote, Table table, GarageSnapshot& into)
{
    // Both sides are in id order: one pass over the two, appending in order.
    SnapshotRows& rows = into.rows(table);
    const SnapshotRows& localRows = local.rows(table);
    const SnapshotRows& remoteRows = remote.rows(table);
    auto l = localRows.begin();
    auto r = remoteRows.begin();
    while (l != localRows.end() || r != remoteRows.end()) {
        // A side that has run out counts as greater, so the rest of the other side is copied.
        const int order = l == localRows.end() ? 1
            : r == remoteRows.end()            ? -1
                                               : Utf16Order::compareUtf16(l->first, r->first);
        if (order < 0) {
            // Ids arrive in ascending order, so the hint at the end spares a search for each
            // insert.
            rows.emplace_hint(rows.end(), l->first, l->second);
            ++l;
        } else if (order > 0) {
            rows.emplace_hint(rows.end(), r->first, r->second);
            ++r;
        } else {
            rows.emplace_hint(rows.end(), l->first, pickRow(l->second, r->second));
            ++l;
            ++r;
        }
    }

    SnapshotDeletions& deleted = into.deletions(table);
    deleted = local.deletions(table);
    for (const auto& [id, ms] : remote.deletions(table)) {
        // emplace leaves an existing entry alone; when both sides deleted the id, the later time
        // is kept.
        const auto [at, added] = deleted.emplace(id, ms);
        if (!added)
            at->second = std::max(at->second, ms);
    }
    // A deletion wins a tie with the row's time.
    for (auto at = deleted.begin(); at != deleted.end();) {
        const auto row = rows.find(at->first);
        if (row == rows.end()) {
            ++at;
        } else if (changedAt(row->second) > at->second) {
            // The row was changed after its deletion and lives on: with a row at 2000 and a
            // deletion at 1500 the deletion goes, while with both at 1500 the row goes.
            at = deleted.erase(at);
        } else {
            rows.erase(row);
            ++at;
        }
    }
}

// The time at which the parent was deleted, or nothing when it was not. An id that is not a text,
// such as null, names no parent.
std::optional<qint64> deletionOf(const SnapshotDeletions& deleted, const Json& parentId)
{
    if (!parentId.is_string())
        return std::nullopt;
    const auto found = deleted.find(parentId.get_ref<const std::string&>());
    return found == deleted.end() ? std::nullopt : std::optional<qint64>(found->second);
}

// The dropped row's tombstone is never older than the row, so it wins on every device.
void dropRows(GarageSnapshot& s, Table table, const SnapshotDeletions& parents, const char* parentKey)
{
    // `deleted` grows during the loop, so `parents` must be the deletions of another table, as it
    // is in both calls from dropOrphans.
    SnapshotRows& rows = s.rows(table);
    SnapshotDeletions& deleted = s.deletions(table);
    for (auto at = rows.begin(); at != rows.end();) {
        const auto parentKeyAt = at->second.find(parentKey);
        const std::optional<qint64> parentTime =
            parentKeyAt == at->second.end() ? std::nullopt : deletionOf(parents, *parentKeyAt);
        if (!parentTime) {
            ++at;
            continue;
        }
        // A deleted parent takes the row along even when the row is newer: with the parent deleted
        // at 1000 and the row changed at 1400, the row goes and its deletion is dated 1400.
        qint64 time = std::max(changedAt(at->second), *parentTime);
        const auto [recorded, added] = deleted.emplace(at->first, time);
        if (!added)
            recorded->second = std::max(recorded->second, time);
        at = rows.erase(at);
    }
}

void dropOrphans(GarageSnapshot& s)
{
    for (Table child :
         {Table::serviceRecords, Table::scheduleItems, Table::documents, Table::fuelEntries, Table::odometerReadings})
        dropRows(s, child, s.deletions(Table::vehicles), "vehicleId");
    // Also the documents of services dropped just now with their car.
    dropRows(s, Table::documents, s.deletions(Table::serviceRecords), "serviceId");
}

// Looks one step up from each row. That is enough for a document of a service whose car is
// deleted, as that service, if still present, is itself found here.
bool hasRowsToDrop(const GarageSnapshot& s)
{
    for (Table table : syncedTables()) {
        const SnapshotRows& rows = s.rows(table);
        // An id that is both row and deletion counts whichever is newer, as mergeTable would
        // remove one of the two.
        for (const auto& [id, ms] : s.deletions(table))
            if (rows.contains(id))
                return true;
    }
    const auto refersTo = [](const Json& row, const char* key, const SnapshotDeletions& parents) {
        const auto parent = row.find(key);
        return parent != row.end() && deletionOf(parents, *parent).has_value();
    };
    const SnapshotDeletions& cars = s.deletions(Table::vehicles);
    if (!cars.empty())
        for (Table child : {Table::serviceRecords, Table::scheduleItems, Table::documents, Table::fuelEntries,
                            Table::odometerReadings})
            for (const auto& [id, row] : s.rows(child))
                if (refersTo(row, "vehicleId", cars))
                    return true;
    const SnapshotDeletions& services = s.deletions(Table::serviceRecords);
    if (!services.empty())
        for (const auto& [id, row] : s.rows(Table::documents))
            if (refersTo(row, "serviceId", services))
                return true;
    return false;
}

} // namespace

bool alreadyMerged(const GarageSnapshot& local, const GarageSnapshot& remote)
{
    // Looking at the local side is enough, since the first test has shown that the remote one
    // writes the same.
    return sameFileText(local, remote) && !hasRowsToDrop(local);
}

GarageSnapshot mergeSnapshots(const GarageSnapshot& local, const GarageSnapshot& remote)
{
    GarageSnapshot merged;
    for (Table table : syncedTables())
        mergeTable(local, remote, table, merged);
    // Must follow the whole loop: a car that outlived its deletion has lost that deletion by now,
    // and so keeps its records.
    dropOrphans(merged);
    return merged;
}

void dropWhatRestoreReplaced(GarageSnapshot& local, const GarageSnapshot& remote, qint64 stampMs)
{
    for (Table table : syncedTables()) {
        const SnapshotRows& localRows = local.rows(table);
        SnapshotDeletions& deleted = local.deletions(table);
        for (const auto& [id, row] : remote.rows(table)) {
            // A row changed after the restore stays. One changed exactly at `stampMs` does not, as
            // a deletion wins a tie.
            if (localRows.contains(id) || changedAt(row) > stampMs)
                continue;
            // The deletion is as late as the restore, so it beats the row in mergeTable: with a
            // stamp of 5000 a cloud row from 4000 is removed and one from 5001 is kept. A later
            // deletion already recorded is not moved back.
            const auto [at, added] = deleted.emplace(id, stampMs);
            if (!added && at->second < stampMs)
                at->second = stampMs;
        }
    }
}

} // namespace ulvek
