// Stands in for a program in a stored attachment. When it runs it leaves "<its own path>.ran"
// beside itself, then stays a while so that it can be seen running too.
#include <string>
#include <vector>

#include <windows.h>

int main()
{
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size())
        return 1;
    const std::wstring marker = std::wstring(path.data(), length) + L".ran";
    const HANDLE file =
        CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    CloseHandle(file);
    Sleep(30000);
    return 0;
}
