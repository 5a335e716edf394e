#include "platform/windows/shell_select.h"

#include "platform/windows/wide_text.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <type_traits>

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

namespace ulvek::windows {

namespace {

// "C:\..." or "\\server\share\...". Anything else the shell's parser would read as a name in its
// own namespace (relative to the desktop, "shell:...", "::{...}", a URL) and select something else.
bool isAbsoluteFileSystemPath(std::wstring_view path)
{
    const auto isLetter = [](wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); };
    if (path.size() >= 3 && isLetter(path[0]) && path[1] == L':' && path[2] == L'\\')
        return true;
    // "\\?\" and "\\.\" are device forms, not shares; the shell does not parse them.
    return path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\' && path[2] != L'?' &&
        path[2] != L'.';
}

// COM for the shell call, on whatever thread asks. A thread that already has COM keeps its own;
// one that runs multithreaded COM (RPC_E_CHANGED_MODE) can still make the call, and is left alone.
class ComScope {
public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) { }
    ~ComScope()
    {
        // S_FALSE too: every successful CoInitializeEx is matched by one CoUninitialize.
        if (SUCCEEDED(result_))
            CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

    bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT result_;
};

// The shell allocates item id lists with the COM allocator.
struct ItemListRelease {
    void operator()(void* list) const { CoTaskMemFree(list); }
};
using ItemList = std::unique_ptr<std::remove_pointer_t<PIDLIST_ABSOLUTE>, ItemListRelease>;

} // namespace

bool showInExplorer(const std::string& utf8Path)
{
    // A NUL would end the path early and show whatever the part before it names.
    if (utf8Path.find('\0') != std::string::npos)
        return false;
    std::wstring path = toWide(utf8Path);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    if (!isAbsoluteFileSystemPath(path))
        return false;

    const ComScope com;
    if (!com.usable())
        return false;

    // Without a bind context the parser insists that the file exists.
    PIDLIST_ABSOLUTE parsed = nullptr;
    const HRESULT parsedResult = SHParseDisplayName(path.c_str(), nullptr, &parsed, 0, nullptr);
    // Freed on every path, and before COM goes away.
    const ItemList item(parsed);
    if (FAILED(parsedResult) || !item)
        return false;

    // No child items: the list names the file itself, shown selected in its parent folder.
    return SUCCEEDED(SHOpenFolderAndSelectItems(item.get(), 0, nullptr, 0));
}

} // namespace ulvek::windows
