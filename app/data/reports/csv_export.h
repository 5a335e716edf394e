#pragma once

#include "data/db/records.h"

#include <QByteArray>
#include <QString>

#include <variant>
#include <vector>

// The spreadsheet exports of a car's records, the suggested file names of every export, and the
// reduction of text to what the PDF reports' standard fonts can show.

namespace ulvek {

// A spreadsheet cell: none, a text, or a whole number. Only texts get the formula guard.
using CsvCell = std::variant<std::monostate, QString, qint64>;
using CsvRow = std::vector<CsvCell>;

// UTF-8 with a byte-order mark (so Excel reads it as UTF-8), RFC 4180 quoting, CR LF after every row.
// A text cell starting with = + - @ tab or CR gets a leading "'" so that a spreadsheet never runs it.
QByteArray toCsv(const std::vector<CsvRow>& rows);

// A header row, then the services oldest first (ties keep their given order).
std::vector<CsvRow> serviceRows(const std::vector<ServiceRecord>& services, const std::vector<ScheduleItem>& items);

// A header row, then the fill-ups lowest odometer first (ties keep their given order).
std::vector<CsvRow> fuelRows(const std::vector<FuelEntry>& fills);

// Typographic quotes, dashes and the ellipsis become their plain forms; any other character beyond
// Latin-1 becomes "?". Everything else, control characters included, is left for the layout to handle.
QString pdfSafe(const QString& text);

// "<car title> - <what>.<extension>", without the characters file systems refuse.
QString exportFileName(const Vehicle& car, const QString& what, const QString& extension);

} // namespace ulvek
