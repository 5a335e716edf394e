#pragma once

#include <optional>
#include <string>
#include <string_view>

// Byte-level text forms used by the Windows layer. Portable: no Win32 in here.
namespace ulvek::windows {

// Standard base64 (RFC 4648 alphabet, with "=" padding).
std::string base64Encode(std::string_view bytes);

// Strict decoding of standard base64: the length must be a multiple of four, padding may only end
// the text, and any other character makes it damaged. Damaged text gives nothing.
std::optional<std::string> base64Decode(std::string_view text);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequences.
bool isValidUtf8(std::string_view bytes);

} // namespace ulvek::windows
