/*
 * Merges pairs of garage snapshots in memory and checks which rows and deletions survive.
 * Snapshots are built up from empty ones with put, holding and deleting, and many tests merge them
 * both ways round, because each device takes itself for the local side and all must still agree.
 * Results are compared as an Outcome where the order of fields may differ, and by toBytes where
 * the written file itself matters. The tests with hand-made rows fix one rule each, and the
 * MergeProperties tests try the rules on random garages, naming the seed when they fail.
 */
#include "data/sync/merge.h"
#include "random_garage.h"
#include "sync_rows.h"

#include <gtest/gtest.h>
#include <map>

using namespace ulvek;
using namespace ulvek::test;

namespace {

// In milliseconds, and a whole second: T + 1000 is the next second, the smallest step by which
// these tests make one change later than another.
constexpr qint64 T = 1'718'000'000'000;

// The rows of a merge by their canonical texts, and its deletions: what every device must agree on.
struct Outcome {
    // Keyed by table name and id, as in "table/id", so equal ids in two tables do not collide.
    std::map<std::string, std::string> rows;
    std::map<std::string, qint64> deleted;
    bool operator==(const Outcome&) const = default;
};

Outcome outcome(const GarageSnapshot& s)
{
    Outcome out;
    for (Table table : syncedTables()) {
        const std::string name = tableDesc(table).name;
        // Canonical text leaves out the order of fields, so two rows holding the same fields in
        // another order count as equal here, though their bytes differ.
        for (const auto& [id, row] : s.rows(table))
            out.rows[name + "/" + id] = canonicalJson(row);
        for (const auto& [id, ms] : s.deletions(table))
            out.deleted[name + "/" + id] = ms;
    }
    return out;
}

// GoogleTest finds this function by its name and argument type, and prints a failed comparison as
// readable rows.
void PrintTo(const Outcome& o, std::ostream* out)
{
    for (const auto& [id, row] : o.rows)
        *out << "\n  " << id << " " << row;
    for (const auto& [id, ms] : o.deleted)
        *out << "\n  deleted " << id << " at " << ms;
}

// Takes the snapshot by value and returns the changed copy, so calls can be nested and the
// caller's snapshot stays as it was.
GarageSnapshot holding(GarageSnapshot s, Table table, const Json& row)
{
    put(s, table, row);
    return s;
}

// Only records the deletion. A row with the same id stays, which lets a test build a garage that
// still has something to drop.
GarageSnapshot deleting(GarageSnapshot s, Table table, const std::string& id, qint64 ms)
{
    s.deletions(table)[id] = ms;
    return s;
}

TEST(Merge, EqualTimesKeepTheGreaterCanonicalTextWhicheverSideIsLocal)
{
    const GarageSnapshot a = holding({}, Table::vehicles, carRow("c", T, "Alpha"));
    const GarageSnapshot b = holding({}, Table::vehicles, carRow("c", T, "Beta"));
    // The rows differ only in the model, and "Beta" sorts after "Alpha", so it must win from
    // either side.
    for (const auto& [local, remote] : {std::pair(a, b), std::pair(b, a)}) {
        const GarageSnapshot merged = mergeSnapshots(local, remote);
        EXPECT_EQ(merged.rows(Table::vehicles).at("c").at("model"), "Beta");
    }
    // Two identical rows keep the local one, as it stands.
    const GarageSnapshot reordered = holding({}, Table::vehicles, Json{{"updatedAt", T}, {"id", "c"}});
    const GarageSnapshot plain = holding({}, Table::vehicles, Json{{"id", "c"}, {"updatedAt", T}});
    // Both sides hold the same fields in another order, so their bytes differ; each merge must
    // return its local side's order.
    EXPECT_EQ(mergeSnapshots(reordered, plain).toBytes(), reordered.toBytes());
    EXPECT_EQ(mergeSnapshots(plain, reordered).toBytes(), plain.toBytes());
}

// Found by fuzzing: in the same second, one side knows a field by a name the other lacks, so each row,
// filled with the other's keys, holds the same fields in another order. The merge must still give the
// same bytes whichever side is local, or two devices would upload their orders to each other for ever.
TEST(Merge, RowsThatDifferOnlyInTheOrderOfTheirFilledFieldsMergeToTheSameBytesEitherWay)
{
    // The merge puts the other side's extra fields first. The filled rows are then nickname, id,
    // updatedAt, nickName and nickName, id, updatedAt, nickname: equal as canonical text but not
    // as bytes, so canonical text alone cannot settle which to keep.
    const GarageSnapshot a = holding({}, Table::vehicles, Json{{"id", "c"}, {"updatedAt", T}, {"nickName", "Blue"}});
    const GarageSnapshot b = holding({}, Table::vehicles, Json{{"id", "c"}, {"updatedAt", T}, {"nickname", "Blue"}});
    EXPECT_EQ(mergeSnapshots(a, b).toBytes(), mergeSnapshots(b, a).toBytes());
}

TEST(Merge, ADeletionWinsAnEditInTheSameSecondAndLosesToALaterOne)
{
    const struct {
        const char* why;
        qint64 editedAt;
        bool kept;
    } cases[] = {
        {"edited before the deletion", T - 1000, false},
        {"edited in the same second", T, false},
        {"edited a second later", T + 1000, true},
    };
    for (const auto& c : cases) {
        const GarageSnapshot deleted = deleting({}, Table::fuelEntries, "f", T);
        const GarageSnapshot edited = holding({}, Table::fuelEntries, fuelRow("f", "c", c.editedAt));
        // The deletion is once the local side and once the remote one; the result must not depend
        // on it.
        for (const auto& [local, remote] : {std::pair(deleted, edited), std::pair(edited, deleted)}) {
            const GarageSnapshot merged = mergeSnapshots(local, remote);
            EXPECT_EQ(merged.rows(Table::fuelEntries).contains("f"), c.kept) << c.why;
            // Just one of the two remains: the row or its deletion.
            EXPECT_EQ(merged.deletions(Table::fuelEntries).contains("f"), !c.kept) << c.why;
            if (!c.kept) {
                EXPECT_EQ(merged.deletions(Table::fuelEntries).at("f"), T) << c.why;
            }
        }
    }
}

TEST(Merge, TheLaterOfTwoDeletionsStands)
{
    // The later time is on the remote side, so keeping the local deletion would give T and fail.
    const GarageSnapshot merged =
        mergeSnapshots(deleting({}, Table::documents, "d", T), deleting({}, Table::documents, "d", T + 5000));
    EXPECT_EQ(merged.deletions(Table::documents), (SnapshotDeletions{{"d", T + 5000}}));
}

TEST(Merge, RowsOfADeletedCarGoWithIt)
{
    const struct {
        const char* why;
        qint64 fillAt;
        // The time expected on the fill-up's deletion: the later of the car's deletion and the
        // fill-up's own change. For a fill-up at T + 3000, a deletion at T would lose to that same
        // row in the next merge and the row would come back.
        qint64 tombstone;
    } cases[] = {
        {"fill-up older than the deletion", T - 3000, T},
        {"fill-up added after the deletion", T + 3000, T + 3000},
    };
    for (const auto& c : cases) {
        const GarageSnapshot deleted = deleting({}, Table::vehicles, "c", T);
        // The car's row is older than its deletion at T, so the car goes, and what belongs to it
        // goes too.
        GarageSnapshot added = holding({}, Table::vehicles, carRow("c", T - 9000));
        put(added, Table::fuelEntries, fuelRow("f", "c", c.fillAt));
        put(added, Table::odometerReadings, readingRow("o", "c", T - 9000));
        // Its car c2 has neither a row nor a deletion on either side. A car that is merely absent
        // does not take its rows along; only a deleted one does.
        put(added, Table::fuelEntries, fuelRow("other", "c2", T - 9000));
        for (const auto& [local, remote] : {std::pair(deleted, added), std::pair(added, deleted)}) {
            const GarageSnapshot merged = mergeSnapshots(local, remote);
            EXPECT_TRUE(merged.rows(Table::vehicles).empty()) << c.why;
            EXPECT_EQ(merged.deletions(Table::fuelEntries), (SnapshotDeletions{{"f", c.tombstone}})) << c.why;
            // The reading is older than the car's deletion, so it takes the car's time, T.
            EXPECT_EQ(merged.deletions(Table::odometerReadings), (SnapshotDeletions{{"o", T}})) << c.why;
            EXPECT_TRUE(merged.rows(Table::fuelEntries).contains("other")) << c.why;
        }
    }
}

TEST(Merge, DocumentsOfADeletedServiceGoAlsoWhenTheServiceWentWithItsCar)
{
    // Device one deleted service s1 and car c2; device two attached documents to both cars' services.
    GarageSnapshot one = holding({}, Table::vehicles, carRow("c1", T - 9000));
    // Two ways for a service to go: s1 is deleted by itself, and s2 has no deletion of its own but
    // belongs to c2, deleted below at T + 2000.
    one = deleting(one, Table::serviceRecords, "s1", T);
    one = deleting(one, Table::vehicles, "c2", T + 2000);
    GarageSnapshot two = holding({}, Table::vehicles, carRow("c1", T - 9000));
    put(two, Table::vehicles, carRow("c2", T - 9000));
    put(two, Table::serviceRecords, serviceRow("s1", "c1", T - 9000));
    put(two, Table::serviceRecords, serviceRow("s2", "c2", T - 9000));
    // Changed after its service was deleted at T, so its deletion must carry T + 4000 to outweigh
    // this row.
    put(two, Table::documents, documentRow("onS1", "c1", "s1", T + 4000));
    // Its vehicleId is not c2, so the only way it can go is through s2. Services therefore have to
    // be dropped with their cars before the documents are checked.
    put(two, Table::documents, documentRow("onS2", "x", "s2", T - 9000));
    // Belongs to no service, and its car stays, so it must survive.
    put(two, Table::documents, documentRow("loose", "c1", std::nullopt, T - 9000));
    for (const auto& [local, remote] : {std::pair(one, two), std::pair(two, one)}) {
        const GarageSnapshot merged = mergeSnapshots(local, remote);
        EXPECT_EQ(merged.deletions(Table::serviceRecords), (SnapshotDeletions{{"s1", T}, {"s2", T + 2000}}));
        // The time is passed on down the chain: c2 went at T + 2000, so s2 did, and so onS2.
        EXPECT_EQ(merged.deletions(Table::documents), (SnapshotDeletions{{"onS1", T + 4000}, {"onS2", T + 2000}}));
        EXPECT_EQ(merged.rows(Table::documents).size(), 1u);
        EXPECT_TRUE(merged.rows(Table::documents).contains("loose"));
    }
}

TEST(Merge, FieldsOnlyTheOtherSideKnowsSurviveWhicheverRowWins)
{
    // The field tint is on the remote row only. The cases place the local row one second after it
    // and one second before it.
    const Json remoteRow = with(carRow("c", T, "Remote"), "tint", Json{{"r", 0.5}});
    const struct {
        const char* why;
        qint64 localAt;
        const char* model;
    } cases[] = {
        {"the local row is newer", T + 1000, "Local"},
        {"the remote row is newer", T - 1000, "Remote"},
    };
    for (const auto& c : cases) {
        const GarageSnapshot local = holding({}, Table::vehicles, carRow("c", c.localAt, "Local"));
        const GarageSnapshot remote = holding({}, Table::vehicles, remoteRow);
        // Kept in a variable because merged below refers into it; a reference into a temporary
        // would dangle.
        const GarageSnapshot mergedGarage = mergeSnapshots(local, remote);
        const Json& merged = mergedGarage.rows(Table::vehicles).at("c");
        EXPECT_EQ(merged.at("model"), c.model) << c.why;
        // When the local row wins, tint is filled in from the row that lost.
        EXPECT_EQ(merged.at("tint"), (Json{{"r", 0.5}})) << c.why;
    }
    // The filled row holds the other side's extra fields first, then its own in their order.
    const GarageSnapshot local = holding({}, Table::vehicles, carRow("c", T + 1000, "Local"));
    const GarageSnapshot mergedGarage = mergeSnapshots(local, holding({}, Table::vehicles, remoteRow));
    const Json& merged = mergedGarage.rows(Table::vehicles).at("c");
    // The order is checked because it shows in the written bytes, which decide whether a device
    // uploads.
    EXPECT_EQ(merged.begin().key(), "tint");
    EXPECT_EQ((++merged.begin()).key(), "id");
}

TEST(Merge, LeavesItsInputsAsTheyWere)
{
    RandomGarages garages(7);
    const GarageSnapshot base = garages.base();
    const GarageSnapshot local = garages.side(base, false);
    const GarageSnapshot remote = garages.side(base, true);
    // Compared as bytes, so that even fields put in another order in an input would show.
    const std::string localBytes = local.toBytes(), remoteBytes = remote.toBytes();
    // The result is dropped; only what the call does to its two arguments matters here.
    mergeSnapshots(local, remote);
    EXPECT_EQ(local.toBytes(), localBytes);
    EXPECT_EQ(remote.toBytes(), remoteBytes);
}

TEST(RestoreStamp, CloudRowsTheRestoreDidNotBringBackAreDeletedUnlessChangedSince)
{
    // The time of the restore. Cloud rows changed at S or before count as replaced by it; rows
    // changed later do not.
    constexpr qint64 S = T;
    const struct {
        const char* why;
        bool onDevice;
        qint64 cloudAt;
        std::optional<qint64> deviceDeletion;
        // The deletion the device should hold afterwards; empty means none. An earlier deletion at
        // S - 30,000 is raised to S, while one at S + 5000 stays, so the later time stands.
        std::optional<qint64> expected;
    } cases[] = {
        {"missing, stamped at the restore", false, S, std::nullopt, S},
        {"missing, older than the restore", false, S - 60'000, std::nullopt, S},
        {"missing, changed after the restore", false, S + 1000, std::nullopt, std::nullopt},
        {"on the device", true, S - 60'000, std::nullopt, std::nullopt},
        {"deleted earlier on the device", false, S - 60'000, S - 30'000, S},
        {"deleted later on the device", false, S - 60'000, S + 5000, S + 5000},
    };
    for (const auto& c : cases) {
        GarageSnapshot device;
        if (c.onDevice)
            put(device, Table::serviceRecords, serviceRow("s", "c", S));
        if (c.deviceDeletion)
            device.deletions(Table::serviceRecords)["s"] = *c.deviceDeletion;
        const GarageSnapshot cloud = holding({}, Table::serviceRecords, serviceRow("s", "c", c.cloudAt));
        // Changes the device's snapshot in place by adding deletions; the cloud's is only read. It
        // has to run before the merge, which would otherwise bring the missing rows back from the
        // cloud.
        dropWhatRestoreReplaced(device, cloud, S);
        const auto& deleted = device.deletions(Table::serviceRecords);
        EXPECT_EQ(deleted.contains("s") ? std::optional<qint64>(deleted.at("s")) : std::nullopt, c.expected) << c.why;
        // And the merge that follows deletes it everywhere, or brings it back.
        const GarageSnapshot merged = mergeSnapshots(device, cloud);
        // A cloud row at S + 1000 comes back since it is later than S; one at S does not, because
        // a deletion wins in the same second.
        EXPECT_EQ(merged.rows(Table::serviceRecords).contains("s"), c.onDevice || c.cloudAt > S) << c.why;
    }
}

// The number of seeds each property test runs; the lower bound on already merged pairs further
// down is derived from it.
constexpr int propertyCases = 300;

TEST(MergeProperties, TheSameOutcomeWhicheverSideIsLocal)
{
    for (unsigned seed = 1; seed <= propertyCases; ++seed) {
        RandomGarages garages(seed);
        const GarageSnapshot base = garages.base();
        // Even seeds give both sides the second argument true, odd seeds only b, so both pairings
        // are tried.
        const GarageSnapshot a = garages.side(base, seed % 2 == 0);
        const GarageSnapshot b = garages.side(base, true);
        // Compared as outcomes and not as bytes, because rows with the same fields keep the order
        // of the local side.
        ASSERT_EQ(outcome(mergeSnapshots(a, b)), outcome(mergeSnapshots(b, a))) << "seed " << seed;
    }
}

TEST(MergeProperties, MergingAMergeWithItselfChangesNothing)
{
    for (unsigned seed = 1; seed <= propertyCases; ++seed) {
        RandomGarages garages(seed);
        const GarageSnapshot base = garages.base();
        const GarageSnapshot merged = mergeSnapshots(garages.side(base, false), garages.side(base, true));
        // If a merged garage changed when merged again, devices that already agree would go on
        // finding something to upload.
        ASSERT_EQ(mergeSnapshots(merged, merged).toBytes(), merged.toBytes()) << "seed " << seed;
    }
}

// Sides that write the same file merge to either of them, unless the merge still has rows to drop.
TEST(Merge, EqualSidesAreAlreadyMergedOnlyWithNothingLeftToDrop)
{
    // The document points to the service and both point to the car, so nothing here is left to
    // drop. The other cases each add one reason for the merge to act.
    GarageSnapshot clean;
    put(clean, Table::vehicles, carRow("c", T));
    put(clean, Table::serviceRecords, serviceRow("s", "c", T));
    put(clean, Table::documents, documentRow("d", "c", "s", T));
    struct Case {
        const char* what;
        GarageSnapshot garage;
        bool merged;
    };
    const Case cases[] = {
        {"clean", clean, true},
        {"a row that is also deleted", deleting(clean, Table::documents, "d", T + 1000), false},
        {"a row of a deleted car",
         holding(deleting(clean, Table::vehicles, "gone", T), Table::fuelEntries, fuelRow("f", "gone", T)), false},
        {"a document of a deleted service",
         holding(deleting(clean, Table::serviceRecords, "gone", T), Table::documents,
                 documentRow("d2", "c", "gone", T)),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cloud's copy as read from its file: its whole numbers come back unsigned.
        const GarageSnapshot read = GarageSnapshot::fromBytes(c.garage.toBytes());
        EXPECT_TRUE(sameFileText(c.garage, read));
        // Equal text is not enough: in the last three cases both sides still hold a row that a
        // deletion should remove, so the merge has to run and its bytes differ from its input.
        EXPECT_EQ(alreadyMerged(c.garage, read), c.merged);
        EXPECT_EQ(mergeSnapshots(c.garage, read).toBytes() == c.garage.toBytes(), c.merged);
    }
}

TEST(MergeProperties, WhatIsAlreadyMergedIsWhatTheMergeGives)
{
    int alreadyMergedPairs = 0;
    for (unsigned seed = 1; seed <= propertyCases; ++seed) {
        RandomGarages garages(seed);
        const GarageSnapshot base = garages.base();
        const GarageSnapshot a = garages.side(base, false);
        const GarageSnapshot b = garages.side(base, true);
        const GarageSnapshot merged = mergeSnapshots(a, b);
        const GarageSnapshot mergedRead = GarageSnapshot::fromBytes(merged.toBytes());
        // The fourth and fifth pairs set a merge against its own file read back, once from each
        // side. These must count as already merged for every seed.
        const std::pair<const GarageSnapshot*, const GarageSnapshot*> pairs[] = {
            {&a, &b}, {&a, &a}, {&b, &base}, {&merged, &mergedRead}, {&mergedRead, &merged}, {&merged, &b}};
        for (const auto& [local, remote] : pairs) {
            const std::string localBytes = local->toBytes();
            // sameFileText has to give the same answer as writing both files out and comparing
            // them.
            ASSERT_EQ(sameFileText(*local, *remote), localBytes == remote->toBytes()) << "seed " << seed;
            // Only a yes is checked further: it promises that the merge would return the local
            // bytes. A no makes no promise here.
            if (!alreadyMerged(*local, *remote))
                continue;
            ++alreadyMergedPairs;
            ASSERT_EQ(mergeSnapshots(*local, *remote).toBytes(), localBytes) << "seed " << seed;
        }
    }
    // At least every merge with its own file read back.
    EXPECT_GE(alreadyMergedPairs, 2 * propertyCases);
}

TEST(MergeProperties, NoRowIsBothKeptAndDeletedAndNoOrphanIsKept)
{
    for (unsigned seed = 1; seed <= propertyCases; ++seed) {
        RandomGarages garages(seed);
        const GarageSnapshot base = garages.base();
        const GarageSnapshot merged = mergeSnapshots(garages.side(base, true), garages.side(base, true));
        for (Table table : syncedTables())
            for (const auto& [id, row] : merged.rows(table)) {
                ASSERT_FALSE(merged.deletions(table).contains(id)) << "seed " << seed << " " << id;
                // Car rows have no car of their own to look up, so they are left out.
                if (table != Table::vehicles) {
                    // An orphan here is a row whose car has a deletion; a car that is simply not
                    // in the garage does not count.
                    ASSERT_FALSE(merged.deletions(Table::vehicles).contains(row.at("vehicleId").get<std::string>()))
                        << "seed " << seed << " " << id;
                }
                // A document without a service holds a null here, which cannot be read as a
                // string.
                if (table == Table::documents && row.at("serviceId").is_string()) {
                    ASSERT_FALSE(
                        merged.deletions(Table::serviceRecords).contains(row.at("serviceId").get<std::string>()))
                        << "seed " << seed << " " << id;
                }
            }
    }
}

} // namespace
