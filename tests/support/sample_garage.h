#pragma once

#include "data/db/records.h"

#include <vector>

namespace ulvek {

class AppDatabase;

// A believable garage for looking at screens and for measuring them: cars of several carmakers, each
// with its schedule, services, fill-ups and odometer readings. The same every time it is made.
struct SampleGarageSize {
    int cars = 6;
    // Services, fill-ups and readings per car, together.
    int recordsPerCar = 24;
};

// Writes the garage in one transaction and gives its cars in the order they were added. `today` is
// the local date the history ends on, so due states come out the same on any day.
std::vector<Vehicle> seedSampleGarage(AppDatabase& database, SampleGarageSize size, const QDate& today);

} // namespace ulvek
