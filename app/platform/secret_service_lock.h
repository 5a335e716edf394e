#pragma once

#include "build_settings.h"
#include "platform/settings.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace ulvek {

// Begins every value sealed with the Secret Service's key.
inline constexpr char secretServicePrefix[] = "xchacha:";

// The key's entry in the keyring: this schema, with the attributes "application" (the application
// name below) and "purpose" (this text). It holds the 32 key bytes and nothing else.
inline constexpr char secretServiceKeySchema[] = "Quendle.Ulvek.SettingsKey";
inline constexpr char secretServiceKeyPurpose[] = "private-settings";

struct SecretServiceLockOptions {
    // Names the key's entry in the keyring: another name is another key.
    QString application = QString::fromUtf8(build::productName);
    // Bound into every sealed value; a value sealed with other entropy does not open.
    QByteArray entropy = QByteArray(build::dataProtectionEntropy);
};

// The Linux counterpart of per-user data protection: a random 32-byte key kept in the desktop's Secret
// Service (made on first need) seals each value with XChaCha20-Poly1305 under a fresh nonce; the stored
// form is "xchacha:" + base64(nonce + ciphertext). Nothing when no Secret Service answers on the session
// bus (libsecret knows no other bus).
// Both this and the lock's functions talk to D-Bus and may block: keep them off the UI thread.
std::optional<SettingLock> secretServiceLock(const SecretServiceLockOptions& options = {});

} // namespace ulvek
