/*
 * Follows the sale report from its input to the finished PDF, and checks the two mileage
 * calculations on their own first. milesByYear() and mileageAlwaysRose() are given plain lists of
 * points. The report tests fill a SaleReportInput, pass it to saleReportPdf() with a fixed "now"
 * and read the pages back with PdfReader. Blanks are mostly taken out of the page text before
 * comparing, so line wraps and letter spacing do not decide the result.
 */
#include "data/care/care_math.h"
#include "data/reports/sale_report.h"
#include "support/pdf_reader.h"
#include "support/report_test_support.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::testing;

namespace {

const DateTime now = localAt(2024, 6, 15);

MileagePoint point(int year, int month, int day, qint64 miles)
{
    return MileagePoint{localAt(year, month, day), miles, QStringLiteral("Entered by you"), std::nullopt};
}

// The trim is set here, so the car is called "2019 Civic EX" in the title. The page heading puts
// the brand in front of that.
SaleReportInput civic()
{
    SaleReportInput input;
    input.brand.id = QStringLiteral("honda");
    input.brand.name = QStringLiteral("Honda");
    input.vehicle.id = QStringLiteral("car");
    input.vehicle.brandId = QStringLiteral("honda");
    input.vehicle.model = QStringLiteral("Civic");
    input.vehicle.year = 2019;
    input.vehicle.trim = QStringLiteral("EX");
    input.vehicle.odometer = 30000;
    return input;
}

} // namespace

TEST(MilesByYearTest, SkipsAYearBelowTheReference)
{
    const std::vector<MileagePoint> points = {point(2021, 2, 1, 10000), point(2021, 9, 1, 12000),
                                              point(2022, 5, 1, 11500), point(2023, 3, 1, 20000)};
    // 2021 closes at 12,000 and becomes the reference. The 11,500 of 2022 lies below it, so that
    // year gets no row and does not replace the reference. 2023 is therefore measured against
    // 2021: 20,000 - 12,000 = 8,000.
    EXPECT_EQ(milesByYear(points), (std::vector<YearMiles>{{2021, 12000, std::nullopt}, {2023, 20000, 8000}}));
    EXPECT_TRUE(milesByYear({}).empty());
}

TEST(MilesByYearTest, ExtremeReadingsSaturateInsteadOfOverflowing)
{
    // The difference between these two readings is about twice what a signed 64-bit number can
    // hold, and plain subtraction would be undefined behaviour. The result has to stop at
    // int64Max.
    const std::vector<MileagePoint> points = {point(2021, 2, 1, int64Min), point(2022, 5, 1, int64Max)};
    EXPECT_EQ(milesByYear(points),
              (std::vector<YearMiles>{{2021, int64Min, std::nullopt}, {2022, int64Max, int64Max}}));
}

TEST(MilesByYearTest, AlwaysRose)
{
    // No points and a single point both count as always risen, since there is no pair that could
    // fall. The report itself asks for more before it says so: with one reading,
    // saleReportContent() gives no such sentence.
    EXPECT_TRUE(mileageAlwaysRose({}));
    EXPECT_TRUE(mileageAlwaysRose({point(2024, 1, 1, 5)}));
    EXPECT_TRUE(mileageAlwaysRose({point(2024, 1, 2, 10000), point(2024, 1, 1, 10000)}));
    EXPECT_FALSE(mileageAlwaysRose({point(2024, 1, 1, 10000), point(2024, 1, 2, 9990)}));
    // Same day: taken lowest first, so two readings of one day never count as a fall.
    EXPECT_TRUE(mileageAlwaysRose({point(2024, 1, 1, 10100), point(2024, 1, 1, 10000)}));
}

TEST(SaleReportTest, TitleMetadataKeepsWhatThePageCannotShow)
{
    SaleReportInput input = civic();
    input.vehicle.model = QStringLiteral("Civic “Łódź”");
    const PdfReader pdf(saleReportPdf(input, now));
    EXPECT_EQ(pdf.infoEntry(QStringLiteral("Title")), QStringLiteral("2019 Civic “Łódź” EX vehicle history"));
    // The page fonts use WinAnsi, which has ó but neither Ł nor ź, so those two turn into question
    // marks, and the curly quotes are drawn as straight ones. The title above keeps them all.
    EXPECT_TRUE(noBlanks(pdf.text()).contains(QStringLiteral("Honda2019Civic\"?ód?\"EX")));
}

