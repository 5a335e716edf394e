// The child of the crash trials, killed by its parent at a moment of the parent's choosing.
//   crash_trial_child write <root>            writes cars, services, fill-ups and readings for ever,
//                                             printing a line for each commit that returned
//   crash_trial_child restore <root> <backup> restores the backup, with "restoring" before and
//                                             "restored" after
//   crash_trial_child sync <root> <graph> <token>
//                                             adds a car with a document and syncs with the Graph
//                                             service at <graph>, for ever; prints each commit that
//                                             returned, "syncing <n>" before a run, "synced <n>" after
// <root> holds the garage's Documents and temporary folders, as test::TempGarage lays them out.
#include "crash/trial_files.h"
#include "data/lookup/http_client.h"
#include "data/stores/backup.h"
#include "data/sync/onedrive_drive.h"
#include "data/sync/sync_run.h"
#include "support/async.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <qcoro/qcorofuture.h>
#include <string>
#include <unistd.h>

using namespace ulvek;

namespace {

using test::attachmentBytes;
using test::storedFolderOf;

// Waits in an event loop that sleeps while nothing happens, as many children may run side by side, and
// gives the work's result or throws its failure.
template<class T>
T finish(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<test::detail::TaskOutcome<T>>();
    QCoro::waitFor(test::detail::settle(std::move(task), outcome));
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}
template<class T>
QCoro::Task<T> taskOf(QFuture<T> future)
{
    co_return co_await future;
}
template<class T>
T finish(QFuture<T> future)
{
    return finish(taskOf(std::move(future)));
}

// Straight to the pipe: a line the parent reads is a commit that returned, whenever the kill comes.
void say(const QString& line)
{
    const std::string text = line.toStdString() + '\n';
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (n <= 0)
            std::exit(3);
        written += std::size_t(n);
    }
}

Locations locationsAt(const QString& root)
{
    return Locations{root + QStringLiteral("/Documents"), root + QStringLiteral("/AppData"), root};
}

int writeForEver(const Locations& locations)
{
    AppDatabase database(AppDatabase::defaultConnection(locations));
    const DateTime day = DateTime::local(1700000000000);
    for (qint64 i = 0;; ++i) {
        const QString n = QString::number(i);
        const Vehicle car = finish(database.addVehicle(
            VehiclesCompanion{.brandId = QStringLiteral("bmw"), .model = QStringLiteral("Car ") + n}));
        say(QStringLiteral("car ") + car.id);
        finish(database.addService(ServiceRecordsCompanion{.id = QStringLiteral("s") + n,
                                                           .vehicleId = car.id,
                                                           .category = QStringLiteral("oil"),
                                                           .title = QStringLiteral("Oil change"),
                                                           .serviceDate = day,
                                                           .odometer = 100 * i}));
        say(QStringLiteral("service s") + n);
        finish(database.addFuel(FuelEntriesCompanion{.id = QStringLiteral("f") + n,
                                                     .vehicleId = car.id,
                                                     .fillDate = day,
                                                     .odometer = 100 * i + 50,
                                                     .gallons = 12.5}));
        say(QStringLiteral("fuel f") + n);
        finish(database.setOdometer(car.id, 100 * i + 90));
        say(QStringLiteral("reading %1 %2").arg(car.id).arg(100 * i + 90));
    }
}

int restore(const Locations& locations, const QString& backup)
{
    AppDatabase database(AppDatabase::defaultConnection(locations));
    FileStore store(database, std::make_unique<FolderFiles>([folder = storedFolderOf(locations)] { return folder; }));
    say(QStringLiteral("restoring"));
    finish(restoreBackup(store, backup, DateTime::currentLocal(), locations.temp));
    say(QStringLiteral("restored"));
    return 0;
}

int syncForEver(const Locations& locations, const QString& graphBase, const QString& token)
{
    AppDatabase database(AppDatabase::defaultConnection(locations));
    QString nextDocument;
    FileStore store(database, std::make_unique<FolderFiles>([folder = storedFolderOf(locations)] { return folder; }),
                    [&nextDocument] { return nextDocument; });
    HttpClient client;
    GraphService service = GraphService::standard();
    service.base = QUrl(graphBase);
    service.allowLoopbackHttpDownloads = true;
    OneDriveDrive drive([token]() -> QCoro::Task<QString> { co_return token; }, client, service);
    for (qint64 i = 0;; ++i) {
        const QString n = QString::number(i);
        const Vehicle car = finish(database.addVehicle(
            VehiclesCompanion{.brandId = QStringLiteral("kia"), .model = QStringLiteral("Child car ") + n}));
        say(QStringLiteral("car ") + car.id);
        nextDocument = newUuid();
        const QString picked = QStringLiteral("child-") + n + QStringLiteral(".pdf");
        finish(store.attach({picked, attachmentBytes(picked)}, std::nullopt, std::nullopt, car.id));
        say(QStringLiteral("document ") + nextDocument);
        say(QStringLiteral("syncing ") + n);
        finish(syncGarage(database, drive, std::nullopt, store.stored()));
        say(QStringLiteral("synced ") + n);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 3 && args[1] == QLatin1String("write"))
            return writeForEver(locationsAt(args[2]));
        if (args.size() == 4 && args[1] == QLatin1String("restore"))
            return restore(locationsAt(args[2]), args[3]);
        if (args.size() == 5 && args[1] == QLatin1String("sync"))
            return syncForEver(locationsAt(args[2]), args[3], args[4]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "crash_trial_child: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: crash_trial_child write <root> | restore <root> <backup> | sync <root> <graph> <token>\n");
    return 2;
}
