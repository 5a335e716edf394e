/*
 * Applies garage snapshots to real databases and checks what gets written, kept, announced and
 * reported. A Device owns one garage: read and apply carry a GarageSnapshot out of it and into it,
 * and sync chains read, merge, apply and upload against the bytes of a cloud file. The tests
 * measure an apply by two counts, the rows written on the connection and the updated signals
 * received. Signals arrive through the event loop, so settle has to run before updates is checked
 * or set back to zero. The last test lets two devices take turns on one cloud over random garages.
 */
#include "data/sync/merge.h"
#include "data/sync/snapshot_database.h"
#include "random_garage.h"
#include "support/async.h"
#include "support/temp_garage.h"
#include "sync_rows.h"

#include <QCoreApplication>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace ulvek;
using namespace ulvek::test;

namespace {

// In milliseconds, and a whole second. The database keeps whole seconds, so T comes back unchanged
// while T + 999 comes back as T.
constexpr qint64 T = 1'718'000'000'000;

// One device: its own garage file, with what it announced counted.
struct Device {
    // Declared before the database, which is opened from it and must be destroyed first.
    TempGarage garage;
    std::unique_ptr<AppDatabase> database = garage.open();
    int updates = 0;

    Device()
    {
        // The slot captures this, so a Device must stay where it was constructed.
        QObject::connect(database.get(), &AppDatabase::updated, [this] { ++updates; });
    }

    // Returns a copy, so a test can edit what it read and apply it as the merged garage.
    GarageSnapshot read() { return *await(readSnapshot(*database)); }
    ApplyResult apply(const GarageSnapshot& merged)
    {
        return await(applySnapshot(*database, std::make_shared<GarageSnapshot>(merged)));
    }
    // Rows written since the connection opened, triggers' writes included.
    qint64 writes()
    {
        // SQLite counts per connection: what another connection writes to the file is not
        // included, and asking for the count adds nothing to it.
        return await(
            database->run([](Executor& e) { return qint64(sqlite3_total_changes64(e.connection().handle())); }));
    }
    // Lets the announcements of every finished job arrive: the next job starts only after the last one's
    // announcement was posted.
    void settle()
    {
        // Called only for its wait; the count is not needed. The events are then processed with
        // the earlier announcements already posted.
        writes();
        QCoreApplication::processEvents();
    }
    void clear()
    {
        await(database->transaction([](Executor& e) {
            for (Table table : syncedTables())
                e.deleteAll(table);
            // Last, because deleting the rows above fires the triggers that write tombstones;
            // cleared first, the table would fill again.
            e.customStatement("DELETE FROM sync_tombstones");
        }));
        // The announcement of the clearing itself must arrive before the count is zeroed, or it
        // would be counted against the next step.
        settle();
        updates = 0;
    }

