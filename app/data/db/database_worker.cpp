#include "data/db/database_worker.h"

#include "data/db/errors.h"
#include "data/db/migration.h"

#include <QDebug>
#include <QFileInfo>
#include <mutex>
#include <sqlite3.h>

namespace ulvek {

namespace {

// SQLite's temporary directory is process-wide; it is set once, by the first connection that asks.
void setTemporaryDirectoryOnce(const std::function<QString()>& directory)
{
    static std::mutex mutex;
    static bool done = false;
    const std::lock_guard lock(mutex);
    if (done)
        return;
    const QString path = directory();
    if (path.isEmpty())
        throw std::runtime_error("No temporary folder was found");
    sqlite3_temp_directory = sqlite3_mprintf("%s", path.toUtf8().constData());
    done = true;
}

// Why the file could not be opened, in words that follow its name.
QString openFailureReason(const QString& path, const SqliteError& error, bool opened)
{
    if (QFileInfo(path).isDir())
        return QStringLiteral("is a folder, not a file");
    // The connection's own message names the path again; a statement's says what went wrong.
    const QString detail = QString::fromUtf8(opened ? error.what() : sqlite3_errstr(error.code()));
    switch (error.code() & 0xFF) {
    case SQLITE_NOTADB:
        return QStringLiteral("is not a database file");
    case SQLITE_FULL:
        return QStringLiteral("could not be written because the disk is full");
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return QStringLiteral("may not be written (") + detail + QLatin1Char(')');
    default:
        return (opened ? QStringLiteral("could not be brought up to date (")
                       : QStringLiteral("could not be opened (")) +
            detail + QLatin1Char(')');
    }
}

// Opens the file and brings it to the current version, or throws DatabaseOpenError; a file that is
// there but cannot be read is left as it is.
std::unique_ptr<SqliteConnection> openFile(const DatabaseConnection& connection)
{
    QString path;
    try {
        if (connection.temporaryDirectory)
            setTemporaryDirectoryOnce(connection.temporaryDirectory);
        path = connection.path();
    } catch (const std::exception& error) {
        throw DatabaseOpenError(SQLITE_CANTOPEN, QString(), QString::fromUtf8(error.what()));
    }
    // SQLite would create the file a dangling link points to, and an empty garage would stand in
    // for the one the link was meant to reach.
    const QFileInfo file(path);
    if (file.isSymbolicLink() && !file.exists())
        throw DatabaseOpenError(SQLITE_CANTOPEN, path, QStringLiteral("is a link to a file that does not exist"));
    std::unique_ptr<SqliteConnection> opened;
    try {
        opened = std::make_unique<SqliteConnection>(path);
    } catch (const SqliteError& error) {
        throw DatabaseOpenError(error.code(), path, openFailureReason(path, error, false));
    }
    try {
        Executor executor(*opened);
        migrate(executor);
    } catch (const SqliteError& error) {
        throw DatabaseOpenError(error.code(), path, openFailureReason(path, error, true));
    } catch (const std::exception& error) {
        throw DatabaseOpenError(SQLITE_ERROR, path,
                                QStringLiteral("could not be brought up to date (") + QString::fromUtf8(error.what()) +
                                    QLatin1Char(')'));
    }
    return opened;
}

} // namespace

struct DatabaseWorker::Session {
    std::unique_ptr<SqliteConnection> connection;
    std::unique_ptr<Executor> executor;
    std::exception_ptr failure;
};

DatabaseWorker::DatabaseWorker(DatabaseConnection connection, QObject* receiver, CommitListener onCommit)
    : connection_(std::move(connection)), receiver_(receiver), onCommit_(std::move(onCommit))
{
    thread_.setObjectName(QStringLiteral("records database"));
}

DatabaseWorker::~DatabaseWorker()
{
    if (thread_.isRunning()) {
        if (!closed_)
            close();
        thread_.wait();
    }
}

void DatabaseWorker::post(Job job)
{
    if (closed_) {
        job(nullptr, std::make_exception_ptr(std::runtime_error("The records database is closed")));
        return;
    }
    if (!context_) {
        context_ = new QObject;
        context_->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
        thread_.start();
    }
    QMetaObject::invokeMethod(
        context_, [this, job = std::move(job)] { runJob(job); }, Qt::QueuedConnection);
}

void DatabaseWorker::runJob(const Job& job)
{
    if (!session_) {
        session_ = std::make_unique<Session>();
        try {
            session_->connection = openFile(connection_);
            session_->executor = std::make_unique<Executor>(*session_->connection);
            // What migration wrote is the file's starting state, not a change to announce.
            session_->connection->takeCommittedChanges();
        } catch (...) {
            session_->failure = std::current_exception();
            session_->executor.reset();
            session_->connection.reset();
        }
    }
    job(session_->executor.get(), session_->failure);
    if (!session_ || !session_->connection) // closed by this job, or never opened
        return;
    const TableSet changed = session_->connection->takeCommittedChanges();
    if (!changed.empty())
        QMetaObject::invokeMethod(
            receiver_, [listener = onCommit_, changed] { listener(changed); }, Qt::QueuedConnection);
}

QFuture<void> DatabaseWorker::close()
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    if (closed_ || !context_) {
        closed_ = true;
        promise->finish();
        return future;
    }
    post([this, promise](Executor*, std::exception_ptr) {
        session_.reset();
        promise->finish();
        thread_.quit();
    });
    closed_ = true;
    return future;
}

} // namespace ulvek
