/*
 * Pins down the text of a sync file: the exact bytes a snapshot is written as, the files that are
 * refused, and what reading keeps or converts. A snapshot built by hand is compared with a fixture
 * byte for byte, in both directions. Tables of cases then cover number forms, the order of ids and
 * when two values count as identical. Small helpers paste files together from raw text, so that
 * malformed input can reach the reader, and random garages check at the end that reading undoes
 * writing.
 */
#include "data/sync/garage_snapshot.h"
#include "data/sync/json_text.h"
#include "random_garage.h"
#include "sync_rows.h"

#include <QFile>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace ulvek;
using namespace ulvek::test;

namespace {

// Throws when the file cannot be opened, so a wrong fixture path fails with its name instead of as
// a comparison with an empty text.
std::string fixture(const char* name)
{
    // Opened below without text mode, so line ends reach the comparison exactly as they are
    // stored.
    QFile file(QStringLiteral(ULVEK_SYNC_FIXTURES "/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("missing fixture ") + name);
    return file.readAll().toStdString();
}

// The garage written out by hand in fixtures/snapshot.json.
GarageSnapshot goldenSnapshot()
{
    // The nickname strings together what a JSON writer has to escape (quote, backslash, control
    // characters) and what it may leave bare (DEL and slash). The model name adds a character
    // outside the basic plane, and the purchase date lies before 1970, so its time is negative.
    GarageSnapshot s;
    put(s, Table::vehicles,
        toJson(Vehicle{.id = "a",
                       .brandId = "volvo",
                       .model = QStringLiteral(u"Zoë 🚗"),
                       .year = 2019,
                       .nickname = QStringLiteral(u"\"\\\b\t\n\f\r\u0001\u001f\u007f/"),
                       .purchaseDate = DateTime::local(-1500),
                       .odometer = 41250,
                       .createdAt = DateTime::local(1'718'000'000'000),
                       .updatedAt = DateTime::local(1'718'000'000'999)}));
    // Inserted out of order: the file lists ids by UTF-16 code units.
    for (const char* id : {"x\uff5e", "b\u00e9", "x\U0001F600", "ab"})
        put(s, Table::vehicles,
            Json{{"id", id},
                 {"brandId", "bmw"},
                 {"model", "M"},
                 {"odometer", 0},
                 {"createdAt", 0},
                 {"updatedAt", 1000}});
    // The gallons are a whole number held as a real, which has to be written as 12.0 to stay a
    // real. Station and notes are explicit nulls, while the four cars above simply leave their
    // optional fields out.
    put(s, Table::fuelEntries,
        Json{{"id", "f1"},
             {"vehicleId", "a"},
             {"fillDate", 1'718'000'000'000},
             {"odometer", 100},
             {"gallons", 12.0},
             {"totalCost", 45.67},
             {"fullTank", true},
             {"station", nullptr},
             {"notes", nullptr},
             {"createdAt", 0},
             {"updatedAt", 7}});
    // The field "future" belongs to no known column and has to survive as it is. Its numbers sit
    // on both sides of the switch to exponents (1e20 and 1e21, 1.5e-6 and 1e-7), and "huge" does
    // not fit a signed 64-bit integer.
    put(s, Table::odometerReadings,
        Json{{"id", "r1"},
             {"vehicleId", "a"},
             {"readingDate", 1'718'000'000'000},
             {"miles", 42},
             {"createdAt", 0},
             {"updatedAt", 5},
             {"future",
              Json{{"ratio", 12.0},
                   {"tiny", 1e-7},
                   {"big", 1e21},
                   {"wide", 1e20},
                   {"small", 1.5e-6},
                   {"third", 0.1},
                   {"neg", -0.0},
                   {"odd", 123456.789},
                   {"list", Json::array({1, 2.5, "\u00e9", nullptr, true, false})},
                   {"huge", std::numeric_limits<std::uint64_t>::max()}}}});
    // Deletions map an id to a time in milliseconds, which may be negative. Ids are given here
    // against their UTF-16 order, and one holds a line feed, so keys need the same sorting and
    // escaping as values.
    s.deletions(Table::vehicles) = {{"c\n", 2000}, {"c", 1000}};
    s.deletions(Table::serviceRecords) = {{"s-\uff5e", 6}, {"s-\U0001F600", 5}};
    s.deletions(Table::odometerReadings) = {{"r0", -1000}};
    return s;
}

// Comparing bytes and not parsed values fixes the order of keys, the spacing, the escapes and the
// form of each number. A deliberate change to any of them needs a new fixture.
TEST(SyncFileText, WritesTheGoldenBytes)
{
    const std::string golden = fixture("snapshot.json");
    EXPECT_EQ(goldenSnapshot().toBytes(), golden);
}

// Equal bytes after a round trip show that nothing in the fixture was dropped or reformatted, the
// unknown field included. The last check reads a number inside that field as a value.
TEST(SyncFileText, ReadsTheGoldenBytesBackToTheSameBytes)
{
    const std::string golden = fixture("snapshot.json");
    const GarageSnapshot read = GarageSnapshot::fromBytes(golden);
    EXPECT_EQ(read.toBytes(), golden);
    EXPECT_EQ(read.rows(Table::odometerReadings).at("r1").at("future").at("ratio").get<double>(), 12.0);
}

// There are two ways to the text, straight from the snapshot and through its JSON object. Both are
// held to the same fixture, so they cannot drift apart.
TEST(SyncFileText, TheJsonObjectWritesAsTheBytes)
{
    std::string written;
    appendJson(written, goldenSnapshot().toJson());
    EXPECT_EQ(written, fixture("snapshot.json"));
}

TEST(SyncFileText, AnEmptySnapshotListsEveryTable)
{
    // Tables without rows or deletions are still listed, in a fixed order. The format and schema
    // numbers are spelled out here, in the default head of file() and in the refusal cases, so
    // raising either number means changing all of these.
    EXPECT_EQ(GarageSnapshot{}.toBytes(),
              R"({"app":"ulvek","format":2,"schema":11,"tables":{"vehicles":[],"service_records":[],)"
              R"("schedule_items":[],"documents":[],"fuel_entries":[],"odometer_readings":[]},"deleted":{)"
              R"("vehicles":{},"service_records":{},"schedule_items":{},"documents":{},"fuel_entries":{},)"
              R"("odometer_readings":{}}})");
}

// A real gets the fewest digits that still read back as the same double: 1234567890123456789.0 is
// written as 1234567890123456800.0, since both name the same double. Whole values keep a ".0" in
// plain form. In these cases plain form reaches from 0.000001 to 1e20, while 1e-7 and 1e21 take an
// exponent.
TEST(SyncFileText, RealsAreShortestAndReadBack)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {12.0, "12.0"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1e20, "100000000000000000000.0"},
        {1e21, "1e+21"},
        {0.000001, "0.000001"},
        {1.5e-6, "0.0000015"},
        {1e-7, "1e-7"},
        {123456.789, "123456.789"},
        {1234567890123456789.0, "1234567890123456800.0"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {0.30000000000000004, "0.30000000000000004"},
    };
    for (const auto& c : cases) {
        std::string out;
        appendJsonReal(out, c.value);
        EXPECT_EQ(out, c.text) << c.text;
        double back = 0;
        std::from_chars(out.data(), out.data() + out.size(), back);
        // Zero and negative zero compare equal here, so the sign of -0.0 is checked by the text
        // comparison alone.
        EXPECT_EQ(back, c.value) << c.text;
    }
    // JSON has no form for NaN or infinity, so writing one has to throw and not produce a text
    // that no reader accepts.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        std::string out;
        EXPECT_THROW(appendJsonReal(out, bad), FormatError);
    }
}

TEST(SyncFileText, IdsCompareByUtf16CodeUnits)
{
    // U+1F600 is the pair D83D DE00 in UTF-16, and D83D is below FF5E. In UTF-8 its first byte F0
    // is above EF, so a plain comparison of the bytes would turn these pairs round.
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"", "a", -1},
        {"a", "ab", -1},
        {"ab", "b", -1},
        {"Z", "a", -1},
        {"z", "\u00e9", -1},
        // Beyond the basic plane comes before U+E000..U+FFFF in UTF-16, after it in UTF-8.
        {"x\U0001F600", "x\uff5e", -1},
        {"\U0001F600", "\U0001F601", -1},
        {"\ud7ff", "\U00010000", -1},
        {"\U0010FFFF", "\ue000", -1},
        {"same", "same", 0},
    };
    // Each pair is compared both ways, and the result has to be exactly -1, 0 or 1, not just of
    // the right sign.
    for (const auto& c : cases) {
        EXPECT_EQ(Utf16Order::compareUtf16(c.a, c.b), c.order) << c.a << " / " << c.b;
        EXPECT_EQ(Utf16Order::compareUtf16(c.b, c.a), -c.order) << c.b << " / " << c.a;
    }
}

