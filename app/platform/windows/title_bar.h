#pragma once

#include <optional>

#include <windows.h>

// The title bar follows the user's light or dark app theme.
namespace ulvek::windows {

// The user's "AppsUseLightTheme" setting (a DWORD under the current user's
// Software\Microsoft\Windows\CurrentVersion\Themes\Personalize key); nothing when it cannot be read,
// as on older systems or when it was never set.
std::optional<DWORD> appsUseLightTheme();

// Whether title bars should be dark: the setting is 0. Nothing when the setting cannot be read.
std::optional<bool> darkTitleBarWanted();

// Gives the window's title bar the user's app theme. When the setting cannot be read the title bar
// keeps the system's default and this gives false; otherwise it gives whether the window manager took it.
bool applySystemTheme(HWND window);

} // namespace ulvek::windows
