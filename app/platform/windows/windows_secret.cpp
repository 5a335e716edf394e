#include "platform/windows/windows_secret.h"

#include "platform/windows/text_encoding.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace ulvek::windows {

namespace {

// DATA_BLOB as Windows lays it out: a 32-bit byte count, then a pointer to the bytes.
struct DataBlob {
    std::uint32_t size;
    unsigned char* data;
};
static_assert(offsetof(DataBlob, data) == sizeof(void*), "DATA_BLOB layout");

constexpr DWORD uiForbidden = 0x1; // CRYPTPROTECT_UI_FORBIDDEN: never prompt, fail instead

using ProtectFunction = BOOL(WINAPI*)(DataBlob* in, LPCWSTR description, DataBlob* entropy, void* reserved,
                                      void* prompt, DWORD flags, DataBlob* out);
using UnprotectFunction = BOOL(WINAPI*)(DataBlob* in, LPWSTR* description, DataBlob* entropy, void* reserved,
                                        void* prompt, DWORD flags, DataBlob* out);
using LocalFreeFunction = HLOCAL(WINAPI*)(HLOCAL memory);

// crypt32.dll is opened by name when first needed, so a program that never protects anything never
// loads it. The libraries stay loaded for the life of the process.
struct DataProtection {
    ProtectFunction protect = nullptr;
    UnprotectFunction unprotect = nullptr;
    LocalFreeFunction localFree = nullptr;

    bool usable() const { return protect && unprotect && localFree; }
};

template<typename Function>
Function lookUp(HMODULE library, const char* name)
{
    if (!library)
        return nullptr;
    // Through void(*)() so GCC sees the cast between function types as intended.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

const DataProtection& dataProtection()
{
    static const DataProtection loaded = [] {
        DataProtection api;
        const HMODULE crypt32 = LoadLibraryW(L"crypt32.dll");
        const HMODULE kernel32 = LoadLibraryW(L"kernel32.dll");
        api.protect = lookUp<ProtectFunction>(crypt32, "CryptProtectData");
        api.unprotect = lookUp<UnprotectFunction>(crypt32, "CryptUnprotectData");
        api.localFree = lookUp<LocalFreeFunction>(kernel32, "LocalFree");
        return api;
    }();
    return loaded;
}

enum class Direction { protect, unprotect };

[[noreturn]] void fail(Direction direction)
{
    throw std::runtime_error(direction == Direction::protect ? "Windows could not lock it"
                                                             : "Windows could not unlock it");
}

std::string run(std::string_view bytes, Direction direction, std::string_view entropy)
{
    const DataProtection& api = dataProtection();
    if (!api.usable())
        fail(direction);
    constexpr std::size_t largest = std::numeric_limits<std::uint32_t>::max();
    if (bytes.size() > largest || entropy.size() > largest)
        fail(direction);

    // Owned copies: Windows takes non-const pointers, and the buffers free themselves on every path.
    std::vector<unsigned char> input(bytes.empty() ? 1 : bytes.size());
    std::copy(bytes.begin(), bytes.end(), input.begin());
    std::vector<unsigned char> salt(entropy.empty() ? 1 : entropy.size());
    std::copy(entropy.begin(), entropy.end(), salt.begin());

    DataBlob inBlob{static_cast<std::uint32_t>(bytes.size()), input.data()};
    DataBlob entropyBlob{static_cast<std::uint32_t>(entropy.size()), salt.data()};
    DataBlob outBlob{0, nullptr};

    const BOOL ok = direction == Direction::protect
        ? api.protect(&inBlob, nullptr, &entropyBlob, nullptr, nullptr, uiForbidden, &outBlob)
        : api.unprotect(&inBlob, nullptr, &entropyBlob, nullptr, nullptr, uiForbidden, &outBlob);

    // Windows allocated the output with LocalAlloc; it goes back whatever happens next.
    struct LocalRelease {
        LocalFreeFunction localFree;
        unsigned char* data;
        ~LocalRelease()
        {
            if (data)
                localFree(data);
        }
    } release{api.localFree, outBlob.data};

    if (!ok)
        fail(direction);
    if (outBlob.size > 0 && !outBlob.data)
        fail(direction);
    return std::string(reinterpret_cast<const char*>(outBlob.data), outBlob.size);
}

} // namespace

std::string WindowsSecret::protect(const std::string& text, std::string_view entropy)
{
    return std::string(prefix) + base64Encode(run(text, Direction::protect, entropy));
}

std::optional<std::string> WindowsSecret::unprotect(const std::string& text, std::string_view entropy)
{
    if (!std::string_view(text).starts_with(prefix))
        return std::nullopt;
    try {
        const std::optional<std::string> bytes = base64Decode(std::string_view(text).substr(prefix.size()));
        if (!bytes)
            return std::nullopt;
        std::string plain = run(*bytes, Direction::unprotect, entropy);
        if (!isValidUtf8(plain))
            return std::nullopt;
        return plain;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace ulvek::windows
