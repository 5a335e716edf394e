/*
 * Checks the words and figures of the sale report before any page is drawn. Each test starts from
 * the same bare car, adds services, readings, schedule items or documents, and passes the input
 * with a fixed "now" to saleReportContent(). What comes back holds five facts in a set order, a
 * history that is always there, and warranty and mileage sections that can be missing. Rows are
 * compared as finished text, so number and date formats are part of what is checked.
 */
#include "data/reports/sale_report_content.h"
#include "support/report_test_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ulvek;
using namespace ulvek::testing;

namespace {

using Rows = std::vector<std::vector<QString>>;

// Every test takes this as today. It decides which warranties have ended and which year is marked
// "(so far)".
const DateTime now = localAt(2024, 6, 15);

// The stored odometer of 30,000 has no date here, so its fact has an empty "as of" text until a
// test sets odometerUpdatedAt or adds a higher reading.
SaleReportInput civic()
{
    SaleReportInput input;
    input.brand.name = QStringLiteral("Honda");
    input.vehicle.id = QStringLiteral("car");
    input.vehicle.model = QStringLiteral("Civic");
    input.vehicle.year = 2019;
    input.vehicle.odometer = 30000;
    return input;
}

OdometerReading reading(QString id, DateTime date, qint64 miles)
{
    OdometerReading r;
    r.id = std::move(id);
    r.vehicleId = QStringLiteral("car");
    r.readingDate = date;
    r.miles = miles;
    return r;
}

ScheduleItem item(QString id, qint64 intervalMiles, qint64 lastDoneOdometer)
{
    ScheduleItem i;
    // The id is copied here and moved into the title two lines down. The other way round, the item
    // could end up without an id.
    i.id = id;
    i.vehicleId = QStringLiteral("car");
    i.title = std::move(id);
    i.intervalMiles = intervalMiles;
    i.lastDoneOdometer = lastDoneOdometer;
    return i;
}

// at() throws on a row that is too short, so a missing column fails the test instead of reading
// past the end.
std::vector<QString> column(const ReportTable& table, std::size_t index)
{
    std::vector<QString> cells;
    for (const auto& row : table.rows)
        cells.push_back(row.at(index));
    return cells;
}

} // namespace

