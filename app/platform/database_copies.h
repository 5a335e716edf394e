#pragma once

#include "data/app_database.h"

#include <QByteArray>
#include <QFuture>
#include <functional>
#include <memory>

namespace ulvek {

// A consistent, compact copy of the database's file, made by SQLite in a temporary folder of its own
// that is removed again on every path.
QFuture<QByteArray> databaseSnapshot(AppDatabase& database, const QString& temporaryFolder);

// A second database over a temporary file holding a backup's bytes. It runs on the calling thread and
// opens, migrates and reads the file with its schema distrusted: no function with side effects runs
// from its triggers or views, and its schema cannot be rewritten.
struct BackupDatabase {
    std::unique_ptr<AppDatabase> database;
    // Closes the database and deletes its temporary folder.
    std::function<void()> close;
};
BackupDatabase openBackupDatabase(const QByteArray& bytes, const QString& temporaryFolder);

} // namespace ulvek
