// The settings store on Windows with the program's own lock: real data protection of the current user.
#include "build_settings.h"
#include "platform/settings.h"
#include "platform/windows/windows_secret.h"
#include "support/async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ulvek;
using test::await;
using windows::WindowsSecret;

namespace {

// The tests expect the first two names in the private folder under protection and the third in
// Documents as plain text. A save call carries only the name and the value.
const QString signIn = QStringLiteral("ulvek_onedrive.json");
const QString pending = QStringLiteral("ulvek_onedrive_pending.json");
const QString theme = QStringLiteral("garage_theme.txt");
const QString token = QStringLiteral(R"({"refresh_token":"0.AXkA-r\u00e9fresh","expires_at":1717000000000})");

class WindowsSettings : public ::testing::Test {
protected:
    // Order matters: folders is built from root and settings from folders, and members are
    // initialised as declared. root is destroyed last and removes the files. Every test gets a new
    // fixture, so no stored value carries over.
    QTemporaryDir root;
    SettingsFolders folders{root.filePath(QStringLiteral("Documents")),
                            privateSettingsFolder(root.filePath(QStringLiteral("AppData")), QStringLiteral("Velstrand"),
                                                  QStringLiteral("Ulvek"), QStringLiteral("C:/Ulvek/quendle.exe"))};
    SettingsStore settings{folders, windowsSettingLock()};

    // A failed ASSERT here skips the test body. Only Documents is created, so a test that needs
    // the private folder relies on the store's save or on put.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(folders.documents));
    }
    QString ordinaryFile(const QString& name) const { return QDir(folders.documents).filePath(name); }
    QString privateFile(const QString& name) const { return QDir(folders.privateSettings).filePath(name); }
};

// A file that cannot be opened gives a marker instead of no bytes, so a check against an empty
// QByteArray passes only if the file exists and is empty.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// A failed ASSERT leaves this helper, not the calling test. QFile flushes and closes as it goes
// out of scope, so the store can read the bytes once this returns.
void put(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Opened with Windows' data protection directly, not through the store.
std::optional<std::string> unprotected(const QByteArray& stored)
{
    // The text goes in whole, with its dpapi: prefix, just as it lies in the file.
    return WindowsSecret::unprotect(stored.toStdString(), build::dataProtectionEntropy);
}

} // namespace

TEST_F(WindowsSettings, PrivateSettingIsProtectedInTheAppDataFolderAndLoadsBack)
{
    await(settings.save(signIn, token));

    EXPECT_FALSE(QFileInfo::exists(ordinaryFile(signIn)));
    EXPECT_TRUE(folders.privateSettings.endsWith(QStringLiteral("/AppData/Velstrand/Ulvek")))
        << folders.privateSettings.toStdString();
    const QByteArray stored = bytesOf(privateFile(signIn));
    ASSERT_TRUE(stored.startsWith("dpapi:")) << stored.constData();
    // The prefix is 6 characters long. Without the abort flag Qt would skip characters outside the
    // base64 alphabet, and the check could not fail on them.
    EXPECT_TRUE(QByteArray::fromBase64Encoding(stored.mid(6), QByteArray::AbortOnBase64DecodingErrors));
    EXPECT_FALSE(stored.contains("refresh_token"));
    EXPECT_EQ(unprotected(stored), token.toStdString()) << "the user's own data protection, the build's entropy";

    EXPECT_EQ(await(settings.load(signIn)), token);
    EXPECT_EQ(bytesOf(privateFile(signIn)), stored) << "loading a protected value leaves it as it is";
    // Salted each time: the same text never gives the same stored form.
    await(settings.save(pending, token));
    EXPECT_NE(bytesOf(privateFile(pending)), stored);
    // Nothing of the value lives in the store: another one opens it.
    EXPECT_EQ(await(SettingsStore(folders, windowsSettingLock()).load(signIn)), token);
}

TEST_F(WindowsSettings, OrdinaryAndEmptyValuesArePlain)
{
    await(settings.save(theme, QStringLiteral("Dark")));
    EXPECT_EQ(bytesOf(ordinaryFile(theme)), QByteArray("Dark"));
    EXPECT_EQ(await(settings.load(theme)), QStringLiteral("Dark"));

    await(settings.save(signIn, token));
    // Clearing a value leaves an empty file, neither a protected empty text nor a removed one.
    // Loading it must give an empty string, which differs from the nullopt of a value that cannot
    // be opened.
    await(settings.save(signIn, QString()));
    EXPECT_EQ(bytesOf(privateFile(signIn)), QByteArray());
    EXPECT_EQ(await(settings.load(signIn)), QString());
    EXPECT_EQ(bytesOf(privateFile(signIn)), QByteArray()) << "the empty value is not protected on load either";
}

TEST_F(WindowsSettings, PlainPrivateValueIsGivenBackAndProtectedInPlace)
{
    // Written past the store, so the file has no prefix. The first load returns the text and
    // rewrites the file; the second has to go through the protected form.
    put(privateFile(signIn), token.toUtf8());
    EXPECT_EQ(await(settings.load(signIn)), token);
    const QByteArray stored = bytesOf(privateFile(signIn));
    EXPECT_TRUE(stored.startsWith("dpapi:")) << stored.constData();
    EXPECT_EQ(unprotected(stored), token.toStdString());
    EXPECT_EQ(await(settings.load(signIn)), token);

    // One found only in Documents moves to the application-data folder first.
    put(ordinaryFile(pending), QByteArray("older"));
    EXPECT_EQ(await(settings.load(pending)), QStringLiteral("older"));
    EXPECT_FALSE(QFileInfo::exists(ordinaryFile(pending)));
    EXPECT_EQ(unprotected(bytesOf(privateFile(pending))), std::string("older"));
}

TEST_F(WindowsSettings, ValuesItCannotOpenGiveNothingAndStayAsTheyAre)
{
    await(settings.save(signIn, token));
    const QByteArray good = bytesOf(privateFile(signIn));
    // A bit flipped inside the protected bytes: the header's fields are not all checked everywhere.
    QByteArray blob = QByteArray::fromBase64(good.mid(6));
    blob[blob.size() / 2] = char(blob[blob.size() / 2] ^ 0x01);
    const QByteArray flipped = "dpapi:" + blob.toBase64();
    // Each content starts with the prefix; without it the text would count as plain and be
    // returned. The last entry opens properly, but 0xff never occurs in UTF-8, so the refusal must
    // come from the text conversion.
    const struct {
        const char* what;
        QByteArray content;
    } cases[] = {
        {"a bit of the protected bytes changed", flipped},
        {"base64 cut short", good.left(good.size() - 4)},
        {"characters outside base64", "dpapi:!!!!****"},
        {"nothing after the prefix", "dpapi:"},
        {"protected with other entropy",
         QByteArray::fromStdString(WindowsSecret::protect(token.toStdString(), "Other.Entropy"))},
        {"protected bytes that are no UTF-8",
         QByteArray::fromStdString(WindowsSecret::protect("\xff\xfe", build::dataProtectionEntropy))},
    };
    // Unlike a plain value, which load rewrites, these must keep their exact bytes after a failed
    // load.
    for (const auto& c : cases) {
        put(privateFile(signIn), c.content);
        EXPECT_EQ(await(settings.load(signIn)), std::nullopt) << c.what;
        EXPECT_EQ(bytesOf(privateFile(signIn)), c.content) << c.what;
    }
    // The next save overwrites what could not be opened.
    await(settings.save(signIn, token));
    EXPECT_EQ(await(settings.load(signIn)), token);
}
