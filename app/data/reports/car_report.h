#pragma once

#include "brands.h"
#include "data/db/date_time.h"
#include "data/db/records.h"

#include <QByteArray>

#include <vector>

// The printable PDF report of one car: details, spending, upcoming services, service history and fuel log.

namespace ulvek {

struct CarReportInput {
    Brand brand;
    std::vector<FuelEntry> fuel;         // in the order the fuel log shows them
    std::vector<ScheduleItem> schedule;
    std::vector<ServiceRecord> services;
    Vehicle vehicle;
};

// `now` is the report's date and "this year"; the exports pass the current local time.
QByteArray carReportPdf(const CarReportInput& input, const DateTime& now = DateTime::currentLocal());

} // namespace ulvek
