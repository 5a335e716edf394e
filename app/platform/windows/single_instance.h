#pragma once

#include <windows.h>

// One running copy of the program: the first start holds a named mutex for as long as its message
// loop runs; a later start finds the first one's main window, brings it forward and leaves.
namespace ulvek::windows {

inline constexpr wchar_t singleInstanceMutexName[] = L"UlvekSingleInstance";
inline constexpr wchar_t mainWindowTitle[] = L"Ulvek";
// The window property that tells our main window from any other top-level window titled "Ulvek".
// The toolkit picks the window class name, so the class cannot be what a second start looks for.
inline constexpr wchar_t mainWindowMark[] = L"UlvekMainWindow";

// The named mutex, created owned. It is released and closed when the object goes.
class SingleInstance {
public:
    explicit SingleInstance(const wchar_t* name = singleInstanceMutexName);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when the mutex already existed, that is another copy holds it. A mutex that cannot be made
    // at all counts as no other copy: the program goes on as the first.
    bool anotherInstanceRuns() const { return existed_; }

private:
    HANDLE mutex_ = nullptr;
    bool existed_ = false;
};

// Marks `window` as the main window that later starts look for. False when the mark cannot be set.
bool markMainWindow(HWND window);
// Takes the mark off again, as a window must before it is destroyed.
void unmarkMainWindow(HWND window);

// The first top-level window, visible or not, titled "Ulvek" and carrying the mark; null when none.
HWND findMainWindow();

// Restores `window` when it is minimised, then brings it to the foreground.
void bringToFront(HWND window);

// What a later start does: brings the first copy's window forward when there is one. Gives whether a
// window was found; the program ends with exit code 0 either way.
bool handOverToFirstInstance();

} // namespace ulvek::windows
