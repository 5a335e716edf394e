/*
 * Scales a rectangle by a DPI and finds the DPI for a point, falling back to baseDpi, which leaves
 * values unscaled.
 */
#include "platform/windows/window_scaling.h"

#include <windows.h>

#include <shellscalingapi.h>

namespace ulvek::windows {

WindowRect scaleToDpi(const WindowRect& logical, unsigned dpi)
{
    const double scale = static_cast<double>(dpi) / baseDpi;
    // At 120 DPI the scale is 1.25, so 101 becomes 126 and -101 becomes -126.
    const auto scaled = [scale](int value) { return static_cast<int>(value * scale); };
    return {scaled(logical.x), scaled(logical.y), scaled(logical.width), scaled(logical.height)};
}

unsigned monitorDpiAt(int x, int y)
{
    const HMONITOR monitor = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = 0;
    UINT dpiY = 0;
    if (!monitor || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) || dpiX == 0)
        return baseDpi;
    return dpiX;
}

} // namespace ulvek::windows
