/*
 * Checks the CSV export down to its bytes, and two text helpers, pdfSafe and exportFileName.
 * serviceRows and fuelRows turn records into a header row plus data rows, and toCsv turns rows
 * into UTF-8 bytes. The tests compare those bytes with literals, read them back through parseCsv,
 * or do both. Reading back shows that quoting is reversible, while the literals fix what a reader
 * would let pass, such as which cells get quoted.
 */
#include "data/reports/csv_export.h"
#include "support/printers.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace ulvek;

namespace {

// The UTF-8 byte order mark, by which spreadsheet programs such as Excel recognise the encoding.
const QByteArray bom = QByteArrayLiteral("\xEF\xBB\xBF");

// A strict RFC 4180 reader, so quoting is checked by reading it back rather than by eye.
std::vector<std::vector<QString>> parseCsv(const QByteArray& bytes)
{
    // The expectations in this reader record a failure without stopping, so parsing goes on and
    // the caller still gets rows to compare.
    EXPECT_TRUE(bytes.startsWith(bom));
    const QString text = QString::fromUtf8(bytes.mid(3));
    std::vector<std::vector<QString>> rows;
    std::vector<QString> row;
    QString cell;
    // While set, commas and line breaks are plain cell text and end nothing.
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            // A doubled quote stands for one quote character. It has to be tried before the
            // closing quote, or "say ""hi""" would end after say. The extra step skips the second
            // quote of the pair.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                cell += u'"';
                ++i;
            } else if (c == u'"') {
                inQuotes = false;
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            // Quoting must begin at the start of a cell; a quote after other text means the writer
            // failed to quote the whole cell.
            EXPECT_TRUE(cell.isEmpty()) << "quote inside an unquoted cell";
            inQuotes = true;
        } else if (c == u',') {
            row.push_back(cell);
            cell.clear();
        } else if (c == u'\r') {
            // CR LF is the only row end accepted. The last cell is pushed before the row, as no
            // comma follows it, and the extra step passes over the LF.
            EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == u'\n') << "bare CR outside quotes";
            row.push_back(cell);
            cell.clear();
            rows.push_back(row);
            row.clear();
            ++i;
        } else {
            EXPECT_NE(c, u'\n') << "bare LF outside quotes";
            cell += c;
        }
    }
    EXPECT_FALSE(inQuotes);
    // Rows are stored only on CR LF, so anything still held here belongs to a row that was never
    // ended.
    EXPECT_TRUE(row.empty() && cell.isEmpty()) << "last row not ended by CR LF";
    return rows;
}

// Leaves cost, shop, times, warranty, schedule link and notes unset, which the export shows as
// empty cells.
ServiceRecord service(QString id, QString title, DateTime date, qint64 odometer)
{
    ServiceRecord s;
    s.id = std::move(id);
    s.vehicleId = QStringLiteral("car");
    s.category = QStringLiteral("Maintenance");
    s.title = std::move(title);
    s.serviceDate = date;
    s.odometer = odometer;
    return s;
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

} // namespace

TEST(CsvTest, CellsAreGuardedQuotedAndEndedExactly)
{
    // Text starting with =, +, -, @, tab or CR gets a leading apostrophe so a spreadsheet does not
    // take it for a formula; a=b does not, since its sign is not first. The integer -5 stays bare
    // while the text -2 is guarded. An unset value and an empty string both give an empty cell.
    const std::vector<CsvRow> rows = {
        {QStringLiteral("=SUM(A1)"), QStringLiteral("+1"), QStringLiteral("-2"), QStringLiteral("@x"),
         QStringLiteral("\tTab"), QStringLiteral("\rCR"), QStringLiteral("a=b")},
        {qint64(-5), qint64(12345), std::monostate{}, QString(), QStringLiteral("Brakes, front"),
         QStringLiteral("say \"hi\""), QStringLiteral("two\nlines")},
        {QStringLiteral("é ü — 🚗")},
    };
    // Quotes go around the guarded text, as in the CR cell. Comma, quote, CR and LF call for
    // quoting; a tab alone does not.
    const QByteArray expected = bom +
        QByteArray("'=SUM(A1),'+1,'-2,'@x,'\tTab,\"'\rCR\",a=b\r\n"
                   "-5,12345,,,\"Brakes, front\",\"say \"\"hi\"\"\",\"two\nlines\"\r\n") +
        QStringLiteral("é ü — 🚗\r\n").toUtf8();
    const QByteArray bytes = toCsv(rows);
    EXPECT_EQ(bytes, expected);

    const auto back = parseCsv(bytes);
    ASSERT_EQ(back.size(), 3u);
    // The apostrophe is part of the stored cell and survives reading back, unlike the quotes
    // around it.
    EXPECT_EQ(back[0][5], QStringLiteral("'\rCR"));
    EXPECT_EQ(back[1][5], QStringLiteral("say \"hi\""));
    EXPECT_EQ(back[1][6], QStringLiteral("two\nlines"));
    EXPECT_EQ(back[2][0], QStringLiteral("é ü — 🚗"));
}