TEST(SaleReportContentTest, FactsInTheirBoxes)
{
    struct Case {
        const char* name;
        std::function<void(SaleReportInput&)> setUp;
        QString odometer, asOf, services, years, spent, schedule;
    };
    // An item falls due at its last odometer plus its interval. In the second case 28,000 + 5,000
    // = 33,000 is still ahead of 30,000, so the schedule is up to date. In the third, 20,000 +
    // 5,000 = 25,000 lies behind 31,000 while 28,000 + 15,000 = 43,000 does not, which gives "1
    // overdue". A service without a cost counts as logged but adds nothing to the sum, so two
    // services show $100.00.
    const Case cases[] = {
        {"nothing on record", [](SaleReportInput&) {}, QStringLiteral("30,000 mi"), QString(), QStringLiteral("0"),
         QStringLiteral("None yet"), QStringLiteral("$0.00"), QStringLiteral("Not tracked")},
        {"a reading below the stored odometer keeps it",
         [](SaleReportInput& in) {
             in.vehicle.odometerUpdatedAt = localAt(2024, 6, 1);
             in.readings = {reading(QStringLiteral("r"), localAt(2024, 5, 20), 29000)};
             in.services = {service(QStringLiteral("s"), QStringLiteral("Battery"), localAt(2024, 1, 5), 28000, 99.5)};
             in.schedule = {item(QStringLiteral("oil"), 5000, 28000)};
         },
         QStringLiteral("30,000 mi"), QStringLiteral("as of Jun 1, 2024"), QStringLiteral("1"), QStringLiteral("2024"),
         QStringLiteral("$99.50"), QStringLiteral("Up to date")},
        {"a reading above it takes its place",
         [](SaleReportInput& in) {
             in.vehicle.odometerUpdatedAt = localAt(2024, 1, 1);
             in.readings = {reading(QStringLiteral("r"), localAt(2024, 5, 20), 31000)};
             in.services = {
                 service(QStringLiteral("a"), QStringLiteral("Battery"), localAt(2019, 5, 1), 1000, 100),
                 service(QStringLiteral("b"), QStringLiteral("Brakes"), localAt(2024, 3, 1), 28000, std::nullopt)};
             in.schedule = {item(QStringLiteral("oil"), 5000, 20000), item(QStringLiteral("filter"), 15000, 28000)};
         },
         QStringLiteral("31,000 mi"), QStringLiteral("as of May 20, 2024"), QStringLiteral("2"),
         QStringLiteral("2019 to 2024"), QStringLiteral("$100.00"), QStringLiteral("1 overdue")},
    };
    for (const Case& c : cases) {
        SaleReportInput input = civic();
        c.setUp(input);
        const std::vector<SaleFact> facts = saleReportContent(input, now).facts;
        // The facts are read by position below, so a wrong count has to stop the test before the
        // indexing.
        ASSERT_EQ(facts.size(), 5u) << c.name;
        EXPECT_EQ(facts[0].value, c.odometer) << c.name;
        EXPECT_EQ(facts[0].sub, c.asOf) << c.name;
        EXPECT_EQ(facts[1].value, c.services) << c.name;
        EXPECT_EQ(facts[2].value, c.years) << c.name;
        EXPECT_EQ(facts[3].value, c.spent) << c.name;
        EXPECT_EQ(facts[4].value, c.schedule) << c.name;
    }
}

TEST(SaleReportContentTest, WarrantiesRunningTodayEndingFirstFirst)
{
    SaleReportInput input = civic();
    input.services = {service(QStringLiteral("later"), QStringLiteral("Brakes"), localAt(2024, 3, 1), 28000, 250),
                      service(QStringLiteral("ended"), QStringLiteral("Wipers"), localAt(2023, 1, 1), 20000, 15),
                      service(QStringLiteral("today"), QStringLiteral("Battery"), localAt(2019, 5, 1), 1000, 100),
                      service(QStringLiteral("none"), QStringLiteral("Wash"), localAt(2024, 4, 1), 29000, 10)};
    // The ends lie on both sides of the day limit: 23:00 on June 14 is over, while the first hour
    // of June 15 still counts as running. The service without an end date is left out. The input
    // has the later end first, so the expected order comes from sorting and not from the input.
    input.services[0].warrantyEnd = localAt(2026, 3, 1);
    input.services[0].shop = QStringLiteral("Joe's");
    input.services[1].warrantyEnd = localAt(2024, 6, 14, 23);
    input.services[2].warrantyEnd = localAt(2024, 6, 15, 0);

    const SaleReportContent content = saleReportContent(input, now);

    // The section and its table can each be missing, and both are followed without a further check
    // in the comparison below.
    ASSERT_TRUE(content.warranties && content.warranties->table);
    EXPECT_EQ(
        content.warranties->table->rows,
        (Rows{{QStringLiteral("Battery"), QStringLiteral("May 1, 2019"), QString(), QStringLiteral("Jun 15, 2024")},
              {QStringLiteral("Brakes"), QStringLiteral("Mar 1, 2024"), QStringLiteral("Joe's"),
               QStringLiteral("Mar 1, 2026")}}));
}

