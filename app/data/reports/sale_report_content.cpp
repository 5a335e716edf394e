/*
 * Builds every text of the sale report from the owner's records, leaving placement to the layout
 * step. saleReportContent first derives the shared inputs once: services sorted newest first, the
 * merged mileage points, the tracked schedule items and the ids of services with a document. The
 * section builders then read these without changing them. Warranties and mileage return nothing
 * when they have no rows, which drops the section, while schedule and history return a placeholder
 * line instead. milesByYear and mileageAlwaysRose are also open to other callers.
 */
#include "data/reports/sale_report_content.h"

#include "data/care/care_math.h"
#include "data/care/due.h"
#include "data/care/text_formats.h"
#include "data/reports/csv_export.h"

#include <QDateTime>

#include <algorithm>
#include <map>
#include <set>

namespace ulvek {

namespace {

// The year is taken in local time, so a service late on 31 December stays in the year the owner
// saw on the calendar, even where UTC is already in January.
int localYear(const DateTime& moment)
{
    return moment.toLocal().toQDateTime().date().year();
}

// A missing text becomes an empty table cell.
QString safe(const std::optional<QString>& text)
{
    return text ? pdfSafe(*text) : QString();
}

// Works on its own copy, so the caller's order is untouched. Services at the same moment are
// ordered by the higher odometer first, and full ties keep their input order. facts relies on this
// order to find the first and last year at the two ends.
std::vector<ServiceRecord> newestFirst(std::vector<ServiceRecord> services)
{
    std::stable_sort(services.begin(), services.end(), [](const ServiceRecord& a, const ServiceRecord& b) {
        if (a.serviceDate.msSinceEpoch != b.serviceDate.msSinceEpoch)
            return a.serviceDate.msSinceEpoch > b.serviceDate.msSinceEpoch;
        return a.odometer > b.odometer;
    });
    return services;
}

// Leaves out items whose state is unknown, so both the schedule fact and the schedule table speak
// only of items that have a due state.
std::vector<DueInfo> trackedItems(const SaleReportInput& input, const DateTime& now)
{
    std::vector<DueInfo> tracked;
    for (DueInfo& due : dueList(input.schedule, input.services, input.vehicle.odometer, now)) {
        if (due.state != DueState::unknown)
            tracked.push_back(std::move(due));
    }
    return tracked;
}

std::vector<SaleFact> facts(const SaleReportInput& input, const std::vector<ServiceRecord>& newest,
                            const std::vector<MileagePoint>& points, const std::vector<DueInfo>& tracked)
{
    // Starts from the vehicle's own odometer and moves only to a strictly higher reading. An equal
    // reading keeps the date already chosen, and since the points come newest first, the latest of
    // several equal highs gives the date. For a vehicle at 50,000 with readings of 50,200 in June
    // and in May, the box shows 50,200 as of June.
    qint64 shownMiles = input.vehicle.odometer;
    std::optional<DateTime> shownDate = input.vehicle.odometerUpdatedAt;
    for (const MileagePoint& p : points) { // newest first
        if (p.miles > shownMiles) {
            shownMiles = p.miles;
            shownDate = p.date;
        }
    }
    QString yearsText = QStringLiteral("None yet");
    if (!newest.empty()) {
        // The list is newest first, so the front holds the last year and the back the first.
        // Services from 2019 to 2023 give "2019 to 2023"; a single year is shown once.
        const int last = localYear(newest.front().serviceDate);
        const int first = localYear(newest.back().serviceDate);
        yearsText = first == last ? QString::number(first)
                                  : QString::number(first) + QStringLiteral(" to ") + QString::number(last);
    }
    // A service without a cost adds nothing to the sum but still counts as a logged service.
    double spent = 0;
    for (const ServiceRecord& s : input.services)
        spent += s.cost.value_or(0);
    const auto overdue =
        std::count_if(tracked.begin(), tracked.end(), [](const DueInfo& d) { return d.state == DueState::overdue; });
    // One overdue item is enough to lose "Up to date"; items that are merely due soon don't change
    // it.
    const QString schedule = tracked.empty() ? QStringLiteral("Not tracked")
        : overdue > 0                        ? QStringLiteral("%1 overdue").arg(overdue)
                                             : QStringLiteral("Up to date");
    std::vector<SaleFact> found{
        {QStringLiteral("Odometer"), formatMiles(shownMiles),
         shownDate ? QStringLiteral("as of ") + longDate(*shownDate) : QString()},
        {QStringLiteral("Services logged"), QString::number(input.services.size()), {}},
        {QStringLiteral("Years on record"), yearsText, {}},
        {QStringLiteral("Spent on upkeep"), formatMoney(spent), {}},
        {QStringLiteral("Schedule"), schedule, {}},
    };
    for (SaleFact& fact : found) {
        fact.value = pdfSafe(fact.value);
        fact.sub = pdfSafe(fact.sub);
    }
    return found;
}

std::vector<ReportDetail> details(const Vehicle& car)
{
    std::vector<ReportDetail> found;
    // Missing and blank values are skipped, so no label appears without a value. If nothing is
    // left, the layout drops the whole block with its heading.
    const auto detail = [&](const char* label, const std::optional<QString>& value) {
        if (value && !value->trimmed().isEmpty())
            found.push_back({QString::fromLatin1(label), pdfSafe(*value)});
    };
    detail("VIN", car.vin);
    detail("Engine", car.engine);
    detail("Transmission", car.transmission);
    detail("Drive", car.drivetrain);
    detail("Fuel", car.fuelType);
    detail("Color", car.color);
    if (car.purchaseDate)
        detail("Owned since", longDate(*car.purchaseDate));
    return found;
}

// An empty list leaves the table unset, which is what makes the layout print the placeholder.
ReportSection schedule(const std::vector<DueInfo>& tracked)
{
    ReportSection section{.heading = QStringLiteral("Maintenance schedule")};
    if (tracked.empty()) {
        section.placeholder = pdfSafe(QStringLiteral("No maintenance schedule is being tracked for this car."));
        return section;
    }
    ReportTable table{
        {QStringLiteral("Item"), QStringLiteral("Last done"), QStringLiteral("Next due"), QStringLiteral("Status")},
        {}};
    for (const DueInfo& due : tracked) {
        // Miles are added only when there is a date to put them after; without a date the cell
        // stays at "Not on record".
        QString last = QStringLiteral("Not on record");
        if (due.lastDate) {
            last = longDate(*due.lastDate);
            if (due.lastMiles)
                last += QStringLiteral(", ") + formatMiles(*due.lastMiles);
        }
        // An item can be due by date, by miles or both; joining the parts gives "by ... or at
        // ...", a single part without the "or", or an empty cell when neither is known.
        QStringList next;
        if (due.nextDate)
            next << QStringLiteral("by ") + longDate(*due.nextDate);
        if (due.nextMiles)
            next << QStringLiteral("at ") + formatMiles(*due.nextMiles) +
                    (due.estimated ? QStringLiteral(" (estimate)") : QString());
        const QString status = due.state == DueState::overdue ? QStringLiteral("Overdue")
            : due.state == DueState::dueSoon                  ? QStringLiteral("Due soon")
                                                              : QStringLiteral("OK");
        table.rows.push_back({pdfSafe(due.item.title), last, next.join(QStringLiteral(" or ")), status});
    }
    section.table = std::move(table);
    return section;
}

// The warranties still running today, the one ending first first.
std::optional<ReportSection> warranties(const std::vector<ServiceRecord>& services, const QDate& today)
{
    // Holds pointers into the caller's services to avoid copying records, so that vector must stay
    // unchanged until the rows are built.
    std::vector<const ServiceRecord*> running;
    for (const ServiceRecord& s : services) {
        // Compares calendar days, not moments, so a warranty that ends today is still listed
        // whatever the time of day. The check for a value here is also what lets the sort and the
        // rows below dereference warrantyEnd.
        if (s.warrantyEnd && localDate(*s.warrantyEnd) >= today)
            running.push_back(&s);
    }
    if (running.empty())
        return std::nullopt;
    std::stable_sort(running.begin(), running.end(), [](const ServiceRecord* a, const ServiceRecord* b) {
        return a->warrantyEnd->msSinceEpoch < b->warrantyEnd->msSinceEpoch;
    });
    ReportTable table{{QStringLiteral("Part or service"), QStringLiteral("Done"), QStringLiteral("Shop"),
                       QStringLiteral("Warranty until")},
                      {}};
    for (const ServiceRecord* s : running)
        table.rows.push_back({pdfSafe(s->title), longDate(s->serviceDate), safe(s->shop), longDate(*s->warrantyEnd)});
    return ReportSection{.heading = QStringLiteral("Warranties still in effect"), .table = std::move(table)};
}

// Newest year first.
std::optional<ReportSection> mileage(const std::vector<MileagePoint>& points, const QDate& today)
{
    // The years come oldest first and are walked backwards below, because the miles of a year can
    // only be worked out from the years before it.
    const std::vector<YearMiles> years = milesByYear(points);
    if (years.empty())
        return std::nullopt;
    ReportTable table{
        {QStringLiteral("Year"), QStringLiteral("Odometer at year end"), QStringLiteral("Miles that year")}, {}};
    for (auto row = years.rbegin(); row != years.rend(); ++row) {
        // The current year isn't over, so its highest reading is marked as provisional.
        const QString soFar = row->year == today.year() ? QStringLiteral(" (so far)") : QString();
        table.rows.push_back({QString::number(row->year) + soFar, formatMiles(row->odometer),
                              row->miles ? formatMiles(*row->miles) : QStringLiteral("First year on record")});
    }
    return ReportSection{.heading = QStringLiteral("Mileage by year"),
                         .note = QStringLiteral("%1 odometer readings on record").arg(points.size()),
                         .table = std::move(table)};
}

// receipts holds service ids; a row says "On file" when its own id is among them.
ReportSection history(const std::vector<ServiceRecord>& newest, const std::set<QString>& receipts)
{
    ReportSection section{.heading = QStringLiteral("Service history")};
    if (newest.empty()) {
        section.placeholder = pdfSafe(QStringLiteral("No services logged yet."));
        return section;
    }
    section.note = QStringLiteral("newest first");
    ReportTable table{{QStringLiteral("Date"), QStringLiteral("Mileage"), QStringLiteral("Service or part"),
                       QStringLiteral("Type"), QStringLiteral("Shop"), QStringLiteral("Receipt")},
                      {}};
    table.rows.reserve(newest.size());
    for (const ServiceRecord& s : newest) {
        table.rows.push_back({longDate(s.serviceDate), formatMiles(s.odometer), pdfSafe(s.title), pdfSafe(s.category),
                              safe(s.shop), receipts.count(s.id) ? QStringLiteral("On file") : QString()});
    }
    section.table = std::move(table);
    return section;
}

} // namespace

// Takes the highest reading of each year, then walks the years in ascending order, which the map's
// keys give. A year's miles are its highest reading minus that of the last year kept. With 12,000
// in 2021, 9,000 in 2022 and 20,000 in 2023, the year 2022 is left out and 2023 gets 8,000 miles.
// After a gap in the years, the difference covers the whole gap.
std::vector<YearMiles> milesByYear(const std::vector<MileagePoint>& points)
{
    std::map<int, qint64> highest;
    for (const MileagePoint& p : points) {
        const int year = localYear(p.date);
        const auto found = highest.find(year);
        if (found == highest.end())
            highest.emplace(year, p.miles);
        else
            found->second = std::max(found->second, p.miles);
    }
    std::vector<YearMiles> rows;
    // The highest reading of the last year kept, empty until the first one. A skipped year must
    // not change it, or the next year would be measured from the low reading.
    std::optional<qint64> reference;
    for (const auto& [year, miles] : highest) {
        if (reference && miles < *reference)
            continue; // a mistyped reading: below what an earlier year reached
        rows.push_back(
            {year, miles, reference ? std::optional<qint64>(saturatingSub(miles, *reference)) : std::nullopt});
        reference = miles;
    }
    return rows;
}

// Sorts a copy by date first, as the points may come in any order. Readings at the same moment are
// put in ascending miles, so their order in the input can't look like a drop. Fewer than two
// readings give true, which is why saleReportContent checks the count itself.
bool mileageAlwaysRose(const std::vector<MileagePoint>& points)
{
    std::vector<MileagePoint> sorted = points;
    std::sort(sorted.begin(), sorted.end(), [](const MileagePoint& a, const MileagePoint& b) {
        if (a.date.msSinceEpoch != b.date.msSinceEpoch)
            return a.date.msSinceEpoch < b.date.msSinceEpoch;
        return a.miles < b.miles;
    });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i].miles < sorted[i - 1].miles)
            return false;
    }
    return true;
}

