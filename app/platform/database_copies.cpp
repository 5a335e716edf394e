/*
 * Turns a database into bytes and bytes back into a database, each time by way of a file in a
 * throwaway folder. A snapshot is written and read back within one job of the database's worker. A
 * backup goes the other way: its bytes become a file that a second database opens, and the
 * returned close function keeps that file's folder in existence.
 */
#include "platform/database_copies.h"

#include "platform/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace ulvek {

namespace {

std::unique_ptr<QTemporaryDir> makeTemporaryFolder(const QString& parent, const char* prefix)
{
    // Qt replaces the six X with random characters, so several such folders can stand side by side
    // in one parent.
    auto folder = std::make_unique<QTemporaryDir>(QDir(parent).filePath(QString::fromLatin1(prefix) +
                                                                        QStringLiteral("XXXXXX")));
    if (!folder->isValid())
        throw std::runtime_error("Cannot make a temporary folder: " + folder->errorString().toStdString());
    return folder;
}

} // namespace

QFuture<QByteArray> databaseSnapshot(AppDatabase& database, const QString& temporaryFolder)
{
    // VACUUM INTO runs on the worker after the statements issued before it, so no transaction is half
    // done in the copy; the folder goes away with the job, whatever happens in it.
    return database.run([temporaryFolder](Executor& executor) {
        const auto folder = makeTemporaryFolder(temporaryFolder, "garage_backup");
        const QString copy = folder->filePath(QStringLiteral("garage.sqlite"));
        // Needs a name of its own because the span only points at it.
        const SqlValue path = copy;
        executor.customStatement("VACUUM INTO ?", std::span(&path, 1));
        QFile file(copy);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("Cannot read the database copy: " + file.errorString().toStdString());
        return file.readAll();
    });
}

BackupDatabase openBackupDatabase(const QByteArray& bytes, const QString& temporaryFolder)
{
    std::shared_ptr<QTemporaryDir> folder = makeTemporaryFolder(temporaryFolder, "garage_restore");
    const QString file = folder->filePath(QStringLiteral("garage.sqlite"));
    writeFileAtomically(file, bytes);
    DatabaseConnection connection{
        .path = [file] { return file; },
        .temporaryDirectory = {},
        .setupStatement = "PRAGMA trusted_schema = OFF",
        .defensive = true,
        .onCallingThread = true,
    };
    auto database = std::make_unique<AppDatabase>(std::move(connection));
    // Points into the returned database, so close must be called before that database is
    // destroyed.
    AppDatabase* opened = database.get();
    return {std::move(database), [opened, folder]() mutable {
                opened->close();
                // Dropped after closing, since Windows does not delete a file that is still open.
                folder.reset();
            }};
}

} // namespace ulvek
