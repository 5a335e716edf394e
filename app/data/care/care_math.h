#pragma once

#include "data/db/date_time.h"
#include "platform/local_dates.h"

#include <QDate>
#include <QDateTime>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstdint>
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

// Whole calendar days from one date to another, counted on the dates themselves so a change of the
// clocks in between never alters it; none when either date is invalid (QDate::daysTo would say 0).
inline std::optional<qint64> calendarDays(QDate from, QDate to)
{
    if (!from.isValid() || !to.isValid())
        return std::nullopt;
    return from.daysTo(to);
}

} // namespace ulvek