SaleReportContent saleReportContent(const SaleReportInput& input, const DateTime& now)
{
    const QDate today = localDate(now);
    const std::vector<ServiceRecord> newest = newestFirst(input.services);
    // Only documents tied to a service count here. Collecting their ids in a set lets many
    // documents for one service mark its row once and makes the lookup per row cheap.
    std::set<QString> receipts;
    for (const Document& d : input.documents) {
        if (d.serviceId)
            receipts.insert(*d.serviceId);
    }
    const std::vector<MileagePoint> points = mileagePoints(input.fuel, input.readings, input.services);
    const std::vector<DueInfo> tracked = trackedItems(input, now);

    const QString title = carTitle(input.vehicle);
    SaleReportContent content;
    // Goes into the document information, which takes any characters, so it isn't passed through
    // pdfSafe as the car name on the pages is.
    content.documentTitle = title + QStringLiteral(" vehicle history");
    content.carName = pdfSafe(input.brand.name + QLatin1Char(' ') + title);
    content.pageHeader = content.carName + QStringLiteral(" - vehicle history");
    content.footer = QStringLiteral("Records entered by the owner in Ulvek. Not a verified vehicle history report.");
    content.kicker = QStringLiteral("VEHICLE HISTORY");
    content.prepared =
        QStringLiteral("Maintenance record kept by the owner. Prepared ") + longDate(now) + QLatin1Char('.');
    content.facts = facts(input, newest, points, tracked);
    content.detailsHeading = QStringLiteral("The car");
    content.details = details(input.vehicle);
    content.schedule = schedule(tracked);
    content.warranties = warranties(input.services, today);
    content.mileage = mileage(points, today);
    // The claim needs at least two readings to compare, and the mileage section it is printed
    // under.
    if (content.mileage && points.size() >= 2 && mileageAlwaysRose(points))
        content.mileageRose = pdfSafe(QStringLiteral("Every reading is higher than the one before it."));
    content.history = history(newest, receipts);
    // The note explains the "On file" mark, so it is left empty when no document belongs to a
    // service, and the layout then skips it.
    if (!receipts.empty())
        content.receipts =
            pdfSafe(QStringLiteral("Receipts marked \"On file\" are kept by the owner and can be shown on request."));
    return content;
}

} // namespace ulvek
