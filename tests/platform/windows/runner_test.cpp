// The runner's Win32 start-up pieces, in this process and in a stand-in for the runner built with the
// runner's own resources (runner_stand_in.cpp, "runner\quendle.exe" beside this program).
#include "temp_folder.h"
#include "test_runner.h"

#include "platform/windows/com_apartment.h"
#include "platform/windows/command_line.h"
#include "platform/windows/single_instance.h"
#include "platform/windows/title_bar.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/window_scaling.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

using namespace ulvek::windows;
using test::TempFolder;

namespace {

// Generous limits for a process to start and end under wine; nothing is measured against them.
constexpr DWORD processLimitMs = 60000;

std::wstring folderOfThisProgram()
{
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    std::wstring full(path.data(), length);
    return full.substr(0, full.find_last_of(L'\\'));
}

std::wstring standInPath()
{
    return folderOfThisProgram() + L"\\runner\\quendle.exe";
}

std::string readFile(const std::wstring& path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        text.append(buffer, read);
    CloseHandle(file);
    return text;
}

// The lines of a text the C runtime wrote in text mode.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// One start of the stand-in, its standard output and error sent to files.
class StandIn {
public:
    explicit StandIn(const std::wstring& arguments)
    {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        const auto open = [&](const std::wstring& path) {
            return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        };
        const HANDLE output = open(outputPath());
        const HANDLE errors = open(errorsPath());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = errors;
        std::wstring commandLine = L"\"" + standInPath() + L"\" " + arguments;
        started_ = CreateProcessW(standInPath().c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &startup, &process_);
        CloseHandle(output);
        CloseHandle(errors);
    }
    ~StandIn()
    {
        if (started_) {
            if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
                TerminateProcess(process_.hProcess, 99);
                WaitForSingleObject(process_.hProcess, processLimitMs);
            }
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
        DeleteFileW(outputPath_.c_str());
        DeleteFileW(errorsPath_.c_str());
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    bool started() const { return started_; }
    DWORD id() const { return process_.dwProcessId; }
    // Its exit code once it has ended; nothing when it was not started or does not end in time.
    std::optional<DWORD> exitCode(DWORD waitMs = processLimitMs) const
    {
        if (!started_ || WaitForSingleObject(process_.hProcess, waitMs) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }
    bool running() const { return started_ && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }
    void kill() const { TerminateProcess(process_.hProcess, 99); }
    std::string output() const { return readFile(outputPath()); }
    std::string errors() const { return readFile(errorsPath()); }

private:
    // Files of their own, named by the system: two folders made within the same tick would share a name.
    static std::wstring freshFile()
    {
        wchar_t folder[MAX_PATH + 1];
        wchar_t path[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, folder);
        GetTempFileNameW(folder, L"ulv", 0, path);
        return path;
    }
    const std::wstring& outputPath() const { return outputPath_; }
    const std::wstring& errorsPath() const { return errorsPath_; }

    std::wstring outputPath_ = freshFile();
    std::wstring errorsPath_ = freshFile();
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

// A first copy of the stand-in: started, and waited for until its window is up.
struct FirstCopy {
    std::wstring eventName =
        L"UlvekRunnerTestReady-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    StandIn process{L"instance " + eventName};

    ~FirstCopy() { CloseHandle(ready); }
    bool up() const { return process.started() && WaitForSingleObject(ready, processLimitMs) == WAIT_OBJECT_0; }
};

DWORD ownerOf(HWND window)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

// Top-level windows made in this process for a test, destroyed with it.
class TestWindows {
public:
    TestWindows()
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = className;
        RegisterClassW(&windowClass);
    }
    ~TestWindows()
    {
        for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
            DestroyWindow(*it);
        UnregisterClassW(className, GetModuleHandleW(nullptr));
    }
    TestWindows(const TestWindows&) = delete;
    TestWindows& operator=(const TestWindows&) = delete;

    HWND make(const wchar_t* title, bool marked, HWND parent = nullptr)
    {
        const DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPEDWINDOW;
        const HWND window = CreateWindowExW(0, className, title, style, 10, 10, 320, 200, parent, nullptr,
                                            GetModuleHandleW(nullptr), nullptr);
        if (window && marked)
            markMainWindow(window);
        if (window && !parent)
            ShowWindow(window, SW_SHOWNORMAL);
        windows_.push_back(window);
        return window;
    }

private:
    static constexpr const wchar_t* className = L"UlvekRunnerTestWindow";
    std::vector<HWND> windows_;
};

// Keeps the user's theme setting as it was before the test.
class ThemeSettingKept {
public:
    ThemeSettingKept() : before_(appsUseLightTheme()) { }
    ~ThemeSettingKept()
    {
        if (before_)
            setDword(*before_);
        else
            remove();
    }
    ThemeSettingKept(const ThemeSettingKept&) = delete;
    ThemeSettingKept& operator=(const ThemeSettingKept&) = delete;

    static constexpr const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    static constexpr const wchar_t* name = L"AppsUseLightTheme";

    static bool setDword(DWORD value) { return set(REG_DWORD, &value, sizeof value); }
    static bool setQword(ULONGLONG value) { return set(REG_QWORD, &value, sizeof value); }
    static bool setText(const std::wstring& value)
    {
        return set(REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    static void remove() { RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name); }

private:
    static bool set(DWORD type, const void* data, DWORD size)
    {
        return RegSetKeyValueW(HKEY_CURRENT_USER, key, name, type, data, size) == ERROR_SUCCESS;
    }

    std::optional<DWORD> before_;
};

std::string repeated(char c, std::size_t count)
{
    return std::string(count, c);
}

} // namespace

TEST(argumentsConvertToUtf8)
{
    const std::wstring car = L"\U0001F697"; // two UTF-16 units, four UTF-8 bytes
    const std::string carUtf8 = "\xf0\x9f\x9a\x97";
    const std::wstring longest(maxArgumentUnits, L'a');
    struct Case {
        const char* name;
        std::wstring argument;
        std::string expected;
    };
    const Case cases[] = {
        {"empty", L"", ""},
        {"plain", L"plain", "plain"},
        {"with spaces", L"with spaces", "with spaces"},
        {"non-ASCII", L"Gr\u00fc\u00dfe \u20ac " + car,
         "Gr\xc3\xbc\xc3\x9f"
         "e \xe2\x82\xac " +
             carUtf8},
        {"lone high surrogate",
         L"a\xD800"
         L"b",
         ""},
        {"lone low surrogate", L"\xDC00", ""},
        {"halves the wrong way round", L"\xDC00\xD800", ""},
        {"exactly the longest", longest, repeated('a', maxArgumentUnits)},
        {"longer than the longest is cut", longest + L"bbbb", repeated('a', maxArgumentUnits)},
        {"cut after a three-byte character", std::wstring(maxArgumentUnits - 1, L'a') + L"\u20ac\u20ac",
         repeated('a', maxArgumentUnits - 1) + "\xe2\x82\xac"},
        {"a pair that just fits", std::wstring(maxArgumentUnits - 2, L'a') + car,
         repeated('a', maxArgumentUnits - 2) + carUtf8},
        // Cut between its halves the pair would be a lone surrogate and lose the whole argument.
        {"a pair across the cut", std::wstring(maxArgumentUnits - 1, L'a') + car + L"b",
         repeated('a', maxArgumentUnits - 1)},
    };
    for (const Case& c : cases)
        CHECK_EQ(argumentToUtf8(c.argument.c_str()), c.expected, c.name);
    CHECK_EQ(argumentToUtf8(nullptr), std::string(), "no text");
}

TEST(entryArgumentsSplitWithTheShellsRulesAndDropTheProgram)
{
    const std::wstring longArgument(40000, L'x');
    struct Case {
        const char* name;
        std::wstring commandLine;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"program only", L"quendle.exe", {}},
        {"program in quotes", L"\"C:\\Program Files\\Ulvek\\quendle.exe\"", {}},
        {"plain, in order", L"quendle.exe one two three", {"one", "two", "three"}},
        {"quoted with spaces",
         L"\"C:\\Program Files\\Ulvek\\quendle.exe\" \"with spaces\" after",
         {"with spaces", "after"}},
        {"empty quoted", L"quendle.exe \"\" x", {"", "x"}},
        {"escaped quote", L"quendle.exe a\\\"b \"c \\\"d\\\"\"", {"a\"b", "c \"d\""}},
        {"backslashes kept", L"quendle.exe C:\\Users\\me\\ \"C:\\dir\\\\\"", {"C:\\Users\\me\\", "C:\\dir\\"}},
        {"non-ASCII",
         L"quendle.exe Gr\u00fc\u00dfe \U0001F697",
         {"Gr\xc3\xbc\xc3\x9f"
          "e",
          "\xf0\x9f\x9a\x97"}},
        // Not valid UTF-16: an empty text in its place, the others unchanged.
        {"lone surrogate kept in place", L"quendle.exe before \xD800 after", {"before", "", "after"}},
        {"longer than the longest is cut",
         L"quendle.exe " + longArgument + L" next",
         {repeated('x', maxArgumentUnits), "next"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> arguments = entryArguments(c.commandLine.c_str());
        CHECK_EQ(arguments.size(), c.expected.size(), c.name);
        for (std::size_t i = 0; i < arguments.size() && i < c.expected.size(); ++i)
            CHECK_EQ(arguments[i], c.expected[i], std::string(c.name) + ", argument " + std::to_string(i));
    }
}

// End to end: the command line a started program really gets.
TEST(startedProgramGetsItsArgumentsAfterItsName)
{
    StandIn run(L"arguments plain \"with spaces\" Gr\u00fc\u00dfe \xD800 \"\" last");
    CHECK(run.started());
    CHECK_EQ(run.exitCode(), std::optional<DWORD>(0));
    const std::vector<std::string> expected = {"arguments",
                                               "plain",
                                               "with spaces",
                                               "Gr\xc3\xbc\xc3\x9f"
                                               "e",
                                               "",
                                               "",
                                               "last"};
    std::vector<std::string> expectedLines;
    for (const std::string& argument : expected)
        expectedLines.push_back(std::to_string(argument.size()) + ":" + argument);
    const std::vector<std::string> lines = linesOf(run.output());
    CHECK_EQ(lines.size(), expectedLines.size(), run.output());
    for (std::size_t i = 0; i < lines.size() && i < expectedLines.size(); ++i)
        CHECK_EQ(lines[i], expectedLines[i], "argument " + std::to_string(i));
}

TEST(windowScalesWithTheMonitorsDpi)
{
    const WindowRect logical{10, 10, 1280, 720};
    const std::pair<unsigned, WindowRect> cases[] = {
        {96, {10, 10, 1280, 720}},   {120, {12, 12, 1600, 900}},  {144, {15, 15, 1920, 1080}},
        {168, {17, 17, 2240, 1260}}, {192, {20, 20, 2560, 1440}}, {72, {7, 7, 960, 540}},
    };
    for (const auto& [dpi, expected] : cases) {
        const WindowRect scaled = scaleToDpi(logical, dpi);
        const std::string name = std::to_string(dpi) + " DPI";
        CHECK_EQ(scaled.x, expected.x, name);
        CHECK_EQ(scaled.y, expected.y, name);
        CHECK_EQ(scaled.width, expected.width, name);
        CHECK_EQ(scaled.height, expected.height, name);
    }
    // The real monitor under the origin; wine's has the usual 96.
    const unsigned dpi = monitorDpiAt(10, 10);
    CHECK(dpi >= 72 && dpi <= 480, std::to_string(dpi));
}

TEST(comApartmentIsSingleThreadedAndLeftAgain)
{
    struct Outcome {
        bool entered = false;
        HRESULT multithreadedInside = S_OK;
        HRESULT multithreadedAfter = E_FAIL;
        bool enteredInsideAnother = true;
    } outcome;
    const auto body = [](void* parameter) -> DWORD {
        auto& out = *static_cast<Outcome*>(parameter);
        {
            ComApartment apartment;
            out.entered = apartment.entered();
            // Asking for the other kind of apartment now is refused.
            out.multithreadedInside = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            if (SUCCEEDED(out.multithreadedInside))
                CoUninitialize();
        }
        // Left again: the thread is free to choose.
        out.multithreadedAfter = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        {
            ComApartment inside;
            out.enteredInsideAnother = inside.entered();
        }
        if (SUCCEEDED(out.multithreadedAfter))
            CoUninitialize();
        return 0;
    };
    const HANDLE thread = CreateThread(nullptr, 0, body, &outcome, 0, nullptr);
    CHECK(thread != nullptr);
    CHECK(WaitForSingleObject(thread, processLimitMs) == WAIT_OBJECT_0);
    CloseHandle(thread);
    CHECK(outcome.entered);
    CHECK_EQ(outcome.multithreadedInside, RPC_E_CHANGED_MODE);
    CHECK_EQ(outcome.multithreadedAfter, S_OK);
    CHECK(!outcome.enteredInsideAnother, "a thread already in another apartment stays in it");
}

TEST(titleBarFollowsTheAppsThemeSetting)
{
    ThemeSettingKept kept;
    TestWindows windows;
    const HWND window = windows.make(L"Theme", false);
    CHECK(window != nullptr);

    struct Case {
        const char* name;
        bool (*set)();
        std::optional<bool> dark;
    };
    const Case cases[] = {
        {"0 is dark", [] { return ThemeSettingKept::setDword(0); }, true},
        {"1 is light", [] { return ThemeSettingKept::setDword(1); }, false},
        {"any other number is light", [] { return ThemeSettingKept::setDword(2); }, false},
        {"missing",
         [] {
             ThemeSettingKept::remove();
             return true;
         },
         std::nullopt},
        {"text, not a number", [] { return ThemeSettingKept::setText(L"0"); }, std::nullopt},
        {"64-bit number", [] { return ThemeSettingKept::setQword(0); }, std::nullopt},
    };
    for (const Case& c : cases) {
        CHECK(c.set(), c.name);
        CHECK_EQ(darkTitleBarWanted(), c.dark, c.name);
        // Nothing is asked of the window manager when there is nothing to follow.
        CHECK_EQ(applySystemTheme(window), c.dark.has_value(), c.name);
    }
}

TEST(mainWindowIsFoundByTitleAndMarkAndRestored)
{
    TestWindows windows;
    const HWND unmarked = windows.make(L"Ulvek", false);
    windows.make(L"Ulvek", true, unmarked); // a child, not a top-level window
    windows.make(L"Ulvek 2", true);
    windows.make(L"Ulve", true);
    windows.make(L"", true);
    const HWND main = windows.make(L"Ulvek", true);
    CHECK(main != nullptr);
    ShowWindow(main, SW_MINIMIZE);
    CHECK(IsIconic(main), "minimised before the hand-over");

    CHECK(findMainWindow() == main);
    CHECK(handOverToFirstInstance());
    CHECK(!IsIconic(main), "restored");
    CHECK(IsWindowVisible(main));
    CHECK(GetForegroundWindow() == main, "in front");

    // Not minimised: brought to the front as it is.
    ShowWindow(main, SW_MAXIMIZE);
    SetForegroundWindow(unmarked);
    bringToFront(main);
    CHECK(IsZoomed(main), "stays maximised");
    CHECK(GetForegroundWindow() == main, "in front");

    unmarkMainWindow(main);
    CHECK(findMainWindow() == nullptr, "unmarked");
    markMainWindow(main);
    CHECK(findMainWindow() == main, "marked again");
    DestroyWindow(main);
    CHECK(findMainWindow() == nullptr, "only decoys left");
    CHECK(!handOverToFirstInstance());
}

// Two starts: the second finds the mutex taken, restores the first one's minimised window, brings it to
// the front and leaves with 0; once the first has gone the next start is the first again.
TEST(laterStartHandsOverToTheFirstCopyAndLeaves)
{
    {
        FirstCopy first;
        CHECK(first.up(), "the first copy opened its window");
        const HWND window = findMainWindow();
        CHECK(window != nullptr);
        CHECK_EQ(ownerOf(window), first.process.id());
        CHECK(IsIconic(window), "the first copy's window starts minimised");

        StandIn second(L"instance unused");
        CHECK_EQ(second.exitCode(), std::optional<DWORD>(0));
        CHECK_EQ(second.output(), std::string("second, window found\r\n"));
        CHECK(!IsIconic(window), "restored by the second start");
        CHECK(IsWindowVisible(window));
        CHECK(GetForegroundWindow() == window, "in front");
        CHECK(first.process.running());

        // Closing the window ends the first copy's message loop; it releases the mutex as it goes.
        PostMessageW(window, WM_CLOSE, 0, 0);
        CHECK_EQ(first.process.exitCode(), std::optional<DWORD>(0));
        CHECK_EQ(first.process.output(), std::string("first\r\n"));
    }
    FirstCopy next;
    CHECK(next.up(), "the next start is the first copy");
    CHECK(next.process.running());
}

TEST(laterStartLeavesWithZeroWhenTheFirstHasNoWindowYet)
{
    {
        // This process as a first copy that is still starting: the mutex is held, no window is up.
        SingleInstance starting;
        CHECK(!starting.anotherInstanceRuns());
        StandIn second(L"instance unused");
        CHECK_EQ(second.exitCode(), std::optional<DWORD>(0));
        CHECK_EQ(second.output(), std::string("second, no window\r\n"));
        // Another object in the same process counts as another start too.
        SingleInstance again;
        CHECK(again.anotherInstanceRuns());
    }
    FirstCopy next;
    CHECK(next.up(), "released: the next start is the first copy");
}

TEST(mutexOfACopyThatWasKilledDoesNotKeepTheNextOut)
{
    {
        FirstCopy first;
        CHECK(first.up());
        first.process.kill();
        CHECK(first.process.exitCode().has_value());
    }
    FirstCopy next;
    CHECK(next.up(), "the next start is the first copy");
}

// Started from a console, the program writes to it; started with its output sent to a file, the file
// gets it even though a console is at hand; started from the desktop, no console opens; started under a
// debugger without a console, one of its own opens.
TEST(outputGoesWhereTheProgramWasStartedFrom)
{
    const TempFolder folder;
    const auto quoted = [&](const wchar_t* name) { return L" \"" + folder.path + L"\\" + name + L"\""; };
    struct Case {
        const char* name;
        std::wstring arguments;
        std::string console;
        std::string screen;
        std::string file;
    };
    const Case cases[] = {
        {"from a console", L"from-console" + quoted(L"report") + quoted(L"screen"), "console",
         "to standard output\nto standard error\n", ""},
        {"from a console, output sent to a file",
         L"from-console" + quoted(L"report") + quoted(L"screen") + quoted(L"file"), "console", "",
         "to standard output\r\nto standard error\r\n"},
        {"from the desktop", L"from-desktop" + quoted(L"report"), "no console", "", ""},
        {"under a debugger", L"under-debugger" + quoted(L"report"), "console", "", ""},
    };
    // Wine's C runtime refuses to reopen a stream that had no file behind it, as a windowed program's
    // standard streams have none; Windows' runtimes reopen it. Under wine the console therefore stays
    // empty, though the program did attach to it.
    const bool streamsReopen = !GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
    for (const Case& c : cases) {
        for (const wchar_t* name : {L"\\report", L"\\screen", L"\\file"})
            DeleteFileW((folder.path + name).c_str());
        const StandIn run(c.arguments);
        CHECK_EQ(run.exitCode(), std::optional<DWORD>(0), c.name);
        CHECK_EQ(readFile(folder.path + L"\\report"), c.console, c.name);
        if (streamsReopen || c.screen.empty())
            CHECK_EQ(readFile(folder.path + L"\\screen"), c.screen, c.name);
        CHECK_EQ(readFile(folder.path + L"\\file"), c.file, c.name);
    }
}
