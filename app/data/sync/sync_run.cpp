#include "data/sync/sync_run.h"

#include "data/sync/garage_snapshot.h"
#include "data/sync/merge.h"
#include "data/sync/snapshot_database.h"
#include "platform/background.h"

#include <QSet>
#include <memory>
#include <qcoro/qcorofuture.h>

namespace ulvek {

namespace {

QString fileNameOf(const Json& row)
{
    const auto field = row.find("fileName");
    if (field == row.end() || !field->is_string())
        return {};
    return QString::fromStdString(field->get<std::string>());
}

// The plain names the garage's live documents attach.
QSet<QString> wantedNames(const GarageSnapshot& garage)
{
    QSet<QString> names;
    for (const auto& [id, row] : garage.rows(Table::documents)) {
        const QString name = fileNameOf(row);
        if (isPlainFileName(name))
            names.insert(name);
    }
    return names;
}

// The plain names of the given snapshot's documents that the merge deleted.
void collectDeletedNames(const GarageSnapshot& side, const GarageSnapshot& merged, QSet<QString>& names)
{
    const SnapshotDeletions& deleted = merged.deletions(Table::documents);
    for (const auto& [id, row] : side.rows(Table::documents)) {
        if (!deleted.contains(id))
            continue;
        const QString name = fileNameOf(row);
        if (isPlainFileName(name))
            names.insert(name);
    }
}

// The file is tens of megabytes for a large garage; it is read off the UI thread.
QFuture<std::shared_ptr<const GarageSnapshot>> parseInBackground(QByteArray bytes)
{
    return inBackground([bytes = std::move(bytes)] {
        return std::make_shared<const GarageSnapshot>(
            GarageSnapshot::fromBytes(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
    });
}

} // namespace

bool isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char(':'));
}

QCoro::Task<SyncReport> syncGarage(AppDatabase& database, CloudDrive& cloud, std::optional<DateTime> restoredAt,
                                   StoredFiles& stored)
{
    for (int attempt = 1;; ++attempt) {
        // Both sides at once: the database's worker reads the device's garage while the cloud file
        // downloads and is parsed on the thread pool.
        QFuture<DeviceSnapshot> reading = readDeviceSnapshot(database);
        const std::optional<CloudFile> cloudFile = co_await cloud.readGarage();
        std::shared_ptr<const GarageSnapshot> remote;
        if (cloudFile) {
            try {
                remote = co_await parseInBackground(cloudFile->bytes);
            } catch (const NewerSyncFile&) {
                throw;
            } catch (const FormatError&) {
                throw CloudGarageDamaged(cloudFile->bytes, cloudFile->eTag);
            }
        }
        const DeviceSnapshot device = co_await reading;

        std::shared_ptr<const GarageSnapshot> local = device.garage;
        if (remote && restoredAt) {
            // On a copy: the apply takes the garage as read for the database's current rows.
            auto replaced = std::make_shared<GarageSnapshot>(*local);
            dropWhatRestoreReplaced(*replaced, *remote, restoredAt->msSinceEpoch);
            local = std::move(replaced);
        }
        std::shared_ptr<const GarageSnapshot> merged = local;
        bool cloudHoldsMerged = false;
        if (remote && alreadyMerged(*local, *remote)) {
            cloudHoldsMerged = true;
        } else if (remote) {
            merged = std::make_shared<const GarageSnapshot>(mergeSnapshots(*local, *remote));
            cloudHoldsMerged = sameFileText(*merged, *remote);
        }
        const ApplyResult applied = co_await applySnapshot(database, merged, device);

        // A cloud row chooses which files go; only a plain name no live document still attaches may.
        const QSet<QString> wanted = wantedNames(*merged);
        for (const QString& name : applied.filesToDelete)
            if (isPlainFileName(name) && !wanted.contains(name))
                co_await stored.remove(name);

        const std::vector<QString> storedList = co_await stored.names();
        const QSet<QString> onDevice(storedList.begin(), storedList.end());
        const QSet<QString> inCloud = co_await cloud.fileNames();
        for (const QString& name : wanted) {
            if (inCloud.contains(name) || !onDevice.contains(name))
                continue;
            if (const std::optional<QByteArray> bytes = co_await stored.read(name))
                co_await cloud.writeFile(name, *bytes);
        }
        for (const QString& name : wanted) {
            if (!inCloud.contains(name) || onDevice.contains(name))
                continue;
            // Streamed beside the stored file, which appears under its name only once complete; a
            // download broken off leaves nothing.
            const std::unique_ptr<IncomingFile> incoming = stored.incoming(name);
            co_await cloud.readFile(name, incoming->device());
            co_await incoming->commit();
        }

        if (!cloudHoldsMerged) {
            // Kept out of the co_await: GCC 12 miscompiles a conditional inside its operand.
            std::optional<QString> readVersion;
            if (cloudFile)
                readVersion = cloudFile->eTag;
            QByteArray mergedBytes = QByteArray::fromStdString(merged->toBytes());
            try {
                co_await cloud.writeGarage(std::move(mergedBytes), std::move(readVersion));
            } catch (const CloudChanged&) {
                if (attempt >= syncAttempts)
                    throw;
                continue;
            }
        }

        QSet<QString> gone;
        collectDeletedNames(*local, *merged, gone);
        if (remote)
            collectDeletedNames(*remote, *merged, gone);
        for (const QString& name : gone)
            if (inCloud.contains(name) && !wanted.contains(name))
                co_await cloud.deleteFile(name);

        co_return SyncReport{applied.keptNewer};
    }
}

QString damagedCopyName(const QDateTime& utc)
{
    QString stamp = utc.toUTC().toString(Qt::ISODateWithMs);
    if (!stamp.endsWith(QLatin1Char('Z')))
        stamp += QLatin1Char('Z');
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    return QStringLiteral("garage-damaged-") + stamp + QStringLiteral(".json");
}

QCoro::Task<void> replaceDamagedGarage(CloudGarageDamaged damaged, AppDatabase& database, CloudDrive& cloud,
                                       QDateTime utcNow)
{
    co_await cloud.keepCopy(damagedCopyName(utcNow), damaged.bytes());
    const std::shared_ptr<GarageSnapshot> local = co_await readSnapshot(database);
    co_await cloud.writeGarage(QByteArray::fromStdString(local->toBytes()), damaged.eTag());
}

} // namespace ulvek
