// GLib first: Qt's "signals" keyword would otherwise rewrite GLib's own member names.
#include <libsecret/secret.h>
#include <sodium.h>

#include "data/db/errors.h"
#include "platform/atomic_file.h"
#include "platform/secret_service_lock.h"
#include "platform/settings.h"
#include "support/async.h"
#include "support/file_limits.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ulvek;
using test::await;
using test::FileSizeCap;
using test::FrozenFolder;

namespace {

// A D-Bus bus of the test's own. Its configuration names no service folders, so nothing is started on
// demand: only what the test itself runs answers there, and the user's own session is never reached.
class TestBus {
public:
    // Writes the configuration, starts the daemon in the foreground as a child, and takes the bus
    // address from the first line it prints. A step that fails throws, so a TestBus that exists
    // has a running daemon behind it.
    TestBus()
    {
        if (!folder_.isValid())
            throw std::runtime_error("no temporary folder for the bus");
        const QString config = folder_.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the bus configuration");
        // The %1 becomes the temporary folder. With unix:dir the daemon picks the socket's name
        // inside that folder itself, so the full address is not known until the daemon reports it.
        file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                       .arg(folder_.path())
                       .toUtf8());
        // Closing flushes the text to disk; the daemon started below could otherwise read an empty
        // or partial configuration.
        file.close();
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                              QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        daemon_.setStandardErrorFile(QProcess::nullDevice());
        daemon_.start();
        // Two separate waits of up to ten seconds: one for the process to start, one for its first
        // output. The second matters because the address is read straight afterwards.
        if (!daemon_.waitForStarted(10000) || !daemon_.waitForReadyRead(10000))
            throw std::runtime_error("dbus-daemon did not start");
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    // Asks the daemon to end, kills it after five seconds, and waits again so that the process is
    // reaped. This happens before the members are destroyed, so the folder holding the socket
    // outlives the daemon.
    ~TestBus()
    {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000))
            daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    const QString& address() const { return address_; }

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
};

// gnome-keyring's Secret Service alone on a bus of its own, its keyrings in a temporary home, unlocked
// with the empty password it reads from its standard input.
class TestKeyring {
public:
    // Starts the keyring daemon on the private bus, unlocks it through its standard input, and
    // returns once the daemon owns its bus name. On success it also changes this process's own
    // environment, which the libsecret calls in the tests depend on.
    TestKeyring()
    {
        if (!home_.isValid())
            throw std::runtime_error("no temporary home for the keyring");
        const QString runtime = home_.filePath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        // A runtime folder is meant to be open to its owner alone, so the mode is set explicitly
        // instead of being left to the umask.
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // These variables send the daemon to the private bus and keep its data, configuration and
        // cache inside the temporary home, away from the user's real keyrings.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
        environment.insert(QStringLiteral("HOME"), home_.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // With no display named, a password prompt has no desktop of the user's to appear on.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        daemon_.setProcessEnvironment(environment);
        daemon_.setStandardOutputFile(QProcess::nullDevice());
        daemon_.setStandardErrorFile(home_.filePath(QStringLiteral("keyring.log")));
        daemon_.setProgram(QStringLiteral("gnome-keyring-daemon"));
        daemon_.setArguments(
            {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        daemon_.start();
        if (!daemon_.waitForStarted(10000))
            throw std::runtime_error("gnome-keyring-daemon did not start: " + daemon_.errorString().toStdString());
        // The empty password, as one empty line: at a bare end of input no login keyring is made, and
        // there is no collection to keep the key in.
        daemon_.write("\n");
        daemon_.waitForBytesWritten(10000);
        // Closed after the newline has been written, so the daemon reads one empty line and then
        // the end of input.
        daemon_.closeWriteChannel();

        const QString watcher = QStringLiteral("keyring-watch");
        bool answering = false;
        {
            // The inner block lets this handle go before disconnectFromBus() is called with the
            // same name, as Qt asks for named connections.
            QDBusConnection bus = QDBusConnection::connectToBus(bus_.address(), watcher);
            // Generous: on a loaded machine the keyring can take seconds to answer.
            for (int tries = 0; tries < 1500 && bus.isConnected() && !answering; ++tries) {
                // A started process does not yet own its name, so the name is polled. At 20
                // milliseconds a try, 1500 tries allow about 30 seconds of sleeping, and a lost
                // connection ends the loop early.
                answering = bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
                if (!answering)
                    QThread::msleep(20);
            }
        }
        QDBusConnection::disconnectFromBus(watcher);
        if (!answering) {
            // A constructor that throws gets no destructor call, so the daemon has to be stopped
            // here by hand.
            stop();
            throw std::runtime_error("gnome-keyring-daemon did not take the Secret Service's name; its log: " +
                                     home_.filePath(QStringLiteral("keyring.log")).toStdString());
        }
        // libsecret only knows the session bus, and GLib settles on the first one it sees: from here on
        // the keyring's bus is this process's session bus.
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().toUtf8().constData(), 1);
    }
    ~TestKeyring() { stop(); }
    const QString& address() const { return bus_.address(); }

private:
    void stop()
    {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000))
            daemon_.kill();
        daemon_.waitForFinished(5000);
    }

    // Declared first and so destroyed last: the bus is still running while the keyring daemon is
    // being stopped.
    TestBus bus_;
    QTemporaryDir home_;
    QProcess daemon_;
};

// One keyring for the whole run, started by the first test that needs it and stopped when the tests end.
std::unique_ptr<TestKeyring> runningKeyring;

// If the constructor throws, the pointer stays empty, so the next test that asks tries to start a
// keyring again.
TestKeyring& keyring()
{
    if (!runningKeyring)
        runningKeyring = std::make_unique<TestKeyring>();
    return *runningKeyring;
}

