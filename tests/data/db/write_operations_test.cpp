/*
 * Exercises the write side of AppDatabase against a temporary database with a clock the tests
 * control: mileage rules, dependent deletes, car order, batches, restores, updates and upserts.
 * Garage seeds rows straight through an Executor with an old stamp, the test then calls the
 * operation, and the result is read back as rows, counts, tombstones or a text snapshot. Because
 * the clock starts at a later moment, a changed stamp tells a written row from an untouched one.
 * Futures have to be awaited before anything is read back, and watch deliveries have to be waited
 * for. Table-driven tests build a new Garage inside the loop, so no case sees rows left by
 * another.
 */
#include "data/db/app_database.h"
#include "support/async.h"
#include "support/temp_garage.h"

#include <QStringList>
#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace ulvek;
using test::await;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

namespace {

// Whole seconds, so that a stamp reads back exactly as the clock gave it.
const DateTime oldStamp = DateTime::local(1'600'000'000'000);
// Later than oldStamp by 100,000,000 seconds, so the two cannot be confused even after a test adds
// some seconds or minutes to either.
const DateTime now = DateTime::local(1'700'000'000'000);

// Plain std::string values let the matchers, sets and failure messages work without knowing
// QString.
std::string s(const QString& text)
{
    return text.toStdString();
}

// Renders a value so that its type stays visible: the integer 5 gives 5, the text 5 gives '5', and
// a null gives NULL without quotes. Comparing these strings therefore also catches a value stored
// under the wrong type.
std::string text(const SqlValue& value)
{
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            // These branches must be if constexpr: the lambda is compiled once per type of the
            // variant, and std::to_string has no overload for std::monostate or QString.
            if constexpr (std::is_same_v<V, std::monostate>)
                return "NULL";
            else if constexpr (std::is_same_v<V, QString>)
                return "'" + v.toStdString() + "'";
            else
                return std::to_string(v);
        },
        value);
}

// A garage whose clock the test sets; rows added through it carry oldStamp, so a later stamp of now
// shows exactly which rows an operation wrote.
struct Garage {
    // Members are built in this order and destroyed in reverse. The database needs the folder and
    // the clock to open, and it has to be gone before its folder is.
    test::TempGarage folder;
    // Shared with the lambda handed to the database, so assigning through this pointer moves the
    // time the database sees while it is open.
    std::shared_ptr<DateTime> clock = std::make_shared<DateTime>(now);
    // The capture copies the shared pointer, not the time, and so also keeps the clock alive for
    // as long as the lambda exists.
    std::unique_ptr<AppDatabase> database = folder.open([clock = clock] { return *clock; });

    // Hands the body to the database and waits for its result before returning. That wait is what
    // makes it sound for bodies to capture a caller's locals by reference.
    template<class F>
    auto run(F&& body)
    {
        return await(database->run(std::forward<F>(body)));
    }

    // The tail is the SQL that follows the select, with args filling its question marks. The
    // default sorts by rowid, which here is the order of insertion, so tests can list expected ids
    // in the order they added them.
    template<RowRecord R>
    std::vector<R> rows(std::string tail = "ORDER BY rowid", std::vector<SqlValue> args = {})
    {
        return run([&](Executor& ex) { return ex.select<R>(tail, args); });
    }

    // Fetches one row by id. A missing row throws with the id in the message, which ends the test
    // there instead of reading an empty optional.
    template<RowRecord R>
    R row(const char* id)
    {
        const auto found = run([&](Executor& ex) {
            return ex.selectOne<R>("WHERE id = ?", std::vector<SqlValue>{QString::fromLatin1(id)});
        });
        if (!found)
            throw std::runtime_error(std::string("no row ") + id);
        return *found;
    }

    // Table and condition are pasted into the SQL as they are, and only args are bound, so callers
    // pass fixed text here. The default condition 1 is true for any row and counts the whole
    // table.
    qint64 count(const std::string& table, const std::string& where = "1", std::vector<SqlValue> args = {})
    {
        const auto result = run([&](Executor& ex) {
            return ex.customSelect("SELECT COUNT(*) AS n FROM " + table + " WHERE " + where, args);
        });
        // COUNT(*) without grouping gives exactly one row, also for an empty table, so front() has
        // something to return. std::get throws if the count comes back as another type.
        return std::get<qint64>(result.front()["n"]);
    }

    // "table/row id" of every tombstone.
    std::set<std::string> tombstones()
    {
        // A set gives the entries a fixed sorted order, so a test need not know in which order the
        // deletes wrote them.
        std::set<std::string> found;
        for (const SyncTombstone& tombstone : rows<SyncTombstone>())
            found.insert(s(tombstone.source) + "/" + s(tombstone.rowId));
        return found;
    }

    // Every stored value of every table, to show that a write changed nothing.
    std::string snapshot()
    {
        // The tables are read inside a single run call and joined into one string, so a test can
        // compare two moments with one EXPECT_EQ and a failure prints the rows themselves.
        return run([](Executor& ex) {
            std::string out;
            for (Table table : allTables()) {
                const TableDesc& desc = tableDesc(table);
                out += desc.name;
                out += ":\n";
                // The fixed row order matters: without it SQLite may return the same rows in
                // another order, and two equal states would give different strings.
                for (const ResultRow& row :
                     ex.customSelect(std::string("SELECT * FROM ") + desc.name + " ORDER BY rowid")) {
                    // Values are looked up by column name in the order of the description, so the
                    // text does not depend on how SELECT * arranges its columns.
                    for (const ColumnDesc& column : desc.columns)
                        out += text(row[column.name]) + " ";
                    out += "\n";
                }
            }
            return out;
        });
    }

    // Inserts the row directly instead of calling addVehicle, so a starting mileage above zero
    // leaves no odometer reading behind. The model repeats the id, which the tests use as a known
    // value. A car without a position and with its own createdAt serves the ordering tests.
    void addCar(const char* id, qint64 odometer, std::optional<qint64> position = std::nullopt,
                DateTime createdAt = oldStamp)
    {
        run([&](Executor& ex) {
            ex.insert(VehiclesCompanion{.id = QString::fromLatin1(id),
                                        .brandId = QStringLiteral("bmw"),
                                        .model = QString::fromLatin1(id),
                                        .odometer = odometer,
                                        .odometerUpdatedAt = oldStamp,
                                        .position = position,
                                        .createdAt = createdAt,
                                        .updatedAt = oldStamp});
        });
    }

    // Goes past addService, so the car's mileage is not raised. That is how a test gets a service
    // at 35,000 on a car at 31,000. The optional item id links the service to a schedule item.
    void addServiceRow(const char* id, const char* car, qint64 odometer,
                       std::optional<QString> scheduleItemId = std::nullopt)
    {
        run([&](Executor& ex) {
            ex.insert(ServiceRecordsCompanion{.id = QString::fromLatin1(id),
                                              .vehicleId = QString::fromLatin1(car),
                                              .category = QStringLiteral("maintenance"),
                                              .title = QString::fromLatin1(id),
                                              .serviceDate = oldStamp,
                                              .odometer = odometer,
                                              .scheduleItemId = scheduleItemId,
                                              .createdAt = oldStamp,
                                              .updatedAt = oldStamp});
        });
    }

    // Gives the item a title equal to its id and leaves the other optional columns, such as the
    // starting mileage, unset.
    void addItemRow(const char* id, const char* car)
    {
        run([&](Executor& ex) {
            ex.insert(ScheduleItemsCompanion{.id = QString::fromLatin1(id),
                                             .vehicleId = QString::fromLatin1(car),
                                             .title = QString::fromLatin1(id),
                                             .category = QStringLiteral("maintenance"),
                                             .createdAt = oldStamp,
                                             .updatedAt = oldStamp});
        });
    }