    // One sync against the cloud's bytes, as a run does it: merge with the device's rows, apply, upload
    // what differs. Gives whether it uploaded.
    bool sync(std::string& cloud, ApplyResult* applied = nullptr)
    {
        const GarageSnapshot remote = GarageSnapshot::fromBytes(cloud);
        const GarageSnapshot merged = mergeSnapshots(read(), remote);
        const ApplyResult result = apply(merged);
        if (applied)
            *applied = result;
        // With keptNewer set, the device holds rows newer than the merge, so its garage need not
        // equal the merged one.
        if (!result.keptNewer) {
            EXPECT_EQ(read(), storedForm(merged));
        }
        const std::string bytes = merged.toBytes();
        // Compared with the remote snapshot written out again and not with the cloud string, so a
        // difference in formatting alone causes no upload.
        if (bytes == remote.toBytes())
            return false;
        cloud = bytes;
        return true;
    }
};

// The device's own writes: a car with a document and a fill-up, all at T.
void seed(Device& device)
{
    GarageSnapshot s;
    put(s, Table::vehicles, carRow("c", T));
    put(s, Table::documents, documentRow("d", "c", std::nullopt, T));
    put(s, Table::fuelEntries, fuelRow("f", "c", T));
    device.apply(s);
    // Takes in the announcement of the seeding, so that a test counts from zero.
    device.settle();
    device.updates = 0;
}

TEST(Apply, WritesRowsAndDeletionsAndReadsBackInStoredForm)
{
    Device device;
    seed(device);
    GarageSnapshot merged = device.read();
    // A newer edit with two things the database cannot hold: a createdAt between two seconds, and
    // a field it has no column for.
    put(merged, Table::vehicles,
        with(with(carRow("c", T + 1000, "Edited"), "createdAt", T - 500), "tint", Json{{"r", 0.5}}));
    put(merged, Table::serviceRecords, serviceRow("s", "c", T));
    merged.rows(Table::documents).erase("d");
    merged.deletions(Table::documents)["d"] = T + 2500;
    // A deletion of a row this device never had.
    merged.deletions(Table::odometerReadings)["gone"] = T;

    const ApplyResult result = device.apply(merged);
    // The document's row goes, so the result names its file in filesToDelete.
    EXPECT_EQ(result, (ApplyResult{.keptNewer = false, .filesToDelete = {"d.pdf"}}));
    const GarageSnapshot back = device.read();
    EXPECT_EQ(back, storedForm(merged));
    // Times are cut down to the second: T - 500 becomes T - 1000, and the deletion at T + 2500
    // below becomes T + 2000.
    EXPECT_EQ(back.rows(Table::vehicles).at("c").at("createdAt"), T - 1000);
    EXPECT_FALSE(back.rows(Table::vehicles).at("c").contains("tint"));
    EXPECT_EQ(back.deletions(Table::documents).at("d"), T + 2000);
    device.settle();
    // Changes to several tables in one apply give a single announcement.
    EXPECT_EQ(device.updates, 1);

    // The same snapshot again finds everything in place.
    const qint64 before = device.writes();
    // The snapshot still carries its fractions of a second and the unknown field, yet nothing
    // counts as a change. The document is already gone, so its file is not named again.
    EXPECT_EQ(device.apply(merged), ApplyResult{});
    device.settle();
    EXPECT_EQ(device.writes(), before);
    EXPECT_EQ(device.updates, 1);
}

TEST(Apply, ASnapshotTheDatabaseAlreadyHoldsWritesNothing)
{
    Device device;
    seed(device);
    {
        // Gives the device a tombstone, so that the case with milliseconds has a deletion to vary
        // as well.
        GarageSnapshot deleted = device.read();
        deleted.deletions(Table::serviceRecords)["s"] = T;
        device.apply(deleted);
    }
    const GarageSnapshot held = device.read();
    // Each case starts from its own copy of the held garage, so a change in one does not reach the
    // next.
    const auto changed = [&](auto change) {
        GarageSnapshot s = held;
        change(s);
        return s;
    };
    // 19:00 at five hours behind UTC is midnight UTC on 2 January 1970, or 86,400,000 ms. The
    // apply must recognise it as the moment the seeded fill-up holds as a number.
    const std::string fileWithTexts =
        R"({"app":"ulvek","format":2,"schema":11,"tables":{"fuel_entries":[{"id":"f","vehicleId":"c",)"
        R"("fillDate":"1970-01-01T19:00:00-05:00","odometer":1100,"gallons":23,"fullTank":true,)"
        R"("createdAt":"1970-01-01T00:00:00.000Z","updatedAt":)" +
        std::to_string(T) + "}]}}";
    const struct {
        const char* why;
        GarageSnapshot merged;
    } cases[] = {
        {"the same snapshot", held},
        {"fields this version does not know", changed([](GarageSnapshot& s) {
             s.rows(Table::vehicles).at("c")["tint"] = Json{{"r", 0.5}};
         })},
        {"dates with milliseconds", changed([](GarageSnapshot& s) {
             Json& car = s.rows(Table::vehicles).at("c");
             // T + 999 lies in the same second as T, and 999 in second 0, so after cutting to
             // seconds neither differs from what is stored.
             car["updatedAt"] = T + 999;
             car["createdAt"] = 999;
             s.deletions(Table::serviceRecords)["s"] = T + 999;
         })},
        {"whole reals written as integers",
         changed([](GarageSnapshot& s) { s.rows(Table::fuelEntries).at("f")["gallons"] = 11.5; })},
        {"dates written as texts",
         [&] {
             // Only the fill-ups come from the text; every other table stays as held.
             GarageSnapshot s = held;
             s.rows(Table::fuelEntries) = GarageSnapshot::fromBytes(fileWithTexts).rows(Table::fuelEntries);
             // The text says 23 gallons; the amount is set back here so that the dates are the
             // only difference.
             s.rows(Table::fuelEntries).at("f")["gallons"] = 11.5;
             s.rows(Table::fuelEntries).at("f")["odometer"] = 1100;
             return s;
         }()},
    };
    for (const auto& c : cases) {
        // Settled and zeroed for each case, so that a late announcement is not blamed on the next
        // one.
        device.settle();
        device.updates = 0;
        const qint64 before = device.writes();
        EXPECT_EQ(device.apply(c.merged), ApplyResult{}) << c.why;
        device.settle();
        EXPECT_EQ(device.writes(), before) << c.why;
        EXPECT_EQ(device.updates, 0) << c.why;
        EXPECT_EQ(device.read(), held) << c.why;
    }
}

TEST(Apply, TheDevicesNewerRowsStay)
{
    Device device;
    seed(device);
    GarageSnapshot merged = device.read();
    // One second older than the device's row, so the device's car must stay.
    put(merged, Table::vehicles, carRow("c", T - 1000, "Older"));
    merged.rows(Table::fuelEntries).erase("f");
    merged.deletions(Table::fuelEntries)["f"] = T - 1000;
    // A deletion in the row's own second wins.
    merged.rows(Table::documents).erase("d");
    merged.deletions(Table::documents)["d"] = T;

    const ApplyResult result = device.apply(merged);
    // keptNewer does not mean that the apply was refused: two rows were kept, and the document's
    // deletion still went through.
    EXPECT_EQ(result, (ApplyResult{.keptNewer = true, .filesToDelete = {"d.pdf"}}));
    const GarageSnapshot back = device.read();
    EXPECT_EQ(back.rows(Table::vehicles).at("c").at("model"), "Model");
    EXPECT_TRUE(back.rows(Table::fuelEntries).contains("f"));
    // The losing deletion must not be stored either, or the garage would hold the fill-up and its
    // tombstone together.
    EXPECT_FALSE(back.deletions(Table::fuelEntries).contains("f"));
    EXPECT_FALSE(back.rows(Table::documents).contains("d"));
}

// The garage read at the start of a run stands for the database's rows only while nothing wrote since:
// a save on the device, or a commit of another connection to the file, makes the apply read them anew.
TEST(Apply, AGarageReadEarlierStandsForTheDatabaseOnlyUntilSomethingWrites)
{
    struct Case {
        const char* what;
        // Empty in the case where nothing writes; the expectations below test for that.
        std::function<void(Device&)> writeNewer;
    };
    const Case cases[] = {
        {"nothing", {}},
        {"this connection",
         [](Device& device) {
             GarageSnapshot newer;
             put(newer, Table::vehicles, carRow("c", T + 5000, "Newer"));
             device.apply(newer);
         }},
        {"another connection",
         [](Device& device) {
             // A plain SQLite connection to the same file, so the AppDatabase object takes no part
             // in this write.
             sqlite3* other = nullptr;
             ASSERT_EQ(sqlite3_open(device.garage.file().toUtf8().constData(), &other), SQLITE_OK);
             // The column holds seconds, so T + 5000 is written as 1,718,000,005.
             const std::string sql =
                 "UPDATE vehicles SET model = 'Newer', updated_at = " + std::to_string((T + 5000) / 1000) +
                 " WHERE id = 'c'";
             EXPECT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
             sqlite3_close(other);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Device device;
        seed(device);
        const DeviceSnapshot asRead = await(readDeviceSnapshot(*device.database));
        if (c.writeNewer)
            c.writeNewer(device);
        // Taken after the newer write, so that only what the apply writes is counted.
        const qint64 before = device.writes();

        // The merge kept the device's garage as read.
        const ApplyResult result = await(applySnapshot(*device.database, asRead.garage, asRead));
        // The garage applied is the one read earlier. Compared with that stale reading nothing
        // would differ and keptNewer would stay false, so a true value shows that the rows were
        // read anew.
        EXPECT_EQ(result.keptNewer, bool(c.writeNewer));
        EXPECT_EQ(device.writes(), before);
        EXPECT_EQ(device.read().rows(Table::vehicles).at("c").at("model"), c.writeNewer ? "Newer" : "Model");
    }
}

// The delete trigger stamps the time of deleting; the merged deletion time must replace it, also when
// the database held that very tombstone beside a row that came back by an update.
TEST(Apply, ADeletionKeepsItsOwnTime)
{
    Device device;
    seed(device);
    await(device.database->run([](Executor& e) {
        // Puts a tombstone beside a document that still exists, with the very time the merge will
        // ask for.
        e.insertOrUpdate(SyncTombstonesCompanion{.source = "documents", .rowId = "d", .deletedAt = DateTime::local(T)});
    }));
    GarageSnapshot merged = device.read();
    // The deletion at T is already in the snapshot, from the tombstone just read. Comparing
    // tombstones alone would find it in place, but deleting the row then fires the trigger, which
    // stamps the present time over it.
    merged.rows(Table::documents).erase("d");
    // The plain case: no tombstone stood here before, so the one from the trigger has to be
    // replaced.
    merged.deletions(Table::fuelEntries)["f"] = T;
    merged.rows(Table::fuelEntries).erase("f");
    device.apply(merged);
    const GarageSnapshot back = device.read();
    EXPECT_EQ(back.deletions(Table::documents), (SnapshotDeletions{{"d", T}}));
    EXPECT_EQ(back.deletions(Table::fuelEntries), (SnapshotDeletions{{"f", T}}));
}

TEST(Apply, ARowThatCannotBeWrittenRollsEverythingBack)
{
    Device device;
    seed(device);
    const GarageSnapshot before = device.read();
    GarageSnapshot merged = before;
    // A valid new row and a valid deletion go along with the broken row, so that there is
    // something to undo.
    put(merged, Table::serviceRecords, serviceRow("s", "c", T));
    merged.deletions(Table::fuelEntries)["f"] = T + 1000;
    merged.rows(Table::fuelEntries).erase("f");
    Json broken = readingRow("o", "c", T);
    // Without this field the reading cannot be written, which makes the apply throw.
    broken.erase("miles");
    put(merged, Table::odometerReadings, broken);

    EXPECT_ANY_THROW(device.apply(merged));
    device.settle();
    // Neither the new service nor the deletion of the fill-up may remain, and a transaction that
    // was rolled back announces nothing.
    EXPECT_EQ(device.read(), before);
    EXPECT_EQ(device.updates, 0);
}

TEST(Apply, TombstonesOfOtherTablesAreLeftOutOfTheSnapshot)
{
    Device device;
    await(device.database->run([](Executor& e) {
        // The source "cars" is not the name of a synced table. The device holds nothing else, so
        // its snapshot must equal an empty one.
        e.insertOrUpdate(SyncTombstonesCompanion{.source = "cars", .rowId = "x", .deletedAt = DateTime::local(T)});
    }));
    EXPECT_EQ(device.read(), GarageSnapshot{});
}

// Two devices and a cloud file written by a newer version, with fields and millisecond times of its
// own, sync in turn until they agree; then a sync writes nothing, announces nothing and uploads nothing.
TEST(SyncProperties, DevicesSettleOnOneGarage)
{
    // Both garages serve all the seeds, so clear has to remove the rows and tombstones of the seed
    // before.
    Device a, b;
    for (unsigned seed = 1; seed <= 100; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomGarages garages(seed);
        const GarageSnapshot base = garages.base();
        a.clear();
        b.clear();
        // Only the cloud's side below is made with true, the one with the newer version's fields
        // and times.
        a.apply(garages.side(base, false));
        b.apply(garages.side(base, false));
        std::string cloud = garages.side(base, true).toBytes();
        for (int round = 0; round < 3; ++round) {
            a.sync(cloud);
            b.sync(cloud);
        }
        for (Device* device : {&a, &b}) {
            device->settle();
            device->updates = 0;
            const qint64 before = device->writes();
            ApplyResult applied;
            // One more sync after the rounds: it must find nothing to upload, write or announce.
            EXPECT_FALSE(device->sync(cloud, &applied));
            EXPECT_EQ(applied, ApplyResult{});
            device->settle();
            EXPECT_EQ(device->writes(), before);
            EXPECT_EQ(device->updates, 0);
        }
        ASSERT_EQ(a.read(), b.read());
        // The EXPECT checks above do not end the test; this stops at the first seed that failed.
        ASSERT_FALSE(testing::Test::HasFailure());
    }
}

} // namespace