// Stops the keyring within the test run, while googletest is still in control, instead of leaving
// two child processes to the destruction of globals.
class StopKeyring : public ::testing::Environment {
public:
    void TearDown() override { runningKeyring.reset(); }
};
// Registered while globals are initialised, which is before RUN_ALL_TESTS() as googletest
// requires. Googletest owns the object from then on, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const stopKeyring = ::testing::AddGlobalTestEnvironment(new StopKeyring);

// A file that cannot be opened throws, so a missing file is never mistaken for an empty one, which
// is a valid stored value in these tests.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

// Creates the parent folder when needed and replaces any earlier content. The file gets the
// process's default permissions, so a later check for 0600 shows that the store tightened them.
void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// Gives zero when the path cannot be examined, which matches none of the expected modes. The mask
// drops the file type: a regular file's 0100600 becomes 0600.
unsigned modeOf(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

QStringList partialWritesIn(const QString& folder)
{
    QStringList partial;
    // Hidden entries have to be asked for, or names beginning with a dot would be left out and
    // such a leftover would go unnoticed.
    for (const QString& entry : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (isPartialWrite(entry))
            partial += entry;
    return partial;
}

// An empty result means that the work threw nothing. An exception not derived from std::exception
// is not caught and fails the test.
std::string errorOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

// A lock that is not the Secret Service's: reversible, and able to refuse.
SettingLock testLock(std::shared_ptr<std::atomic<bool>> refuse = std::make_shared<std::atomic<bool>>(false))
{
    return {QStringLiteral("test:"),
            [refuse](const QString& text) {
                // The flag is shared and read at each call, so a test can make the lock start
                // refusing after the store has taken it.
                if (*refuse)
                    throw std::runtime_error("the test lock refuses");
                return QStringLiteral("test:") + text;
            },
            [](const QString& stored) -> std::optional<QString> {
                if (!stored.startsWith(QLatin1String("test:")))
                    return std::nullopt;
                // Five is the length of "test:", so "test:old" gives "old".
                return stored.mid(5);
            }};
}

const QString theme = QStringLiteral("garage_theme.txt");
const QString signIn = QStringLiteral("ulvek_onedrive.json");
const QString pending = QStringLiteral("ulvek_onedrive_pending.json");
// Holds characters that take two and three bytes in UTF-8, so a mix-up of character counts and
// byte counts changes the sizes compared below.
const QString token = QStringLiteral(R"({"refresh_token":"0.AAA-ünïcödé-✓","expires":3600})");

// Gives each test its own temporary root. The two folders in it are named but not created, so the
// store has to make them at the first save. The root must be declared before the folders, whose
// paths are built from it.
class SettingsTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    SettingsFolders folders{root.filePath(QStringLiteral("Documents")),
                            privateSettingsFolder(root.filePath(QStringLiteral("AppData")), QStringLiteral("Quendle"),
                                                  QStringLiteral("Ulvek"), QStringLiteral("/opt/ulvek/quendle"))};

    QString ordinaryFile(const QString& name) const { return QDir(folders.documents).filePath(name); }
    QString privateFile(const QString& name) const { return QDir(folders.privateSettings).filePath(name); }
};

// With gnome-keyring answering as the Secret Service.
class KeyringSettings : public SettingsTest {
protected:
    void SetUp() override
    {
        // Turns a keyring that will not start into a fatal failure of SetUp(), after which
        // googletest leaves out the test body.
        try {
            keyring();
        } catch (const std::exception& error) {
            FAIL() << error.what();
        }
    }

    static SecretServiceLockOptions options() { return {}; }
    SettingsStore store(SecretServiceLockOptions lockOptions) const
    {
        // The options are captured by value because the store runs the finder later, when this
        // function's argument is gone.
        return SettingsStore(folders, SettingLockFinder([lockOptions] { return secretServiceLock(lockOptions); }));
    }
    SettingsStore store() const { return store(options()); }
};

// The key exactly as the keyring keeps it, read the way any Secret Service client would.
QByteArray keyringKey(const QByteArray& application)
{
    // Returns an empty array both when the service cannot be opened and when no key is found, so
    // callers check the size before relying on the bytes.
    GError* error = nullptr;
    SecretService* service =
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    QByteArray key;
    if (service) {
        // Zeroed first, because libsecret reads the attribute list up to an entry without a name.
        SecretSchema schema{};
        schema.name = secretServiceKeySchema;
        schema.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[1] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
        // The names and values are passed as variable arguments, so the closing nullptr is needed
        // to end the list.
        GHashTable* attributes = secret_attributes_build(&schema, "application", application.constData(), "purpose",
                                                         secretServiceKeyPurpose, nullptr);
        if (SecretValue* value = secret_service_lookup_sync(service, &schema, attributes, nullptr, &error)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            // The bytes belong to the secret value, so they are copied before the value is
            // released on the next line.
            key = QByteArray(bytes, qsizetype(length));
            secret_value_unref(value);
        }
        g_hash_table_unref(attributes);
        g_object_unref(service);
    }
    g_clear_error(&error);
    return key;
}

// Seals bytes the way the lock's stored form is documented to be made, without the lock.
QString sealByHand(const QByteArray& key, const QByteArray& plain, const QByteArray& entropy)
{
    // Room for the 24-byte nonce, the ciphertext, which is as long as the plain text, and the
    // 16-byte tag. Five plain bytes, for example, make 45 bytes, or 60 characters of base64.
    QByteArray out(qsizetype(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES) +
                       plain.size(),
                   '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(bytes, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    unsigned long long length = 0;
    // The ciphertext and its tag go after the nonce, in the same buffer. The entropy is passed as
    // additional data: it is authenticated but not stored, so opening needs the same entropy
    // again. The key must be 32 bytes long, since the function takes no length for it.
    crypto_aead_xchacha20poly1305_ietf_encrypt(bytes + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &length,
                                               reinterpret_cast<const unsigned char*>(plain.constData()), plain.size(),
                                               reinterpret_cast<const unsigned char*>(entropy.constData()),
                                               entropy.size(), nullptr, bytes,
                                               reinterpret_cast<const unsigned char*>(key.constData()));
    return QLatin1String(secretServicePrefix) + QString::fromLatin1(out.toBase64());
}

} // namespace

// The comparison is case-sensitive and looks at the start alone, with no boundary after the
// prefix: "ulvek_onedrivex.txt" is private, while "Ulvek_OneDrive.json" and
// "my_ulvek_onedrive.json" are not.
TEST(SettingNames, OnlyNamesBeginningWithThePrefixArePrivate)
{
    const struct {
        const char* name;
        bool isPrivate;
    } cases[] = {
        {"ulvek_onedrive.json", true},     {"ulvek_onedrive_pending.json", true}, {"ulvek_onedrive", true},
        {"ulvek_onedrivex.txt", true},     {"garage_theme.txt", false},           {"quendle.json", false},
        {"my_ulvek_onedrive.json", false}, {"Ulvek_OneDrive.json", false},        {"ulvek_one.json", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isPrivateSetting(QString::fromUtf8(c.name)), c.isPrivate) << c.name;
}

TEST(SettingNames, PrivateFolderIsTheAppDataFolderWithSafeCompanyAndProductNames)
{
    const struct {
        const char* company;
        const char* product;
        const char* program;
        const char* expected;
    } cases[] = {
        {"Quendle", "Ulvek", "/opt/ulvek/quendle", "/home/u/.local/share/Quendle/Ulvek"},
        {"Q<u>e:n\"d/l\\e|?*", "Ulvek", "quendle", "/home/u/.local/share/Q_u_e_n_d_l_e___/Ulvek"},
        {"Quendle. . ", "Ulvek...", "quendle", "/home/u/.local/share/Quendle. /Ulvek"},
        {"", "Ulvek", "quendle", "/home/u/.local/share/Ulvek"},
        {".. ", "Ulvek", "quendle", "/home/u/.local/share/Ulvek"},
        {"Quendle", "", "/opt/ulvek/quendle.bin", "/home/u/.local/share/Quendle/quendle"},
        {"Quendle", "   ", "/opt/ulvek/quendle", "/home/u/.local/share/Quendle/quendle"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(privateSettingsFolder(QStringLiteral("/home/u/.local/share"), QString::fromUtf8(c.company),
                                        QString::fromUtf8(c.product), QString::fromUtf8(c.program)),
                  QString::fromUtf8(c.expected))
            << c.company << " / " << c.product;

    // A name of 300 characters is cut to 255, the longest that common Linux file systems accept
    // for one path component.
    const QString longName(300, QLatin1Char('x'));
    EXPECT_EQ(privateSettingsFolder(QStringLiteral("/d"), longName, QStringLiteral("Ulvek"), {}),
              QStringLiteral("/d/") + QString(255, QLatin1Char('x')) + QStringLiteral("/Ulvek"));
    EXPECT_EQ(privateSettingsFolder({}, QStringLiteral("Quendle"), QStringLiteral("Ulvek"), {}), QString())
        << "no application-data folder, no private folder";
}

TEST_F(KeyringSettings, OrdinarySettingIsThePlainTextInDocuments)
{
    SettingsStore settings = store();
    await(settings.save(theme, QStringLiteral("Dark")));
    EXPECT_EQ(bytesOf(ordinaryFile(theme)), QByteArray("Dark"));
    EXPECT_FALSE(QFileInfo::exists(privateFile(theme)));
    EXPECT_EQ(await(settings.load(theme)), QStringLiteral("Dark"));

    await(settings.save(QStringLiteral("quendle.json"), QStringLiteral(R"({"sort":"name","Mørk":"☾"})")));
    // Escapes do not work inside raw literals, so the expected bytes are joined from pieces. C3 B8
    // is the UTF-8 form of ø and E2 98 BE that of the moon.
    EXPECT_EQ(bytesOf(ordinaryFile(QStringLiteral("quendle.json"))),
              QByteArray(R"({"sort":"name","M)"
                         "\xC3\xB8"
                         R"(rk":")"
                         "\xE2\x98\xBE"
                         R"("})"));
    // A missing file gives no value at all, which callers can tell apart from the empty text of an
    // empty file.
    EXPECT_EQ(await(settings.load(QStringLiteral("missing.txt"))), std::nullopt);
}

TEST_F(KeyringSettings, NameHoldingThePrefixOnlyFurtherInIsOrdinary)
{
    SettingsStore settings = store();
    const QString name = QStringLiteral("backup_ulvek_onedrive.json");
    await(settings.save(name, token));
    EXPECT_EQ(bytesOf(ordinaryFile(name)), token.toUtf8());
    EXPECT_FALSE(QFileInfo::exists(privateFile(name)));
}

TEST_F(KeyringSettings, PrivateSettingIsSealedInTheAppDataFolderAndLoadsBack)
{
    SettingsStore settings = store();
    await(settings.save(signIn, token));

    EXPECT_FALSE(QFileInfo::exists(ordinaryFile(signIn)));
    const QByteArray stored = bytesOf(privateFile(signIn));
    ASSERT_TRUE(stored.startsWith(secretServicePrefix)) << stored.constData();
    // The size of the prefix array counts its closing null, hence the minus one. Strict decoding
    // turns a stray character into an error instead of skipping it.
    const auto sealed = QByteArray::fromBase64Encoding(stored.mid(qsizetype(sizeof secretServicePrefix) - 1),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(sealed);
    // The cipher adds no padding, so the length is exactly the nonce, the tag and the UTF-8 bytes
    // of the token.
    EXPECT_EQ(sealed.decoded.size(), qsizetype(24 + 16) + token.toUtf8().size()) << "nonce, ciphertext, tag";
    EXPECT_FALSE(stored.contains("refresh_token"));
    EXPECT_EQ(modeOf(privateFile(signIn)), 0600u);
    EXPECT_EQ(modeOf(folders.privateSettings), 0700u);

    EXPECT_EQ(await(settings.load(signIn)), token);
    EXPECT_EQ(bytesOf(privateFile(signIn)), stored) << "loading a sealed value leaves it as it is";

    // A fresh nonce each time: the same text never gives the same stored form.
    await(settings.save(pending, token));
    // Compares two files sealed from the same text with the same key, so the nonce is what makes
    // them differ.
    EXPECT_NE(bytesOf(privateFile(pending)), stored);

    // The key lives in the keyring, not in this process: another store finds it and opens the value.
    EXPECT_EQ(await(store().load(signIn)), token);
    EXPECT_EQ(keyringKey("Ulvek").size(), 32);
}

// Values are sealed here by separate code and opened by the store. A round trip through the lock
// alone would not notice a change of format made in both its directions, though values already on
// disk would stop opening.
TEST_F(KeyringSettings, StoredFormIsNonceAndCiphertextWithTheEntropyBound)
{
    SettingsStore settings = store();
    // This save makes sure that the keyring holds a key before the key is read back.
    await(settings.save(signIn, QStringLiteral("first")));
    const QByteArray key = keyringKey("Ulvek");
    ASSERT_EQ(key.size(), 32);

    const QByteArray entropy(build::dataProtectionEntropy);
    put(privateFile(signIn), sealByHand(key, token.toUtf8(), entropy).toUtf8());
    EXPECT_EQ(await(settings.load(signIn)), token);

    // Opens, but is no UTF-8: nothing, as for any value that cannot be recovered.
    const QString notText = sealByHand(key, QByteArray("\xC3\x28 broken"), entropy);
    put(privateFile(signIn), notText.toUtf8());
    EXPECT_EQ(await(settings.load(signIn)), std::nullopt);
    EXPECT_EQ(bytesOf(privateFile(signIn)), notText.toUtf8());
}

TEST_F(KeyringSettings, ValueSealedUnderAnotherKeyOrOtherEntropyGivesNothing)
{
    await(store().save(signIn, token));
    const QByteArray stored = bytesOf(privateFile(signIn));

    SecretServiceLockOptions otherKey = options();
    otherKey.application = QStringLiteral("Ulvek (another installation)");
    SecretServiceLockOptions otherEntropy = options();
    otherEntropy.entropy = QByteArray("Other.Garage1");
    SecretServiceLockOptions noEntropy = options();
    noEntropy.entropy = QByteArray();

    // The last two use the right key, so they show that the entropy takes part in authentication:
    // a different or an empty one makes opening fail just as a different key does.
    for (const SecretServiceLockOptions& other : {otherKey, otherEntropy, noEntropy}) {
        SettingsStore elsewhere = store(other);
        EXPECT_EQ(await(elsewhere.load(signIn)), std::nullopt) << other.application.toStdString();
        EXPECT_EQ(bytesOf(privateFile(signIn)), stored) << "a value that does not open is left for the next save";
    }

    // The other key, once made, seals values this one cannot open either.
    await(store(otherKey).save(pending, token));
    // Keys are kept per application name, so the two installations share a folder here without
    // being able to read each other's values.
    EXPECT_EQ(await(store().load(pending)), std::nullopt);
    EXPECT_EQ(await(store(otherKey).load(pending)), token);
    EXPECT_NE(keyringKey("Ulvek"), keyringKey(otherKey.application.toUtf8()));
}

TEST_F(KeyringSettings, DamagedStoredFormsGiveNothingAndStayAsTheyAre)
{
    SettingsStore settings = store();
    await(settings.save(signIn, token));
    const QByteArray good = bytesOf(privateFile(signIn));
    const qsizetype prefixLength = qsizetype(sizeof secretServicePrefix) - 1;

    QByteArray flipped = good;
    // Character 40 of the base64 starts at byte 30, behind the 24-byte nonce and so inside the
    // ciphertext. The choice between A and B makes sure that the character really changes.
    flipped[prefixLength + 40] = flipped[prefixLength + 40] == 'A' ? 'B' : 'A';
    QByteArray shortened = good.left(good.size() - 4);

    // The cases fail at different stages. Some are not valid base64; others decode but are too
    // short, such as 32 characters giving 24 bytes, a nonce with no tag, or 30 bytes where at
    // least 40 are needed; the changed character decodes to full length and fails authentication.
    const struct {
        const char* what;
        QByteArray content;
    } cases[] = {
        {"a character of the base64 changed", flipped},
        {"base64 cut short", shortened},
        {"base64 cut to a multiple of four", good.left(prefixLength + 32)},
        {"characters outside base64", QByteArray(secretServicePrefix) + "!!!!****"},
        {"a non-ASCII character inside", good.left(prefixLength + 8) + "\xC3\xA9" + good.mid(prefixLength + 8)},
        {"nothing after the prefix", QByteArray(secretServicePrefix)},
        {"shorter than nonce and tag", QByteArray(secretServicePrefix) + QByteArray(30, 'x').toBase64()},
        {"the stored form twice", good + good.mid(prefixLength)},
    };
    for (const auto& c : cases) {
        put(privateFile(signIn), c.content);
        EXPECT_EQ(await(settings.load(signIn)), std::nullopt) << c.what;
        // A failed load must not rewrite the file: sealing the damaged text as if it were plain
        // would bury whatever could still be recovered.
        EXPECT_EQ(bytesOf(privateFile(signIn)), c.content) << c.what;
    }
}

TEST_F(KeyringSettings, LockRefusesOtherFormsDirectly)
{
    const std::optional<SettingLock> lock = secretServiceLock(options());
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->prefix, QLatin1String(secretServicePrefix));
    // The prefix is eight characters long, so mid(8) in the checks below is the bare base64.
    const QString sealed = lock->protect(token);
    EXPECT_EQ(lock->unprotect(sealed), token);
    EXPECT_EQ(lock->unprotect(QStringLiteral("dpapi:") + sealed.mid(8)), std::nullopt) << "wrong prefix";
    EXPECT_EQ(lock->unprotect(sealed.mid(8)), std::nullopt) << "no prefix";
    EXPECT_EQ(lock->unprotect(QStringLiteral("XCHACHA:") + sealed.mid(8)), std::nullopt) << "the prefix is exact";
    // The result must be an optional holding empty text, not an empty optional, which would mean
    // that the value could not be opened.
    EXPECT_EQ(lock->unprotect(lock->protect(QString())), QString()) << "the lock itself can seal the empty text";
}

TEST_F(KeyringSettings, EmptyValueIsAnEmptyFileAndLoadsAsTheEmptyText)
{
    SettingsStore settings = store();
    await(settings.save(signIn, token));
    // Saved over a sealed value, so this also shows that the old content is cut away completely.
    await(settings.save(signIn, QString()));
    EXPECT_EQ(bytesOf(privateFile(signIn)), QByteArray());
    EXPECT_EQ(modeOf(privateFile(signIn)), 0600u);
    EXPECT_EQ(await(settings.load(signIn)), QString());
    EXPECT_EQ(bytesOf(privateFile(signIn)), QByteArray()) << "the empty value is not sealed on load either";

    await(settings.save(theme, QString()));
    EXPECT_EQ(bytesOf(ordinaryFile(theme)), QByteArray());
    EXPECT_EQ(await(settings.load(theme)), QString());
}

TEST_F(KeyringSettings, PlainPrivateValueIsGivenBackUnchangedAndSealedInPlace)
{
    put(privateFile(signIn), token.toUtf8());
    SettingsStore settings = store();
    EXPECT_EQ(await(settings.load(signIn)), token);

    const QByteArray stored = bytesOf(privateFile(signIn));
    EXPECT_TRUE(stored.startsWith(secretServicePrefix)) << stored.constData();
    // put() created this file with default permissions, so 0600 here comes from the rewrite during
    // the load.
    EXPECT_EQ(modeOf(privateFile(signIn)), 0600u);
    EXPECT_EQ(await(settings.load(signIn)), token) << "and it opens from then on";
    EXPECT_EQ(bytesOf(privateFile(signIn)), stored);
}

TEST_F(SettingsTest, LockThatRefusesFailsTheCallAndWritesNothing)
{
    auto refuse = std::make_shared<std::atomic<bool>>(false);
    SettingsStore settings(folders, testLock(refuse));
    await(settings.save(signIn, QStringLiteral("old")));
    // The test lock is readable, so the exact stored text can be compared, which the random nonce
    // of the real lock would not allow.
    EXPECT_EQ(bytesOf(privateFile(signIn)), QByteArray("test:old"));

    *refuse = true;
    EXPECT_EQ(errorOf([&] { await(settings.save(signIn, QStringLiteral("new"))); }), "the test lock refuses");
    EXPECT_EQ(bytesOf(privateFile(signIn)), QByteArray("test:old"));

    // A plain value met on load: the load fails rather than give a value it could not seal.
    put(privateFile(signIn), QByteArray("plain"));
    EXPECT_EQ(errorOf([&] { await(settings.load(signIn)); }), "the test lock refuses");
    // The plain value stays as it was, so nothing is lost and a later load can try the sealing
    // again.
    EXPECT_EQ(bytesOf(privateFile(signIn)), QByteArray("plain"));

    // Neither the empty text nor ordinary settings ask the lock.
    await(settings.save(signIn, QString()));
    EXPECT_EQ(await(settings.load(signIn)), QString());
    await(settings.save(theme, QStringLiteral("Dark")));
    EXPECT_EQ(await(settings.load(theme)), QStringLiteral("Dark"));
}

TEST_F(KeyringSettings, PrivateFileFoundOnlyInDocumentsMovesAtFirstUse)
{
    SettingsStore settings = store();

    // At the first load: moved, then sealed where it now lies.
    put(ordinaryFile(signIn), token.toUtf8());
    // One load does three things in order: it moves the file to the private folder, reads the
    // plain text and seals it in place.
    EXPECT_EQ(await(settings.load(signIn)), token);
    EXPECT_FALSE(QFileInfo::exists(ordinaryFile(signIn)));
    EXPECT_TRUE(bytesOf(privateFile(signIn)).startsWith(secretServicePrefix));
    EXPECT_EQ(modeOf(privateFile(signIn)), 0600u);
    EXPECT_EQ(modeOf(folders.privateSettings), 0700u);

    // At the first save: moved, then overwritten.
    put(ordinaryFile(pending), QByteArray("older"));
    // No load comes before this save, so the save itself has to deal with the old Documents copy;
    // a copy left behind would keep a private value in the open folder.
    await(settings.save(pending, QStringLiteral("newer")));
    EXPECT_FALSE(QFileInfo::exists(ordinaryFile(pending)));
    EXPECT_EQ(await(settings.load(pending)), QStringLiteral("newer"));

    // Once a private file exists, a Documents copy is no longer looked at.
    put(ordinaryFile(signIn), QByteArray("stray"));
    // The private file wins and the Documents copy is neither read nor deleted, so a stray file
    // cannot replace the stored sign-in.
    EXPECT_EQ(await(settings.load(signIn)), token);
    EXPECT_EQ(bytesOf(ordinaryFile(signIn)), QByteArray("stray"));
}

TEST_F(SettingsTest, MoveWhoseDeleteFailsFailsThatCallOnly)
{
    SettingsStore settings(folders, testLock());
    put(ordinaryFile(signIn), QByteArray("older"));
    {
        FrozenFolder documents(folders.documents);
        if (!documents.frozen())
            GTEST_SKIP() << "cannot make a folder refuse deletes here (root without the immutable flag)";
        // The move copies first and deletes second. With deleting blocked, the call reports the
        // failure and names the file it could not remove.
        const std::string error = errorOf([&] { await(settings.load(signIn)); });
        EXPECT_NE(error.find("Cannot delete"), std::string::npos) << error;
        EXPECT_NE(error.find(ordinaryFile(signIn).toStdString()), std::string::npos) << error;

        // The copy is in place, so later calls use it and do not try the move again.
        EXPECT_EQ(bytesOf(privateFile(signIn)), QByteArray("older"));
        // The second load finds the private file, skips the move and goes on to seal it, which the
        // failed call had not reached.
        EXPECT_EQ(await(settings.load(signIn)), QStringLiteral("older"));
        EXPECT_EQ(bytesOf(privateFile(signIn)), QByteArray("test:older"));
    }
    // Checked after the folder is released: the original was never removed or changed.
    EXPECT_EQ(bytesOf(ordinaryFile(signIn)), QByteArray("older"));
}

TEST_F(KeyringSettings, MalformedUtf8IsAClearErrorAndTheFileIsKept)
{
    SettingsStore settings = store();
    // C0 AF is a slash spread over two bytes, ED A0 80 would be U+D800, and F4 90 80 80 would be
    // U+110000. A lenient decoder might put a replacement character in their place and so change
    // the value without a word.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"a byte that never starts a character", QByteArray("Da\xFFrk")},
        {"a character cut short at the end", QByteArray("Dark\xE2\x82")},
        {"a continuation byte alone",
         QByteArray("\x80"
                    "Dark")},
        {"an overlong form", QByteArray("\xC0\xAF")},
        {"a surrogate", QByteArray("\xED\xA0\x80")},
        {"beyond U+10FFFF", QByteArray("\xF4\x90\x80\x80")},
    };
    // Run for an ordinary and a private name. In the private case the bytes lack the lock's prefix
    // and count as a plain value, which must be refused before it is sealed.
    for (const QString& name : {theme, signIn}) {
        for (const auto& c : cases) {
            const QString path = isPrivateSetting(name) ? privateFile(name) : ordinaryFile(name);
            put(path, c.bytes);
            // Only a FormatError is accepted; an exception of another type escapes the loop and
            // fails the test.
            try {
                await(settings.load(name));
                ADD_FAILURE() << c.what << " in " << name.toStdString() << " loaded";
            } catch (const FormatError& error) {
                const std::string message = error.what();
                EXPECT_NE(message.find("not UTF-8"), std::string::npos) << message;
                EXPECT_NE(message.find(path.toStdString()), std::string::npos) << message;
            }
            EXPECT_EQ(bytesOf(path), c.bytes) << c.what;
        }
    }

    // Well-formed text of every length of character loads as written, a byte-order mark included.
    put(ordinaryFile(theme),
        QByteArray("\xEF\xBB\xBF"
                   "A\xC3\xA9\xE2\x98\xBE\xF0\x9F\x9A\x97"));
    // The byte-order mark stays as the first character of the text, and the four-byte car becomes
    // a surrogate pair in the QString.
    EXPECT_EQ(await(settings.load(theme)), QStringLiteral("\uFEFFAé☾🚗"));
}

TEST_F(KeyringSettings, LockIsLookedForOncePerStoreAndOffTheUiThread)
{
    // Atomic because the finder writes these on another thread while the test reads them. They are
    // captured by reference, so the work has to be waited for before they go out of scope.
    std::atomic<int> asked = 0;
    std::atomic<bool> onUiThread = false;
    QThread* ui = QThread::currentThread();
    const SecretServiceLockOptions lockOptions = options();
    SettingsStore settings(folders, SettingLockFinder([&, lockOptions] {
                               ++asked;
                               // Once true it stays true, so a later lookup on another thread
                               // cannot hide an earlier one on the UI thread.
                               onUiThread = onUiThread || QThread::currentThread() == ui;
                               return secretServiceLock(lockOptions);
                           }));

    await(settings.save(theme, QStringLiteral("Dark")));
    await(settings.save(signIn, QString()));
    EXPECT_EQ(asked, 0) << "ordinary settings and empty values need no lock";

    // Eight saves are started before one is waited for, odd numbers to one name and even numbers
    // to the other, so several operations need the lock before it has been found. A lookup made
    // per call or per name would push the count above one.
    std::vector<QFuture<void>> saves;
    for (int i = 0; i < 8; ++i)
        saves.push_back(settings.save(i % 2 ? signIn : pending, QStringLiteral("value %1").arg(i)));
    for (auto& save : saves)
        await(save);
    EXPECT_TRUE(await(settings.load(signIn)).has_value());
    EXPECT_TRUE(await(settings.load(pending)).has_value());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(onUiThread);
}

TEST_F(SettingsTest, NamesThatAreNoPlainFileNameAreRefused)
{
    SettingsStore settings(folders, std::nullopt);
    // A backslash is refused too, although Linux allows it in file names. The error arrives for
    // both saving and loading.
    for (const char* name : {"", ".", "..", "../escape.txt", "sub/theme.txt", "ulvek_onedrive\\x.json"}) {
        EXPECT_THROW(await(settings.save(QString::fromUtf8(name), QStringLiteral("x"))), ArgumentError) << name;
        EXPECT_THROW(await(settings.load(QString::fromUtf8(name))), ArgumentError) << name;
    }
    // From the Documents folder, "../escape.txt" would land in the test's root, so that is where a
    // leak would show.
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("escape.txt"))));
}

