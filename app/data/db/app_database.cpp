/*
 * Turns the garage's watches and changes into SQL work. A watch pairs a query with a function that
 * runs it on an Executor; when the worker reports changed tables, the watches are told first and
 * then updated() is emitted. Changes capture their arguments by value and go to transaction() when
 * several statements belong together, or to run() when one statement is enough. Time comes from
 * the one clock handed to the constructor. Services and fill-ups can raise a car's odometer but
 * not lower it, and deletions hand back what the caller may still need, such as document file
 * names.
 */
#include "data/db/app_database.h"
#include "data/db/process_wide.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <set>

namespace ulvek {

namespace {

// Names the element type, so a braced list of ids and numbers converts to SqlValue at the call.
// The order must match the question marks in the SQL text.
std::vector<SqlValue> values(std::initializer_list<SqlValue> list)
{
    return list;
}

// A new mileage-history entry dated now; id and stamps come from the column defaults.
void addReading(Executor& executor, const Clock& clock, const QString& vehicleId, qint64 miles)
{
    executor.insert(OdometerReadingsCompanion::insert(vehicleId, clock(), miles));
}

// Raises the car's odometer to the miles only when they are higher; records no reading.
void raiseOdometer(Executor& executor, const Clock& clock, const QString& vehicleId, qint64 miles)
{
    // The comparison sits in the WHERE clause, so no separate read is needed. With 50,000 stored,
    // a fill-up at 48,000 or at exactly 50,000 matches no row and leaves the time stamps alone
    // too; 50,400 updates all three columns.
    executor.update(VehiclesCompanion{.odometer = miles, .odometerUpdatedAt = clock(), .updatedAt = clock()},
                    "id = ? AND odometer < ?", values({vehicleId, miles}));
}

// Keeps the order of the rows. Callers take the names before or after the deletion alike, but the
// documents themselves must have been selected before it.
std::vector<QString> fileNames(const std::vector<Document>& documents)
{
    std::vector<QString> names;
    for (const Document& document : documents)
        names.push_back(document.fileName);
    return names;
}

void unlinkServicesAndDelete(Executor& executor, const Clock& clock, const QString& itemId)
{
    // The services stay and only lose their link. This runs before the deletion so that no service
    // points at an item that is already gone, and updatedAt marks each of them as changed.
    executor.update(ServiceRecordsCompanion{.scheduleItemId = std::nullopt, .updatedAt = clock()},
                    "schedule_item_id = ?", values({itemId}));
    executor.deleteWhere(Table::scheduleItems, "id = ?", values({itemId}));
}

} // namespace

// The callback given to worker_ uses watches_, which is itself built on worker_, so it must not
// run before construction has finished.
AppDatabase::AppDatabase(DatabaseConnection connection, Clock clock, QObject* parent)
    : QObject(parent)
    , clock_(std::move(clock))
    , worker_(std::move(connection), this,
              [this](TableSet changed) {
                  // Watches hear of the change before updated() goes out, so a slot on that signal
                  // runs after tablesChanged has returned.
                  watches_.tablesChanged(changed);
                  emit updated();
              })
    , watches_(worker_, this)
{
}

AppDatabase::~AppDatabase() = default;

DatabaseConnection AppDatabase::defaultConnection(const Locations& locations)
{
    // Both entries are functions holding copies of the folder paths. The Documents folder is
    // therefore created, or its absence thrown as an error, when the path is asked for and not
    // while this connection is being described.
    return {
        .path =
            [documents = locations.documents] {
                // The empty path is refused by itself because QDir takes an empty path to mean the
                // working directory. mkpath also succeeds when the folder already exists.
                if (documents.isEmpty() || !QDir().mkpath(documents))
                    throw std::runtime_error("The Documents folder was not found");
                return QDir(documents).filePath(QStringLiteral("garage.sqlite"));
            },
        .temporaryDirectory = [temp = locations.temp] { return temp; },
    };
}

AppDatabase& db()
{
    static AppDatabase* instance = nullptr;
    // The clock is passed as a function, not as a moment, so each stamp reads the time anew.
    return processWide(instance, [] {
        return new AppDatabase(AppDatabase::defaultConnection(Locations::standard()), DateTime::currentLocal);
    });
}

// Three-way comparison: negative when a comes first, 0 when neither does. A sort that wants a yes
// or no must test for a result below 0. Cars with a position come before cars without one.
int garageOrder(const Vehicle& a, const Vehicle& b)
{
    // Works with < alone and gives -1, 0 or 1, which avoids the overflow that subtracting two
    // 64-bit values could cause.
    const auto compare = [](const auto& x, const auto& y) { return x < y ? -1 : (y < x ? 1 : 0); };
    // Equal positions do not decide here. Two cars both at position 2 pass the next two tests as
    // well and are ordered by creation time.
    if (a.position && b.position && *a.position != *b.position)
        return compare(*a.position, *b.position);
    if (a.position && !b.position)
        return -1;
    if (!a.position && b.position)
        return 1;
    // Reached when neither car has a position or both have the same one; the older car comes
    // first.
    return compare(a.createdAt.msSinceEpoch, b.createdAt.msSinceEpoch);
}

// ---- watches

template<RowRecord R>
Subscription AppDatabase::watchRows(std::string tail, std::vector<SqlValue> args, DataHandler<std::vector<R>> onData,
                                    ErrorHandler onError)
{
    // Built in its own statement because tail is moved into the lambda below. Arguments of one
    // call are evaluated in no fixed order, so building the text inside the call could read a tail
    // already emptied.
    std::string sql = detail::selectSql(R::table, tail);
    return watches_.watch<std::vector<R>>(
        R::table, sql, std::move(args),
        [tail = std::move(tail)](Executor& executor, std::span<const SqlValue> bound) {
            // Uses the arguments handed back as bound, since args itself has been moved into the
            // watch.
            return executor.select<R>(tail, bound);
        },
        std::move(onData), std::move(onError));
}

Subscription AppDatabase::watchAllVehicles(DataHandler<std::vector<Vehicle>> onData, ErrorHandler onError)
{
    // The empty tail adds neither a filter nor an order, so a caller that needs the cars in
    // sequence must sort them, for example with garageOrder.
    return watchRows<Vehicle>({}, {}, std::move(onData), std::move(onError));
}

Subscription AppDatabase::watchAllServices(DataHandler<std::vector<ServiceRecord>> onData, ErrorHandler onError)
{
    return watchRows<ServiceRecord>({}, {}, std::move(onData), std::move(onError));
}

Subscription AppDatabase::watchAllSchedules(DataHandler<std::vector<ScheduleItem>> onData, ErrorHandler onError)
{
    return watchRows<ScheduleItem>({}, {}, std::move(onData), std::move(onError));
}

Subscription AppDatabase::watchAllReadings(DataHandler<std::vector<OdometerReading>> onData, ErrorHandler onError)
{
    return watchRows<OdometerReading>({}, {}, std::move(onData), std::move(onError));
}

Subscription AppDatabase::watchAllFuel(DataHandler<std::vector<FuelEntry>> onData, ErrorHandler onError)
{
    return watchRows<FuelEntry>({}, {}, std::move(onData), std::move(onError));
}

Subscription AppDatabase::watchVehicle(const QString& vehicleId, DataHandler<std::optional<Vehicle>> onData,
                                       ErrorHandler onError)
{
    // Static, so the lambda can use it without capturing it and it still exists when the query
    // runs after this function has returned.
    static const std::string tail = "WHERE id = ?";
    return watches_.watch<std::optional<Vehicle>>(
        Table::vehicles, detail::selectSql(Table::vehicles, tail), values({vehicleId}),
        [](Executor& executor, std::span<const SqlValue> bound) { return executor.selectOne<Vehicle>(tail, bound); },
        std::move(onData), std::move(onError));
}

Subscription AppDatabase::watchServicesForVehicle(const QString& vehicleId,
                                                  DataHandler<std::vector<ServiceRecord>> onData, ErrorHandler onError)
{
    // Among services of the same moment, the one with more miles comes first.
    return watchRows<ServiceRecord>("WHERE vehicle_id = ? ORDER BY service_date DESC, odometer DESC",
                                    values({vehicleId}), std::move(onData), std::move(onError));
}

Subscription AppDatabase::watchScheduleForVehicle(const QString& vehicleId,
                                                  DataHandler<std::vector<ScheduleItem>> onData, ErrorHandler onError)
{
    // The title settles the order of items that share a creation time.
    return watchRows<ScheduleItem>("WHERE vehicle_id = ? ORDER BY created_at ASC, title ASC", values({vehicleId}),
                                   std::move(onData), std::move(onError));
}

Subscription AppDatabase::watchDocumentsForVehicle(const QString& vehicleId, DataHandler<std::vector<Document>> onData,
                                                   ErrorHandler onError)
{
    return watchRows<Document>("WHERE vehicle_id = ? ORDER BY created_at DESC", values({vehicleId}), std::move(onData),
                               std::move(onError));
}

Subscription AppDatabase::watchDocumentsForService(const QString& serviceId, DataHandler<std::vector<Document>> onData,
                                                   ErrorHandler onError)
{
    // Oldest first, unlike the list for the whole car, which is newest first.
    return watchRows<Document>("WHERE service_id = ? ORDER BY created_at ASC", values({serviceId}), std::move(onData),
                               std::move(onError));
}

Subscription AppDatabase::watchFuelForVehicle(const QString& vehicleId, DataHandler<std::vector<FuelEntry>> onData,
                                              ErrorHandler onError)
{
    // Mileage decides before the date: a fill-up at 31,000 miles stands above one at 30,500 even
    // if its date is earlier.
    return watchRows<FuelEntry>("WHERE vehicle_id = ? ORDER BY odometer DESC, fill_date DESC", values({vehicleId}),
                                std::move(onData), std::move(onError));
}

Subscription AppDatabase::watchReadingsForVehicle(const QString& vehicleId,
                                                  DataHandler<std::vector<OdometerReading>> onData,
                                                  ErrorHandler onError)
{
    return watchRows<OdometerReading>("WHERE vehicle_id = ? ORDER BY reading_date DESC", values({vehicleId}),
                                      std::move(onData), std::move(onError));
}

// ---- write operations

QFuture<Vehicle> AppDatabase::addVehicle(VehiclesCompanion car)
{
    return transaction([car = std::move(car), clock = clock_](Executor& executor) {
        // The stored row is used from here on, not the companion, so values filled in by the
        // database count too.
        Vehicle stored = executor.insertReturning(car);
        // A car stored with 0 miles starts without a history entry.
        if (stored.odometer > 0)
            addReading(executor, clock, stored.id, stored.odometer);
        return stored;
    });
}

QFuture<void> AppDatabase::updateVehicle(QString vehicleId, VehiclesCompanion change)
{
    return transaction(
        [vehicleId = std::move(vehicleId), change = std::move(change), clock = clock_](Executor& executor) {
            // Must be read before the update, which overwrites the odometer the later comparison
            // needs.
            const std::optional<Vehicle> before = executor.selectOne<Vehicle>("WHERE id = ?", values({vehicleId}));
            VehiclesCompanion stamped = change;
            stamped.updatedAt = clock();
            executor.update(stamped, "id = ?", values({vehicleId}));
            // Adds a history entry only for a real change. Saving the form with 42,000 miles again
            // adds none, and neither does an id that matches no car.
            if (before && change.odometer.present() && change.odometer.value() != before->odometer)
                addReading(executor, clock, vehicleId, change.odometer.value());
        });
}

QFuture<std::vector<QString>> AppDatabase::deleteVehicle(QString vehicleId)
{
    return transaction([vehicleId = std::move(vehicleId)](Executor& executor) {
        const auto id = values({vehicleId});
        // Read first, because the file names exist only in the rows about to be deleted.
        const std::vector<Document> documents = executor.select<Document>("WHERE vehicle_id = ?", id);
        // Rows that refer to others go first: documents can name a service and services can name a
        // schedule item, so both are gone before what they point at. The car follows last.
        for (Table child : {Table::documents, Table::fuelEntries, Table::odometerReadings, Table::serviceRecords,
                            Table::scheduleItems})
            executor.deleteWhere(child, "vehicle_id = ?", id);
        executor.deleteWhere(Table::vehicles, "id = ?", id);
        return fileNames(documents);
    });
}

// The new index counts in the list without the moved car. With A, B, C, moving A to 2 leaves B, C
// and then gives B, C, A.
QFuture<void> AppDatabase::moveVehicle(std::vector<Vehicle> cars, QString vehicleId, int newIndex)
{
    const auto found = std::find_if(cars.begin(), cars.end(), [&](const Vehicle& car) { return car.id == vehicleId; });
    // An unknown id writes nothing and returns a future that is already finished.
    if (found == cars.end())
        return QtFuture::makeReadyFuture();
    Vehicle moved = std::move(*found);
    cars.erase(found);
    // Out-of-range targets land at the nearest end: with two cars left, -1 becomes 0 and 9 becomes
    // 2.
    const auto index = std::clamp<qsizetype>(newIndex, 0, qsizetype(cars.size()));
    cars.insert(cars.begin() + index, std::move(moved));
    // Read once, so all cars renumbered by this move carry the same stamp.
    const DateTime now = clock_();
    return transaction([cars = std::move(cars), now](Executor& executor) {
        // Compares with the positions in the list passed in, which must therefore be current. If
        // A, B, C hold 0, 1, 2 and C moves to 1, only C and B are written. A car without a
        // position differs from any number and gets one.
        for (std::size_t i = 0; i < cars.size(); ++i)
            if (cars[i].position != qint64(i))
                executor.update(VehiclesCompanion{.position = qint64(i), .updatedAt = now}, "id = ?",
                                values({cars[i].id}));
    });
}

QFuture<void> AppDatabase::setOdometer(QString vehicleId, qint64 miles)
{
    return transaction([vehicleId = std::move(vehicleId), miles, clock = clock_](Executor& executor) {
        // Unlike raiseOdometer this has no condition, so it can also lower the value, and a
        // history entry is added even when the miles are unchanged.
        executor.update(VehiclesCompanion{.odometer = miles, .odometerUpdatedAt = clock(), .updatedAt = clock()},
                        "id = ?", values({vehicleId}));
        addReading(executor, clock, vehicleId, miles);
    });
}

QFuture<void> AppDatabase::addService(ServiceRecordsCompanion service)
{
    return transaction([service = std::move(service), clock = clock_](Executor& executor) {
        executor.insert(service);
        // The companion must carry both the car's id and the miles. No reading is added, because
        // mileagePoints already counts the service as a point of its own.
        raiseOdometer(executor, clock, service.vehicleId.value(), service.odometer.value());
    });
}

QFuture<void> AppDatabase::updateService(QString serviceId, QString vehicleId, ServiceRecordsCompanion change)
{
    return transaction([serviceId = std::move(serviceId), vehicleId = std::move(vehicleId), change = std::move(change),
                        clock = clock_](Executor& executor) {
        ServiceRecordsCompanion stamped = change;
        stamped.updatedAt = clock();
        executor.update(stamped, "id = ?", values({serviceId}));
        // Lowering a service from 60,000 to 50,000 miles does not take the car's odometer back
        // down.
        if (change.odometer.present())
            raiseOdometer(executor, clock, vehicleId, change.odometer.value());
    });
}

QFuture<std::vector<QString>> AppDatabase::deleteService(QString serviceId)
{
    return transaction([serviceId = std::move(serviceId)](Executor& executor) {
        const auto id = values({serviceId});
        // As with a car, the documents are read before their rows go, so the caller receives the
        // file names. The car's odometer stays as it is.
        const std::vector<Document> documents = executor.select<Document>("WHERE service_id = ?", id);
        executor.deleteWhere(Table::documents, "service_id = ?", id);
        executor.deleteWhere(Table::serviceRecords, "id = ?", id);
        return fileNames(documents);
    });
}

QFuture<std::vector<QString>> AppDatabase::addScheduleItems(std::vector<ScheduleItemsCompanion> items)
{
    return transaction([items = std::move(items)](Executor& executor) {
        // Each car is looked up once however many items name it. A car that is not found is
        // remembered as having no value, which also prevents a second query.
        std::map<QString, std::optional<qint64>> odometers;
        for (const ScheduleItemsCompanion& item : items) {
            if (!item.vehicleId.present() || odometers.contains(item.vehicleId.value()))
                continue;
            const auto car = executor.selectOne<Vehicle>("WHERE id = ?", values({item.vehicleId.value()}));
            odometers[item.vehicleId.value()] = car ? std::optional(car->odometer) : std::nullopt;
        }
        std::vector<ScheduleItemsCompanion> built;
        std::vector<QString> ids;
        for (const ScheduleItemsCompanion& item : items) {
            ScheduleItemsCompanion record = item;
            // The id is settled here and not left to the database, so the ids can be returned in
            // the order of the items without reading the rows back.
            record.id = item.id.present() ? item.id.value() : newUuid();
            // Only an absent start odometer is filled in; one the caller set is kept, even if set
            // to no value. The loop above has made an entry for each car named here.
            if (!item.startOdometer.present())
                record.startOdometer = item.vehicleId.present() ? odometers[item.vehicleId.value()] : std::nullopt;
            ids.push_back(record.id.value());
            built.push_back(std::move(record));
        }
        executor.insertAll(std::span<const ScheduleItemsCompanion>(built));
        return ids;
    });
}

QFuture<void> AppDatabase::updateScheduleItem(QString itemId, ScheduleItemsCompanion change)
{
    // Stamped before the work is handed over, so the time is that of the call.
    change.updatedAt = clock_();
    return run([itemId = std::move(itemId), change = std::move(change)](Executor& executor) {
        executor.update(change, "id = ?", values({itemId}));
    });
}

QFuture<void> AppDatabase::deleteScheduleItem(QString itemId)
{
    return transaction([itemId = std::move(itemId), clock = clock_](Executor& executor) {
        unlinkServicesAndDelete(executor, clock, itemId);
    });
}

QFuture<void> AppDatabase::deleteScheduleItems(std::vector<QString> itemIds)
{
    // The outer transaction holds the whole list together, while each item gets a nested one for
    // its unlinking and deletion.
    return transaction([itemIds = std::move(itemIds), clock = clock_](Executor& executor) {
        for (const QString& itemId : itemIds)
            executor.transaction([&](Executor& nested) { unlinkServicesAndDelete(nested, clock, itemId); });
    });
}

QFuture<void> AppDatabase::clearSchedule(QString vehicleId)
{
    return transaction([vehicleId = std::move(vehicleId), clock = clock_](Executor& executor) {
        const auto id = values({vehicleId});
        // Goes by car instead of by item, so one update and one deletion cover the whole schedule.
        // The links are cleared first, as in unlinkServicesAndDelete.
        executor.update(ServiceRecordsCompanion{.scheduleItemId = std::nullopt, .updatedAt = clock()}, "vehicle_id = ?",
                        id);
        executor.deleteWhere(Table::scheduleItems, "vehicle_id = ?", id);
    });
}

QFuture<void> AppDatabase::addFuel(FuelEntriesCompanion fill)
{
    return transaction([fill = std::move(fill), clock = clock_](Executor& executor) {
        executor.insert(fill);
        // Needs the car's id and miles in the companion, and adds no reading because a fill-up is
        // a mileage point itself.
        raiseOdometer(executor, clock, fill.vehicleId.value(), fill.odometer.value());
    });
}

QFuture<void> AppDatabase::updateFuel(QString fuelId, QString vehicleId, FuelEntriesCompanion change)
{
    return transaction([fuelId = std::move(fuelId), vehicleId = std::move(vehicleId), change = std::move(change),
                        clock = clock_](Executor& executor) {
        FuelEntriesCompanion stamped = change;
        stamped.updatedAt = clock();
        executor.update(stamped, "id = ?", values({fuelId}));
        // The car's id comes from the caller, since a change that holds only the edited fields
        // need not include it.
        if (change.odometer.present())
            raiseOdometer(executor, clock, vehicleId, change.odometer.value());
    });
}

QFuture<void> AppDatabase::deleteFuel(QString fuelId)
{
    return run([fuelId = std::move(fuelId)](Executor& executor) {
        // Removes the fill-up alone; an odometer it once raised is not lowered.
        executor.deleteWhere(Table::fuelEntries, "id = ?", values({fuelId}));
    });
}

QFuture<void> AppDatabase::addDocument(DocumentsCompanion document)
{
    return run([document = std::move(document)](Executor& executor) { executor.insert(document); });
}

QFuture<void> AppDatabase::updateDocument(QString documentId, DocumentsCompanion change)
{
    change.updatedAt = clock_();
    return run([documentId = std::move(documentId), change = std::move(change)](Executor& executor) {
        executor.update(change, "id = ?", values({documentId}));
    });
}

QFuture<void> AppDatabase::deleteDocument(QString documentId)
{
    return run([documentId = std::move(documentId)](Executor& executor) {
        executor.deleteWhere(Table::documents, "id = ?", values({documentId}));
    });
}

QFuture<std::optional<OdometerReading>> AppDatabase::deleteReading(QString readingId)
{
    return transaction([readingId = std::move(readingId)](Executor& executor) {
        const auto id = values({readingId});
        // Fetched before the deletion so the caller can keep the row and pass it to restoreReading
        // as an undo. An unknown id gives no value.
        std::optional<OdometerReading> reading = executor.selectOne<OdometerReading>("WHERE id = ?", id);
        executor.deleteWhere(Table::odometerReadings, "id = ?", id);
        return reading;
    });
}

QFuture<void> AppDatabase::restoreReading(OdometerReading reading)
{
    // One second later than now, so the sync sees it as newer than the deletion it undoes.
    reading.updatedAt = clock_().addSeconds(1);
    // The row returns with its old id and date. Inserting or updating copes with both cases,
    // whether or not a row with that id exists.
    return run([reading = std::move(reading)](Executor& executor) { executor.insertOrUpdate(reading); });
}

QFuture<void> AppDatabase::close()
{
    return worker_.close();
}

} // namespace ulvek
