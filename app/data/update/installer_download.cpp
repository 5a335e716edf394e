/*
 * Fetches an update's installer and starts it. installUpdate drives the steps in a fixed order:
 * downloadInstaller saves the file and returns its SHA-256, the digest is compared, checkSignature
 * lets a PowerShell script judge the file, and only then does startInstaller run it. Each step
 * reports refusal by throwing UpdateFailed with a text for the user, which ends the chain before
 * the next step.
 */
#include "data/update/installer_download.h"

#include "platform/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

namespace ulvek {

namespace {

using Json = nlohmann::ordered_json;

const QStringList installerArguments{QStringLiteral("/SILENT"), QStringLiteral("/NORESTART"),
                                     QStringLiteral("/RELAUNCH=1")};

UpdateFailed failed(const char* message)
{
    return UpdateFailed(QString::fromUtf8(message));
}

void deleteFile(const QString& path)
{
    QFile::remove(path);
}

// The installer file, made anew: an older one of the same name goes first, and the file is created
// exclusively, so nothing that was put there (a link among it) is written through.
std::unique_ptr<QFile> createInstallerFile(const QString& path)
{
    try {
        ensurePrivateFolder(QFileInfo(path).path());
    } catch (const UnsafeFolderError&) {
        throw failed(updateMessages::unsafeFolder);
    }
    deleteFile(path);
    auto file = std::make_unique<QFile>(path);
    // deleteFile ignores its result; if the old file could not be removed, NewOnly makes the open
    // fail instead of overwriting it.
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw std::runtime_error("Cannot make " + path.toStdString() + ": " + file->errorString().toStdString());
    return file;
}

QCoro::Task<> checkSignature(const QString& installer, const UpdaterPlatform& platform)
{
    const QString script =
        signatureScript(QDir::toNativeSeparators(platform.program), QDir::toNativeSeparators(installer));
    const PowerShellRun run = co_await runPowerShell(platform.powershell, script, platform.signatureLimit);
    // A script that did not finish says nothing about the signature, so the installer is refused.
    if (run.outcome != PowerShellRun::Outcome::Finished)
        throw failed(updateMessages::signatureUnchecked);
    // The space belongs to the answer: a bare "OK", like empty or unexpected output, falls through
    // to badSignature.
    if (run.output.startsWith(QLatin1String("OK ")))
        co_return;
    if (run.output == QLatin1String("UNSIGNED"))
        throw failed(updateMessages::testBuild);
    if (run.output == QLatin1String("OTHER"))
        throw failed(updateMessages::otherSigner);
    throw failed(updateMessages::badSignature);
}

QCoro::Task<> startInstaller(const QString& installer, const QString& version, const UpdaterPlatform& platform)
{
    try {
        writeFileAtomically(markerPath(QFileInfo(installer).path()), version.toUtf8());
    } catch (const std::runtime_error&) {
        // Without the marker only the note after a failed update is lost.
    }
    const QString native = QDir::toNativeSeparators(installer);
    // The quotes keep a folder name with spaces in one piece. startDetached below takes the bare
    // path and the argument list instead.
    const QString commandLine =
        QLatin1Char('"') + native + QLatin1Char('"') + QLatin1Char(' ') + installerArguments.join(QLatin1Char(' '));
    PowerShellRun run;
    try {
        const QString script = startScript(commandLine);
        run = co_await runPowerShell(platform.powershell, script, platform.startLimit);
    } catch (...) {
        run = PowerShellRun{};
    }
    // Any other finished answer falls through to startDetached as a second way to start.
    if (run.outcome == PowerShellRun::Outcome::Finished && run.output == QLatin1String("STARTED 0"))
        co_return;
    // PowerShell may have started the installer before it was stopped: a second one is not started.
    if (run.outcome == PowerShellRun::Outcome::TimedOut)
        throw failed(updateMessages::notStarted);
    bool started = false;
    try {
        started = platform.startDetached && platform.startDetached(native, installerArguments);
    } catch (...) {
        started = false;
    }
    if (!started)
        throw failed(updateMessages::notStarted);
}

} // namespace

QString updateMessages::downloadDidNotStart(int status)
{
    return QStringLiteral("The download didn't start (%1). Please try again later.").arg(status);
}

// The version becomes part of a file name, so everything but ASCII letters, digits, dots and
// hyphens is dropped: "1.4.0/../x" gives "Ulvek-Setup-1.4.0..x.exe", and "///" gives
// "Ulvek-Setup-update.exe".
QString installerName(const QString& version)
{
    QString kept;
    for (const QChar c : version) {
        const char16_t u = c.unicode();
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '.' || u == '-')
            kept += c;
    }
    return QStringLiteral("Ulvek-Setup-") + (kept.isEmpty() ? QStringLiteral("update") : kept) + QStringLiteral(".exe");
}