// Set in a copy of this program that runs one test on a session bus of its own.
constexpr char childBusVariable[] = "ULVEK_SETTINGS_TEST_BUS";

// Runs the current test again in a copy of this program whose session bus is `address`, since GLib keeps
// to the first session bus a process sees. The copy's failures are this test's failures.
void runOnBusOfItsOwn(const QString& address)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    environment.insert(QLatin1String(childBusVariable), address);
    child.setProcessEnvironment(environment);
    // One merged stream keeps the copy's output and errors together, in order, for the failure
    // message.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter names the current suite and test exactly, so the copy runs this one test and no
    // other.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()))});
    const bool finished = child.waitForFinished(120000);
    const QByteArray output = child.readAll();
    // The exit status and code mean something only once the process has ended, so the timeout of
    // two minutes is checked first. The copy's output is printed only on failure.
    EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        << "on the bus " << address.toStdString() << ":\n"
        << output.constData();
}

class NoSecretService : public SettingsTest {
protected:
    // True in the test's own copy, where the checks run; in the first program, runs that copy with no
    // bus at all and with a bus that has nothing on it.
    bool onBusOfItsOwn()
    {
        // The variable marks the copy. Without this check the copy would start further copies of
        // itself without end.
        if (qEnvironmentVariableIsSet(childBusVariable))
            return true;
        {
            // The bus lives until the end of this block, and runOnBusOfItsOwn() waits for the
            // copy, so the copy has a running bus throughout.
            TestBus emptyBus;
            runOnBusOfItsOwn(emptyBus.address());
        }
        // Nothing listens at this path, so the copy cannot connect to a session bus at all, unlike
        // the first run, where the bus answers but has no Secret Service on it.
        runOnBusOfItsOwn(QStringLiteral("unix:path=/nonexistent/ulvek-settings-test-bus"));
        return false;
    }
};

