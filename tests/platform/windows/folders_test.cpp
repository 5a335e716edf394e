/*
 * Checks how the Windows build finds, names and creates its data folder. The naming rules run on
 * tables of plain strings and touch no disk, while the other tests ask Windows for the known
 * folders, the version block and real directories. Paths are UTF-8 strings in the tested functions
 * and become wide only for Win32 calls, which is why lengths are counted in UTF-16 units and not
 * in bytes. The last test works on the real roaming folder of the account that runs it and removes
 * the program's own folder there first.
 */
#include "temp_folder.h"
#include "test_runner.h"

#include "platform/application_folder.h"
#include "platform/windows/known_folders.h"
#include "platform/windows/version_info.h"
#include "platform/windows/wide_text.h"

#include <cctype>
#include <vector>

#include <windows.h>

using namespace ulvek::windows;
using test::TempFolder;

namespace {

// The first comparison is needed: INVALID_FILE_ATTRIBUTES has all bits set, so a missing path
// would pass the directory test alone.
bool isFolder(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isFolder(const std::string& path)
{
    return isFolder(toWide(path));
}

// Accepts "C:\" and longer; "C:x" and a network path such as "\\server\share" fail. The cast is
// there because isalpha is undefined for negative values, which bytes above 127 can be in a plain
// char.
bool isAbsoluteWindowsPath(const std::string& path)
{
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '\\';
}

} // namespace

TEST(knownFoldersAreExistingAbsoluteFolders)
{
    const std::string documents = documentsFolder();
    const std::string roaming = roamingAppDataFolder();
    CHECK(isAbsoluteWindowsPath(documents), documents);
    CHECK(isAbsoluteWindowsPath(roaming), roaming);
    CHECK(isFolder(documents), documents);
    CHECK(isFolder(roaming), roaming);
    // Catches a lookup that gives the same folder for both, which would pass the checks above.
    CHECK(documents != roaming);
}

TEST(versionBlockGivesTheNamesOfTheRunningProgram)
{
    const VersionNames names = runningProgramNames();
    CHECK_EQ(names.companyName, ULVEK_COMPANY_NAME);
    CHECK_EQ(names.productName, ULVEK_PRODUCT_NAME);
    CHECK_EQ(names.programName, TEST_PROGRAM_NAME);
    const std::string path = runningProgramPath();
    CHECK(isAbsoluteWindowsPath(path), path);
    // The leading backslash makes the whole file name match, not just the end of a longer one.
    CHECK(path.ends_with("\\" TEST_PROGRAM_NAME ".exe"), path);
}

TEST(safeFolderNameRules)
{
    const std::string twoHundredFiftyFive(255, 'n');
    const std::string euro = "\xe2\x82\xac";    // one UTF-16 unit, three bytes
    const std::string car = "\xf0\x9f\x9a\x97"; // two UTF-16 units
    std::string euros;
    // 300 units in 900 bytes. The cut at 255 units keeps 765 bytes, so a limit counted in bytes
    // would show.
    for (int i = 0; i < 300; ++i)
        euros += euro;
    std::string cars;
    // 256 units. A cut at exactly 255 would split the last pair, so 127 cars, or 254 units, have
    // to remain.
    for (int i = 0; i < 128; ++i)
        cars += car;
    std::string cutCars;
    for (int i = 0; i < 127; ++i)
        cutCars += car;

    // Forbidden characters become "_", white space at the end goes, then dots at the end, and the
    // cut to 255 units comes last. "Acme: Inc.  " thus loses its spaces, then its dot, and gives
    // "Acme_ Inc". Nothing left means no value. The "Gr..." literals are split because "e" is a
    // hex digit and would otherwise join the escape before it.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"Quendle", "Quendle"},
        {"Acme: Inc.  ", "Acme_ Inc"},
        {"a/b\\c", "a_b_c"},
        {"<>:\"/\\|?*", "_________"},
        {"What? *Now*", "What_ _Now_"},
        {"...", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {" . . ", " . "}, // white space goes first, then dots, once each
        {"Name. ", "Name"},
        {"Name .", "Name "},
        {"Name\t\r\n", "Name"},
        {"Name\xc2\xa0", "Name"},     // no-break space
        {"Name\xe3\x80\x80", "Name"}, // ideographic space
        {"  lead", "  lead"},
        {".hidden", ".hidden"},
        {"Gr\xc3\xbc\xc3\x9f"
         "e",
         "Gr\xc3\xbc\xc3\x9f"
         "e"},
        {std::string(300, 'n'), twoHundredFiftyFive},
        {twoHundredFiftyFive, twoHundredFiftyFive},
        {std::string(300, 'n') + "...", twoHundredFiftyFive},
        {std::string(254, 'n') + " " + "x", std::string(254, 'n') + " "}, // cut last: white space may end it
        {std::string(300, ':'), std::string(255, '_')},
        {euros, euros.substr(0, 255 * 3)},
        {cars, cutCars}, // 127 cars are 254 units; half a car is never kept
    };
    for (const auto& [name, expected] : cases)
        CHECK_EQ(safeFolderName(name), expected, test::describe(name));
}

TEST(fileNameWithoutExtensionRules)
{
    // Only the last dot of the last path part counts, so the dot in the folder "a.b" is ignored. A
    // dot at the start begins a name, not an extension, and a path that ends in a separator has no
    // name.
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\Program Files\\Ulvek\\quendle.exe", "quendle"},
        {"C:/tools/quendle.exe", "quendle"},
        {"quendle.exe", "quendle"},
        {"quendle", "quendle"},
        {"C:\\a.b\\quendle", "quendle"},
        {"C:\\bin\\archive.tar.gz", "archive.tar"},
        {"C:\\bin\\.quendle", ".quendle"},
        {"C:\\bin\\", ""},
    };
    for (const auto& [path, expected] : cases)
        CHECK_EQ(fileNameWithoutExtension(path), expected, path);
}

