/*
 * Builds spreadsheet rows from a car's service and fuel records and turns such rows into CSV
 * bytes; it also reduces text for the PDF fonts and makes export file names. The row builders sort
 * pointers to the caller's records, put a header row first and leave absent values as empty cells.
 * They store text unescaped, because toCsv applies the formula guard and the quoting to each cell
 * as it writes.
 */
#include "data/reports/csv_export.h"

#include "data/care/statistics.h"
#include "data/care/text_formats.h"

#include <QDateTime>

#include <algorithm>

namespace ulvek {

namespace {

// Only the first character of a text decides: "=1+1" becomes "'=1+1", while "A=B" stays as it is.
// A qint64 is written bare, so a negative number remains a number.
QString cellText(const CsvCell& cell)
{
    if (const auto* text = std::get_if<QString>(&cell)) {
        static const QString triggers = QStringLiteral("=+-@\t\r");
        if (!text->isEmpty() && triggers.contains(text->front()))
            return QLatin1Char('\'') + *text;
        return *text;
    }
    if (const auto* number = std::get_if<qint64>(&cell))
        return QString::number(*number);
    // What is left is the empty cell, written as nothing between its commas.
    return {};
}

// Quotes only where the format needs it and doubles the inner quotation marks: 5" hose, new
// becomes "5"" hose, new".
QString quoted(const QString& text)
{
    if (!text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('\r')) &&
        !text.contains(QLatin1Char('\n')))
        return text;
    QString doubled = text;
    doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

CsvCell textOrNone(const std::optional<QString>& text)
{
    if (!text)
        return std::monostate{};
    return *text;
}

CsvCell dateOrNone(const std::optional<DateTime>& moment)
{
    if (!moment)
        return std::monostate{};
    return isoDate(*moment);
}

// Date and local time to the minute share one cell, separated by a space.
CsvCell dateTimeOrNone(const std::optional<DateTime>& moment)
{
    if (!moment)
        return std::monostate{};
    const QDateTime local = moment->toLocal().toQDateTime();
    return isoDate(*moment) + QLatin1Char(' ') + local.toString(QStringLiteral("HH:mm"));
}

CsvRow header(std::initializer_list<const char*> names)
{
    CsvRow row;
    for (const char* name : names)
        row.emplace_back(QString::fromUtf8(name));
    return row;
}

} // namespace

QByteArray toCsv(const std::vector<CsvRow>& rows)
{
    QString out;
    for (const CsvRow& row : rows) {
        // The comma goes before every cell but the first, so an empty cell still holds its place:
        // a, none and 3 give "a,,3".
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0)
                out += QLatin1Char(',');
            // The guard must run before the quoting, as a quoted text starts with a quotation mark
            // and would hide the character the guard looks for. "=A1,B1" comes out as "'=A1,B1"
            // inside quotation marks.
            out += quoted(cellText(row[i]));
        }
        out += QStringLiteral("\r\n");
    }
    // The mark is added as bytes after the conversion, so even an empty list of rows yields these
    // three bytes.
    return QByteArrayLiteral("\xEF\xBB\xBF") + out.toUtf8();
}

std::vector<CsvRow> serviceRows(const std::vector<ServiceRecord>& services, const std::vector<ScheduleItem>& items)
{
    std::vector<const ServiceRecord*> sorted;
    sorted.reserve(services.size());
    for (const ServiceRecord& s : services)
        sorted.push_back(&s);
    std::stable_sort(sorted.begin(), sorted.end(), [](const ServiceRecord* a, const ServiceRecord* b) {
        return a->serviceDate.msSinceEpoch < b->serviceDate.msSinceEpoch;
    });

    std::vector<CsvRow> rows;
    rows.reserve(services.size() + 1);
    rows.push_back(header({"Date", "Category", "Service or part", "Mileage", "Cost (USD)", "Shop", "Advisor",
                           "Dropped off", "Picked up", "Warranty starts", "Warranty ends", "Schedule item", "Notes"}));
    for (const ServiceRecord* s : sorted) {
        CsvCell itemTitle = std::monostate{};
        // The record holds only the item's id, so its title is looked up here; an id that matches
        // no item leaves the cell empty.
        if (s->scheduleItemId) {
            const auto found = std::find_if(items.begin(), items.end(),
                                            [&](const ScheduleItem& item) { return item.id == *s->scheduleItemId; });
            if (found != items.end())
                itemTitle = found->title;
        }
        // The cells must stay in the order of the header names above, since nothing but position
        // ties them together.
        rows.push_back({isoDate(s->serviceDate), s->category, s->title, s->odometer,
                        s->cost ? CsvCell(formatFixed(*s->cost, 2)) : CsvCell(std::monostate{}), textOrNone(s->shop),
                        textOrNone(s->advisor), dateTimeOrNone(s->dropOffAt), dateTimeOrNone(s->pickupAt),
                        dateOrNone(s->warrantyStart), dateOrNone(s->warrantyEnd), itemTitle, textOrNone(s->notes)});
    }
    return rows;
}

