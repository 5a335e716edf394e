#include "data/reports/sale_report.h"

#include "data/care/care_math.h"
#include "data/reports/csv_export.h"
#include "data/care/due.h"
#include "data/reports/pdf_layout.h"
#include "data/care/text_formats.h"

#include <QDateTime>

#include <algorithm>
#include <map>
#include <set>

namespace ulvek {

namespace {

const PdfColor accent = PdfColor::hex(0x4DE8FF);
const PdfColor ink = PdfColor::hex(0x1B2330);
const PdfColor lightGrey = PdfColor::hex(0xE0E0E0);
const PdfColor labelGrey = PdfColor::hex(0x616161);
const PdfColor footerGrey = PdfColor::hex(0x9E9E9E);
const PdfColor boxFill = PdfColor::hex(0xF5F5F5);
constexpr double bodySize = 10;

int localYear(const DateTime& moment)
{
    return moment.toQDateTime().toLocalTime().date().year();
}

void heading(PdfLayout& pdf, const QString& text, const QString& note = QString())
{
    pdf.keep(20 + bodySize * 1.2 + 6 + 2 * (8.5 * 1.2 + 8));
    pdf.space(20);
    std::vector<PdfRun> runs{{text.toUpper(), {bodySize, true, accent, 1.5}, 0}};
    if (!note.isEmpty())
        runs.push_back({note, {8, false, labelGrey, 0}, 8});
    pdf.runs(runs);
    pdf.space(6);
}

void greyLine(PdfLayout& pdf, const QString& text)
{
    pdf.paragraph(pdfSafe(text), PdfStyle{9, false, labelGrey, 0});
}

PdfTable saleTable(std::vector<bool> rightAligned = {})
{
    PdfTable t;
    t.bodySize = 8.5;
    t.headerSize = 8;
    t.bodyText = ink;
    t.padX = 5;
    t.padY = 4;
    t.centreHeaders = false;
    t.centreVertically = true;
    t.rightAligned = std::move(rightAligned);
    return t;
}

QString safe(const std::optional<QString>& text)
{
    return text ? pdfSafe(*text) : QString();
}

} // namespace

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
    std::optional<qint64> reference;
    for (const auto& [year, miles] : highest) {
        if (reference && miles < *reference)
            continue; // a mistyped reading: below what an earlier year reached
        rows.push_back({year, miles, reference ? std::optional<qint64>(saturatingSub(miles, *reference)) : std::nullopt});
        reference = miles;
    }
    return rows;
}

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

