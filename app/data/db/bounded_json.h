#pragma once

#include "data/db/errors.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace ulvek {

// JSON text from outside the program that cannot be read: not JSON at all. The message gives the
// byte where reading stopped, never the text itself.
class JsonTextError : public FormatError {
public:
    using FormatError::FormatError;
};

// JSON text refused before it becomes a value: longer than its reader allows or nested deeper than
// maxJsonDepth. Such a text counts as damaged.
class JsonLimitError : public JsonTextError {
public:
    using JsonTextError::JsonTextError;
};

// Far above any file or answer the program reads; deep enough values would overflow the stack when
// they are copied or compared.
inline constexpr int maxJsonDepth = 64;

// Parses text that comes from outside (files, rows, answers). Throws JsonLimitError when the text is
// longer than maxBytes or nests arrays and objects more than maxJsonDepth levels, and JsonTextError
// when it is not JSON.
nlohmann::ordered_json parseBoundedJson(std::string_view text, std::size_t maxBytes);

} // namespace ulvek
