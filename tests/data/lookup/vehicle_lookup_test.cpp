/*
 * Checks that VIN decoding and recall look-ups turn NHTSA answers into cars, recalls or one of six
 * failure kinds. The first tests call the parsing, formatting and address functions directly with
 * hand-made bodies. The Nhtsa fixture's tests then run decodeVin and checkRecalls over HTTP
 * against a fake server, whose answers a test sets before the call and whose recorded requests it
 * reads afterwards. Because those records pile up within a test, loops that count requests clear
 * them first. The last test swaps the fetch function itself, so it needs no server.
 */
#include "data/lookup/vehicle_lookup.h"
#include "support/async.h"
#include "support/fake_nhtsa.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

using namespace ulvek;
using namespace ulvek::test;
using namespace std::chrono_literals;
using Json = FakeNhtsa::Json;
using Kind = LookupException::Kind;

namespace {

// Gives failure messages a readable name, since the expectations compare an optional enum. An
// empty optional means that no LookupException was caught and prints as "none".
const char* kindName(std::optional<Kind> kind)
{
    if (!kind)
        return "none";
    switch (*kind) {
    case Kind::InvalidVin:
        return "InvalidVin";
    case Kind::Unreadable:
        return "Unreadable";
    case Kind::UnknownVin:
        return "UnknownVin";
    case Kind::Unreachable:
        return "Unreachable";
    case Kind::NotAnswering:
        return "NotAnswering";
    case Kind::NoYear:
        return "NoYear";
    }
    // Reached only by a value that matches no case above. A new kind needs its own case, or its
    // failures print as "?".
    return "?";
}

// The kind of the look-up's failure; one that succeeds fails the test. Anything but a LookupException
// escapes, and fails the test as an uncaught exception.
template<class T>
std::optional<Kind> failureOf(QCoro::Task<T>&& task)
{
    // Awaiting the task is what brings an exception from inside the coroutine out to this catch.
    // The task is moved because a QCoro task cannot be copied, so the caller's task is used up
    // afterwards.
    try {
        awaitTask(std::move(task));
        // ADD_FAILURE records the failure but does not leave the function. Control goes on to
        // return nullopt, so the caller's comparison with a kind fails as well and prints "none".
        ADD_FAILURE() << "Expected a LookupException";
    } catch (const LookupException& error) {
        return error.kind();
    }
    return std::nullopt;
}

// The synchronous twin of failureOf, for the parsers that throw directly. What the callable
// returns is dropped, so it suits only cases where the exception is the result.
template<class F>
std::optional<Kind> parseFailure(F&& parse)
{
    try {
        parse();
        ADD_FAILURE() << "Expected a LookupException";
    } catch (const LookupException& error) {
        return error.kind();
    }
    return std::nullopt;
}

// Builds a decoder answer with one record, starting from the fake's blank record and laying the
// given fields over it. A test therefore names only the fields it is about, and an empty object
// leaves the blank record as it is.
QString decoderBody(const Json& fields)
{
    Json result = FakeNhtsa::blankResult(QStringLiteral("1HGCM82633A004352"));
    // Values are copied as JSON, not as text, so a case can put a number, null, list or object
    // where the decoder would normally send a string.
    for (const auto& [key, value] : fields.items())
        result[key] = value;
    // Json::array makes the one-element list explicit. A bare brace list around a single Json
    // value could be taken as a copy of that value instead of a list holding it.
    return QString::fromStdString(Json{{"Count", 1}, {"Results", Json::array({result})}}.dump());
}

// Keeps the order of the recalls, so comparing the result with a list checks the sorting and the
// number of entries at once.
std::vector<QString> campaigns(const std::vector<Recall>& recalls)
{
    std::vector<QString> numbers;
    for (const Recall& recall : recalls)
        numbers.push_back(recall.campaignNumber);
    return numbers;
}

} // namespace

// The texts are compared in full because users read them. Changing the wording of a message means
// changing it here too.
TEST(VehicleLookup, TheSixMessagesAreTheFixedTexts)
{
    const std::pair<Kind, const char*> cases[] = {
        {Kind::InvalidVin, "A VIN is 17 letters and numbers, without I, O or Q."},
        {Kind::Unreadable, "NHTSA's website sent an answer the app couldn't read. Try again later."},
        {Kind::UnknownVin,
         "NHTSA doesn't know this VIN. Check it for typos; it's on the dashboard by the windshield "
         "and on your registration."},
        {Kind::Unreachable, "Couldn't reach NHTSA's website. Check your internet connection and try again."},
        {Kind::NotAnswering, "NHTSA's website isn't answering right now. Try again later."},
        {Kind::NoYear, "Add the year or the VIN to this car (pencil icon) to check recalls."},
    };
    for (const auto& [kind, message] : cases)
        EXPECT_EQ(LookupException(kind).message(), QString::fromUtf8(message));
    EXPECT_STREQ(StatusCodeException(503).what(), "HTTP 503");
}

