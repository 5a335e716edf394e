#pragma once

#include "data/db/records.h"

#include <nlohmann/json.hpp>

namespace ulvek {

using Json = nlohmann::ordered_json;

// Every field in field order under its field name, nulls included; date-times as integer milliseconds.
template<RowRecord R>
Json toJson(const R& row);

// Reads each field from the key of its name. A missing or null key fails for a field that may not be
// null (TypeError); a date-time takes integer milliseconds or an ISO 8601 text (FormatError when it
// does not parse); an integer field takes only an integer number.
template<RowRecord R>
R fromJson(const Json& json);

} // namespace ulvek
