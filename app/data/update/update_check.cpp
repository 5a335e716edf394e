/*
 * Decides whether an update can be offered and whether one started earlier failed to take effect.
 * checkForNewVersion fetches the feed, and offerInFeed parses it, compares its version with the
 * running one and checks its addresses against the UpdateSite; the result goes into an observable
 * offer that the whole process shares. takeUnfinishedUpdate instead reads a marker file, removes
 * it and applies the same isNewer comparison. offerInFeed and isNewer throw on malformed input,
 * and the functions around them catch that, so a bad feed or marker yields no offer.
 */
#include "data/update/update_check.h"
#include "data/db/bounded_json.h"
#include "data/db/logging.h"

#include "build_settings.h"
#include "data/db/errors.h"
#include "data/lookup/http_client.h"
#include "platform/updater.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <array>
#include <exception>

namespace ulvek {

namespace {

using Json = nlohmann::ordered_json;

// Searches for the first run of digits, so text around the numbers is ignored and absent parts
// count as 0: "v2.1-beta" gives {2, 1, 0}. A part too large for an int throws, just as a text
// without digits does.
std::array<int, 3> numbers(const QString& version)
{
    static const QRegularExpression pattern(QStringLiteral("(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = pattern.match(version);
    if (!match.hasMatch())
        throw FormatError("Not a version: " + version.toStdString());
    std::array<int, 3> parts{};
    for (int i = 0; i < 3; ++i) {
        bool ok = true;
        const QString digits = match.captured(i + 1);
        parts[std::size_t(i)] = digits.isEmpty() ? 0 : digits.toInt(&ok);
        if (!ok)
            throw FormatError("Not a version: " + version.toStdString());
    }
    return parts;
}

// Trims and lower-cases before testing, so a digest published in capitals still passes. Anything
// other than exactly 64 hexadecimal digits gives none.
std::optional<QString> sha256(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    const QString digest = QString::fromStdString(value.get<std::string>()).trimmed().toLower();
    static const QRegularExpression hex(QStringLiteral("\\A[0-9a-f]{64}\\z"));
    if (!hex.match(digest).hasMatch())
        return std::nullopt;
    return digest;
}

// Falls back to the site's default page when the value is missing, malformed, not https or on
// another host, so a bad page does not cost the user the offer.
QString trustedPage(const Json& value, const UpdateSite& site)
{
    if (value.is_string()) {
        const QUrl page(QString::fromStdString(value.get<std::string>()), QUrl::StrictMode);
        if (page.isValid() && page.scheme() == QLatin1String("https") &&
            site.pageHosts.contains(page.host(), Qt::CaseInsensitive))
            return page.toString(QUrl::FullyEncoded);
    }
    return site.defaultPage.toString(QUrl::FullyEncoded);
}

// A text field that may be missing or null.
std::optional<QString> optionalText(const Json& feed, const char* key)
{
    const auto found = feed.find(key);
    if (found == feed.end() || found->is_null())
        return std::nullopt;
    // A present value of the wrong type is an error, not an absence; thrown through offerInFeed,
    // it discards the whole offer.
    if (!found->is_string())
        throw TypeError(std::string("The feed's \"") + key + "\" is not a text.");
    return QString::fromStdString(found->get<std::string>());
}

const Json& field(const Json& feed, const char* key)
{
    // A shared null lets an absent key still return a reference, and the callers' is_string checks
    // then treat absent and null alike. For a key that is present the reference points into feed,
    // so it must not outlive it.
    static const Json none;
    const auto found = feed.find(key);
    return found == feed.end() ? none : *found;
}

} // namespace

UpdateSite UpdateSite::standard()
{
    const QString web = QString::fromUtf8(build::webHost);
    const QString edition = QString::fromUtf8(build::webEditionHost);
    UpdateSite site;
    site.feed = QUrl(QString::fromUtf8(build::updateFeedUrl));
    site.installers.hosts = {web, QStringLiteral("www.") + web, QString::fromUtf8(build::downloadHost)};
    site.pageHosts = {web, QStringLiteral("www.") + web, edition, QStringLiteral("www.") + edition};
    site.defaultPage = QUrl(QStringLiteral("https://%1/ulvek/").arg(web));
    return site;
}

Observable<std::optional<NewVersion>>& newVersion()
{
    // Made on the first call and kept for the process, so the update check and the notice work on
    // the same object.
    static Observable<std::optional<NewVersion>> offer;
    return offer;
}

Observable<std::optional<QString>>& unfinishedUpdate()
{
    static Observable<std::optional<QString>> version;
    return version;
}

bool isNewer(const QString& version)
{
    const std::array<int, 3> given = numbers(version);
    const std::array<int, 3> running = numbers(QString::fromLatin1(runningVersion));
    // The first differing part decides, compared as numbers: against a running 1.0.1, "1.0.10" is
    // newer because 10 > 1, while "1.0" reads as 1.0.0 and is not. Equal versions fall through to
    // false.
    for (std::size_t i = 0; i < 3; ++i)
        if (given[i] != running[i])
            return given[i] > running[i];
    return false;
}

std::optional<QUrl> trustedInstaller(const Json& value, const TrustedInstallers& trusted)
{
    if (!value.is_string())
        return std::nullopt;
    const QUrl address(QString::fromStdString(value.get<std::string>()), QUrl::StrictMode);
    // QUrl::port returns its argument when the address names no port, so with port 443 an address
    // without a port and one with ":443" both pass, while ":8443" fails. Hosts must match in full;
    // a subdomain passes only if it is listed itself.
    if (!address.isValid() || address.isRelative() || address.scheme() != trusted.scheme ||
        !trusted.hosts.contains(address.host(), Qt::CaseInsensitive) || !address.userInfo().isEmpty() ||
        address.port(trusted.port) != trusted.port)
        return std::nullopt;
    return address;
}

std::optional<NewVersion> offerInFeed(const QString& body, const UpdateSite& site)
{
    // A feed is a few hundred bytes; a megabyte is far above any.
    const Json feed = parseBoundedJson(body.toStdString(), 1 << 20);
    if (!feed.is_object())
        throw TypeError("The feed is not a JSON object.");
    const Json& version = field(feed, "version");
    if (!version.is_string())
        throw TypeError("The feed's \"version\" is not a text.");
    NewVersion offer;
    offer.version = QString::fromStdString(version.get<std::string>());
    // Compared before the remaining fields are read, so a feed that names nothing newer gives none
    // even if those fields are malformed.
    if (!isNewer(offer.version))
        return std::nullopt;
    offer.installer = trustedInstaller(field(feed, "installer"), site.installers);
    offer.sha256 = sha256(field(feed, "sha256"));
    // An installer is only offered with a digest to check it, and a digest only with a trusted installer.
    if (!offer.installer || !offer.sha256) {
        // The offer itself survives this: without a usable digest it still carries the version,
        // notes and page, but no address to install from.
        offer.installer.reset();
        offer.sha256.reset();
    }
    offer.label = optionalText(feed, "label").value_or(offer.version);
    offer.notes = optionalText(feed, "notes").value_or(QString());
    offer.page = trustedPage(field(feed, "page"), site);
    return offer;
}

// The coroutine holds client and offer by reference, so both must stay alive until it has
// finished.
QCoro::Task<> checkForNewVersion(HttpClient& client, Observable<std::optional<NewVersion>>& offer,
                                 UpdateCheckOptions options)
{
    try {
        HttpLimits limits = client.defaults();
        limits.timeout = options.timeout;
        const HttpRequest request{.url = options.site.feed};
        const HttpResponse response = co_await client.send(request, limits);
        if (response.status != 200)
            throw std::runtime_error("The feed answered " + std::to_string(response.status));
        // Reached only with status 200, and set only once decoding and parsing have succeeded, so
        // a failure keeps whatever was offered before.
        if (std::optional<NewVersion> found = offerInFeed(decodeUtf8Strict(response.body), options.site))
            offer.set(std::move(*found));
    } catch (...) {
        logFailure(logUpdate, QStringLiteral("No update offered"));
    }
}

QCoro::Task<> checkForNewVersion()
{
    // A client of its own for the one call, gone with it rather than at the process's end.
    HttpClient client;
    // Named, not a temporary in the co_await: GCC 12 destroys that one twice.
    UpdateCheckOptions options;
    co_await checkForNewVersion(client, newVersion(), std::move(options));
}

QString markerPath(const QString& updateFolder)
{
    return QDir(updateFolder).filePath(QStringLiteral("installing.txt"));
}

// A marker whose version is still above the running one means the update did not take effect: with
// 1.0.1 running, a marker of "1.0.2" is reported and one of "1.0.1" is not.
std::optional<QString> takeUnfinishedUpdate(const QString& updateFolder)
{
    try {
        // A marker in a folder that is not the user's own may have been put there by someone else.
        if (!isPrivateFolder(updateFolder))
            return std::nullopt;
        QFile marker(markerPath(updateFolder));
        if (!marker.exists())
            return std::nullopt;
        const bool opened = marker.open(QIODevice::ReadOnly);
        const QString version = opened ? QString::fromUtf8(marker.readAll()).trimmed() : QString();
        marker.close();
        // A marker that stays would tell of the same update at every start.
        const bool removed = marker.remove();
        // isNewer throws for a marker without digits; the catch below turns that into none, and by
        // then the file is already gone.
        if (!opened || !removed || version.isEmpty() || !isNewer(version))
            return std::nullopt;
        return version;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QString> takeUnfinishedUpdate()
{
    return takeUnfinishedUpdate(UpdaterPlatform::standard().updateFolder);
}

} // namespace ulvek
