/*
 * Turns row records into JSON objects and back, one field at a time through forEachField. In both
 * directions the field's C++ type picks the helper by overload, and the overload for optional
 * fields settles null before passing on to the plain one. Reading looks up each column's field
 * name, passes a null pointer when the key is absent, and throws at the first field that does not
 * fit, so a caller never gets a half-filled row.
 */
#include "data/db/record_json.h"

#include "data/db/errors.h"

#include <cmath>

namespace ulvek {

namespace {

Json jsonValue(const ColumnDesc&, const QString& value)
{
    return value.toStdString();
}
Json jsonValue(const ColumnDesc&, qint64 value)
{
    return value;
}
Json jsonValue(const ColumnDesc& column, double value)
{
    // JSON has no infinity or NaN; the library would write null, which reads back as no value.
    if (!std::isfinite(value))
        throw InvalidDataError(std::string("\"") + column.field + "\" holds no finite number");
    return value;
}
Json jsonValue(const ColumnDesc&, bool value)
{
    return value;
}
Json jsonValue(const ColumnDesc&, const DateTime& value)
{
    // Only the moment is written; an integer read back becomes a DateTime::local value, whichever
    // form the row held.
    return value.msSinceEpoch;
}
template<class T>
Json jsonValue(const ColumnDesc& column, const std::optional<T>& value)
{
    return value ? jsonValue(column, *value) : Json(nullptr);
}

// Names the kind of the value, never the value: it comes from outside and may be of any size.
[[noreturn]] void wrongKind(const ColumnDesc& column, const Json& value, const char* expected)
{
    throw TypeError(std::string("\"") + column.field + "\" must be " + expected + ", not " + value.type_name());
}

void readValue(const ColumnDesc& column, const Json& value, QString& out)
{
    if (!value.is_string())
        wrongKind(column, value, "a string");
    out = QString::fromStdString(value.get_ref<const std::string&>());
}

void readValue(const ColumnDesc& column, const Json& value, qint64& out)
{
    // The library counts unsigned numbers as integers too, and its parser stores non-negative ones
    // that way. So -5 takes the first branch, 42 the second, and 9223372036854775808, one past
    // INT64_MAX, is refused instead of wrapping to a negative. 5.0 is a real and is refused as
    // well.
    if (value.is_number_integer() && !value.is_number_unsigned())
        out = value.get<qint64>();
    else if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::uint64_t(INT64_MAX))
        out = qint64(value.get<std::uint64_t>());
    else
        wrongKind(column, value, "an integer");
}

void readValue(const ColumnDesc& column, const Json& value, double& out)
{
    // Integers pass too, so 12 is read as 12.0.
    if (!value.is_number())
        wrongKind(column, value, "a number");
    out = value.get<double>();
}

void readValue(const ColumnDesc& column, const Json& value, bool& out)
{
    if (!value.is_boolean())
        wrongKind(column, value, "true or false");
    out = value.get<bool>();
}

void readValue(const ColumnDesc& column, const Json& value, DateTime& out)
{
    if (value.is_number_integer()) {
        qint64 ms = 0;
        // Going through the integer overload applies its range check, so an oversized number fails
        // with TypeError, not FormatError.
        readValue(column, value, ms);
        out = DateTime::local(ms);
        return;
    }
    // The text form of any other kind (a real, a boolean, an object) is never an ISO 8601 date.
    if (!value.is_string())
        throw FormatError(std::string("\"") + column.field + "\" holds " + value.type_name() + ", which is no date");
    out = parseIsoDateTime(QString::fromStdString(value.get_ref<const std::string&>()));
}

template<class T>
void readField(const ColumnDesc& column, const Json* value, T& out)
{
    if (!value || value->is_null())
        throw TypeError(std::string("\"") + column.field + "\" is missing or null");
    readValue(column, *value, out);
}

template<class T>
void readField(const ColumnDesc& column, const Json* value, std::optional<T>& out)
{
    if (!value || value->is_null()) {
        out.reset();
        return;
    }
    // emplace() makes the field non-null before the value is read; if readValue then throws, the
    // row under construction is discarded with it.
    readValue(column, *value, out.emplace());
}

} // namespace

template<RowRecord R>
Json toJson(const R& row)
{
    Json json = Json::object();
    R::forEachField([&](const ColumnDesc& column, const auto& value) { json[column.field] = jsonValue(column, value); },
                    row);
    return json;
}

template<RowRecord R>
R fromJson(const Json& json)
{
    // find() on an array or a plain value just gives end(), so without this check the error would
    // blame a missing field.
    if (!json.is_object())
        throw TypeError(std::string(R::className) + " must be read from a JSON object, not " + json.type_name());
    R row;
    R::forEachField(
        [&](const ColumnDesc& column, auto& field) {
            // The lookup runs from columns to keys, so extra keys in the object are ignored.
            const auto found = json.find(column.field);
            readField(column, found == json.end() ? nullptr : &*found, field);
        },
        row);
    return row;
}

// The header only declares the two templates, so a row type left out of the list fails at link
// time.
#define ULVEK_INSTANTIATE_JSON(Row)                                                                                    \
    template Json toJson(const Row&);                                                                                  \
    template Row fromJson(const Json&);
ULVEK_FOR_EACH_ROW_RECORD(ULVEK_INSTANTIATE_JSON)

} // namespace ulvek
