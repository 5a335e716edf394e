/*
 * Converts between UTF-8 and UTF-16 in two passes: the first asks Windows for the output length,
 * the second fills a string of exactly that size. Input lengths go through checkedLength, because
 * the Windows calls take an int.
 */
#include "platform/windows/wide_text.h"

#include <climits>
#include <stdexcept>

#include <windows.h>

namespace ulvek::windows {

namespace {

int checkedLength(std::size_t size)
{
    if (size > static_cast<std::size_t>(INT_MAX))
        throw std::length_error("text too long to convert");
    return static_cast<int>(size);
}

} // namespace

std::wstring toWide(std::string_view utf8)
{
    // Windows treats a zero input length as an error, so empty text is answered before the call.
    if (utf8.empty())
        return {};
    const int inLength = checkedLength(utf8.size());
    const int outLength = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLength, nullptr, 0);
    if (outLength <= 0)
        return {};
    std::wstring out(static_cast<std::size_t>(outLength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLength, out.data(), outLength);
    return out;
}

std::string toUtf8(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    const int inLength = checkedLength(wide.size());
    const int outLength = WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLength, nullptr, 0, nullptr, nullptr);
    if (outLength <= 0)
        return {};
    std::string out(static_cast<std::size_t>(outLength), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLength, out.data(), outLength, nullptr, nullptr);
    return out;
}

} // namespace ulvek::windows
