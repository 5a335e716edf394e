#pragma once

#include "brands.h"
#include "data/db/date_time.h"
#include "data/db/records.h"
#include "data/care/statistics.h"

#include <QByteArray>

#include <optional>
#include <vector>

// The vehicle-history PDF an owner hands a buyer: banner, key facts, details, schedule, warranties,
// miles by year and the service history with its receipts.

namespace ulvek {

struct YearMiles {
    int year = 0;
    qint64 odometer = 0;             // the highest miles seen that year
    std::optional<qint64> miles;     // driven that year; none for the first year taken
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

// `now` dates the report and decides which warranties still run; the exports pass the current local time.
QByteArray saleReportPdf(const SaleReportInput& input, const DateTime& now = DateTime::currentLocal());

} // namespace ulvek
