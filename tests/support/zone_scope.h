#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <ctime>
#include <optional>

namespace ulvek::test {

// Runs a test in another time zone and puts the previous one back, so the rest of the program keeps
// the zone the test main chose.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
    {
        if (qEnvironmentVariableIsSet("TZ"))
            saved_ = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneScope()
    {
        if (saved_)
            qputenv("TZ", *saved_);
        else
            qunsetenv("TZ");
        tzset();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    std::optional<QByteArray> saved_;
};

} // namespace ulvek::test
