#pragma once

#include "brands.h"
#include "data/care/statistics.h"
#include "data/db/date_time.h"
#include "data/db/records.h"
#include "data/reports/report_content.h"

#include <optional>
#include <vector>

// What the vehicle-history pages show: banner, key facts, details, schedule, warranties, miles by year
// and the service history with its receipts.

namespace ulvek {

struct YearMiles {
    int year = 0;
    qint64 odometer = 0;         // the highest miles seen that year
    std::optional<qint64> miles; // driven that year; none for the first year taken
    bool operator==(const YearMiles&) const = default;
};

// Oldest year first; a year whose highest reading is below an earlier year's is left out.
std::vector<YearMiles> milesByYear(const std::vector<MileagePoint>& points);

// Whether no reading, taken in date order, has fewer miles than the one before it.
bool mileageAlwaysRose(const std::vector<MileagePoint>& points);

struct SaleReportInput {
    Brand brand;
    std::vector<Document> documents;
    std::vector<FuelEntry> fuel;
    std::vector<OdometerReading> readings;
    std::vector<ScheduleItem> schedule;
    std::vector<ServiceRecord> services;
    Vehicle vehicle;
};

struct SaleFact {
    QString label;
    QString value;
    QString sub; // empty for none
};

struct SaleReportContent {
    QString documentTitle;
    QString pageHeader; // from the second page on
    QString footer;
    QString kicker; // the banner's small line over the car's name
    QString carName;
    QString prepared;            // the banner's line under it
    std::vector<SaleFact> facts; // one box each, in order
    QString detailsHeading;
    std::vector<ReportDetail> details; // the heading goes with them, both left out when empty
    ReportSection schedule;
    std::optional<ReportSection> warranties;
    std::optional<ReportSection> mileage;
    QString mileageRose; // under the mileage table; empty for none
    ReportSection history;
    QString receipts; // at the end; empty for none
};

// `now` dates the report and decides which warranties still run.
SaleReportContent saleReportContent(const SaleReportInput& input, const DateTime& now);

} // namespace ulvek
