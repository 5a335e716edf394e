/*
 * Turns a snapshot of the synced tables, their rows and deletion times by id, into the JSON of the
 * sync file and back. Reading checks the app mark, then the versions, then each row and deletion
 * on its way into the snapshot, and throws rather than return part of a file. Writing has two
 * forms, a JSON tree and text appended directly to a string. Both use the same keys and table
 * order, and the reader expects those keys, so the three must change together.
 */
#include "data/sync/garage_snapshot.h"

#include "data/db/bounded_json.h"
#include "data/db/migration.h"
#include "data/db/record_json.h"
#include "data/db/schema.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ulvek {

namespace {

// Dates the program can hold: a hundred million days either side of the epoch. Beyond it a time is no
// time, and cutting or comparing it could wrap.
constexpr qint64 maxDateMs = 8'640'000'000'000'000;

// A null value counts as absent. The pointer leads into the object and holds only while that
// object is not changed.
const Json* member(const Json& object, std::string_view key)
{
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// "format" and "schema" must be integers no larger than this version writes.
void requireKnownVersion(const Json* value, std::int64_t newest)
{
    // A missing or non-integer version is reported as a newer file, not as a damaged one; even 1.0
    // is refused.
    if (!value || !value->is_number_integer())
        throw NewerSyncFile();
    // Compared as unsigned when stored so: a huge value read as a signed number could turn
    // negative and pass for an old version.
    if (value->is_number_unsigned() ? value->get<std::uint64_t>() > std::uint64_t(newest)
                                    : value->get<std::int64_t>() > newest)
        throw NewerSyncFile();
}

// A number as whole milliseconds, cut toward zero; a number beyond the dates the program holds is
// refused rather than wrapped.
qint64 wholeMilliseconds(const Json& value)
{
    // Must come first, as is_number_integer() is true for unsigned values too. Read as signed,
    // 18446744073709551615 would become -1 and pass the range test.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > std::uint64_t(maxDateMs))
            throw NotASyncFile();
        return qint64(value.get<std::uint64_t>());
    }
    if (value.is_number_integer()) {
        const qint64 ms = value.get<std::int64_t>();
        if (ms > maxDateMs || ms < -maxDateMs)
            throw NotASyncFile();
        return ms;
    }
    if (!value.is_number_float())
        throw NotASyncFile();
    // 1500.9 becomes 1500 and -1500.9 becomes -1500.
    const double ms = std::trunc(value.get<double>());
    // Written as a negation so that NaN, for which the comparison is false, is refused as well.
    // The limit lies below 2^53, so a double holds it exactly.
    if (!(std::fabs(ms) <= double(maxDateMs)))
        throw NotASyncFile();
    return qint64(ms);
}

// A row must become a row record, or applying it would fail on every sync. Dates written any other way
// than as milliseconds (ISO texts) are put in milliseconds, so the row settles once it is written back.
template<RowRecord R>
void checkRow(Json& row)
{
    // The record serves only to prove that the row can be read and to supply its parsed dates; the
    // snapshot keeps the JSON row.
    R record;
    try {
        record = fromJson<R>(row);
    } catch (const TypeError&) {
        throw NotASyncFile();
    } catch (const FormatError&) {
        throw NotASyncFile();
    }
    if (record.updatedAt.msSinceEpoch > maxDateMs || record.updatedAt.msSinceEpoch < -maxDateMs)
        throw NotASyncFile();
    R::forEachField(
        [&](const ColumnDesc& column, const auto& field) {
            using Field = std::remove_cvref_t<decltype(field)>;
            if constexpr (std::is_same_v<Field, DateTime> || std::is_same_v<Field, std::optional<DateTime>>) {
                const auto value = row.find(column.field);
                // Integers and nulls stay as they are. A text such as "1970-01-01T00:00:01Z" is
                // replaced by 1000, and a fractional number by the record's whole milliseconds.
                if (value != row.end() && !value->is_null() && !value->is_number_integer()) {
                    if constexpr (std::is_same_v<Field, DateTime>)
                        *value = field.msSinceEpoch;
                    else
                        *value = field->msSinceEpoch;
                }
            }
        },
        record);
}

void readRows(Table table, Json& list, SnapshotRows& into)
{
    if (!list.is_array())
        throw NotASyncFile();
    for (Json& element : list) {
        if (!element.is_object())
            throw NotASyncFile();
        const Json* id = member(element, "id");
        const Json* updatedAt = member(element, "updatedAt");
        // changedAt later needs a numeric updatedAt, so a text date is refused here, though it is
        // accepted in other date fields.
        if (!id || !id->is_string() || !updatedAt || !updatedAt->is_number())
            throw NotASyncFile();
        withRowType(table, [&](auto type) { checkRow<typename decltype(type)::type>(element); });
        // Copied out before the element is moved away. Only an id strictly after the last one
        // takes the quick way; a repeated id goes through insert_or_assign, so the later row
        // replaces the earlier.
        std::string key = id->get<std::string>();
        // Files list rows in id order, so each usually goes at the end.
        if (into.empty() || Utf16Order::compareUtf16(std::prev(into.end())->first, key) < 0)
            into.emplace_hint(into.end(), std::move(key), std::move(element));
        else
            into.insert_or_assign(std::move(key), std::move(element));
    }
}

void readDeletions(const Json& object, SnapshotDeletions& into)
{
    if (!object.is_object())
        throw NotASyncFile();
    for (const auto& [id, time] : object.get_ref<const Json::object_t&>()) {
        if (!time.is_number())
            throw NotASyncFile();
        // Cut and range-checked like a row's time, so a deletion at 1500.9 is kept as 1500.
        into.insert_or_assign(id, wholeMilliseconds(time));
    }
}

// Absent and null both give nullptr, which leaves that part of the snapshot empty; any other value
// that is not an object is refused. The result is not const because readRows moves rows out of it.
Json* section(Json& root, std::string_view key)
{
    const auto found = root.find(key);
    if (found == root.end() || found->is_null())
        return nullptr;
    if (!found->is_object())
        throw NotASyncFile();
    return &*found;
}

// Leaves the outer object open; toBytes adds the remaining keys and the closing brace.
void appendHead(std::string& out)
{
    out.append(R"({"app":"ulvek","format":)")
        .append(std::to_string(syncFileFormat))
        .append(R"(,"schema":)")
        .append(std::to_string(schemaVersion));
}

} // namespace

