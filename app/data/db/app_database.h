#pragma once

#include "data/db/database_worker.h"
#include "data/db/locations.h"
#include "data/db/migration.h"
#include "data/db/watches.h"

#include <QFuture>
#include <QObject>
#include <memory>
#include <optional>
#include <vector>

namespace ulvek {

// The records database: watches that deliver fresh lists after every committed change to the table they
// read, the write operations of the screens and the document store, and the generic query-layer
// operations used by backup and sync. Everything runs on one background worker; results come back as
// futures and watch deliveries on the thread that made the object.
class AppDatabase : public QObject {
    Q_OBJECT

public:
    static constexpr int schemaVersion = ulvek::schemaVersion;

    explicit AppDatabase(DatabaseConnection connection, Clock clock = DateTime::currentLocal,
                         QObject* parent = nullptr);
    ~AppDatabase() override;

    // "garage.sqlite" in the Documents folder, with SQLite's temporary files in the temporary folder.
    static DatabaseConnection defaultConnection(const Locations& locations);

    // ---- watches
    Subscription watchAllVehicles(DataHandler<std::vector<Vehicle>> onData, ErrorHandler onError = {});
    Subscription watchAllServices(DataHandler<std::vector<ServiceRecord>> onData, ErrorHandler onError = {});
    Subscription watchAllSchedules(DataHandler<std::vector<ScheduleItem>> onData, ErrorHandler onError = {});
    Subscription watchAllReadings(DataHandler<std::vector<OdometerReading>> onData, ErrorHandler onError = {});
    Subscription watchAllFuel(DataHandler<std::vector<FuelEntry>> onData, ErrorHandler onError = {});
    Subscription watchVehicle(const QString& vehicleId, DataHandler<std::optional<Vehicle>> onData,
                              ErrorHandler onError = {});
    Subscription watchServicesForVehicle(const QString& vehicleId, DataHandler<std::vector<ServiceRecord>> onData,
                                         ErrorHandler onError = {});
    Subscription watchScheduleForVehicle(const QString& vehicleId, DataHandler<std::vector<ScheduleItem>> onData,
                                         ErrorHandler onError = {});
    Subscription watchDocumentsForVehicle(const QString& vehicleId, DataHandler<std::vector<Document>> onData,
                                          ErrorHandler onError = {});
    Subscription watchDocumentsForService(const QString& serviceId, DataHandler<std::vector<Document>> onData,
                                          ErrorHandler onError = {});
    Subscription watchFuelForVehicle(const QString& vehicleId, DataHandler<std::vector<FuelEntry>> onData,
                                     ErrorHandler onError = {});
    Subscription watchReadingsForVehicle(const QString& vehicleId, DataHandler<std::vector<OdometerReading>> onData,
                                         ErrorHandler onError = {});

    // ---- write operations
    QFuture<Vehicle> addVehicle(VehiclesCompanion car);
    QFuture<void> updateVehicle(QString vehicleId, VehiclesCompanion change);
    // Gives the stored file names of the car's documents, which the caller removes.
    QFuture<std::vector<QString>> deleteVehicle(QString vehicleId);
    // Moves one car to a new index in the shown order and renumbers the cars whose place changed.
    QFuture<void> moveVehicle(std::vector<Vehicle> cars, QString vehicleId, int newIndex);
    QFuture<void> setOdometer(QString vehicleId, qint64 miles);
    QFuture<void> addService(ServiceRecordsCompanion service);
    QFuture<void> updateService(QString serviceId, QString vehicleId, ServiceRecordsCompanion change);
    QFuture<std::vector<QString>> deleteService(QString serviceId);
    QFuture<std::vector<QString>> addScheduleItems(std::vector<ScheduleItemsCompanion> items);
    QFuture<void> updateScheduleItem(QString itemId, ScheduleItemsCompanion change);
    QFuture<void> deleteScheduleItem(QString itemId);
    QFuture<void> deleteScheduleItems(std::vector<QString> itemIds);
    QFuture<void> clearSchedule(QString vehicleId);
    QFuture<void> addFuel(FuelEntriesCompanion fill);
    QFuture<void> updateFuel(QString fuelId, QString vehicleId, FuelEntriesCompanion change);
    QFuture<void> deleteFuel(QString fuelId);
    QFuture<void> addDocument(DocumentsCompanion document);
    QFuture<void> updateDocument(QString documentId, DocumentsCompanion change);
    QFuture<void> deleteDocument(QString documentId);
    QFuture<std::optional<OdometerReading>> deleteReading(QString readingId);
    QFuture<void> restoreReading(OdometerReading reading);

    // ---- the query layer
    // Runs the body on the worker; its writes are announced when it returns.
    template<class F>
    auto run(F&& body) -> QFuture<std::invoke_result_t<F&, Executor&>>
    {
        return worker_.run(std::forward<F>(body));
    }
    // Runs the body in one transaction: all of its writes take effect, or none.
    template<class F>
    auto transaction(F&& body) -> QFuture<std::invoke_result_t<F&, Executor&>>
    {
        return worker_.run(
            [body = std::forward<F>(body)](Executor& executor) mutable { return executor.transaction(body); });
    }

    // Closes the connection and ends the worker; every later statement fails.
    QFuture<void> close();

    // How many watch queries have been run, for measuring how changes coalesce.
    quint64 watchQueryRuns() const { return watches_.queryRuns(); }

signals:
    // After each committed change to any table: once per write outside a transaction and once per
    // committed transaction that wrote.
    void updated();

private:
    template<RowRecord R>
    Subscription watchRows(std::string tail, std::vector<SqlValue> args, DataHandler<std::vector<R>> onData,
                           ErrorHandler onError);

    Clock clock_;
    DatabaseWorker worker_;
    WatchRegistry watches_;
};

// The process-wide records database over the user's "garage.sqlite", made on first use.
AppDatabase& db();

// Orders a carmaker's cars: by position where both have one, a car with a position before one without,
// otherwise by when they were added. Negative, zero or positive, like a comparison.
int garageOrder(const Vehicle& a, const Vehicle& b);

} // namespace ulvek
