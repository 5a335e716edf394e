/*
 * Holds the garage's decisions as plain functions that keep no state: which cars belong to a
 * carmaker, what the move menu offers, what a card says and how wide it is. Results depend on the
 * arguments, so widgets can call them again whenever data or width changes. The grid constants
 * come from CarGridLayout, which in turn calls carGridMetrics.
 */
#include "screens/garage/garage_rules.h"
#include "screens/car/vehicle_detail_page.h"

#include "data/db/app_database.h"
#include "screens/garage/car_grid_layout.h"
#include "widgets/style/icons.h"

#include <QStringList>
#include <algorithm>

namespace ulvek {

std::vector<EarlyQueries::Starter> carDetailQueries(AppDatabase& database, const QString& vehicleId)
{
    return VehicleDetailPage::queriesFor(database, vehicleId);
}

std::vector<Vehicle> carsOfBrand(const std::vector<Vehicle>& cars, const QString& brandId)
{
    std::vector<Vehicle> mine;
    for (const Vehicle& car : cars) {
        if (car.brandId == brandId)
            mine.push_back(car);
    }
    // A stable sort keeps cars that garageOrder ranks equal in their incoming order, so they don't
    // swap places between redraws.
    std::stable_sort(mine.begin(), mine.end(),
                     [](const Vehicle& a, const Vehicle& b) { return garageOrder(a, b) < 0; });
    return mine;
}

std::vector<MoveChoice> moveChoices(int index, int count, bool narrow)
{
    const bool notFirst = index > 0;
    const bool notLast = index < count - 1;
    // Entries that can't apply are disabled, not dropped. Index 1 of 3 gives the values 0, 0, 2,
    // 2, all enabled; index 0 gives -1 for the second entry, which is harmless only while disabled
    // entries can't be chosen. A single car disables all four.
    return {
        {QStringLiteral("Move to first"), glyph::verticalAlignTop, 0, notFirst},
        {narrow ? QStringLiteral("Move up") : QStringLiteral("Move left"),
         narrow ? glyph::arrowUpward : glyph::arrowBack, index - 1, notFirst},
        {narrow ? QStringLiteral("Move down") : QStringLiteral("Move right"),
         narrow ? glyph::arrowDownward : glyph::arrowForward, index + 1, notLast},
        {QStringLiteral("Move to last"), glyph::verticalAlignBottom, count - 1, notLast},
    };
}

QString carSpecsLine(const Vehicle& car)
{
    QStringList parts;
    for (const std::optional<QString>* detail : {&car.engine, &car.fuelType, &car.transmission, &car.drivetrain}) {
        // Skipping absent and empty details alike avoids stray separators; with none given the
        // line is empty.
        if (*detail && !(*detail)->isEmpty())
            parts << **detail;
    }
    return parts.join(QStringLiteral("  \u00B7  "));
}

std::optional<DueInfo> nextService(const std::vector<DueInfo>& due)
{
    // Takes the first known entry without comparing urgency, so the list must arrive with the most
    // urgent first.
    const auto found =
        std::find_if(due.begin(), due.end(), [](const DueInfo& info) { return info.state != DueState::unknown; });
    if (found == due.end())
        return std::nullopt;
    return *found;
}

CarGridMetrics carGridMetrics(int innerWidth)
{
    const int usable = std::max(0, innerWidth);
    const int step = CarGridLayout::maxCardWidth + CarGridLayout::gap;
    // Rounds up to whole steps of 440: a width of 1000 gives 3 columns of (1000 - 40) / 3 = 320.
    // The floor of 1 keeps a zero width from causing a division by zero.
    const int columns = std::max(1, (usable + step - 1) / step);
    const int cardWidth = std::max(0, usable - CarGridLayout::gap * (columns - 1)) / columns;
    return {columns, cardWidth};
}

} // namespace ulvek
