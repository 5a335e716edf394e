#pragma once

#include <string>

namespace ulvek::windows {

// Names taken from a program's version block (its VERSIONINFO resource) and its file name. Each is
// empty when missing.
struct VersionNames {
    std::string companyName;
    std::string productName;
    // The program's file name without its extension, e.g. "quendle" for C:\...\quendle.exe.
    std::string programName;
};

// The full path of the running program, as UTF-8.
std::string runningProgramPath();

// The version-block names of the running program.
VersionNames runningProgramNames();

} // namespace ulvek::windows
