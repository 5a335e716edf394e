#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

// What installing an update needs from the system: a folder no one else can plant files in, Windows
// PowerShell to check the installer's signature and to start it so that it outlives the program, a
// direct start as the fallback, and the program's end.

namespace ulvek {

// The script as PowerShell's -EncodedCommand takes it: its UTF-16 code units low byte first, in
// standard base64 with padding.
QByteArray encodeScript(const QString& script);
// A literal text for PowerShell: in single quotation marks, each one inside doubled.
QString psQuote(const QString& text);

// Prints "OK <subject>" when the installer is validly signed by the running program's signer,
// "UNSIGNED" when the program itself has no valid signature, "OTHER" for another signer, "BAD" for an
// invalid signature.
QString signatureScript(const QString& program, const QString& installer);
// Creates the process through WMI, so it is no child of ours, and prints "STARTED " with WMI's answer
// (0 means it runs).
QString startScript(const QString& commandLine);

// %SystemRoot%\System32\WindowsPowerShell\v1.0\powershell.exe, C:\Windows when SystemRoot is unset.
QString windowsPowerShell();

struct PowerShellRun {
    enum class Outcome {
        NotStarted, // no such program, or it could not be run
        TimedOut,   // still running at the limit; it was killed then
        Finished,
    };
    Outcome outcome = Outcome::NotStarted;
    // Its standard output, trimmed.
    QString output;
};

// Runs the program with "-NoProfile", "-NonInteractive", "-EncodedCommand" and the encoded script and
// waits for it to end, at most the limit.
QCoro::Task<PowerShellRun> runPowerShell(QString program, QString script, std::chrono::milliseconds limit);

// The download folder is missing and cannot be made, or is not the user's own.
class UnsafeFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Makes the folder when it is missing (only the user may enter it) and checks it: a real folder, not a
// link, owned by this user, which no one else may write to (on Windows the user's own temporary folder
// is private already). Throws UnsafeFolderError otherwise.
void ensurePrivateFolder(const QString& path);
// The same check without making anything: false when the folder is missing or not the user's own.
bool isPrivateFolder(const QString& path);

// The platform's side of an update, as replaceable values.
struct UpdaterPlatform {
    // Where the installer and the marker go: "ulvek-update" in the user's own temporary folder on
    // Windows and in the user's cache folder elsewhere.
    QString updateFolder;
    // Windows PowerShell.
    QString powershell;
    // The running program, whose signer the installer's must match.
    QString program;
    std::chrono::milliseconds signatureLimit{60000};
    std::chrono::milliseconds startLimit{30000};
    // Starts a program detached from this one; false when it could not be started.
    std::function<bool(const QString& program, const QStringList& arguments)> startDetached;
    // Ends the program with exit code 0.
    std::function<void()> quit;

    static UpdaterPlatform standard();
};

} // namespace ulvek
