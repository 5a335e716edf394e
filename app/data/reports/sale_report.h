#pragma once

#include "data/reports/sale_report_content.h"

#include <QByteArray>

// The vehicle-history PDF an owner hands a buyer.

namespace ulvek {

// `now` dates the report and decides which warranties still run; the exports pass the current local time.
QByteArray saleReportPdf(const SaleReportInput& input, const DateTime& now = DateTime::currentLocal());

} // namespace ulvek
