/*
 * Writes JSON values as compact text by hand, and compares keys and values by the text they stand
 * for. appendJson walks a value recursively and appends to one string owned by the caller, handing
 * strings and reals to their own writers; canonicalJson reuses them after sorting the top-level
 * keys. identicalJson answers without building any text, so its idea of equality must change
 * together with what appendJson writes. No state is kept between calls.
 */
#include "data/sync/json_text.h"

#include "data/db/errors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ulvek {

namespace {

// The code point starting at `at` of valid UTF-8, as a key that sorts like its first UTF-16 units:
// the basic plane below the surrogates, then the planes above it, then U+E000..U+FFFF.
std::uint32_t utf16Key(std::string_view text, std::size_t at)
{
    // Through unsigned char, as char may be signed: a lead byte such as 0xE2 would otherwise
    // sign-extend into a huge number.
    const auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(text[i])); };
    const std::uint32_t lead = byte(at);
    std::uint32_t point = lead;
    // The size checks keep a sequence cut short at the end from being read past the text; its lead
    // byte then serves as the key.
    if (lead >= 0xF0 && at + 3 < text.size())
        point = ((lead & 0x07) << 18) | ((byte(at + 1) & 0x3F) << 12) | ((byte(at + 2) & 0x3F) << 6) |
            (byte(at + 3) & 0x3F);
    else if (lead >= 0xE0 && at + 2 < text.size())
        point = ((lead & 0x0F) << 12) | ((byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F);
    else if (lead >= 0xC0 && at + 1 < text.size())
        point = ((lead & 0x1F) << 6) | (byte(at + 1) & 0x3F);
    // Adding 0x110000 lifts this range above U+10FFFF, the last code point. U+FF5E becomes
    // 0x11FF5E and so sorts after U+1F600, whose first UTF-16 unit is only 0xD83D.
    return point >= 0xE000 && point <= 0xFFFF ? point + 0x110000 : point;
}

// Digits come from std::to_chars, which ignores the locale and adds no grouping.
void appendInteger(std::string& out, auto value)
{
    // The longest 64-bit integers, signed or unsigned, take 20 characters, so the conversion
    // cannot run out of room.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

} // namespace

// Returns -1, 0 or 1. The bytes are compared only to find the first difference; the order comes
// from the whole characters there. In "é" (C3 A9) and "è" (C3 A8) the second byte differs, so `at`
// steps back from 1 to 0 before the keys are taken.
int Utf16Order::compareUtf16(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t at = std::mismatch(a.begin(), a.begin() + std::ptrdiff_t(common), b.begin()).first - a.begin();
    if (at == common)
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    // Back to the first byte of the character the texts differ in; the bytes before it are shared.
    while (at > 0 && (static_cast<unsigned char>(a[at]) & 0xC0) == 0x80)
        --at;
    const std::uint32_t left = utf16Key(a, at);
    const std::uint32_t right = utf16Key(b, at);
    // In valid UTF-8 the two characters differ here, so their keys do too and no equal case is
    // left.
    return left < right ? -1 : 1;
}

