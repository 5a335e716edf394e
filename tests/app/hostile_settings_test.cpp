// Settings files as a damaged disk or another program may leave them. Each is read without failing,
// takes nothing of the wrong kind, and is left as it was.
#include "data/lookup/http_client.h"
#include "data/stores/brandhall_prefs.h"
#include "data/sync/microsoft_account.h"
#include "platform/settings.h"
#include "support/async.h"
#include "themes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ulvek;

namespace {

// How each case puts the file in place.
struct Hostile {
    const char* what;
    QByteArray bytes; // ignored for a folder
    bool folder = false;
    // The settings store refuses to read it at all (no UTF-8 text, no file): an error where one may be
    // given.
    bool unreadable = false;
};

const std::vector<Hostile>& hostileFiles()
{
    static const std::vector<Hostile> files = {
        {"binary with NULs", QByteArray("PK\x03\x04\x00\x00\xff\xfe\x00{\"a\":1}", 15), false, true},
        {"cut short", "{\"hideEmptyBrands\":tr"},
        {"the wrong kinds",
         R"({"hideEmptyBrands":"true","lastVehicleId":["c1"],"access":1,"refresh":2,"expires":"soon"})"},
        {"a top level that is no object", R"([{"hideEmptyBrands":true}])"},
        {"a value nested 10,000 deep under a key",
         R"({"hideEmptyBrands":)" + QByteArray(10'000, '[') + QByteArray(10'000, ']') +
             R"(,"access":null,"expires":1})"},
        {"a folder in the file's place", {}, true, true},
    };
    return files;
}

struct Folders {
    QTemporaryDir root;
    SettingsStore store{
        SettingsFolders{root.filePath(QStringLiteral("Documents")), root.filePath(QStringLiteral("Private"))},
        std::optional<SettingLock>()};

    // The path of the setting's file, after the hostile one was put there.
    QString put(const QString& name, const Hostile& file) const
    {
        const QString folder = isPrivateSetting(name) ? store.folders().privateSettings : store.folders().documents;
        const QString path = folder + QLatin1Char('/') + name;
        QDir().mkpath(file.folder ? path : folder);
        if (!file.folder) {
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(file.bytes) != file.bytes.size())
                throw std::runtime_error("cannot write " + path.toStdString());
        }
        return path;
    }
};

// The bytes or the folder are still there, as they were.
void expectUntouched(const QString& path, const Hostile& file)
{
    if (file.folder) {
        EXPECT_TRUE(QFileInfo(path).isDir());
        return;
    }
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), file.bytes);
}

} // namespace

TEST(HostileSettings, TheStartScreenChoicesKeepTheirDefaults)
{
    for (const Hostile& file : hostileFiles()) {
        SCOPED_TRACE(file.what);
        Folders folders;
        const QString path = folders.put(QStringLiteral("quendle.json"), file);
        BrandhallPrefs prefs([&](const QString& name) { return folders.store.load(name); },
                             [&](const QString& name, const QString& text) { return folders.store.save(name, text); });
        test::awaitTask(prefs.load());
        EXPECT_FALSE(prefs.hideEmptyBrands.value());
        EXPECT_EQ(prefs.lastVehicleId.value(), std::nullopt);
        expectUntouched(path, file);
    }
}

TEST(HostileSettings, TheThemeStaysDark)
{
    for (const Hostile& file : hostileFiles()) {
        SCOPED_TRACE(file.what);
        Folders folders;
        const QString path = folders.put(QStringLiteral("garage_theme.txt"), file);
        ThemeChoice choice([&](const QString& name) { return folders.store.load(name); },
                           [&](const QString& name, const QString& text) { return folders.store.save(name, text); });
        test::awaitTask(choice.load());
        EXPECT_EQ(choice.current.value(), QStringLiteral("Dark"));
        expectUntouched(path, file);
    }
}

TEST(HostileSettings, UnreadableTokensCountAsSignedOutOrFailWithTheReason)
{
    HttpClient client;
    for (const Hostile& file : hostileFiles()) {
        SCOPED_TRACE(file.what);
        Folders folders;
        const QString path = folders.put(QString::fromLatin1(tokensSetting), file);
        // Nothing may be asked of the identity service: its address is a closed port.
        MicrosoftAccount account(client, folders.store,
                                 SignInService{QUrl(QStringLiteral("http://127.0.0.1:1")), QStringLiteral("client")});
        bool signedIn = true;
        try {
            signedIn = test::awaitTask(account.signedIn());
        } catch (const std::exception& error) {
            EXPECT_TRUE(file.unreadable) << error.what();
            EXPECT_NE(std::string(error.what()).find("Cannot read"), std::string::npos) << error.what();
            signedIn = false;
        }
        EXPECT_FALSE(signedIn);
        EXPECT_THROW(test::awaitTask(account.accessToken()), std::exception);
        expectUntouched(path, file);
    }
}
