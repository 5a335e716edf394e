#pragma once

#include "data/date_time.h"

#include <QDate>
#include <QDateTime>
#include <QtGlobal>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <optional>

// Arithmetic for the care logic that no stored value can break: synced or hand-edited rows may hold any
// 64-bit integer, any real and any moment, so sums saturate instead of overflowing and a moment the
// calendar cannot show counts as no date.

namespace ulvek {

inline constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
inline constexpr qint64 int64Min = std::numeric_limits<qint64>::min();

inline qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? int64Max : int64Min;
    return sum;
}

inline qint64 saturatingSub(qint64 a, qint64 b)
{
    qint64 difference;
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? int64Max : int64Min;
    return difference;
}

inline qint64 saturatingMul(qint64 a, qint64 b)
{
    qint64 product;
    if (__builtin_mul_overflow(a, b, &product))
        return (a < 0) == (b < 0) ? int64Max : int64Min;
    return product;
}

inline qint64 saturatingNegate(qint64 a)
{
    return saturatingSub(0, a);
}

// Division rounding towards negative infinity, and the matching remainder (0 to divisor - 1).
inline qint64 floorDiv(qint64 a, qint64 divisor)
{
    const qint64 quotient = a / divisor;
    return (a % divisor != 0 && ((a < 0) != (divisor < 0))) ? quotient - 1 : quotient;
}

inline qint64 floorMod(qint64 a, qint64 divisor)
{
    const qint64 remainder = a % divisor;
    return (remainder != 0 && ((remainder < 0) != (divisor < 0))) ? remainder + divisor : remainder;
}

// A running total of reals that stays finite: a NaN adds nothing and the total stops at the largest real.
inline double saturatingSum(double total, double value)
{
    constexpr double most = std::numeric_limits<double>::max();
    if (std::isnan(value))
        return total;
    const double sum = total + std::clamp(value, -most, most);
    return std::clamp(sum, -most, most);
}

// The local calendar date of a moment, whether the moment is marked local or UTC; invalid when the
// moment lies beyond what the local calendar can show.
inline QDate localDate(const DateTime& moment)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(moment.msSinceEpoch, Qt::LocalTime);
    return local.isValid() ? local.date() : QDate();
}

// The local dates of many moments, each at the cost of one look-up in the zone rules: QDateTime
// re-reads the zone settings on every conversion (on Linux a check of /etc/localtime when TZ is unset,
// some microseconds), this reads them once, when made. Gives what localDate gives.
class LocalDates {
public:
    LocalDates()
    {
#ifdef Q_OS_UNIX
        tzset();
#endif
    }

    QDate operator()(const DateTime& moment) const
    {
#ifdef Q_OS_UNIX
        // Near the ends of the 64-bit range QDateTime has its own idea of what is valid; it decides there.
        constexpr qint64 plainRange = qint64(1) << 62;
        if (moment.msSinceEpoch <= -plainRange || moment.msSinceEpoch >= plainRange)
            return localDate(moment);
        const time_t seconds = time_t(floorDiv(moment.msSinceEpoch, 1000));
        struct tm local;
        if (localtime_r(&seconds, &local)) {
            // The C library counts a year 0 (1 BC); QDate goes from 1 BC, year -1, to AD 1.
            const qint64 year = qint64(local.tm_year) + 1900;
            if (year > qint64(INT_MIN) + 1 && year <= INT_MAX) {
                const QDate date(int(year <= 0 ? year - 1 : year), local.tm_mon + 1, local.tm_mday);
                if (date.isValid())
                    return date;
            }
        }
#endif
        return localDate(moment);
    }
};

// Whole calendar days from one date to another, counted on the dates themselves so a change of the
// clocks in between never alters it; none when either date is invalid (QDate::daysTo would say 0).
inline std::optional<qint64> calendarDays(QDate from, QDate to)
{
    if (!from.isValid() || !to.isValid())
        return std::nullopt;
    return from.daysTo(to);
}

} // namespace ulvek
