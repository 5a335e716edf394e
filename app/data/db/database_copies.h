#pragma once

#include "data/db/app_database.h"

#include <QFuture>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

namespace ulvek {

// A new folder in the parent whose name starts with the prefix; removed with its content when the
// object goes away. Throws when it cannot be made.
std::unique_ptr<QTemporaryDir> makeTemporaryFolder(const QString& parent, const QString& prefix);

// A consistent, compact copy of the database's file, made by SQLite after the statements issued before
// it, in a "garage_backup" folder of its own that goes away with the last holder of the snapshot, also
// when making it fails. The copy is a file, so a large garage is never held in memory.
struct DatabaseSnapshot {
    std::shared_ptr<QTemporaryDir> folder;
    QString file;
};
QFuture<DatabaseSnapshot> databaseSnapshot(AppDatabase& database, const QString& temporaryFolder);

// The longest text or blob read from a backup's database, and the largest row its upgrade may write:
// far beyond anything the forms make (a text field holds at most 32,767 characters), so that a small
// archive cannot make the restore hold gigabytes.
inline constexpr int backupValueLimitBytes = 4 << 20;

// A backup's database holds something else than a plain table under a record table's name (a view, a
// virtual table), which the program never makes.
class NotRecordTables : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A backup's database, opened where it lies with its schema distrusted (defensive mode, no function
// with side effects from its triggers or views) and brought to the current schema. Statements run on
// the thread that uses it; it owns the temporary folder the file lies in and deletes it on close.
class BackupDatabase {
public:
    // Throws NotRecordTables before anything else is read or changed when a record table's name holds
    // no plain table, or SqliteError when the file is no database or cannot be migrated. A value over
    // backupValueLimitBytes fails its statement with SQLITE_TOOBIG.
    BackupDatabase(std::unique_ptr<QTemporaryDir> folder, const QString& file);
    ~BackupDatabase() { close(); }

    Executor& executor() { return *executor_; }
    SqliteConnection& connection() { return *connection_; }
    void close();

private:
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<SqliteConnection> connection_;
    std::unique_ptr<Executor> executor_;
};

} // namespace ulvek
