/*
 * Exercises the record layer from end to end: companions (partial records) go into a temporary
 * database, come back as row records, and pass to and from JSON and debug text. Tests that touch
 * the database build their own Garage and hand it a lambda taking an Executor, so no rows carry
 * over between tests; the assertions then run on the returned values. The JSON tests mostly start
 * from one valid fuel entry and spoil a single part of it. Many expectations concern the edges:
 * dropped fractions of a second, null against absent, non-finite reals, and which exception type a
 * bad value raises.
 */
#include "data/db/app_database.h"
#include "data/db/record_json.h"
#include "support/async.h"
#include "support/temp_garage.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace ulvek;
using test::await;

namespace {

// The order of the members matters. The database is opened from the folder, so the folder must be
// declared first; destruction runs in reverse, so the database is closed before its folder goes
// away.
struct Garage {
    test::TempGarage folder;
    std::unique_ptr<AppDatabase> database = folder.open();

    // Starts the body on the database and blocks until it has a result, which is returned by
    // value. An exception thrown in the body comes out of this call, which the tests on refused
    // inserts rely on.
    template<class F>
    auto run(F&& body)
    {
        return await(database->run(std::forward<F>(body)));
    }
};

// A complete fuel entry that reads without error, with the nullable totalCost, station and notes
// set to null. Callers get a fresh copy each time, so they can replace or erase one key and know
// that any failure comes from that change.
Json fuelJson()
{
    return Json::parse(R"({"id": "f1", "vehicleId": "c1", "fillDate": 1700000000000, "odometer": 1000,
        "gallons": 12.5, "totalCost": null, "fullTank": true, "station": null, "notes": null,
        "createdAt": 1700000000000, "updatedAt": 1700000000000})");
}

} // namespace

TEST(DateTimeStorage, FractionOfSecondIsDroppedTowardsTheEpoch)
{
    Garage garage;
    const auto readings = garage.run([](Executor& ex) {
        // The miles values 1 and 2 serve only as a sort key, so that the two rows come back in a
        // known order.
        ex.insert(OdometerReadingsCompanion::insert(QStringLiteral("c1"), DateTime::local(1999), 1));
        ex.insert(OdometerReadingsCompanion::insert(QStringLiteral("c2"), DateTime::utc(-1500), 2));
        // Reads the raw column, past the record mapping, to see the stored seconds: 1999 ms
        // becomes 1, and -1500 ms becomes -1. Rounding down would have given -2 for the second.
        const auto stored = ex.customSelect("SELECT reading_date FROM odometer_readings ORDER BY miles");
        EXPECT_EQ(std::get<qint64>(stored[0]["reading_date"]), 1);
        EXPECT_EQ(std::get<qint64>(stored[1]["reading_date"]), -1);
        return ex.select<OdometerReading>("ORDER BY miles");
    });
    ASSERT_EQ(readings.size(), 2u);
    // Both dates come back as local ones, also the one inserted as UTC: the column holds only
    // seconds, so the kind of date is not kept. The values are whole seconds again, 1000 and -1000
    // ms.
    EXPECT_EQ(readings[0].readingDate, DateTime::local(1000));
    EXPECT_EQ(readings[1].readingDate, DateTime::local(-1000));
}

TEST(Insert, DefaultsFillWhatTheRecordLeavesOut)
{
    Garage garage;
    // Taken before and after the inserts to bracket the default timestamps. The clock is read in
    // whole seconds, like the stored values, so the bounds below must include equality: everything
    // may happen within one second.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const auto [first, second, fill, document] = garage.run([](Executor& ex) {
        // The same companion is inserted twice without an id, so two different ids below show that
        // the default is made per insert and not once per companion.
        const VehiclesCompanion car{.brandId = QStringLiteral("audi"), .model = QStringLiteral("A4")};
        Vehicle a = ex.insertReturning(car);
        Vehicle b = ex.insertReturning(car);
        ex.insert(
            FuelEntriesCompanion{.vehicleId = a.id, .fillDate = DateTime::local(0), .odometer = 10, .gallons = 3.0});
        ex.insert(DocumentsCompanion::insert(a.id, QStringLiteral("receipt"), QStringLiteral("R"),
                                             QStringLiteral("r.pdf"), QStringLiteral("r.pdf"), {}, std::nullopt));
        return std::tuple(a, b, ex.selectAll<FuelEntry>().front(), ex.selectAll<Document>().front());
    });
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    // 32 hexadecimal digits and four hyphens make the 36 characters of a UUID text.
    EXPECT_EQ(first.id.size(), 36);
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.odometer, 0);
    EXPECT_FALSE(first.year || first.vin || first.position || first.odometerUpdatedAt);
    EXPECT_EQ(first.createdAt, first.updatedAt);
    EXPECT_GE(first.createdAt.storedSeconds(), before);
    EXPECT_LE(first.createdAt.storedSeconds(), after);
    EXPECT_TRUE(fill.fullTank);
    EXPECT_EQ(document.sizeBytes, 0);
    EXPECT_FALSE(document.serviceId.has_value());
}