TEST(SyncFileText, TheCanonicalTextSortsTheRowsKeys)
{
    // Only the row's own keys are sorted, by UTF-16 code units, which puts U+1F600 before U+FF5E.
    // The nested object keeps "b" before "a", as it was given.
    const Json row{
        {"updatedAt", 3}, {"\U0001F600", 1}, {"id", "x"}, {"\uff5e", 2}, {"nested", Json{{"b", 1}, {"a", 2}}}};
    EXPECT_EQ(canonicalJson(row),
              "{\"id\":\"x\",\"nested\":{\"b\":1,\"a\":2},\"updatedAt\":3,"
              "\"\U0001F600\":1,\"\uff5e\":2}");
}

// Pastes the parts together without checking them, so a case can hold text that no JSON writer
// would produce. With file("{}") the result is a current file with no rows: format 2, schema 11,
// and empty tables and deletions.
std::string file(const std::string& tables, const std::string& deleted = "{}",
                 const std::string& head = R"("app":"ulvek","format":2,"schema":11)")
{
    return "{" + head + ",\"tables\":" + tables + ",\"deleted\":" + deleted + "}";
}

// A fill-up row in a file, its fields given as raw JSON texts; an empty text leaves the field out.
std::string fuelFile(const std::vector<std::pair<std::string, std::string>>& changes)
{
    // These fields alone make a row that reads, as the case "a fill-up that reads" confirms. The
    // gallons are given as 2, without a fraction, which a real column accepts.
    std::vector<std::pair<std::string, std::string>> fields = {
        {"id", "\"f\""},  {"vehicleId", "\"c\""}, {"fillDate", "0"},  {"odometer", "1"},
        {"gallons", "2"}, {"fullTank", "true"},   {"createdAt", "0"}, {"updatedAt", "1000"}};
    // A change to a listed field replaces its text in place, and any other key is added at the
    // end. So "odometer" with 12.5 spoils the existing field, while "station" with 5 adds one of
    // the wrong kind.
    for (const auto& [key, text] : changes) {
        const auto at = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == key; });
        if (at == fields.end())
            fields.emplace_back(key, text);
        else
            at->second = text;
    }
    // The comma is written before a field once the row has some text, so leaving out any field,
    // even the first, leaves no stray comma.
    std::string row;
    for (const auto& [key, text] : fields)
        if (!text.empty())
            row += (row.empty() ? "" : ",") + ("\"" + key + "\":" + text);
    return file("{\"fuel_entries\":[{" + row + "}]}");
}