TEST_F(NoSecretService, NoLockIsInForceAndPrivateValuesArePlainAndStillOwnerOnly)
{
    // The first program stops here; its verdict comes from the exit codes of the two copies.
    if (!onBusOfItsOwn())
        return;
    EXPECT_FALSE(secretServiceLock()) << "on " << qgetenv(childBusVariable).constData();

    std::atomic<int> asked = 0;
    SettingsStore settings(folders, SettingLockFinder([&] {
                               ++asked;
                               return secretServiceLock();
                           }));
    await(settings.save(signIn, token));
    EXPECT_EQ(bytesOf(privateFile(signIn)), token.toUtf8());
    EXPECT_EQ(modeOf(privateFile(signIn)), 0600u);
    EXPECT_EQ(modeOf(folders.privateSettings), 0700u);
    EXPECT_FALSE(QFileInfo::exists(ordinaryFile(signIn)));
    EXPECT_EQ(await(settings.load(signIn)), token);
    EXPECT_EQ(bytesOf(privateFile(signIn)), token.toUtf8()) << "nothing to seal it with";

    // A value sealed where a Secret Service answered is given as it lies: there is nothing to open it.
    const QByteArray sealed = QByteArray(secretServicePrefix) + QByteArray(60, 'x').toBase64();
    put(privateFile(pending), sealed);
    // The prefix alone does not make the load fail: without a lock, the stored text is handed back
    // as it is, prefix included.
    EXPECT_EQ(await(settings.load(pending)), QString::fromLatin1(sealed));

    // A third name is needed, because the other two already have private files and would not be
    // moved from Documents.
    const QString older = QStringLiteral("ulvek_onedrive_old.json");
    put(ordinaryFile(older), QByteArray("moved"));
    EXPECT_EQ(await(settings.load(older)), QStringLiteral("moved"));
    EXPECT_FALSE(QFileInfo::exists(ordinaryFile(older)));
    EXPECT_EQ(modeOf(privateFile(older)), 0600u);
    // One save and three loads of private values came before this, and the answer that there is no
    // lock was remembered just like a found lock would be.
    EXPECT_EQ(asked, 1) << "once per store, not once per call";
}

