/*
 * Renders whole car reports to PDF and reads them back, checking what a reader of the pages would
 * find. Each test extends corolla(), passes it to carReportPdf with the fixed now, and opens the
 * result with PdfReader for text, words, page count or document details. Most text checks go
 * through noBlanks, so they hold however the layout spaces or wraps the words. Short inputs cover
 * section order and placeholders; long ones force page breaks and wrapping to check headers,
 * margins and lost text.
 */
#include "data/care/text_formats.h"
#include "data/reports/car_report.h"
#include "support/pdf_reader.h"
#include "support/report_test_support.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::testing;

namespace {

// Shows up in the output as the footer date, Jun 15, 2024, and as the year of the first spending
// row.
const DateTime now = localAt(2024, 6, 15);

// No services, fuel, schedule or nickname are set here. The tests for placeholders and for absent
// sections depend on that, so new defaults belong in the single tests.
CarReportInput corolla()
{
    CarReportInput input;
    input.brand.id = QStringLiteral("toyota");
    input.brand.name = QStringLiteral("Toyota");
    input.vehicle.id = QStringLiteral("car");
    input.vehicle.brandId = QStringLiteral("toyota");
    input.vehicle.model = QStringLiteral("Corolla");
    input.vehicle.year = 2019;
    input.vehicle.trim = QStringLiteral("LE");
    input.vehicle.odometer = 42000;
    return input;
}

FuelEntry fill(QString id, DateTime date, qint64 odometer, double gallons, std::optional<double> total, bool full)
{
    FuelEntry f;
    f.id = std::move(id);
    f.vehicleId = QStringLiteral("car");
    f.fillDate = date;
    f.odometer = odometer;
    f.gallons = gallons;
    f.totalCost = total;
    f.fullTank = full;
    return f;
}

// Leaves the last-done date and odometer unset, so a due figure has to come from a service record
// linked through scheduleItemId.
ScheduleItem item(QString id, QString title, std::optional<qint64> intervalMiles)
{
    ScheduleItem i;
    i.id = std::move(id);
    i.vehicleId = QStringLiteral("car");
    i.title = std::move(title);
    i.category = QStringLiteral("Maintenance");
    i.intervalMiles = intervalMiles;
    return i;
}

} // namespace

