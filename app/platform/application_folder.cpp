/*
 * Turns a company and product name into a per-user data folder path, working on UTF-8 text while
 * measuring lengths in UTF-16 units. applicationDataFolder cleans each name with safeFolderName,
 * joins the parts to the roaming folder and asks the caller's makeFolder to create the result. The
 * decoder underneath accepts malformed bytes as single units, so cleaning and measuring do not
 * fail on bad text.
 */
#include "platform/application_folder.h"

#include <cstdint>
#include <vector>

namespace ulvek::windows {

namespace {

// Lies above 0x10FFFF, the highest value decodeAt accepts, so it cannot be mistaken for a decoded
// character.
constexpr std::uint32_t notACharacter = 0xFFFFFFFF;

struct CodePoint {
    std::size_t offset;
    std::size_t length;
    std::uint32_t value; // notACharacter for a byte outside well-formed UTF-8
};

// Needs offset < text.size(). The bytes C3 A9 give 3 << 6 | 0x29 = 0xE9 with length 2. A failure
// reports length 1, so decoding resumes at the very next byte.
CodePoint decodeAt(std::string_view text, std::size_t offset)
{
    const auto lead = static_cast<unsigned char>(text[offset]);
    if (lead < 0x80)
        return {offset, 1, lead};
    std::size_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0)
        length = 2, value = lead & 0x1F, minimum = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, value = lead & 0x0F, minimum = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, value = lead & 0x07, minimum = 0x10000;
    else
        return {offset, 1, notACharacter};
    if (offset + length > text.size())
        return {offset, 1, notACharacter};
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[offset + k]);
        if ((next & 0xC0) != 0x80)
            return {offset, 1, notACharacter};
        value = value << 6 | (next & 0x3F);
    }
    // Rejects overlong forms, values beyond Unicode and surrogates. C0 AF, for instance, decodes
    // to 0x2F, below the two-byte minimum of 0x80.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {offset, 1, notACharacter};
    return {offset, length, value};
}

std::vector<CodePoint> decode(std::string_view text)
{
    std::vector<CodePoint> points;
    for (std::size_t offset = 0; offset < text.size();) {
        points.push_back(decodeAt(text, offset));
        offset += points.back().length;
    }
    return points;
}

std::size_t utf16Units(const CodePoint& point)
{
    // The marker value is itself above 0x10000, so it has to be excluded first for a malformed
    // byte to count as one unit.
    return point.value != notACharacter && point.value >= 0x10000 ? 2 : 1;
}

// The same set of white space as a Unicode-aware trim.
bool isWhiteSpace(std::uint32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
        (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 ||
        c == 0xFEFF;
}

bool isForbidden(char c)
{
    switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*':
        return true;
    default:
        return false;
    }
}

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

} // namespace

std::optional<std::string> safeFolderName(std::string_view name)
{
    std::string safe(name);
    // Replacing byte by byte cannot damage a longer character, because all bytes of a multi-byte
    // UTF-8 sequence are 0x80 or above.
    for (char& c : safe) {
        if (isForbidden(c))
            c = '_';
    }

    std::vector<CodePoint> points = decode(safe);
    // White space goes before dots, since a dot may only come last once the space is gone: "My:
    // App. " becomes "My_ App".
    while (!points.empty() && isWhiteSpace(points.back().value))
        points.pop_back();
    while (!points.empty() && points.back().value == '.')
        points.pop_back();

    std::size_t units = 0;
    std::size_t end = 0;
    for (const CodePoint& point : points) {
        units += utf16Units(point);
        if (units > folderNameLimit)
            break;
        // Advances only past whole characters, so one needing two units with a single unit left is
        // dropped entirely, not split.
        end = point.offset + point.length;
    }
    if (end == 0)
        return std::nullopt;
    safe.resize(end);
    return safe;
}

std::string fileNameWithoutExtension(std::string_view path)
{
    std::size_t start = path.size();
    while (start > 0 && !isSeparator(path[start - 1]))
        --start;
    std::string_view name = path.substr(start);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    return std::string(name);
}

std::size_t utf16Length(std::string_view utf8)
{
    std::size_t units = 0;
    for (const CodePoint& point : decode(utf8))
        units += utf16Units(point);
    return units;
}

std::optional<std::string> applicationDataFolder(std::string_view roaming, std::string_view company,
                                                 std::string_view product, std::string_view programName,
                                                 const FolderMaker& makeFolder, char separator)
{
    if (roaming.empty())
        return std::nullopt;
    // The program's name stands in only when nothing usable is left of the product's name. If both
    // fail, that level is left out, as an unusable company is.
    std::optional<std::string> productPart = safeFolderName(product);
    if (!productPart)
        productPart = safeFolderName(programName);

    std::string path(roaming);
    for (const std::optional<std::string>& part : {safeFolderName(company), productPart}) {
        if (!part)
            continue;
        // path.back() relies on the check for an empty roaming above. Either kind of slash at the
        // end counts, so no second separator is added.
        if (!isSeparator(path.back()))
            path += separator;
        path += *part;
    }
    // A path at or over the limit is still returned, only without an attempt to create it.
    if (makeFolder && utf16Length(path) < folderPathLimit)
        makeFolder(path);
    return path;
}

} // namespace ulvek::windows
