// GLib first: Qt's "signals" keyword would otherwise rewrite GLib's own member names.
#include <libsecret/secret.h>
#include <sodium.h>

#include "platform/secret_service_lock.h"

#include <QStringDecoder>
#include <QStringView>

#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

namespace ulvek {

namespace {

constexpr std::size_t keyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t nonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t tagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template<class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// The key's entry in the keyring: one per application name.
const SecretSchema& keySchema()
{
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = secretServiceKeySchema;
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return schema;
}

// The key in memory: kept out of swap and wiped when freed.
class KeyBytes {
public:
    KeyBytes() : bytes_(static_cast<unsigned char*>(sodium_malloc(keyBytes)))
    {
        if (!bytes_)
            throw std::bad_alloc();
    }
    ~KeyBytes() { sodium_free(bytes_); }
    KeyBytes(const KeyBytes&) = delete;
    KeyBytes& operator=(const KeyBytes&) = delete;

    unsigned char* data() { return bytes_; }

private:
    unsigned char* bytes_;
};

// The key as kept in the Secret Service, fetched once and then held. Shared by the lock's functions,
// which may run on several pool threads at once.
class ServiceKey {
public:
    ServiceKey(GObjectPtr<SecretService> service, QByteArray application)
        : service_(std::move(service)), application_(std::move(application))
    {
    }
    ServiceKey(const ServiceKey&) = delete;
    ServiceKey& operator=(const ServiceKey&) = delete;

    // The key, made and kept first when there is none and `create` says so; null when there is none.
    // Throws when the Secret Service fails. Once found, the key stays for the object's life.
    const unsigned char* get(bool create)
    {
        const std::lock_guard guard(mutex_);
        if (key_)
            return key_->data();
        std::unique_ptr<KeyBytes> found = lookup();
        if (!found && create) {
            store();
            // Read back what the keyring holds, in case another program stored its key meanwhile.
            found = lookup();
            if (!found)
                throw std::runtime_error("The Secret Service did not keep the settings key");
        }
        key_ = std::move(found);
        return key_ ? key_->data() : nullptr;
    }

private:
    std::unique_ptr<GHashTable, HashTableUnref> attributes() const
    {
        return std::unique_ptr<GHashTable, HashTableUnref>(secret_attributes_build(
            &keySchema(), "application", application_.constData(), "purpose", secretServiceKeyPurpose, nullptr));
    }

    std::unique_ptr<KeyBytes> lookup()
    {
        GError* error = nullptr;
        SecretValuePtr value(
            secret_service_lookup_sync(service_.get(), &keySchema(), attributes().get(), nullptr, &error));
        if (error) {
            const ErrorPtr owned(error);
            throw std::runtime_error(std::string("The Secret Service could not give the settings key: ") +
                                     error->message);
        }
        if (!value)
            return nullptr;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        if (length != keyBytes)
            throw std::runtime_error("The Secret Service holds a damaged settings key");
        auto key = std::make_unique<KeyBytes>();
        std::copy(bytes, bytes + keyBytes, key->data());
        return key;
    }

    void store()
    {
        KeyBytes fresh;
        crypto_aead_xchacha20poly1305_ietf_keygen(fresh.data());
        const SecretValuePtr value(
            secret_value_new(reinterpret_cast<const gchar*>(fresh.data()), keyBytes, "application/octet-stream"));
        const QByteArray label = application_ + " private settings key";
        GError* error = nullptr;
        secret_service_store_sync(service_.get(), &keySchema(), attributes().get(), SECRET_COLLECTION_DEFAULT,
                                  label.constData(), value.get(), nullptr, &error);
        if (error) {
            const ErrorPtr owned(error);
            throw std::runtime_error(std::string("The Secret Service could not keep the settings key: ") +
                                     error->message);
        }
    }

    std::mutex mutex_;
    GObjectPtr<SecretService> service_;
    QByteArray application_;
    std::unique_ptr<KeyBytes> key_;
};

const auto* asBytes(const QByteArray& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

QString seal(const unsigned char* key, const QString& text, const QByteArray& entropy)
{
    QByteArray plain = text.toUtf8();
    QByteArray sealed(static_cast<qsizetype>(nonceBytes + tagBytes) + plain.size(), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(out, nonceBytes);
    unsigned long long length = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out + nonceBytes, &length, asBytes(plain),
                                               static_cast<unsigned long long>(plain.size()), asBytes(entropy),
                                               static_cast<unsigned long long>(entropy.size()), nullptr, out, key);
    sodium_memzero(plain.data(), static_cast<std::size_t>(plain.size()));
    return QLatin1String(secretServicePrefix) + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> unseal(const unsigned char* key, const QString& stored, const QByteArray& entropy)
{
    const QStringView body = QStringView(stored).mid(qsizetype(sizeof secretServicePrefix) - 1);
    for (const QChar c : body) {
        if (c.unicode() > 0x7F)
            return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(body.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& sealed = decoded.decoded;
    if (!decoded || sealed.size() < qsizetype(nonceBytes + tagBytes))
        return std::nullopt;
    QByteArray plain(sealed.size() - qsizetype(nonceBytes + tagBytes), Qt::Uninitialized);
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(plain.data()), &length, nullptr, asBytes(sealed) + nonceBytes,
            static_cast<unsigned long long>(sealed.size()) - nonceBytes, asBytes(entropy),
            static_cast<unsigned long long>(entropy.size()), asBytes(sealed), key) != 0)
        return std::nullopt;
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder(plain);
    sodium_memzero(plain.data(), static_cast<std::size_t>(plain.size()));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<SettingLock> secretServiceLock(const SecretServiceLockOptions& options)
{
    if (sodium_init() < 0)
        throw std::runtime_error("The sealing library could not start");
    GError* error = nullptr;
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
        // GLib's shared session bus would end the whole program when the bus goes away; losing the bus
        // should only lose the lock.
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        g_object_unref(bus);
    } else {
        g_clear_error(&error);
        return std::nullopt;
    }
    // Opening a session is a real call: it proves that a Secret Service answers, and may start one.
    // A service object of our own, not libsecret's process-wide one, so each lock starts afresh.
    GObjectPtr<SecretService> service(
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
    if (!service) {
        g_clear_error(&error);
        return std::nullopt;
    }

    auto key = std::make_shared<ServiceKey>(std::move(service), options.application.toUtf8());
    const QByteArray entropy = options.entropy;
    SettingLock lock;
    lock.prefix = QLatin1String(secretServicePrefix);
    lock.protect = [key, entropy](const QString& text) { return seal(key->get(true), text, entropy); };
    lock.unprotect = [key, entropy](const QString& stored) -> std::optional<QString> {
        if (!stored.startsWith(QLatin1String(secretServicePrefix)))
            return std::nullopt;
        try {
            // Opening never makes a key: a value sealed before one existed cannot open with a new one.
            const unsigned char* bytes = key->get(false);
            return bytes ? unseal(bytes, stored, entropy) : std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    return lock;
}

} // namespace ulvek