TEST(Insert, RequiredColumnMissingIsRefusedBeforeWriting)
{
    Garage garage;
    // Caught by hand because the message is checked as well as the type: it has to name the
    // missing field.
    try {
        garage.run([](Executor& ex) { ex.insert(VehiclesCompanion{.model = QStringLiteral("A4")}); });
        FAIL() << "an insert without brandId was written";
    } catch (const InvalidDataError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("brandId: is required, but not present"), std::string::npos) << text;
        // The first "model:" in the message must be the one in the printed record. A complaint
        // about model, which was given, would put an earlier "model:" in the text and make the two
        // positions differ.
        EXPECT_EQ(text.find("model:"), text.find("model: Value(A4)")) << text;
    }
    // The refusal has to come before the write, so the table is still empty.
    EXPECT_TRUE(garage.run([](Executor& ex) { return ex.selectAll<Vehicle>(); }).empty());
    // An update needs none of the required columns.
    EXPECT_NO_THROW(validateIntegrity(FuelEntriesCompanion{.updatedAt = DateTime::local(0)}));
}

TEST(Insert, FullTankCheckRefusesOtherValuesButReadsAnyNonZeroAsTrue)
{
    Garage garage;
    const FuelEntry read = garage.run([](Executor& ex) {
        // Full_tank is 2 here, which the column's CHECK (0 or 1) rejects. Raw SQL is needed
        // because a companion's fullTank is a bool and could not carry a 2.
        const char* insert = "INSERT INTO fuel_entries (id, vehicle_id, fill_date, odometer, gallons, full_tank) "
                             "VALUES ('f1', 'c1', 0, 1, 1.0, 2)";
        EXPECT_THROW(ex.customStatement(insert), SqliteError);
        // With CHECK constraints switched off, the very same statement goes through and leaves a 2
        // in the file, which the mapping must then read as true. The setting belongs to this
        // connection, and the Garage is dropped with the test.
        ex.customStatement("PRAGMA ignore_check_constraints = ON");
        ex.customStatement(insert);
        return ex.selectAll<FuelEntry>().front();
    });
    EXPECT_TRUE(read.fullTank);
}

TEST(Insert, OdometerReadingInsertFormWritesExactlyItsThreeColumns)
{
    const auto record = OdometerReadingsCompanion::insert(QStringLiteral("c1"), DateTime::local(5000), 42);
    std::vector<std::string> present;
    // Walks the column descriptions and the companion's values side by side and keeps the names of
    // those that are set. The comparison below is by order too, so it also fixes the order of the
    // walk. The id and the two timestamps stay absent and are left to their defaults.
    OdometerReadingsCompanion::forEachField(
        [&](const ColumnDesc& column, const auto& value) {
            if (value.present())
                present.push_back(column.name);
        },
        record);
    EXPECT_EQ(present, (std::vector<std::string>{"vehicle_id", "reading_date", "miles"}));
}

