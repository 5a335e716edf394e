#include "data/db/database_copies.h"

#include <QDir>

namespace ulvek {

std::unique_ptr<QTemporaryDir> makeTemporaryFolder(const QString& parent, const QString& prefix)
{
    auto folder = std::make_unique<QTemporaryDir>(QDir(parent).filePath(prefix + QStringLiteral("XXXXXX")));
    if (!folder->isValid())
        throw std::runtime_error("Cannot make a temporary folder in " + parent.toStdString() + ": " +
                                 folder->errorString().toStdString());
    return folder;
}

QFuture<DatabaseSnapshot> databaseSnapshot(AppDatabase& database, const QString& temporaryFolder)
{
    // The folder is made and, on failure, removed on the worker, inside the one job.
    return database.run([temporaryFolder](Executor& executor) {
        DatabaseSnapshot snapshot;
        snapshot.folder = makeTemporaryFolder(temporaryFolder, QStringLiteral("garage_backup"));
        snapshot.file = snapshot.folder->filePath(QStringLiteral("garage.sqlite"));
        const SqlValue path = snapshot.file;
        executor.customStatement("VACUUM INTO ?", std::span(&path, 1));
        return snapshot;
    });
}

BackupDatabase::BackupDatabase(std::unique_ptr<QTemporaryDir> folder, const QString& file)
    : folder_(std::move(folder)), connection_(std::make_unique<SqliteConnection>(file))
{
    // Before anything of the file is read.
    connection_->setDefensive();
    executor_ = std::make_unique<Executor>(*connection_);
    executor_->customStatement("PRAGMA trusted_schema = OFF");
    migrate(*executor_);
}

void BackupDatabase::close()
{
    executor_.reset();
    connection_.reset();
    folder_.reset();
}

} // namespace ulvek
