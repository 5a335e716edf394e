#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// The sync file's own compact JSON text. Every device must write the same bytes for the same garage,
// so neither the library's dump (its reals differ) nor the system's number formatting is used.

namespace ulvek {

using Json = nlohmann::ordered_json;

// Orders UTF-8 texts as their UTF-16 code units compare: a prefix first, and characters beyond the
// basic plane before U+E000..U+FFFF.
struct Utf16Order {
    bool operator()(std::string_view a, std::string_view b) const { return compareUtf16(a, b) < 0; }
    using is_transparent = void;
    static int compareUtf16(std::string_view a, std::string_view b);
};

// Appends the value compactly: object keys in their own order, texts with only the quotation mark, the
// backslash and control characters escaped, integers in decimal, reals in their shortest form (a whole
// one with ".0"). Throws FormatError for a real that JSON cannot hold (NaN, infinity).
void appendJson(std::string& out, const Json& value);
void appendJsonString(std::string& out, std::string_view text);
void appendJsonReal(std::string& out, double value);

// Whether the two values write the same text: the same kinds (2 is not 2.0), the same keys in the same
// order. Quicker than comparing their texts.
bool identicalJson(const Json& a, const Json& b);

// The same text, with the keys of the top-level object sorted by UTF-16 code units.
std::string canonicalJson(const Json& object);

} // namespace ulvek
