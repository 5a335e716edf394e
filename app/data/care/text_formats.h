#pragma once

#include "data/db/date_time.h"
#include "data/db/records.h"

#include <QDate>
#include <QString>

// The small text forms shared by the care logic, the reports and the screens. All fixed US English,
// whatever the system's language; all pure.

namespace ulvek {

// The one fixed-decimal form behind every money, gallons and size text: exactly `decimals` digits after
// the point (none and no point for 0), ties rounded half away from zero on the number as it reads in
// shortest decimal form, so 2.675 gives "2.68" and 0.125 gives "0.13". A value that rounds to zero has
// no minus sign. NaN gives "NaN" and the infinities "∞" and "-∞". No digit grouping.
QString formatFixed(double value, int decimals);

// A text of decimal digits grouped in threes from the right with ",": "1234567" gives "1,234,567".
QString groupThousands(const QString& digits);

// "12,345 mi", "-1,200 mi".
QString formatMiles(qint64 miles);

// "$1,234.56", "-$1,234,567.00"; two decimals as formatFixed rounds them.
QString formatMoney(double amount);

// The year (when present), model and trim (when present and not empty), joined with a blank.
QString carTitle(const Vehicle& car);

// "2025-03-05", "0987-06-01", from the local calendar date; empty for a date the calendar cannot show.
QString isoDate(const DateTime& moment);
QString isoDate(QDate date);

// "Jan 5, 2024", from the local calendar date; empty for a date the calendar cannot show.
QString longDate(const DateTime& moment);
QString longDate(QDate date);

// "Jan" to "Dec" for 1 to 12; empty otherwise.
QString shortMonthName(int month);

} // namespace ulvek