TEST_F(SettingsTest, FailedWriteLeavesTheOldValueAndNoPartialFile)
{
    SettingsStore settings(folders, testLock());
    await(settings.save(theme, QStringLiteral("Dark")));
    await(settings.save(signIn, token));
    const QByteArray sealed = bytesOf(privateFile(signIn));
    // 65,536 bytes, far above the 4096-byte cap below, so the write fails after part of it has
    // gone through.
    const QString large(64 * 1024, QLatin1Char('L'));

    {
        // The disk fills up part-way through the write.
        const FileSizeCap cap(4096);
        EXPECT_NE(errorOf([&] { await(settings.save(theme, large)); }).find("Cannot write"), std::string::npos);
        EXPECT_NE(errorOf([&] { await(settings.save(signIn, large)); }).find("Cannot write"), std::string::npos);
    }
    // The cap ended with the block above. Old content intact after a broken write means that new
    // bytes are not written straight over the existing file.
    EXPECT_EQ(bytesOf(ordinaryFile(theme)), QByteArray("Dark"));
    EXPECT_EQ(bytesOf(privateFile(signIn)), sealed);
    EXPECT_EQ(partialWritesIn(folders.documents), QStringList());
    EXPECT_EQ(partialWritesIn(folders.privateSettings), QStringList());

    // A folder standing where the file should be.
    QDir().mkpath(ordinaryFile(QStringLiteral("folder.txt")));
    // A file cannot take the place of a folder, so the save fails late, and the partial file must
    // still be cleaned up. Any message will do here.
    EXPECT_NE(errorOf([&] { await(settings.save(QStringLiteral("folder.txt"), QStringLiteral("x"))); }), "");
    EXPECT_EQ(partialWritesIn(folders.documents), QStringList());
}

