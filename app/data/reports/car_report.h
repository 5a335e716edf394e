#pragma once

#include "data/reports/car_report_content.h"

#include <QByteArray>

// The printable PDF report of one car: details, spending, upcoming services, service history and fuel log.

namespace ulvek {

// `now` is the report's date and "this year"; the exports pass the current local time.
QByteArray carReportPdf(const CarReportInput& input, const DateTime& now = DateTime::currentLocal());

} // namespace ulvek