// Checks the row itself, so it also works for rows that did not come through readRows.
qint64 changedAt(const Json& row)
{
    const auto found = row.find("updatedAt");
    if (found == row.end() || !found->is_number())
        throw NotASyncFile();
    return wholeMilliseconds(*found);
}

bool sameFileText(const GarageSnapshot& a, const GarageSnapshot& b)
{
    const auto sameRow = [](const auto& x, const auto& y) {
        return x.first == y.first && identicalJson(x.second, y.second);
    };
    for (Table table : syncedTables()) {
        const SnapshotRows& left = a.rows(table);
        const SnapshotRows& right = b.rows(table);
        // Given both ends, std::equal also fails when one side has more rows. Walking in step is
        // enough, as both maps are sorted by id.
        if (!std::equal(left.begin(), left.end(), right.begin(), right.end(), sameRow) ||
            a.deletions(table) != b.deletions(table))
            return false;
    }
    return true;
}

Json GarageSnapshot::toJson() const
{
    Json json = Json::object();
    json["app"] = "ulvek";
    json["format"] = syncFileFormat;
    json["schema"] = schemaVersion;
    // Built apart and moved in: a reference into an ordered object does not survive its next key.
    Json rowsJson = Json::object();
    Json deletedJson = Json::object();
    // A table without rows or deletions still gets its empty list and object.
    for (Table table : syncedTables()) {
        Json list = Json::array();
        for (const auto& [id, row] : rows(table))
            list.push_back(row);
        rowsJson[tableDesc(table).name] = std::move(list);
        Json times = Json::object();
        for (const auto& [id, ms] : deletions(table))
            times[id] = ms;
        deletedJson[tableDesc(table).name] = std::move(times);
    }
    json["tables"] = std::move(rowsJson);
    json["deleted"] = std::move(deletedJson);
    return json;
}

// Writes the text piece by piece without first building the whole tree that toJson makes. Rows and
// deletions come out in the order of their maps.
std::string GarageSnapshot::toBytes() const
{
    std::string out;
    appendHead(out);
    out.append(R"(,"tables":{)");
    for (Table table : syncedTables()) {
        // Tells the first table by its value, so a table may appear only once in syncedTables().
        if (table != syncedTables().front())
            out.push_back(',');
        appendJsonString(out, tableDesc(table).name);
        out.append(":[");
        bool first = true;
        for (const auto& [id, row] : rows(table)) {
            // exchange gives the old value and clears the flag, so only the first row goes without
            // a comma.
            if (!std::exchange(first, false))
                out.push_back(',');
            appendJson(out, row);
        }
        out.push_back(']');
    }
    out.append(R"(},"deleted":{)");
    for (Table table : syncedTables()) {
        if (table != syncedTables().front())
            out.push_back(',');
        appendJsonString(out, tableDesc(table).name);
        out.append(":{");
        bool first = true;
        for (const auto& [id, ms] : deletions(table)) {
            if (!std::exchange(first, false))
                out.push_back(',');
            appendJsonString(out, id);
            out.push_back(':');
            // Written as a bare number, since readDeletions refuses a quoted one.
            out.append(std::to_string(ms));
        }
        out.push_back('}');
    }
    out.append("}}");
    return out;
}

GarageSnapshot GarageSnapshot::fromBytes(std::string_view bytes)
{
    // A byte-order mark is no JSON, though the parser would pass over it.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        throw NotASyncFile();
    Json root;
    try {
        // The size limit is passed to the parser, and a text it rejects is reported as no sync
        // file.
        root = parseBoundedJson(bytes, maxSyncFileBytes);
    } catch (const JsonTextError&) {
        throw NotASyncFile();
    }
    if (!root.is_object())
        throw NotASyncFile();
    const Json* app = member(root, "app");
    if (!app || !app->is_string() || app->get_ref<const std::string&>() != "ulvek")
        throw NotASyncFile();
    // The versions are checked before any row is read, so a newer file is reported as newer even
    // if its rows would not pass here. "format" is required, while "schema" may be missing or
    // null.
    requireKnownVersion(member(root, "format"), syncFileFormat);
    const Json* schema = member(root, "schema");
    if (schema)
        requireKnownVersion(schema, schemaVersion);

    GarageSnapshot snapshot;
    Json* rowsJson = section(root, "tables");
    Json* deletedJson = section(root, "deleted");
    // Only synced tables are looked up: others in the file are ignored, and those it lacks stay
    // empty. The rows are moved out of root, which must not be read for them afterwards.
    for (Table table : syncedTables()) {
        const std::string_view name = tableDesc(table).name;
        if (rowsJson)
            if (const auto found = rowsJson->find(name); found != rowsJson->end() && !found->is_null())
                readRows(table, *found, snapshot.rows(table));
        if (deletedJson)
            if (const auto found = deletedJson->find(name); found != deletedJson->end() && !found->is_null())
                readDeletions(*found, snapshot.deletions(table));
    }
    return snapshot;
}

} // namespace ulvek