TEST_F(SettingsTest, WriteIntoAFolderThatTakesNoNewFilesFailsCleanly)
{
    SettingsStore settings(folders, testLock());
    await(settings.save(theme, QStringLiteral("Dark")));
    await(settings.save(signIn, token));
    const QByteArray sealed = bytesOf(privateFile(signIn));

    // Frozen after both first saves, which had to create the folders and files. The guards let go
    // at the end of the test, before the temporary root is removed.
    FrozenFolder documents(folders.documents);
    FrozenFolder privateFolder(folders.privateSettings);
    if (!documents.frozen() || !privateFolder.frozen())
        GTEST_SKIP() << "cannot make a folder read-only here (root without the immutable flag)";
    EXPECT_NE(errorOf([&] { await(settings.save(theme, QStringLiteral("Light"))); }).find("Cannot write"),
              std::string::npos);
    EXPECT_NE(errorOf([&] { await(settings.save(signIn, QStringLiteral("other"))); }).find("Cannot write"),
              std::string::npos);
    EXPECT_EQ(bytesOf(ordinaryFile(theme)), QByteArray("Dark"));
    EXPECT_EQ(bytesOf(privateFile(signIn)), sealed);
    EXPECT_EQ(partialWritesIn(folders.documents), QStringList());
    EXPECT_EQ(partialWritesIn(folders.privateSettings), QStringList());
}