TEST(RowRecords, EqualityHashAndNaN)
{
    Garage garage;
    const auto [a, b] = garage.run([](Executor& ex) {
        ex.insert(ServiceRecordsCompanion{.id = QStringLiteral("s1"),
                                          .vehicleId = QStringLiteral("c1"),
                                          .category = QStringLiteral("Repair"),
                                          .title = QStringLiteral("Brakes"),
                                          .serviceDate = DateTime::local(86400000),
                                          .odometer = 100,
                                          .cost = 99.5});
        // The row is read twice to get two separate objects, so equality and hash are compared by
        // content.
        return std::pair(ex.selectAll<ServiceRecord>().front(), ex.selectAll<ServiceRecord>().front());
    });
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    ServiceRecord later = b;
    later.updatedAt = later.updatedAt.addSeconds(1);
    EXPECT_NE(a, later);

    FuelEntry nan = fromJson<FuelEntry>(fuelJson());
    nan.gallons = std::nan("");
    const FuelEntry copy = nan;
    // NaN is unequal even to itself, so comparing fields alone would make both checks false. A
    // record therefore has to count as equal to itself by identity, while a copy holding the same
    // NaN is not equal.
    EXPECT_TRUE(nan == nan);
    EXPECT_FALSE(nan == copy);

    // The instant stays the same and only the kind changes from local to UTC; that alone makes the
    // records unequal.
    FuelEntry utc = fromJson<FuelEntry>(fuelJson());
    utc.fillDate = DateTime::utc(utc.fillDate.msSinceEpoch);
    EXPECT_NE(utc, fromJson<FuelEntry>(fuelJson()));
}

TEST(RowRecords, ZeroAndNegativeZeroAreEqualAndHashAlike)
{
    FuelEntry positive = fromJson<FuelEntry>(fuelJson());
    // 0.0 and -0.0 compare equal but differ in their sign bit, so a hash over the raw bits would
    // give equal records different hashes and break lookups in hash containers. The optional
    // totalCost and the plain gallons are both covered.
    positive.totalCost = 0.0;
    positive.gallons = 0.0;
    FuelEntry negative = positive;
    negative.totalCost = -0.0;
    negative.gallons = -0.0;
    EXPECT_EQ(positive, negative);
    EXPECT_EQ(qHash(positive), qHash(negative));
}

TEST(RowRecords, DebugTextsNameEveryField)
{
    const OdometerReading reading{.id = QStringLiteral("r1"),
                                  .vehicleId = QStringLiteral("c1"),
                                  .readingDate = DateTime::utc(0),
                                  .miles = 7,
                                  .createdAt = DateTime::utc(1000),
                                  .updatedAt = DateTime::utc(2000)};
    EXPECT_EQ(debugText(reading),
              QStringLiteral("OdometerReading(id: r1, vehicleId: c1, readingDate: 1970-01-01 00:00:00.000Z, "
                             "miles: 7, createdAt: 1970-01-01 00:00:01.000Z, updatedAt: 1970-01-01 00:00:02.000Z)"));
    const SyncTombstonesCompanion tombstone{
        .source = QStringLiteral("vehicles"), .rowId = QStringLiteral("c1"), .deletedAt = DateTime::utc(0)};
    // This companion has both a rowId and a rowid field. The first is set above; the second is
    // not, and is printed last as absent.
    EXPECT_TRUE(debugText(tombstone).endsWith(QStringLiteral("rowid: Value.absent())")));
    // A field set to null prints as Value(null), one never set as Value.absent(). The two must
    // stay distinguishable, since only the first writes a null.
    EXPECT_TRUE(debugText(VehiclesCompanion{.year = std::nullopt, .odometer = 5})
                    .startsWith(QStringLiteral("VehiclesCompanion(id: Value.absent(), brandId: Value.absent(), "
                                               "model: Value.absent(), year: Value(null),")));
}

TEST(RowRecords, ToCompanionMakesEveryColumnPresentAndClearsWhatIsNull)
{
    Garage garage;
    const Vehicle stored = garage.run([](Executor& ex) {
        ex.insert(VehiclesCompanion{.id = QStringLiteral("c1"),
                                    .brandId = QStringLiteral("bmw"),
                                    .model = QStringLiteral("X5"),
                                    .vin = QStringLiteral("WBA123")});
        Vehicle withoutVin = ex.selectAll<Vehicle>().front();
        withoutVin.vin.reset();
        // The null vin becomes a value that is present and holds null, not an absent one. That is
        // what lets the write below replace the stored WBA123 with NULL.
        const VehiclesCompanion change = toCompanion(withoutVin);
        EXPECT_TRUE(change.vin.present());
        EXPECT_FALSE(change.vin.value().has_value());
        // The companion carries the id c1 of the stored row, so this updates that row and the
        // record read next is the changed one.
        ex.insertOrUpdate(change);
        return ex.selectAll<Vehicle>().front();
    });
    EXPECT_FALSE(stored.vin.has_value());
    EXPECT_EQ(stored.model, QStringLiteral("X5"));
}

