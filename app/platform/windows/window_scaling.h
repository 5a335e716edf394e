#pragma once

// Window positions and sizes from logical units to the device pixels of a monitor.
namespace ulvek::windows {

// The DPI that is 100 % scaling.
inline constexpr unsigned baseDpi = 96;

struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowRect&) const = default;
};

// Each value times dpi / 96, cut to an integer (toward zero).
WindowRect scaleToDpi(const WindowRect& logical, unsigned dpi);

// The effective DPI of the monitor nearest to the point, in device pixels; 96 when it cannot be told.
unsigned monitorDpiAt(int x, int y);

} // namespace ulvek::windows