TEST(applicationDataFolderNames)
{
    const std::string roaming = "C:\\Users\\ann\\AppData\\Roaming";
    struct Case {
        std::string roaming, company, product, program;
        std::optional<std::string> expected;
    };
    // Company and product are cleaned by the folder name rules, and a part with nothing left is
    // skipped. The program's name steps in only for a missing product: "..." and "  " both vanish,
    // which leaves roaming\quendle. Without a roaming folder there is no answer at all.
    const Case cases[] = {
        {roaming, "Quendle", "Ulvek", "quendle", roaming + "\\Quendle\\Ulvek"},
        {roaming, "", "Ulvek", "quendle", roaming + "\\Ulvek"},
        {roaming, "Quendle", "", "quendle", roaming + "\\Quendle\\quendle"},
        {roaming, "", "", "quendle", roaming + "\\quendle"},
        {roaming, "...", "  ", "quendle", roaming + "\\quendle"},
        {roaming, "Acme: Inc.  ", "Car/Log?", "quendle", roaming + "\\Acme_ Inc\\Car_Log_"},
        {roaming + "\\", "Quendle", "Ulvek", "quendle", roaming + "\\Quendle\\Ulvek"},
        {roaming, "Quendle", "", "", roaming + "\\Quendle"},
        {"", "Quendle", "Ulvek", "quendle", std::nullopt},
    };
    for (const Case& c : cases) {
        // The empty callback means that the path is only worked out and no folder is made.
        CHECK_EQ(applicationDataFolder(c.roaming, c.company, c.product, c.program, {}, '\\'), c.expected,
                 c.company + "|" + c.product + "|" + c.program);
    }
}

TEST(applicationDataFolderIsMadeOnlyBelowTheWindowsPathLimit)
{
    const std::string roaming = "C:\\Users\\ann\\AppData\\Roaming";
    const std::string euro = "\xe2\x82\xac";
    const std::string car = "\xf0\x9f\x9a\x97";
    auto repeat = [](const std::string& piece, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    // Units left for the product name when the whole path is 260 units, the longest that may be made.
    const std::size_t room = 260 - utf16Length(roaming + "\\Quendle\\");
    // Here the prefix is 37 units, so room is 223: 111 cars fill 222 units and one "p" the last.
    // That is also below the 255 units allowed for a single name, so the name itself is not cut
    // and only the path limit decides.
    const std::string cars = repeat(car, room / 2) + std::string(room % 2, 'p');
    const std::pair<std::string, bool> cases[] = {
        {std::string(room, 'p'), true},
        {std::string(room + 1, 'p'), false},
        {repeat(euro, room), true}, // far more bytes than units
        {repeat(euro, room + 1), false},
        {cars, true}, // each car is two units
        {cars + "p", false},
    };
    // The path comes back in either case; being too long only keeps the callback from being
    // called. Recording the requests shows this without making such folders.
    for (const auto& [product, made] : cases) {
        std::vector<std::string> requested;
        const auto folder = applicationDataFolder(
            roaming, "Quendle", product, "quendle", [&](const std::string& path) { requested.push_back(path); }, '\\');
        CHECK(folder.has_value());
        CHECK_EQ(requested.size(), std::size_t{made ? 1u : 0u}, std::to_string(utf16Length(*folder)) + " units");
        if (made && !requested.empty())
            CHECK_EQ(requested.front(), *folder);
    }
}

TEST(createFoldersMakesMissingParents)
{
    TempFolder temp;
    const std::string base = toUtf8(temp.path);
    // The literal is split so that the "e" does not become part of the hex escape before it.
    const std::string deep = base +
        "\\one\\Gr\xc3\xbc\xc3\x9f"
        "e\\three";
    CHECK(createFolders(deep));
    CHECK(isFolder(temp.path + L"\\one\\Gr\u00fc\u00dfe\\three"));
    CHECK(createFolders(deep), "an existing folder is fine");

    // A file where a folder should be: refused, and the file stays.
    const std::wstring file = temp.path + L"\\taken";
    const HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(handle != INVALID_HANDLE_VALUE);
    // Closed before the checks, so that a refusal comes from the file being there and not from
    // this exclusive handle.
    CloseHandle(handle);
    CHECK(!createFolders(base + "\\taken"));
    // A file cannot serve as a parent either.
    CHECK(!createFolders(base + "\\taken\\below"));
    CHECK(GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES && !isFolder(file));
    CHECK(!createFolders(""));
}

TEST(currentApplicationDataFolderIsMadeUnderRoaming)
{
    const std::string roaming = roamingAppDataFolder();
    const std::wstring company = toWide(roaming) + L"\\" ULVEK_COMPANY_NAME_W;
    const std::wstring product = company + L"\\" ULVEK_PRODUCT_NAME_W;
    // Start without either folder, so the parents are made too.
    TempFolder::removeTree(product);
    // Removes the folder only when it is empty. If something else is stored under the company name
    // it stays, and the check below fails.
    RemoveDirectoryW(company.c_str());
    CHECK(!isFolder(company));

    const std::string folder = currentApplicationDataFolder();
    CHECK_EQ(folder, roaming + "\\" ULVEK_COMPANY_NAME "\\" ULVEK_PRODUCT_NAME);
    CHECK(isFolder(product), folder);
    // The second call finds the folder already there and must give the same path.
    CHECK_EQ(currentApplicationDataFolder(), folder);
}
