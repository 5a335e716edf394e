/*
 * Lays out small documents with PdfLayout, turns them into bytes with finish() and reads those
 * bytes back through PdfReader, so the checks fall on what a reader finds in the PDF and not on
 * the layout's own state. Content calls such as paragraph(), table() and labelValueRow() come
 * first, then finish() with a creation time, then the reading. Each test builds its own layout
 * with a margin of 40, and two of them add the same running header and footer through decorate().
 * The last test makes no PDF, since fitted() and measure() answer directly.
 */
#include "data/reports/pdf_layout.h"
#include "support/pdf_reader.h"
#include "support/printers.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::testing;

namespace {

// The callback is given the page count as well as the page number, so the text "Page 1 of 3"
// depends on the whole document being laid out. Positions grow downwards: with a margin of 40 on a
// page 792 high, the header goes to y 20 and the footer to y 762, both outside the band from 40 to
// 752 between the margins.
void decorate(PdfLayout& layout)
{
    layout.setDecoration([](PdfLayout& p, int page, int count) {
        const PdfStyle small{.size = 8, .color = PdfColor::hex(0x9E9E9E)};
        if (page > 1)
            p.place(QStringLiteral("Running header"), small, p.margin(), p.margin() - 20);
        p.place(QStringLiteral("Left footer"), small, p.margin(), p.pageHeight() - p.margin() + 10);
        p.placeRight(QStringLiteral("Page %1 of %2").arg(page).arg(count), small, p.pageWidth() - p.margin(),
                     p.pageHeight() - p.margin() + 10);
    });
}

// Made when asked: local times need the zone the test main sets.
DateTime created()
{
    return localAt(2024, 6, 10, 14, 30);
}

} // namespace

TEST(PdfLayoutTest, StandardFontsNotEmbeddedOnLetterPages)
{
    PdfLayout layout(40);
    layout.setTitle(QStringLiteral("2019 Civic EX report"));
    layout.paragraph(QStringLiteral("Plain Café text"), PdfStyle{.size = 10});
    layout.paragraph(QStringLiteral("Bold text"), PdfStyle{.size = 10, .bold = true, .letterSpacing = 1.5});
    const QByteArray bytes = layout.finish(created());
    // The creation date is the moment given, in local time.
    EXPECT_TRUE(bytes.contains("/CreationDate (D:20240610143000")) << bytes.left(2000).toStdString();
    const PdfReader pdf(bytes);

    const QString info = pdf.info();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+2019 Civic EX report\\n"))))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("612 x 792 pts (letter)"))) << info.toStdString();
    EXPECT_EQ(pdf.pages(), 1);

    const QString fonts = pdf.fonts();
    // The newline pins the match to the start of a line, and the blanks required after the name
    // keep a Helvetica-Bold line from passing as Helvetica.
    EXPECT_TRUE(
        fonts.contains(QRegularExpression(QStringLiteral("\\nHelvetica\\s+Type 1\\s+WinAnsi\\s+no\\s+no\\s+no"))))
        << fonts.toStdString();
    EXPECT_TRUE(
        fonts.contains(QRegularExpression(QStringLiteral("\\nHelvetica-Bold\\s+Type 1\\s+WinAnsi\\s+no\\s+no\\s+no"))))
        << fonts.toStdString();
    const QString text = pdf.text();
    EXPECT_TRUE(text.contains(QStringLiteral("Plain Café text"))) << text.toStdString();
    // Letter spacing of 1.5 can make the reader see gaps inside the word, so both spellings are
    // accepted. A spelling that is not found gives -1, which is never greater than the place of
    // "Plain", so at least one of them must be on the page after it.
    EXPECT_TRUE(text.indexOf(QStringLiteral("Plain")) < text.indexOf(QStringLiteral("B o l d")) ||
                text.indexOf(QStringLiteral("Plain")) < text.indexOf(QStringLiteral("Bold")));
}

