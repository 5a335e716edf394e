#pragma once

#include "data/db/date_time.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>
#include <QtGlobal>
#include <climits>
#include <ctime>
#include <optional>

// Local calendar dates in the zone local times are told in (date_time.h).

namespace ulvek {

// The local calendar date of a moment, whether the moment is marked local or UTC; invalid when the
// moment lies beyond what the local calendar can show.
inline QDate localDate(const DateTime& moment)
{
    const QDateTime local = localDateTime(moment.msSinceEpoch);
    return local.isValid() ? local.date() : QDate();
}

// The local dates of many moments, each at the cost of one look-up in the zone rules: in the system's
// zone QDateTime re-reads the zone settings on every conversion (on Linux a check of /etc/localtime when
// TZ is unset, some microseconds), this reads them once, when made. A pinned zone holds its rules
// already. Gives what localDate gives.
class LocalDates {
public:
    LocalDates() : pinned_(pinnedLocalZone())
    {
#ifdef Q_OS_UNIX
        if (!pinned_)
            tzset();
#endif
    }

    QDate operator()(const DateTime& moment) const
    {
        if (pinned_) {
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(moment.msSinceEpoch, *pinned_);
            return local.isValid() ? local.date() : QDate();
        }
#ifdef Q_OS_UNIX
        // Near the ends of the 64-bit range QDateTime has its own idea of what is valid; it decides there.
        constexpr qint64 plainRange = qint64(1) << 62;
        if (moment.msSinceEpoch <= -plainRange || moment.msSinceEpoch >= plainRange)
            return localDate(moment);
        // Whole seconds rounded down, also before 1970.
        const qint64 ms = moment.msSinceEpoch;
        const time_t seconds = time_t(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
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

private:
    std::optional<QTimeZone> pinned_;
};

} // namespace ulvek