TEST(CsvTest, NoRowsIsJustTheByteOrderMark)
{
    // Column titles come from the row builders, so toCsv given no rows has none to write.
    EXPECT_EQ(toCsv({}), bom);
}

TEST(CsvTest, ServicesOfNoneIsTheHeaderLine)
{
    EXPECT_EQ(toCsv(serviceRows({}, {})),
              bom +
                  "Date,Category,Service or part,Mileage,Cost (USD),Shop,Advisor,Dropped off,Picked up,"
                  "Warranty starts,Warranty ends,Schedule item,Notes\r\n");
}

TEST(CsvTest, ServicesAreOldestFirstWithEveryColumn)
{
    ScheduleItem item;
    item.id = QStringLiteral("item-1");
    item.vehicleId = QStringLiteral("car");
    item.title = QStringLiteral("Oil change");
    item.category = QStringLiteral("Maintenance");

    // Has a value in every optional column, including notes with both quotes and a line break.
    ServiceRecord full = service(QStringLiteral("s1"), QStringLiteral("=SUM(A1)"), localAt(2024, 3, 5), 12345);
    full.cost = 12.5;
    full.shop = QStringLiteral("Brakes, front");
    full.advisor = QStringLiteral("Ann");
    full.dropOffAt = localAt(2024, 3, 5, 7, 5);
    full.pickupAt = localAt(2024, 3, 5, 17, 30);
    full.warrantyStart = localAt(2024, 3, 5);
    full.warrantyEnd = localAt(2026, 3, 5);
    full.scheduleItemId = QStringLiteral("item-1");
    full.notes = QStringLiteral("He said \"fine\"\nthen left");

    ServiceRecord older = service(QStringLiteral("s2"), QStringLiteral("Tires"), localAt(2023, 1, 2), 9000);
    // An id that matches no item leaves the Schedule item column empty and the row stays in the
    // export.
    older.scheduleItemId = QStringLiteral("gone"); // not among the given items
    ServiceRecord sameDay = service(QStringLiteral("s3"), QStringLiteral("Wipers"), localAt(2024, 3, 5), 12345);
    // The cost comes out as '-3.00: a negative amount is guarded like text, unlike the bare
    // negative integer in the cell test.
    sameDay.cost = -3.0;

    // Passed out of date order. full and sameDay agree in date and mileage, so they must keep the
    // order given here.
    const QByteArray bytes = toCsv(serviceRows({full, older, sameDay}, {item}));
    const QByteArray expected = bom +
        "Date,Category,Service or part,Mileage,Cost (USD),Shop,Advisor,Dropped off,Picked up,"
        "Warranty starts,Warranty ends,Schedule item,Notes\r\n"
        "2023-01-02,Maintenance,Tires,9000,,,,,,,,,\r\n"
        "2024-03-05,Maintenance,'=SUM(A1),12345,12.50,\"Brakes, front\",Ann,2024-03-05 07:05,2024-03-05 17:30,"
        "2024-03-05,2026-03-05,Oil change,\"He said \"\"fine\"\"\nthen left\"\r\n"
        "2024-03-05,Maintenance,Wipers,12345,'-3.00,,,,,,,,\r\n";
    EXPECT_EQ(bytes, expected);
    // The header counts as a row too. Thirteen cells each time also shows that the line break in
    // the notes did not split its record.
    for (const auto& row : parseCsv(bytes))
        EXPECT_EQ(row.size(), 13u);
}