// A car whose id is the given JSON text, otherwise whole.
std::string carFile(const std::string& id)
{
    return file(R"({"vehicles":[{"id":")" + id +
                R"(","brandId":"bmw","model":"M","odometer":0,"createdAt":0,)"
                R"("updatedAt":1}]})");
}

// How a read should end: without an exception, with NotASyncFile, or with NewerSyncFile.
enum class Refusal { none, damaged, newer };

// Whole rows among them show that each refused one fails for the one thing it changes.
TEST(SyncFileText, ValuesAreIdenticalWhenTheyWriteTheSameText)
{
    // A number parsed from text may be held in another number type than one made in code, and that
    // must not make them differ. The largest unsigned value has the same 64 bits as -1, so
    // comparing after a cast would wrongly call those two identical.
    const Json parsed = Json::parse(R"([5, 18446744073709551615, 2.0, -0.0])");
    struct Case {
        const char* what;
        Json a;
        Json b;
        bool identical;
    };
    const Case cases[] = {
        {"a whole number read from a text and one of a row", parsed[0], Json(std::int64_t(5)), true},
        {"the same number either way round", Json(std::int64_t(5)), parsed[0], true},
        {"a negative number and a large unsigned one", Json(std::int64_t(-1)), parsed[1], false},
        {"a whole real and an integer", parsed[2], Json(std::int64_t(2)), false},
        {"zero and negative zero", parsed[3], Json(0.0), false},
        {"the same keys in another order", Json::parse(R"({"a":1,"b":2})"), Json::parse(R"({"b":2,"a":1})"), false},
        {"nested numbers read and made", Json::parse(R"({"a":[1,{"b":2}]})"),
         Json{{"a", Json::array({std::int64_t(1), Json{{"b", std::int64_t(2)}}})}}, true},
    };
    // The written texts decide what identical means, and identicalJson has to give the same answer
    // as comparing them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string left, right;
        appendJson(left, c.a);
        appendJson(right, c.b);
        EXPECT_EQ(left == right, c.identical);
        EXPECT_EQ(identicalJson(c.a, c.b), c.identical);
    }
}

