/*
 * Implements what the records have in common: equality, hashing, debug text and the copy of a row
 * into a change record. Each operation walks the columns with forEachField and leaves the single
 * value to an overload chosen by its C++ type, so a new column needs no code here as long as its
 * type has one. The insert functions build change records from plain arguments, and the templates
 * are instantiated at the end for each row type and its companion.
 */
#include "data/db/records.h"

#include <QStringList>
#include <bit>
#include <cmath>

namespace ulvek {

namespace {

QString valueText(const QString& value)
{
    return value;
}
QString valueText(qint64 value)
{
    return QString::number(value);
}
QString valueText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
QString valueText(const DateTime& value)
{
    return value.debugText();
}
QString valueText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    // NaN and the infinities must be dealt with first: Qt's text for them has neither a dot nor an
    // "e", so the step below would append ".0" to it.
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // A whole real prints without a dot, so 12.0 gives "12" and becomes "12.0", which sets it
    // apart from an integer field; text with an exponent is left alone.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}
// Must stay below the plain overloads: for a built-in type such as qint64, the call inside finds
// only those declared before this template.
template<class T>
QString valueText(const std::optional<T>& value)
{
    return value ? valueText(*value) : QStringLiteral("null");
}

size_t hashValue(const QString& value, size_t seed)
{
    return ::qHash(value, seed);
}
size_t hashValue(qint64 value, size_t seed)
{
    // The leading :: is needed: inside ulvek the record qHash template hides Qt's global
    // overloads, and a built-in type brings no namespace of its own to search.
    return ::qHash(value, seed);
}
size_t hashValue(bool value, size_t seed)
{
    return ::qHash(value, seed);
}
// 0.0 and -0.0 are equal, so they hash alike.
size_t hashValue(double value, size_t seed)
{
    return ::qHash(std::bit_cast<quint64>(value == 0.0 ? 0.0 : value), seed);
}
size_t hashValue(const DateTime& value, size_t seed)
{
    return qHash(value, seed);
}
template<class T>
size_t hashValue(const std::optional<T>& value, size_t seed)
{
    // A null passes the seed on unchanged, while a present value starts from the seed with its
    // lowest bit flipped (17 becomes 16), which helps to tell the two apart.
    return value ? hashValue(*value, seed ^ 1u) : seed;
}

// Leaves the parenthesis open, because the callers end the text differently; each must append the
// closing one itself.
template<class Record, class Describe>
QString recordText(const Record& record, Describe&& describe)
{
    QStringList parts;
    Record::forEachField(
        [&](const ColumnDesc& column, const auto& value) {
            parts << QString::fromLatin1(column.field) + QStringLiteral(": ") + describe(value);
        },
        record);
    return QString::fromLatin1(Record::className) + QLatin1Char('(') + parts.join(QStringLiteral(", "));
}

} // namespace

template<RowRecord R>
bool operator==(const R& a, const R& b)
{
    // Not just a shortcut: without it a row with a NaN field would not equal even itself, since
    // NaN == NaN is false.
    if (&a == &b)
        return true;
    bool equal = true;
    // The visitor cannot stop the walk early, but once one field differs the && skips the
    // remaining comparisons.
    R::forEachField([&](const ColumnDesc&, const auto& x, const auto& y) { equal = equal && x == y; }, a, b);
    return equal;
}

template<RowRecord R>
size_t qHash(const R& row, size_t seed)
{
    // Each field's hash feeds the next one's seed, so the same values in swapped fields normally
    // hash differently. From seed 0 the first field gets 17; if it is null it returns 17, and the
    // second gets 17 * 31 + 17 = 544.
    R::forEachField([&](const ColumnDesc&, const auto& value) { seed = hashValue(value, seed * 31u + 17u); }, row);
    return seed;
}

template<RowRecord R>
QString debugText(const R& row)
{
    return recordText(row, [](const auto& value) { return valueText(value); }) + QLatin1Char(')');
}

template<ChangeRecord C>
QString debugText(const C& change)
{
    return recordText(change,
                      [](const auto& value) {
                          // For a nullable column value() is itself an optional, so a present null
                          // prints as Value(null), distinct from an absent column.
                          return value.present()
                              ? QStringLiteral("Value(") + valueText(value.value()) + QLatin1Char(')')
                              : QStringLiteral("Value.absent()");
                      }) +
        QStringLiteral(", rowid: Value.absent())");
}

template<RowRecord R>
typename R::Companion toCompanion(const R& row)
{
    typename R::Companion change;
    // The assignment goes through ColumnValue's converting constructor, which wraps the whole
    // optional: a null field becomes a present column holding nullopt, not an absent one.
    R::forEachField([](const ColumnDesc&, const auto& value, auto& column) { column = value; }, row, change);
    return change;
}

// An absent column and a present null are unequal, as one writes nothing and the other writes
// NULL.
template<ChangeRecord C>
bool operator==(const C& a, const C& b)
{
    bool equal = true;
    C::forEachField([&](const ColumnDesc&, const auto& x, const auto& y) { equal = equal && x == y; }, a, b);
    return equal;
}

ScheduleItemsCompanion ScheduleItemsCompanion::insert(QString vehicleId, QString title, QString category,
                                                      ColumnValue<std::optional<qint64>> intervalMiles,
                                                      ColumnValue<std::optional<qint64>> intervalMonths)
{
    // Columns not named here stay absent and are left out of the insert, except an id column,
    // which bindInsert fills with a new UUID.
    return {.vehicleId = std::move(vehicleId),
            .title = std::move(title),
            .category = std::move(category),
            .intervalMiles = intervalMiles,
            .intervalMonths = intervalMonths};
}

DocumentsCompanion DocumentsCompanion::insert(QString vehicleId, QString kind, QString name, QString fileName,
                                              QString originalName, ColumnValue<QString> id,
                                              ColumnValue<std::optional<QString>> serviceId,
                                              ColumnValue<qint64> sizeBytes)
{
    // Designated initializers must follow member order, which is the column order in schema.h; so
    // id comes first here although it is a later, defaulted parameter.
    return {.id = std::move(id),
            .vehicleId = std::move(vehicleId),
            .serviceId = std::move(serviceId),
            .kind = std::move(kind),
            .name = std::move(name),
            .fileName = std::move(fileName),
            .originalName = std::move(originalName),
            .sizeBytes = sizeBytes};
}

OdometerReadingsCompanion OdometerReadingsCompanion::insert(QString vehicleId, DateTime readingDate, qint64 miles)
{
    // Any other column stays absent, and validateIntegrity throws on insert if one of those is
    // required.
    return {.vehicleId = std::move(vehicleId), .readingDate = readingDate, .miles = miles};
}

// Companions are reached through Row::Companion, so the one list of row types covers both; hashing
// is provided for rows only.
#define ULVEK_INSTANTIATE_RECORD(Row)                                                                                  \
    template bool operator==(const Row&, const Row&);                                                                  \
    template size_t qHash(const Row&, size_t);                                                                         \
    template QString debugText(const Row&);                                                                            \
    template Row::Companion toCompanion(const Row&);                                                                   \
    template QString debugText(const Row::Companion&);                                                                 \
    template bool operator==(const Row::Companion&, const Row::Companion&);

ULVEK_FOR_EACH_ROW_RECORD(ULVEK_INSTANTIATE_RECORD)

} // namespace ulvek