TEST(PdfLayoutTest, TitleAndCreatorKeepEveryCharacter)
{
    // The second text has letters, an emoji and Japanese signs that WinAnsi cannot hold, so the
    // metadata needs a wider encoding than the page fonts. The third has parentheses, which
    // delimit literal strings in PDF and would end the title early if written as they are.
    const QString texts[] = {
        QStringLiteral("2019 Civic EX report"),
        QStringLiteral("Škoda Octavia – Łódź’s “best” ") + QString::fromUcs4(U"\U0001F697") + QStringLiteral(" 日本"),
        QStringLiteral("Café (Ulvek)"),
    };
    for (const QString& text : texts) {
        PdfLayout layout(40);
        layout.setTitle(text);
        layout.setCreator(text + QStringLiteral(" creator"));
        layout.paragraph(QStringLiteral("Body"), PdfStyle{.size = 10});
        const PdfReader pdf(layout.finish(created()));
        EXPECT_EQ(pdf.infoEntry(QStringLiteral("Title")), text);
        EXPECT_EQ(pdf.infoEntry(QStringLiteral("Creator")), text + QStringLiteral(" creator"));
    }
}

TEST(PdfLayoutTest, ControlCharactersNeverReachThePage)
{
    PdfLayout layout(40);
    // The newline starts a new line and the tab becomes one space, while 0x01, 0x85 and 0x7F
    // vanish without leaving a gap, which is why "three" and "four" end up joined. The emoji takes
    // two UTF-16 units but must give a single question mark, so replacing unit by unit would fail
    // here.
    layout.paragraph(QStringLiteral("one\ntwo\tthree") + QChar(0x01) + QChar(0x85) + QChar(0x7F) +
                         QStringLiteral("four ") + QString::fromUcs4(U"\U0001F697"),
                     PdfStyle{.size = 10});
    const QString text = PdfReader(layout.finish(created())).text();
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0].trimmed(), QStringLiteral("one"));
    EXPECT_EQ(lines[1].trimmed(), QStringLiteral("two threefour ?"));
}

TEST(PdfLayoutTest, FooterKnowsThePageCountAndHeaderStartsOnPageTwo)
{
    PdfLayout layout(40);
    decorate(layout);
    for (int i = 1; i <= 120; ++i)
        layout.paragraph(QStringLiteral("Line %1").arg(i), PdfStyle{.size = 10});
    const PdfReader pdf(layout.finish(created()));
    // The footer and header checks below name three pages outright, so a change of line height or
    // margin that alters the page count stops the test here.
    ASSERT_EQ(pdf.pages(), 3);
    const QString first = pdf.page(1);
    EXPECT_FALSE(first.contains(QStringLiteral("Running header")));
    EXPECT_TRUE(first.contains(QStringLiteral("Page 1 of 3")));
    const QString second = pdf.page(2);
    EXPECT_TRUE(second.contains(QStringLiteral("Running header")));
    EXPECT_TRUE(second.contains(QStringLiteral("Page 2 of 3")));
    EXPECT_TRUE(pdf.page(3).contains(QStringLiteral("Line 120")));
    // Nothing lost or repeated at the breaks.
    const QString all = pdf.text();
    for (int i = 1; i <= 120; ++i)
        EXPECT_EQ(all.count(QRegularExpression(QStringLiteral("\\bLine %1\\b").arg(i))), 1) << i;
}

