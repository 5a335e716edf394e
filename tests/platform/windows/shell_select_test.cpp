#include "temp_folder.h"
#include "test_runner.h"

#include "platform/windows/shell_select.h"
#include "platform/windows/version_info.h"
#include "platform/windows/wide_text.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <set>
#include <vector>

#include <windows.h>

#include <objbase.h>
#include <tlhelp32.h>
#include <winternl.h>

using namespace ulvek::windows;
using test::TempFolder;

namespace {

bool exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool sameName(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

struct Process {
    DWORD id;
    std::wstring fileName;
};

std::vector<Process> runningProcesses()
{
    std::vector<Process> out;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return out;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        out.push_back({entry.th32ProcessID, entry.szExeFile});
    CloseHandle(snapshot);
    return out;
}

bool processRunning(const std::wstring& fileName)
{
    const auto all = runningProcesses();
    return std::any_of(all.begin(), all.end(), [&](const Process& p) { return sameName(p.fileName, fileName); });
}

// Another process's command line, read from its process block; nothing when it cannot be read
// (or the process has already ended).
std::optional<std::wstring> commandLineOf(DWORD processId)
{
    using Query = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, void*, ULONG, ULONG*);
    static const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    if (!query)
        return std::nullopt;
    const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
    if (!process)
        return std::nullopt;
    const auto read = [process](const void* from, void* to, std::size_t size) {
        SIZE_T done = 0;
        return ReadProcessMemory(process, from, to, size, &done) && done == size;
    };
    std::optional<std::wstring> line;
    PROCESS_BASIC_INFORMATION basic{};
    PEB block{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    if (query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) >= 0 &&
        read(basic.PebBaseAddress, &block, sizeof block) &&
        read(block.ProcessParameters, &parameters, sizeof parameters)) {
        std::wstring text(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
        if (read(parameters.CommandLine.Buffer, text.data(), text.size() * sizeof(wchar_t)))
            line = std::move(text);
    }
    CloseHandle(process);
    return line;
}

// The command lines of the processes that were not there at the start, as far as they can be read.
struct NewProcesses {
    std::set<DWORD> before = ids();
    std::vector<std::wstring> commandLines;
    std::set<DWORD> seen;

    static std::set<DWORD> ids()
    {
        std::set<DWORD> out;
        for (const Process& process : runningProcesses())
            out.insert(process.id);
        return out;
    }

    void look()
    {
        for (const DWORD id : ids()) {
            if (before.count(id) || seen.count(id))
                continue;
            if (const auto line = commandLineOf(id)) {
                seen.insert(id);
                commandLines.push_back(*line);
            }
        }
    }

    std::vector<std::wstring> naming(const std::wstring& text) const
    {
        std::vector<std::wstring> out;
        for (const std::wstring& line : commandLines)
            if (FindStringOrdinal(FIND_FROMSTART, line.c_str(), -1, text.c_str(), -1, TRUE) >= 0)
                out.push_back(line);
        return out;
    }
};

// Copies of a stand-in program (see marker_tool.cpp, built beside this program) under the given
// names in a fresh folder.
struct Programs {
    TempFolder folder;
    std::vector<std::wstring> names;

    explicit Programs(std::initializer_list<const wchar_t*> list)
    {
        const std::wstring self = toWide(runningProgramPath());
        const std::wstring tool = self.substr(0, self.find_last_of(L'\\') + 1) + MARKER_TOOL_NAME_W;
        for (const wchar_t* name : list) {
            names.emplace_back(name);
            CopyFileW(tool.c_str(), path(name).c_str(), FALSE);
        }
    }

    std::wstring path(const std::wstring& name) const { return folder.path + L"\\" + name; }
    static std::wstring marker(const std::wstring& path) { return path + L".ran"; }

    // The names of the copies that have run, by their marker or by a process of their name.
    std::vector<std::wstring> ran() const
    {
        std::vector<std::wstring> out;
        for (const std::wstring& name : names)
            if (exists(marker(path(name))) || processRunning(name))
                out.push_back(name);
        return out;
    }
};

std::string describe(const std::vector<std::wstring>& names)
{
    std::string out;
    for (const std::wstring& name : names)
        out += (out.empty() ? "" : " | ") + toUtf8(name);
    return out;
}

enum class Apartment { none, singleThreaded, multiThreaded };

struct Call {
    Apartment apartment;
    std::string path;
    bool shown = false;
    bool comLeftAsFound = false;
};

// The call on a thread that first takes the COM apartment a caller might have, then whether the
// thread's COM is as it was: the caller's apartment still there, and nothing more left behind.
DWORD WINAPI callOnItsOwnThread(void* parameter)
{
    Call& call = *static_cast<Call*>(parameter);
    const DWORD model = call.apartment == Apartment::multiThreaded ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED;
    if (call.apartment != Apartment::none && FAILED(CoInitializeEx(nullptr, model)))
        return 1;

    call.shown = showInExplorer(call.path);

    bool asFound = true;
    if (call.apartment != Apartment::none) {
        const HRESULT again = CoInitializeEx(nullptr, model);
        asFound = again == S_FALSE;
        if (SUCCEEDED(again))
            CoUninitialize();
        CoUninitialize();
    }
    const HRESULT fresh = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    call.comLeftAsFound = asFound && fresh == S_OK;
    if (SUCCEEDED(fresh))
        CoUninitialize();
    return 0;
}

// False when the call has not come back within a minute: a hang fails the case instead of the run.
// The call then stays allocated, since its thread may still write to it.
bool callBounded(Call*& call)
{
    const HANDLE thread = CreateThread(nullptr, 0, callOnItsOwnThread, call, 0, nullptr);
    if (!thread)
        return false;
    const bool returned = WaitForSingleObject(thread, 60000) == WAIT_OBJECT_0;
    CloseHandle(thread);
    if (!returned)
        call = nullptr;
    return returned;
}

} // namespace

TEST(showInExplorerRefusesWhatItCannotShow)
{
    TempFolder temp;
    const std::string base = toUtf8(temp.path);
    const std::wstring file = temp.path + L"\\tool, copy.exe";
    const HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(handle != INVALID_HANDLE_VALUE);
    CloseHandle(handle);

    // Relative names are refused even where they would name the file: the shell would read them
    // against the desktop, not this folder.
    wchar_t previous[MAX_PATH + 1];
    GetCurrentDirectoryW(MAX_PATH + 1, previous);
    SetCurrentDirectoryW(temp.path.c_str());
    const std::string cases[] = {
        "",
        base + "\\missing.txt",
        base + "\\no such folder\\missing.txt",
        "tool, copy.exe",
        "C:tool, copy.exe",
        "shell:Desktop",
        "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}",
        base + "\\tool, copy.exe" + std::string("\0.txt", 5), // only the part before the NUL exists
    };
    for (const std::string& path : cases)
        CHECK(!showInExplorer(path), test::describe(path));
    SetCurrentDirectoryW(previous);
}

TEST(fileWithACommaIsShownAndNeverRun)
{
    // The attachment, another one with a non-ASCII name, and the programs that splitting the first
    // at its comma would name.
    const wchar_t* attachment = L"tool, copy.exe";
    const wchar_t* other = L"Gr\u00fc\u00dfe, Kopie.exe";
    const Programs programs{attachment, other, L"tool.exe", L"copy.exe"};

    // The stand-in program is seen when it does run, by its marker, its process and its command
    // line, so their absence below means something.
    {
        const std::wstring path = programs.path(attachment);
        NewProcesses control;
        std::wstring commandLine = L"\"" + path + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        const bool started = CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                            programs.folder.path.c_str(), &startup, &process);
        CHECK(started, toUtf8(path));
        bool seen = false;
        for (int i = 0; started && i < 300 && !seen; ++i) {
            seen = exists(Programs::marker(path)) && processRunning(attachment);
            if (!seen)
                Sleep(100);
        }
        CHECK(seen, "the stand-in program leaves its marker and shows as a process");
        control.look();
        CHECK(!control.naming(attachment).empty(), "the stand-in program's command line is read");
        if (started) {
            TerminateProcess(process.hProcess, 0);
            WaitForSingleObject(process.hProcess, 10000);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        DeleteFileW(Programs::marker(path).c_str());
        CHECK(programs.ran().empty(), describe(programs.ran()));
    }

    std::string slashed = toUtf8(programs.path(attachment));
    for (char& c : slashed)
        if (c == '\\')
            c = '/';

    // Wine's shell opens the file's folder in a new explorer.exe, without selecting the file, and
    // reports success; it cannot show the selection itself. What it does show: the call parses the
    // path, returns, runs nothing, and hands the file's path to no command line, where a comma
    // would split it (on Windows the running Explorer is asked instead, so no process may appear).
    struct Case {
        Apartment apartment;
        std::string path;
        bool shown;
        const char* note;
    };
    const Case cases[] = {
        {Apartment::none, toUtf8(programs.path(attachment)), true, "no COM yet"},
        {Apartment::singleThreaded, slashed, true, "single-threaded COM, as a window's thread has; slashes"},
        {Apartment::multiThreaded, toUtf8(programs.path(other)), true, "multithreaded COM; UTF-8 name"},
        {Apartment::singleThreaded, toUtf8(programs.path(L"missing, copy.exe")), false, "missing file"},
    };
    NewProcesses processes;
    for (const Case& c : cases) {
        auto* call = new Call{c.apartment, c.path};
        CHECK(callBounded(call), std::string(c.note) + ": returns");
        processes.look();
        if (!call)
            continue;
        CHECK_EQ(call->shown, c.shown, c.note);
        CHECK(call->comLeftAsFound, std::string(c.note) + ": the thread's COM is as it was");
        delete call;
    }

    // Whatever the shell started has had time to run anything it would.
    std::vector<std::wstring> ran;
    for (int i = 0; i < 50 && ran.empty(); ++i) {
        Sleep(100);
        processes.look();
        ran = programs.ran();
    }
    CHECK(ran.empty(), "ran: " + describe(ran));
    for (const wchar_t* name : {attachment, other})
        CHECK(processes.naming(name).empty(), "started with the file's name: " + describe(processes.naming(name)));
}
