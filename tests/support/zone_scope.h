#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace ulvek::test {

// Runs a test in another time zone and puts the previous one back, so the rest of the program keeps
// the zone the test main chose.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
    {
        if (const char* current = std::getenv("TZ"))
            saved_ = current;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope()
    {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    std::optional<std::string> saved_;
};

} // namespace ulvek::test
