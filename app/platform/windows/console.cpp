#include "platform/windows/console.h"

#include <cstdio>
#include <ios>

#include <io.h>
#include <windows.h>

namespace ulvek::windows {

namespace {

// A standard handle that leads somewhere: the program was started with its output redirected.
bool leadsSomewhere(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

bool reopenOnConsole(std::FILE* stream)
{
    std::FILE* reopened = nullptr;
    // Some C runtimes report success without reopening a stream that had no file behind it; the
    // stream given back tells.
    return freopen_s(&reopened, "CONOUT$", "w", stream) == 0 && reopened == stream;
}

} // namespace

void attachConsole()
{
    // A windowed program's C streams were set up at start from the handles it was given; after attaching
    // they still lead nowhere unless reopened. Ones that were given somewhere to go are kept.
    const bool outputKept = leadsSomewhere(STD_OUTPUT_HANDLE);
    const bool errorKept = leadsSomewhere(STD_ERROR_HANDLE);
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        bool reopened = false;
        if (!outputKept)
            reopened = reopenOnConsole(stdout) || reopened;
        if (!errorKept)
            reopened = reopenOnConsole(stderr) || reopened;
        if (reopened)
            std::ios::sync_with_stdio();
        return;
    }
    if (IsDebuggerPresent())
        attachDebugConsole();
}

bool attachDebugConsole()
{
    if (!AllocConsole())
        return false;
    if (!reopenOnConsole(stdout))
        _dup2(_fileno(stdout), 1);
    if (!reopenOnConsole(stderr))
        _dup2(_fileno(stdout), 2);
    // The C++ streams follow the reopened C ones.
    std::ios::sync_with_stdio();
    return true;
}

} // namespace ulvek::windows
