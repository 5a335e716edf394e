/*
 * Turns one car's records into the finished strings of a printed report; it draws nothing itself.
 * The entry function computes the fuel statistics once, then fills the parts through file-local
 * helpers that each return a value and share no state. Free text from the records passes through
 * pdfSafe before it is stored, while numbers and dates go in as the formatters return them. The
 * upcoming and history sections carry a table or, when there is nothing to list, a placeholder
 * sentence.
 */
#include "data/reports/car_report_content.h"

#include "data/care/due.h"
#include "data/care/statistics.h"
#include "data/care/text_formats.h"
#include "data/reports/csv_export.h"

#include <algorithm>

namespace ulvek {

namespace {

// An absent text becomes an empty string, so a table row keeps its cell and the later columns stay
// under their headers.
QString safeOrEmpty(const std::optional<QString>& text)
{
    return text ? pdfSafe(*text) : QString();
}

// The odometer entry is unconditional, so the list is never empty. The order of the calls below is
// the order of the result.
std::vector<ReportDetail> details(const Vehicle& car)
{
    std::vector<ReportDetail> found{{QStringLiteral("Odometer"), formatMiles(car.odometer)}};
    // Adds an entry only for a value that is set; a set but empty text still gets one.
    const auto detail = [&](const char* label, const std::optional<QString>& value) {
        if (value)
            found.push_back({QString::fromLatin1(label), pdfSafe(*value)});
    };
    detail("Nickname", car.nickname);
    detail("Engine", car.engine);
    detail("Fuel", car.fuelType);
    detail("Transmission", car.transmission);
    detail("Drive", car.drivetrain);
    detail("Color", car.color);
    detail("Plate", car.licensePlate);
    detail("VIN", car.vin);
    if (car.purchaseDate)
        found.push_back({QStringLiteral("Purchased"), longDate(*car.purchaseDate)});
    return found;
}

// Each total is added from the raw amounts before formatting, not from the printed figures. The
// first header cell is empty because the column under it holds the row names.
ReportTable spending(const CostSummary& costs, const DateTime& now)
{
    // The year is the local one: 03:00 UTC on January 1, 2025 is still December 31 at five hours
    // behind UTC, so the label there reads "In 2024".
    return {{QString(), QStringLiteral("Services"), QStringLiteral("Fuel"), QStringLiteral("Total")},
            {{QStringLiteral("In ") + QString::number(now.toLocal().toQDateTime().date().year()),
              formatMoney(costs.servicesThisYear), formatMoney(costs.fuelThisYear),
              formatMoney(costs.servicesThisYear + costs.fuelThisYear)},
             {QStringLiteral("All time"), formatMoney(costs.servicesAllTime), formatMoney(costs.fuelAllTime),
              formatMoney(costs.servicesAllTime + costs.fuelAllTime)}}};
}

ReportSection upcoming(const CarReportInput& input, const DateTime& now)
{
    ReportSection section{.heading = QStringLiteral("Upcoming services")};
    ReportTable table{{QStringLiteral("Item"), QStringLiteral("Status"), QStringLiteral("Due")}, {}};
    for (const DueInfo& due : dueList(input.schedule, input.services, input.vehicle.odometer, now)) {
        // These items get no row, which is why the table can end up empty although a schedule
        // exists.
        if (due.state == DueState::unknown)
            continue;
        const QString status = due.state == DueState::overdue ? QStringLiteral("OVERDUE")
            : due.state == DueState::dueSoon                  ? QStringLiteral("Due soon")
                                                              : QStringLiteral("OK");
        // An item can be due by a date, at a mileage, or both, joined as "by ... or at ..."; with
        // neither, the cell stays empty.
        QStringList parts;
        if (due.nextDate)
            parts << QStringLiteral("by ") + longDate(*due.nextDate);
        if (due.nextMiles)
            parts << QStringLiteral("at ") + formatMiles(*due.nextMiles);
        table.rows.push_back({pdfSafe(due.item.title), status, parts.join(QStringLiteral(" or "))});
    }
    // The two placeholders tell a car without a schedule from one whose items were all left out
    // above.
    if (!table.rows.empty())
        section.table = std::move(table);
    else if (input.schedule.empty())
        section.placeholder = QStringLiteral("No schedule set up.");
    else
        section.placeholder =
            QStringLiteral("None of the %1 schedule items has a record yet.").arg(input.schedule.size());
    return section;
}

ReportSection history(const std::vector<ServiceRecord>& services)
{
    ReportSection section{.heading = QStringLiteral("Service history (%1)").arg(services.size())};
    if (services.empty()) {
        section.placeholder = QStringLiteral("No services logged.");
        return section;
    }
    // Pointers are sorted instead of records, which avoids copies and leaves the caller's order
    // alone. They point into `services` and serve only within this call.
    std::vector<const ServiceRecord*> newest;
    newest.reserve(services.size());
    for (const ServiceRecord& s : services)
        newest.push_back(&s);
    // Newest first; the stable sort keeps services of the same moment in their given order.
    std::stable_sort(newest.begin(), newest.end(), [](const ServiceRecord* a, const ServiceRecord* b) {
        return a->serviceDate.msSinceEpoch > b->serviceDate.msSinceEpoch;
    });
    ReportTable table{{QStringLiteral("Date"), QStringLiteral("Service or part"), QStringLiteral("Category"),
                       QStringLiteral("Mileage"), QStringLiteral("Cost"), QStringLiteral("Shop")},
                      {}};
    table.rows.reserve(newest.size());
    for (const ServiceRecord* s : newest) {
        // A missing cost gives an empty cell, so it can't be mistaken for a cost of zero.
        table.rows.push_back({longDate(s->serviceDate), pdfSafe(s->title), pdfSafe(s->category),
                              formatMiles(s->odometer), s->cost ? formatMoney(*s->cost) : QString(),
                              safeOrEmpty(s->shop)});
    }
    section.table = std::move(table);
    return section;
}

// In the given order.
ReportSection fuelLog(const std::vector<FuelEntry>& fuel, const FuelStats& stats)
{
    ReportTable table{{QStringLiteral("Date"), QStringLiteral("Mileage"), QStringLiteral("Gallons"),
                       QStringLiteral("Cost"), QStringLiteral("Per gallon"), QStringLiteral("MPG"),
                       QStringLiteral("Station")},
                      {}};
    table.rows.reserve(fuel.size());
    for (const FuelEntry& f : fuel) {
        const auto mpg = stats.mpgById.find(f.id);
        // Needs a cost and more than zero gallons, which also keeps the division valid: 42.00 for
        // 12 gallons gives 3.50.
        const std::optional<double> perGallon =
            f.totalCost && f.gallons > 0 ? std::optional<double>(*f.totalCost / f.gallons) : std::nullopt;
        table.rows.push_back(
            {longDate(f.fillDate), formatMiles(f.odometer),
             formatFixed(f.gallons, 2) + (f.fullTank ? QString() : QStringLiteral(" (partial)")),
             f.totalCost ? formatMoney(*f.totalCost) : QString(), perGallon ? formatMoney(*perGallon) : QString(),
             mpg != stats.mpgById.end() ? formatFixed(mpg->second, 1) : QString(), safeOrEmpty(f.station)});
    }
    return {.heading = QStringLiteral("Fuel log (%1)").arg(fuel.size()), .table = std::move(table)};
}

} // namespace

// The title and brand name are set first because the document title and page header are built from
// them.
CarReportContent carReportContent(const CarReportInput& input, const DateTime& now)
{
    const FuelStats fuelStats = FuelStats::of(input.fuel);
    CarReportContent content;
    content.carTitle = pdfSafe(carTitle(input.vehicle));
    content.brandName = pdfSafe(input.brand.name);
    content.documentTitle = content.carTitle + QStringLiteral(" report");
    content.pageHeader = content.brandName + QLatin1Char(' ') + content.carTitle;
    content.footer = QStringLiteral("Ulvek report, ") + longDate(now);
    content.details = details(input.vehicle);
    content.spendingHeading = QStringLiteral("Spending");
    content.spending = spending(CostSummary::of(input.services, input.fuel, now), now);
    if (fuelStats.averageMpg)
        content.averageMpg =
            QStringLiteral("Average fuel economy: ") + formatFixed(*fuelStats.averageMpg, 1) + QStringLiteral(" MPG");
    content.upcoming = upcoming(input, now);
    content.history = history(input.services);
    // Without fill-ups the section stays unset, rather than present with an empty table.
    if (!input.fuel.empty())
        content.fuelLog = fuelLog(input.fuel, fuelStats);
    return content;
}

} // namespace ulvek
