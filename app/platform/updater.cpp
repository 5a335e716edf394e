/*
 * Builds PowerShell scripts as text, runs them without blocking the calling thread until they end
 * or time out, and checks that a folder is the user's own. Paths enter a script through psQuote,
 * and runPowerShell encodes the finished script, so it crosses the command line as plain base64.
 * Signal handlers and the waiting coroutine meet in one shared ProcessEvents.
 * UpdaterPlatform::standard gathers the paths and actions as values and neither creates the folder
 * nor starts anything.
 */
#include "platform/updater.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QProcess>
#include <QPromise>
#include <QStandardPaths>
#include <QTimer>
#include <memory>
#include <qcoro/qcorofuture.h>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ulvek {

// "A" is 0x41 0x00 here and gives "QQA=". A character beyond 16 bits is two units in the QString
// already, and both pass through in order.
QByteArray encodeScript(const QString& script)
{
    QByteArray bytes;
    bytes.reserve(script.size() * 2);
    for (const QChar unit : script) {
        bytes.append(char(unit.unicode() & 0xff));
        bytes.append(char(unit.unicode() >> 8));
    }
    return bytes.toBase64();
}

// PowerShell expands nothing between single quotation marks, so a $ or a backtick in a path stays
// as it is: it's becomes 'it''s'.
QString psQuote(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString signatureScript(const QString& program, const QString& installer)
{
    // Both paths go into one arg call: chained calls would take a "%2" inside the first path for a
    // placeholder. With 'Stop', a failing cmdlet ends the script before any verdict is printed.
    return QStringLiteral("$ErrorActionPreference = 'Stop'\n"
                          "$me = Get-AuthenticodeSignature -LiteralPath %1\n"
                          "if ($me.Status -ne 'Valid' -or -not $me.SignerCertificate) { 'UNSIGNED'; exit }\n"
                          "$it = Get-AuthenticodeSignature -LiteralPath %2\n"
                          "if ($it.Status -ne 'Valid' -or -not $it.SignerCertificate) { 'BAD'; exit }\n"
                          "if ($it.SignerCertificate.Subject -ne $me.SignerCertificate.Subject) { 'OTHER'; exit }\n"
                          "'OK ' + $me.SignerCertificate.Subject\n")
        .arg(psQuote(program), psQuote(installer));
}

// When the call itself fails, $r stays null and the line carries no number; runPowerShell then
// trims it to "STARTED".
QString startScript(const QString& commandLine)
{
    return QStringLiteral(
               "$r = Invoke-CimMethod -ClassName Win32_Process -MethodName Create -Arguments @{ CommandLine = %1 }\n"
               "'STARTED ' + $r.ReturnValue\n")
        .arg(psQuote(commandLine));
}

QString windowsPowerShell()
{
    QString root = qEnvironmentVariable("SystemRoot");
    if (root.isEmpty())
        root = QStringLiteral("C:\\Windows");
    if (!root.endsWith(QLatin1Char('\\')) && !root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('\\');
    return root + QStringLiteral("System32\\WindowsPowerShell\\v1.0\\powershell.exe");
}

namespace {

// What has happened to a process so far, and the waiter to tell when more happens.
struct ProcessEvents {
    // The flags are set once and never cleared, so an event that comes before anyone waits is not
    // lost.
    bool failedToStart = false;
    bool finished = false;
    bool timedOut = false;
    std::optional<QPromise<void>> waiting;

    QFuture<void> next()
    {
        waiting.emplace();
        waiting->start();
        return waiting->future();
    }
    void wake()
    {
        if (!waiting)
            return;
        // Moved out and cleared before finishing, since finishing can run the waiter at once, and
        // its next() would replace the promise still in use.
        QPromise<void> promise = std::move(*waiting);
        waiting.reset();
        promise.finish();
    }
};

} // namespace

QCoro::Task<PowerShellRun> runPowerShell(QString program, QString script, std::chrono::milliseconds limit)
{
    // Killed and reaped when it goes, also when the coroutine is dropped while waiting.
    auto process = std::make_unique<QProcess>();
    process->setStandardInputFile(QProcess::nullDevice());
    auto events = std::make_shared<ProcessEvents>();
    QTimer timer;
    timer.setSingleShot(true);
    // Only a failed start is handled here; after a crash QProcess also emits finished, which ends
    // the wait.
    QObject::connect(process.get(), &QProcess::errorOccurred, process.get(), [events](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            events->failedToStart = true;
            events->wake();
        }
    });
    QObject::connect(process.get(), &QProcess::finished, process.get(), [events] {
        events->finished = true;
        events->wake();
    });
    QObject::connect(&timer, &QTimer::timeout, process.get(), [events] {
        events->timedOut = true;
        events->wake();
    });

    // Started before the process, so the limit covers the launch too.
    timer.start(limit);
    process->start(program,
                   {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-EncodedCommand"),
                    QString::fromLatin1(encodeScript(script))});
    // start() can report a failure before it returns; the flags are therefore tested before each
    // wait.
    while (!events->failedToStart && !events->finished && !events->timedOut)
        co_await events->next();
    if (events->failedToStart)
        co_return PowerShellRun{PowerShellRun::Outcome::NotStarted, {}};
    // A process that ended just as the timer fired has both flags set and still counts as
    // finished.
    if (!events->finished) {
        // A late answer is not waited for, and what it would still do is stopped.
        process->kill();
        // Blocks this thread for at most five seconds.
        process->waitForFinished(5000);
        co_return PowerShellRun{PowerShellRun::Outcome::TimedOut, {}};
    }
    // The exit code is not looked at: a script that failed is Finished too, and its output has to
    // tell.
    co_return PowerShellRun{PowerShellRun::Outcome::Finished,
                            QString::fromLocal8Bit(process->readAllStandardOutput()).trimmed()};
}

#ifdef Q_OS_WIN

void ensurePrivateFolder(const QString& path)
{
    // The user's temporary folder lies in their profile, which others cannot write to.
    if (!QDir().mkpath(path) || !QFileInfo(path).isDir() || QFileInfo(path).isSymLink())
        throw UnsafeFolderError("Cannot make the folder " + QDir::toNativeSeparators(path).toStdString());
}

bool isPrivateFolder(const QString& path)
{
    // isDir() follows links, so a link to a folder passes it and needs the second test.
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

#else

namespace {

// Why the folder is not the user's own, or empty when it is.
std::string unsafeBecause(const QByteArray& path)
{
    struct stat status { };
    // lstat describes a link itself, where stat would describe the folder it points to.
    if (::lstat(path.constData(), &status) != 0)
        return std::strerror(errno);
    if (S_ISLNK(status.st_mode))
        return "it is a link";
    if (!S_ISDIR(status.st_mode))
        return "it is no folder";
    if (status.st_uid != ::geteuid())
        return "it belongs to another user";
    // Write bits for group or others are refused, read bits are not: 0755 passes, 0775 does not.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "others may write to it";
    return {};
}

} // namespace

void ensurePrivateFolder(const QString& path)
{
    // A trailing slash would make lstat follow a link, so "/a/b/" is cleaned to "/a/b".
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent))
        throw UnsafeFolderError("Cannot make the folder " + parent.toStdString());
    // Made with its final mode in one step, so it is never open to others. An existing entry, even
    // a link, gives EEXIST and is left to the check below.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw UnsafeFolderError("Cannot make the folder " + path.toStdString() + ": " + std::strerror(errno));
    if (const std::string reason = unsafeBecause(native); !reason.empty())
        throw UnsafeFolderError("The folder " + path.toStdString() + " is not the user's own: " + reason);
}

// A missing folder makes lstat fail, which counts as a reason and gives false.
bool isPrivateFolder(const QString& path)
{
    return unsafeBecause(QFile::encodeName(QDir::cleanPath(path))).empty();
}

#endif

UpdaterPlatform UpdaterPlatform::standard()
{
#ifdef Q_OS_WIN
    const QString base = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
#else
    // The shared temporary folder is open to every user; the cache folder is the user's own.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
#endif
    UpdaterPlatform platform;
    platform.updateFolder = QDir(base).filePath(QStringLiteral("ulvek-update"));
    platform.powershell = windowsPowerShell();
    platform.program = QCoreApplication::applicationFilePath();
    platform.startDetached = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    // Only asks the event loop to end, so the caller runs on after this returns.
    platform.quit = [] { QCoreApplication::exit(0); };
    return platform;
}

} // namespace ulvek
