/*
 * Finds the running program's path and reads the company and product names from its version block.
 * The path comes first, since it gives both the program name and the file to query. Each later
 * step needs the one before it, and a failure returns the names gathered so far.
 */
#include "platform/windows/version_info.h"

#include "platform/application_folder.h"
#include "platform/windows/wide_text.h"

#include <cwchar>
#include <vector>

#include <windows.h>

namespace ulvek::windows {

namespace {

std::wstring moduleFileName()
{
    // Long paths do not fit MAX_PATH; grow until the name is not cut.
    std::vector<wchar_t> buffer(MAX_PATH);
    // A cut name returns the full buffer size, so only a smaller length is complete. The size
    // doubles from 260 up to 16640; the next, 33280, ends the loop with an empty name.
    while (buffer.size() <= 32768) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size())
            return std::wstring(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
    return {};
}

std::wstring queryString(const std::vector<unsigned char>& block, const std::wstring& key)
{
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), key.c_str(), &value, &length) || !value || length == 0)
        return {};
    // The length counts characters and may or may not include the terminating null.
    const auto* text = static_cast<const wchar_t*>(value);
    return std::wstring(text, wcsnlen(text, length));
}

} // namespace

std::string runningProgramPath()
{
    return toUtf8(moduleFileName());
}

VersionNames runningProgramNames()
{
    VersionNames names;
    const std::wstring path = moduleFileName();
    if (path.empty())
        return names;
    // Set before the version block is touched, so the early returns below still deliver it.
    names.programName = fileNameWithoutExtension(toUtf8(path));

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0)
        return names;
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()))
        return names;

    struct Translation {
        WORD language;
        WORD codePage;
    };
    void* table = nullptr;
    UINT tableLength = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &table, &tableLength) || !table)
        return names;

    // The first translation that holds a name gives it.
    const auto* translations = static_cast<const Translation*>(table);
    // The table length is in bytes and an entry takes four, so 8 bytes hold two translations.
    const std::size_t count = tableLength / sizeof(Translation);
    for (std::size_t i = 0; i < count; ++i) {
        wchar_t prefix[64];
        // The block's keys spell both numbers as four hex digits: language 0x0409 with code page
        // 0x04B0 gives "040904b0".
        swprintf(prefix, sizeof prefix / sizeof prefix[0], L"\\StringFileInfo\\%04x%04x\\",
                 static_cast<unsigned>(translations[i].language), static_cast<unsigned>(translations[i].codePage));
        // Each name is filled separately, so the two may come from different translations.
        if (names.companyName.empty())
            names.companyName = toUtf8(queryString(block, prefix + std::wstring(L"CompanyName")));
        if (names.productName.empty())
            names.productName = toUtf8(queryString(block, prefix + std::wstring(L"ProductName")));
    }
    return names;
}

} // namespace ulvek::windows