TEST(SyncFileRead, RefusesWhatIsNoSyncFileOfThisVersion)
{
    // A missing or different app makes a file damaged. With the right app, a format that is
    // missing or not a whole number, such as 2.0 or "2", counts as newer, as does schema 11.0. The
    // numeric cases sit just past their limits: 9223372036854775808 is 2^63, one more than int64
    // holds, and 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold.
    const struct {
        const char* why;
        std::string bytes;
        Refusal refusal;
    } cases[] = {
        {"not JSON", "{\"app\":", Refusal::damaged},
        {"empty", "", Refusal::damaged},
        {"bad UTF-8", "{\"app\":\"ulv\xff\"}", Refusal::damaged},
        {"a car that reads", carFile("c"), Refusal::none},
        {"an overlong UTF-8 form", carFile("\xC0\xAF"), Refusal::damaged},
        {"a surrogate in UTF-8", carFile("\xED\xA0\x80"), Refusal::damaged},
        {"a lone surrogate escape", carFile("\\ud800"), Refusal::damaged},
        {"byte-order mark", "\xEF\xBB\xBF" + file("{}"), Refusal::damaged},
        {"not an object", "[]", Refusal::damaged},
        {"another program", file("{}", "{}", R"("app":"other","format":2)"), Refusal::damaged},
        {"no app", file("{}", "{}", R"("format":2)"), Refusal::damaged},
        {"format 3", file("{}", "{}", R"("app":"ulvek","format":3)"), Refusal::newer},
        {"no format", file("{}", "{}", R"("app":"ulvek","schema":11)"), Refusal::newer},
        {"format 2.0", file("{}", "{}", R"("app":"ulvek","format":2.0)"), Refusal::newer},
        {"format as text", file("{}", "{}", R"("app":"ulvek","format":"2")"), Refusal::newer},
        {"format beyond int64", file("{}", "{}", R"("app":"ulvek","format":18446744073709551615)"), Refusal::newer},
        {"schema 12", file("{}", "{}", R"("app":"ulvek","format":2,"schema":12)"), Refusal::newer},
        {"schema 11.0", file("{}", "{}", R"("app":"ulvek","format":2,"schema":11.0)"), Refusal::newer},
        {"tables as a list", file("[]"), Refusal::damaged},
        {"deleted as a list", file("{}", "[]"), Refusal::damaged},
        {"a table as an object", file(R"({"vehicles":{}})"), Refusal::damaged},
        {"a row as a list", file(R"({"vehicles":[[]]})"), Refusal::damaged},
        {"a deletion as a text", file("{}", R"({"vehicles":{"a":"1000"}})"), Refusal::damaged},
        {"deletions as a list", file("{}", R"({"vehicles":[1000]})"), Refusal::damaged},
        {"a fill-up that reads", fuelFile({}), Refusal::none},
        {"no updatedAt", fuelFile({{"updatedAt", ""}}), Refusal::damaged},
        {"updatedAt as a text", fuelFile({{"updatedAt", "\"1000\""}}), Refusal::damaged},
        {"id as a number", file(R"({"vehicles":[{"id":1,"updatedAt":1}]})"), Refusal::damaged},
        {"a known field of the wrong kind", fuelFile({{"station", "5"}}), Refusal::damaged},
        {"a required field missing",
         file(R"({"vehicles":[{"id":"c","model":"M","odometer":0,"createdAt":0,)"
              R"("updatedAt":1}]})"),
         Refusal::damaged},
        {"a real in an integer column", fuelFile({{"odometer", "12.5"}}), Refusal::damaged},
        {"a real beyond int64 in an integer column", fuelFile({{"odometer", "1e19"}}), Refusal::damaged},
        {"an integer beyond int64 in an integer column", fuelFile({{"odometer", "9223372036854775808"}}),
         Refusal::damaged},
        {"NaN as a text", fuelFile({{"gallons", "\"NaN\""}}), Refusal::damaged},
        {"infinity as a text date", fuelFile({{"fillDate", "\"Infinity\""}}), Refusal::damaged},
        {"a number too large for a double", fuelFile({{"gallons", "1e400"}}), Refusal::damaged},
        {"updatedAt beyond 2^53", fuelFile({{"updatedAt", "9007199254740993"}}), Refusal::damaged},
        {"updatedAt as a real", fuelFile({{"updatedAt", "1000.5"}}), Refusal::damaged},
        {"a deletion beyond int64", file("{}", R"({"vehicles":{"a":1e300}})"), Refusal::damaged},
        {"a deletion beyond 2^53", file("{}", R"({"vehicles":{"a":9007199254740993}})"), Refusal::damaged},
        {"nested too deep", fuelFile({{"future", std::string(80, '[') + std::string(80, ']')}}), Refusal::damaged},
    };
    // Reading without an exception is right only for the cases marked none. An exception of any
    // other type fails even a case that should be refused, so an error of the JSON parser may not
    // escape from fromBytes as it is.
    for (const auto& c : cases) {
        try {
            GarageSnapshot::fromBytes(c.bytes);
            EXPECT_EQ(c.refusal, Refusal::none) << c.why << ": read";
        } catch (const NewerSyncFile& error) {
            EXPECT_EQ(c.refusal, Refusal::newer) << c.why;
            EXPECT_STREQ(error.what(),
                         "Your garage was synced from a newer version of Ulvek. Update Ulvek on "
                         "this device to keep syncing.");
        } catch (const NotASyncFile& error) {
            EXPECT_EQ(c.refusal, Refusal::damaged) << c.why;
            EXPECT_STREQ(error.what(), "This is not an Ulvek sync file.");
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.why << ": " << error.what();
        }
    }
}