TEST(SaleReportContentTest, TheRisingLineNeedsTwoReadingsThatNeverDrop)
{
    struct Case {
        const char* name;
        std::vector<OdometerReading> readings;
        bool rose;
    };
    // Two equal readings do not count as a drop, but a fall of 10 miles from one day to the next
    // does. A single reading still gives the mileage section with its note, just not the sentence
    // about the rise.
    const Case cases[] = {
        {"one reading", {reading(QStringLiteral("a"), localAt(2024, 2, 1), 30000)}, false},
        {"equal then higher",
         {reading(QStringLiteral("a"), localAt(2023, 2, 1), 25000),
          reading(QStringLiteral("b"), localAt(2023, 3, 1), 25000),
          reading(QStringLiteral("c"), localAt(2024, 2, 1), 30000)},
         true},
        {"a drop",
         {reading(QStringLiteral("a"), localAt(2024, 2, 1), 30000),
          reading(QStringLiteral("b"), localAt(2024, 2, 2), 29990)},
         false},
    };
    for (const Case& c : cases) {
        SaleReportInput input = civic();
        input.readings = c.readings;
        const SaleReportContent content = saleReportContent(input, now);
        ASSERT_TRUE(content.mileage) << c.name;
        EXPECT_EQ(content.mileage->note, QStringLiteral("%1 odometer readings on record").arg(c.readings.size()))
            << c.name;
        EXPECT_EQ(!content.mileageRose.isEmpty(), c.rose) << c.name;
    }

    SaleReportInput twoYears = civic();
    twoYears.readings = cases[1].readings;
    // The table is copied because the content it belongs to is a temporary that is gone after this
    // statement. Years run newest first: 2024 shows 30,000 - 25,000 = 5,000 miles, and 2023 has no
    // earlier year to be measured from.
    const ReportTable years = *saleReportContent(twoYears, now).mileage->table;
    EXPECT_EQ(years.rows,
              (Rows{{QStringLiteral("2024 (so far)"), QStringLiteral("30,000 mi"), QStringLiteral("5,000 mi")},
                    {QStringLiteral("2023"), QStringLiteral("25,000 mi"), QStringLiteral("First year on record")}}));
    // The stored odometer alone is not a reading on record, so a car with neither readings nor
    // services has no mileage section.
    EXPECT_FALSE(saleReportContent(civic(), now).mileage);
}

TEST(SaleReportContentTest, HistoryNewestFirstWithItsReceipts)
{
    SaleReportInput input = civic();
    // Two services share March 1, 2024, and the one with the higher odometer must come first:
    // Brakes at 28,000, then Tyres at 27,000. The input has them the other way round.
    input.services = {service(QStringLiteral("low"), QStringLiteral("Tyres"), localAt(2024, 3, 1), 27000, 400),
                      service(QStringLiteral("old"), QStringLiteral("Battery"), localAt(2019, 5, 1), 1000, 100),
                      service(QStringLiteral("high"), QStringLiteral("Brakes"), localAt(2024, 3, 1), 28000, 250)};
    const SaleReportContent without = saleReportContent(input, now);
    EXPECT_TRUE(without.receipts.isEmpty());

    Document receipt;
    receipt.id = QStringLiteral("d");
    receipt.vehicleId = QStringLiteral("car");
    receipt.serviceId = QStringLiteral("high");
    // A copy of the receipt that is tied to no service. It must not mark any row, so "On file"
    // stands beside Brakes alone.
    Document loose = receipt;
    loose.id = QStringLiteral("e");
    loose.serviceId = std::nullopt;
    input.documents = {receipt, loose};
    const SaleReportContent content = saleReportContent(input, now);

    EXPECT_EQ(content.history.note, QStringLiteral("newest first"));
    ASSERT_TRUE(content.history.table);
    EXPECT_EQ(column(*content.history.table, 2),
              (std::vector<QString>{QStringLiteral("Brakes"), QStringLiteral("Tyres"), QStringLiteral("Battery")}));
    EXPECT_EQ(column(*content.history.table, 5),
              (std::vector<QString>{QStringLiteral("On file"), QString(), QString()}));
    EXPECT_EQ(content.receipts,
              QStringLiteral("Receipts marked \"On file\" are kept by the owner and can be shown on request."));
}