QCoro::Task<QString> downloadInstaller(QUrl address, QString file, HttpClient& client, InstallProgress onProgress,
                                       TrustedInstallers trusted, StreamLimits limits)
{
    // Set once this call has created the file, so a failure before that, such as a 404, leaves an
    // older download alone.
    bool made = false;
    try {
        for (int redirects = 0;; ++redirects) {
            const HttpRequest request{.url = address};
            const std::unique_ptr<HttpStream> answer = co_await client.open(request, limits);
            const int status = answer->status();
            if (status >= 300 && status <= 399) {
                const std::optional<QByteArray> location = answer->header("Location");
                co_await answer->discard();
                std::optional<QUrl> next;
                if (location) {
                    // A relative Location is resolved against the address just asked, so on a
                    // second hop it counts from the first hop's target.
                    const QUrl target = address.resolved(QUrl::fromEncoded(location->trimmed()));
                    next = trustedInstaller(Json(target.toString(QUrl::FullyEncoded).toStdString()), trusted);
                }
                // redirects holds the hops already followed: with a maximum of 3, the fourth
                // redirect fails. A 3xx answer without a Location ends here too.
                if (!next || redirects >= maxInstallerRedirects)
                    throw failed(updateMessages::unexpectedPlace);
                address = *next;
                continue;
            }
            if (status != 200) {
                co_await answer->discard();
                throw UpdateFailed(updateMessages::downloadDidNotStart(status));
            }
            const std::optional<qint64> declared = answer->declaredLength();
            // Refuses early, before a file is made; saveBody enforces the same limit when the
            // length is undeclared or wrong.
            if (declared && *declared > maxInstallerBytes)
                throw failed(updateMessages::tooBig);

            std::unique_ptr<QFile> target = createInstallerFile(file);
            made = true;
            const auto progress = [&](qint64 written) {
                if (!onProgress)
                    return;
                // 50 of 200 bytes reports 0.25. An unknown or zero length reports no fraction,
                // which also avoids dividing by zero.
                if (declared && *declared > 0)
                    onProgress(double(written) / double(*declared));
                else
                    onProgress(std::nullopt);
            };
            SavedBody saved;
            try {
                saved = co_await saveBody(*answer, *target, file, maxInstallerBytes, progress);
            } catch (const HttpError& error) {
                // Translated here, because the outer handler would turn it into noConnection.
                if (error.kind() == HttpError::Kind::BodyTooLarge)
                    throw failed(updateMessages::tooBig);
                throw;
            }
            // Buffered bytes may fail to reach the disk only now, after saveBody has returned.
            if (!target->flush())
                throw std::runtime_error("Cannot write " + file.toStdString());
            target->close();
            co_return QString::fromLatin1(saved.sha256.toHex());
        }
    } catch (const UpdateFailed&) {
        // Unwinding has already destroyed the QFile, so no open handle blocks the delete.
        if (made)
            deleteFile(file);
        throw;
    } catch (...) {
        if (made)
            deleteFile(file);
        throw failed(updateMessages::noConnection);
    }
}

QCoro::Task<> installUpdate(NewVersion update, InstallOptions options)
{
    if (!update.installer || !update.sha256)
        throw failed(updateMessages::byHand);
    std::optional<HttpClient> ownClient;
    // Both branches yield a reference, so no client is copied; ownClient keeps the fallback alive
    // in this frame until the download ends.
    HttpClient& client = options.client ? *options.client : ownClient.emplace();
    const QString file = QDir(options.platform.updateFolder).filePath(installerName(update.version));
    const QString digest = co_await downloadInstaller(*update.installer, file, client, options.onProgress,
                                                      options.trusted, options.limits);
    // toHex writes lowercase and the comparison is case-sensitive, so the expected digest must be
    // lowercase hex.
    if (digest != *update.sha256) {
        deleteFile(file);
        throw failed(updateMessages::mismatch);
    }
    // The download is over, and the remaining steps have no measurable share.
    if (options.onProgress)
        options.onProgress(std::nullopt);
    co_await checkSignature(file, options.platform);
    co_await startInstaller(file, update.version, options.platform);
}

// installUpdate returns with the program still running; quitting is left to its caller.
void quitApp(const UpdaterPlatform& platform)
{
    if (platform.quit)
        platform.quit();
}

} // namespace ulvek