TEST(Json, RowGivesEveryKeyInFieldOrderAndComesBack)
{
    const Vehicle car{.id = QStringLiteral("c1"),
                      .brandId = QStringLiteral("bmw"),
                      .model = QStringLiteral("X5"),
                      .odometer = 12,
                      .createdAt = DateTime::local(1000),
                      .updatedAt = DateTime::local(2000)};
    // The order of the keys is part of the contract: they follow the record's fields. Sorted keys
    // would begin with brandId instead of id.
    const Json json = toJson(car);
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id",
                                              "brandId",
                                              "model",
                                              "year",
                                              "nickname",
                                              "vin",
                                              "trim",
                                              "engine",
                                              "fuelType",
                                              "transmission",
                                              "drivetrain",
                                              "color",
                                              "licensePlate",
                                              "purchaseDate",
                                              "odometer",
                                              "odometerUpdatedAt",
                                              "mileageReminder",
                                              "position",
                                              "createdAt",
                                              "updatedAt"}));
    // Unset fields are written as explicit nulls, yet reading treats a missing nullable key the
    // same as null, so both forms give back the same car.
    EXPECT_TRUE(json["year"].is_null());
    EXPECT_EQ(fromJson<Vehicle>(json), car);
    Json withoutYear = json;
    withoutYear.erase("year");
    EXPECT_EQ(fromJson<Vehicle>(withoutYear), car);

    // Unknown keys such as extra are ignored, nullable keys may be missing, and an integer is
    // accepted for a real. On writing, gallons is a real again, hence 12.0 and not 12.
    const FuelEntry fill = fromJson<FuelEntry>(Json::parse(R"({"id": "f", "vehicleId": "c", "fillDate": 0,
        "odometer": 1, "gallons": 12, "fullTank": false, "createdAt": 0, "updatedAt": 0, "extra": [1]})"));
    EXPECT_EQ(fill.gallons, 12.0);
    EXPECT_EQ(toJson(fill)["gallons"].dump(), "12.0");
}

TEST(Json, ReadingFromTheDatabaseGivesWholeSecondsInMilliseconds)
{
    Garage garage;
    const OdometerReading reading = garage.run([](Executor& ex) {
        // 1234567 ms is stored as 1234 s and comes back as 1234000 ms, so the remainder by 1000 is
        // 0. The two timestamps filled by default must meet the same rule.
        ex.insert(OdometerReadingsCompanion::insert(QStringLiteral("c1"), DateTime::local(1234567), 3));
        return ex.selectAll<OdometerReading>().front();
    });
    const Json json = toJson(reading);
    EXPECT_EQ(json.size(), 6u);
    for (const char* key : {"readingDate", "createdAt", "updatedAt"}) {
        ASSERT_TRUE(json[key].is_number_integer()) << key;
        EXPECT_EQ(json[key].get<qint64>() % 1000, 0) << key;
    }
}

