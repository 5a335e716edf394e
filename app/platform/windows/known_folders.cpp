#include "platform/windows/known_folders.h"

#include "platform/application_folder.h"
#include "platform/windows/version_info.h"
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace ulvek::windows {

namespace {

std::string knownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    // The buffer is Windows's to allocate and ours to free, even when the call fails.
    std::string folder = SUCCEEDED(result) && path ? toUtf8(path) : std::string();
    CoTaskMemFree(path);
    return folder;
}

} // namespace

std::string documentsFolder()
{
    return knownFolder(FOLDERID_Documents);
}

std::string roamingAppDataFolder()
{
    return knownFolder(FOLDERID_RoamingAppData);
}

bool createFolders(const std::string& path)
{
    const std::wstring wide = toWide(path);
    if (wide.empty())
        return false;
    const int result = SHCreateDirectoryExW(nullptr, wide.c_str(), nullptr);
    if (result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS || result == ERROR_FILE_EXISTS) {
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    return false;
}

std::string currentApplicationDataFolder()
{
    const VersionNames names = runningProgramNames();
    // A folder that cannot be made is still the right place; writing into it reports the failure.
    const auto folder = applicationDataFolder(roamingAppDataFolder(), names.companyName, names.productName,
                                              names.programName, [](const std::string& path) { createFolders(path); });
    return folder.value_or(std::string());
}

} // namespace ulvek::windows
