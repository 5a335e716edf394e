#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The program's command line as the UTF-8 texts the application library takes.
namespace ulvek::windows {

// The most UTF-16 code units of one argument that are converted; the rest is cut off.
inline constexpr std::size_t maxArgumentUnits = 32767;

// One null-terminated UTF-16 argument as UTF-8. Null, empty and not valid UTF-16 (a lone surrogate)
// all give an empty text. Only the first maxArgumentUnits units are taken, one fewer when the cut
// would fall between the two halves of a surrogate pair.
std::string argumentToUtf8(const wchar_t* argument);

// The arguments after the program's name, split with the shell's rules, in order. An argument that
// does not convert is kept in its place as an empty text. Nothing when the line cannot be split.
std::vector<std::string> entryArguments(const wchar_t* commandLine);

// The same for this process's own command line.
std::vector<std::string> entryArguments();

} // namespace ulvek::windows