TEST(Json, WrongKindsAndMissingValuesFail)
{
    struct Case {
        const char* what;
        const char* key;
        Json value; // null means: remove the key
        bool formatError;
    };
    // Integers are strict about their kind: even 12.0, which has no fraction, is refused for
    // odometer. A date that is present but unreadable, also one of the wrong kind, raises
    // FormatError; the other cases here raise TypeError, a missing date included.
    const Case cases[] = {
        {"odometer as 12.0", "odometer", Json::parse("12.0"), false},
        {"odometer as 12.5", "odometer", 12.5, false},
        {"odometer missing", "odometer", nullptr, false},
        {"fullTank as 1", "fullTank", 1, false},
        {"vehicleId as a number", "vehicleId", 7, false},
        {"gallons as a text", "gallons", "12", false},
        {"createdAt missing", "createdAt", nullptr, false},
        {"fillDate as no date", "fillDate", "yesterday", true},
        {"fillDate as a bad month", "fillDate", "2024-13-01", true},
        {"fillDate as a boolean", "fillDate", true, true},
    };
    for (const Case& c : cases) {
        Json json = fuelJson();
        if (c.value.is_null())
            json.erase(c.key);
        else
            json[c.key] = c.value;
        if (c.formatError)
            EXPECT_THROW(fromJson<FuelEntry>(json), FormatError) << c.what;
        else
            EXPECT_THROW(fromJson<FuelEntry>(json), TypeError) << c.what;
    }
    // Both serviceId and createdAt are left out. The first is nullable, so it is the missing
    // createdAt that makes the read fail.
    Json document = Json::parse(R"({"id": "d", "vehicleId": "c", "kind": "photo", "name": "n", "fileName": "f",
        "originalName": "o", "sizeBytes": 1, "updatedAt": 0})");
    EXPECT_THROW(fromJson<Document>(document), TypeError);
    EXPECT_THROW(fromJson<Document>(Json::array()), TypeError);
}

TEST(Json, NonFiniteRealIsRefusedRatherThanWrittenAsNull)
{
    struct Case {
        const char* what;
        double gallons;
        std::optional<double> totalCost;
    };
    // JSON has no notation for NaN or infinity. Written as null, a non-finite totalCost would read
    // back as "no cost", so toJson has to throw. Each case spoils one field and keeps the other
    // finite.
    const Case cases[] = {
        {"NaN gallons", std::nan(""), 10.0},
        {"infinite gallons", -INFINITY, 10.0},
        {"infinite cost", 12.0, INFINITY},
        {"NaN cost", 12.0, std::nan("")},
    };
    for (const Case& c : cases) {
        FuelEntry fuel = fromJson<FuelEntry>(fuelJson());
        fuel.gallons = c.gallons;
        fuel.totalCost = c.totalCost;
        EXPECT_THROW(toJson(fuel), InvalidDataError) << c.what;
    }
    // A cost that is really unset is still written as null.
    FuelEntry noCost = fromJson<FuelEntry>(fuelJson());
    EXPECT_TRUE(toJson(noCost)["totalCost"].is_null());
}

