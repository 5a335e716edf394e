#include "data/reports/car_report.h"

#include "data/reports/csv_export.h"
#include "data/care/due.h"
#include "data/reports/pdf_layout.h"
#include "data/care/statistics.h"
#include "data/care/text_formats.h"

#include <algorithm>

namespace ulvek {

namespace {

const PdfColor accent = PdfColor::hex(0x4DE8FF);
const PdfColor labelGrey = PdfColor::hex(0x616161);
const PdfColor footerGrey = PdfColor::hex(0x9E9E9E);
constexpr double bodySize = 10;

void heading(PdfLayout& pdf, const QString& text)
{
    const PdfStyle style{bodySize, true, accent, 1.5};
    // Keep the heading with the table header and its first row.
    pdf.keep(18 + bodySize * 1.2 + 6 + 2 * (8 * 1.2 + 6));
    pdf.space(18);
    pdf.paragraph(text.toUpper(), style);
    pdf.space(6);
}

void greyLine(PdfLayout& pdf, const QString& text)
{
    pdf.paragraph(text, PdfStyle{9, false, labelGrey, 0});
}

// The carmaker and the car on one line, shrunk to fit the width down to a floor; a name longer than
// that wraps over as many lines as it needs.
void titleLine(PdfLayout& pdf, const QString& brandName, const QString& title)
{
    constexpr double size = 22, gap = 12, smallest = 14;
    const PdfStyle brandStyle{size, true, accent, 0};
    const PdfStyle titleStyle{size, false, {}, 0};
    const double words = pdf.measure(brandName, brandStyle) + pdf.measure(title, titleStyle);
    // Widths grow with the size; a hair under the exact ratio so rounding never leaves it wider.
    const double fitting = words + gap <= pdf.textWidth() ? size : size * (pdf.textWidth() - gap) / words * 0.999;
    if (fitting >= smallest) {
        pdf.runs({{brandName, {fitting, true, accent, 0}, 0}, {title, {fitting, false, {}, 0}, gap}});
        return;
    }
    pdf.paragraph(brandName, {smallest, true, accent, 0});
    pdf.paragraph(title, {smallest, false, {}, 0});
}

QString safeOrEmpty(const std::optional<QString>& text)
{
    return text ? pdfSafe(*text) : QString();
}

} // namespace

QByteArray carReportPdf(const CarReportInput& input, const DateTime& now)
{
    const Vehicle& car = input.vehicle;
    const CostSummary costs = CostSummary::of(input.services, input.fuel, now);
    const FuelStats fuelStats = FuelStats::of(input.fuel);
    std::vector<DueInfo> tracked;
    for (DueInfo& due : dueList(input.schedule, input.services, car.odometer, now)) {
        if (due.state != DueState::unknown)
            tracked.push_back(std::move(due));
    }

    const QString title = pdfSafe(carTitle(car));
    const QString brandName = pdfSafe(input.brand.name);
    PdfLayout pdf(40);
    pdf.setTitle(title + QStringLiteral(" report"));
    const QString footerLeft = QStringLiteral("Ulvek report, ") + longDate(now);
    pdf.setDecoration([=](PdfLayout& p, int page, int count) {
        const PdfStyle small{8, false, footerGrey, 0};
        if (page > 1) {
            const auto [header, style] = p.fitted(brandName + QLatin1Char(' ') + title, small, p.textWidth(), 6);
            p.place(header, style, p.margin(), p.margin() - 8 * 1.2 - 6);
        }
        const double footerTop = p.pageHeight() - p.margin() + 6;
        p.place(footerLeft, small, p.margin(), footerTop);
        p.placeRight(QStringLiteral("Page %1 of %2").arg(page).arg(count), small, p.pageWidth() - p.margin(), footerTop);
    });

    titleLine(pdf, brandName, title);
    pdf.space(8);
    pdf.rule(3, accent);
    pdf.space(10);

    // Details.
    std::vector<PdfLabelValue> details{{QStringLiteral("ODOMETER"), formatMiles(car.odometer)}};
    const auto detail = [&](const char* label, const std::optional<QString>& value) {
        if (value)
            details.push_back({QString::fromLatin1(label).toUpper(), pdfSafe(*value)});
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
        details.push_back({QStringLiteral("PURCHASED"), longDate(*car.purchaseDate)});
    pdf.labelValueRow(details, PdfStyle{7, false, labelGrey, 0}, PdfStyle{11, false, {}, 0}, 24, 8);

    // Spending.
    heading(pdf, QStringLiteral("Spending"));
    PdfTable spending;
    spending.rightAligned = {false, true, true, true};
    spending.rows = {
        {QString(), QStringLiteral("Services"), QStringLiteral("Fuel"), QStringLiteral("Total")},
        {QStringLiteral("In ") + QString::number(now.toQDateTime().toLocalTime().date().year()),
         formatMoney(costs.servicesThisYear), formatMoney(costs.fuelThisYear),
         formatMoney(costs.servicesThisYear + costs.fuelThisYear)},
        {QStringLiteral("All time"), formatMoney(costs.servicesAllTime), formatMoney(costs.fuelAllTime),
         formatMoney(costs.servicesAllTime + costs.fuelAllTime)},
    };
    pdf.table(spending);
    if (fuelStats.averageMpg) {
        pdf.space(6);
        pdf.paragraph(QStringLiteral("Average fuel economy: ") + formatFixed(*fuelStats.averageMpg, 1)
                          + QStringLiteral(" MPG"),
                      PdfStyle{9, false, {}, 0});
    }

    // Upcoming services.
    heading(pdf, QStringLiteral("Upcoming services"));
    if (!tracked.empty()) {
        PdfTable upcoming;
        upcoming.rows.push_back({QStringLiteral("Item"), QStringLiteral("Status"), QStringLiteral("Due")});
        for (const DueInfo& due : tracked) {
            const QString status = due.state == DueState::overdue ? QStringLiteral("OVERDUE")
                : due.state == DueState::dueSoon                  ? QStringLiteral("Due soon")
                                                                  : QStringLiteral("OK");
            QStringList parts;
            if (due.nextDate)
                parts << QStringLiteral("by ") + longDate(*due.nextDate);
            if (due.nextMiles)
                parts << QStringLiteral("at ") + formatMiles(*due.nextMiles);
            upcoming.rows.push_back({pdfSafe(due.item.title), status, parts.join(QStringLiteral(" or "))});
        }
        pdf.table(upcoming);
    } else if (input.schedule.empty()) {
        greyLine(pdf, QStringLiteral("No schedule set up."));
    } else {
        greyLine(pdf, QStringLiteral("None of the %1 schedule items has a record yet.").arg(input.schedule.size()));
    }

    // Service history, newest first.
    heading(pdf, QStringLiteral("Service history (%1)").arg(input.services.size()));
    if (!input.services.empty()) {
        std::vector<const ServiceRecord*> newest;
        for (const ServiceRecord& s : input.services)
            newest.push_back(&s);
        std::stable_sort(newest.begin(), newest.end(), [](const ServiceRecord* a, const ServiceRecord* b) {
            return a->serviceDate.msSinceEpoch > b->serviceDate.msSinceEpoch;
        });
        PdfTable history;
        history.rightAligned = {false, false, false, true, true, false};
        history.rows.push_back({QStringLiteral("Date"), QStringLiteral("Service or part"), QStringLiteral("Category"),
                                QStringLiteral("Mileage"), QStringLiteral("Cost"), QStringLiteral("Shop")});
        for (const ServiceRecord* s : newest) {
            history.rows.push_back({longDate(s->serviceDate), pdfSafe(s->title), pdfSafe(s->category),
                                    formatMiles(s->odometer), s->cost ? formatMoney(*s->cost) : QString(),
                                    safeOrEmpty(s->shop)});
        }
        pdf.table(history);
    } else {
        greyLine(pdf, QStringLiteral("No services logged."));
    }

    // Fuel log, in the given order.
    if (!input.fuel.empty()) {
        heading(pdf, QStringLiteral("Fuel log (%1)").arg(input.fuel.size()));
        PdfTable log;
        log.rightAligned = {false, true, true, true, true, true, false};
        log.rows.push_back({QStringLiteral("Date"), QStringLiteral("Mileage"), QStringLiteral("Gallons"),
                            QStringLiteral("Cost"), QStringLiteral("Per gallon"), QStringLiteral("MPG"),
                            QStringLiteral("Station")});
        for (const FuelEntry& f : input.fuel) {
            const auto mpg = fuelStats.mpgById.find(f.id);
            const std::optional<double> perGallon =
                f.totalCost && f.gallons > 0 ? std::optional<double>(*f.totalCost / f.gallons) : std::nullopt;
            log.rows.push_back({longDate(f.fillDate), formatMiles(f.odometer),
                                formatFixed(f.gallons, 2) + (f.fullTank ? QString() : QStringLiteral(" (partial)")),
                                f.totalCost ? formatMoney(*f.totalCost) : QString(),
                                perGallon ? formatMoney(*perGallon) : QString(),
                                mpg != fuelStats.mpgById.end() ? formatFixed(mpg->second, 1) : QString(),
                                safeOrEmpty(f.station)});
        }
        pdf.table(log);
    }

    return pdf.finish();
}

} // namespace ulvek
