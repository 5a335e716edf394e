/*
 * The constructor makes a folder named after the process and the tick count, and the destructor
 * deletes the tree, so files inside must be closed by then.
 */
#pragma once

#include <string>

#include <windows.h>

namespace test {

// A fresh, empty folder under the temporary folder, removed with its contents afterwards.
struct TempFolder {
    std::wstring path;

    TempFolder()
    {
        wchar_t base[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, base);
        // GetTempPathW returns a path that ends in a backslash, so none is added.
        path = std::wstring(base) + L"ulvek-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(GetTickCount64());
        CreateDirectoryW(path.c_str(), nullptr);
    }
    ~TempFolder() { removeTree(path); }
    // A copy would delete the same folder a second time.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    static void removeTree(const std::wstring& folder)
    {
        WIN32_FIND_DATAW entry;
        const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                // Following ".." would climb out and delete the parent's contents.
                if (name == L"." || name == L"..")
                    continue;
                const std::wstring child = folder + L"\\" + name;
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    removeTree(child);
                else
                    DeleteFileW(child.c_str());
            } while (FindNextFileW(find, &entry));
            // The search is closed and the contents are gone first, because RemoveDirectoryW needs
            // an empty folder.
            FindClose(find);
        }
        RemoveDirectoryW(folder.c_str());
    }
};

} // namespace test
