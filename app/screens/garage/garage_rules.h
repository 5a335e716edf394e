#pragma once

#include "data/care/due.h"
#include "data/db/records.h"
#include "widgets/kit/early_queries.h"

#include <QString>
#include <optional>
#include <vector>

namespace ulvek {

class AppDatabase;

// The six watches of one car that its page listens to, in the order the page makes them: the car, its
// services, schedule, documents, fill-ups and odometer readings.
std::vector<EarlyQueries::Starter> carDetailQueries(AppDatabase& database, const QString& vehicleId);

// This carmaker's cars among all cars, in the garage's order.
std::vector<Vehicle> carsOfBrand(const std::vector<Vehicle>& cars, const QString& brandId);

// One entry of a card's move menu.
struct MoveChoice {
    QString label;
    char16_t glyph;
    int value; // the index the car moves to
    bool enabled;

    bool operator==(const MoveChoice&) const = default;
};
// "Move to first", "Move up"/"Move left", "Move down"/"Move right", "Move to last" (narrow/wide).
std::vector<MoveChoice> moveChoices(int index, int count, bool narrow);

// The engine, fuel type, transmission and drivetrain that are given, joined with "  ·  ".
QString carSpecsLine(const Vehicle& car);
// The most urgent entry of a due list that is not unknown, if any.
std::optional<DueInfo> nextService(const std::vector<DueInfo>& due);

// How the cards share a width: as many columns at most 420 wide as fit, 20 apart.
struct CarGridMetrics {
    int columns = 1;
    int cardWidth = 0;

    bool operator==(const CarGridMetrics&) const = default;
};
CarGridMetrics carGridMetrics(int innerWidth);

} // namespace ulvek
