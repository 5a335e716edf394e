/*
 * Pins down the text of one car's report before it is laid out: headings, table rows and cell
 * formatting, compared as plain strings. Each test takes the bare car(), adds the services, fuel
 * or schedule items it needs, and hands the input with the fixed now to carReportContent. Rows are
 * then compared whole or through column(). The sections are independent members of the result, so
 * a test fills in just the data its own section reads.
 */
#include "data/reports/car_report_content.h"
#include "support/report_test_support.h"

#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::testing;

namespace {

using Rows = std::vector<std::vector<QString>>;

// A fixed date keeps the year in the spending table and the overdue state from changing with the
// day the tests run.
const DateTime now = localAt(2024, 6, 15);

// The odometer of 42,000 is the current mileage that distance-based due figures are judged
// against.
CarReportInput car()
{
    CarReportInput input;
    input.brand.name = QStringLiteral("Toyota");
    input.vehicle.id = QStringLiteral("car");
    input.vehicle.model = QStringLiteral("Corolla");
    input.vehicle.year = 2019;
    input.vehicle.odometer = 42000;
    return input;
}

// A total of nullopt means the cost is unknown, which is different from zero, and full = false
// marks a partial fill.
FuelEntry fill(QString id, DateTime date, qint64 odometer, double gallons, std::optional<double> total, bool full)
{
    FuelEntry f;
    f.id = std::move(id);
    f.vehicleId = QStringLiteral("car");
    f.fillDate = date;
    f.odometer = odometer;
    f.gallons = gallons;
    f.totalCost = total;
    f.fullTank = full;
    f.station = QStringLiteral("Main St");
    return f;
}

// at() throws when a row is shorter than index, so a lost column fails the test instead of reading
// past the end.
std::vector<QString> column(const ReportTable& table, std::size_t index)
{
    std::vector<QString> cells;
    for (const auto& row : table.rows)
        cells.push_back(row.at(index));
    return cells;
}

} // namespace

TEST(CarReportContentTest, ServiceHistoryIsNewestFirstAndEqualDatesKeepTheirOrder)
{
    CarReportInput input = car();
    // Given oldest first. Wipers and Tyres share May 1, 2024, so merely reversing the list would
    // give Tyres, Wipers, Battery and fail the check below.
    input.services = {service(QStringLiteral("a"), QStringLiteral("Battery"), localAt(2023, 1, 1), 30000, 120),
                      service(QStringLiteral("b"), QStringLiteral("Wipers"), localAt(2024, 5, 1), 41000, std::nullopt),
                      service(QStringLiteral("c"), QStringLiteral("Tyres"), localAt(2024, 5, 1), 40000, 480)};

    const CarReportContent content = carReportContent(input, now);

    EXPECT_EQ(content.history.heading, QStringLiteral("Service history (3)"));
    ASSERT_TRUE(content.history.table);
    EXPECT_EQ(column(*content.history.table, 1),
              (std::vector<QString>{QStringLiteral("Wipers"), QStringLiteral("Tyres"), QStringLiteral("Battery")}));
    // Column 4 is the cost. Wipers has none, so its cell is empty and not $0.00.
    EXPECT_EQ(column(*content.history.table, 4),
              (std::vector<QString>{QString(), QStringLiteral("$480.00"), QStringLiteral("$120.00")}));
}

