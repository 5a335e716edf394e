#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ulvek::windows {

// Windows data protection for the current user: what one Windows account protects on one machine,
// another account or another machine cannot read back. The entropy is a fixed text built into the
// program (ulvek::build::dataProtectionEntropy); every protect and unprotect must use the same one.
class WindowsSecret {
public:
    WindowsSecret() = delete;

    // Marks the stored form of a protected value.
    static constexpr std::string_view prefix = "dpapi:";

    // "dpapi:" + base64 of the protected UTF-8 bytes. Throws std::runtime_error("Windows could not
    // lock it") when Windows refuses or its data protection cannot be reached.
    static std::string protect(const std::string& text, std::string_view entropy);

    // The text back, or nothing when the text is not in the stored form, is damaged, was protected
    // by someone else or with other entropy, or is not UTF-8.
    static std::optional<std::string> unprotect(const std::string& text, std::string_view entropy);
};

} // namespace ulvek::windows