// Surrounding white space and lower case are accepted, while white space inside is not. The
// rejected entries with a space, a hyphen or an É are all 17 characters long once read from UTF-8,
// so they fail for the character and not for the length.
TEST(VehicleLookup, ValidVins)
{
    const std::pair<const char*, bool> cases[] = {
        {"1HGCM82633A004352", true},   {"  1hgcm82633a004352\t", true}, // trimmed and upper-cased
        {"5YJ3E1EB0MF000001", true},   {"1HGCM82633A00435", false},     // 16
        {"1HGCM82633A0043521", false},                                  // 18
        {"1HGCM82633AO04352", false},                                   // O
        {"1HGCM82633AQ04352", false},                                   // Q
        {"1HGCM82633AI04352", false},                                   // I
        {"1HGCM 2633A004352", false},  {"1HGCM82633A00435-", false},    {"1HGCM82633A00435É", false}, {"", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(isValidVin(QString::fromUtf8(text)), valid) << text;
}

// A hyphen, space or tab starts a new word and is itself kept, as in "MERCEDES-BENZ". A digit does
// not start one: "RAV4" becomes "Rav4", and "150" stays. Mixed case such as "McLaren" must
// survive, so lower-casing everything after the first letter would break it. "Ë" shows that
// letters outside ASCII are lowered too.
TEST(VehicleLookup, TitleCase)
{
    const std::pair<const char*, const char*> cases[] = {
        {"MERCEDES-BENZ", "Mercedes-Benz"},
        {"CR-V", "Cr-V"},
        {"F-150", "F-150"},
        {"Model 3", "Model 3"},
        {"HONDA", "Honda"},
        {"LAND ROVER", "Land Rover"},
        {"", ""},
        {"3 SERIES", "3 Series"},
        {"RAV4 HYBRID\tXLE", "Rav4 Hybrid\tXle"},
        {"McLaren", "McLaren"},
        {"CITROËN", "Citroën"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(titleCase(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;
}

// Several expectations depend on an order of choice. Trim wins over Series, which is used only
// when Trim has no value: "Not Applicable" with Series "EX" gives "EX", but "Lariat" with "F-150"
// stays "Lariat". "Automated Manual Transmission" contains "Manual" and must still give
// "Automatic". "PHEV" contains "HEV" and must still give "Plug-in hybrid", so the longer term has
// to be ruled out first.
TEST(VehicleLookup, DecoderFieldsBecomeTheCarFormsValues)
{
    struct Case {
        // Only the fields that differ from the blank record.
        Json fields;
        // Members left out keep their defaults, and the whole struct is compared. A value that
        // turns up in an unlisted member therefore fails the case.
        VinInfo expected;
    };
    // The engine text is built from the parts that can be used. A displacement of "2.998832712" is
    // rounded to one decimal and gives "3.0L", "0" gives no displacement, and "4.0" is not
    // accepted as a cylinder count. A year such as "20x9" gives no year rather than its leading
    // digits. Fuel, transmission and drive texts that match no known group, such as "Direct
    // Drive", "4x2" or "6x6", leave the member empty instead of passing the raw text on.
    const Case cases[] = {
        {{{"Make", "HONDA"}, {"Model", "Civic"}, {"ModelYear", "2019"}},
         {.make = QStringLiteral("HONDA"), .model = QStringLiteral("Civic"), .year = 2019}},
        {{{"Make", "  HONDA "}, {"Model", ""}, {"ModelYear", ""}, {"Trim", "Not Applicable"}, {"Series", "EX"}},
         {.make = QStringLiteral("HONDA"), .trim = QStringLiteral("EX")}},
        {{{"Make", "FORD"}, {"ModelYear", "20x9"}, {"Trim", "Lariat"}, {"Series", "F-150"}},
         {.make = QStringLiteral("FORD"), .trim = QStringLiteral("Lariat")}},
        // Values that are no texts are read in their JSON form.
        {{{"Make", "KIA"}, {"ModelYear", 2020}, {"EngineCylinders", 4}, {"DisplacementL", 2.5}},
         {.make = QStringLiteral("KIA"), .year = 2020, .engine = QStringLiteral("2.5L 4-cylinder")}},
        {{{"Make", "KIA"}, {"DisplacementL", "2.998832712"}, {"EngineCylinders", "6"}},
         {.make = QStringLiteral("KIA"), .engine = QStringLiteral("3.0L 6-cylinder")}},
        {{{"Make", "KIA"}, {"DisplacementL", "1.6"}},
         {.make = QStringLiteral("KIA"), .engine = QStringLiteral("1.6L")}},
        {{{"Make", "KIA"}, {"EngineCylinders", "4"}, {"DisplacementL", "0"}},
         {.make = QStringLiteral("KIA"), .engine = QStringLiteral("4-cylinder")}},
        {{{"Make", "KIA"}, {"EngineCylinders", "4.0"}, {"DisplacementL", "n/a"}}, {.make = QStringLiteral("KIA")}},
        {{{"Make", "TESLA"},
          {"FuelTypePrimary", "Electric"},
          {"ElectrificationLevel", "BEV (Battery Electric Vehicle)"}},
         {.make = QStringLiteral("TESLA"), .fuelType = QStringLiteral("Electric")}},
        {{{"Make", "TOYOTA"},
          {"FuelTypePrimary", "Gasoline"},
          {"ElectrificationLevel", "Strong HEV (Hybrid Electric Vehicle)"}},
         {.make = QStringLiteral("TOYOTA"), .fuelType = QStringLiteral("Hybrid")}},
        {{{"Make", "TOYOTA"},
          {"FuelTypePrimary", "Gasoline"},
          {"ElectrificationLevel", "PHEV (Plug-in Hybrid Electric Vehicle)"}},
         {.make = QStringLiteral("TOYOTA"), .fuelType = QStringLiteral("Plug-in hybrid")}},
        {{{"Make", "FORD"}, {"FuelTypePrimary", "Gasoline"}, {"FuelTypeSecondary", "Ethanol (E85)"}},
         {.make = QStringLiteral("FORD"), .fuelType = QStringLiteral("Flex fuel")}},
        {{{"Make", "FORD"}, {"FuelTypePrimary", "Flexible Fuel Vehicle (FFV)"}},
         {.make = QStringLiteral("FORD"), .fuelType = QStringLiteral("Flex fuel")}},
        {{{"Make", "RAM"}, {"FuelTypePrimary", "Diesel"}},
         {.make = QStringLiteral("RAM"), .fuelType = QStringLiteral("Diesel")}},
        {{{"Make", "NISSAN"}, {"FuelTypePrimary", " ELECTRIC "}},
         {.make = QStringLiteral("NISSAN"), .fuelType = QStringLiteral("Electric")}},
        // Compared case-sensitively: a lower-case level is no electrification.
        {{{"Make", "X"}, {"FuelTypePrimary", "Gasoline"}, {"ElectrificationLevel", "mild hev"}},
         {.make = QStringLiteral("X"), .fuelType = QStringLiteral("Gasoline")}},
        {{{"Make", "X"}, {"FuelTypePrimary", "Compressed Natural Gas (CNG)"}}, {.make = QStringLiteral("X")}},
        {{{"Make", "X"}, {"TransmissionStyle", "Automated Manual Transmission (AM)"}},
         {.make = QStringLiteral("X"), .transmission = QStringLiteral("Automatic")}},
        {{{"Make", "X"}, {"TransmissionStyle", "Continuously Variable Transmission (CVT)"}},
         {.make = QStringLiteral("X"), .transmission = QStringLiteral("CVT")}},
        {{{"Make", "X"}, {"TransmissionStyle", "Dual-Clutch Transmission (DCT)"}},
         {.make = QStringLiteral("X"), .transmission = QStringLiteral("Dual-clutch")}},
        {{{"Make", "X"}, {"TransmissionStyle", "Manual/Standard"}},
         {.make = QStringLiteral("X"), .transmission = QStringLiteral("Manual")}},
        {{{"Make", "X"}, {"TransmissionStyle", "Automatic"}},
         {.make = QStringLiteral("X"), .transmission = QStringLiteral("Automatic")}},
        {{{"Make", "X"}, {"TransmissionStyle", "Electronic Continuously"}},
         {.make = QStringLiteral("X"), .transmission = QStringLiteral("CVT")}},
        {{{"Make", "X"}, {"TransmissionStyle", "Direct Drive"}}, {.make = QStringLiteral("X")}},
        {{{"Make", "X"}, {"DriveType", "4WD/4-Wheel Drive/4x4"}},
         {.make = QStringLiteral("X"), .drivetrain = QStringLiteral("4WD")}},
        {{{"Make", "X"}, {"DriveType", "4x2"}}, {.make = QStringLiteral("X")}},
        {{{"Make", "X"}, {"DriveType", "AWD/All-Wheel Drive"}},
         {.make = QStringLiteral("X"), .drivetrain = QStringLiteral("AWD")}},
        {{{"Make", "X"}, {"DriveType", "FWD/Front-Wheel Drive"}},
         {.make = QStringLiteral("X"), .drivetrain = QStringLiteral("FWD")}},
        {{{"Make", "X"}, {"DriveType", "RWD/ Rear-Wheel Drive"}},
         {.make = QStringLiteral("X"), .drivetrain = QStringLiteral("RWD")}},
        {{{"Make", "X"}, {"DriveType", "Part-time 4x4"}},
         {.make = QStringLiteral("X"), .drivetrain = QStringLiteral("4WD")}},
        {{{"Make", "X"}, {"DriveType", "Full all-wheel"}},
         {.make = QStringLiteral("X"), .drivetrain = QStringLiteral("AWD")}},
        {{{"Make", "X"}, {"DriveType", "6x6"}}, {.make = QStringLiteral("X")}},
        // A list or object where a text belongs is no value.
        {{{"Make", "X"}, {"Model", Json::array({"A"})}, {"Trim", Json::object()}}, {.make = QStringLiteral("X")}},
    };
    for (const Case& c : cases) {
        // Adds the input fields to a failure's output, since the comparison alone would show only
        // the two results.
        SCOPED_TRACE(c.fields.dump());
        EXPECT_EQ(parseVinDecode(decoderBody(c.fields)), c.expected);
    }
}

// The answer must be an object whose "Results" is a list that starts with an object. An empty list
// counts as Unreadable, not as UnknownVin, and so does an empty body, which parseRecalls accepts
// as no recalls.
TEST(VehicleLookup, ADecoderAnswerOfAnotherShapeIsUnreadable)
{
    const char* bodies[] = {
        "",
        "<html><body>Service Unavailable</body></html>",
        "[]",
        R"("Results")",
        R"({"Count":0})",
        R"({"Results":null})",
        R"({"Results":{}})",
        R"({"Count":0,"Message":"","Results":[]})",
        R"({"Results":["HONDA"]})",
        R"({"Results":[{"Make":"HONDA"})", // cut short
    };
    for (const char* body : bodies) {
        // The parsed value is of no interest here, so the lambda drops it and only the exception's
        // kind is kept.
        const auto kind = parseFailure([&] { parseVinDecode(QString::fromUtf8(body)); });
        EXPECT_EQ(kind, Kind::Unreadable) << body << ": " << kindName(kind);
    }
}

TEST(VehicleLookup, AnAnswerNestedTooDeepOrTooLongIsUnreadable)
{
    // The brackets are balanced, so this is valid JSON that only its depth of 100,000 rules out. A
    // parser that recurses once per level could run out of stack on it, which would end the whole
    // test program instead of failing one case.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    // Leading spaces are allowed in JSON, so this body would parse if it were shorter. The padding
    // alone fills maxAnswerBytes, and the record after it takes the body over the limit.
    const std::string tooLong = std::string(std::size_t(maxAnswerBytes), ' ') + R"({"Results":[{"Make":"HONDA"}]})";
    // The deep value sits in a field between readable ones, so these answers have the expected
    // outer shape and are refused for the nesting alone.
    const std::pair<const char*, std::string> bodies[] = {
        {"decoder, deep", R"({"Results":[{"Make":"HONDA","Trim":)" + deep + R"(,"Model":"Accord"}]})"},
        {"decoder, too long", tooLong},
        {"recalls, deep", R"({"results":[{"Component":)" + deep + R"(,"Summary":"s"}]})"},
        {"recalls, too long", std::string(std::size_t(maxAnswerBytes), ' ') + R"({"results":[]})"},
    };
    for (const auto& [what, body] : bodies) {
        const QString text = QString::fromStdString(body);
        const auto kind = parseFailure([&] {
            // The label also picks the parser: one that starts with "decoder" goes to
            // parseVinDecode, any other to parseRecalls. Keep the prefix when renaming or adding a
            // case.
            if (std::string_view(what).starts_with("decoder"))
                parseVinDecode(text);
            else
                parseRecalls(text);
        });
        EXPECT_EQ(kind, Kind::Unreadable) << what << ": " << kindName(kind);
    }
}

// The date is taken from the digits as written, without converting the moment to another zone.
// "2024-03-02T00:00:00Z" is 19:00 on 1 March in New York, yet 2 March is expected. The compact
// form "20240302T010000Z" follows the same rule.
TEST(VehicleLookup, AReportDateWithATimeAndZoneIsTheDayWritten)
{
    // The tests run in New York, where midnight UTC is still the day before.
    const std::pair<const char*, QDate> dates[] = {
        {"2024-03-02T00:00:00Z", QDate(2024, 3, 2)},      {"2024-03-02T23:30:00+09:00", QDate(2024, 3, 2)},
        {"2024-03-02T23:30:00-05:00", QDate(2024, 3, 2)}, {"2024-03-02", QDate(2024, 3, 2)},
        {"20240302T010000Z", QDate(2024, 3, 2)},
    };
    for (const auto& [text, expected] : dates) {
        // The entry holds nothing but the date, so this also relies on a recall being kept when
        // its campaign number and texts are missing.
        const Json body{{"results", Json::array({Json{{"ReportReceivedDate", text}}})}};
        const auto recalls = parseRecalls(QString::fromStdString(body.dump()));
        // ASSERT stops the test here, because indexing an empty vector on the next line would be
        // undefined behaviour.
        ASSERT_EQ(recalls.size(), 1u);
        EXPECT_EQ(recalls[0].reportDate, expected) << text;
    }
}

// "Not Applicable", blanks and null all count as no value. A model year does not help: the second
// record has 2003 but neither make nor model, and is still UnknownVin.
TEST(VehicleLookup, ADecoderThatKnowsNeitherMakeNorModelDoesNotKnowTheVin)
{
    // The empty object adds no field at all, so it tests the fake's blank record itself.
    for (const Json& fields : {Json{{"Make", "Not Applicable"}, {"Model", "  "}},
                               Json{{"Make", nullptr}, {"ModelYear", "2003"}}, Json::object()}) {
        const auto kind = parseFailure([&] { parseVinDecode(decoderBody(fields)); });
        EXPECT_EQ(kind, Kind::UnknownVin) << fields.dump() << ": " << kindName(kind);
    }
    // One of the two is enough.
    EXPECT_EQ(parseVinDecode(decoderBody({{"Model", "Accord"}})).model, QStringLiteral("Accord"));
}

// The order is year, make, model, trim, with single spaces between the parts that exist and none
// for those that don't. Only the make is put into title case; "GLC 300 4MATIC" must stay as it is.
TEST(VehicleLookup, TheLabelJoinsWhatIsPresent)
{
    // The extra parentheses are needed because the preprocessor does not treat braces as grouping.
    // Without them, the commas between the members would split the value into several macro
    // arguments.
    EXPECT_EQ((VinInfo{.make = QStringLiteral("MERCEDES-BENZ"),
                       .model = QStringLiteral("GLC 300"),
                       .year = 2021,
                       .trim = QStringLiteral("4MATIC")})
                  .label(),
              QStringLiteral("2021 Mercedes-Benz GLC 300 4MATIC"));
    EXPECT_EQ((VinInfo{.make = QStringLiteral("Tesla"), .model = QStringLiteral("Model 3")}).label(),
              QStringLiteral("Tesla Model 3"));
    EXPECT_EQ((VinInfo{.year = 2003}).label(), QStringLiteral("2003"));
    // Qt treats a null and an empty string as equal, so this accepts either one.
    EXPECT_EQ(VinInfo{}.label(), QString());
}

// Mixes dated and undated recalls in an order that is not sorted, so both the reading of the dates
// and the sorting are tested. The string entry is skipped, and seven recalls come back from eight
// entries whatever "Count" says.
TEST(VehicleLookup, RecallsAreReadAndSortedNewestFirst)
{
    // Three recalls end up undated for different reasons: U1 has a text that is no supported date,
    // U2 has no date field, and U3 names 31 February. The sort must not reorder them among
    // themselves, so it has to be stable or to compare their positions.
    const Json body{{"Count", 6},
                    {"results",
                     Json::array({
                         Json{{"NHTSACampaignNumber", "U1"}, {"ReportReceivedDate", "January 2024"}},
                         Json{{"NHTSACampaignNumber", " A "},
                              {"ReportReceivedDate", "24/01/2024"},
                              {"Component", " BRAKES "},
                              {"Summary", "s"},
                              {"Consequence", "c"},
                              {"Remedy", "r"},
                              {"parkIt", true},
                              {"parkOutSide", "true"}},
                         "not an object",
                         Json{{"NHTSACampaignNumber", "B"},
                              {"ReportReceivedDate", "2024-01-25"},
                              {"parkOutSide", true},
                              {"parkIt", 1}},
                         Json{{"NHTSACampaignNumber", "U2"}},
                         Json{{"NHTSACampaignNumber", "C"}, {"ReportReceivedDate", "3/2/2019"}},
                         Json{{"NHTSACampaignNumber", "D"}, {"ReportReceivedDate", "2019-02-02T23:30:00-05:00"}},
                         Json{{"NHTSACampaignNumber", "U3"}, {"ReportReceivedDate", "31/02/2024"}},
                     })}};
    const std::vector<Recall> recalls = parseRecalls(QString::fromStdString(body.dump()));

    // Dated ones newest first; the undated ones after them, in the order they came.
    EXPECT_EQ(campaigns(recalls),
              (std::vector<QString>{QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("D"),
                                    QStringLiteral("U1"), QStringLiteral("U2"), QStringLiteral("U3")}));
    // Index 1 is the recall A, which the order check above has fixed. The fixed positions of the
    // other checks rest on that order as well.
    const Recall& a = recalls[1];
    // Shows that the campaign number and component are trimmed, and that the text "true" does not
    // set a flag. Only the JSON value true does, as parkIt shows.
    EXPECT_EQ(a,
              (Recall{.campaignNumber = QStringLiteral("A"),
                      .component = QStringLiteral("BRAKES"),
                      .summary = QStringLiteral("s"),
                      .consequence = QStringLiteral("c"),
                      .remedy = QStringLiteral("r"),
                      .reportDate = QDate(2024, 1, 24),
                      .parkIt = true,
                      .parkOutSide = false}));
    EXPECT_FALSE(recalls[0].parkIt); // 1 is not the JSON value true
    EXPECT_TRUE(recalls[0].parkOutSide);
    EXPECT_EQ(recalls[0].reportDate, QDate(2024, 1, 25));
    // The sort order cannot show this. Read month first, "3/2/2019" would be 2 March and still
    // come before D, so the date is checked by itself.
    EXPECT_EQ(recalls[2].reportDate, QDate(2019, 2, 3)); // day first
    EXPECT_EQ(recalls[3].reportDate, QDate(2019, 2, 2)); // the local date of the moment
    EXPECT_EQ(recalls[4].reportDate, std::nullopt);
    EXPECT_EQ(recalls[6].reportDate, std::nullopt); // no such day
    // Compares the whole recall, so missing fields must leave empty texts, no date and both flags
    // false.
    EXPECT_EQ(recalls[5], Recall{.campaignNumber = QStringLiteral("U2")});
}

// An empty or blank body means no recalls, unlike in the decoder's case. "results" is used when it
// holds a list, and "Results" is read when the first is null or absent. Entries that are not
// objects are dropped without making the answer unreadable.
TEST(VehicleLookup, RecallAnswersOfEveryShape)
{
    const std::pair<const char*, std::size_t> readable[] = {
        {"", 0},
        {"  \n ", 0},
        {R"({})", 0},
        {R"({"Count":0,"Message":"Results returned successfully","results":[]})", 0},
        {R"({"results":null,"Results":[{"NHTSACampaignNumber":"X"}]})", 1},
        {R"({"Results":[{"NHTSACampaignNumber":"X"},{"NHTSACampaignNumber":"Y"}]})", 2},
        {R"({"results":[1,"two",null,[]]})", 0},
    };
    for (const auto& [body, count] : readable)
        EXPECT_EQ(parseRecalls(QString::fromUtf8(body)).size(), count) << body;

    // Here the outer value is no object, the list is of another type, or the JSON is broken or cut
    // short. Taking these for an empty list would tell the user that a car has no recalls when
    // nothing was read.
    for (const char* body :
         {"[]", "null", "<html></html>", R"({"results":{}})", R"({"results":"none"})", R"({"results":[)"}) {
        const auto kind = parseFailure([&] { parseRecalls(QString::fromUtf8(body)); });
        EXPECT_EQ(kind, Kind::Unreadable) << body << ": " << kindName(kind);
    }
}

// Follows the form rules: letters, digits and "-._~" stay, a space becomes "+", and every other
// byte of the UTF-8 text becomes a percent code. A real "+" must become "%2B", or the receiver
// would read it as a space. "ë" is two bytes in UTF-8 and so gives "%C3%AB".
TEST(VehicleLookup, FormEncoding)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Mercedes-Benz", "Mercedes-Benz"},
        {"GLC 300 4MATIC", "GLC+300+4MATIC"},
        {"a.b_c~d", "a.b_c~d"},
        {"C4 & Co/+?=#%", "C4+%26+Co%2F%2B%3F%3D%23%25"},
        {"Citroën", "Citro%C3%ABn"},
        {"", ""},
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(formEncode(QString::fromUtf8(text)), QByteArray(encoded)) << text;
}

TEST(VehicleLookup, AddressesAreBuiltFromTheBases)
{
    // One base ends in a slash and the other does not, and both must give an address with a single
    // slash after the host. The fetch can be left empty because building an address sends nothing.
    const VehicleLookup lookup(
        NhtsaEndpoints{QStringLiteral("https://vpic.example/"), QStringLiteral("https://recalls.example")}, {});
    EXPECT_EQ(lookup.vinDecodeAddress(QStringLiteral("1HGCM82633A004352")).toString(QUrl::FullyEncoded),
              QStringLiteral("https://vpic.example/api/vehicles/DecodeVinValues/1HGCM82633A004352?format=json"));
    // FullyEncoded shows the query as it would be sent. The "+" signs must come through QUrl
    // unchanged, neither decoded nor encoded a second time.
    EXPECT_EQ(
        lookup.recallsAddress(QStringLiteral("Land Rover"), QStringLiteral("Range Rover Sport"), 2018)
            .toString(QUrl::FullyEncoded),
        QStringLiteral(
            "https://recalls.example/recalls/recallsByVehicle?make=Land+Rover&model=Range+Rover+Sport&modelYear=2018"));

    // The program's own look-ups go to NHTSA.
    EXPECT_EQ(vehicleLookup().vinDecodeAddress(QStringLiteral("1HGCM82633A004352")).toString(),
              QStringLiteral("https://vpic.nhtsa.dot.gov/api/vehicles/DecodeVinValues/1HGCM82633A004352?format=json"));
    EXPECT_EQ(vehicleLookup().recallsAddress(QStringLiteral("Honda"), QStringLiteral("Accord"), 2003).toString(),
              QStringLiteral("https://api.nhtsa.gov/recalls/recallsByVehicle?make=Honda&model=Accord&modelYear=2003"));
}

namespace {

// GoogleTest makes a new fixture object for each test, so answers, added vehicles and recorded
// requests do not carry over from one test to the next.
struct Nhtsa : ::testing::Test {
    // Must stay declared before lookup. Members are initialised in this order, and lookup takes
    // its addresses from the fake.
    FakeNhtsa fake;
    VehicleLookup lookup{fake.endpoints()};

    // Lists the path and query of each recorded request in order. Comparing the whole list
    // therefore also shows that no further request was made.
    std::vector<QByteArray> targets() const
    {
        std::vector<QByteArray> all;
        for (const ServedRequest& request : fake.server.requests())
            all.push_back(request.target);
        return all;
    }
};

} // namespace

TEST_F(Nhtsa, DecodesAVin)
{
    // The VIN is given in lower case with spaces around it, while the first expected target has it
    // trimmed and in upper case. The clean-up thus happens before the address is built, not only
    // for the validity check.
    const VinInfo accord = awaitTask(lookup.decodeVin(QStringLiteral("  1hgcm82633a004352 ")));
    EXPECT_EQ(accord,
              (VinInfo{.make = QStringLiteral("HONDA"),
                       .model = QStringLiteral("Accord"),
                       .year = 2003,
                       .trim = QStringLiteral("EX-V6"),
                       .engine = QStringLiteral("3.0L 6-cylinder"),
                       .fuelType = QStringLiteral("Gasoline"),
                       .transmission = QStringLiteral("Automatic"),
                       .drivetrain = QStringLiteral("FWD")}));
    EXPECT_EQ(accord.label(), QStringLiteral("2003 Honda Accord EX-V6"));

    const VinInfo tesla = awaitTask(lookup.decodeVin(QString::fromLatin1(FakeNhtsa::teslaVin)));
    // Engine and transmission are left out, so they must stay empty for this car instead of being
    // filled with a placeholder.
    EXPECT_EQ(tesla,
              (VinInfo{.make = QStringLiteral("TESLA"),
                       .model = QStringLiteral("Model 3"),
                       .year = 2021,
                       .trim = QStringLiteral("Long Range AWD"),
                       .fuelType = QStringLiteral("Electric"),
                       .drivetrain = QStringLiteral("AWD")}));

    EXPECT_EQ(targets(),
              (std::vector<QByteArray>{"/api/vehicles/DecodeVinValues/1HGCM82633A004352?format=json",
                                       "/api/vehicles/DecodeVinValues/5YJ3E1EB0MF000001?format=json"}));
    // A plain GET: only the VIN leaves the machine.
    for (const ServedRequest& request : fake.server.requests()) {
        // These checks go over both requests, so they would notice a body, a login header or a
        // cookie added to either of them.
        EXPECT_EQ(request.method, "GET");
        EXPECT_TRUE(request.body.isEmpty());
        EXPECT_FALSE(request.header("Authorization"));
        EXPECT_FALSE(request.header("Cookie"));
    }
}

TEST_F(Nhtsa, AnInvalidVinFailsWithoutARequest)
{
    // Covers a forbidden letter, a VIN that is too short, an empty one, and one of the right
    // length with a Q near its end.
    for (const char* vin : {"1HGCM82633AO04352", "1HGCM82633A00435", "", "1HGCM82633A0043Q2"}) {
        const auto kind = failureOf(lookup.decodeVin(QString::fromLatin1(vin)));
        EXPECT_EQ(kind, Kind::InvalidVin) << vin << ": " << kindName(kind);
    }
    // This is the point of the test: the kind alone would not show whether the VIN was refused
    // before or after asking the service.
    EXPECT_TRUE(fake.server.requests().empty());
}

TEST_F(Nhtsa, AVinTheDecoderDoesNotKnow)
{
    // The VIN has to pass isValidVin, or the kind would be InvalidVin. UnknownVin therefore comes
    // from reading the decoder's answer.
    const auto kind = failureOf(lookup.decodeVin(QString::fromLatin1(FakeNhtsa::unknownVin)));
    EXPECT_EQ(kind, Kind::UnknownVin) << kindName(kind);
}

// Gives the same faulty answer to both look-ups, because they judge some faults differently. A 400
// or 404 means that a car has no recalls, but for the decoder it is a failure like any other
// status.
TEST_F(Nhtsa, EveryFaultOfTheServiceBecomesItsMessage)
{
    struct Case {
        const char* name;
        Answer answer;
        Kind decodeFailure;
        std::optional<Kind> recallsFailure; // none: no recalls, no failure
    };
    // Carries "Results" for the decoder and "results" for the recalls, so both could read it if it
    // arrived whole. The cases built on it therefore fail only for the way it is delivered.
    const QByteArray good =
        R"({"Count":1,"Message":"Results returned successfully","Results":[{"Make":"HONDA"}],"results":[]})";
    // The note alone is 9 MiB, or 9,437,184 bytes, against 8,388,608 in 8 MiB. The rest is a valid
    // answer to both look-ups, so only the size can make it fail.
    QByteArray oversized =
        R"({"Count":1,"Results":[{"Make":"HONDA","Note":")" + QByteArray(9 * 1024 * 1024, 'n') + R"("}],"results":[]})";
    // Bytes that are not valid UTF-8 count as a broken transfer and give Unreachable, while clean
    // text of the wrong form gives Unreadable. In the last case no body byte is sent, so the
    // declared length has to be refused from the header. Waiting for the body would end in a
    // timeout and give Unreachable instead. Its 9,000,000,000 bytes also do not fit into 32 bits.
    const Case cases[] = {
        {"404", Answer::json(R"({"Message":"Not found"})", 404), Kind::NotAnswering, std::nullopt},
        {"400", Answer::json(R"({"Count":0,"results":[]})", 400), Kind::NotAnswering, std::nullopt},
        {"500", Answer::text("Internal Server Error", 500), Kind::NotAnswering, Kind::NotAnswering},
        {"503", Answer::text("", 503), Kind::NotAnswering, Kind::NotAnswering},
        {"malformed UTF-8",
         Answer::json(R"({"Results":[{"Make":"CITRO)" + QByteArray("\xCB") + R"(N"}],"results":[]})"),
         Kind::Unreachable, Kind::Unreachable},
        {"Latin-1 text", Answer::json(R"({"Results":[{"Make":"Citro)" + QByteArray("\xEB") + R"(n"}],"results":[]})"),
         Kind::Unreachable, Kind::Unreachable},
        {"not JSON", Answer::text("<html><body>Down for maintenance</body></html>"), Kind::Unreadable,
         Kind::Unreadable},
        {"JSON of another shape", Answer::json(R"({"Results":{},"results":{}})"), Kind::Unreadable, Kind::Unreadable},
        {"closed mid-body", Answer::json(good).closedAfter(20), Kind::Unreachable, Kind::Unreachable},
        {"no HTTP at all", Answer::garbage("SSH-2.0-OpenSSH_9.2\r\n"), Kind::Unreachable, Kind::Unreachable},
        {"over 8 MiB", Answer::json(oversized), Kind::Unreadable, Kind::Unreadable},
        {"over 8 MiB declared, none sent",
         Answer::json(good).withHeader("Content-Length", "9000000000").stalledAfter(0), Kind::Unreadable,
         Kind::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.decodeAnswer = c.answer;
        fake.recallsAnswer = c.answer;
        const auto decodeKind = failureOf(lookup.decodeVin(QString::fromLatin1(FakeNhtsa::accordVin)));
        EXPECT_EQ(decodeKind, c.decodeFailure) << kindName(decodeKind);
        // Without a VIN no decoding takes place, so the outcome depends on the recalls answer
        // alone. The task is kept in a variable because the two branches below await it in
        // different ways, each using it up by a move.
        auto recalls = lookup.checkRecalls(QStringLiteral("Honda"), QStringLiteral("Accord"), std::nullopt, 2003);
        if (c.recallsFailure) {
            const auto recallsKind = failureOf(std::move(recalls));
            EXPECT_EQ(recallsKind, c.recallsFailure) << kindName(recallsKind);
        } else {
            // A LookupException thrown here is not caught, so it would fail the test. Returning at
            // all is part of what is checked.
            EXPECT_TRUE(awaitTask(std::move(recalls)).recalls.empty());
        }
    }
}

// A complete "{}" or a body of blanks would count as no recalls, so for checkRecalls the
// Unreachable can only come from running out of time.
TEST_F(Nhtsa, AStalledAnswerTimesOut)
{
    // A separate look-up with a limit of 300 ms keeps the test short and leaves the fixture's own
    // look-up as it is.
    const VehicleLookup impatient(fake.endpoints(), httpLookupFetch(300ms));
    // The three answers stop before anything is sent, after one byte, and not at all. The trickled
    // one sends 100,000 bytes in pieces of 10 with 20 ms between them, which would take about 200
    // seconds. Each pause is well below 300 ms, so a limit on idle time would not trigger; the
    // limit has to cover the whole answer.
    for (Answer answer : {Answer::stall(), Answer::json("{}").stalledAfter(1),
                          Answer::json(QByteArray(100000, ' ')).trickled(10, 20ms)}) {
        fake.decodeAnswer = answer;
        fake.recallsAnswer = answer;
        auto kind = failureOf(impatient.decodeVin(QString::fromLatin1(FakeNhtsa::accordVin)));
        EXPECT_EQ(kind, Kind::Unreachable) << kindName(kind);
        kind = failureOf(impatient.checkRecalls(QStringLiteral("Honda"), QStringLiteral("Accord"), std::nullopt, 2003));
        EXPECT_EQ(kind, Kind::Unreachable) << kindName(kind);
    }
}

TEST_F(Nhtsa, ARefusedConnectionCannotReachTheService)
{
    // A local port on which nothing listens refuses the connection at once, so the test needs
    // neither the network nor a timeout.
    const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(TestHttpServer::unusedPort());
    const VehicleLookup offline(NhtsaEndpoints{nowhere, nowhere});
    auto kind = failureOf(offline.decodeVin(QString::fromLatin1(FakeNhtsa::accordVin)));
    EXPECT_EQ(kind, Kind::Unreachable) << kindName(kind);
    kind = failureOf(offline.checkRecalls(QStringLiteral("Honda"), QStringLiteral("Accord"), std::nullopt, 2003));
    EXPECT_EQ(kind, Kind::Unreachable) << kindName(kind);
}

// With no VIN, the given make, model and year go straight into one recalls request. The list of
// targets at the end shows that the decoder was not asked.
TEST_F(Nhtsa, ChecksTheRecallsOfTheGivenCar)
{
    const RecallResult result =
        awaitTask(lookup.checkRecalls(QStringLiteral("Honda"), QStringLiteral("Accord"), std::nullopt, 2003));
    EXPECT_EQ(result.label, QStringLiteral("2003 Honda Accord"));
    // The expected order is by report date, 2007 before 2005, with the undated recall last. The
    // indexes used below depend on it.
    EXPECT_EQ(
        campaigns(result.recalls),
        (std::vector<QString>{QStringLiteral("07V349000"), QStringLiteral("05V025000"), QStringLiteral("03V999000")}));
    EXPECT_EQ(result.recalls[0],
              (Recall{.campaignNumber = QStringLiteral("07V349000"),
                      .component = QStringLiteral("POWER TRAIN:AUTOMATIC TRANSMISSION"),
                      .summary = QStringLiteral("The transmission may not engage park."),
                      .consequence = QStringLiteral("The vehicle could roll away."),
                      .remedy = QStringLiteral("Dealers will update the transmission software."),
                      .reportDate = QDate(2007, 8, 2),
                      .parkIt = true}));
    EXPECT_EQ(result.recalls[1].reportDate, QDate(2005, 3, 14));
    EXPECT_TRUE(result.recalls[1].parkOutSide);
    EXPECT_EQ(result.recalls[2].reportDate, std::nullopt);
    EXPECT_EQ(result.recalls[2].consequence, QStringLiteral("The owner may be misinformed."));
    EXPECT_EQ(targets(), (std::vector<QByteArray>{"/recalls/recallsByVehicle?make=Honda&model=Accord&modelYear=2003"}));
}

// Checks the query from both sides: the exact bytes sent, and the values that the server reads
// back from them. The second make and model contain characters that would cut the query short or
// split it if they were sent as they are.
TEST_F(Nhtsa, TheRecallsQueryIsAFormQuery)
{
    struct Case {
        const char* make;
        const char* model;
        int year;
        QByteArray target;
    };
    const Case cases[] = {
        {"Mercedes-Benz", "GLC 300 4MATIC", 2021,
         "/recalls/recallsByVehicle?make=Mercedes-Benz&model=GLC+300+4MATIC&modelYear=2021"},
        {"Citroën", "C4 & Co/+?=#", 2019,
         "/recalls/recallsByVehicle?make=Citro%C3%ABn&model=C4+%26+Co%2F%2B%3F%3D%23&modelYear=2019"},
        {"Ram", "1500", 1999, "/recalls/recallsByVehicle?make=Ram&model=1500&modelYear=1999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        // Each pass expects exactly one recalls request, so those of the pass before must be gone.
        fake.server.clearRequests();
        const RecallResult result =
            awaitTask(lookup.checkRecalls(QString::fromUtf8(c.make), QString::fromUtf8(c.model), std::nullopt, c.year));
        EXPECT_TRUE(result.recalls.empty()); // none on file: the service's 400 means none
        const std::vector<ServedRequest> seen = fake.recallsRequests();
        // Stops the test when no request arrived, since front() on an empty vector would be
        // undefined.
        ASSERT_EQ(seen.size(), 1u);
        const ServedRequest& request = seen.front();
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.queryValue(QStringLiteral("make")), QString::fromUtf8(c.make));
        EXPECT_EQ(request.queryValue(QStringLiteral("model")), QString::fromUtf8(c.model));
    }
}

TEST_F(Nhtsa, NoRecallsOnFileIsNoFailure)
{
    // Four ways of saying that nothing is on file: a 400 with an empty list, a 404, a successful
    // answer with an empty list, and a successful answer without a body.
    const Answer answers[] = {
        Answer::json(R"({"Count":0,"Message":"Results returned successfully","results":[]})", 400),
        Answer::json(R"({"Message":"Not found"})", 404),
        Answer::json(R"({"Count":0,"Message":"Results returned successfully","results":[]})"),
        Answer::text(""),
    };
    for (const Answer& answer : answers) {
        fake.recallsAnswer = answer;
        const RecallResult result =
            awaitTask(lookup.checkRecalls(QStringLiteral("TESLA"), QStringLiteral("MODEL 3"), std::nullopt, 2021));
        // The label is put into title case, model included: "TESLA" and "MODEL 3" become "Tesla
        // Model 3". The VinInfo label, in contrast, leaves the model as it is.
        EXPECT_EQ(result.label, QStringLiteral("2021 Tesla Model 3"));
        EXPECT_TRUE(result.recalls.empty());
    }
}

TEST_F(Nhtsa, ADecodedVinDecidesTheCar)
{
    // The decoded values win over the car's, the year included.
    const RecallResult result = awaitTask(
        lookup.checkRecalls(QStringLiteral("Acura"), QStringLiteral("TL"), QStringLiteral(" 1hgcm82633a004352"), 1999));
    // The decoded trim "EX-V6" is not part of this label, although decodeVin's own label for the
    // same VIN includes it.
    EXPECT_EQ(result.label, QStringLiteral("2003 Honda Accord"));
    EXPECT_EQ(result.recalls.size(), 3u);
    // The decoder has to be asked first, because its values go into the second address. The make
    // is sent as decoded, "HONDA", and title case is applied to the label only.
    EXPECT_EQ(targets(),
              (std::vector<QByteArray>{"/api/vehicles/DecodeVinValues/1HGCM82633A004352?format=json",
                                       "/recalls/recallsByVehicle?make=HONDA&model=Accord&modelYear=2003"}));

    // A car without a year gets the decoded one.
    fake.server.clearRequests();
    const RecallResult noYear = awaitTask(lookup.checkRecalls(QStringLiteral("Honda"), QStringLiteral("Accord"),
                                                              QString::fromLatin1(FakeNhtsa::accordVin), std::nullopt));
    EXPECT_EQ(noYear.label, QStringLiteral("2003 Honda Accord"));
    // Without the decoded year there would be a NoYear failure and no recalls request at all.
    EXPECT_EQ(fake.recallsRequests().size(), 1u);
}

TEST_F(Nhtsa, AVinThatDecodesToNothingUsableLeavesTheCarsValues)
{
    // Decoded model and year, no make: the car's make stays.
    fake.addVehicle(QStringLiteral("2T1BURHE0JC000001"), Json{{"Model", "Corolla"}, {"ModelYear", ""}});
    // Values are merged one by one. The decoded "Corolla" replaces "Corolla LE", while the make
    // and the year, which the decoder leaves without a value, stay "Toyota" and 2018.
    const RecallResult partial = awaitTask(lookup.checkRecalls(QStringLiteral("Toyota"), QStringLiteral("Corolla LE"),
                                                               QStringLiteral("2T1BURHE0JC000001"), 2018));
    EXPECT_EQ(partial.label, QStringLiteral("2018 Toyota Corolla"));

    // Unknown to the decoder: the car's own values, when it has a year.
    fake.server.clearRequests();
    // The UnknownVin failure of the decoding is swallowed here because the car has a year of its
    // own. The recalls request below is then made from the car's values.
    const RecallResult unknown = awaitTask(lookup.checkRecalls(QStringLiteral("Honda"), QStringLiteral("Accord"),
                                                               QString::fromLatin1(FakeNhtsa::unknownVin), 2003));
    EXPECT_EQ(unknown.recalls.size(), 3u);
    const std::vector<ServedRequest> seen = fake.recallsRequests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.front().target, "/recalls/recallsByVehicle?make=Honda&model=Accord&modelYear=2003");

    // An invalid VIN is not even sent.
    fake.server.clearRequests();
    // The result is dropped on purpose. An InvalidVin failure would escape from awaitTask and fail
    // the test, so coming back shows that the look-up carried on with the car's values.
    awaitTask(
        lookup.checkRecalls(QStringLiteral("Honda"), QStringLiteral("Accord"), QStringLiteral("not a vin"), 2003));
    EXPECT_TRUE(fake.decodeRequests().empty());
}

// When the VIN is missing, invalid or unknown, the user can help by adding a year, so the answer
// is NoYear rather than the decoder's own failure. No recalls request may go out without a year.
TEST_F(Nhtsa, WithoutAYearTheRecallsAskForOne)
{
    const std::optional<QString> vins[] = {std::nullopt, QStringLiteral("SHORT"),
                                           QString::fromLatin1(FakeNhtsa::unknownVin)};
    for (const auto& vin : vins) {
        // Names the VIN in a failure's output, with "(none)" for the empty optional.
        SCOPED_TRACE(vin.value_or(QStringLiteral("(none)")).toStdString());
        const auto kind =
            failureOf(lookup.checkRecalls(QStringLiteral("Honda"), QStringLiteral("Accord"), vin, std::nullopt));
        EXPECT_EQ(kind, Kind::NoYear) << kindName(kind);
    }
    EXPECT_TRUE(fake.recallsRequests().empty());
    EXPECT_EQ(fake.decodeRequests().size(), 1u); // only the valid VIN was decoded

    // A known VIN without a model year decodes, but still gives no year.
    fake.addVehicle(QStringLiteral("JH4KA7561PC000001"), Json{{"Make", "ACURA"}, {"Model", "Legend"}});
    // The decoding succeeds with make and model, so this shows that the final year is checked, not
    // just whether the VIN could be decoded.
    const auto kind = failureOf(lookup.checkRecalls(QStringLiteral("Acura"), QStringLiteral("Legend"),
                                                    QStringLiteral("JH4KA7561PC000001"), std::nullopt));
    EXPECT_EQ(kind, Kind::NoYear) << kindName(kind);
}

// A car without a year whose VIN cannot be decoded because of the service: asking for the year would
// send the user to fix data that is fine.
TEST_F(Nhtsa, WithoutAYearAFailedDecodingIsTheAnswer)
{
    struct Case {
        const char* name;
        Answer answer;
        Kind failure;
    };
    // A 404 from the decoder is NotAnswering here too, because only the recalls service uses that
    // status for an empty result. In the last case "\xC3" opens a two-byte character, but a quote
    // follows it, so the text is not valid UTF-8.
    const Case cases[] = {
        {"500", Answer::text("", 500), Kind::NotAnswering},
        {"404", Answer::text("", 404), Kind::NotAnswering},
        {"not JSON", Answer::text("<html></html>"), Kind::Unreadable},
        {"closed mid-body", Answer::json(QByteArray(500, ' ')).closedAfter(10), Kind::Unreachable},
        {"malformed UTF-8", Answer::json("{\"Results\":[{\"Make\":\"\xC3\"}]}"), Kind::Unreachable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed for the check that no recalls were asked for: the call with a year at the end of
        // each pass does send such a request, and it would still be on record in the next one.
        fake.server.clearRequests();
        fake.decodeAnswer = c.answer;
        const auto kind = failureOf(lookup.checkRecalls(QStringLiteral("Honda"), QStringLiteral("Accord"),
                                                        QString::fromLatin1(FakeNhtsa::accordVin), std::nullopt));
        EXPECT_EQ(kind, c.failure) << kindName(kind);
        // The look-up must stop at the failed decoding and not ask for recalls without a year.
        EXPECT_TRUE(fake.recallsRequests().empty());

        // With a year, the car's own values are used instead.
        const RecallResult withYear = awaitTask(lookup.checkRecalls(QStringLiteral("Honda"), QStringLiteral("Accord"),
                                                                    QString::fromLatin1(FakeNhtsa::accordVin), 2003));
        // The same faulty decoder answer is still set, so the three recalls show that the failure
        // is ignored once the car has a year.
        EXPECT_EQ(withYear.recalls.size(), 3u);
    }

    // No connection at all, the same.
    const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(TestHttpServer::unusedPort());
    // Only the decoder's address is dead, and the recalls address still leads to the fake. The
    // Unreachable expected below therefore comes from the decoding.
    const VehicleLookup offline(NhtsaEndpoints{nowhere, fake.server.base()});
    const auto kind = failureOf(offline.checkRecalls(QStringLiteral("Honda"), QStringLiteral("Accord"),
                                                     QString::fromLatin1(FakeNhtsa::accordVin), std::nullopt));
    EXPECT_EQ(kind, Kind::Unreachable) << kindName(kind);
}

TEST(VehicleLookupFetch, EveryRequestGoesThroughTheReplaceableFetch)
{
    // This and behave are declared before lookup because the fetch lambda refers to both. They are
    // destroyed in reverse order, so they outlive the look-up that holds the lambda.
    std::vector<QString> asked;
    // Empty during the first look-up, which makes the fetch answer normally. The cases below set
    // it to functions that throw.
    std::function<void(const QUrl&)> behave;
    VehicleLookup lookup(
        NhtsaEndpoints{QStringLiteral("https://vpic.example"), QStringLiteral("https://recalls.example")}, {});
    // The address is taken by value so that the coroutine owns its copy, which stays valid however
    // long it is suspended.
    lookup.fetch = [&](QUrl address) -> QCoro::Task<QString> {
        asked.push_back(address.toString(QUrl::FullyEncoded));
        // Runs inside the coroutine, so what it throws is stored in the task and comes out where
        // the look-up awaits the fetch, as a real network failure would.
        if (behave)
            behave(address);
        // One fetch serves both services and tells them apart by the path, not by the host.
        if (address.path().contains(QLatin1String("DecodeVinValues")))
            co_return decoderBody({{"Make", "HONDA"}, {"Model", "Accord"}, {"ModelYear", "2003"}});
        co_return QStringLiteral(R"({"Count":1,"results":[{"NHTSACampaignNumber":"X"}]})");
    };

    const RecallResult result = awaitTask(lookup.checkRecalls(QStringLiteral("Honda"), QStringLiteral("Accord"),
                                                              QString::fromLatin1(FakeNhtsa::accordVin), std::nullopt));
    EXPECT_EQ(result.label, QStringLiteral("2003 Honda Accord"));
    // Shows the order as well as the addresses: the decoder is asked first, and its "HONDA" and
    // 2003 appear in the second address although the call gave "Honda" and no year.
    EXPECT_EQ(asked,
              (std::vector<QString>{
                  QStringLiteral("https://vpic.example/api/vehicles/DecodeVinValues/1HGCM82633A004352?format=json"),
                  QStringLiteral(
                      "https://recalls.example/recalls/recallsByVehicle?make=HONDA&model=Accord&modelYear=2003")}));

    struct Case {
        const char* name;
        std::function<void(const QUrl&)> behave;
        std::optional<Kind> decodeFailure;
        std::optional<Kind> recallsFailure;
    };
    // NoYear serves to show the passing on, as a decoding of this valid VIN would not give it by
    // itself. A plain runtime_error becomes Unreachable. Among the status codes only 400 and 404
    // are special, and only for recalls, so 302 fails both look-ups.
    const Case cases[] = {
        {"a LookupException passes unchanged", [](const QUrl&) { throw LookupException(Kind::NoYear); }, Kind::NoYear,
         Kind::NoYear},
        {"any other failure is no connection", [](const QUrl&) { throw std::runtime_error("socket"); },
         Kind::Unreachable, Kind::Unreachable},
        {"404 is no recalls, but no decoding", [](const QUrl&) { throw StatusCodeException(404); }, Kind::NotAnswering,
         std::nullopt},
        {"400 likewise", [](const QUrl&) { throw StatusCodeException(400); }, Kind::NotAnswering, std::nullopt},
        {"any other status", [](const QUrl&) { throw StatusCodeException(302); }, Kind::NotAnswering,
         Kind::NotAnswering},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fetch lambda holds a reference to this variable, so assigning it changes the next
        // request without replacing the fetch.
        behave = c.behave;
        const auto decodeKind = failureOf(lookup.decodeVin(QString::fromLatin1(FakeNhtsa::accordVin)));
        EXPECT_EQ(decodeKind, c.decodeFailure) << kindName(decodeKind);
        auto recalls = lookup.checkRecalls(QStringLiteral("Honda"), QStringLiteral("Accord"), std::nullopt, 2003);
        if (c.recallsFailure) {
            const auto recallsKind = failureOf(std::move(recalls));
            EXPECT_EQ(recallsKind, c.recallsFailure) << kindName(recallsKind);
        } else {
            // Without the exception the fetch would return one recall, "X". The empty list is
            // therefore made from the 404 or 400 itself and not read from a body.
            EXPECT_TRUE(awaitTask(std::move(recalls)).recalls.empty());
        }
    }

    // No fetch at all counts as no connection, too.
    lookup.fetch = nullptr;
    // The last case's behaviour is still set but is not reached, because the lambda that called it
    // is gone. The VIN is valid, so the look-up gets as far as needing a fetch.
    const auto kind = failureOf(lookup.decodeVin(QString::fromLatin1(FakeNhtsa::accordVin)));
    EXPECT_EQ(kind, Kind::Unreachable) << kindName(kind);
}