std::vector<CsvRow> fuelRows(const std::vector<FuelEntry>& fills)
{
    // Computed from the fills as given, before sorting; the rows below find their figures by id,
    // so the new order doesn't matter.
    const FuelStats stats = FuelStats::of(fills);
    std::vector<const FuelEntry*> sorted;
    sorted.reserve(fills.size());
    for (const FuelEntry& f : fills)
        sorted.push_back(&f);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const FuelEntry* a, const FuelEntry* b) { return a->odometer < b->odometer; });

    std::vector<CsvRow> rows;
    rows.reserve(fills.size() + 1);
    rows.push_back(header({"Date", "Mileage", "Gallons", "Total cost (USD)", "Price per gallon", "Full tank", "MPG",
                           "Gas station", "Notes"}));
    for (const FuelEntry* f : sorted) {
        CsvCell total = std::monostate{};
        CsvCell perGallon = std::monostate{};
        // The price per gallon needs both a total and more than zero gallons: 40.00 for 12 gallons
        // gives 3.333. Otherwise its cell stays empty.
        if (f->totalCost) {
            total = formatFixed(*f->totalCost, 2);
            if (f->gallons > 0)
                perGallon = formatFixed(*f->totalCost / f->gallons, 3);
        }
        CsvCell mpg = std::monostate{};
        // A fill-up with no entry in the statistics gets an empty cell, not a zero.
        if (const auto found = stats.mpgById.find(f->id); found != stats.mpgById.end())
            mpg = formatFixed(found->second, 1);
        rows.push_back({isoDate(f->fillDate), f->odometer, formatFixed(f->gallons, 3), total, perGallon,
                        QString::fromLatin1(f->fullTank ? "Yes" : "No"), mpg, textOrNone(f->station),
                        textOrNone(f->notes)});
    }
    return rows;
}

// Works on whole code points, so an emoji, which takes two UTF-16 units, becomes one "?" and not
// two.
QString pdfSafe(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const char32_t code : text.toUcs4()) {
        switch (code) {
        case 0x2018:
        case 0x2019:
            out += QLatin1Char('\'');
            break;
        case 0x201C:
        case 0x201D:
            out += QLatin1Char('"');
            break;
        case 0x2013:
        case 0x2014:
            out += QLatin1Char('-');
            break;
        case 0x2026:
            out += QStringLiteral("...");
            break;
        default:
            // The cast loses nothing, as only codes up to 0xFF reach it: é (0xE9) stays é.
            out += code > 0xFF ? QChar(u'?') : QChar(char16_t(code));
        }
    }
    return out;
}

// Only the title and `what` are filtered: a title "A/B" gives "AB - ...". The extension is
// appended as given and comes without its dot.
QString exportFileName(const Vehicle& car, const QString& what, const QString& extension)
{
    static const QString refused = QStringLiteral("<>:\"/\\|?*");
    QString name;
    for (const QChar c : carTitle(car) + QStringLiteral(" - ") + what) {
        if (c.unicode() < 0x20 || refused.contains(c))
            continue;
        name += c;
    }
    return name + QLatin1Char('.') + extension;
}

} // namespace ulvek
