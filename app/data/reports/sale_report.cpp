/*
 * Turns the prepared report texts into PDF bytes. saleReportPdf has the texts built first, then
 * layOut feeds them to one PdfLayout in reading order: banner, fact boxes, details, then the table
 * sections. The layout's cursor is the shared state, so the order of calls is the order on the
 * page. Helpers that draw by coordinates claim their space with block first, and finish comes last
 * because the page decoration needs the total page count.
 */
#include "data/reports/sale_report.h"

#include "data/reports/report_layout.h"

namespace ulvek {

namespace {

const PdfColor accent = PdfColor::hex(0x4DE8FF);
const PdfColor ink = PdfColor::hex(0x1B2330);
const PdfColor lightGrey = PdfColor::hex(0xE0E0E0);
const PdfColor labelGrey = PdfColor::hex(0x616161);
const PdfColor footerGrey = PdfColor::hex(0x9E9E9E);
const PdfColor boxFill = PdfColor::hex(0xF5F5F5);
// Size of the section headings; the tables get their own text sizes in saleTable.
constexpr double bodySize = 10;

void heading(PdfLayout& pdf, const QString& text, const QString& note = QString())
{
    // Asks for the gap, the heading line, the gap below and two table rows: 20 + 12 + 6 + 2 * 18.2
    // = 74.4 points. This must run before space, or a heading could stay behind at the foot of a
    // page. The 8.5 and 8 repeat saleTable's body size and twice its padY, so change them
    // together.
    pdf.keep(20 + bodySize * 1.2 + 6 + 2 * (8.5 * 1.2 + 8));
    pdf.space(20);
    std::vector<PdfRun> runs{
        {text.toUpper(), {.size = bodySize, .bold = true, .color = accent, .letterSpacing = 1.5}, 0}};
    if (!note.isEmpty())
        runs.push_back({note, {.size = 8, .color = labelGrey}, 8});
    pdf.runs(runs);
    pdf.space(6);
}

void greyLine(PdfLayout& pdf, const QString& text)
{
    pdf.paragraph(text, PdfStyle{.size = 9, .color = labelGrey});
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

// The presence of the table decides what is drawn; the placeholder is read only without one.
// Columns not named in rightAligned are left-aligned.
void section(PdfLayout& pdf, ReportSection content, std::vector<bool> rightAligned = {})
{
    heading(pdf, content.heading, content.note);
    if (content.table)
        pdf.table(pdfTable(std::move(*content.table), saleTable(std::move(rightAligned))));
    else
        greyLine(pdf, content.placeholder);
}

void banner(PdfLayout& pdf, const SaleReportContent& content)
{
    const double left = pdf.margins().left;
    const double width = pdf.textWidth();
    const PdfStyle kicker{.size = 9, .bold = true, .color = accent, .letterSpacing = 2};
    const PdfStyle big{.size = 24, .bold = true, .color = PdfColor::hex(0xFFFFFF)};
    const PdfStyle sub{.size = 9, .color = lightGrey};
    // Padding, three text lines at 1.2 times their size and the gaps between them, 86.4 points in
    // all. The offsets below add up the same terms, so a changed size or gap has to change in
    // both.
    const double height = 14 + 9 * 1.2 + 4 + 24 * 1.2 + 4 + 9 * 1.2 + 14;
    const double top = pdf.block(height);
    pdf.fill(left, top, width, height, ink);
    pdf.place(content.kicker, kicker, left + 16, top + 14);
    const auto [fitName, nameStyle] = pdf.fitted(content.carName, big, width - 32, 12);
    // A shrunk name is pushed down by the height it lost, so its line still ends where a 24 point
    // line would: at size 12 it moves down 14.4 points. The line below therefore keeps its fixed
    // place.
    pdf.place(fitName, nameStyle, left + 16, top + 14 + 9 * 1.2 + 4 + (24 - nameStyle.size) * 1.2);
    const auto [fitSub, subStyle] = pdf.fitted(content.prepared, sub, width - 32, 6);
    pdf.place(fitSub, subStyle, left + 16, top + 14 + 9 * 1.2 + 4 + 24 * 1.2 + 4);
}

// Boxes side by side, equal widths.
void factBoxes(PdfLayout& pdf, const std::vector<SaleFact>& facts)
{
    const double left = pdf.margins().left;
    const double gap = 8;
    const double count = double(facts.size());
    // With 524 points of text width and five facts, each box is (524 - 4 * 8) / 5 = 98.4 wide.
    const double boxWidth = (pdf.textWidth() - (count - 1) * gap) / count;
    const double top = pdf.block(54);
    for (std::size_t i = 0; i < facts.size(); ++i) {
        const double x = left + double(i) * (boxWidth + gap);
        pdf.fill(x, top, boxWidth, 54, boxFill);
        pdf.fill(x, top, 3, 54, accent);
        // Leaves out the 3 point accent bar and 8 points of padding on both sides; texts start at
        // x + 11 for the same reason.
        const double inner = boxWidth - 3 - 16;
        const PdfStyle label{.size = 6.5, .color = labelGrey};
        const auto [fitLabel, labelStyle] = pdf.fitted(facts[i].label.toUpper(), label, inner, 5);
        pdf.place(fitLabel, labelStyle, x + 11, top + 8);
        // A value too wide for its box is shrunk, then cut, never drawn into the next box.
        const auto [fitValue, valueStyle] =
            pdf.fitted(facts[i].value, PdfStyle{.size = 12, .bold = true, .color = ink}, inner, 8);
        pdf.place(fitValue, valueStyle, x + 11, top + 8 + 6.5 * 1.2 + 3 + (12 - valueStyle.size) * 1.2);
        if (!facts[i].sub.isEmpty()) {
            const auto [fitSub, subStyle] = pdf.fitted(facts[i].sub, label, inner, 5);
            pdf.place(fitSub, subStyle, x + 11, top + 8 + 6.5 * 1.2 + 3 + 12 * 1.2);
        }
    }
}

// Places what the content step prepared; decides nothing about what is shown.
QByteArray layOut(SaleReportContent content, const DateTime& createdAt)
{
    PdfLayout pdf(PdfMargins{44, 44, 40, 36});
    pdf.setTitle(content.documentTitle);
    pdf.setCreator(QStringLiteral("Ulvek"));
    // The header and footer are copied into the lambda because it runs later, from finish, once
    // the page count is known. The first page has the banner instead of a running header.
    pdf.setDecoration([header = content.pageHeader, footer = content.footer](PdfLayout& p, int page, int count) {
        const PdfMargins& m = p.margins();
        if (page > 1) {
            const auto [text, style] = p.fitted(header, PdfStyle{.size = 8, .color = footerGrey}, p.textWidth(), 6);
            p.place(text, style, m.left, m.top - 8 - 8 * 1.2);
        }
        // Footer and header sit inside the margins, clear of the body: with a bottom margin of 36
        // the rule is at 764 and the text at 768 on a 792 point page.
        const double ruleTop = p.pageHeight() - m.bottom + 8;
        p.fill(m.left, ruleTop, p.textWidth(), 0.5, lightGrey);
        const PdfStyle small{.size = 7, .color = footerGrey};
        p.place(footer, small, m.left, ruleTop + 4);
        p.placeRight(QStringLiteral("Page %1 of %2").arg(page).arg(count), small, p.pageWidth() - m.right, ruleTop + 4);
    });

    banner(pdf, content);
    pdf.space(12);
    factBoxes(pdf, content.facts);

    if (!content.details.empty()) {
        heading(pdf, content.detailsHeading);
        pdf.labelValueRow(labelValues(std::move(content.details)), PdfStyle{.size = 6.5, .color = labelGrey},
                          PdfStyle{.size = 10.5, .color = ink}, 26, 8);
    }

    section(pdf, std::move(content.schedule));
    if (content.warranties)
        section(pdf, std::move(*content.warranties));
    if (content.mileage) {
        // Odometer and miles are right-aligned so their digits line up under each other.
        section(pdf, std::move(*content.mileage), {false, true, true});
        if (!content.mileageRose.isEmpty()) {
            pdf.space(5);
            greyLine(pdf, content.mileageRose);
        }
    }
    section(pdf, std::move(content.history), {false, true});
    if (!content.receipts.isEmpty()) {
        pdf.space(5);
        greyLine(pdf, content.receipts);
    }

    return pdf.finish(createdAt);
}

} // namespace

QByteArray saleReportPdf(const SaleReportInput& input, const DateTime& now)
{
    // The same moment dates the texts and the PDF's creation, so the two can't disagree.
    return layOut(saleReportContent(input, now), now);
}

} // namespace ulvek