TEST(SyncFileRead, AcceptsOlderFilesAndWhatItDoesNotKnow)
{
    // Each of these has to equal an empty snapshot. Null stands for missing, and formats or
    // schemas below the current ones are accepted, even negative ones. Unknown tables are dropped
    // without a look at their contents: a list holding 5 is no list of rows, yet it does no harm
    // under "cars". Unknown fields within a row are kept instead, as the next test shows.
    const struct {
        const char* why;
        std::string bytes;
    } cases[] = {
        {"format 1", file("{}", "{}", R"("app":"ulvek","format":1)")},
        {"format 0, no schema", file("{}", "{}", R"("app":"ulvek","format":0)")},
        {"a negative format and schema", file("{}", "{}", R"("app":"ulvek","format":-1,"schema":-4)")},
        {"schema 0", file("{}", "{}", R"("app":"ulvek","format":2,"schema":0)")},
        {"null schema", file("{}", "{}", R"("app":"ulvek","format":2,"schema":null)")},
        {"no tables or deletions", R"({"app":"ulvek","format":2})"},
        {"null tables and deletions", file("null", "null")},
        {"null table lists", file(R"({"vehicles":null})", R"({"vehicles":null})")},
        {"unknown keys and tables",
         R"({"extra":[1],"app":"ulvek","format":2,"tables":{"cars":[5]},"deleted":{"cars":"x"}})"},
    };
    // The exception is caught inside the loop, so one refused case is reported by name and the
    // others still run.
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(GarageSnapshot::fromBytes(c.bytes), GarageSnapshot{}) << c.why;
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.why << ": " << error.what();
        }
    }
}

