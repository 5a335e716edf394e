#pragma once

#include <string>
#include <string_view>

// Conversions between the UTF-8 the rest of the program speaks and the UTF-16 Windows wants.
namespace ulvek::windows {

// Malformed UTF-8 becomes U+FFFD rather than failing.
std::wstring toWide(std::string_view utf8);
// Unpaired surrogates become U+FFFD rather than failing.
std::string toUtf8(std::wstring_view wide);

} // namespace ulvek::windows
