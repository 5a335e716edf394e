#include "single_instance_linux.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <unistd.h>

namespace ulvek {

Q_LOGGING_CATEGORY(runnerLog, "ulvek.runner")

namespace {

// The request a later start sends; anything else is ignored.
constexpr char showRequest[] = "show\n";
// A request is one short line; a connection that sends more is not one of ours.
constexpr qint64 longestRequest = 64;
// How long a later start waits for the first one before giving up and leaving anyway.
constexpr int handOverWaitMs = 2000;

QString fileName(const char* suffix)
{
    // The user's id in the name keeps users apart also in a shared temporary folder.
    return QStringLiteral("ulvek-%1.%2").arg(getuid()).arg(QLatin1String(suffix));
}

} // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent)
    , lockPath_(QDir(folder).filePath(fileName("lock")))
    , socketPath_(QDir(folder).filePath(fileName("socket")))
    , lock_(lockPath_)
{
    // Only a lock whose process is gone is stale, however long the first copy has been running.
    lock_.setStaleLockTime(0);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* connection = server_.nextPendingConnection()) {
            connect(connection, &QLocalSocket::readyRead, this, [this, connection] { readRequest(connection); });
            connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
            // It may have written and gone before these connections were made.
            readRequest(connection);
            if (connection->state() == QLocalSocket::UnconnectedState)
                connection->deleteLater();
        }
    });
}

SingleInstance::~SingleInstance()
{
    server_.close();
}

QString SingleInstance::defaultFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

bool SingleInstance::claim()
{
    QDir().mkpath(QFileInfo(lockPath_).path());
    if (!lock_.tryLock(0)) {
        if (lock_.error() == QLockFile::LockFailedError)
            return false;
        qCWarning(runnerLog) << "cannot take the single-instance lock" << lockPath_ << "- going on without it";
        return true;
    }
    // A copy that ended without cleaning up leaves its socket behind; holding the lock makes it ours.
    QLocalServer::removeServer(socketPath_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(socketPath_))
        qCWarning(runnerLog) << "cannot listen on" << socketPath_ << "for later starts:" << server_.errorString();
    return true;
}

bool SingleInstance::askFirstToShow()
{
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(handOverWaitMs))
        return false;
    socket.write(showRequest, sizeof showRequest - 1);
    if (!socket.waitForBytesWritten(handOverWaitMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(handOverWaitMs);
    return true;
}

void SingleInstance::readRequest(QLocalSocket* connection)
{
    if (connection->canReadLine()) {
        const QByteArray line = connection->readLine(longestRequest);
        if (line == showRequest)
            emit showRequested();
        connection->disconnectFromServer();
    } else if (connection->bytesAvailable() >= longestRequest) {
        connection->abort();
    }
}

} // namespace ulvek
