#include "data/db/errors.h"
#include "data/lookup/http_client.h"
#include "data/update/installer_download.h"
#include "data/update/update_check.h"
#include "platform/updater.h"
#include "support/async.h"
#include "support/fake_update_site.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

using namespace ulvek;
using namespace ulvek::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

constexpr char digestA[] = "3f786850e387550fdab836ed7e6dc881de23001b4a5e9c6b2b5d0d0f7b0c9b3a";

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

mode_t modeOf(const QString& path)
{
    struct stat status { };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The message of the UpdateFailed the task ends with; a task that succeeds fails the test.
template<class T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task), 120000);
        ADD_FAILURE() << "Expected UpdateFailed";
    } catch (const UpdateFailed& failure) {
        return failure.message();
    } catch (const std::exception& other) {
        ADD_FAILURE() << "Expected UpdateFailed, got " << other.what();
    }
    return {};
}

QString decodeScript(const QByteArray& encoded)
{
    const QByteArray bytes = QByteArray::fromBase64(encoded, QByteArray::AbortOnBase64DecodingErrors);
    QString text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text += QChar(char16_t(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8)));
    return text;
}

} // namespace

// ---- versions, names and the trusted rules

TEST(UpdateCheck, ComparesVersionsWithTheRunningOne)
{
    const struct {
        const char* version;
        bool newer;
    } cases[] = {
        {"1.0.1", false}, {"1.0.2", true},  {"1.1", true}, {"2", true},         {"v1.0.10", true},
        {"1.0.0", false}, {"0.9.9", false}, {"v2", true},  {"1.0.1+15", false}, {"Ulvek 1.0.3 beta", true},
        {"1.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isNewer(QString::fromUtf8(c.version)), c.newer) << c.version;
    EXPECT_THROW(isNewer(QStringLiteral("beta")), FormatError);
    try {
        isNewer(QStringLiteral("next"));
    } catch (const FormatError& error) {
        EXPECT_STREQ(error.what(), "Not a version: next");
    }
}

TEST(UpdateCheck, TrustsInstallersOnlyOverHttpsFromTheMakersHosts)
{
    const TrustedInstallers trusted = UpdateSite::standard().installers;
    ASSERT_EQ(trusted.hosts, (QStringList{"velstrand.app", "www.velstrand.app", "download.velstrand.app"}));
    const struct {
        Json value;
        bool trusted;
    } cases[] = {
        {"https://velstrand.app/ulvek/Ulvek-Setup-1.0.2.exe", true},
        {"https://www.velstrand.app/ulvek/setup.exe", true},
        {"https://download.velstrand.app/setup.exe", true},
        {"https://DOWNLOAD.velstrand.app/setup.exe", true},
        {"https://velstrand.app:443/setup.exe", true},
        {"http://velstrand.app/setup.exe", false},
        {"https://velstrand.app.example.com/setup.exe", false},
        {"https://example.com/setup.exe", false},
        {"https://velstrand.app:8443/setup.exe", false},
        {"https://user@velstrand.app/setup.exe", false},
        {"https://user:secret@velstrand.app/setup.exe", false},
        {"/ulvek/setup.exe", false},
        {"", false},
        {"https://velstrand.app/a b", false},
        {42, false},
        {nullptr, false},
        {Json::array({"https://velstrand.app/setup.exe"}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trustedInstaller(c.value, trusted).has_value(), c.trusted) << c.value.dump();
}

TEST(InstallerDownload, NamesTheInstallerAfterTheVersion)
{
    const struct {
        const char* version;
        const char* name;
    } cases[] = {
        {"1.0.2", "Ulvek-Setup-1.0.2.exe"},
        {"1.2.0 beta/2", "Ulvek-Setup-1.2.0beta2.exe"},
        {"..\\..\\evil", "Ulvek-Setup-....evil.exe"},
        {"", "Ulvek-Setup-update.exe"},
        {"é/ü", "Ulvek-Setup-update.exe"},
        {"2.0-rc1", "Ulvek-Setup-2.0-rc1.exe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(installerName(QString::fromUtf8(c.version)), QString::fromUtf8(c.name)) << c.version;
}

TEST(Updater, QuotesTextsForPowerShell)
{
    const struct {
        const char* text;
        const char* quoted;
    } cases[] = {
        {"C:\\Program Files\\Ulvek\\quendle.exe", "'C:\\Program Files\\Ulvek\\quendle.exe'"},
        {"C:\\Users\\O'Brien\\setup.exe", "'C:\\Users\\O''Brien\\setup.exe'"},
        {"''", "''''''"},
        {"", "''"},
        {"$env:x; \"y\"", "'$env:x; \"y\"'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(psQuote(QString::fromUtf8(c.text)), QString::fromUtf8(c.quoted)) << c.text;
}

TEST(Updater, EncodesScriptsAsUtf16LittleEndianInBase64)
{
    EXPECT_EQ(encodeScript(QStringLiteral("A")), "QQA=");
    const QString scripts[] = {
        signatureScript(QStringLiteral("C:\\Program Files\\Ulvek\\quendle.exe"),
                        QStringLiteral("C:\\Users\\Zoë\\O'Neil\\Ulvek-Setup-1.0.2.exe")),
        startScript(QStringLiteral("\"C:\\Temp\\Ulvek-Setup-1.0.2.exe\" /SILENT /NORESTART /RELAUNCH=1")),
        QStringLiteral("'\U0001F697'"),
        QString(),
    };
    for (const QString& script : scripts)
        EXPECT_EQ(decodeScript(encodeScript(script)), script);
}

TEST(Updater, BuildsTheTwoScriptsLineByLine)
{
    EXPECT_EQ(signatureScript(QStringLiteral("C:\\A\\me.exe"), QStringLiteral("C:\\B's\\it.exe")),
              QStringLiteral("$ErrorActionPreference = 'Stop'\n"
                             "$me = Get-AuthenticodeSignature -LiteralPath 'C:\\A\\me.exe'\n"
                             "if ($me.Status -ne 'Valid' -or -not $me.SignerCertificate) { 'UNSIGNED'; exit }\n"
                             "$it = Get-AuthenticodeSignature -LiteralPath 'C:\\B''s\\it.exe'\n"
                             "if ($it.Status -ne 'Valid' -or -not $it.SignerCertificate) { 'BAD'; exit }\n"
                             "if ($it.SignerCertificate.Subject -ne $me.SignerCertificate.Subject) { 'OTHER'; exit }\n"
                             "'OK ' + $me.SignerCertificate.Subject\n"));
    EXPECT_EQ(startScript(QStringLiteral("\"C:\\T\\it.exe\" /SILENT")),
              QStringLiteral("$r = Invoke-CimMethod -ClassName Win32_Process -MethodName Create -Arguments @{ "
                             "CommandLine = '\"C:\\T\\it.exe\" /SILENT' }\n'STARTED ' + $r.ReturnValue\n"));
}

TEST(Updater, FindsWindowsPowerShellUnderTheSystemRoot)
{
    const QByteArray saved = qgetenv("SystemRoot");
    qputenv("SystemRoot", "D:\\Win");
    EXPECT_EQ(windowsPowerShell(), QStringLiteral("D:\\Win\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"));
    qunsetenv("SystemRoot");
    EXPECT_EQ(windowsPowerShell(), QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"));
    if (!saved.isNull())
        qputenv("SystemRoot", saved);
}

TEST(Updater, BothScriptsParseInRealPowerShell)
{
    const QString pwsh = QStandardPaths::findExecutable(QStringLiteral("pwsh"));
    if (pwsh.isEmpty())
        GTEST_SKIP() << "pwsh is not installed";
    for (const QString& script : {signatureScript(QStringLiteral("C:\\A\\me.exe"), QStringLiteral("C:\\B's\\it.exe")),
                                  startScript(QStringLiteral("\"C:\\T\\it.exe\" /SILENT /NORESTART /RELAUNCH=1"))}) {
        const QString check =
            QStringLiteral("$e = $null; [void][System.Management.Automation.Language.Parser]::ParseInput("
                           "[Text.Encoding]::Unicode.GetString([Convert]::FromBase64String('%1')), "
                           "[ref]$null, [ref]$e); if ($e.Count) { 'ERRORS' } else { 'PARSED' }")
                .arg(QString::fromLatin1(encodeScript(script)));
        QProcess process;
        process.start(
            pwsh, {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"), check});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), QStringLiteral("PARSED"))
            << script.toStdString();
    }
}

// ---- the private update folder

TEST(Updater, MakesTheUpdateFolderForTheUserAlone)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("cache/ulvek-update"));
    ensurePrivateFolder(folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    EXPECT_TRUE(isPrivateFolder(folder));
    EXPECT_NO_THROW(ensurePrivateFolder(folder)); // again: it is there and fine
}

TEST(Updater, RefusesAnUpdateFolderThatIsNotTheUsersOwn)
{
    QTemporaryDir root;
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
    } cases[] = {
        {"a link to another folder", [&](const QString& path) { ASSERT_TRUE(QFile::link(elsewhere, path)); }},
        {"open to everyone",
         [](const QString& path) {
             ASSERT_TRUE(QDir().mkpath(path));
             ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0777), 0);
         }},
        {"writable by the group",
         [](const QString& path) {
             ASSERT_TRUE(QDir().mkpath(path));
             ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0770), 0);
         }},
        {"a file", [](const QString& path) { writeText(path, "x"); }},
    };
    for (const auto& c : cases) {
        const QString folder = root.filePath(QString::fromUtf8(c.name));
        c.make(folder);
        EXPECT_THROW(ensurePrivateFolder(folder), UnsafeFolderError) << c.name;
        EXPECT_FALSE(isPrivateFolder(folder)) << c.name;
    }
}

TEST(Updater, RefusesAnUpdateFolderOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("ulvek-update"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    EXPECT_THROW(ensurePrivateFolder(folder), UnsafeFolderError);
    EXPECT_FALSE(isPrivateFolder(folder));
}

// ---- the feed

namespace {

struct FeedCase {
    const char* name;
    Json feed;
    std::optional<NewVersion> offer;
};

NewVersion offer(QString version, std::optional<QString> installer, std::optional<QString> sha256, QString label = {},
                 QString page = QStringLiteral("https://velstrand.app/ulvek/"), QString notes = {})
{
    return NewVersion{label.isEmpty() ? version : label,
                      version,
                      installer ? std::optional<QUrl>(QUrl(*installer)) : std::nullopt,
                      sha256,
                      page,
                      notes};
}

const QString installerAddress = QStringLiteral("https://download.velstrand.app/Ulvek-Setup-1.0.2.exe");

std::optional<NewVersion> checked(FakeUpdateSite& fake, std::chrono::milliseconds timeout = 15000ms)
{
    HttpClient client;
    Observable<std::optional<NewVersion>> found;
    UpdateSite site = fake.site();
    site.installers = UpdateSite::standard().installers;
    awaitTask(checkForNewVersion(client, found, UpdateCheckOptions{site, timeout}));
    return found.value();
}

} // namespace

TEST(UpdateCheck, OffersWhatTheFeedNames)
{
    const std::string installer = installerAddress.toStdString();
    const QString digest = QString::fromLatin1(digestA);
    const std::string upperDigest = "  " + digest.toUpper().toStdString() + " \n";
    const FeedCase cases[] = {
        {"the running version", {{"version", "1.0.1"}, {"installer", installer}, {"sha256", digestA}}, std::nullopt},
        {"an older one", {{"version", "0.9.9"}}, std::nullopt},
        {"a newer one with everything",
         {{"version", "1.0.2"},
          {"installer", installer},
          {"sha256", digestA},
          {"label", "Spring 2026"},
          {"page", "https://www.velstrand.app/ulvek/1.0.2"},
          {"notes", "Faster start."},
          {"size", 1234}},
         offer("1.0.2", installerAddress, digest, "Spring 2026", "https://www.velstrand.app/ulvek/1.0.2",
               "Faster start.")},
        {"only a version", {{"version", "2"}}, offer("2", std::nullopt, std::nullopt)},
        {"label and notes null",
         {{"version", "1.1"}, {"label", nullptr}, {"notes", nullptr}},
         offer("1.1", std::nullopt, std::nullopt)},
        {"installer over http",
         {{"version", "1.0.2"}, {"installer", "http://download.velstrand.app/a.exe"}, {"sha256", digestA}},
         offer("1.0.2", std::nullopt, std::nullopt)},
        {"installer on another host",
         {{"version", "1.0.2"}, {"installer", "https://example.com/a.exe"}, {"sha256", digestA}},
         offer("1.0.2", std::nullopt, std::nullopt)},
        {"installer on port 8443",
         {{"version", "1.0.2"}, {"installer", "https://download.velstrand.app:8443/a.exe"}, {"sha256", digestA}},
         offer("1.0.2", std::nullopt, std::nullopt)},
        {"installer with user information",
         {{"version", "1.0.2"}, {"installer", "https://me@download.velstrand.app/a.exe"}, {"sha256", digestA}},
         offer("1.0.2", std::nullopt, std::nullopt)},
        {"digest in upper case with blanks",
         {{"version", "1.0.2"}, {"installer", installer}, {"sha256", upperDigest}},
         offer("1.0.2", installerAddress, digest)},
        {"digest of 63 digits",
         {{"version", "1.0.2"}, {"installer", installer}, {"sha256", digest.left(63).toStdString()}},
         offer("1.0.2", std::nullopt, std::nullopt)},
        {"digest that is not hexadecimal",
         {{"version", "1.0.2"}, {"installer", installer}, {"sha256", "g" + digest.mid(1).toStdString()}},
         offer("1.0.2", std::nullopt, std::nullopt)},
        {"digest without an installer",
         {{"version", "1.0.2"}, {"sha256", digestA}},
         offer("1.0.2", std::nullopt, std::nullopt)},
        {"page on another host",
         {{"version", "1.0.2"}, {"page", "https://example.com/ulvek"}},
         offer("1.0.2", std::nullopt, std::nullopt)},
        {"page over http",
         {{"version", "1.0.2"}, {"page", "http://velstrand.app/ulvek"}},
         offer("1.0.2", std::nullopt, std::nullopt)},
        {"page on the web edition",
         {{"version", "1.0.2"}, {"page", "https://www.ulvek.velstrand.app/new"}},
         offer("1.0.2", std::nullopt, std::nullopt, {}, "https://www.ulvek.velstrand.app/new")},
        {"page that is no text", {{"version", "1.0.2"}, {"page", 7}}, offer("1.0.2", std::nullopt, std::nullopt)},
        {"label of another type", {{"version", "1.0.2"}, {"label", 3}}, std::nullopt},
        {"notes of another type", {{"version", "1.0.2"}, {"notes", Json::array()}}, std::nullopt},
        {"version as a number", {{"version", 2}}, std::nullopt},
        {"version without digits", {{"version", "next"}}, std::nullopt},
        {"no version", {{"installer", installer}}, std::nullopt},
        {"an array", Json::array({"1.0.2"}), std::nullopt},
    };
    FakeUpdateSite fake;
    for (const FeedCase& c : cases) {
        fake.publish(c.feed);
        EXPECT_EQ(checked(fake), c.offer) << c.name;
    }
}

TEST(UpdateCheck, OffersNothingWhenTheFeedFails)
{
    const struct {
        const char* name;
        Answer answer;
    } cases[] = {
        {"not found", Answer::json(R"({"version":"1.0.2"})", 404)},
        {"server error", Answer::json(R"({"version":"1.0.2"})", 500)},
        {"not JSON", Answer::text("<html>1.0.2</html>")},
        {"nested without end", Answer::json(QByteArray(100000, '[') + QByteArray(100000, ']'))},
        {"not UTF-8", Answer::json("{\"version\":\"1.0.2\",\"label\":\"\xff\"}")},
        {"cut short", Answer::json(R"({"version":"1.0.2","label":"Spring"})").closedAfter(10)},
        {"slower than the limit", Answer::json(R"({"version":"1.0.2"})").delayed(3s)},
    };
    FakeUpdateSite fake;
    for (const auto& c : cases) {
        fake.feed.route("GET", "/ulvek/latest.json", c.answer);
        EXPECT_EQ(checked(fake, 300ms), std::nullopt) << c.name;
    }
    fake.feed.route("GET", "/ulvek/latest.json", Answer::json(R"({"version":"1.0.2"})"));
    EXPECT_TRUE(checked(fake, 300ms).has_value());
}

TEST(UpdateCheck, LeavesAnOfferInPlaceWhenTheFeedNamesNothingNewer)
{
    FakeUpdateSite fake;
    HttpClient client;
    Observable<std::optional<NewVersion>> found(offer("1.0.2", std::nullopt, std::nullopt));
    fake.publish({{"version", "1.0.1"}});
    awaitTask(checkForNewVersion(client, found, UpdateCheckOptions{fake.site()}));
    EXPECT_EQ(found.value(), offer("1.0.2", std::nullopt, std::nullopt));
}

// ---- the marker of an unfinished update

TEST(UpdateCheck, TellsOfAnUpdateThatDidNotFinishOnce)
{
    const struct {
        const char* marker;
        std::optional<QString> unfinished;
    } cases[] = {
        {"1.0.1", std::nullopt},
        {"1.0.2", QStringLiteral("1.0.2")},
        {"  1.0.2\r\n", QStringLiteral("1.0.2")},
        {"1.0.0", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"next", std::nullopt},
        {"\xff\xfe", std::nullopt},
    };
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("ulvek-update"));
    EXPECT_EQ(takeUnfinishedUpdate(folder), std::nullopt); // no folder at all
    ensurePrivateFolder(folder);
    EXPECT_EQ(takeUnfinishedUpdate(folder), std::nullopt); // no marker
    for (const auto& c : cases) {
        writeText(markerPath(folder), c.marker);
        EXPECT_EQ(takeUnfinishedUpdate(folder), c.unfinished) << c.marker;
        EXPECT_FALSE(QFile::exists(markerPath(folder))) << c.marker;
        EXPECT_EQ(takeUnfinishedUpdate(folder), std::nullopt) << c.marker;
    }
}

TEST(UpdateCheck, IgnoresAMarkerInAFolderOthersCanWriteTo)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("ulvek-update"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    writeText(markerPath(folder), "9.9.9");
    EXPECT_EQ(takeUnfinishedUpdate(folder), std::nullopt);
}

TEST(UpdateCheck, GivesNothingForAMarkerItCannotRead)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("ulvek-update"));
    ensurePrivateFolder(folder);
    ASSERT_TRUE(QDir().mkpath(QDir(markerPath(folder)).filePath(QStringLiteral("inside"))));
    EXPECT_EQ(takeUnfinishedUpdate(folder), std::nullopt);
}

// ---- the download

namespace {

struct Download {
    FakeUpdateSite& fake;
    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("cache/ulvek-update"));
    QString file = QDir(folder).filePath(QStringLiteral("Ulvek-Setup-1.0.2.exe"));
    HttpClient client;
    StreamLimits limits;
    std::vector<std::optional<double>> progress;

    explicit Download(FakeUpdateSite& site) : fake(site) { }

    QCoro::Task<QString> from(QString address)
    {
        return downloadInstaller(
            QUrl(address), file, client, [this](std::optional<double> f) { progress.push_back(f); },
            fake.site().installers, limits);
    }
    QString digest(const QString& address) { return awaitTask(from(address), 300000); }
    QString failure(const QString& address) { return failureOf(from(address)); }
    bool fileLeft() const { return QFileInfo::exists(file); }
};

} // namespace

TEST(InstallerDownload, WritesTheInstallerAndGivesItsDigest)
{
    FakeUpdateSite fake;
    const qint64 size = 5 * 1024 * 1024 + 17;
    fake.hostA->route("GET", "/setup.exe", FakeUpdateSite::installer(size));
    Download download(fake);

    EXPECT_EQ(download.digest(fake.installerUrl('a', QStringLiteral("/setup.exe"))),
              FakeUpdateSite::installerDigest(size));
    QFile written(download.file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.size(), size);
    EXPECT_EQ(written.read(4096), FakeUpdateSite::installerBytes(0, 4096));
    EXPECT_EQ(modeOf(download.folder), mode_t(0700));
    EXPECT_EQ(modeOf(download.file), mode_t(0600));
    // The fraction rises to 1.
    ASSERT_FALSE(download.progress.empty());
    EXPECT_TRUE(std::is_sorted(download.progress.begin(), download.progress.end()));
    EXPECT_DOUBLE_EQ(download.progress.back().value_or(-1), 1.0);
}

TEST(InstallerDownload, KnowsNoFractionWithoutADeclaredLength)
{
    FakeUpdateSite fake;
    const qint64 size = 2 * 1024 * 1024;
    fake.hostA->route("GET", "/unframed.exe", FakeUpdateSite::installer(size).withoutLength());
    Download download(fake);
    EXPECT_EQ(download.digest(fake.installerUrl('a', QStringLiteral("/unframed.exe"))),
              FakeUpdateSite::installerDigest(size));
    ASSERT_FALSE(download.progress.empty());
    for (const std::optional<double>& fraction : download.progress)
        EXPECT_EQ(fraction, std::nullopt);
}

TEST(InstallerDownload, AcceptsExactlyThreeHundredMebibytesAndNotOneByteMore)
{
    FakeUpdateSite fake;
    fake.hostA->route("GET", "/full.exe", FakeUpdateSite::installer(maxInstallerBytes));
    fake.hostA->route("GET", "/declared-over.exe", FakeUpdateSite::installer(maxInstallerBytes + 1));
    fake.hostA->route("GET", "/running-over.exe", FakeUpdateSite::installer(maxInstallerBytes + 1).withoutLength());

    {
        Download download(fake);
        EXPECT_EQ(download.digest(fake.installerUrl('a', QStringLiteral("/full.exe"))),
                  FakeUpdateSite::installerDigest(maxInstallerBytes));
        EXPECT_EQ(QFileInfo(download.file).size(), maxInstallerBytes);
    }
    {
        Download download(fake);
        EXPECT_EQ(download.failure(fake.installerUrl('a', QStringLiteral("/declared-over.exe"))),
                  QString::fromUtf8(updateMessages::tooBig));
        EXPECT_FALSE(download.fileLeft());
        EXPECT_TRUE(download.progress.empty()); // refused before anything was written
    }
    {
        Download download(fake);
        EXPECT_EQ(download.failure(fake.installerUrl('a', QStringLiteral("/running-over.exe"))),
                  QString::fromUtf8(updateMessages::tooBig));
        EXPECT_FALSE(download.fileLeft());
        EXPECT_FALSE(download.progress.empty());
    }
}

TEST(InstallerDownload, FollowsFiveTrustedRedirectsAndRefusesASixth)
{
    FakeUpdateSite fake;
    const qint64 size = 100'000;
    // /hop/<n> on host A and B in turn, each sending on to n - 1; /hop/0 is the installer.
    for (TestHttpServer* host : {fake.hostA.get(), fake.hostB.get()}) {
        host->routePrefix("GET", "/hop/", [&fake, size](const ServedRequest& request) {
            const int left = request.path.mid(5).toInt();
            if (left == 0)
                return FakeUpdateSite::installer(size);
            const char next = left % 2 == 0 ? 'a' : 'b';
            return Answer::redirect(302, fake.installerUrl(next, QStringLiteral("/hop/%1").arg(left - 1)).toUtf8())
                .withHeader("Content-Type", "text/html");
        });
    }
    {
        Download download(fake);
        EXPECT_EQ(download.digest(fake.installerUrl('a', QStringLiteral("/hop/5"))),
                  FakeUpdateSite::installerDigest(size));
        EXPECT_EQ(fake.hostA->requests().size() + fake.hostB->requests().size(), 6u);
    }
    fake.hostA->clearRequests();
    fake.hostB->clearRequests();
    {
        Download download(fake);
        EXPECT_EQ(download.failure(fake.installerUrl('b', QStringLiteral("/hop/6"))),
                  QString::fromUtf8(updateMessages::unexpectedPlace));
        EXPECT_FALSE(download.fileLeft());
        EXPECT_EQ(fake.hostA->requests().size() + fake.hostB->requests().size(), 6u);
    }
}

TEST(InstallerDownload, RefusesARedirectThatLeavesTheTrustedHosts)
{
    FakeUpdateSite fake;
    const QString port = QString::number(fake.installerPort());
    fake.hostA->route("GET", "/relative", Answer::redirect(301, "/setup.exe"));
    fake.hostA->route("GET", "/setup.exe", FakeUpdateSite::installer(1000));
    const struct {
        const char* name;
        QString location;
    } refused[] = {
        {"another loopback host", QStringLiteral("http://127.0.0.3:%1/setup.exe").arg(port)},
        {"a host by name", QStringLiteral("http://localhost:%1/setup.exe").arg(port)},
        {"another port", QStringLiteral("http://127.0.0.1:%1/setup.exe").arg(TestHttpServer::unusedPort())},
        {"another scheme", QStringLiteral("https://127.0.0.1:%1/setup.exe").arg(port)},
        {"user information", QStringLiteral("http://me@127.0.0.1:%1/setup.exe").arg(port)},
        {"no location", QString()},
    };
    for (const auto& c : refused) {
        fake.hostA->route("GET", "/away",
                          c.location.isEmpty() ? Answer::bare(302) : Answer::redirect(307, c.location.toUtf8()));
        Download download(fake);
        EXPECT_EQ(download.failure(fake.installerUrl('a', QStringLiteral("/away"))),
                  QString::fromUtf8(updateMessages::unexpectedPlace))
            << c.name;
        EXPECT_FALSE(download.fileLeft()) << c.name;
    }
    Download download(fake);
    EXPECT_EQ(download.digest(fake.installerUrl('a', QStringLiteral("/relative"))),
              FakeUpdateSite::installerDigest(1000));
}

TEST(InstallerDownload, FailsWithTheSentenceForEachFault)
{
    FakeUpdateSite fake;
    const QString noConnection = QString::fromUtf8(updateMessages::noConnection);
    const struct {
        const char* name;
        Answer answer;
        QString message;
        bool aboutTime = false; // only these cases get limits short enough to meet
    } cases[] = {
        {"not found", Answer::text("gone", 404),
         QStringLiteral("The download didn't start (404). Please try again later.")},
        {"server error", Answer::text("oops", 503),
         QStringLiteral("The download didn't start (503). Please try again later.")},
        {"no content", Answer::bare(204), QStringLiteral("The download didn't start (204). Please try again later.")},
        {"no headers in time", Answer::stall(), noConnection, true},
        {"a stall in the body", FakeUpdateSite::installer(3 * 1024 * 1024).stalledAfter(1024 * 1024), noConnection,
         true},
        {"closed in the body", FakeUpdateSite::installer(3 * 1024 * 1024).closedAfter(1024 * 1024), noConnection},
        {"no HTTP at all", Answer::garbage("SSH-2.0-OpenSSH\r\n"), noConnection},
    };
    for (const auto& c : cases) {
        fake.hostA->route("GET", "/setup.exe", c.answer);
        Download download(fake);
        if (c.aboutTime) {
            download.limits.headers = 300ms;
            download.limits.idle = 300ms;
        }
        EXPECT_EQ(download.failure(fake.installerUrl('a', QStringLiteral("/setup.exe"))), c.message) << c.name;
        EXPECT_FALSE(download.fileLeft()) << c.name;
    }
    Download download(fake);
    EXPECT_EQ(download.failure(QStringLiteral("http://127.0.0.1:%1/setup.exe").arg(TestHttpServer::unusedPort())),
              noConnection);
}

TEST(InstallerDownload, MakesTheFileAnewAndNeverWritesThroughALink)
{
    FakeUpdateSite fake;
    fake.hostA->route("GET", "/setup.exe", FakeUpdateSite::installer(4096));
    Download download(fake);
    ensurePrivateFolder(download.folder);
    const QString victim = download.root.filePath(QStringLiteral("victim.txt"));
    writeText(victim, "keep me");
    ASSERT_TRUE(QFile::link(victim, download.file));

    EXPECT_EQ(download.digest(fake.installerUrl('a', QStringLiteral("/setup.exe"))),
              FakeUpdateSite::installerDigest(4096));
    EXPECT_EQ(readText(victim), QStringLiteral("keep me"));
    EXPECT_FALSE(QFileInfo(download.file).isSymLink());
    EXPECT_EQ(QFileInfo(download.file).size(), 4096);
}

TEST(InstallerDownload, RefusesAFolderThatIsNotTheUsersOwn)
{
    FakeUpdateSite fake;
    fake.hostA->route("GET", "/setup.exe", FakeUpdateSite::installer(4096));
    Download download(fake);
    ASSERT_TRUE(QDir().mkpath(download.folder));
    ASSERT_EQ(::chmod(QFile::encodeName(download.folder).constData(), 0777), 0);
    EXPECT_EQ(download.failure(fake.installerUrl('a', QStringLiteral("/setup.exe"))),
              QString::fromUtf8(updateMessages::unsafeFolder));
    EXPECT_FALSE(download.fileLeft());
}

// ---- the install: digest, signature and start through a stand-in PowerShell

namespace {

struct Install {
    FakeUpdateSite fake;
    QTemporaryDir root;
    QString scripts = root.filePath(QStringLiteral("scripts"));
    HttpClient client;
    UpdaterPlatform platform;
    std::vector<std::pair<QString, QStringList>> directStarts;
    bool directStartWorks = true;
    std::vector<std::optional<double>> progress;
    static constexpr qint64 size = 300'000;

    Install()
    {
        QDir().mkpath(scripts);
        platform.updateFolder = root.filePath(QStringLiteral("cache/ulvek-update"));
        platform.powershell = QStringLiteral(ULVEK_STAND_IN_POWERSHELL);
        platform.program = QStringLiteral("C:\\Program Files\\Ulvek\\quendle.exe");
        platform.signatureLimit = 5000ms;
        platform.startLimit = 5000ms;
        platform.startDetached = [this](const QString& program, const QStringList& arguments) {
            directStarts.emplace_back(program, arguments);
            return directStartWorks;
        };
        fake.hostA->route("GET", "/Ulvek-Setup-1.0.2.exe", FakeUpdateSite::installer(size));
        qputenv("STAND_IN_FOLDER", QFile::encodeName(scripts));
        answer("OK CN=Velstrand", "STARTED 0");
    }

    void answer(const char* signature, const char* start)
    {
        qputenv("STAND_IN_SIGNATURE", signature);
        qputenv("STAND_IN_START", start);
    }

    NewVersion update(std::optional<QString> digest = FakeUpdateSite::installerDigest(size)) const
    {
        return NewVersion{QStringLiteral("1.0.2"),
                          QStringLiteral("1.0.2"),
                          QUrl(fake.installerUrl('a', QStringLiteral("/Ulvek-Setup-1.0.2.exe"))),
                          digest,
                          QStringLiteral("https://velstrand.app/ulvek/"),
                          {}};
    }

    QCoro::Task<> run(NewVersion version)
    {
        InstallOptions options;
        options.client = &client;
        options.onProgress = [this](std::optional<double> f) { progress.push_back(f); };
        options.trusted = fake.site().installers;
        options.platform = platform;
        return installUpdate(std::move(version), std::move(options));
    }

    QString installer() const { return QDir(platform.updateFolder).filePath(QStringLiteral("Ulvek-Setup-1.0.2.exe")); }
    QString marker() const { return markerPath(platform.updateFolder); }
    QString script(const char* kind) const
    {
        return readText(QDir(scripts).filePath(QString::fromLatin1(kind) + ".ps1"));
    }
    bool ran(const char* kind) const
    {
        return QFileInfo::exists(QDir(scripts).filePath(QString::fromLatin1(kind) + ".ps1"));
    }
};

} // namespace

namespace {

// The stand-in PowerShell's answer that never comes: it waits until it is killed.
bool answersNothing(const char* answer)
{
    return std::string_view(answer) == "nothing";
}

} // namespace

TEST(InstallUpdate, ChecksTheSignatureThenStartsTheInstallerThroughPowerShell)
{
    Install install;
    awaitTask(install.run(install.update()), 120000);

    EXPECT_EQ(install.script("signature"), signatureScript(install.platform.program, install.installer()));
    EXPECT_EQ(
        install.script("start"),
        startScript(QLatin1Char('"') + install.installer() + QStringLiteral("\" /SILENT /NORESTART /RELAUNCH=1")));
    EXPECT_TRUE(install.directStarts.empty());
    EXPECT_EQ(readText(install.marker()), QStringLiteral("1.0.2"));
    EXPECT_EQ(QFileInfo(install.installer()).size(), Install::size);
    // Fractions up to 1, then none while the installer is checked and started.
    ASSERT_GE(install.progress.size(), 2u);
    EXPECT_DOUBLE_EQ(install.progress[install.progress.size() - 2].value_or(-1), 1.0);
    EXPECT_EQ(install.progress.back(), std::nullopt);
}

TEST(InstallUpdate, RefusesAnUpdateWithoutInstallerOrDigest)
{
    Install install;
    NewVersion withoutInstaller = install.update();
    withoutInstaller.installer.reset();
    for (const NewVersion& update : {install.update(std::nullopt), withoutInstaller})
        EXPECT_EQ(failureOf(install.run(update)), QString::fromUtf8(updateMessages::byHand));
    EXPECT_TRUE(install.fake.hostA->requests().empty());
}

TEST(InstallUpdate, RunsNothingWhenTheDigestDiffers)
{
    Install install;
    EXPECT_EQ(failureOf(install.run(install.update(QString::fromLatin1(digestA)))),
              QString::fromUtf8(updateMessages::mismatch));
    EXPECT_FALSE(QFileInfo::exists(install.installer()));
    EXPECT_FALSE(QFileInfo::exists(install.marker()));
    EXPECT_FALSE(install.ran("signature"));
    EXPECT_FALSE(install.ran("start"));
    EXPECT_TRUE(install.directStarts.empty());
}

TEST(InstallUpdate, RefusesTheInstallerWhenItsSignatureIsNotRight)
{
    const struct {
        const char* answer;
        const char* message;
    } cases[] = {
        {"UNSIGNED", updateMessages::testBuild},
        {"OTHER", updateMessages::otherSigner},
        {"BAD", updateMessages::badSignature},
        {"OK", updateMessages::badSignature},
        {"Get-AuthenticodeSignature : Cannot find path", updateMessages::badSignature},
        {"", updateMessages::badSignature},
        {"nothing", updateMessages::signatureUnchecked},
    };
    for (const auto& c : cases) {
        Install install;
        // Only the answer that never comes is waited out; the others get all the time a busy machine needs.
        install.platform.signatureLimit = answersNothing(c.answer) ? 500ms : 60s;
        install.answer(c.answer, "STARTED 0");
        EXPECT_EQ(failureOf(install.run(install.update())), QString::fromUtf8(c.message)) << c.answer;
        EXPECT_TRUE(QFileInfo::exists(install.installer())) << c.answer; // left in place after a refused check
        EXPECT_FALSE(install.ran("start")) << c.answer;
        EXPECT_FALSE(QFileInfo::exists(install.marker())) << c.answer;
        EXPECT_TRUE(install.directStarts.empty()) << c.answer;
    }
}

TEST(InstallUpdate, CannotCheckTheSignatureWithoutPowerShell)
{
    Install install;
    install.platform.powershell = install.root.filePath(QStringLiteral("no-such-powershell.exe"));
    EXPECT_EQ(failureOf(install.run(install.update())), QString::fromUtf8(updateMessages::signatureUnchecked));
    EXPECT_TRUE(install.directStarts.empty());
}

TEST(InstallUpdate, StartsTheInstallerDirectlyOnlyWhenPowerShellSaidItDidNot)
{
    const QString notStarted = QString::fromUtf8(updateMessages::notStarted);
    const struct {
        const char* answer;
        bool directWorks;
        bool direct;     // started directly as well
        QString message; // empty: installed
    } cases[] = {
        {"STARTED 0", true, false, {}},
        {"STARTED 9", true, true, {}},
        {"Invoke-CimMethod : Access denied", true, true, {}},
        {"", true, true, {}},
        {"STARTED 2", false, true, notStarted},
        // A late answer may still come with the installer running: no second one.
        {"nothing", true, false, notStarted},
    };
    for (const auto& c : cases) {
        Install install;
        install.platform.startLimit = answersNothing(c.answer) ? 500ms : 60s;
        install.answer("OK CN=Velstrand", c.answer);
        install.directStartWorks = c.directWorks;
        if (c.message.isEmpty())
            EXPECT_NO_THROW(awaitTask(install.run(install.update()), 120000)) << c.answer;
        else
            EXPECT_EQ(failureOf(install.run(install.update())), c.message) << c.answer;
        ASSERT_EQ(install.directStarts.size(), c.direct ? 1u : 0u) << c.answer;
        if (c.direct) {
            EXPECT_EQ(install.directStarts.front().first, install.installer());
            EXPECT_EQ(
                install.directStarts.front().second,
                (QStringList{QStringLiteral("/SILENT"), QStringLiteral("/NORESTART"), QStringLiteral("/RELAUNCH=1")}));
        }
        EXPECT_EQ(readText(install.marker()), QStringLiteral("1.0.2")) << c.answer;
    }
}

TEST(InstallUpdate, QuitAppEndsThroughThePlatform)
{
    UpdaterPlatform platform;
    int quits = 0;
    platform.quit = [&] { ++quits; };
    quitApp(platform);
    EXPECT_EQ(quits, 1);
}
