/*
 * Splits a command line by the shell's rules and turns each argument after the first into UTF-8.
 * The overload without parameters feeds the process's own line to the other, which passes each
 * piece through argumentToUtf8.
 */
#include "platform/windows/command_line.h"

#include <cwchar>

#include <windows.h>

#include <shellapi.h>

namespace ulvek::windows {

std::string argumentToUtf8(const wchar_t* argument)
{
    if (!argument)
        return {};
    // The bounded scan stops at maxArgumentUnits, so when it gives exactly that, argument[length]
    // is still the next unit or the terminator.
    std::size_t length = wcsnlen(argument, maxArgumentUnits);
    // Cutting a pair in two would leave a lone surrogate, and the whole argument would be lost.
    if (length == maxArgumentUnits && IS_HIGH_SURROGATE(argument[length - 1]) && IS_LOW_SURROGATE(argument[length]))
        --length;
    if (length == 0)
        return {};
    const int units = static_cast<int>(length);
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argument, units, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argument, units, out.data(), size, nullptr, nullptr) != size)
        return {};
    return out;
}

std::vector<std::string> entryArguments(const wchar_t* commandLine)
{
    int count = 0;
    wchar_t** split = CommandLineToArgvW(commandLine, &count);
    if (!split)
        return {};
    std::vector<std::string> arguments;
    // The first is the program's own name.
    for (int i = 1; i < count; ++i)
        arguments.push_back(argumentToUtf8(split[i]));
    // CommandLineToArgvW puts the pointers and their texts in one block, so a single free releases
    // both, once the texts are converted.
    LocalFree(split);
    return arguments;
}

std::vector<std::string> entryArguments()
{
    return entryArguments(GetCommandLineW());
}

} // namespace ulvek::windows
