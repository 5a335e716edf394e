// The resources of the runner's own resource script, read back from the stand-in built with it
// (runner\quendle.exe beside this program): the version block, the icon group and the manifest.
#include "test_runner.h"

#include "platform/windows/wide_text.h"

#include "../../../runner/windows/resource.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

using namespace ulvek::windows;

namespace {

// Starts from this program's own path, so the current directory does not matter:
// "C:\out\tests.exe" gives "C:\out\runner\quendle.exe". The buffer has room for the longest path
// Windows supports.
std::wstring standInPath()
{
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    std::wstring full(path.data(), length);
    return full.substr(0, full.find_last_of(L'\\')) + L"\\runner\\quendle.exe";
}

// For example "1.2.3+4": major, minor and patch, then the build number after the plus sign.
const std::string versionText = std::to_string(ULVEK_VERSION_MAJOR) + "." + std::to_string(ULVEK_VERSION_MINOR) + "." +
    std::to_string(ULVEK_VERSION_PATCH) + "+" + std::to_string(ULVEK_BUILD_NUMBER);

// Runs the stand-in with its standard output into a pipe and gives what it wrote; nothing when it
// could not be run or did not end with 0.
std::optional<std::string> outputOf(const std::wstring& arguments)
{
    // TRUE makes both pipe ends inheritable, which the child needs in order to write to its end.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0))
        return std::nullopt;
    // The child gets only the write end; the read end stays with this process.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    // Error output goes into the same pipe, so a message printed there shows up in the result and
    // spoils an exact comparison.
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it has to be a modifiable buffer and not
    // a literal. The quotes keep a path with spaces together as one argument.
    std::wstring commandLine = L"\"" + standInPath() + L"\" " + arguments;
    const bool started = CreateProcessW(standInPath().c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    // Has to happen before reading: the pipe reports its end only when every write handle is
    // closed, so with this copy open the loop below would never finish.
    CloseHandle(writeEnd);
    std::string output;
    if (started) {
        char buffer[4096];
        DWORD read = 0;
        // Reading comes before waiting for the process. The other way round, a child that filled
        // the pipe would block on its write while this side waited for it to end.
        while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0)
            output.append(buffer, read);
    }
    CloseHandle(readEnd);
    if (!started)
        return std::nullopt;
    // Starts as a failure in case the code cannot be read. A child still running after the minute
    // reports STILL_ACTIVE, which is not 0, so it counts as failed too.
    DWORD code = 1;
    WaitForSingleObject(process.hProcess, 60000);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (code != 0)
        return std::nullopt;
    // Text mode wrote CR LF.
    std::string text;
    for (const char c : output)
        if (c != '\r')
            text += c;
    return text;
}

// Holds a copy of a file's version resource. Empty bytes mean that it could not be read, and
// text() then gives no value for any name. VerQueryValueW answers with pointers into bytes, so the
// vector has to stay alive and unchanged while such a pointer is in use.
struct VersionBlock {
    std::vector<unsigned char> bytes;

    explicit VersionBlock(const std::wstring& path)
    {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        bytes.resize(size);
        if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, bytes.data()))
            bytes.clear();
    }

    std::optional<std::string> text(const std::wstring& name) const
    {
        void* value = nullptr;
        UINT length = 0;
        // The key selects the string table of one language and code page; a name stored only under
        // another table is not found.
        const std::wstring key = L"\\StringFileInfo\\040904b0\\" + name;
        if (bytes.empty() || !VerQueryValueW(bytes.data(), key.c_str(), &value, &length) || !value)
            return std::nullopt;
        const auto* characters = static_cast<const wchar_t*>(value);
        // The reported length can include the closing NUL. wcsnlen stops at that NUL and never
        // reads beyond the reported length.
        return toUtf8(std::wstring(characters, wcsnlen(characters, length)));
    }
};

// A loaded resource's bytes, from a module loaded as data.
std::optional<std::vector<unsigned char>> resourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    const HRSRC found = FindResourceW(module, name, type);
    if (!found)
        return std::nullopt;
    const HGLOBAL loaded = LoadResource(module, found);
    const auto* data = static_cast<const unsigned char*>(LockResource(loaded));
    if (!data)
        return std::nullopt;
    // Copied out, so the result stays valid after the module is freed. The resource handle itself
    // needs no release.
    return std::vector<unsigned char>(data, data + SizeofResource(module, found));
}