TEST(SaleReportTest, EmptyCarHasItsPlaceholders)
{
    const PdfReader pdf(saleReportPdf(civic(), now));
    const QString info = pdf.info();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+2019 Civic EX vehicle history\\n"))))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Creator:\\s+Ulvek\\n"))));
    EXPECT_TRUE(
        pdf.fonts().contains(QRegularExpression(QStringLiteral("\\nHelvetica-Bold\\s+Type 1\\s+WinAnsi\\s+no"))));
    const QString flat = noBlanks(pdf.text());
    // The comparison ignores case, so these texts do not depend on whether a heading or value is
    // drawn in capitals.
    for (const char* part :
         {"VEHICLEHISTORY", "Honda2019CivicEX", "Maintenancerecordkeptbytheowner.PreparedJun15,2024.", "NoneYet",
          "$0.00", "Nottracked", "Nomaintenancescheduleisbeingtrackedforthiscar.", "SERVICEHISTORY",
          "Noserviceslogged yet.", "Page1of1"}) {
        // One of the parts has a blank in it, so the wanted text goes through the same stripping
        // as the page text.
        const QString wanted = noBlanks(QString::fromUtf8(part));
        EXPECT_TRUE(flat.contains(wanted, Qt::CaseInsensitive)) << part << "\n" << flat.toStdString();
    }
    // Sections with nothing to show are left out together with their headings. The history is the
    // exception: it stays with a placeholder but drops its "newest first" note.
    EXPECT_FALSE(flat.contains(QStringLiteral("newestfirst")));
    EXPECT_FALSE(flat.contains(QStringLiteral("THECAR")));
    EXPECT_FALSE(flat.contains(QStringLiteral("MILEAGEBYYEAR")));
    EXPECT_FALSE(flat.contains(QStringLiteral("Receiptsmarked")));
}

TEST(SaleReportTest, FactsWarrantiesMileageAndReceipts)
{
    SaleReportInput input = civic();
    input.vehicle.vin = QStringLiteral("2HGFC2F59KH123456");
    input.vehicle.color = QStringLiteral("   "); // blank: left out
    input.vehicle.odometerUpdatedAt = localAt(2024, 1, 1);
    // The costs add up to 100 + 250.50 = 350.50, and the service without a cost adds nothing. The
    // span from 2019 to 2024 comes from the first and last service dates.
    input.services = {
        service(QStringLiteral("old"), QStringLiteral("Battery"), localAt(2019, 5, 1), 1000, 100),
        service(QStringLiteral("new"), QStringLiteral("Brake pads"), localAt(2024, 3, 1), 28000, 250.5),
        service(QStringLiteral("ended"), QStringLiteral("Wipers"), localAt(2023, 1, 1), 20000, std::nullopt)};
    input.services[0].warrantyEnd = localAt(2024, 6, 15, 8); // ends today: still listed
    input.services[1].warrantyEnd = localAt(2026, 3, 1);
    input.services[1].shop = QStringLiteral("Joe’s");
    input.services[2].warrantyEnd = localAt(2024, 6, 14); // ended yesterday
    OdometerReading reading;
    reading.id = QStringLiteral("r1");
    reading.vehicleId = QStringLiteral("car");
    reading.readingDate = localAt(2024, 5, 20);
    reading.miles = 31000; // above the stored odometer
    input.readings = {reading};
    Document receipt;
    receipt.id = QStringLiteral("d1");
    receipt.vehicleId = QStringLiteral("car");
    receipt.serviceId = QStringLiteral("new");
    receipt.kind = QStringLiteral("receipt");
    receipt.name = QStringLiteral("Receipt");
    receipt.fileName = QStringLiteral("d1.pdf");
    receipt.originalName = QStringLiteral("r.pdf");
    input.documents = {receipt};
    ScheduleItem oil;
    oil.id = QStringLiteral("oil");
    oil.vehicleId = QStringLiteral("car");
    oil.title = QStringLiteral("Oil change");
    oil.category = QStringLiteral("Maintenance");
    // Due at 20,000 + 5,000 = 25,000 miles, which the reading of 31,000 has passed, so the report
    // counts one item as overdue.
    oil.intervalMiles = 5000;
    oil.lastDoneOdometer = 20000;
    input.schedule = {oil};

    const PdfReader pdf(saleReportPdf(input, now));
    const QString text = pdf.text();
    const QString flat = noBlanks(text);
    // The four odometer readings are the three services, each with its own odometer, and the one
    // entered reading. The odometer stored with the vehicle is not counted.
    for (const char* part :
         {"31,000mi", "asofMay20,2024", "2019to2024", "$350.50", "1overdue", "THECAR", "VIN", "2HGFC2F59KH123456",
          "WARRANTIESSTILLINEFFECT", "MILEAGEBYYEAR", "4odometerreadingsonrecord", "2024(sofar)", "Firstyearonrecord",
          "SERVICEHISTORYnewestfirst", "OnFile", "Receiptsmarked\"Onfile\"arekeptbytheownerandcanbeshownonrequest."}) {
        EXPECT_TRUE(flat.contains(QString::fromUtf8(part), Qt::CaseInsensitive)) << part << "\n" << text.toStdString();
    }
    EXPECT_FALSE(flat.contains(QStringLiteral("COLOR")));
    // The warranty that ended yesterday is not listed: Wipers appears in the history only.
    EXPECT_EQ(flat.count(QStringLiteral("Wipers")), 1);
    // Once among the warranties and once in the history, as its warranty ends on the day of the
    // report.
    EXPECT_EQ(flat.count(QStringLiteral("Battery")), 2);
    // The shop was entered with a curly apostrophe and is drawn with a straight one.
    EXPECT_TRUE(flat.contains(QStringLiteral("Joe's")));
    // Newest first in the history.
    EXPECT_LT(flat.lastIndexOf(QStringLiteral("Brakepads")), flat.lastIndexOf(QStringLiteral("Battery")));
}

