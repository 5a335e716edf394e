/*
 * Reads the user's theme setting from the registry, turns it into a choice of dark or light and
 * hands that to the desktop window manager. A failed read travels up as an empty optional, and the
 * window is then left untouched.
 */
#include "platform/windows/title_bar.h"

#include <dwmapi.h>

namespace ulvek::windows {

namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE, missing from older SDK headers.
constexpr DWORD immersiveDarkModeAttribute = 20;

} // namespace

std::optional<DWORD> appsUseLightTheme()
{
    DWORD value = 0;
    DWORD size = sizeof value;
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

std::optional<bool> darkTitleBarWanted()
{
    const std::optional<DWORD> light = appsUseLightTheme();
    if (!light)
        return std::nullopt;
    return *light == 0;
}

bool applySystemTheme(HWND window)
{
    const std::optional<bool> dark = darkTitleBarWanted();
    if (!dark)
        return false;
    // The attribute is read as a four-byte BOOL, so a one-byte bool would have the wrong size.
    const BOOL value = *dark ? TRUE : FALSE;
    return SUCCEEDED(DwmSetWindowAttribute(window, immersiveDarkModeAttribute, &value, sizeof value));
}

} // namespace ulvek::windows
