#pragma once

#include "data/db/date_time.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <ostream>

// Found by GoogleTest through the argument's own namespace, so QString's printer is global.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace ulvek {

// Readable failure messages for values GoogleTest would otherwise print as bytes.
inline void PrintTo(const DateTime& value, std::ostream* out)
{
    *out << value.debugText().toStdString() << " (" << value.msSinceEpoch << " ms)";
}

// A local moment of a day, at noon unless another time is given.
inline DateTime localAt(QDate date, int hour = 12, int minute = 0)
{
    return DateTime::fromQDateTime(localDateTime(date, QTime(hour, minute)));
}
inline DateTime localAt(int year, int month, int day, int hour = 12, int minute = 0)
{
    return localAt(QDate(year, month, day), hour, minute);
}

} // namespace ulvek