TEST(CarReportTest, FullCarReadsBackInOrder)
{
    CarReportInput input = corolla();
    input.vehicle.engine = QStringLiteral("1.8L I4");
    input.vehicle.vin = QStringLiteral("2T1BURHE0KC123456");
    input.vehicle.purchaseDate = localAt(2019, 3, 2);
    // Services add up to $300.00 for 2024 and 300 + 49.99 = $349.99 for all time. The curly quotes
    // in the second title are there to be read back as straight ones.
    input.services = {
        service(QStringLiteral("s1"), QStringLiteral("Oil change"), localAt(2023, 1, 10), 30000, 49.99),
        service(QStringLiteral("s2"), QStringLiteral("Joe’s “brake” job"), localAt(2024, 2, 1), 38000, 300)};
    // This link supplies the starting point for the due figure: 30,000 mi at the oil change plus
    // the 5,000 mi interval.
    input.services[0].scheduleItemId = QStringLiteral("i1");
    // Puts a tab and a line break inside a single table cell.
    input.services[1].shop = QStringLiteral("Joe\tand\nSons");
    input.schedule = {item(QStringLiteral("i1"), QStringLiteral("Oil change"), 5000)};
    // f1 has no total, so fuel spending is 40 + 20 = $60.00, which brings the totals to $360.00
    // and $409.99.
    input.fuel = {fill(QStringLiteral("f3"), localAt(2024, 5, 1), 41000, 10.0, 40.0, true),
                  fill(QStringLiteral("f2"), localAt(2024, 4, 1), 40700, 5.5, 20.0, false),
                  fill(QStringLiteral("f1"), localAt(2024, 3, 1), 40000, 12.0, std::nullopt, true)};

    const PdfReader pdf(carReportPdf(input, now));
    const QString info = pdf.info();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+2019 Corolla LE report\\n"))))
        << info.toStdString();
    EXPECT_FALSE(info.contains(QStringLiteral("Creator:"))) << info.toStdString();
    // US Letter in points, 8.5 by 11 inches at 72 points to the inch.
    EXPECT_TRUE(info.contains(QStringLiteral("612 x 792 pts")));
    const QString fonts = pdf.fonts();
    EXPECT_TRUE(fonts.contains(QRegularExpression(QStringLiteral("\\nHelvetica\\s+Type 1\\s+WinAnsi\\s+no"))));
    EXPECT_TRUE(fonts.contains(QRegularExpression(QStringLiteral("\\nHelvetica-Bold\\s+Type 1\\s+WinAnsi\\s+no"))));
    EXPECT_EQ(pdf.pages(), 1);

    // Two views of the same text: text still has blanks between words, for phrases where they
    // matter, while flat has none, so neighbouring table cells run together and can be matched as
    // one string.
    const QString text = squeezed(pdf.text());
    const QString flat = noBlanks(text);
    // The parts in their order.
    const QStringList order = {QStringLiteral("Toyota2019CorollaLE"),
                               QStringLiteral("ODOMETER"),
                               QStringLiteral("PURCHASED"),
                               QStringLiteral("42,000mi"),
                               QStringLiteral("Mar2,2019"),
                               QStringLiteral("SPENDING"),
                               QStringLiteral("In2024$300.00$60.00$360.00"),
                               QStringLiteral("Alltime$349.99$60.00$409.99"),
                               QStringLiteral("Averagefueleconomy:"),
                               QStringLiteral("UPCOMINGSERVICES"),
                               QStringLiteral("SERVICEHISTORY(2)"),
                               QStringLiteral("Feb1,2024"),
                               QStringLiteral("Jan10,2023"),
                               QStringLiteral("FUELLOG(3)"),
                               QStringLiteral("May1,2024"),
                               QStringLiteral("Apr1,2024"),
                               QStringLiteral("Mar1,2024"),
                               QStringLiteral("Ulvekreport,Jun15,2024"),
                               QStringLiteral("Page1of1")};
    // Each search starts where the previous match ended, so a part that only occurs earlier in the
    // report counts as missing.
    qsizetype at = 0;
    for (const QString& part : order) {
        const qsizetype found = flat.indexOf(part, at);
        EXPECT_GE(found, 0) << part.toStdString() << " missing or out of order in\n" << text.toStdString();
        // On a miss the position stays put, so one missing part does not make the later ones fail
        // with it.
        if (found >= 0)
            at = found + part.size();
    }
    EXPECT_TRUE(text.contains(QStringLiteral("Joe's \"brake\" job"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("5.50 (partial)")));
    // 42,000 mi is past the 35,000 mi the last oil change plus its interval gives.
    EXPECT_TRUE(flat.contains(QStringLiteral("OilchangeOVERDUEat35,000mi"))) << text.toStdString();
    // The partial fill's gallons count towards the next full fill: (41,000 - 40,000) / (10 + 5.5)
    // = 64.5.
    EXPECT_TRUE(flat.contains(QStringLiteral("Averagefueleconomy:64.5MPG")));
    EXPECT_TRUE(text.contains(QStringLiteral("1.8L I4")));
    // The nickname was never set, so its label must be absent too, not printed with an empty
    // value.
    EXPECT_FALSE(flat.contains(QStringLiteral("NICKNAME")));
}

TEST(CarReportTest, EmptyCarShowsItsPlaceholdersAndNoFuelLog)
{
    const QString flat = noBlanks(PdfReader(carReportPdf(corolla(), now)).text());
    EXPECT_TRUE(flat.contains(QStringLiteral("Noschedulesetup."))) << flat.toStdString();
    // The history keeps its heading at a count of zero, whereas the fuel log and the average below
    // disappear altogether.
    EXPECT_TRUE(flat.contains(QStringLiteral("SERVICEHISTORY(0)")));
    EXPECT_TRUE(flat.contains(QStringLiteral("Noserviceslogged.")));
    EXPECT_FALSE(flat.contains(QStringLiteral("FUELLOG")));
    EXPECT_FALSE(flat.contains(QStringLiteral("Averagefueleconomy")));
}

TEST(CarReportTest, ScheduleWithoutRecordsSaysSo)
{
    CarReportInput input = corolla();
    // None of these has an interval, a last-done figure or a linked service, so no row can be
    // listed. The message differs from the one for an empty schedule and has to give the number of
    // items, here 3.
    input.schedule = {item(QStringLiteral("a"), QStringLiteral("A"), std::nullopt),
                      item(QStringLiteral("b"), QStringLiteral("B"), std::nullopt),
                      item(QStringLiteral("c"), QStringLiteral("C"), std::nullopt)};
    const QString flat = noBlanks(PdfReader(carReportPdf(input, now)).text());
    EXPECT_TRUE(flat.contains(QStringLiteral("Noneofthe3scheduleitemshasarecordyet."))) << flat.toStdString();
}

TEST(CarReportTest, LongReportHasHeaderFromPageTwoAndCountsPages)
{
    CarReportInput input = corolla();
    // One service a day from Jan 1, 2020, with distinct titles so that single rows can be found
    // again after paging.
    for (int i = 0; i < 150; ++i)
        input.services.push_back(service(QStringLiteral("s%1").arg(i), QStringLiteral("Service %1").arg(i),
                                         localAt(2020, 1, 1).addSeconds(qint64(i) * 86400), 1000 + i, 10));
    const PdfReader pdf(carReportPdf(input, now));
    const int pages = pdf.pages();
    // Stops here on a one-page result, because the loop over later pages would then run zero times
    // and prove nothing.
    ASSERT_GE(pages, 2);
    const QString first = noBlanks(pdf.page(1));
    EXPECT_EQ(first.count(QStringLiteral("Toyota2019CorollaLE")), 1); // the title line only
    EXPECT_TRUE(first.contains(QStringLiteral("Page1of%1").arg(pages)));
    for (int page = 2; page <= pages; ++page) {
        const QString text = noBlanks(pdf.page(page));
        // On later pages the car's name has to be the very first text, ahead of any table row.
        EXPECT_TRUE(text.startsWith(QStringLiteral("Toyota2019CorollaLE"))) << page;
        EXPECT_TRUE(text.contains(QStringLiteral("Page%1of%2").arg(page).arg(pages))) << page;
    }
    // Exactly one match per title means no row was lost or printed twice at a page break. The word
    // boundaries keep "Service 1" from also matching "Service 10" or "Service 149".
    const QString all = pdf.text();
    for (int i = 0; i < 150; ++i)
        EXPECT_EQ(all.count(QRegularExpression(QStringLiteral("\\bService %1\\b").arg(i))), 1) << i;
}

TEST(CarReportTest, LongNamesAndDetailsStayOnThePageWithEveryWord)
{
    // what only names the case in failure output. An empty trim stands for no trim at all and is
    // turned into nullopt below.
    struct Case {
        const char* what;
        QString model;
        QString trim;
        QString nickname;
    };
    QStringList manyWords;
    // Numbered words make a dropped or swapped one show up when the wrapped title is compared.
    for (int i = 1; i <= 40; ++i)
        manyWords << QStringLiteral("Part%1").arg(i);
    const Case cases[] = {
        {"shrunk to fit", QStringLiteral("Land Cruiser Heritage Edition"), QStringLiteral("Platinum Premium 4WD"),
         QStringLiteral("The family car")},
        {"wrapped", manyWords.join(QLatin1Char(' ')), QStringLiteral("LE"), manyWords.join(QLatin1Char(' '))},
        {"one unbroken word", QString(120, QLatin1Char('M')), QString(), QString(200, QLatin1Char('N'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CarReportInput input = corolla();
        input.vehicle.model = c.model;
        input.vehicle.trim = c.trim.isEmpty() ? std::nullopt : std::optional<QString>(c.trim);
        input.vehicle.nickname = c.nickname;
        // A long table under the title brings ordinary cells into the margin check as well.
        for (int i = 0; i < 80; ++i)
            input.services.push_back(service(QStringLiteral("s%1").arg(i), QStringLiteral("Service %1").arg(i),
                                             localAt(2020, 1, 1).addSeconds(qint64(i) * 86400), 1000 + i, 10));
        const PdfReader pdf(carReportPdf(input, now));
        for (const auto& word : pdf.words()) {
            // The page is 612 points wide with 40-point margins, so words must lie between 40 and
            // 572. Half a point either way allows for rounding in the measured positions.
            EXPECT_GE(word.xMin, 40 - 0.5) << word.page << " " << word.text.toStdString();
            EXPECT_LE(word.xMax, 612 - 40 + 0.5) << word.page << " " << word.text.toStdString();
        }
        const QString first = noBlanks(pdf.page(1));
        // Comparing without blanks accepts a line break at any place, even inside the run of 120
        // M's, but fails if a single character is cut off or replaced.
        EXPECT_TRUE(first.startsWith(noBlanks(QStringLiteral("Toyota ") + carTitle(input.vehicle))))
            << first.left(300).toStdString();
        EXPECT_TRUE(first.contains(noBlanks(c.nickname))) << first.left(600).toStdString();
    }
}

TEST(CarReportTest, TablesGoingOnOverAPageRepeatTheirHeaderRow)
{
    CarReportInput input = corolla();
    // Both tables get 90 rows so that each has to cross a page break.
    for (int i = 0; i < 90; ++i) {
        input.services.push_back(service(QStringLiteral("s%1").arg(i), QStringLiteral("Service %1").arg(i),
                                         localAt(2020, 1, 1).addSeconds(qint64(i) * 86400), 1000 + i, 10));
        input.fuel.push_back(fill(QStringLiteral("f%1").arg(i), localAt(2021, 1, 1).addSeconds(qint64(i) * 86400),
                                  5000 + 300 * i, 10, 35, true));
    }
    const PdfReader pdf(carReportPdf(input, now));
    // Column titles run together as noBlanks leaves them. Renaming or reordering a column in the
    // report means changing these strings too.
    const QString serviceHeader = QStringLiteral("DateServiceorpartCategoryMileageCostShop");
    const QString fuelHeader = QStringLiteral("DateMileageGallonsCostPergallonMPGStation");
    int servicePages = 0, fuelPages = 0;
    for (int page = 1; page <= pdf.pages(); ++page) {
        const QString text = noBlanks(pdf.page(page));
        // The digit is required so that the "Service or part" column title is not taken for a row.
        const qsizetype firstService = text.indexOf(QRegularExpression(QStringLiteral("Service\\d+")));
        // All fills here have 10 gallons and cost $35, so these two adjoining cells mark the first
        // fuel row on a page.
        const qsizetype firstFill = text.indexOf(QStringLiteral("10.00$35.00"));
        if (firstService >= 0) {
            ++servicePages;
            // The header must come before the first row of its own table. One page may hold the
            // end of the services and the start of the fuel log, so the two are checked
            // separately.
            const qsizetype header = text.indexOf(serviceHeader);
            EXPECT_TRUE(header >= 0 && header < firstService) << page;
        }
        if (firstFill >= 0) {
            ++fuelPages;
            const qsizetype header = text.indexOf(fuelHeader);
            EXPECT_TRUE(header >= 0 && header < firstFill) << page;
        }
    }
    // Without these minimums the test would also pass if a table fitted on one page and never had
    // to repeat its header.
    EXPECT_GE(servicePages, 2);
    EXPECT_GE(fuelPages, 2);
}