TEST_F(SettingsTest, MissingFoldersAreAClearError)
{
    // Each of the two stores lacks one folder, and only the settings that belong in that folder
    // fail; the other kind still works.
    SettingsStore settings(SettingsFolders{folders.documents, QString()}, testLock());
    EXPECT_NE(errorOf([&] { await(settings.save(signIn, token)); }).find("no application-data folder"),
              std::string::npos);
    await(settings.save(theme, QStringLiteral("Dark")));
    EXPECT_EQ(bytesOf(ordinaryFile(theme)), QByteArray("Dark"));

    SettingsStore noDocuments(SettingsFolders{QString(), folders.privateSettings}, testLock());
    EXPECT_NE(errorOf([&] { await(noDocuments.load(theme)); }).find("no Documents folder"), std::string::npos);
    await(noDocuments.save(signIn, token));
    EXPECT_EQ(await(noDocuments.load(signIn)), token);
}

// The process-wide store: the user's folders as the system names them, the session bus's Secret Service
// (here the test's keyring).
TEST_F(KeyringSettings, DefaultStoreKeepsSettingsInTheUsersFolders)
{
    // The user's folders and session bus, pointed into the test's own for as long as the test runs.
    struct Environment {
        std::vector<std::pair<const char*, std::optional<std::string>>> saved;
        // Remembers the old value before setting the new one, with an empty optional for a
        // variable that was not set. Use each name once: restoring runs from first to last, so a
        // second entry for the same name would put back the first replacement instead of the
        // original.
        void set(const char* name, const QString& value)
        {
            const char* old = std::getenv(name);
            saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(name, value.toUtf8().constData(), 1);
        }
        // Runs on every way out of the test, including a skip or an exception, so later tests get
        // the original variables back. A variable that was not set before is removed, not left
        // empty.
        ~Environment()
        {
            for (const auto& [name, value] : saved) {
                if (value)
                    setenv(name, value->c_str(), 1);
                else
                    unsetenv(name);
            }
        }
    } environment;
    const QString home = root.filePath(QStringLiteral("home"));
    environment.set("HOME", home);
    environment.set("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    environment.set("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));

    const SettingsFolders expected{home + QStringLiteral("/Documents"),
                                   home + QStringLiteral("/.local/share/Velstrand/Ulvek")};
    // The variables above must be set before this first use, since the process-wide store settles
    // on its folders when it is made.
    const SettingsFolders& used = defaultSettingsStore().folders();
    if (used.documents != expected.documents)
        GTEST_SKIP() << "the process-wide store was made before this test";
    EXPECT_EQ(used.privateSettings, expected.privateSettings);

    await(saveSetting(theme, QStringLiteral("Dark")));
    await(saveSetting(signIn, token));
    EXPECT_EQ(bytesOf(expected.documents + QStringLiteral("/garage_theme.txt")), QByteArray("Dark"));
    EXPECT_TRUE(
        bytesOf(expected.privateSettings + QStringLiteral("/ulvek_onedrive.json")).startsWith(secretServicePrefix));
    EXPECT_EQ(await(loadSetting(theme)), QStringLiteral("Dark"));
    EXPECT_EQ(await(loadSetting(signIn)), token);
    // Nothing was saved under this name, so its absence also confirms that the store is looking in
    // this test's fresh folders.
    EXPECT_EQ(await(loadSetting(pending)), std::nullopt);
}

