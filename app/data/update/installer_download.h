#pragma once

#include "data/lookup/http_client.h"
#include "data/update/update_check.h"
#include "platform/updater.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

// Installing an accepted update: the installer is downloaded from a trusted address into the user's
// own update folder while its SHA-256 is computed, compared with the published digest, its signature
// checked against the running program's signer, a marker with the target version left beside it, and
// the installer started so that it outlives the program, which then quits.

namespace ulvek {

// Updates install themselves only where the Windows installer can run.
#ifdef Q_OS_WIN
inline constexpr bool canAutoUpdate = true;
#else
inline constexpr bool canAutoUpdate = false;
#endif

// Every failure of an install; its message is what the user is shown.
class UpdateFailed : public std::runtime_error {
public:
    explicit UpdateFailed(const QString& message) : std::runtime_error(message.toStdString()) { }
    QString message() const { return QString::fromUtf8(what()); }
};

namespace updateMessages {
inline constexpr char byHand[] = "This update has to be downloaded by hand.";
inline constexpr char mismatch[] = "The download didn't match the published installer, so it wasn't run. Please try "
                                   "again later, or download it from the website.";
inline constexpr char unexpectedPlace[] = "The download pointed somewhere unexpected, so it was stopped.";
inline constexpr char tooBig[] = "The download is far too big, so it was stopped.";
inline constexpr char noConnection[] = "Couldn't download the update. Check your connection and try again.";
inline constexpr char unsafeFolder[] =
    "The update folder isn't yours alone, so nothing was downloaded. Please download "
    "it from the website.";
inline constexpr char signatureUnchecked[] = "Couldn't check the installer's signature, so it wasn't run. Please "
                                             "download it from the website.";
inline constexpr char testBuild[] = "This copy of Ulvek is a test build without a signature, so it can't check the "
                                    "installer. Please download it from the website.";
inline constexpr char otherSigner[] = "The installer isn't signed by Ulvek's publisher, so it wasn't run.";
inline constexpr char badSignature[] = "The installer's signature isn't valid, so it wasn't run.";
inline constexpr char notStarted[] = "Couldn't start the installer. Please download it from the website.";
// "The download didn't start (404). Please try again later."
QString downloadDidNotStart(int status);
} // namespace updateMessages

// The most an installer may be: 300 MiB.
inline constexpr qint64 maxInstallerBytes = 314'572'800;
inline constexpr int maxInstallerRedirects = 5;

// "Ulvek-Setup-" + the version with everything but 0-9, A-Z, a-z, "." and "-" left out ("update" when
// nothing is left) + ".exe".
QString installerName(const QString& version);

// A download fraction from 0 to 1, or none when no fraction is known.
using InstallProgress = std::function<void(std::optional<double> fraction)>;

// Downloads to the file, following at most five redirects each through the trusted rule, and gives the
// lower-case hexadecimal SHA-256 of what was written. The file's folder must be the user's own; the file
// is made anew, never through a link. Throws UpdateFailed; after a failure no file is left.
QCoro::Task<QString> downloadInstaller(QUrl address, QString file, HttpClient& client, InstallProgress onProgress,
                                       TrustedInstallers trusted, StreamLimits limits = {});

struct InstallOptions {
    // The program's own when none.
    HttpClient* client = nullptr;
    InstallProgress onProgress;
    TrustedInstallers trusted = UpdateSite::standard().installers;
    StreamLimits limits;
    UpdaterPlatform platform = UpdaterPlatform::standard();
};

// Returns once the installer has been started. Throws UpdateFailed.
QCoro::Task<> installUpdate(NewVersion update, InstallOptions options);

// Ends the program with exit code 0, through the platform's quit.
void quitApp(const UpdaterPlatform& platform = UpdaterPlatform::standard());

} // namespace ulvek
