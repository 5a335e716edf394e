#pragma once

#include "data/db/date_time.h"

#include <QByteArray>
#include <QTimeZone>
#include <QtGlobal>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>

namespace ulvek::test {

// Runs a test in another time zone, pinned for the program's own conversions, and puts the previous
// one back, so the rest of the program keeps the zone the test main chose.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) : saved_(pinnedLocalZone())
    {
        const QTimeZone pinned(zone);
        if (!pinned.isValid())
            throw std::invalid_argument(std::string("no zone data for ") + zone);
        pinLocalZone(pinned);
    }
    ~ZoneScope() { pinLocalZone(saved_); }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    std::optional<QTimeZone> saved_;
};

#ifdef Q_OS_UNIX
// Moves the system's own zone (TZ), for what reads it without the pin: the C library's conversions.
class SystemZoneScope {
public:
    explicit SystemZoneScope(const char* zone)
    {
        if (qEnvironmentVariableIsSet("TZ"))
            saved_ = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
    }
    ~SystemZoneScope()
    {
        if (saved_)
            qputenv("TZ", *saved_);
        else
            qunsetenv("TZ");
        tzset();
    }
    SystemZoneScope(const SystemZoneScope&) = delete;
    SystemZoneScope& operator=(const SystemZoneScope&) = delete;

private:
    std::optional<QByteArray> saved_;
};
#endif

} // namespace ulvek::test
