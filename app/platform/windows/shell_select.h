#pragma once

#include <string>

namespace ulvek::windows {

// Opens an Explorer window on the file's folder with the file selected; the file itself is never
// opened or run. Asked of the shell by item id list rather than by an "explorer /select,<path>"
// command line, which Explorer splits at commas. `utf8Path` must be an absolute path ("C:\..." or
// "\\server\share\..."); "/" counts as "\". False when the path is not such a path, names nothing
// that exists, or the shell refuses. Initialises COM on the calling thread when it is not yet, and
// leaves the thread's COM as it found it.
bool showInExplorer(const std::string& utf8Path);

} // namespace ulvek::windows
