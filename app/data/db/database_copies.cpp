#include "data/db/database_copies.h"

#include <QDir>
#include <algorithm>
#include <sqlite3.h>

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

namespace {

// A view in a table's place could yield rows for ever; a virtual table reads through a module.
void requirePlainTables(Executor& executor)
{
    for (const ResultRow& row : executor.customSelect("SELECT type, name, sql FROM sqlite_master")) {
        const auto* name = std::get_if<QString>(&row["name"]);
        const auto* type = std::get_if<QString>(&row["type"]);
        // Triggers have names of their own; tables, views and indexes share theirs.
        if (!name || (type && *type == QLatin1String("trigger")))
            continue;
        const auto table = std::find_if(allTables().begin(), allTables().end(), [&](Table t) {
            return name->compare(QLatin1String(tableDesc(t).name), Qt::CaseInsensitive) == 0;
        });
        if (table == allTables().end())
            continue;
        const auto* sql = std::get_if<QString>(&row["sql"]);
        const bool plain = type && *type == QLatin1String("table") && sql &&
            !sql->simplified().startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive);
        if (!plain)
            throw NotRecordTables("The backup's " + name->toStdString() + " is no plain table");
    }
}

} // namespace

BackupDatabase::BackupDatabase(std::unique_ptr<QTemporaryDir> folder, const QString& file)
    : folder_(std::move(folder)), connection_(std::make_unique<SqliteConnection>(file))
{
    // Before anything of the file is read.
    connection_->setDefensive();
    sqlite3_limit(connection_->handle(), SQLITE_LIMIT_LENGTH, backupValueLimitBytes);
    executor_ = std::make_unique<Executor>(*connection_);
    executor_->customStatement("PRAGMA trusted_schema = OFF");
    requirePlainTables(*executor_);
    migrate(*executor_);
}

void BackupDatabase::close()
{
    executor_.reset();
    connection_.reset();
    folder_.reset();
}

} // namespace ulvek