// Copies runs of ordinary text whole and stops only at a byte that needs escaping. Bytes from 0x80
// up count as ordinary, so UTF-8 sequences pass through as they are.
void appendJsonString(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    // Start of the run not yet copied; it moves past each escaped byte, and the rest is appended
    // after the loop.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.substr(plain, i - plain));
        plain = i + 1;
        out.push_back('\\');
        switch (c) {
        case '"':
            out.push_back('"');
            break;
        case '\\':
            out.push_back('\\');
            break;
        case '\b':
            out.push_back('b');
            break;
        case '\t':
            out.push_back('t');
            break;
        case '\n':
            out.push_back('n');
            break;
        case '\f':
            out.push_back('f');
            break;
        case '\r':
            out.push_back('r');
            break;
        default:
            out.append("u00");
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    out.append(text.substr(plain));
    out.push_back('"');
}

// The shortest digits that read back to the same double, laid out as ECMAScript's Number::toString
// does: plain decimals from 1e-6 up to below 1e21, an exponent outside that.
void appendJsonReal(std::string& out, double value)
{
    if (!std::isfinite(value))
        throw FormatError("a real number that is not finite cannot be written as JSON");
    if (value == 0) {
        // The sign of a negative zero is kept, and identicalJson tells the two zeros apart to
        // match.
        out.append(std::signbit(value) ? "-0.0" : "0.0");
        return;
    }
    // The longest result, such as -1.7976931348623157e+308, has 24 characters.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    const std::string_view text(buffer, std::size_t(end - buffer));
    const std::size_t e = text.find('e');
    std::string_view mantissa = text.substr(0, e);
    int exponent = 0;
    // std::from_chars reads a minus sign but not a plus sign, so the plus is skipped first.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    if (mantissa.front() == '-') {
        out.push_back('-');
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits.push_back(c);
    // k counts the digits and n says where the decimal point falls among them. 1234.5 arrives as
    // 1.2345e+03, giving digits 12345, k = 5 and n = 4.
    const int k = int(digits.size());
    const int n = exponent + 1; // the value is 0.<digits> times 10^n
    if (k <= n && n <= 21) {
        // A whole number: 1500 has digits 15 and n = 4, so two zeros fill it up and ".0" marks it
        // as a real.
        out.append(digits).append(std::size_t(n - k), '0').append(".0");
    } else if (0 < n && n <= 21) {
        // The point falls inside the digits: 12345 with n = 4 is written as 1234.5.
        out.append(digits, 0, std::size_t(n)).append(".").append(digits, std::size_t(n));
    } else if (-6 < n && n <= 0) {
        // Below 1, with zeros after the point: 0.00015 has digits 15 and n = -3, so three zeros
        // come before them.
        out.append("0.").append(std::size_t(-n), '0').append(digits);
    } else {
        // One digit before the point and an exponent without leading zeros: 1e21 has n = 22 and is
        // written as 1e+21, while 2.5e-7 has n = -6.
        out.push_back(digits[0]);
        if (k > 1)
            out.append(".").append(digits, 1);
        out.push_back('e');
        out.push_back(n - 1 < 0 ? '-' : '+');
        appendInteger(out, n - 1 < 0 ? 1 - n : n - 1);
    }
}

// Chooses the form by the stored type and not by the number's value, so an integer 2 and a real
// 2.0 stay different. When it throws, `out` keeps what was appended before.
void appendJson(std::string& out, const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        out.append("null");
        break;
    case Json::value_t::boolean:
        out.append(value.get<bool>() ? "true" : "false");
        break;
    case Json::value_t::number_integer:
        appendInteger(out, value.get<std::int64_t>());
        break;
    case Json::value_t::number_unsigned:
        appendInteger(out, value.get<std::uint64_t>());
        break;
    case Json::value_t::number_float:
        appendJsonReal(out, value.get<double>());
        break;
    case Json::value_t::string:
        appendJsonString(out, value.get_ref<const std::string&>());
        break;
    case Json::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const Json& element : value) {
            // std::exchange returns true once, so a comma goes before each element but the first.
            if (!std::exchange(first, false))
                out.push_back(',');
            appendJson(out, element);
        }
        out.push_back(']');
        break;
    }
    case Json::value_t::object: {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, element] : value.get_ref<const Json::object_t&>()) {
            if (!std::exchange(first, false))
                out.push_back(',');
            appendJsonString(out, key);
            out.push_back(':');
            appendJson(out, element);
        }
        out.push_back('}');
        break;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
        throw FormatError("a value that JSON cannot hold");
    }
}

bool identicalJson(const Json& a, const Json& b)
{
    // A parsed text holds a positive integer as unsigned, a row record's JSON as signed: both write it so.
    if (a.is_number_integer() && b.is_number_integer() && a.type() != b.type()) {
        // The types differ and both are integers, so exactly one of the two is unsigned.
        const Json& signedOne = a.is_number_unsigned() ? b : a;
        const Json& unsignedOne = a.is_number_unsigned() ? a : b;
        const std::int64_t value = signedOne.get<std::int64_t>();
        // The sign is tested before the cast: -1 would turn into 18446744073709551615 and match
        // that unsigned value.
        return value >= 0 && std::uint64_t(value) == unsignedOne.get<std::uint64_t>();
    }
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case Json::value_t::array:
        // The form of std::equal with both ends also compares the lengths, so a shorter array is
        // not taken for equal to a longer one it begins.
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), identicalJson);
    case Json::value_t::object: {
        const auto& left = a.get_ref<const Json::object_t&>();
        const auto& right = b.get_ref<const Json::object_t&>();
        // Entries are compared position by position, so the same keys in another order make the
        // objects differ, as their texts do.
        return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](const auto& x, const auto& y) {
            return x.first == y.first && identicalJson(x.second, y.second);
        });
    }
    case Json::value_t::number_float: {
        // -0.0 and 0.0 are written apart.
        const double x = a.get<double>(), y = b.get<double>();
        return x == y && std::signbit(x) == std::signbit(y);
    }
    default:
        return a == b;
    }
}

// Expects an object; get_ref throws for another kind. Nested objects keep their own key order.
std::string canonicalJson(const Json& object)
{
    // Pointers are sorted in place of the entries, so no value is copied and `object` keeps its
    // order. They stay valid as long as it is not changed.
    std::vector<const Json::object_t::value_type*> entries;
    for (const auto& entry : object.get_ref<const Json::object_t&>())
        entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(),
              [](const auto* a, const auto* b) { return Utf16Order::compareUtf16(a->first, b->first) < 0; });
    std::string out;
    out.push_back('{');
    for (const auto* entry : entries) {
        // `out` already holds the opening brace, so a greater size means an entry has been
        // written.
        if (out.size() > 1)
            out.push_back(',');
        appendJsonString(out, entry->first);
        out.push_back(':');
        appendJson(out, entry->second);
    }
    out.push_back('}');
    return out;
}

} // namespace ulvek