TEST(CarReportContentTest, FuelLogRowsInTheGivenOrder)
{
    CarReportInput input = car();
    // Already newest first. The Feb 1 fill gets 30.0 MPG from (10,300 - 10,000) / 10 gallons; the
    // partial fill gets a price of 20.35 / 5.5 = $3.70 but no MPG. The first fill has no earlier
    // reading to measure from and no total, so cost, price and MPG all stay empty.
    input.fuel = {fill(QStringLiteral("partial"), localAt(2024, 3, 1), 10450, 5.5, 20.35, false),
                  fill(QStringLiteral("second"), localAt(2024, 2, 1), 10300, 10, 35, true),
                  fill(QStringLiteral("first"), localAt(2024, 1, 1), 10000, 12, std::nullopt, true)};

    const CarReportContent content = carReportContent(input, now);

    ASSERT_TRUE(content.fuelLog);
    EXPECT_EQ(content.fuelLog->heading, QStringLiteral("Fuel log (3)"));
    ASSERT_TRUE(content.fuelLog->table);
    EXPECT_EQ(
        content.fuelLog->table->rows,
        (Rows{{QStringLiteral("Mar 1, 2024"), QStringLiteral("10,450 mi"), QStringLiteral("5.50 (partial)"),
               QStringLiteral("$20.35"), QStringLiteral("$3.70"), QString(), QStringLiteral("Main St")},
              {QStringLiteral("Feb 1, 2024"), QStringLiteral("10,300 mi"), QStringLiteral("10.00"),
               QStringLiteral("$35.00"), QStringLiteral("$3.50"), QStringLiteral("30.0"), QStringLiteral("Main St")},
              {QStringLiteral("Jan 1, 2024"), QStringLiteral("10,000 mi"), QStringLiteral("12.00"), QString(),
               QString(), QString(), QStringLiteral("Main St")}}));
}

TEST(CarReportContentTest, UpcomingLeavesOutItemsWithoutAFigure)
{
    CarReportInput input = car();
    // Six months after Jan 1, 2023 is Jul 1, 2023, and 30,000 + 5,000 is 35,000 mi. Both limits
    // are behind the fixed date and the car's 42,000 mi, hence OVERDUE.
    ScheduleItem oil;
    oil.id = QStringLiteral("oil");
    oil.title = QStringLiteral("Oil change");
    oil.intervalMiles = 5000;
    oil.intervalMonths = 6;
    oil.lastDoneDate = localAt(2023, 1, 1);
    oil.lastDoneOdometer = 30000;
    // With no interval and no last service there is nothing to compute a due point from. It comes
    // first in the schedule, so the test also shows that skipping it does not stop the items after
    // it.
    ScheduleItem untracked;
    untracked.id = QStringLiteral("wax");
    untracked.title = QStringLiteral("Wax");
    input.schedule = {untracked, oil};

    const CarReportContent content = carReportContent(input, now);

    ASSERT_TRUE(content.upcoming.table);
    EXPECT_EQ(content.upcoming.table->rows,
              (Rows{{QStringLiteral("Oil change"), QStringLiteral("OVERDUE"),
                     QStringLiteral("by Jul 1, 2023 or at 35,000 mi")}}));
    // One listed row is enough to leave the placeholder empty.
    EXPECT_TRUE(content.upcoming.placeholder.isEmpty());
}

TEST(CarReportContentTest, SpendingAddsServicesAndFuelForTheYearAndAllTime)
{
    CarReportInput input = car();
    // The 2023 battery counts only towards all time: services are 20.50 for 2024 and 100 + 20.50 =
    // 120.50 overall. Adding the $30.00 fill gives 50.50 and 150.50.
    input.services = {service(QStringLiteral("old"), QStringLiteral("Battery"), localAt(2023, 1, 1), 30000, 100),
                      service(QStringLiteral("new"), QStringLiteral("Wipers"), localAt(2024, 2, 1), 41000, 20.5)};
    input.fuel = {fill(QStringLiteral("f"), localAt(2024, 3, 1), 41500, 10, 30, true)};

    const ReportTable spending = carReportContent(input, now).spending;

    EXPECT_EQ(
        spending.rows,
        (Rows{{QStringLiteral("In 2024"), QStringLiteral("$20.50"), QStringLiteral("$30.00"), QStringLiteral("$50.50")},
              {QStringLiteral("All time"), QStringLiteral("$120.50"), QStringLiteral("$30.00"),
               QStringLiteral("$150.50")}}));
}
