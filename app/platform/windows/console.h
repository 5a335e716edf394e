#pragma once

// Where a windowed program's output goes. Started from a console, it writes to that console; started
// under a debugger without one, it gets a console of its own; started normally, it opens none. Output
// that was already sent somewhere (a file, a pipe) stays there.
namespace ulvek::windows {

// Attaches to the parent process's console; when there is none and a debugger is attached, opens a
// console of the program's own (attachDebugConsole). Call once, early, before anything is written.
void attachConsole();

// Opens a new console and points standard output and standard error at it. False, with nothing
// changed, when no console could be made.
bool attachDebugConsole();

} // namespace ulvek::windows
