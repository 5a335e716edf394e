// A stand-in for the runner: built as "quendle.exe" with the runner's own resource script (icon,
// manifest, version block) and the runner's Win32 start-up pieces, minus Qt. The tests start it as a
// user would start the program; the first argument says what to show of itself:
//   instance <event>  the single-instance step; as the first copy, opens a minimised main window, sets
//                     the named event and runs until the window is closed
//   arguments         writes its entry arguments, each as "<byte count>:<bytes>" on a line
//   console <report>  sets up its console, writes a line to standard output and one to standard error,
//                     then writes to the report file whether it has a console now
//   from-console <report> <screen> [<output>]
//                     stands in for a console window: opens a console, starts "console <report>" in it
//                     (its output sent to the output file when one is named), and writes the console's
//                     text to the screen file
//   from-desktop <report>
//                     stands in for the desktop: starts "console <report>" from a process without a console
//   under-debugger <report>
//                     starts "console <report>" as its debugger, without a console
//   names             writes the version-block names the application reads of the running program
#include "platform/windows/command_line.h"
#include "platform/windows/console.h"
#include "platform/windows/single_instance.h"
#include "platform/windows/title_bar.h"
#include "platform/windows/version_info.h"
#include "platform/windows/wide_text.h"

#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

using namespace ulvek::windows;

namespace {

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        unmarkMainWindow(window);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void writeFile(const std::string& path, const std::string& text)
{
    if (std::FILE* file = _wfopen(toWide(path).c_str(), L"wb")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

bool hasConsole()
{
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(console);
    return true;
}

// Starts this program again with "console <report>" and waits for it: with its standard output and
// error sent to `output` when that is named, as its debugger when asked (answering every debug event
// until it has ended).
bool startConsoleChild(const std::string& report, bool debugged, const std::string& output = {})
{
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    const std::wstring program(path.data(), length);
    std::wstring commandLine = L"\"" + program + L"\" console \"" + toWide(report) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!output.empty()) {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        file = CreateFileW(toWide(output).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = file;
        startup.hStdError = file;
    }
    PROCESS_INFORMATION process{};
    // A windowed program never shares its parent's console on Windows, but wine would hand it one;
    // detached, it starts without one as on Windows and has to attach itself.
    const DWORD flags = DETACHED_PROCESS | (debugged ? DEBUG_ONLY_THIS_PROCESS : 0);
    const bool started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, !output.empty(), flags,
                                        nullptr, nullptr, &startup, &process);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (!started)
        return false;
    if (debugged) {
        DEBUG_EVENT event{};
        while (WaitForDebugEvent(&event, 60000)) {
            // Files the debug events hand over are the debugger's to close.
            if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && event.u.CreateProcessInfo.hFile)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile)
                CloseHandle(event.u.LoadDll.hFile);
            const bool ended = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
            const DWORD status = event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
                    event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT
                ? DBG_EXCEPTION_NOT_HANDLED
                : DBG_CONTINUE;
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
            if (ended)
                break;
        }
    }
    const bool ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ended;
}

// The text of the console's first rows, each cut at its last non-blank.
std::string consoleText()
{
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return {};
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(console, &info);
    const SHORT width = info.dwSize.X > 0 ? info.dwSize.X : 80;
    std::wstring text;
    for (SHORT row = 0; row < 10; ++row) {
        std::wstring line(static_cast<std::size_t>(width), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(console, line.data(), static_cast<DWORD>(width), COORD{0, row}, &read);
        line.resize(read);
        line.erase(line.find_last_not_of(L' ') + 1);
        if (!line.empty())
            text += line + L"\n";
    }
    CloseHandle(console);
    return toUtf8(text);
}

int runAsInstance(const std::string& readyEvent)
{
    SingleInstance instance;
    if (instance.anotherInstanceRuns()) {
        const bool found = handOverToFirstInstance();
        std::printf("second, %s\n", found ? "window found" : "no window");
        return 0;
    }
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"UlvekRunnerStandIn";
    if (!RegisterClassW(&windowClass))
        return 2;
    const HWND window = CreateWindowExW(0, windowClass.lpszClassName, mainWindowTitle, WS_OVERLAPPEDWINDOW, 10, 10, 640,
                                        360, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!window || !markMainWindow(window))
        return 1;
    applySystemTheme(window);
    ShowWindow(window, SW_SHOWMINIMIZED);
    std::printf("first\n");
    std::fflush(stdout);
    if (const HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, toWide(readyEvent).c_str())) {
        SetEvent(ready);
        CloseHandle(ready);
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    const std::vector<std::string> arguments = entryArguments();
    const std::string mode = arguments.empty() ? std::string() : arguments[0];

    if (mode == "instance" && arguments.size() == 2)
        return runAsInstance(arguments[1]);
    if (mode == "arguments") {
        for (const std::string& argument : arguments)
            std::printf("%zu:%s\n", argument.size(), argument.c_str());
        return 0;
    }
    if (mode == "console" && arguments.size() == 2) {
        attachConsole();
        std::printf("to standard output\n");
        std::fflush(stdout);
        std::fprintf(stderr, "to standard error\n");
        std::fflush(stderr);
        writeFile(arguments[1], hasConsole() ? "console" : "no console");
        return 0;
    }
    if (mode == "from-console" && (arguments.size() == 3 || arguments.size() == 4)) {
        FreeConsole();
        if (!AllocConsole())
            return 1;
        // As in a console window, the console is what the standard handles lead to.
        const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, 0, nullptr);
        SetStdHandle(STD_OUTPUT_HANDLE, console);
        SetStdHandle(STD_ERROR_HANDLE, console);
        if (!startConsoleChild(arguments[1], false, arguments.size() == 4 ? arguments[3] : std::string()))
            return 1;
        writeFile(arguments[2], consoleText());
        return 0;
    }
    if (mode == "from-desktop" && arguments.size() == 2) {
        FreeConsole();
        return startConsoleChild(arguments[1], false) ? 0 : 1;
    }
    if (mode == "under-debugger" && arguments.size() == 2) {
        FreeConsole();
        return startConsoleChild(arguments[1], true) ? 0 : 1;
    }
    if (mode == "names") {
        const VersionNames names = runningProgramNames();
        std::printf("%s\n%s\n%s\n", names.companyName.c_str(), names.productName.c_str(), names.programName.c_str());
        return 0;
    }
    return 3;
}
