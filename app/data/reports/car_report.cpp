#include "data/reports/car_report.h"

#include "data/reports/report_layout.h"

namespace ulvek {

namespace {

const PdfColor accent = PdfColor::hex(0x4DE8FF);
const PdfColor labelGrey = PdfColor::hex(0x616161);
const PdfColor footerGrey = PdfColor::hex(0x9E9E9E);
constexpr double bodySize = 10;

void heading(PdfLayout& pdf, const QString& text)
{
    const PdfStyle style{.size = bodySize, .bold = true, .color = accent, .letterSpacing = 1.5};
    // Keep the heading with the table header and its first row.
    pdf.keep(18 + bodySize * 1.2 + 6 + 2 * (8 * 1.2 + 6));
    pdf.space(18);
    pdf.paragraph(text.toUpper(), style);
    pdf.space(6);
}

void greyLine(PdfLayout& pdf, const QString& text)
{
    pdf.paragraph(text, PdfStyle{.size = 9, .color = labelGrey});
}

// The carmaker and the car on one line, shrunk to fit the width down to a floor; a name longer than
// that wraps over as many lines as it needs.
void titleLine(PdfLayout& pdf, const QString& brandName, const QString& title)
{
    constexpr double size = 22, gap = 12, smallest = 14;
    const PdfStyle brandStyle{.size = size, .bold = true, .color = accent};
    const PdfStyle titleStyle{.size = size};
    const double words = pdf.measure(brandName, brandStyle) + pdf.measure(title, titleStyle);
    // Widths grow with the size; a hair under the exact ratio so rounding never leaves it wider.
    const double fitting = words + gap <= pdf.textWidth() ? size : size * (pdf.textWidth() - gap) / words * 0.999;
    if (fitting >= smallest) {
        pdf.runs({{brandName, {.size = fitting, .bold = true, .color = accent}, 0}, {title, {.size = fitting}, gap}});
        return;
    }
    pdf.paragraph(brandName, {.size = smallest, .bold = true, .color = accent});
    pdf.paragraph(title, {.size = smallest});
}

PdfTable columns(std::vector<bool> rightAligned)
{
    PdfTable t;
    t.rightAligned = std::move(rightAligned);
    return t;
}

void section(PdfLayout& pdf, ReportSection content, std::vector<bool> rightAligned = {})
{
    heading(pdf, content.heading);
    if (content.table)
        pdf.table(pdfTable(std::move(*content.table), columns(std::move(rightAligned))));
    else
        greyLine(pdf, content.placeholder);
}

// Places what the content step prepared; decides nothing about what is shown.
QByteArray layOut(CarReportContent content, const DateTime& createdAt)
{
    PdfLayout pdf(40);
    pdf.setTitle(content.documentTitle);
    pdf.setDecoration([header = content.pageHeader, footer = content.footer](PdfLayout& p, int page, int count) {
        const PdfStyle small{.size = 8, .color = footerGrey};
        if (page > 1) {
            const auto [text, style] = p.fitted(header, small, p.textWidth(), 6);
            p.place(text, style, p.margin(), p.margin() - 8 * 1.2 - 6);
        }
        const double footerTop = p.pageHeight() - p.margin() + 6;
        p.place(footer, small, p.margin(), footerTop);
        p.placeRight(QStringLiteral("Page %1 of %2").arg(page).arg(count), small, p.pageWidth() - p.margin(),
                     footerTop);
    });

    titleLine(pdf, content.brandName, content.carTitle);
    pdf.space(8);
    pdf.rule(3, accent);
    pdf.space(10);

    pdf.labelValueRow(labelValues(std::move(content.details)), PdfStyle{.size = 7, .color = labelGrey},
                      PdfStyle{.size = 11}, 24, 8);

    heading(pdf, content.spendingHeading);
    pdf.table(pdfTable(std::move(content.spending), columns({false, true, true, true})));
    if (!content.averageMpg.isEmpty()) {
        pdf.space(6);
        pdf.paragraph(content.averageMpg, PdfStyle{.size = 9});
    }

    section(pdf, std::move(content.upcoming));
    section(pdf, std::move(content.history), {false, false, false, true, true, false});
    if (content.fuelLog)
        section(pdf, std::move(*content.fuelLog), {false, true, true, true, true, true, false});

    return pdf.finish(createdAt);
}

} // namespace

QByteArray carReportPdf(const CarReportInput& input, const DateTime& now)
{
    return layOut(carReportContent(input, now), now);
}

} // namespace ulvek