QByteArray saleReportPdf(const SaleReportInput& input, const DateTime& now)
{
    const Vehicle& car = input.vehicle;
    const QDate today = localDate(now);

    std::vector<ServiceRecord> newest = input.services;
    std::stable_sort(newest.begin(), newest.end(), [](const ServiceRecord& a, const ServiceRecord& b) {
        if (a.serviceDate.msSinceEpoch != b.serviceDate.msSinceEpoch)
            return a.serviceDate.msSinceEpoch > b.serviceDate.msSinceEpoch;
        return a.odometer > b.odometer;
    });
    std::set<QString> receipts;
    for (const Document& d : input.documents) {
        if (d.serviceId)
            receipts.insert(*d.serviceId);
    }
    double spent = 0;
    for (const ServiceRecord& s : input.services)
        spent += s.cost.value_or(0);
    const std::vector<MileagePoint> points = mileagePoints(input.fuel, input.readings, input.services);
    const std::vector<YearMiles> years = milesByYear(points);
    const bool rose = mileageAlwaysRose(points);
    std::vector<DueInfo> tracked;
    for (DueInfo& due : dueList(input.schedule, input.services, car.odometer, now)) {
        if (due.state != DueState::unknown)
            tracked.push_back(std::move(due));
    }
    const auto overdue = std::count_if(tracked.begin(), tracked.end(),
                                       [](const DueInfo& d) { return d.state == DueState::overdue; });
    std::vector<const ServiceRecord*> warranties;
    for (const ServiceRecord& s : input.services) {
        if (s.warrantyEnd && localDate(*s.warrantyEnd) >= today)
            warranties.push_back(&s);
    }
    std::stable_sort(warranties.begin(), warranties.end(), [](const ServiceRecord* a, const ServiceRecord* b) {
        return a->warrantyEnd->msSinceEpoch < b->warrantyEnd->msSinceEpoch;
    });
    qint64 shownMiles = car.odometer;
    std::optional<DateTime> shownDate = car.odometerUpdatedAt;
    for (const MileagePoint& p : points) { // newest first
        if (p.miles > shownMiles) {
            shownMiles = p.miles;
            shownDate = p.date;
        }
    }

    const QString title = carTitle(car);
    const QString name = pdfSafe(input.brand.name + QLatin1Char(' ') + title);
    PdfLayout pdf(PdfMargins{44, 44, 40, 36});
    pdf.setTitle(title + QStringLiteral(" vehicle history"));
    pdf.setCreator(QStringLiteral("Ulvek"));
    pdf.setDecoration([=](PdfLayout& p, int page, int count) {
        const PdfMargins& m = p.margins();
        const PdfStyle header{8, false, footerGrey, 0};
        if (page > 1) {
            const auto [text, style] = p.fitted(name + QStringLiteral(" - vehicle history"), header, p.textWidth(), 6);
            p.place(text, style, m.left, m.top - 8 - 8 * 1.2);
        }
        const double ruleTop = p.pageHeight() - m.bottom + 8;
        p.fill(m.left, ruleTop, p.textWidth(), 0.5, lightGrey);
        const PdfStyle small{7, false, footerGrey, 0};
        p.place(QStringLiteral("Records entered by the owner in Ulvek. Not a verified vehicle history report."), small,
                m.left, ruleTop + 4);
        p.placeRight(QStringLiteral("Page %1 of %2").arg(page).arg(count), small, p.pageWidth() - m.right, ruleTop + 4);
    });

    const double left = pdf.margins().left;
    const double width = pdf.textWidth();

    // Banner.
    {
        const PdfStyle kicker{9, true, accent, 2};
        const PdfStyle big{24, true, PdfColor::hex(0xFFFFFF), 0};
        const PdfStyle sub{9, false, lightGrey, 0};
        const double height = 14 + 9 * 1.2 + 4 + 24 * 1.2 + 4 + 9 * 1.2 + 14;
        const double top = pdf.block(height);
        pdf.fill(left, top, width, height, ink);
        pdf.place(QStringLiteral("VEHICLE HISTORY"), kicker, left + 16, top + 14);
        const auto [fitName, nameStyle] = pdf.fitted(name, big, width - 32, 12);
        pdf.place(fitName, nameStyle, left + 16, top + 14 + 9 * 1.2 + 4 + (24 - nameStyle.size) * 1.2);
        const auto [fitSub, subStyle] = pdf.fitted(
            QStringLiteral("Maintenance record kept by the owner. Prepared ") + longDate(now) + QLatin1Char('.'), sub,
            width - 32, 6);
        pdf.place(fitSub, subStyle, left + 16, top + 14 + 9 * 1.2 + 4 + 24 * 1.2 + 4);
    }

    // Five key facts.
    {
        pdf.space(12);
        QString yearsText = QStringLiteral("None yet");
        if (!newest.empty()) {
            const int last = localYear(newest.front().serviceDate);
            const int first = localYear(newest.back().serviceDate);
            yearsText = first == last ? QString::number(first)
                                      : QString::number(first) + QStringLiteral(" to ") + QString::number(last);
        }
        const QString schedule = tracked.empty() ? QStringLiteral("Not tracked")
            : overdue > 0                        ? QStringLiteral("%1 overdue").arg(overdue)
                                                 : QStringLiteral("Up to date");
        struct Fact {
            QString label, value, sub;
        };
        const Fact facts[] = {
            {QStringLiteral("Odometer"), formatMiles(shownMiles),
             shownDate ? QStringLiteral("as of ") + longDate(*shownDate) : QString()},
            {QStringLiteral("Services logged"), QString::number(input.services.size()), {}},
            {QStringLiteral("Years on record"), yearsText, {}},
            {QStringLiteral("Spent on upkeep"), formatMoney(spent), {}},
            {QStringLiteral("Schedule"), schedule, {}},
        };
        const double gap = 8;
        const double boxWidth = (width - 4 * gap) / 5;
        const double top = pdf.block(54);
        for (int i = 0; i < 5; ++i) {
            const double x = left + i * (boxWidth + gap);
            pdf.fill(x, top, boxWidth, 54, boxFill);
            pdf.fill(x, top, 3, 54, accent);
            const double inner = boxWidth - 3 - 16;
            const PdfStyle label{6.5, false, labelGrey, 0};
            const auto [fitLabel, labelStyle] = pdf.fitted(facts[i].label.toUpper(), label, inner, 5);
            pdf.place(fitLabel, labelStyle, x + 11, top + 8);
            // A value too wide for its box is shrunk, then cut, never drawn into the next box.
            const auto [fitValue, valueStyle] = pdf.fitted(pdfSafe(facts[i].value), PdfStyle{12, true, ink, 0}, inner, 8);
            pdf.place(fitValue, valueStyle, x + 11, top + 8 + 6.5 * 1.2 + 3 + (12 - valueStyle.size) * 1.2);
            if (!facts[i].sub.isEmpty()) {
                const auto [fitSub, subStyle] = pdf.fitted(pdfSafe(facts[i].sub), label, inner, 5);
                pdf.place(fitSub, subStyle, x + 11, top + 8 + 6.5 * 1.2 + 3 + 12 * 1.2);
            }
        }
    }

    // The car.
    std::vector<PdfLabelValue> details;
    const auto detail = [&](const char* label, const std::optional<QString>& value) {
        if (value && !value->trimmed().isEmpty())
            details.push_back({QString::fromLatin1(label).toUpper(), pdfSafe(*value)});
    };
    detail("VIN", car.vin);
    detail("Engine", car.engine);
    detail("Transmission", car.transmission);
    detail("Drive", car.drivetrain);
    detail("Fuel", car.fuelType);
    detail("Color", car.color);
    if (car.purchaseDate)
        detail("Owned since", longDate(*car.purchaseDate));
    if (!details.empty()) {
        heading(pdf, QStringLiteral("The car"));
        pdf.labelValueRow(details, PdfStyle{6.5, false, labelGrey, 0}, PdfStyle{10.5, false, ink, 0}, 26, 8);
    }

    // Maintenance schedule.
    heading(pdf, QStringLiteral("Maintenance schedule"));
    if (!tracked.empty()) {
        PdfTable t = saleTable();
        t.rows.push_back({QStringLiteral("Item"), QStringLiteral("Last done"), QStringLiteral("Next due"),
                          QStringLiteral("Status")});
        for (const DueInfo& due : tracked) {
            QString last = QStringLiteral("Not on record");
            if (due.lastDate) {
                last = longDate(*due.lastDate);
                if (due.lastMiles)
                    last += QStringLiteral(", ") + formatMiles(*due.lastMiles);
            }
            QStringList next;
            if (due.nextDate)
                next << QStringLiteral("by ") + longDate(*due.nextDate);
            if (due.nextMiles)
                next << QStringLiteral("at ") + formatMiles(*due.nextMiles)
                        + (due.estimated ? QStringLiteral(" (estimate)") : QString());
            const QString status = due.state == DueState::overdue ? QStringLiteral("Overdue")
                : due.state == DueState::dueSoon                  ? QStringLiteral("Due soon")
                                                                  : QStringLiteral("OK");
            t.rows.push_back({pdfSafe(due.item.title), last, next.join(QStringLiteral(" or ")), status});
        }
        pdf.table(t);
    } else {
        greyLine(pdf, QStringLiteral("No maintenance schedule is being tracked for this car."));
    }

    // Warranties.
    if (!warranties.empty()) {
        heading(pdf, QStringLiteral("Warranties still in effect"));
        PdfTable t = saleTable();
        t.rows.push_back({QStringLiteral("Part or service"), QStringLiteral("Done"), QStringLiteral("Shop"),
                          QStringLiteral("Warranty until")});
        for (const ServiceRecord* s : warranties)
            t.rows.push_back({pdfSafe(s->title), longDate(s->serviceDate), safe(s->shop), longDate(*s->warrantyEnd)});
        pdf.table(t);
    }

    // Mileage by year, newest first.
    if (!years.empty()) {
        heading(pdf, QStringLiteral("Mileage by year"), QStringLiteral("%1 odometer readings on record").arg(points.size()));
        PdfTable t = saleTable({false, true, true});
        t.rows.push_back({QStringLiteral("Year"), QStringLiteral("Odometer at year end"), QStringLiteral("Miles that year")});
        for (auto row = years.rbegin(); row != years.rend(); ++row) {
            t.rows.push_back({QString::number(row->year) + (row->year == today.year() ? QStringLiteral(" (so far)") : QString()),
                              formatMiles(row->odometer),
                              row->miles ? formatMiles(*row->miles) : QStringLiteral("First year on record")});
        }
        pdf.table(t);
        if (rose && points.size() >= 2) {
            pdf.space(5);
            greyLine(pdf, QStringLiteral("Every reading is higher than the one before it."));
        }
    }

    // Service history.
    heading(pdf, QStringLiteral("Service history"), newest.empty() ? QString() : QStringLiteral("newest first"));
    if (!newest.empty()) {
        PdfTable t = saleTable({false, true});
        t.rows.push_back({QStringLiteral("Date"), QStringLiteral("Mileage"), QStringLiteral("Service or part"),
                          QStringLiteral("Type"), QStringLiteral("Shop"), QStringLiteral("Receipt")});
        for (const ServiceRecord& s : newest) {
            t.rows.push_back({longDate(s.serviceDate), formatMiles(s.odometer), pdfSafe(s.title), pdfSafe(s.category),
                              safe(s.shop), receipts.count(s.id) ? QStringLiteral("On file") : QString()});
        }
        pdf.table(t);
    } else {
        greyLine(pdf, QStringLiteral("No services logged yet."));
    }
    if (!receipts.empty()) {
        pdf.space(5);
        greyLine(pdf, QStringLiteral("Receipts marked \"On file\" are kept by the owner and can be shown on request."));
    }

    return pdf.finish();
}

} // namespace ulvek
