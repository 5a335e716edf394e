#pragma once

#include "data/db/observable.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <qcoro/qcorotask.h>

// Once at every start the program asks the maker's feed whether a newer version exists, and finds out
// whether an update it started last time did not happen. Both run in the background and never show an
// error: when anything goes wrong nothing is offered.

namespace ulvek {

class HttpClient;

// The version the feed is compared with.
inline constexpr char runningVersion[] = "1.0.1";

// An offered update. installer and sha256 are both present or both absent.
struct NewVersion {
    QString label;
    QString version;
    std::optional<QUrl> installer;
    // 64 lower-case hexadecimal digits.
    std::optional<QString> sha256;
    QString page;
    QString notes;

    bool operator==(const NewVersion&) const = default;
};

// Which addresses an installer may come from: this scheme, one of these hosts and this port, with no
// user information. The build's is https on 443; tests put their loopback hosts here.
struct TrustedInstallers {
    QString scheme = QStringLiteral("https");
    QStringList hosts;
    int port = 443;
};

// Where updates come from.
struct UpdateSite {
    QUrl feed;
    TrustedInstallers installers;
    // The hosts an update's page may be on.
    QStringList pageHosts;
    // Shown instead of a page on another host.
    QUrl defaultPage;

    // The build settings: the feed's address; installers from the web host, its www. form and the
    // download host; pages on the web host, the web edition's host and their www. forms; the default
    // page https://<web host>/ulvek/.
    static UpdateSite standard();
};

// The offered update, none at start; the notice sets it back to none when the user hides it.
Observable<std::optional<NewVersion>>& newVersion();
// The version of an update that did not finish, none at start; the notice clears it once shown.
Observable<std::optional<QString>>& unfinishedUpdate();

// True when the version text is above the running version. Throws FormatError "Not a version: …" for
// a text without digits.
bool isNewer(const QString& version);

// The installer address when the value is a text naming an acceptable one, else none.
std::optional<QUrl> trustedInstaller(const nlohmann::ordered_json& value, const TrustedInstallers& trusted);

struct UpdateCheckOptions {
    UpdateSite site = UpdateSite::standard();
    std::chrono::milliseconds timeout{15000};
};

// Fetches the feed and puts a newer version into the offer; leaves it unchanged otherwise. Never fails.
// What the feed's text offers: a newer version with its addresses checked against the site, none when it
// names nothing newer. Throws when the feed is not JSON, too large or deep, or lacks its version.
std::optional<NewVersion> offerInFeed(const QString& body, const UpdateSite& site);

QCoro::Task<> checkForNewVersion(HttpClient& client, Observable<std::optional<NewVersion>>& offer,
                                 UpdateCheckOptions options);
// The same with the program's own client and offer.
QCoro::Task<> checkForNewVersion();

// The marker "installing.txt" in the update folder.
QString markerPath(const QString& updateFolder);

// The version of an update that was started and did not happen, or none; the marker is removed either
// way. Never fails.
std::optional<QString> takeUnfinishedUpdate(const QString& updateFolder);
// The same in the platform's update folder.
std::optional<QString> takeUnfinishedUpdate();

} // namespace ulvek
