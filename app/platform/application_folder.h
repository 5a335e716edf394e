#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Naming the program's own application-data folder. Pure and portable (no Win32, no Qt), so the
// rules can be built and checked anywhere; making the folder is left to the caller's function.
namespace ulvek::windows {

#ifdef _WIN32
inline constexpr char nativeSeparator = '\\';
#else
inline constexpr char nativeSeparator = '/';
#endif

// Folder paths must stay below this length, in UTF-16 units, for Windows to make them.
inline constexpr std::size_t folderPathLimit = 261;
// The longest folder name, in UTF-16 units.
inline constexpr std::size_t folderNameLimit = 255;

// A name Windows accepts as one folder: each of < > : " / \ | ? * becomes "_", trailing white space
// and then trailing dots go, and the rest is cut to 255 UTF-16 units without splitting a character.
// Nothing when no name is left.
std::optional<std::string> safeFolderName(std::string_view name);

// The last component of a path (after "\" or "/") without its extension; a leading dot alone is
// not an extension.
std::string fileNameWithoutExtension(std::string_view path);

// The length of a UTF-8 text in UTF-16 units, as Windows counts path lengths. A byte that is not
// part of well-formed UTF-8 counts as one unit.
std::size_t utf16Length(std::string_view utf8);

using FolderMaker = std::function<void(const std::string& path)>;

// roaming/company/product, each name made safe. Without a company name the product name stands
// alone; without a product name the program's name stands instead. `makeFolder` (when given) is
// asked to create the folder with its parents, but only for a path shorter than 261 UTF-16 units.
// Nothing when there is no roaming folder.
std::optional<std::string> applicationDataFolder(std::string_view roaming, std::string_view company,
                                                 std::string_view product, std::string_view programName,
                                                 const FolderMaker& makeFolder = {}, char separator = nativeSeparator);

} // namespace ulvek::windows