TEST(SyncFileRead, KeepsUnknownFieldsAndTheLastRowOfAnId)
{
    // Both rows have the same id and the same updatedAt, so the choice rests on their place in the
    // list and not on their times. The later row replaces the earlier one.
    const GarageSnapshot s = GarageSnapshot::fromBytes(file(
        R"({"vehicles":[{"id":"c","brandId":"bmw","model":"First","odometer":0,"createdAt":0,"updatedAt":1},)"
        R"({"id":"c","brandId":"bmw","model":"Second","odometer":0,"createdAt":0,"updatedAt":1,"tint":{"r":0.5}}]})"));
    ASSERT_EQ(s.rows(Table::vehicles).size(), 1u);
    const Json& row = s.rows(Table::vehicles).at("c");
    EXPECT_EQ(row.at("model"), "Second");
    EXPECT_EQ(row.at("tint").at("r").get<double>(), 0.5);
    // Missing fields that may be null stay missing: the row is carried as it came.
    EXPECT_FALSE(row.contains("vin"));
}

// Up to the last date the program holds.
TEST(SyncFileRead, CutsDeletionTimesToWholeMilliseconds)
{
    // Cutting goes towards zero, so -1500.9 becomes -1500, where rounding down would give -1501.
    // The outer times, 8.64e15 either way, are still below 2^53 (about 9.007e15), so a double
    // holds them exactly.
    const GarageSnapshot s =
        GarageSnapshot::fromBytes(file("{}",
                                       R"({"documents":{"a":1500.9,"b":-1500.9,"c":8640000000000000,)"
                                       R"("d":-8640000000000000}})"));
    EXPECT_EQ(
        s.deletions(Table::documents),
        (SnapshotDeletions{{"a", 1500}, {"b", -1500}, {"c", 8'640'000'000'000'000}, {"d", -8'640'000'000'000'000}}));
}

TEST(SyncFileRead, PutsDatesWrittenAsTextsInMilliseconds)
{
    // The column decides whether a text is taken as a date, not the look of the text. Both a "T"
    // and a space may stand between day and time. With 09:00 in New York being 13:00 UTC, the
    // fill-up comes 45 minutes and 7.25 seconds before createdAt, which is the 2,707,250 ms
    // between the two numbers expected below.
    const GarageSnapshot s = GarageSnapshot::fromBytes(fuelFile({{"createdAt", "\"2024-05-01T13:45:07.250Z\""},
                                                                 {"fillDate", "\"2024-05-01 09:00:00\""},
                                                                 {"notes", "\"2024-05-01T13:45:07Z\""}}));
    const Json& row = s.rows(Table::fuelEntries).at("f");
    EXPECT_EQ(row.at("createdAt"), 1'714'571'107'250);
    // A text without a zone is a local time (the tests run in New York, four hours behind UTC in May).
    EXPECT_EQ(row.at("fillDate"), 1'714'568'400'000);
    // A text field that looks like a date stays a text.
    EXPECT_EQ(row.at("notes"), "2024-05-01T13:45:07Z");
}

TEST(SyncFileProperties, WhatIsWrittenReadsBackToTheSameBytes)
{
    // The seeds are fixed, so a failure comes back on the next run and its message names the seed
    // to replay. Comparing the snapshots catches a lost or altered value, and comparing the bytes
    // also catches a change in how it is written. The first failing seed ends the test.
    for (unsigned seed = 1; seed <= 300; ++seed) {
        RandomGarages garages(seed);
        const GarageSnapshot garage = garages.side(garages.base(), true);
        const std::string bytes = garage.toBytes();
        const GarageSnapshot read = GarageSnapshot::fromBytes(bytes);
        ASSERT_EQ(read, garage) << "seed " << seed;
        ASSERT_EQ(read.toBytes(), bytes) << "seed " << seed;
    }
}

} // namespace