    // Like the service helper, this stores the fill-up without raising the car's mileage.
    void addFuelRow(const char* id, const char* car, qint64 odometer, DateTime fillDate = oldStamp)
    {
        run([&](Executor& ex) {
            ex.insert(FuelEntriesCompanion{.id = QString::fromLatin1(id),
                                           .vehicleId = QString::fromLatin1(car),
                                           .fillDate = fillDate,
                                           .odometer = odometer,
                                           .gallons = 11.5,
                                           .createdAt = oldStamp,
                                           .updatedAt = oldStamp});
        });
    }

    // A document hangs on a car and, if serviceId is given, on one of its services too. The delete
    // tests depend on that difference: deleting a service takes the documents linked to it and
    // leaves the rest of the car's.
    void addDocumentRow(const char* id, const char* car, std::optional<QString> serviceId, const char* fileName)
    {
        run([&](Executor& ex) {
            DocumentsCompanion document = DocumentsCompanion::insert(
                QString::fromLatin1(car), QStringLiteral("receipt"), QString::fromLatin1(id),
                QString::fromLatin1(fileName), QString::fromLatin1(fileName), QString::fromLatin1(id), serviceId);
            // The insert helper is not given any stamps, so they are set here. Left out, the row
            // would lack the old stamp that later comparisons expect.
            document.createdAt = oldStamp;
            document.updatedAt = oldStamp;
            ex.insert(document);
        });
    }

    // Stores a reading without touching the car's own mileage. The car does not have to exist: one
    // test adds a reading for c1 with no car stored.
    void addReadingRow(const char* id, const char* car, qint64 miles)
    {
        run([&](Executor& ex) {
            ex.insert(OdometerReadingsCompanion{.id = QString::fromLatin1(id),
                                                .vehicleId = QString::fromLatin1(car),
                                                .readingDate = oldStamp,
                                                .miles = miles,
                                                .createdAt = oldStamp,
                                                .updatedAt = oldStamp});
        });
    }
};

// The fields an invalid-data error refuses: the first word of each line after the record's text.
std::vector<std::string> refusedFields(const std::string& message)
{
    std::vector<std::string> fields;
    const QStringList lines = QString::fromStdString(message).split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i)
        fields.push_back(s(lines[i].section(QLatin1Char(':'), 0, 0).trimmed()));
    return fields;
}

// Waits for a write that must be refused and returns the names of the refused fields. An accepted
// write marks the test as failed and returns an empty list. Any exception other than
// InvalidDataError passes through to the test, so a database error cannot be taken for a refusal.
template<class T>
std::vector<std::string> refusedBy(QFuture<T> future)
{
    try {
        await(std::move(future));
    } catch (const InvalidDataError& error) {
        return refusedFields(error.what());
    }
    ADD_FAILURE() << "the write was accepted";
    return {};
}

// Works for any container of records with a QString id and keeps their order, so callers can check
// order and content at once.
std::vector<std::string> ids(const auto& rows)
{
    std::vector<std::string> out;
    for (const auto& row : rows)
        out.push_back(s(row.id));
    return out;
}

} // namespace

// ---- odometer rules