// The stand-in's file, loaded as data only: its resources can be read, none of its code runs.
struct ResourceModule {
    // Null when the file cannot be loaded; the destructor then has nothing to free.
    HMODULE module =
        LoadLibraryExW(standInPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ~ResourceModule()
    {
        if (module)
            FreeLibrary(module);
    }
    // Has to be spelled out, because declaring the copy constructor, even as deleted, removes the
    // implicit default one. Copies are ruled out so that the module is freed only once.
    ResourceModule() = default;
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;
};

#pragma pack(push, 2)
// One entry of an icon group as it is stored, 14 bytes long. With normal alignment the DWORD would
// pad the struct to 16 bytes, and every entry after the first would be read from the wrong place.
// The id is that of the RT_ICON resource holding the image.
struct GroupIconEntry {
    BYTE width;
    BYTE height;
    BYTE colourCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytesInResource;
    WORD id;
};
#pragma pack(pop)
static_assert(sizeof(GroupIconEntry) == 14);

// Called once for each language found. The last argument carries the address of the caller's int,
// and TRUE keeps the enumeration going.
BOOL CALLBACK countLanguages(HMODULE, LPCWSTR, LPCWSTR, WORD, LONG_PTR count)
{
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

} // namespace

TEST(runnerVersionBlockNamesTheProgram)
{
    const VersionBlock block(standInPath());
    CHECK(!block.bytes.empty(), "the stand-in carries a version block");
    const std::pair<const wchar_t*, std::string> texts[] = {
        {L"CompanyName", ULVEK_COMPANY_NAME}, {L"ProductName", "Ulvek"},
        {L"FileDescription", "Ulvek"},        {L"InternalName", "quendle"},
        {L"OriginalFilename", "quendle.exe"}, {L"FileVersion", versionText},
        {L"ProductVersion", versionText},
    };
    for (const auto& [name, expected] : texts)
        CHECK_EQ(block.text(name), std::optional<std::string>(expected), toUtf8(name));

    void* fixed = nullptr;
    UINT fixedLength = 0;
    // The root key "\" gives the fixed, numeric part of the version block, which is stored apart
    // from the strings checked above.
    CHECK(!block.bytes.empty() && VerQueryValueW(block.bytes.data(), L"\\", &fixed, &fixedLength) && fixed);
    if (fixed && fixedLength >= sizeof(VS_FIXEDFILEINFO)) {
        const auto& info = *static_cast<const VS_FIXEDFILEINFO*>(fixed);
        // MAKELONG takes the low word first. Version 1.2.3+4 gives 0x00010002 for the high part
        // and 0x00030004 for the low part, so each number has 16 bits.
        const DWORD high = MAKELONG(ULVEK_VERSION_MINOR, ULVEK_VERSION_MAJOR);
        const DWORD low = MAKELONG(ULVEK_BUILD_NUMBER, ULVEK_VERSION_PATCH);
        CHECK_EQ(info.dwFileVersionMS, high, "file version, high part");
        CHECK_EQ(info.dwFileVersionLS, low, "file version, low part");
        CHECK_EQ(info.dwProductVersionMS, high, "product version, high part");
        CHECK_EQ(info.dwProductVersionLS, low, "product version, low part");
        CHECK_EQ(info.dwFileType, static_cast<DWORD>(VFT_APP));
    }

    // The names the application reads of the running program, by the same code it uses.
    CHECK_EQ(outputOf(L"names"),
             std::optional<std::string>(std::string(ULVEK_COMPANY_NAME) + "\n" + ULVEK_PRODUCT_NAME + "\nquendle\n"));
}

TEST(runnerIconGroupHoldsSevenPngSizes)
{
    const ResourceModule resources;
    CHECK(resources.module != nullptr);
    const auto group = resourceBytes(resources.module, MAKEINTRESOURCEW(ULVEK_APPLICATION_ICON), RT_GROUP_ICON);
    CHECK(group.has_value(), "icon group 101");
    // The header is three words, 6 bytes in all, and word() below does not check its range. CHECK
    // does not end the test, hence the explicit return.
    if (!group || group->size() < 6)
        return;
    // Puts a little-endian word together from two bytes.
    const auto word = [&](std::size_t at) { return static_cast<WORD>((*group)[at] | ((*group)[at + 1] << 8)); };
    CHECK_EQ(word(0), 0);
    // Type 1 is an icon; a cursor group would have 2.
    CHECK_EQ(word(2), 1);
    const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
    CHECK_EQ(word(4), std::size(sizes));
    // Seven entries make 6 + 7 * 14 = 104 bytes.
    CHECK_EQ(group->size(), 6 + std::size(sizes) * sizeof(GroupIconEntry));
    // The loop reads seven entries unconditionally, so a group of another size has to stop here.
    if (word(4) != std::size(sizes) || group->size() != 6 + std::size(sizes) * sizeof(GroupIconEntry))
        return;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        GroupIconEntry entry;
        std::memcpy(&entry, group->data() + 6 + i * sizeof entry, sizeof entry);
        const std::string name = std::to_string(sizes[i]) + " pixels";
        // A single byte cannot hold 256, so the format stores that size as 0.
        CHECK_EQ(entry.width == 0 ? 256 : entry.width, sizes[i], name);
        CHECK_EQ(entry.height == 0 ? 256 : entry.height, sizes[i], name);
        CHECK_EQ(entry.bitCount, 32, name);
        const auto image = resourceBytes(resources.module, MAKEINTRESOURCEW(entry.id), RT_ICON);
        CHECK(image.has_value(), name);
        if (!image)
            continue;
        CHECK_EQ(image->size(), entry.bytesInResource, name);
        // The size is tested first, so memcmp never reads past a short image.
        CHECK(image->size() > 8 && std::memcmp(image->data(), "\x89PNG\r\n\x1a\n", 8) == 0, name + " is a PNG");

        // Windows picks this entry for this size and makes an icon of it.
        const int picked =
            LookupIconIdFromDirectoryEx(const_cast<PBYTE>(group->data()), TRUE, sizes[i], sizes[i], LR_DEFAULTCOLOR);
        // Each size has its own entry, so Windows must choose exactly that one and not scale a
        // neighbour.
        CHECK_EQ(picked, static_cast<int>(entry.id), name);
        const auto icon = static_cast<HICON>(LoadImageW(resources.module, MAKEINTRESOURCEW(ULVEK_APPLICATION_ICON),
                                                        IMAGE_ICON, sizes[i], sizes[i], LR_DEFAULTCOLOR));
        CHECK(icon != nullptr, name + " loads");
        if (icon) {
            // Zeroed, so that if GetIconInfo fails both bitmap handles are null and the clean-up
            // skips them.
            ICONINFO info{};
            CHECK(GetIconInfo(icon, &info), name);
            BITMAP bitmap{};
            if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bitmap, &bitmap))
                CHECK_EQ(bitmap.bmWidth, sizes[i], name);
            else
                CHECK(false, name + " has a colour bitmap");
            // GetIconInfo makes new bitmaps that belong to the caller; destroying the icon does
            // not free them.
            if (info.hbmColor)
                DeleteObject(info.hbmColor);
            if (info.hbmMask)
                DeleteObject(info.hbmMask);
            DestroyIcon(icon);
        }
    }
}

