#pragma once

#include <QString>

#include <optional>
#include <vector>

// What a report's pages show, as texts, before any of it is placed on a page.

namespace ulvek {

struct ReportDetail {
    QString label;
    QString value;
};

struct ReportTable {
    std::vector<QString> header;
    std::vector<std::vector<QString>> rows;
};

// A heading over a table, or over a single line when there are no rows to show.
struct ReportSection {
    QString heading{};
    QString note{}; // beside the heading; empty for none
    std::optional<ReportTable> table{};
    QString placeholder{}; // in place of the table
};

} // namespace ulvek
