#pragma once

#include "brands.h"
#include "data/db/date_time.h"
#include "data/db/records.h"
#include "data/reports/report_content.h"

#include <optional>
#include <vector>

// What the car report's pages show: details, spending, upcoming services, service history and fuel log.

namespace ulvek {

struct CarReportInput {
    Brand brand;
    std::vector<FuelEntry> fuel; // in the order the fuel log shows them
    std::vector<ScheduleItem> schedule;
    std::vector<ServiceRecord> services;
    Vehicle vehicle;
};

struct CarReportContent {
    QString documentTitle;
    QString brandName;
    QString carTitle;
    QString pageHeader; // from the second page on
    QString footer;
    std::vector<ReportDetail> details;
    QString spendingHeading;
    ReportTable spending;
    QString averageMpg; // empty when no fill-up gives a figure
    ReportSection upcoming;
    ReportSection history;
    std::optional<ReportSection> fuelLog; // only for a car with fill-ups
};

// `now` is the report's date and "this year".
CarReportContent carReportContent(const CarReportInput& input, const DateTime& now);

} // namespace ulvek
