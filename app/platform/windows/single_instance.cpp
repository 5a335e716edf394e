#include "platform/windows/single_instance.h"

#include <cwchar>

namespace ulvek::windows {

SingleInstance::SingleInstance(const wchar_t* name)
{
    mutex_ = CreateMutexW(nullptr, TRUE, name);
    // Read at once: the next call may overwrite it.
    const DWORD error = GetLastError();
    existed_ = mutex_ != nullptr && error == ERROR_ALREADY_EXISTS;
}

SingleInstance::~SingleInstance()
{
    if (!mutex_)
        return;
    // Only the first copy owns it; a later one merely opened it.
    if (!existed_)
        ReleaseMutex(mutex_);
    CloseHandle(mutex_);
}

bool markMainWindow(HWND window)
{
    // Any non-null value will do: a second start only asks whether the property is there.
    return window && SetPropW(window, mainWindowMark, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(1)));
}

void unmarkMainWindow(HWND window)
{
    if (window)
        RemovePropW(window, mainWindowMark);
}

namespace {

bool isMainWindow(HWND window)
{
    // The property first: for another process's window, reading it sends no message, so a copy that
    // hangs cannot hold this one up.
    if (!GetPropW(window, mainWindowMark))
        return false;
    constexpr int titleLength = static_cast<int>(sizeof mainWindowTitle / sizeof mainWindowTitle[0]) - 1;
    wchar_t title[titleLength + 2] = {};
    // One more than the title can hold, so a longer title never looks equal once cut.
    const int length = GetWindowTextW(window, title, titleLength + 2);
    return length == titleLength && std::wmemcmp(title, mainWindowTitle, titleLength) == 0;
}

BOOL CALLBACK takeMainWindow(HWND window, LPARAM found)
{
    if (!isMainWindow(window))
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

} // namespace

HWND findMainWindow()
{
    HWND found = nullptr;
    EnumWindows(takeMainWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

void bringToFront(HWND window)
{
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
}

bool handOverToFirstInstance()
{
    const HWND window = findMainWindow();
    if (!window)
        return false;
    bringToFront(window);
    return true;
}

} // namespace ulvek::windows