TEST(PdfLayoutTest, TableColumnsKeepOrderAndFitTheirContent)
{
    PdfLayout layout(40);
    PdfTable table;
    table.rows = {
        {QString(), QStringLiteral("Services"), QStringLiteral("Fuel"), QStringLiteral("Total")},
        {QStringLiteral("In 2024"), QStringLiteral("$1,234.56"), QStringLiteral("$78.90"), QStringLiteral("$1,313.46")},
        {QStringLiteral("All time"), QStringLiteral("$9,999.00"), QStringLiteral("$1.00"),
         QStringLiteral("$10,000.00")}};
    // One flag for each column, in the order of the cells: the label column stays left and the
    // three amount columns go right. The empty first header cell still takes its place, otherwise
    // the headings would move one column to the left.
    table.rightAligned = {false, true, true, true};
    layout.table(table);
    const QString text = squeezed(PdfReader(layout.finish(created())).text());
    EXPECT_TRUE(text.contains(QStringLiteral("Services Fuel Total"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("In 2024 $1,234.56 $78.90 $1,313.46"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("All time $9,999.00 $1.00 $10,000.00"))) << text.toStdString();
}

TEST(PdfLayoutTest, OversizedCellsAreSplitAndBrokenNeverLooping)
{
    PdfLayout layout(40);
    decorate(layout);
    QStringList manyLines;
    for (int i = 1; i <= 300; ++i)
        manyLines << QStringLiteral("row%1").arg(i);
    // A word with no blank gives the wrapping no place to break, so the cell has to be split
    // between letters. A layout that waits for a fitting word would never get past this row.
    const QString longWord = QString(400, QLatin1Char('W'));
    PdfTable table;
    table.rows = {{QStringLiteral("Date"), QStringLiteral("Notes")},
                  {QStringLiteral("Jan 5, 2024"), manyLines.join(QLatin1Char('\n'))},
                  {QStringLiteral("Jan 6, 2024"), longWord},
                  {QStringLiteral("Jan 7, 2024"), QStringLiteral("after")}};
    layout.table(table);
    const PdfReader pdf(layout.finish(created()));
    const int pages = pdf.pages();
    EXPECT_GE(pages, 4); // 300 body lines of 8 points do not fit on three pages
    const QString all = pdf.text();
    for (int i = 1; i <= 300; ++i)
        EXPECT_EQ(all.count(QRegularExpression(QStringLiteral("\\brow%1\\b").arg(i))), 1) << i;
    // No other text in this document has a capital W, so counting them over all pages finds the
    // whole word again wherever it was broken.
    EXPECT_EQ(QString(all).remove(QRegularExpression(QStringLiteral("[^W]"))).size(), 400);
    EXPECT_TRUE(pdf.page(pages).contains(QStringLiteral("after")));
    // The narrow column keeps its words whole beside the huge one.
    EXPECT_TRUE(pdf.page(1).contains(QStringLiteral("Jan 5, 2024")));
    EXPECT_TRUE(all.contains(QStringLiteral("Jan 6, 2024")));
    // QString::arg fills both %1 markers with the same number, so the last page must call itself
    // the last.
    EXPECT_TRUE(pdf.page(pages).contains(QStringLiteral("Page %1 of %1").arg(pages)));
}

TEST(PdfLayoutTest, ATableGoingOnOverAPageStartsThereWithItsHeaderRow)
{
    // A table can cross a page between two rows or in the middle of one, and the header row has to
    // come back in both cases.
    struct Case {
        const char* what;
        std::vector<QString> notes; // one body row each
    };
    QStringList tall;
    for (int i = 1; i <= 200; ++i)
        tall << QStringLiteral("line%1").arg(i);
    std::vector<QString> many;
    for (int i = 1; i <= 150; ++i)
        many.push_back(QStringLiteral("row%1").arg(i));
    const Case cases[] = {{"many rows", many}, {"one row taller than a page", {tall.join(QLatin1Char('\n'))}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdfLayout layout(40);
        PdfTable table;
        table.rows.push_back({QStringLiteral("Heading one"), QStringLiteral("Heading two")});
        for (const QString& note : c.notes)
            table.rows.push_back({QStringLiteral("x"), note});
        layout.table(table);
        const PdfReader pdf(layout.finish(created()));
        const int pages = pdf.pages();
        // With a single page the loop below would only see the table's own first row and prove
        // nothing about repeating it.
        ASSERT_GE(pages, 2);
        for (int page = 1; page <= pages; ++page) {
            // No decoration is set in this test, so the first text line of a page belongs to the
            // table. A running header would take that place.
            const QStringList lines = pdf.page(page).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            ASSERT_FALSE(lines.isEmpty()) << page;
            EXPECT_EQ(squeezed(lines.front()).trimmed(), QStringLiteral("Heading one Heading two")) << page;
        }
    }
}

TEST(PdfLayoutTest, ALongLabelValueKeepsEveryLineAndPushesTheNextLineDown)
{
    PdfLayout layout(40);
    QStringList words;
    for (int i = 1; i <= 60; ++i)
        words << QStringLiteral("word%1").arg(i);
    // At size 11 a Helvetica Q is about 8.6 points wide, so 150 of them need some 1280 points
    // where the margins leave 532. The value has to be broken inside the word.
    const QString unbroken(150, QLatin1Char('Q'));
    layout.labelValueRow({{QStringLiteral("SHORT"), QStringLiteral("one")},
                          {QStringLiteral("NICKNAME"), words.join(QLatin1Char(' '))},
                          {QStringLiteral("VIN"), unbroken},
                          {QStringLiteral("AFTER"), QStringLiteral("last")}},
                         PdfStyle{.size = 7}, PdfStyle{.size = 11}, 24, 8);
    const PdfReader pdf(layout.finish(created()));
    const auto found = pdf.words();
    const QString all = pdf.text();
    for (const QString& word : words)
        EXPECT_EQ(all.count(QRegularExpression(QStringLiteral("\\b%1\\b").arg(word))), 1) << word.toStdString();
    EXPECT_EQ(QString(all).remove(QRegularExpression(QStringLiteral("[^Q]"))).size(), 150);
    // The largest yMax is the lowest edge, as y grows downwards. Page numbers are not compared, so
    // the check needs the whole row on one page. If "AFTER" is missing, afterTop stays 0 and the
    // last check fails.
    double lowestValue = 0, afterTop = 0;
    for (const auto& word : found) {
        // The half point allows for rounding in the reported boxes, so words may reach from 39.5
        // to 572.5.
        EXPECT_GE(word.xMin, 40 - 0.5) << word.text.toStdString();
        EXPECT_LE(word.xMax, 612 - 40 + 0.5) << word.text.toStdString();
        if (word.text.startsWith(QLatin1String("word")) || word.text.startsWith(QLatin1Char('Q')))
            lowestValue = std::max(lowestValue, word.yMax);
        if (word.text == QLatin1String("AFTER"))
            afterTop = word.yMin;
    }
    EXPECT_GT(afterTop, lowestValue);
}

TEST(PdfLayoutTest, LabelValueRowWrapsToNewLines)
{
    PdfLayout layout(40);
    std::vector<PdfLabelValue> items;
    for (int i = 1; i <= 12; ++i)
        items.push_back({QStringLiteral("LABEL%1").arg(i), QStringLiteral("Value number %1").arg(i)});
    layout.labelValueRow(items, PdfStyle{.size = 7, .color = PdfColor::hex(0x616161)}, PdfStyle{.size = 11}, 24, 8);
    const QStringList lines = PdfReader(layout.finish(created())).text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Twelve items of this width need more than one line, and each label sits above its value.
    ASSERT_GE(lines.size(), 4);
    // Labels and values come back as separate text lines, so one row of items gives two lines and
    // the four asked for above mean at least two rows.
    EXPECT_TRUE(squeezed(lines[0]).startsWith(QStringLiteral("LABEL1 LABEL2"))) << lines[0].toStdString();
    EXPECT_TRUE(squeezed(lines[1]).trimmed().startsWith(QStringLiteral("Value number 1 Value number 2")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("Value number 12")));
}

TEST(PdfLayoutTest, FittedTextNeverOverflowsItsBox)
{
    PdfLayout layout(40);
    const PdfStyle bold{.size = 12, .bold = true};
    const auto [same, sameStyle] = layout.fitted(QStringLiteral("42 mi"), bold, 100, 8);
    EXPECT_EQ(same, QStringLiteral("42 mi"));
    EXPECT_EQ(sameStyle.size, 12);

    const QString medium = QStringLiteral("123,456,789 mi");
    // Text width follows the font size, so a box of 80 percent is met at about 12 * 0.8 = 9.6.
    // That is above the smallest size of 8, so the text must shrink without losing a character.
    const auto [shrunk, shrunkStyle] = layout.fitted(medium, bold, layout.measure(medium, bold) * 0.8, 8);
    EXPECT_EQ(shrunk, medium);
    EXPECT_LT(shrunkStyle.size, 12);
    EXPECT_GE(shrunkStyle.size, 8);
    EXPECT_LE(layout.measure(shrunk, shrunkStyle), layout.measure(medium, bold) * 0.8 + 1e-6);

    const QString huge = QString(200, QLatin1Char('W'));
    // Even at size 8 the 200 letters are far wider than 90, so the size stops at its lower limit
    // and the text is cut, with the ellipsis counted in the width.
    const auto [cut, cutStyle] = layout.fitted(huge, bold, 90, 8);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("..."))) << cut.toStdString();
    EXPECT_EQ(cutStyle.size, 8);
    EXPECT_LE(layout.measure(cut, cutStyle), 90);
    // Even a box too narrow for the ellipsis ends.
    EXPECT_EQ(layout.fitted(huge, bold, 1, 8).first, QStringLiteral("..."));
}
