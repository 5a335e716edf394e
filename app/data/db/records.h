#pragma once

#include "data/db/date_time.h"
#include "data/db/schema.h"

#include <QString>
#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

// Row records (one row of a table, as an immutable value) and change records (which columns an insert
// or update writes), expanded from the column lists in schema.h so the three never drift apart.

namespace ulvek {

template<ColumnKind>
struct KindType;
template<>
struct KindType<ColumnKind::Text> {
    using type = QString;
};
template<>
struct KindType<ColumnKind::Integer> {
    using type = qint64;
};
template<>
struct KindType<ColumnKind::Real> {
    using type = double;
};
template<>
struct KindType<ColumnKind::Boolean> {
    using type = bool;
};
template<>
struct KindType<ColumnKind::DateTime> {
    using type = DateTime;
};

template<ColumnKind Kind, bool Nullable>
using FieldType =
    std::conditional_t<Nullable, std::optional<typename KindType<Kind>::type>, typename KindType<Kind>::type>;

// One column of a change record: absent (not written) or present with a value, which may be a null
// (std::nullopt) only for a column that may be NULL.
template<class T>
class ColumnValue {
public:
    constexpr ColumnValue() = default;
    static constexpr ColumnValue absent() { return {}; }

    template<class U>
    requires std::constructible_from<T, U&&> &&
        (!std::same_as<std::remove_cvref_t<U>, ColumnValue>)constexpr ColumnValue(U&& value)
        : value_(std::in_place, std::forward<U>(value))
    {
    }

    constexpr bool present() const { return value_.has_value(); }
    constexpr const T& value() const { return *value_; }

    bool operator==(const ColumnValue&) const = default;

private:
    std::optional<T> value_;
};

// Expands to the members every row record and change record shares: the table, the class name and a
// visitor that walks the fields of one or more records of the type in column order, with the column.
#define ULVEK_VISIT_FIELD(field, ...) visit(columns[index++], records.field...);
#define ULVEK_RECORD_COMMON(ClassName, tableValue, COLUMNS)                                                            \
    static constexpr Table table = tableValue;                                                                         \
    static constexpr const char* className = #ClassName;                                                               \
    template<class Visit, class... Records>                                                                            \
    static void forEachField(Visit&& visit, Records&... records)                                                       \
    {                                                                                                                  \
        const auto columns = tableDesc(table).columns;                                                                 \
        std::size_t index = 0;                                                                                         \
        COLUMNS(ULVEK_VISIT_FIELD)                                                                                     \
    }

#define ULVEK_ROW_FIELD(field, column, kind, nullable, ...) FieldType<ColumnKind::kind, nullable> field{};
#define ULVEK_COMPANION_FIELD(field, column, kind, nullable, ...)                                                      \
    ColumnValue<FieldType<ColumnKind::kind, nullable>> field{};

#define ULVEK_ROW_RECORD(ClassName, CompanionName, tableValue, COLUMNS)                                                \
    COLUMNS(ULVEK_ROW_FIELD)                                                                                           \
    using Companion = CompanionName;                                                                                   \
    ULVEK_RECORD_COMMON(ClassName, tableValue, COLUMNS)

#define ULVEK_CHANGE_RECORD(ClassName, RowName, tableValue, COLUMNS)                                                   \
    COLUMNS(ULVEK_COMPANION_FIELD)                                                                                     \
    using Row = RowName;                                                                                               \
    ULVEK_RECORD_COMMON(ClassName, tableValue, COLUMNS)

struct Vehicle;
struct ServiceRecord;
struct ScheduleItem;
struct Document;
struct FuelEntry;
struct OdometerReading;
struct SyncTombstone;

struct VehiclesCompanion {
    ULVEK_CHANGE_RECORD(VehiclesCompanion, Vehicle, Table::vehicles, ULVEK_VEHICLES_COLUMNS)
};

struct ServiceRecordsCompanion {
    ULVEK_CHANGE_RECORD(ServiceRecordsCompanion, ServiceRecord, Table::serviceRecords, ULVEK_SERVICE_RECORDS_COLUMNS)
};

struct ScheduleItemsCompanion {
    ULVEK_CHANGE_RECORD(ScheduleItemsCompanion, ScheduleItem, Table::scheduleItems, ULVEK_SCHEDULE_ITEMS_COLUMNS)