TEST(SaleReportTest, WideFactValueStaysInItsBox)
{
    SaleReportInput input = civic();
    input.vehicle.odometer = 999999999999;
    // Sixty services push the history onto a second page, where the running header can be checked.
    // At 1e12 each they add up to 60 trillion dollars, far too wide for the box at full size. They
    // lie one day apart, from January 1 to February 29, 2020.
    for (int i = 0; i < 60; ++i)
        input.services.push_back(service(QStringLiteral("s%1").arg(i), QStringLiteral("Service %1").arg(i),
                                         localAt(2020, 1, 1).addSeconds(qint64(i) * 86400), 1000 + i, 1e12));
    const PdfReader pdf(saleReportPdf(input, now));
    ASSERT_GE(pdf.pages(), 2);
    const QString page2 = noBlanks(pdf.page(2));
    // The running header must be the first text on the page, ahead of the history rows that go on
    // there.
    EXPECT_TRUE(page2.startsWith(QStringLiteral("Honda2019CivicEX-vehiclehistory"))) << page2.toStdString();
    EXPECT_TRUE(page2.contains(QStringLiteral("Page2of%1").arg(pdf.pages())));
    // The fact values keep to their boxes: a too-wide one is shrunk or cut, so the five labels stay apart.
    const QString first = squeezed(pdf.page(1));
    EXPECT_TRUE(first.contains(QStringLiteral("ODOMETER SERVICES LOGGED YEARS ON RECORD SPENT ON UPKEEP SCHEDULE")))
        << first.toStdString();
}

TEST(SaleReportTest, ALongNameAndLongDetailsStayOnThePage)
{
    SaleReportInput input = civic();
    QStringList words;
    for (int i = 1; i <= 30; ++i)
        words << QStringLiteral("Word%1").arg(i);
    input.vehicle.model = words.join(QLatin1Char(' '));
    input.vehicle.engine = words.join(QLatin1Char(' '));
    for (int i = 0; i < 60; ++i)
        input.services.push_back(service(QStringLiteral("s%1").arg(i), QStringLiteral("Service %1").arg(i),
                                         localAt(2020, 1, 1).addSeconds(qint64(i) * 86400), 1000 + i, 10));
    const PdfReader pdf(saleReportPdf(input, now));
    ASSERT_GE(pdf.pages(), 2);
    for (const auto& word : pdf.words()) {
        // The report's margin is 44, so with half a point for rounding the words have to lie
        // between 43.5 and 568.5. This covers the long name wherever it is drawn, on the first
        // page as well as in the running header.
        EXPECT_GE(word.xMin, 44 - 0.5) << word.page << " " << word.text.toStdString();
        EXPECT_LE(word.xMax, 612 - 44 + 0.5) << word.page << " " << word.text.toStdString();
    }
    // The engine is a detail value: every word of it is there.
    EXPECT_TRUE(noBlanks(pdf.page(1)).contains(noBlanks(QStringLiteral("ENGINE") + words.join(QString()))));
}
