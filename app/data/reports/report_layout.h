#pragma once

#include "data/reports/pdf_layout.h"
#include "data/reports/report_content.h"

#include <iterator>

namespace ulvek {

// A prepared table in the given table style: its header as the first row.
inline PdfTable pdfTable(ReportTable table, PdfTable style)
{
    style.rows.reserve(table.rows.size() + 1);
    style.rows.push_back(std::move(table.header));
    std::move(table.rows.begin(), table.rows.end(), std::back_inserter(style.rows));
    return style;
}

// The details for a label-value row, the labels upper-cased as the pages show them.
inline std::vector<PdfLabelValue> labelValues(std::vector<ReportDetail> details)
{
    std::vector<PdfLabelValue> found;
    found.reserve(details.size());
    for (ReportDetail& d : details)
        found.push_back({d.label.toUpper(), std::move(d.value)});
    return found;
}

} // namespace ulvek