    static ScheduleItemsCompanion insert(QString vehicleId, QString title, QString category,
                                         ColumnValue<std::optional<qint64>> intervalMiles = {},
                                         ColumnValue<std::optional<qint64>> intervalMonths = {});
};

struct DocumentsCompanion {
    ULVEK_CHANGE_RECORD(DocumentsCompanion, Document, Table::documents, ULVEK_DOCUMENTS_COLUMNS)

    static DocumentsCompanion insert(QString vehicleId, QString kind, QString name, QString fileName,
                                     QString originalName, ColumnValue<QString> id = {},
                                     ColumnValue<std::optional<QString>> serviceId = {},
                                     ColumnValue<qint64> sizeBytes = {});
};

struct FuelEntriesCompanion {
    ULVEK_CHANGE_RECORD(FuelEntriesCompanion, FuelEntry, Table::fuelEntries, ULVEK_FUEL_ENTRIES_COLUMNS)
};

struct OdometerReadingsCompanion {
    ULVEK_CHANGE_RECORD(OdometerReadingsCompanion, OdometerReading, Table::odometerReadings,
                        ULVEK_ODOMETER_READINGS_COLUMNS)

    static OdometerReadingsCompanion insert(QString vehicleId, DateTime readingDate, qint64 miles);
};

struct SyncTombstonesCompanion {
    ULVEK_CHANGE_RECORD(SyncTombstonesCompanion, SyncTombstone, Table::syncTombstones, ULVEK_SYNC_TOMBSTONES_COLUMNS)
};

struct Vehicle {
    ULVEK_ROW_RECORD(Vehicle, VehiclesCompanion, Table::vehicles, ULVEK_VEHICLES_COLUMNS)
};

struct ServiceRecord {
    ULVEK_ROW_RECORD(ServiceRecord, ServiceRecordsCompanion, Table::serviceRecords, ULVEK_SERVICE_RECORDS_COLUMNS)
};

struct ScheduleItem {
    ULVEK_ROW_RECORD(ScheduleItem, ScheduleItemsCompanion, Table::scheduleItems, ULVEK_SCHEDULE_ITEMS_COLUMNS)
};

struct Document {
    ULVEK_ROW_RECORD(Document, DocumentsCompanion, Table::documents, ULVEK_DOCUMENTS_COLUMNS)
};

struct FuelEntry {
    ULVEK_ROW_RECORD(FuelEntry, FuelEntriesCompanion, Table::fuelEntries, ULVEK_FUEL_ENTRIES_COLUMNS)
};

struct OdometerReading {
    ULVEK_ROW_RECORD(OdometerReading, OdometerReadingsCompanion, Table::odometerReadings,
                     ULVEK_ODOMETER_READINGS_COLUMNS)
};

struct SyncTombstone {
    ULVEK_ROW_RECORD(SyncTombstone, SyncTombstonesCompanion, Table::syncTombstones, ULVEK_SYNC_TOMBSTONES_COLUMNS)
};

// Expands X once for each row record type.
#define ULVEK_FOR_EACH_ROW_RECORD(X)                                                                                   \
    X(Vehicle) X(ServiceRecord) X(ScheduleItem) X(Document) X(FuelEntry) X(OdometerReading) X(SyncTombstone)

template<class R>
concept RowRecord = requires
{
    typename R::Companion;
}
&&std::same_as<typename R::Companion::Row, R>;
template<class C>
concept ChangeRecord = requires
{
    typename C::Row;
}
&&std::same_as<typename C::Row::Companion, C>;

// Value equality in field order. Reals compare numerically, so a NaN field makes a record equal only
// to itself; date-times must agree on both the moment and local-or-UTC.
template<RowRecord R>
bool operator==(const R& a, const R& b);
template<RowRecord R>
size_t qHash(const R& row, size_t seed = 0);

// "Vehicle(id: ..., brandId: ..., year: null, ...)"; for debug output only.
template<RowRecord R>
QString debugText(const R& row);
// "VehiclesCompanion(id: Value.absent(), model: Value(X5), ..., rowid: Value.absent())"
template<ChangeRecord C>
QString debugText(const C& change);

// The change record with every column present, nulls as present nulls.
template<RowRecord R>
typename R::Companion toCompanion(const R& row);

template<ChangeRecord C>
bool operator==(const C& a, const C& b);

} // namespace ulvek