// Read as Windows reads it, through an activation context made from the program's manifest.
TEST(runnerManifestAsksForNoElevationAndPerMonitorDpi)
{
    // Kept in a variable because the request only points at its characters, which must still exist
    // when the context is created.
    const std::wstring path = standInPath();
    ACTCTXW request{};
    request.cbSize = sizeof request;
    // Without this flag lpResourceName would be ignored.
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path.c_str();
    request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
    const HANDLE context = CreateActCtxW(&request);
    CHECK(context != INVALID_HANDLE_VALUE, "the manifest is one Windows accepts");
    if (context == INVALID_HANDLE_VALUE)
        return;

    // Zeroed, so that after a failed query the comparison sees an empty text and not random
    // memory.
    wchar_t awareness[64] = {};
    SIZE_T written = 0;
    CHECK(QueryActCtxSettingsW(0, context, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness",
                               awareness, std::size(awareness), &written));
    CHECK_EQ(toUtf8(awareness), std::string("PerMonitorV2"));

    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION runLevel{};
    CHECK(
        QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &runLevel, sizeof runLevel, nullptr));
    CHECK_EQ(static_cast<int>(runLevel.RunLevel), static_cast<int>(ACTCTX_RUN_LEVEL_AS_INVOKER));
    CHECK_EQ(runLevel.UiAccess, DWORD{0});

    // The element layout differs between Windows versions; the Windows 10 and 11 GUID is looked for as bytes.
    unsigned char compatibility[1024] = {};
    CHECK(QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext, compatibility,
                       sizeof compatibility, nullptr));
    DWORD elements = 0;
    // The information starts with the number of elements; the elements follow it.
    std::memcpy(&elements, compatibility, sizeof elements);
    CHECK_EQ(elements, DWORD{1}, "one supported system listed");
    const GUID windows10 = {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};
    bool listed = false;
    // Starts behind the 4-byte count and tries each offset up to 1008, the last at which the 16
    // bytes of the GUID still fit. Unused space stays zero and cannot match.
    for (std::size_t at = sizeof elements; at + sizeof windows10 <= sizeof compatibility; ++at)
        listed = listed || std::memcmp(compatibility + at, &windows10, sizeof windows10) == 0;
    CHECK(listed, "Windows 10 and 11 are supported");
    ReleaseActCtx(context);

    // Only ours: a second manifest (a toolchain's default one) would leave which one counts to chance.
    const ResourceModule resources;
    // The same manifest id can exist once per language, so a second manifest would make this 2 and
    // a missing one would leave it at 0.
    int languages = 0;
    EnumResourceLanguagesW(resources.module, RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID, countLanguages,
                           reinterpret_cast<LONG_PTR>(&languages));
    CHECK_EQ(languages, 1);
}