TEST(AddVehicle, RecordsOneReadingDatedNowOnlyForAMileageAboveZero)
{
    // The first two cases differ in the input, not in the result: an empty ColumnValue means the
    // field is absent, while 0 is a present value. Both store mileage 0 and record no reading.
    const struct {
        const char* name;
        ColumnValue<qint64> odometer;
        qint64 stored;
        bool reading;
    } cases[] = {
        {"absent takes the default 0", {}, 0, false},
        {"zero", 0, 0, false},
        {"12,000", 12000, 12000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Garage garage;
        const Vehicle added = await(garage.database->addVehicle(
            {.brandId = QStringLiteral("bmw"), .model = QStringLiteral("X5"), .odometer = c.odometer}));
        EXPECT_EQ(added.odometer, c.stored);
        // The returned record must equal the stored row in full, including whatever the database
        // filled in itself, such as the id and the stamps.
        EXPECT_EQ(garage.row<Vehicle>(added.id.toLatin1().constData()), added);
        const auto readings = garage.rows<OdometerReading>();
        // A size mismatch stops the test here, since the lines below index the first reading.
        ASSERT_EQ(readings.size(), c.reading ? 1u : 0u);
        if (c.reading) {
            EXPECT_EQ(readings[0].vehicleId, added.id);
            // The literal is enough because 12,000 is the single case that expects a reading.
            EXPECT_EQ(readings[0].miles, 12000);
            EXPECT_EQ(readings[0].readingDate, now);
            EXPECT_EQ(readings[0].id.size(), 36);
        }
    }
}

// The comparison is with the stored mileage and works in both directions: from 50,000, both 49,000
// and 51,000 leave a reading, while writing 50,000 again or leaving the field out does not.
TEST(UpdateVehicle, RecordsAReadingOnlyWhenTheMileageChanges)
{
    const struct {
        const char* name;
        ColumnValue<qint64> odometer;
        qint64 stored;
        bool reading;
    } cases[] = {
        {"down", 49000, 49000, true},
        {"up", 51000, 51000, true},
        {"unchanged", 50000, 50000, false},
        {"not in the change", {}, 50000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Garage garage;
        garage.addCar("c1", 50000);
        // The nickname goes along in each case, so the car row is written and stamped even when
        // the mileage stays the same. That separates the rule for readings from the rule for
        // updatedAt.
        await(garage.database->updateVehicle(QStringLiteral("c1"),
                                             {.nickname = QStringLiteral("Daily"), .odometer = c.odometer}));
        const Vehicle car = garage.row<Vehicle>("c1");
        EXPECT_EQ(car.odometer, c.stored);
        EXPECT_EQ(car.nickname, QStringLiteral("Daily"));
        EXPECT_EQ(car.updatedAt, now);
        EXPECT_EQ(car.odometerUpdatedAt, oldStamp); // only setOdometer and a raise stamp it
        const auto readings = garage.rows<OdometerReading>();
        ASSERT_EQ(readings.size(), c.reading ? 1u : 0u);
        if (c.reading) {
            EXPECT_EQ(readings[0].vehicleId, QStringLiteral("c1"));
            EXPECT_EQ(readings[0].miles, c.stored);
            EXPECT_EQ(readings[0].readingDate, now);
        }
    }
}

// An unknown id is not an error. The mileage in the change must not leave a reading behind either,
// which the snapshot would show; setOdometer behaves differently for such an id.
TEST(UpdateVehicle, MissingCarRecordsNoReadingAndCreatesNoCar)
{
    Garage garage;
    garage.addCar("c1", 50000);
    const std::string before = garage.snapshot();
    EXPECT_NO_THROW(await(garage.database->updateVehicle(QStringLiteral("gone"), {.odometer = 60000})));
    EXPECT_EQ(garage.snapshot(), before);
}

// Unlike updateVehicle, this records a reading even when the value equals the stored one, and
// unlike a service or fill-up it may lower the mileage. It stamps both odometerUpdatedAt and
// updatedAt.
TEST(SetOdometer, SetsTheValueEvenWhenLowerAndAlwaysRecordsIt)
{
    const struct {
        const char* name;
        qint64 miles;
    } cases[] = {{"lower", 40000}, {"equal", 50000}, {"higher", 52000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Garage garage;
        garage.addCar("c1", 50000);
        await(garage.database->setOdometer(QStringLiteral("c1"), c.miles));
        const Vehicle car = garage.row<Vehicle>("c1");
        EXPECT_EQ(car.odometer, c.miles);
        EXPECT_EQ(car.odometerUpdatedAt, now);
        EXPECT_EQ(car.updatedAt, now);
        const auto readings = garage.rows<OdometerReading>();
        ASSERT_EQ(readings.size(), 1u);
        EXPECT_EQ(readings[0].vehicleId, QStringLiteral("c1"));
        EXPECT_EQ(readings[0].miles, c.miles);
        EXPECT_EQ(readings[0].readingDate, now);
    }
}

// The update of the car matches no row, yet the reading is still inserted. This means the readings
// table has to accept a vehicleId that belongs to no stored car. The existing car c1 must stay as
// it was.
TEST(SetOdometer, MissingCarStillRecordsTheReading)
{
    Garage garage;
    garage.addCar("c1", 50000);
    await(garage.database->setOdometer(QStringLiteral("gone"), 1234));
    EXPECT_EQ(garage.row<Vehicle>("c1").updatedAt, oldStamp);
    EXPECT_EQ(garage.count("vehicles"), 1);
    const auto readings = garage.rows<OdometerReading>();
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_EQ(readings[0].vehicleId, QStringLiteral("gone"));
    EXPECT_EQ(readings[0].miles, 1234);
}

namespace {

// The trace of the cases prints these as numbers, from 0 for addService to 3 for updateFuel.
enum class Log { addService, addFuel, updateService, updateFuel };

// Logs a service or fill-up for car c1; the updates edit s1 or f1, both stored at 35,000.
QFuture<void> logEntry(AppDatabase& database, Log kind, std::optional<qint64> miles)
{
    const QString car = QStringLiteral("c1");
    // No mileage becomes an absent column, not a null one, so an update leaves the stored value in
    // place. The two add kinds need a mileage, because an insert without one is refused.
    const ColumnValue<qint64> odometer = miles ? ColumnValue<qint64>(*miles) : ColumnValue<qint64>();
    switch (kind) {
    case Log::addService:
        return database.addService({.vehicleId = car,
                                    .category = QStringLiteral("maintenance"),
                                    .title = QStringLiteral("Oil change"),
                                    .serviceDate = now,
                                    .odometer = odometer});
    case Log::addFuel:
        return database.addFuel({.vehicleId = car, .fillDate = now, .odometer = odometer, .gallons = 12.0});
    case Log::updateService:
        // The updates take the car's id next to the row's own id, since a higher mileage in the
        // edit has to reach the car as well.
        return database.updateService(QStringLiteral("s1"), car,
                                      {.title = QStringLiteral("Edited"), .odometer = odometer});
    case Log::updateFuel:
        return database.updateFuel(QStringLiteral("f1"), car,
                                   {.odometer = odometer, .station = QStringLiteral("Shell")});
    }
    // Reached only by a value outside the enum; the cases above return for each named one.
    return {};
}

} // namespace

// The raise needs a strictly higher mileage. With the car at 31,000, entries at 30,000 and 31,000
// leave it alone and 32,000 lifts it. What counts is the mileage given in the call, not the one
// stored in the row: s1 and f1 sit at 35,000 without having raised anything.
TEST(OdometerRaise, ServicesAndFillUpsRaiseTheCarOnlyWhenHigherAndNeverRecordAReading)
{
    const struct {
        Log kind;
        std::optional<qint64> miles;
        bool raised;
    } cases[] = {
        {Log::addService, 30000, false},
        {Log::addService, 31000, false},
        {Log::addService, 32000, true},
        {Log::addFuel, 30000, false},
        {Log::addFuel, 31000, false},
        {Log::addFuel, 32000, true},
        {Log::updateService, 30000, false},
        {Log::updateService, 31000, false},
        {Log::updateService, 32000, true},
        {Log::updateFuel, 30000, false},
        {Log::updateFuel, 31000, false},
        {Log::updateFuel, 32000, true},
        // The edited row itself is above the car, but an edit without a mileage raises nothing.
        {Log::updateService, std::nullopt, false},
        {Log::updateFuel, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Minus one stands for an edit without a mileage in the trace.
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << ", miles " << c.miles.value_or(-1));
        Garage garage;
        garage.addCar("c1", 31000);
        garage.addServiceRow("s1", "c1", 35000);
        garage.addFuelRow("f1", "c1", 35000);
        await(logEntry(*garage.database, c.kind, c.miles));

        const Vehicle car = garage.row<Vehicle>("c1");
        // The optional is read only when the case expects a raise, and those cases all give a
        // mileage. A car that is not raised keeps its stamps too, so the update must not touch its
        // row at all.
        EXPECT_EQ(car.odometer, c.raised ? *c.miles : 31000);
        EXPECT_EQ(car.odometerUpdatedAt, c.raised ? now : oldStamp);
        EXPECT_EQ(car.updatedAt, c.raised ? now : oldStamp);
        // A raise changes the car but leaves no reading, in contrast to setOdometer and
        // updateVehicle.
        EXPECT_EQ(garage.count("odometer_readings"), 0);

        const bool service = c.kind == Log::addService || c.kind == Log::updateService;
        const bool added = c.kind == Log::addService || c.kind == Log::addFuel;
        // The garage starts with one row of each kind, so an add brings its table to two and an
        // edit leaves it at one.
        EXPECT_EQ(garage.count(service ? "service_records" : "fuel_entries"), added ? 2 : 1);
        if (!added) {
            const qint64 odometer =
                service ? garage.row<ServiceRecord>("s1").odometer : garage.row<FuelEntry>("f1").odometer;
            const DateTime updatedAt =
                service ? garage.row<ServiceRecord>("s1").updatedAt : garage.row<FuelEntry>("f1").updatedAt;
            // The entry keeps its own value whether or not the car was raised: an edit to 30,000
            // is stored as 30,000, and an edit without a mileage leaves 35,000.
            EXPECT_EQ(odometer, c.miles.value_or(35000));
            EXPECT_EQ(updatedAt, now);
        }
    }
}

// Most cases carry a mileage above the car's 50,000, or above zero for a new car. If the side
// effects were kept although the row was refused, a raised car or a stray reading would show up in
// the snapshot.
TEST(RefusedInsert, NamesTheMissingFieldAndWritesNothing)
{
    const QString car = QStringLiteral("c1");
    const struct {
        const char* name;
        std::function<QFuture<void>(AppDatabase&)> write;
        std::string field;
    } cases[] = {
        {"car without carmaker",
         [](AppDatabase& db) {
             // The continuation drops the Vehicle so that the call fits the common QFuture<void>
             // type. It does not run when the insert fails; the exception travels on to the
             // resulting future and reaches refusedBy.
             return db.addVehicle({.model = QStringLiteral("X5"), .odometer = 12000}).then([](Vehicle) {});
         },
         "brandId"},
        {"service without car",
         [](AppDatabase& db) {
             return db.addService({.category = QStringLiteral("maintenance"),
                                   .title = QStringLiteral("Oil"),
                                   .serviceDate = now,
                                   .odometer = 60000});
         },
         "vehicleId"},
        {"service without mileage",
         [car](AppDatabase& db) {
             return db.addService({.vehicleId = car,
                                   .category = QStringLiteral("maintenance"),
                                   .title = QStringLiteral("Oil"),
                                   .serviceDate = now});
         },
         "odometer"},
        {"fill-up without car",
         [](AppDatabase& db) { return db.addFuel({.fillDate = now, .odometer = 60000, .gallons = 10.0}); },
         "vehicleId"},
        {"fill-up without mileage",
         [car](AppDatabase& db) { return db.addFuel({.vehicleId = car, .fillDate = now, .gallons = 10.0}); },
         "odometer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Garage garage;
        garage.addCar("c1", 50000);
        const std::string before = garage.snapshot();
        // ElementsAre with a single name also demands that no other field is refused.
        EXPECT_THAT(refusedBy(c.write(*garage.database)), ElementsAre(c.field));
        EXPECT_EQ(garage.snapshot(), before);
    }
}

// ---- deletes of dependent rows

TEST(DeleteVehicle, GivesItsDocumentsFileNamesAndRemovesEveryDependentRowOfThatCarOnly)
{
    // Car B gets one row of each kind next to those of A, so a delete that forgot to filter by car
    // would show. The document dB is inserted between the two documents of A, which also checks
    // that the returned names skip it and keep their order.
    Garage garage;
    garage.addCar("A", 40000);
    garage.addCar("B", 20000);
    garage.addServiceRow("sA1", "A", 39000);
    garage.addServiceRow("sA2", "A", 39500);
    garage.addServiceRow("sB", "B", 19000);
    garage.addDocumentRow("dA1", "A", QStringLiteral("sA1"), "a-receipt.pdf");
    garage.addDocumentRow("dB", "B", std::nullopt, "b-title.pdf");
    garage.addDocumentRow("dA2", "A", std::nullopt, "a-title.jpg");
    garage.addFuelRow("fA", "A", 39800);
    garage.addFuelRow("fB", "B", 19800);
    garage.addReadingRow("rA", "A", 40000);
    garage.addReadingRow("rB", "B", 20000);
    garage.addItemRow("iA", "A");
    garage.addItemRow("iB", "B");

    // The rows are gone once the future finishes, so the returned names are the caller's remaining
    // way to learn which files belonged to the car. Both the document linked to a service and the
    // one linked to the car alone are included.
    const auto files = await(garage.database->deleteVehicle(QStringLiteral("A")));
    std::vector<std::string> names;
    for (const QString& file : files)
        names.push_back(s(file));
    EXPECT_THAT(names, ElementsAre("a-receipt.pdf", "a-title.jpg"));

    EXPECT_THAT(ids(garage.rows<Vehicle>()), ElementsAre("B"));
    EXPECT_THAT(ids(garage.rows<ServiceRecord>()), ElementsAre("sB"));
    EXPECT_THAT(ids(garage.rows<Document>()), ElementsAre("dB"));
    EXPECT_THAT(ids(garage.rows<FuelEntry>()), ElementsAre("fB"));
    EXPECT_THAT(ids(garage.rows<OdometerReading>()), ElementsAre("rB"));
    EXPECT_THAT(ids(garage.rows<ScheduleItem>()), ElementsAre("iB"));
    // The sync learns of every removed row, the dependents as well as the car.
    EXPECT_THAT(garage.tombstones(),
                UnorderedElementsAre("vehicles/A", "service_records/sA1", "service_records/sA2", "documents/dA1",
                                     "documents/dA2", "fuel_entries/fA", "odometer_readings/rA", "schedule_items/iA"));
}

TEST(DeleteService, GivesItsDocumentsFileNamesAndLeavesTheOthers)
{
    // Two documents belong to s1, one to the other service and one to no service. Only d1 and d4
    // may go; d2 stays although it belongs to the same car.
    Garage garage;
    garage.addCar("A", 40000);
    garage.addServiceRow("s1", "A", 39000);
    garage.addServiceRow("s2", "A", 39500);
    garage.addDocumentRow("d1", "A", QStringLiteral("s1"), "invoice.pdf");
    garage.addDocumentRow("d2", "A", std::nullopt, "title.pdf");
    garage.addDocumentRow("d3", "A", QStringLiteral("s2"), "other.pdf");
    garage.addDocumentRow("d4", "A", QStringLiteral("s1"), "photo.jpg");

    const auto files = await(garage.database->deleteService(QStringLiteral("s1")));
    std::vector<std::string> names;
    for (const QString& file : files)
        names.push_back(s(file));
    EXPECT_THAT(names, ElementsAre("invoice.pdf", "photo.jpg"));
    EXPECT_THAT(ids(garage.rows<ServiceRecord>()), ElementsAre("s2"));
    EXPECT_THAT(ids(garage.rows<Document>()), ElementsAre("d2", "d3"));
    // Deleting a service does not take back a mileage or stamp the car.
    EXPECT_EQ(garage.row<Vehicle>("A").odometer, 40000);
    EXPECT_EQ(garage.row<Vehicle>("A").updatedAt, oldStamp);
}

// Removing an item keeps the services done for it and clears their link. For i1 that means s1 and
// s2 lose the link and get a new updatedAt, while s3, linked to i2, keeps both its link and its
// old stamp.
TEST(ScheduleDeletes, UnlinkAndStampExactlyTheAffectedServices)
{
    const struct {
        const char* name;
        std::function<QFuture<void>(AppDatabase&)> remove;
        // Services expected to end without a link and with the new stamp. For a cleared schedule
        // this includes s4, which had no link before.
        std::set<std::string> unlinked;
        std::vector<std::string> itemsLeft;
    } cases[] = {
        {"one item",
         [](AppDatabase& db) { return db.deleteScheduleItem(QStringLiteral("i1")); },
         {"s1", "s2"},
         {"i2", "i3", "iB"}},
        {"several items",
         [](AppDatabase& db) {
             return db.deleteScheduleItems({QStringLiteral("i1"), QStringLiteral("i2")});
         },
         {"s1", "s2", "s3"},
         {"i3", "iB"}},
        {"no items", [](AppDatabase& db) { return db.deleteScheduleItems({}); }, {}, {"i1", "i2", "i3", "iB"}},
        {"unknown item",
         [](AppDatabase& db) { return db.deleteScheduleItem(QStringLiteral("nope")); },
         {},
         {"i1", "i2", "i3", "iB"}},
        // Clearing stamps every service of the car, the unlinked s4 too.
        {"whole schedule",
         [](AppDatabase& db) { return db.clearSchedule(QStringLiteral("A")); },
         {"s1", "s2", "s3", "s4", "s5"},
         {"iB"}},
    };
    // The starting links, also used as the expected values for services that stay linked. The key
    // sB marks the one service of car B, whose item must survive even when the schedule of A is
    // cleared.
    const std::map<std::string, std::optional<QString>> links = {
        {"s1", QStringLiteral("i1")}, {"s2", QStringLiteral("i1")}, {"s3", QStringLiteral("i2")},
        {"s4", std::nullopt},         {"s5", QStringLiteral("i3")}, {"sB", QStringLiteral("iB")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Garage garage;
        garage.addCar("A", 40000);
        garage.addCar("B", 20000);
        for (const char* item : {"i1", "i2", "i3"})
            garage.addItemRow(item, "A");
        garage.addItemRow("iB", "B");
        // The items are inserted before the services that point to them, and the map hands out the
        // services in key order, s1 to s5 and then sB.
        for (const auto& [service, item] : links)
            garage.addServiceRow(service.c_str(), service == "sB" ? "B" : "A", 1000, item);

        await(c.remove(*garage.database));

        for (const ServiceRecord& service : garage.rows<ServiceRecord>()) {
            SCOPED_TRACE(s(service.id));
            const bool unlinked = c.unlinked.contains(s(service.id));
            // An unaffected service must still hold exactly its starting link, which for s4 is
            // none.
            EXPECT_EQ(service.scheduleItemId, unlinked ? std::optional<QString>() : links.at(s(service.id)));
            EXPECT_EQ(service.updatedAt, unlinked ? now : oldStamp);
        }
        // The deletes take items away but no services, so the five of A and the one of B remain.
        EXPECT_EQ(garage.count("service_records"), 6);
        EXPECT_THAT(ids(garage.rows<ScheduleItem>()), ElementsAreArray(c.itemsLeft));
    }
}

// ---- order of the cars

TEST(MoveVehicle, WritesExactlyTheCarsWhosePositionChanged)
{
    using Positions = std::vector<std::optional<qint64>>;
    // Positions count from 0 and match the starting order a to e, so a car that keeps its place
    // needs no write.
    const Positions numbered = {0, 1, 2, 3, 4};
    const struct {
        const char* name;
        Positions positions;
        const char* moved;
        // The place wanted in the new order. Values outside the list are pulled to its ends: 99
        // moves b to place 4, and -3 moves e to place 0.
        int index;
        std::vector<std::string> order;
        // The cars whose new place differs from their stored position. Moving c to the front gives
        // c 0, a 1 and b 2, so those three are written, while d and e already hold 3 and 4.
        std::set<std::string> written;
    } cases[] = {
        {"third to the front", numbered, "c", 0, {"c", "a", "b", "d", "e"}, {"c", "a", "b"}},
        {"index 99 puts it last", numbered, "b", 99, {"a", "c", "d", "e", "b"}, {"c", "d", "e", "b"}},
        {"fourth to the end", numbered, "d", 4, {"a", "b", "c", "e", "d"}, {"e", "d"}},
        {"negative index puts it first", numbered, "e", -3, {"e", "a", "b", "c", "d"}, {"e", "a", "b", "c", "d"}},
        {"same place", numbered, "c", 2, {"a", "b", "c", "d", "e"}, {}},
        {"unknown id", numbered, "zz", 0, {"a", "b", "c", "d", "e"}, {}},
        // An unset position counts as different, also for the cars that keep their place.
        {"unset positions", Positions(5), "a", 0, {"a", "b", "c", "d", "e"}, {"a", "b", "c", "d", "e"}},
        {"some unset", {0, 1, 2, std::nullopt, std::nullopt}, "a", 0, {"a", "b", "c", "d", "e"}, {"d", "e"}},
    };
    const char* names[] = {"a", "b", "c", "d", "e"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Garage garage;
        // Creation times lie one second apart, so that cars without a position still start in the
        // order a to e. In the case with unset positions this tie-break alone decides.
        for (int i = 0; i < 5; ++i)
            garage.addCar(names[i], 1000, c.positions[std::size_t(i)], oldStamp.addSeconds(i));
        std::vector<Vehicle> shown = garage.rows<Vehicle>();
        // std::sort needs a yes-or-no "comes before", so the three-way result is tested for being
        // below zero. Using the bare number would treat "after" as true as well.
        std::sort(shown.begin(), shown.end(), [](const Vehicle& a, const Vehicle& b) { return garageOrder(a, b) < 0; });
        // Each case is written for this starting order; if it does not hold, the expectations
        // below mean nothing.
        ASSERT_THAT(ids(shown), ElementsAre("a", "b", "c", "d", "e"));
        const std::string before = garage.snapshot();

        // The call receives the cars in their current order, and the index refers to that list. An
        // id that is not in the list changes nothing.
        await(garage.database->moveVehicle(shown, QString::fromLatin1(c.moved), c.index));

        // When no car should be written, the whole database is compared, which is stricter than
        // checking positions and stamps.
        if (c.written.empty()) {
            EXPECT_EQ(garage.snapshot(), before);
        }
        for (const Vehicle& car : garage.rows<Vehicle>()) {
            SCOPED_TRACE(s(car.id));
            const bool written = c.written.contains(s(car.id));
            EXPECT_EQ(car.updatedAt, written ? now : oldStamp);
            // Distance from the start of the expected order, which is the position a moved car
            // should store.
            const auto at = std::find(c.order.begin(), c.order.end(), s(car.id)) - c.order.begin();
            // The one-letter ids double as indexes: 'c' minus 'a' is 2, the third starting
            // position.
            const std::optional<qint64> stored = c.positions[std::size_t(car.id.front().toLatin1() - 'a')];
            EXPECT_EQ(car.position, written ? std::optional<qint64>(at) : stored);
        }
    }
}

// A set position comes before an unset one, even when that position is 0, so null must not be read
// as 0. Creation time decides only when the positions are equal or both unset; in the first case
// the car with position 1 wins although it was added nine seconds later.
TEST(GarageOrder, PositionFirstThenWhenAdded)
{
    const auto added = [](int seconds) { return oldStamp.addSeconds(seconds); };
    const struct {
        const char* name;
        std::optional<qint64> positionA;
        DateTime createdA;
        std::optional<qint64> positionB;
        DateTime createdB;
        int expected; // sign
    } cases[] = {
        {"lower position first", 1, added(9), 2, added(0), -1},
        {"position 0 before no position", 0, added(9), std::nullopt, added(0), -1},
        {"both unset, older first", std::nullopt, added(0), std::nullopt, added(5), -1},
        {"equal positions, older first", 3, added(0), 3, added(5), -1},
        {"all equal", 3, added(5), 3, added(5), 0},
        {"both unset, same moment", std::nullopt, added(5), std::nullopt, added(5), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vehicle a, b;
        a.position = c.positionA;
        a.createdAt = c.createdA;
        b.position = c.positionB;
        b.createdAt = c.createdB;
        // Reduces the result to -1, 0 or 1, because its sign is what callers depend on and not its
        // size.
        const auto sign = [](int value) { return (value > 0) - (value < 0); };
        EXPECT_EQ(sign(garageOrder(a, b)), c.expected);
        // Swapping the arguments must flip the sign. Sorting needs this symmetry, or two cars
        // could each claim to come first.
        EXPECT_EQ(sign(garageOrder(b, a)), -c.expected);
    }
}

// ---- schedule items

TEST(AddScheduleItems, FillsTheStartingMileageFromTheCarAndGivesTheIdsInOrder)
{
    Garage garage;
    garage.addCar("c1", 41250);
    const QString car = QStringLiteral("c1");
    // Builds an item without a starting mileage. The cases then differ in whether that field is
    // absent, present as null or present with a value.
    const auto item = [&](const char* title) {
        return ScheduleItemsCompanion::insert(car, QString::fromLatin1(title), QStringLiteral("maintenance"), 5000,
                                              std::nullopt);
    };
    const struct {
        const char* name;
        ScheduleItemsCompanion item;
        std::optional<qint64> startOdometer;
    } cases[] = {
        {"absent start takes the car's", item("Oil"), 41250},
        {"present null stays null",
         [&] {
             // Assigning nullopt makes the column present with a null inside, which is not the
             // same as leaving it out. An absent start is filled with the car's 41,250, while a
             // present null is a choice that has to be kept.
             auto i = item("Tires");
             i.startOdometer = std::nullopt;
             return i;
         }(),
         std::nullopt},
        {"present value stays",
         [&] {
             auto i = item("Brakes");
             i.startOdometer = 40000;
             return i;
         }(),
         40000},
        {"given id is kept",
         [&] {
             auto i = item("Wipers");
             i.id = QStringLiteral("given");
             return i;
         }(),
         41250},
        {"unknown car gives null",
         ScheduleItemsCompanion::insert(QStringLiteral("gone"), QStringLiteral("Coolant"), QStringLiteral("fluid")),
         std::nullopt},
    };
    std::vector<ScheduleItemsCompanion> items;
    for (const auto& c : cases)
        items.push_back(c.item);

    // The whole list goes in as one batch, and the ids come back in the same order, so given[i]
    // belongs to cases[i]. The loop below relies on that pairing.
    const std::vector<QString> given = await(garage.database->addScheduleItems(items));

    // Stops before the fixed index 3 and the loop below, which would read past the end of a
    // shorter list.
    ASSERT_EQ(given.size(), std::size(cases));
    EXPECT_EQ(given[3], QStringLiteral("given"));
    // Putting the ids in a set removes duplicates, so equal sizes mean that the ids differ from
    // one another.
    EXPECT_EQ(std::set<QString>(given.begin(), given.end()).size(), given.size());
    for (std::size_t i = 0; i < given.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const ScheduleItem stored = garage.row<ScheduleItem>(given[i].toLatin1().constData());
        EXPECT_EQ(stored.title, cases[i].item.title.value());
        EXPECT_EQ(stored.startOdometer, cases[i].startOdometer);
        // Index 3 is the case that brings its own id. If the cases are reordered, this number and
        // the check of given[3] above have to move with it.
        if (i != 3) {
            EXPECT_EQ(given[i].size(), 36);
        }
    }
    // Adding items leaves the car alone.
    EXPECT_EQ(garage.row<Vehicle>("c1").updatedAt, oldStamp);
}

// The batch is all or nothing. Each case begins with the valid item x1, so a batch that stopped at
// the bad item without undoing the earlier insert would leave x1 in the snapshot.
TEST(AddScheduleItems, OneBadItemFailsTheWholeBatch)
{
    const QString car = QStringLiteral("c1");
    const auto item = [&](const char* id, const char* title) {
        auto i = ScheduleItemsCompanion::insert(car, QString::fromLatin1(title), QStringLiteral("maintenance"));
        i.id = QString::fromLatin1(id);
        return i;
    };
    const struct {
        const char* name;
        std::vector<ScheduleItemsCompanion> items;
        const char* refused; // the field refused, or nullptr for a key conflict
    } cases[] = {
        {"duplicate id in the batch", {item("x1", "Oil"), item("dup", "Tires"), item("dup", "Brakes")}, nullptr},
        {"id already stored", {item("x1", "Oil"), item("old", "Tires")}, nullptr},
        {"item without a title",
         {item("x1", "Oil"), ScheduleItemsCompanion{.vehicleId = car, .category = QStringLiteral("maintenance")}},
         "title"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Garage garage;
        garage.addCar("c1", 41250);
        garage.addItemRow("old", "c1");
        const std::string before = garage.snapshot();
        // A missing title is refused as invalid data with the field's name, whereas a repeated id
        // comes back from SQLite as a conflict on the key column. Hence the two ways of checking.
        if (c.refused) {
            EXPECT_THAT(refusedBy(garage.database->addScheduleItems(c.items)), ElementsAre(c.refused));
        } else {
            try {
                await(garage.database->addScheduleItems(c.items));
                // Without this line a batch that went through would skip the catch and say nothing
                // about the missing error. It raises no exception itself, so the snapshot check
                // still runs.
                ADD_FAILURE() << "the batch was written";
            } catch (const SqliteError& error) {
                EXPECT_THAT(error.what(), HasSubstr("schedule_items.id"));
            }
        }
        EXPECT_EQ(garage.snapshot(), before);
        // The failure leaves the connection usable.
        await(garage.database->addScheduleItems({item("x1", "Oil")}));
        // Adding x1 now succeeds only because the failed batch left no row with that id.
        EXPECT_THAT(ids(garage.rows<ScheduleItem>()), ElementsAre("old", "x1"));
    }
}

// ---- readings

TEST(Readings, RestoringADeletedReadingBringsItBackNewerThanTheDeletion)
{
    // The deleted row itself is what gets restored, so the caller must hold on to the record that
    // deleteReading returns. The deletion leaves a tombstone, and the restore has to clear it
    // again.
    Garage garage;
    garage.addCar("c1", 41250);
    garage.addReadingRow("r1", "c1", 41000);
    garage.addReadingRow("r2", "c1", 41250);
    const OdometerReading original = garage.row<OdometerReading>("r1");

    const std::optional<OdometerReading> deleted = await(garage.database->deleteReading(QStringLiteral("r1")));
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(*deleted, original);
    EXPECT_THAT(ids(garage.rows<OdometerReading>()), ElementsAre("r2"));
    EXPECT_THAT(garage.tombstones(), ElementsAre("odometer_readings/r1"));

    // Ten minutes pass between the two calls, so the restored stamp can be told from the time of
    // the deletion.
    const DateTime restoredAt = now.addSeconds(600);
    *garage.clock = restoredAt;
    await(garage.database->restoreReading(*deleted));

    OdometerReading expected = original;
    // The restore stamps one second past the clock. Stamps hold whole seconds, so a restore in the
    // same second as the deletion still ends up newer than it. The other fields, createdAt among
    // them, come back unchanged.
    expected.updatedAt = restoredAt.addSeconds(1);
    EXPECT_EQ(garage.row<OdometerReading>("r1"), expected) << s(debugText(garage.row<OdometerReading>("r1")));
    // A tombstone left behind would report the reading as deleted although its row is stored
    // again.
    EXPECT_TRUE(garage.tombstones().empty());
    EXPECT_EQ(garage.count("odometer_readings"), 2);
}

// Restoring also works when the id is still stored: the row takes the new miles and there is still
// one reading. The stamp is again the clock plus one second, not the old stamp carried by the
// record passed in.
TEST(Readings, RestoringOverAStoredReadingUpdatesItInPlace)
{
    Garage garage;
    garage.addReadingRow("r1", "c1", 41000);
    OdometerReading edited = garage.row<OdometerReading>("r1");
    edited.miles = 41500;
    await(garage.database->restoreReading(edited));
    const OdometerReading stored = garage.row<OdometerReading>("r1");
    EXPECT_EQ(stored.miles, 41500);
    EXPECT_EQ(stored.createdAt, oldStamp);
    EXPECT_EQ(stored.updatedAt, now.addSeconds(1));
    EXPECT_EQ(garage.count("odometer_readings"), 1);
    EXPECT_TRUE(garage.tombstones().empty());
}

// ---- updates

TEST(Updates, StampUpdatedAtAndChangeOnlyTheirRow)
{
    // Each case names the one column to look at, since the tables differ. The case with an empty
    // change shows that updateVehicle still stamps the row: the model stays x1, yet updatedAt
    // moves to now.
    const struct {
        const char* name;
        const char* table;
        const char* column;
        std::function<QFuture<void>(AppDatabase&)> update;
        SqlValue expected;
    } cases[] = {
        {"car", "vehicles", "mileage_reminder",
         [](AppDatabase& db) {
             return db.updateVehicle(QStringLiteral("x1"), {.mileageReminder = QStringLiteral("2024-05")});
         },
         QStringLiteral("2024-05")},
        {"car, nothing else", "vehicles", "model",
         [](AppDatabase& db) { return db.updateVehicle(QStringLiteral("x1"), {}); }, QStringLiteral("x1")},
        {"service", "service_records", "title",
         [](AppDatabase& db) {
             return db.updateService(QStringLiteral("x1"), QStringLiteral("c1"), {.title = QStringLiteral("New")});
         },
         QStringLiteral("New")},
        {"schedule item", "schedule_items", "interval_months",
         [](AppDatabase& db) { return db.updateScheduleItem(QStringLiteral("x1"), {.intervalMonths = 6}); }, qint64(6)},
        {"fill-up", "fuel_entries", "station",
         [](AppDatabase& db) {
             return db.updateFuel(QStringLiteral("x1"), QStringLiteral("c1"), {.station = QStringLiteral("Shell")});
         },
         QStringLiteral("Shell")},
        {"document", "documents", "name",
         [](AppDatabase& db) { return db.updateDocument(QStringLiteral("x1"), {.name = QStringLiteral("Renamed")}); },
         QStringLiteral("Renamed")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Garage garage;
        garage.addCar("c1", 1000);
        garage.addCar("x1", 1000);
        garage.addCar("x2", 1000);
        // The ids x1 and x2 exist in all the tables under test, so the same query and the same
        // pair of rows serve each case. The car c1 owns the services, items, fill-ups and
        // documents and is not itself looked at.
        for (const char* id : {"x1", "x2"}) {
            garage.addServiceRow(id, "c1", 500);
            garage.addItemRow(id, "c1");
            garage.addFuelRow(id, "c1", 500);
            garage.addDocumentRow(id, "c1", std::nullopt, id);
        }
        const std::string table = c.table;
        // Reads both rows in id order, so index 0 is the updated x1 and index 1 the bystander x2.
        // The alias gives the varying column one name for the checks below.
        const auto stamps = [&] {
            return garage.run([&](Executor& ex) {
                return ex.customSelect("SELECT id, created_at, updated_at, " + std::string(c.column) +
                                       " AS value FROM " + table + " WHERE id IN ('x1', 'x2') ORDER BY id");
            });
        };
        const auto before = stamps();

        await(c.update(*garage.database));

        const auto after = stamps();
        ASSERT_EQ(after.size(), 2u);
        // Both sides go through text(), so a number stored as a string would fail here even though
        // it looks the same.
        EXPECT_EQ(text(after[0]["value"]), text(c.expected));
        // The raw column holds seconds, so the expected stamp is converted before comparing.
        EXPECT_EQ(text(after[0]["updated_at"]), text(now.storedSeconds()));
        EXPECT_EQ(text(after[0]["created_at"]), text(oldStamp.storedSeconds()));
        // x2 is not touched.
        EXPECT_EQ(text(after[1]["value"]), text(before[1]["value"]));
        EXPECT_EQ(text(after[1]["updated_at"]), text(oldStamp.storedSeconds()));
    }
}

// This is the low-level update of the Executor, which adds no stamp of its own. An empty change
// therefore has no column to set: it reports 0 rows although both conditions match a row, and it
// sends no announcement. Contrast updateVehicle with an empty change, which stamps the car.
TEST(Updates, AChangeWithNothingPresentWritesNothing)
{
    Garage garage;
    garage.addCar("c1", 1000);
    garage.addFuelRow("f1", "c1", 900);
    const std::string before = garage.snapshot();
    test::settle(); // the inserts' own announcements
    int announced = 0;
    // The counter starts after the seeding has settled, so it sees just the announcements of the
    // two empty updates.
    QObject::connect(garage.database.get(), &AppDatabase::updated, [&] { ++announced; });

    const auto changed = garage.run([](Executor& ex) {
        return std::pair(ex.update(VehiclesCompanion{}, "1"), ex.update(FuelEntriesCompanion{}, "id = 'f1'"));
    });
    EXPECT_EQ(changed.first, 0);
    EXPECT_EQ(changed.second, 0);
    // Announcements may arrive later than the result of the write. Without this wait the count
    // could be 0 merely because it was read too early.
    test::settle();
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(garage.snapshot(), before);
}

TEST(UnknownIds, DeletingOrUpdatingThemIsNoErrorAndChangesNothing)
{
    const QString nope = QStringLiteral("nope");
    const struct {
        const char* name;
        // Returns nothing because the operations have different result types. Each lambda awaits
        // its own future and checks the result where there is one: an empty list of file names, or
        // no reading.
        std::function<void(AppDatabase&)> write;
    } cases[] = {
        {"deleteVehicle", [&](AppDatabase& db) { EXPECT_TRUE(await(db.deleteVehicle(nope)).empty()); }},
        {"deleteService", [&](AppDatabase& db) { EXPECT_TRUE(await(db.deleteService(nope)).empty()); }},
        {"deleteReading", [&](AppDatabase& db) { EXPECT_FALSE(await(db.deleteReading(nope)).has_value()); }},
        {"deleteFuel", [&](AppDatabase& db) { await(db.deleteFuel(nope)); }},
        {"deleteDocument", [&](AppDatabase& db) { await(db.deleteDocument(nope)); }},
        {"deleteScheduleItem", [&](AppDatabase& db) { await(db.deleteScheduleItem(nope)); }},
        {"deleteScheduleItems",
         [&](AppDatabase& db) {
             // The same unknown id twice also covers a repeated entry in the list.
             await(db.deleteScheduleItems({nope, nope}));
         }},
        {"clearSchedule", [&](AppDatabase& db) { await(db.clearSchedule(nope)); }},
        {"updateVehicle", [&](AppDatabase& db) { await(db.updateVehicle(nope, {.model = QStringLiteral("M")})); }},
        {"updateService",
         [&](AppDatabase& db) { await(db.updateService(nope, QStringLiteral("c1"), {.title = QStringLiteral("T")})); }},
        {"updateFuel",
         [&](AppDatabase& db) { await(db.updateFuel(nope, QStringLiteral("c1"), {.station = QStringLiteral("S")})); }},
        {"updateScheduleItem", [&](AppDatabase& db) { await(db.updateScheduleItem(nope, {.notes = nope})); }},
        {"updateDocument", [&](AppDatabase& db) { await(db.updateDocument(nope, {.name = nope})); }},
        {"moveVehicle", [&](AppDatabase& db) { await(db.moveVehicle({}, nope, 0)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Garage garage;
        garage.addCar("c1", 1000);
        // The service names item i1 before that item is stored, so the insert has to accept a link
        // to a row that does not exist yet.
        garage.addServiceRow("s1", "c1", 900, QStringLiteral("i1"));
        garage.addItemRow("i1", "c1");
        garage.addFuelRow("f1", "c1", 900);
        garage.addDocumentRow("d1", "c1", QStringLiteral("s1"), "d1.pdf");
        garage.addReadingRow("r1", "c1", 1000);
        // One row of each kind is present, with links between them, so a delete or update whose
        // condition matched too much would change the snapshot.
        const std::string before = garage.snapshot();
        EXPECT_NO_THROW(c.write(*garage.database));
        EXPECT_EQ(garage.snapshot(), before);
    }
}

// ---- upserts

TEST(Upsert, CompanionOfARowWithoutVinClearsTheStoredVin)
{
    Garage garage;
    garage.run([](Executor& ex) {
        ex.insert(VehiclesCompanion{.id = QStringLiteral("c1"),
                                    .brandId = QStringLiteral("bmw"),
                                    .model = QStringLiteral("X5"),
                                    .nickname = QStringLiteral("Old"),
                                    .vin = QStringLiteral("WBA123"),
                                    .odometer = 5000,
                                    .createdAt = oldStamp,
                                    .updatedAt = oldStamp});
    });
    Vehicle row = garage.row<Vehicle>("c1");
    // toCompanion makes the null vin a present column, so the upsert writes the null over WBA123.
    // Passing the record itself leaves null fields out, as the next test shows.
    row.vin = std::nullopt;
    row.nickname = QStringLiteral("New");
    row.updatedAt = now;
    garage.run([&](Executor& ex) { ex.insertOrUpdate(toCompanion(row)); });

    EXPECT_EQ(garage.row<Vehicle>("c1"), row) << s(debugText(garage.row<Vehicle>("c1")));
    EXPECT_EQ(garage.count("vehicles"), 1);
    // The stored row has to be updated where it is. A replacement that counted as a deletion would
    // leave a tombstone for a car that still exists.
    EXPECT_TRUE(garage.tombstones().empty());
}

// The counterpart of the test above: given a row record, the upsert skips a null field, so WBA123
// survives while the model changes to X6. To clear a column, the caller has to go through
// toCompanion.
TEST(Upsert, ARowRecordLeavesOutItsNullFields)
{
    Garage garage;
    garage.run([](Executor& ex) {
        ex.insert(VehiclesCompanion{.id = QStringLiteral("c1"),
                                    .brandId = QStringLiteral("bmw"),
                                    .model = QStringLiteral("X5"),
                                    .vin = QStringLiteral("WBA123"),
                                    .createdAt = oldStamp,
                                    .updatedAt = oldStamp});
    });
    Vehicle row = garage.row<Vehicle>("c1");
    row.vin = std::nullopt;
    row.model = QStringLiteral("X6");
    garage.run([&](Executor& ex) { ex.insertOrUpdate(row); });

    const Vehicle stored = garage.row<Vehicle>("c1");
    EXPECT_EQ(stored.model, QStringLiteral("X6"));
    EXPECT_EQ(stored.vin, QStringLiteral("WBA123"));
}

TEST(Upsert, APartialChangeSetsItsColumnsAndLeavesTheOthers)
{
    Garage garage;
    garage.run([](Executor& ex) {
        ex.insert(VehiclesCompanion{.id = QStringLiteral("c1"),
                                    .brandId = QStringLiteral("bmw"),
                                    .model = QStringLiteral("X5"),
                                    .year = 2019,
                                    .vin = QStringLiteral("WBA123"),
                                    .odometer = 5000,
                                    .odometerUpdatedAt = oldStamp,
                                    .position = 3,
                                    .createdAt = oldStamp,
                                    .updatedAt = oldStamp});
    });
    // Read before the upsert, then adjusted by hand in the two fields that change. Comparing the
    // whole record afterwards covers the year, vin, mileage, position and both stamps in one step.
    Vehicle expected = garage.row<Vehicle>("c1");
    garage.run([](Executor& ex) {
        // The change carries no updatedAt, and the row is expected to keep its old one: an upsert
        // does not stamp the row by itself when it meets a stored id.
        ex.insertOrUpdate(VehiclesCompanion{.id = QStringLiteral("c1"),
                                            .brandId = QStringLiteral("bmw"),
                                            .model = QStringLiteral("M3"),
                                            .nickname = QStringLiteral("Weekend")});
    });
    expected.model = QStringLiteral("M3");
    expected.nickname = QStringLiteral("Weekend");
    EXPECT_EQ(garage.row<Vehicle>("c1"), expected) << s(debugText(garage.row<Vehicle>("c1")));
    EXPECT_EQ(garage.count("vehicles"), 1);
    EXPECT_TRUE(garage.tombstones().empty());
}

// ---- what the watches show of the writes

TEST(WatchOrder, ItemsOfOneSecondComeByTitle)
{
    // The titles go in unsorted and the oldest item goes in last, so the order of insertion cannot
    // pass for the expected one. Creation time sorts first, which puts Wipers in front; the title
    // settles the tie among the other three.
    Garage garage;
    garage.addCar("c1", 1000);
    std::vector<ScheduleItemsCompanion> items;
    for (const char* title : {"Tires", "Brakes", "Oil"}) {
        auto item = ScheduleItemsCompanion::insert(QStringLiteral("c1"), QString::fromLatin1(title),
                                                   QStringLiteral("maintenance"));
        item.createdAt = now; // one batch, one second
        items.push_back(item);
    }
    auto earlier =
        ScheduleItemsCompanion::insert(QStringLiteral("c1"), QStringLiteral("Wipers"), QStringLiteral("maintenance"));
    earlier.createdAt = oldStamp;
    items.push_back(earlier);
    await(garage.database->addScheduleItems(items));

    // Declared before the subscription, so the subscription is destroyed first and its callback
    // does not outlive the object it reports to.
    test::Deliveries<std::vector<ScheduleItem>> seen;
    Subscription watch = garage.database->watchScheduleForVehicle(QStringLiteral("c1"), seen.onData());
    ASSERT_TRUE(seen.waitFor(1));
    std::vector<std::string> titles;
    for (const ScheduleItem& item : seen.last())
        titles.push_back(s(item.title));
    EXPECT_THAT(titles, ElementsAre("Wipers", "Brakes", "Oil", "Tires"));
}

TEST(WatchOrder, FillUpsAtTheSameMileageComeNewestFirst)
{
    Garage garage;
    garage.addCar("c1", 1000);
    test::Deliveries<std::vector<FuelEntry>> seen;
    Subscription watch = garage.database->watchFuelForVehicle(QStringLiteral("c1"), seen.onData());
    // The first delivery shows the still empty list. Waiting for it means the watch is running
    // before the writes begin, so the final order comes from its updates.
    ASSERT_TRUE(seen.waitFor(1));
    await(garage.database->addFuel({.id = QStringLiteral("older"),
                                    .vehicleId = QStringLiteral("c1"),
                                    .fillDate = oldStamp,
                                    .odometer = 2000,
                                    .gallons = 10.0}));
    await(garage.database->addFuel({.id = QStringLiteral("newer"),
                                    .vehicleId = QStringLiteral("c1"),
                                    .fillDate = oldStamp.addSeconds(3600),
                                    .odometer = 2000,
                                    .gallons = 10.0}));
    // The most recent fill-up has the lowest mileage. It must come last, which shows that mileage
    // is compared before the date, both from high to low.
    await(garage.database->addFuel({.id = QStringLiteral("lower"),
                                    .vehicleId = QStringLiteral("c1"),
                                    .fillDate = now,
                                    .odometer = 1500,
                                    .gallons = 10.0}));
    // Three writes need not mean three deliveries, so the wait is for the content of the last one
    // and not for a number of calls.
    ASSERT_TRUE(test::spinUntil([&] { return seen.last().size() == 3; }));
    EXPECT_THAT(ids(seen.last()), ElementsAre("newer", "older", "lower"));
}

TEST(WatchOrder, WatchOfAMissingCarDeliversNothingFoundAndSoDoesOneOfADeletedCar)
{
    // A car that is not there is a normal result, an empty optional, and not an error. One watch
    // starts out that way; the other gets there when its car is deleted.
    Garage garage;
    garage.addCar("c1", 1000);
    test::Deliveries<std::optional<Vehicle>> missing, deleted;
    Subscription a = garage.database->watchVehicle(QStringLiteral("gone"), missing.onData(), missing.onError());
    Subscription b = garage.database->watchVehicle(QStringLiteral("c1"), deleted.onData(), deleted.onError());
    ASSERT_TRUE(missing.waitFor(1));
    ASSERT_TRUE(deleted.waitFor(1));
    EXPECT_FALSE(missing.last().has_value());
    ASSERT_TRUE(deleted.last().has_value());
    EXPECT_EQ(deleted.last()->id, QStringLiteral("c1"));

    // The insert's announcement may still run both queries again; let it pass first.
    test::settle();
    ASSERT_TRUE(deleted.last().has_value());
    // The counts are taken after things have settled, because the number of deliveries so far is
    // not fixed. Waiting for one more than this then means a delivery caused by the delete.
    const std::size_t seenMissing = missing.values.size();
    const std::size_t seenDeleted = deleted.values.size();

    await(garage.database->deleteVehicle(QStringLiteral("c1")));
    ASSERT_TRUE(deleted.waitFor(seenDeleted + 1));
    EXPECT_FALSE(deleted.last().has_value());
    ASSERT_TRUE(missing.waitFor(seenMissing + 1)); // the vehicles table changed, so it runs again
    // Looks at the whole history, so a delivery that briefly held the wrong car would be caught
    // too.
    for (const auto& value : missing.values)
        EXPECT_FALSE(value.has_value());
    EXPECT_TRUE(missing.errors.empty());
    EXPECT_TRUE(deleted.errors.empty());
}
