/*
 * Gives sync tests throwaway devices and a drive on a fake cloud. A device joins a database in a
 * temporary garage with a folder of stored files, and is read and written as whole snapshots. A
 * drive sends its requests to a fake Graph held by reference, which must outlive it, and the
 * requests logged there can be counted afterwards.
 */
#pragma once

#include "data/lookup/http_client.h"
#include "data/sync/onedrive_drive.h"
#include "data/sync/snapshot_database.h"
#include "platform/settings.h"
#include "support/async.h"
#include "support/fake_graph.h"
#include "support/temp_garage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <memory>
#include <set>
#include <sqlite3.h>

namespace ulvek::test {

// One device against the fake Graph: its own garage file and stored-files folder.
struct SyncDevice {
    explicit SyncDevice(Clock clock = DateTime::currentLocal) : database(garage.open(std::move(clock))) { }

    // Declared before the database, which is opened from it and so is destroyed first.
    TempGarage garage;
    std::unique_ptr<AppDatabase> database;
    QString folder = garage.root.filePath(QStringLiteral("garage_files"));
    FolderFiles stored{[folder = folder] { return folder; }};

    GarageSnapshot read() { return *await(readSnapshot(*database)); }
    void apply(const GarageSnapshot& rows) { await(applySnapshot(*database, std::make_shared<GarageSnapshot>(rows))); }
    // Rows written since the connection opened, triggers' writes included.
    qint64 writes()
    {
        // A running total, so only the difference between two readings says whether anything was
        // written.
        return await(
            database->run([](Executor& e) { return qint64(sqlite3_total_changes64(e.connection().handle())); }));
    }
    void putFile(const QString& name, const QByteArray& bytes) { await(stored.write(name, bytes)); }
    std::set<QString> files() const
    {
        // Hidden files count too, so a leftover one shows up when sets are compared.
        const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        return {names.begin(), names.end()};
    }
    QByteArray fileBytes(const QString& name) const
    {
        QFile file(QDir(folder).filePath(name));
        // A missing file and an empty one both give empty bytes.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Stands in for the system's protection of the private settings.
inline SettingLock testLock()
{
    // Sealing puts base64 behind the prefix, so "hi" becomes "sealed:aGk="; a text without the
    // prefix opens to nothing.
    const QString prefix = QStringLiteral("sealed:");
    return {prefix, [prefix](const QString& text) { return prefix + QString::fromLatin1(text.toUtf8().toBase64()); },
            [prefix](const QString& stored) -> std::optional<QString> {
                if (!stored.startsWith(prefix))
                    return std::nullopt;
                return QString::fromUtf8(QByteArray::fromBase64(stored.mid(prefix.size()).toLatin1()));
            }};
}

// A drive on the fake Graph with its test token.
struct GraphDrive {
    explicit GraphDrive(FakeGraph& fake) : graph(fake) { }

    FakeGraph& graph;
    HttpClient client;
    OneDriveDrive drive{[]() -> QCoro::Task<QString> { co_return QString::fromLatin1(FakeGraph::testToken); }, client,
                        graph.service()};
};

// The target is percent-decoded first, so pathPart is given as plain text: "a b" finds a%20b.
inline int countRequests(const FakeGraph& graph, const QByteArray& method, const QString& pathPart)
{
    int count = 0;
    for (const ServedRequest& request : graph.graphRequests())
        if (request.method == method && QUrl::fromPercentEncoding(request.target).contains(pathPart))
            ++count;
    return count;
}

} // namespace ulvek::test
