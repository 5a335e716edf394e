#pragma once

#include "data/care/text_formats.h"
#include "data/db/date_time.h"
#include "data/db/records.h"

#include <QDate>
#include <QString>
#include <optional>
#include <unordered_map>
#include <vector>

// A car's records turned into the numbers the screens and reports show: the merged odometer history,
// miles per month, fuel economy and spending. Pure functions of the rows handed in; miles, US gallons
// and US dollars.

namespace ulvek {

// One odometer observation of a car.
struct MileagePoint {
    DateTime date;
    qint64 miles = 0;
    QString source;                   // "Entered by you", "Service: <title>" or "Fill-up"
    std::optional<QString> readingId; // the odometer reading's id; none for services and fill-ups

    bool operator==(const MileagePoint&) const = default;
};

// Every reading, service and fill-up of one car as a point, newest first (equal moments: more miles
// first).
std::vector<MileagePoint> mileagePoints(const std::vector<FuelEntry>& fills,
                                        const std::vector<OdometerReading>& readings,
                                        const std::vector<ServiceRecord>& services);

struct MonthMiles {
    QDate month; // the first day of the month
    double miles = 0;
};

struct MileageStats {
    std::vector<MonthMiles> months;        // always 12, oldest first, the last being today's month
    std::optional<double> averagePerMonth; // over the whole history, not only the 12 months

    // From points newest first, as mileagePoints gives them. Each rise between accepted readings is
    // spread evenly over the calendar days it covers; lower or equal readings are skipped.
    static MileageStats of(const std::vector<MileagePoint>& newestFirst,
                           const DateTime& today = DateTime::currentLocal());
};

struct FuelStats {
    std::unordered_map<QString, double> mpgById; // only fill-ups that close a measured stretch
    std::optional<double> averageMpg;

    // Fill-ups of one car in any order; partial fills count toward the next full tank.
    static FuelStats of(const std::vector<FuelEntry>& fills);
};

struct CostSummary {
    double servicesThisYear = 0;
    double fuelThisYear = 0;
    double servicesAllTime = 0;
    double fuelAllTime = 0;

    // "This year" is today's local calendar year; a missing cost counts as 0 and the sums stay finite.
    static CostSummary of(const std::vector<ServiceRecord>& services, const std::vector<FuelEntry>& fills,
                          const DateTime& today = DateTime::currentLocal());
};

// totalCost / gallons; none without a total, with gallons not above 0, or when the quotient is no
// finite number.
std::optional<double> pricePerGallon(const FuelEntry& fill);

// Whether every blank-separated word of the query occurs, ignoring case, in the service's title,
// category, shop, advisor or notes. A blank query matches every service.
bool serviceMatches(const ServiceRecord& service, const QString& query);

} // namespace ulvek