TEST_F(SettingsTest, OperationsOnOneStoreFinishInTheOrderTheyWereStarted)
{
    SettingsStore settings(folders, testLock());
    // Quick saves, none waited for: the load after them sees the last.
    for (int round = 0; round < 40; ++round) {
        // Four saves to one name, ending with "Light". Only the load behind them is waited for, so
        // if operations overtook each other it could return "Dark" or find a save unfinished.
        std::vector<QFuture<void>> saves;
        for (const char* value : {"Dark", "Light", "Dark", "Light"})
            saves.push_back(settings.save(theme, QString::fromLatin1(value)));
        EXPECT_EQ(await(settings.load(theme)), QStringLiteral("Light")) << "round " << round;
        for (QFuture<void>& save : saves)
            EXPECT_TRUE(save.isFinished());
    }
    // A load that seals a plain private value in place never writes over a save started after it.
    for (int round = 0; round < 40; ++round) {
        put(privateFile(signIn), QByteArray("plain"));
        // Loading the plain value also writes "test:plain". That write belongs to the load and
        // must be complete before the save begins, or the older value could end up on disk.
        QFuture<std::optional<QString>> loading = settings.load(signIn);
        QFuture<void> saving = settings.save(signIn, QStringLiteral("newer"));
        EXPECT_EQ(await(loading), QStringLiteral("plain"));
        await(saving);
        EXPECT_EQ(bytesOf(privateFile(signIn)), QByteArray("test:newer")) << "round " << round;
    }
    // A failed operation does not hold up those behind it.
    std::vector<QFuture<void>> queued{settings.save(QStringLiteral("../bad"), QStringLiteral("x")),
                                      settings.save(theme, QStringLiteral("After"))};
    // The refusal travels in the future instead of being thrown by save(), which is why both
    // operations could be started above before either was checked.
    EXPECT_THROW(await(queued[0]), ArgumentError);
    await(queued[1]);
    EXPECT_EQ(await(settings.load(theme)), QStringLiteral("After"));
}