TEST(Json, ErrorsNameTheKindNeverTheValue)
{
    const std::string huge(1'000'000, '7');
    // A text, an array, an object and a real. Three of them carry the million-character text, so a
    // message that quoted its input would far exceed the limit of 120 characters.
    const Json values[] = {huge, Json::array({huge}), Json::object({{"k", huge}}), 1.5};
    for (const char* key : {"odometer", "vehicleId", "fillDate", "fullTank"}) {
        for (const Json& value : values) {
            Json json = fuelJson();
            json[key] = value;
            // A text of any length is a valid vehicleId, so this one pairing would read without an
            // error.
            if (key == std::string("vehicleId") && value.is_string())
                continue;
            try {
                fromJson<FuelEntry>(json);
                ADD_FAILURE() << key << " read";
            } catch (const std::exception& error) {
                EXPECT_LT(std::string(error.what()).size(), 120u) << key;
            }
        }
    }
    // An array, also one 10,000 arrays deep: the error text never writes it out.
    const Json arrays[] = {Json::array({huge}), Json::parse(std::string(10'000, '[') + std::string(10'000, ']'))};
    for (const Json& array : arrays) {
        try {
            fromJson<FuelEntry>(array);
            ADD_FAILURE() << "an array read";
        } catch (const TypeError& error) {
            EXPECT_LT(std::string(error.what()).size(), 120u);
        }
    }
}

TEST(Json, IsoDateTexts)
{
    const qint64 noonUtc = 1714564800000; // 2024-05-01T12:00:00Z
    struct Case {
        const char* text;
        DateTime expected;
    };
    // Texts with a Z or an offset give a UTC date: 14:00 at +02:00 and 07:00 at -0500 are both
    // 12:00Z. Texts without one are local, and a bare date means local midnight, here 04:00Z,
    // which is noon less 12 hours plus 4. The last two cases hold only if the process runs on New
    // York time.
    const Case cases[] = {
        {"2024-05-01T12:00:00Z", DateTime::utc(noonUtc)},
        {"2024-05-01T12:00:00.250Z", DateTime::utc(noonUtc + 250)},
        {"2024-05-01 14:00:00+02:00", DateTime::utc(noonUtc)},
        {"20240501T070000-0500", DateTime::utc(noonUtc)},
        {"2024-05-01T08:00:00", DateTime::local(noonUtc)}, // New York is four hours behind in May
        {"2024-05-01", DateTime::local(noonUtc - 12 * 3600000 + 4 * 3600000)},
    };
    for (const Case& c : cases) {
        Json json = fuelJson();
        json["fillDate"] = c.text;
        EXPECT_EQ(fromJson<FuelEntry>(json).fillDate, c.expected) << c.text;
    }
    // In turn: no text, a day February lacks, an hour past 23, an offset out of range, and a form
    // that is not ISO.
    for (const char* bad : {"", "2024-02-30", "2024-05-01T25:00:00", "2024-05-01T12:00:00+25:00", "May 1, 2024"})
        EXPECT_THROW(parseIsoDateTime(QString::fromLatin1(bad)), FormatError) << bad;
}

TEST(Mapping, TextsThatRepeatFromRowToRowComeBackAsStored)
{
    Garage garage;
    // Each row's station after the one before: the same, null, empty, one letter more or less, a blank
    // more, the same letters with an accent, a number in the text column.
    const std::vector<std::optional<QString>> stations = garage.run([](Executor& ex) {
        // The rows come from literals, not from a table, so the number 12 reaches the mapping as
        // an integer rather than as text. The aliases matter because the mapping finds columns by
        // name, and ORDER BY n fixes which row follows which.
        auto statement = ex.connection().prepare(
            "WITH v(n, station) AS (VALUES (1, 'Shell'), (2, 'Shell'), (3, NULL), (4, 'Shell'), (5, ''), (6, ''), "
            "(7, 'Sh\u00e9ll'), (8, 'Sh\u00e9ll'), (9, 'Shell '), (10, 'Shel'), (11, 12), (12, 'Shell')) "
            "SELECT 'f' || n AS id, 'c1' AS vehicle_id, 0 AS fill_date, n AS odometer, 1.0 AS gallons, "
            "1 AS full_tank, station, 0 AS created_at, "
            "0 AS updated_at FROM v ORDER BY n");
        std::vector<std::optional<QString>> read;
        for (const FuelEntry& fill : Executor::mapRows<FuelEntry>(statement)) {
            // The id differs in every row while the vehicleId repeats, so a text wrongly carried
            // over from the row before would show up here as well.
            EXPECT_EQ(fill.id, QStringLiteral("f%1").arg(fill.odometer));
            EXPECT_EQ(fill.vehicleId, QStringLiteral("c1"));
            read.push_back(fill.station);
        }
        return read;
    });
    const std::optional<QString> shell = QStringLiteral("Shell"), none, empty = QStringLiteral("");
    const std::optional<QString> accented = QStringLiteral("Sh\u00e9ll"), blankMore = QStringLiteral("Shell "),
                                 shorter = QStringLiteral("Shel"), number = QStringLiteral("12");
    const std::vector<std::optional<QString>> expected{shell,    shell,    none,      shell,   empty,  empty,
                                                       accented, accented, blankMore, shorter, number, shell};
    EXPECT_EQ(stations, expected);
    // QString compares a null string equal to an empty one, so the vector comparison cannot tell
    // them apart. The stored empty text must come back as a non-null QString.
    EXPECT_FALSE(stations[4]->isNull());
}

TEST(Mapping, ReadsByColumnNameWithPrefixAndRefusesWhatCannotBeHeld)
{
    Garage garage;
    garage.run([](Executor& ex) {
        ex.insert(VehiclesCompanion{.id = QStringLiteral("c1"),
                                    .brandId = QStringLiteral("kia"),
                                    .model = QStringLiteral("Rio"),
                                    .year = 2020});
    });
    const Vehicle prefixed = garage.run([](Executor& ex) {
        // The columns are out of field order and named with the prefix, and a plain id holding 'x'
        // is added as a decoy. The right result needs both lookup by name and use of the prefix.
        auto statement = ex.connection().prepare(
            "SELECT t.model AS \"t.model\", t.id AS \"t.id\", t.brand_id AS \"t.brand_id\", "
            "t.created_at AS \"t.created_at\", t.updated_at AS \"t.updated_at\", t.odometer AS \"t.odometer\", "
            "'x' AS id FROM vehicles t");
        return Executor::mapRows<Vehicle>(statement, "t").front();
    });
    EXPECT_EQ(prefixed.id, QStringLiteral("c1"));
    EXPECT_EQ(prefixed.model, QStringLiteral("Rio"));
    EXPECT_FALSE(prefixed.year.has_value()); // not selected, so null

    // A file changed by another program can hold anything; each case is one stored value.
    struct Case {
        const char* what;
        const char* model;
        const char* odometer;
        const char* createdAt;
    };
    // 9e999 is too large for a double and becomes infinity; 1e19 lies above the largest 64-bit
    // integer, about 9.22e18; the largest integer taken as seconds overflows once multiplied by
    // 1000 for milliseconds.
    const Case refused[] = {
        {"NULL in a NOT NULL column", "NULL", "0", "0"},
        {"an infinite real in an integer column", "'Rio'", "9e999", "0"},
        {"a real beyond any integer", "'Rio'", "1e19", "0"},
        {"seconds whose milliseconds overflow", "'Rio'", "0", "9223372036854775807"},
        {"a text that is no integer", "'Rio'", "'12 miles'", "0"},
        {"a blob in an integer column", "'Rio'", "x'00'", "0"},
    };
    for (const Case& c : refused) {
        // The values are spliced in as bare expressions. With no table behind them, neither NOT
        // NULL nor column affinity applies, and the mapping meets the values as written.
        const std::string sql = std::string("SELECT 'c1' AS id, 'kia' AS brand_id, ") + c.model + " AS model, " +
            c.odometer + " AS odometer, " + c.createdAt + " AS created_at, 0 AS updated_at";
        // Started without waiting, so that the await below is the one call expected to throw. The
        // SQL text is captured by value and stays valid whenever the body runs.
        auto read = garage.database->run([sql](Executor& ex) {
            auto statement = ex.connection().prepare(sql);
            return Executor::mapRows<Vehicle>(statement);
        });
        EXPECT_THROW(await(read), MappingError) << c.what;
    }

    // A hand-edited file's text of any size: the error says what it is without quoting all of it.
    auto longText = garage.database->run([](Executor& ex) {
        // SQLite's printf repeats the character to the given precision, which yields a text of a
        // million x without a literal of that size.
        auto statement = ex.connection().prepare("SELECT 'c1' AS id, 'kia' AS brand_id, 'Rio' AS model, "
                                                 "printf('%.*c', 1000000, 'x') AS odometer, 0 AS created_at, "
                                                 "0 AS updated_at");
        return Executor::mapRows<Vehicle>(statement);
    });
    try {
        await(longText);
        ADD_FAILURE() << "read";
    } catch (const MappingError& error) {
        EXPECT_LT(std::string(error.what()).size(), 120u);
    }

    // Infinity is refused for a nullable real too, in either sign; it does not turn into null.
    for (const char* real : {"9e999", "-9e999"}) {
        const std::string sql = std::string("SELECT 'f1' AS id, 'c1' AS vehicle_id, 0 AS fill_date, 1 AS odometer, ") +
            "12.0 AS gallons, " + real + " AS total_cost, 1 AS full_tank, 0 AS created_at, " + "0 AS updated_at";
        auto read = garage.database->run([sql](Executor& ex) {
            auto statement = ex.connection().prepare(sql);
            return Executor::mapRows<FuelEntry>(statement);
        });
        EXPECT_THROW(await(read), MappingError) << real;
    }

    const Vehicle lenient = garage.run([](Executor& ex) {
        // 41250.9 cannot be held as an integer without loss, so SQLite keeps it as a real and the
        // mapping drops the fraction: 41250, where rounding would give 41251. The year given as
        // text reads as the number 2021.
        ex.customStatement("UPDATE vehicles SET odometer = 41250.9, year = '2021'");
        return ex.selectAll<Vehicle>().front();
    });
    EXPECT_EQ(lenient.odometer, 41250);
    EXPECT_EQ(lenient.year, 2021);
}
