#pragma once

#include <string>

namespace ulvek::windows {

// The current user's Documents folder (FOLDERID_Documents), as UTF-8; empty when Windows has none.
std::string documentsFolder();

// The current user's roaming application-data folder (FOLDERID_RoamingAppData), as UTF-8; empty
// when Windows has none.
std::string roamingAppDataFolder();

// Creates the folder and any missing parents. True when it exists afterwards.
bool createFolders(const std::string& path);

// This program's own application-data folder: the roaming folder, then the company and product
// names of the running program's version block (see applicationDataFolder), created when missing.
// Empty when there is no roaming folder.
std::string currentApplicationDataFolder();

} // namespace ulvek::windows