TEST(CsvTest, FillUpsAreLowestMileageFirstWithPriceAndMpg)
{
    // Listed out of mileage order, and f4 has zero gallons to exercise the price division.
    const std::vector<FuelEntry> fills = {
        fill(QStringLiteral("f3"), localAt(2024, 2, 1), 10600, 9.0, 30.0, false),
        fill(QStringLiteral("f1"), localAt(2024, 1, 1), 10000, 12.0, std::nullopt, true),
        fill(QStringLiteral("f2"), localAt(2024, 1, 15), 10300, 10.0, 35.0, true),
        fill(QStringLiteral("f4"), localAt(2024, 2, 2), 10700, 0.0, 5.0, true),
    };
    const QByteArray bytes = toCsv(fuelRows(fills));
    const auto rows = parseCsv(bytes);
    // One header and four fills; the indexing below relies on it.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0],
              (std::vector<QString>{"Date", "Mileage", "Gallons", "Total cost (USD)", "Price per gallon", "Full tank",
                                    "MPG", "Gas station", "Notes"}));
    // No total means no price, and the lowest-mileage fill has no earlier one to measure a
    // distance from.
    EXPECT_EQ(rows[1], (std::vector<QString>{"2024-01-01", "10000", "12.000", "", "", "Yes", "", "", ""}));
    // Price is 35 / 10 = 3.500, and MPG is (10,300 - 10,000) / 10 = 30.0.
    EXPECT_EQ(rows[2],
              (std::vector<QString>{"2024-01-15", "10300", "10.000", "35.00", "3.500", "Yes", "30.0", "", ""}));
    // A partial fill closes no stretch but still has its price.
    EXPECT_EQ(rows[3], (std::vector<QString>{"2024-02-01", "10600", "9.000", "30.00", "3.333", "No", "", "", ""}));
    // No gallons: no price per gallon, never a division by zero.
    EXPECT_EQ(rows[4][4], QString());
}

TEST(PdfSafeTest, ReducesToLatin1)
{
    // Curly quotes, dashes and the ellipsis have plain spellings. Other characters outside Latin-1
    // become a question mark, the euro sign included; the car emoji takes two UTF-16 units yet
    // yields a single one. é and ÿ are within Latin-1 and stay.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("Joe’s “best” shop – fast…"), QStringLiteral("Joe's \"best\" shop - fast...")},
        {QStringLiteral("‘a’ — b"), QStringLiteral("'a' - b")},
        {QStringLiteral("car 🚗 wash"), QStringLiteral("car ? wash")},
        {QStringLiteral("Café ÿ €"), QStringLiteral("Café ÿ ?")},
        {QStringLiteral("a\tb\nc\x01"), QStringLiteral("a\tb\nc\x01")}, // left for the layout
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pdfSafe(c.in), c.out) << c.in.toStdString();
}

TEST(ExportFileNameTest, DropsWhatFileSystemsRefuse)
{
    Vehicle car;
    car.model = QStringLiteral("Civic");
    car.year = 2019;
    car.trim = QStringLiteral("EX/L");
    // The slash is removed without a space or dash in its place, so EX/L closes up to EXL.
    EXPECT_EQ(exportFileName(car, QStringLiteral("report"), QStringLiteral("pdf")),
              QStringLiteral("2019 Civic EXL - report.pdf"));

    car.model = QStringLiteral("Corolla");
    car.trim = QStringLiteral("LE");
    EXPECT_EQ(exportFileName(car, QStringLiteral("services"), QStringLiteral("csv")),
              QStringLiteral("2019 Corolla LE - services.csv"));

    // With year and trim absent, no stray blanks may remain around the model.
    car.year = std::nullopt;
    // Of this text only A, b and c survive. The control characters, tab included, vanish and do
    // not turn into blanks, so the name closes up to Abc.
    car.model = QStringLiteral("<A>:\"b\\|?*\x01\x1f\tc");
    car.trim = std::nullopt;
    EXPECT_EQ(exportFileName(car, QStringLiteral("fill-ups"), QStringLiteral("csv")),
              QStringLiteral("Abc - fill-ups.csv"));
}
