/*
 * Lays out text, rules and tables on Letter pages and writes them as PDF bytes with libharu. The
 * drawing calls only measure and queue operations in the current page's list, at positions counted
 * down from the top edge, while a cursor tracks where flowing content goes next. Flowing content
 * asks ensure() for room before it is queued, whereas fill(), place() and placeRight() take fixed
 * positions and leave the cursor alone. finish() comes last: it runs the decoration, which needs
 * the final page count, then replays the lists into libharu.
 */
#include "data/reports/pdf_layout.h"

#include <QDateTime>

#include <hpdf.h>
#include <hpdf_doc.h>
#include <hpdf_objects.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace ulvek {

// One queued drawing step. A text uses `text` and `style`, a rectangle `w`, `h` and `fill`; `top`
// is the distance from the page's top edge to the upper edge of either.
struct PdfLayout::Op {
    bool isText = true;
    double x = 0, top = 0, w = 0, h = 0;
    // Already converted by winAnsi() and free of line breaks.
    QByteArray text;
    PdfStyle style;
    PdfColor fill;
};

namespace {

// The document information holds text strings, not page text: any character, as UTF-16 with its
// byte-order mark in a hex string. libharu's own setter keeps only what one encoding shows.
void setInfoText(HPDF_Doc doc, HPDF_InfoType type, const char* key, const QString& text)
{
    // Makes the information dictionary when there is none yet; the entry is then replaced.
    if (HPDF_SetInfoAttr(doc, type, "") != HPDF_OK)
        return;
    QByteArray utf16("\xFE\xFF", 2);
    for (const QChar c : text) {
        // High byte first, as the mark above announces: U+2019 becomes 20 19. A character beyond
        // U+FFFF is already two units in the QString and passes as both.
        utf16 += char(c.unicode() >> 8);
        utf16 += char(c.unicode() & 0xFF);
    }
    HPDF_Binary value = HPDF_Binary_New(doc->mmgr, reinterpret_cast<HPDF_BYTE*>(utf16.data()), HPDF_UINT(utf16.size()));
    // The dictionary takes the new object over, so nothing is released here.
    if (value)
        HPDF_Dict_Add(doc->info, key, value);
}

// `user` is the address of Fonts::error, handed over when the document is created.
void onHaruError(HPDF_STATUS error, HPDF_STATUS detail, void* user)
{
    // libharu is C: never throw through it, remember the first failure instead.
    auto* first = static_cast<HPDF_STATUS*>(user);
    // The detail code steps in when the main code is zero, so a failure with either code leaves a
    // nonzero value.
    if (*first == 0)
        *first = error ? error : detail;
}

} // namespace

// Owns the libharu document and the character widths measured once from its fonts. libharu keeps
// the address of `error`, so this object must stay where it is; PdfLayout holds it on the heap.
struct PdfLayout::Fonts {
    HPDF_STATUS error = 0;
    HPDF_Doc doc = nullptr;
    HPDF_Font regular = nullptr;
    HPDF_Font bold = nullptr;
    // Indexed by WinAnsi byte, in thousandths of the font size.
    std::array<double, 256> regularWidths{};
    std::array<double, 256> boldWidths{};

    Fonts()
    {
        doc = HPDF_New(onHaruError, &error);
        if (!doc)
            throw std::runtime_error("Could not start a PDF document");
        regular = HPDF_GetFont(doc, "Helvetica", "WinAnsiEncoding");
        bold = HPDF_GetFont(doc, "Helvetica-Bold", "WinAnsiEncoding");
        if (!regular || !bold || error)
            throw std::runtime_error("Could not load the PDF fonts");
        // Codes below 32 keep a width of zero. The only one winAnsi() lets through is the line
        // break, which callers split off or replace before they measure.
        for (int c = 32; c < 256; ++c) {
            const char one[2] = {char(c), 0};
            regularWidths[c] = HPDF_Font_TextWidth(regular, reinterpret_cast<const HPDF_BYTE*>(one), 1).width;
            boldWidths[c] = HPDF_Font_TextWidth(bold, reinterpret_cast<const HPDF_BYTE*>(one), 1).width;
        }
    }
    ~Fonts() { HPDF_Free(doc); }
};

PdfLayout::PdfLayout(double margin) : PdfLayout(PdfMargins{margin, margin, margin, margin}) { }

// Starting with one page gives m_target a list to point to from the outset, and an empty layout
// still yields a page.
PdfLayout::PdfLayout(PdfMargins margins) : m_margins(margins), m_fonts(std::make_unique<Fonts>())
{
    newPage();
}

// Defined here because the unique_ptr can only delete Fonts where that type is complete.
PdfLayout::~PdfLayout() = default;

// Gives at most one byte for each code point, and the same bytes are measured and drawn. Line
// breaks are kept for the callers to handle. "a", a tab and "€" become "a ?".
QByteArray PdfLayout::winAnsi(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char32_t code : text.toUcs4()) {
        if (code == '\n') {
            out += '\n';
        } else if (code == '\t') {
            out += ' ';
        } else if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
            // dropped: WinAnsi would show the C1 range as other glyphs
        } else if (code > 0xFF) {
            // This includes characters that WinAnsi does have between 0x80 and 0x9F, such as the
            // euro sign.
            out += '?';
        } else {
            // From 0xA0 to 0xFF Latin-1 and WinAnsi agree, so the code is the byte.
            out += char(code);
        }
    }
    return out;
}

// Letter spacing is counted after every character, the last included. Three characters of 1500
// units together, at size 10 with a spacing of 0.5, measure 15 + 1.5 = 16.5 points.
double PdfLayout::width(const QByteArray& text, const PdfStyle& style) const
{
    const auto& widths = style.bold ? m_fonts->boldWidths : m_fonts->regularWidths;
    double units = 0;
    // A char can be signed; without the cast, é would give a negative index.
    for (const char c : text)
        units += widths[static_cast<unsigned char>(c)];
    return units * style.size / 1000.0 + style.letterSpacing * double(text.size());
}

double PdfLayout::measure(const QString& text, const PdfStyle& style) const
{
    double widest = 0;
    for (const QByteArray& line : winAnsi(text).split('\n'))
        widest = std::max(widest, width(line, style));
    return widest;
}

// Fills each line with as many words as fit. A paragraph yields at least one line, even when
// empty, so blank lines keep their height.
std::vector<QByteArray> PdfLayout::wrap(const QByteArray& text, const PdfStyle& style, double maxWidth) const
{
    std::vector<QByteArray> lines;
    for (const QByteArray& paragraph : text.split('\n')) {
        QByteArray line;
        for (const QByteArray& rawWord : paragraph.split(' ')) {
            QByteArray word = rawWord;
            // Splitting at single spaces leaves empty words between double ones, and joining
            // restores those spaces inside a line. At the start of a line they vanish.
            const QByteArray joined = line.isEmpty() ? word : line + ' ' + word;
            if (width(joined, style) <= maxWidth) {
                line = joined;
                continue;
            }
            if (!line.isEmpty()) {
                lines.push_back(line);
                line.clear();
            }
            // A word wider than the line is broken; each piece takes at least one character, so this ends.
            while (width(word, style) > maxWidth && word.size() > 1) {
                // Takes the longest piece that fits. Ten characters of 6 points in a width of 25
                // give two pieces of four; the last two begin the next line and can be joined by
                // further words.
                qsizetype take = 1;
                while (take < word.size() && width(word.left(take + 1), style) <= maxWidth)
                    ++take;
                lines.push_back(word.left(take));
                word = word.mid(take);
            }
            line = word;
        }
        lines.push_back(line);
    }
    return lines;
}

// m_target is taken again after the append, so that later operations land on the new page.
void PdfLayout::newPage()
{
    m_pages.emplace_back();
    m_target = &m_pages.back();
    m_cursor = m_margins.top;
}

// The second condition leaves a fresh page alone: something taller than a page starts at its top
// instead of leaving blank pages behind. On a page 792 high with a bottom margin of 50, a cursor
// at 700 has no room for 50 more points.
void PdfLayout::ensure(double height)
{
    if (m_cursor + height > pageHeight() - m_margins.bottom && m_cursor > m_margins.top)
        newPage();
}

// Reserves a box and returns its top, read after a possible page change. The caller then draws
// into it at fixed positions.
double PdfLayout::block(double height)
{
    ensure(height);
    const double top = m_cursor;
    m_cursor += height;
    return top;
}

void PdfLayout::fill(double x, double top, double w, double h, PdfColor color)
{
    addRect(x, top, w, h, color);
}

// Tries the given size, then a smaller one, then cuts the text at the smallest size and adds dots.
// The returned text passes winAnsi() again unchanged, and the caller must draw it with the
// returned style.
std::pair<QString, PdfStyle> PdfLayout::fitted(const QString& text, const PdfStyle& style, double maxWidth,
                                               double minSize) const
{
    const QByteArray bytes = winAnsi(text).replace('\n', ' ');
    PdfStyle shrunk = style;
    if (width(bytes, shrunk) <= maxWidth)
        return {QString::fromLatin1(bytes), shrunk};
    // a hair under the exact ratio, so rounding never leaves it wider than the box
    shrunk.size = std::max(minSize, style.size * maxWidth / std::max(1.0, width(bytes, style)) * 0.999);
    // Tested again because the size may have stopped at minSize and the letter spacing doesn't
    // shrink. At size 12, a text 200 wide in a box of 150 gets 8.991; with a minSize of 10 it
    // stays too wide and is cut below.
    if (width(bytes, shrunk) <= maxWidth)
        return {QString::fromLatin1(bytes), shrunk};
    shrunk.size = minSize;
    QByteArray cut = bytes;
    while (!cut.isEmpty() && width(cut + "...", shrunk) > maxWidth)
        cut.chop(1);
    return {QString::fromLatin1(cut + "..."), shrunk};
}

// Queues nothing: it turns the page when less than `points` is left, so that what follows, such as
// a heading and its first lines, stays together.
void PdfLayout::keep(double points)
{
    ensure(points);
}

// Expects bytes from winAnsi() without line breaks; an empty text queues nothing.
void PdfLayout::addText(QByteArray text, const PdfStyle& style, double x, double top)
{
    if (text.isEmpty())
        return;
    Op op;
    op.text = std::move(text);
    op.style = style;
    op.x = x;
    op.top = top;
    m_target->push_back(std::move(op));
}

void PdfLayout::addRect(double x, double top, double w, double h, PdfColor color)
{
    Op op;
    op.isText = false;
    op.x = x;
    op.top = top;
    op.w = w;
    op.h = h;
    op.fill = color;
    m_target->push_back(std::move(op));
}

// No page check here. If the gap runs past the end, the next ensure() turns the page and the rest
// of the gap is dropped.
void PdfLayout::space(double points)
{
    m_cursor += points;
}

// Room is checked line by line, so a long paragraph can go on over a page.
void PdfLayout::paragraph(const QString& text, const PdfStyle& style)
{
    for (QByteArray& line : wrap(winAnsi(text), style, textWidth())) {
        ensure(lineHeight(style));
        addText(std::move(line), style, m_margins.left, m_cursor);
        m_cursor += lineHeight(style);
    }
}

// Sets all runs on one line without wrapping, so their combined width is up to the caller.
void PdfLayout::runs(const std::vector<PdfRun>& runs)
{
    // The tallest run is needed before the first is placed, as the others are lowered against it:
    // with line heights of 20 and 12, the smaller run starts 8 points further down.
    double tallest = 0;
    for (const PdfRun& run : runs)
        tallest = std::max(tallest, lineHeight(run.style));
    ensure(tallest);
    double x = m_margins.left;
    for (const PdfRun& run : runs) {
        x += run.gapBefore;
        const QByteArray text = winAnsi(run.text).replace('\n', ' ');
        // Same bottom edge: a smaller run starts lower.
        addText(text, run.style, x, m_cursor + tallest - lineHeight(run.style));
        x += width(text, run.style);
    }
    m_cursor += tallest;
}

void PdfLayout::rule(double thickness, PdfColor color)
{
    ensure(thickness);
    addRect(m_margins.left, m_cursor, textWidth(), thickness, color);
    m_cursor += thickness;
}

// First packs the items into lines, then draws them, since the height of a line depends on the
// item with the most value lines.
void PdfLayout::labelValueRow(const std::vector<PdfLabelValue>& items, const PdfStyle& label, const PdfStyle& value,
                              double itemGap, double lineGap)
{
    struct Item {
        QByteArray label;
        std::vector<QByteArray> value; // wrapped to the text width, as many lines as it needs
        double width = 0;
    };
    std::vector<std::vector<Item>> lines;
    double x = 0;
    for (const PdfLabelValue& given : items) {
        Item item{winAnsi(given.label).replace('\n', ' '),
                  wrap(winAnsi(given.value).replace('\n', ' '), value, textWidth())};
        double widest = width(item.label, label);
        for (const QByteArray& line : item.value)
            widest = std::max(widest, width(line, value));
        // The values are wrapped, but a label isn't, so its width has to be capped.
        item.width = std::min(textWidth(), widest);
        // `x` already includes the gap after the last item. With a text width of 500, a gap of 20
        // and items of 200, 200 and 150, the third would end at 440 + 150 = 590 and starts a new
        // line.
        if (lines.empty() || (x > 0 && x + item.width > textWidth())) {
            lines.emplace_back();
            x = 0;
        }
        x += item.width + itemGap;
        lines.back().push_back(std::move(item));
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::size_t tallest = 1;
        for (const Item& item : lines[i])
            tallest = std::max(tallest, item.value.size());
        // Added before the page check, so a line that moves to a new page starts at its top margin
        // without the gap.
        if (i > 0)
            m_cursor += lineGap;
        // Label and values are kept on one page together.
        ensure(lineHeight(label) + double(tallest) * lineHeight(value));
        double left = m_margins.left;
        for (const Item& item : lines[i]) {
            addText(item.label, label, left, m_cursor);
            for (std::size_t l = 0; l < item.value.size(); ++l)
                addText(item.value[l], value, left, m_cursor + lineHeight(label) + double(l) * lineHeight(value));
            left += item.width + itemGap;
        }
        m_cursor += lineHeight(label) + double(tallest) * lineHeight(value);
    }
}

// Row 0 is the header. The cells are measured, the column widths settled, and each row is then
// wrapped to them and drawn.
void PdfLayout::table(const PdfTable& t)
{
    if (t.rows.empty())
        return;
    PdfStyle headerStyle{t.headerSize, true, t.headerText, 0};
    PdfStyle bodyStyle{t.bodySize, false, t.bodyText, 0};
    // The longest row sets the number of columns; shorter rows are filled up with empty cells
    // below.
    std::size_t columns = 0;
    for (const auto& row : t.rows)
        columns = std::max(columns, row.size());
    if (columns == 0)
        return;

    // Each column first gets what its longest word needs (at most an even share), then the rest of the
    // width goes to the columns in proportion to how much more their widest line needs.
    std::vector<std::vector<QByteArray>> cells(t.rows.size());
    // Starting above zero gives even an empty column some width and keeps the sum used as a
    // divisor positive.
    std::vector<double> natural(columns, 2 * t.padX + 1);
    std::vector<double> minimal(columns, 2 * t.padX + 1);
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        const PdfStyle& style = r == 0 ? headerStyle : bodyStyle;
        for (std::size_t c = 0; c < columns; ++c) {
            cells[r].push_back(c < t.rows[r].size() ? winAnsi(t.rows[r][c]) : QByteArray());
            for (const QByteArray& line : cells[r][c].split('\n')) {
                natural[c] = std::max(natural[c], width(line, style) + 2 * t.padX);
                for (const QByteArray& word : line.split(' '))
                    minimal[c] = std::max(minimal[c], width(word, style) + 2 * t.padX);
            }
        }
    }
    std::vector<double> widths(columns, 0);
    double naturalSum = 0;
    for (double n : natural)
        naturalSum += n;
    if (naturalSum <= textWidth()) {
        // Everything fits on one line: the spare width follows the content's width.
        for (std::size_t c = 0; c < columns; ++c)
            widths[c] = textWidth() * natural[c] / naturalSum;
    } else {
        // Columns narrower than an even share of what is left keep their whole lines.
        std::vector<bool> fixed(columns, false);
        double left = textWidth();
        std::size_t open = columns;
        // Each fixed column can raise the share of the others, so this repeats until nothing
        // changes. With a width of 500 and needs of 50, 180 and 600, the 50 fits the share of
        // 166.7, the 180 then fits 225, and 270 is left for the third.
        for (bool changed = true; changed && open > 0;) {
            changed = false;
            for (std::size_t c = 0; c < columns; ++c) {
                if (!fixed[c] && natural[c] <= left / double(open)) {
                    fixed[c] = true;
                    widths[c] = natural[c];
                    left -= natural[c];
                    --open;
                    changed = true;
                }
            }
        }
        if (open > 0) {
            // Each open column needs more than this share and its minimum is capped to it. The
            // minimums therefore fit into `left`, and slackSum is above zero for the division
            // below.
            const double share = left / double(open);
            double minimalSum = 0, slackSum = 0;
            for (std::size_t c = 0; c < columns; ++c) {
                if (fixed[c])
                    continue;
                minimal[c] = std::min(minimal[c], share);
                minimalSum += minimal[c];
                slackSum += natural[c] - minimal[c];
            }
            // With 300 left, minimums of 60 and 90 and needs of 260 and 490, the spare 150 is
            // split 200 to 400, giving widths of 110 and 190.
            for (std::size_t c = 0; c < columns; ++c) {
                if (!fixed[c])
                    widths[c] = minimal[c] + (left - minimalSum) * (natural[c] - minimal[c]) / slackSum;
            }
        }
    }

    // Header rows are spaced with this body line height too, so slices of both kinds are computed
    // alike.
    const double line = lineHeight(bodyStyle);
    const double usable = pageHeight() - m_margins.top - m_margins.bottom;
    // A row wrapped to the final column widths; `tallest` is the line count of its longest cell.
    struct Laid {
        std::vector<std::vector<QByteArray>> lines; // per column
        std::size_t tallest = 1;
        double height = 0;
    };
    const auto lay = [&](std::size_t r) {
        const PdfStyle& style = r == 0 ? headerStyle : bodyStyle;
        Laid laid;
        laid.lines.resize(columns);
        for (std::size_t c = 0; c < columns; ++c) {
            // The lower bound of 1 keeps the wrapping width positive when the padding takes up the
            // column.
            laid.lines[c] = wrap(cells[r][c], style, std::max(1.0, widths[c] - 2 * t.padX));
            laid.tallest = std::max(laid.tallest, laid.lines[c].size());
        }
        laid.height = double(laid.tallest) * line + 2 * t.padY;
        return laid;
    };
    // Wrapped once and kept, because it is drawn again on each page the table continues on.
    const Laid headerRow = lay(0);
    // Draws a row from the cursor on. A row taller than what is left is split at a line, every slice
    // holding at least one line; a body row that goes on over a page has the header row above it again.
    std::function<void(std::size_t, const Laid&)> draw = [&](std::size_t r, const Laid& laid) {
        // `draw` is a std::function so that it can call itself for the repeated header.
        const bool header = r == 0;
        const PdfStyle& style = header ? headerStyle : bodyStyle;
        // Goes by the row's index, so the first body row is plain, the second striped, and every
        // slice of a split row looks the same.
        const bool striped = !header && r % 2 == 0;
        std::size_t from = 0;
        while (from < laid.tallest) {
            // Padding is taken off first, as each slice has its own. With 100 points left, a
            // padding of 4 and lines of 12, 92 / 12 gives 7 lines and a slice of 92 points.
            const double room = pageHeight() - m_margins.bottom - m_cursor - 2 * t.padY;
            std::size_t fit = std::max<std::size_t>(1, std::size_t(room / line));
            fit = std::min(fit, laid.tallest - from);
            const double sliceHeight = double(fit) * line + 2 * t.padY;
            if (header || striped)
                addRect(m_margins.left, m_cursor, textWidth(), sliceHeight, header ? t.headerFill : t.stripeFill);
            double x = m_margins.left;
            for (std::size_t c = 0; c < columns; ++c) {
                const bool right = c < t.rightAligned.size() && t.rightAligned[c];
                // For a cell with no lines left in this slice, this is not above `from` and the
                // loop below draws nothing.
                const std::size_t until = std::min(from + fit, laid.lines[c].size());
                double offset = 0;
                // Centres within the slice, not the whole row: one line in a slice of three moves
                // down by (3 - 1) * 12 / 2 = 12 points.
                if (t.centreVertically && until > from)
                    offset = (double(fit) - double(until - from)) * line / 2;
                for (std::size_t l = from; l < until; ++l) {
                    const double w = width(laid.lines[c][l], style);
                    double lx = x + t.padX;
                    // Right alignment comes first, so a right-aligned column keeps its header on
                    // the right even with centred headers.
                    if (right)
                        lx = x + widths[c] - t.padX - w;
                    else if (header && t.centreHeaders)
                        lx = x + (widths[c] - w) / 2;
                    addText(laid.lines[c][l], style, lx, m_cursor + t.padY + offset + double(l - from) * line);
                }
                x += widths[c];
            }
            m_cursor += sliceHeight;
            from += fit;
            if (from < laid.tallest) {
                newPage();
                // A header that is itself being split must not draw itself again.
                if (!header)
                    draw(0, headerRow);
            }
        }
    };
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        const Laid laid = r == 0 ? headerRow : lay(r);
        // Compared after the room check to see whether it turned the page. Page turns inside
        // draw() repeat the header there and don't count here.
        const std::size_t page = m_pages.size();
        if (r == 0 && t.rows.size() > 1) {
            // The header stays with the first line of the first body row.
            ensure(std::min(usable, laid.height + line + 2 * t.padY));
        } else if (laid.height <= usable) {
            // A row that fits on a page moves there whole. It is still split if the repeated
            // header leaves too little room under it.
            ensure(laid.height);
        } else {
            ensure(line + 2 * t.padY); // it splits anyway: start it here
        }
        // The table goes on over a page: its header row comes first there.
        if (r > 0 && m_pages.size() != page)
            draw(0, headerRow);
        draw(r, laid);
    }
}

void PdfLayout::place(const QString& text, const PdfStyle& style, double x, double top)
{
    addText(winAnsi(text).replace('\n', ' '), style, x, top);
}

// `right` is the edge where the text ends; its width is subtracted to find the start.
void PdfLayout::placeRight(const QString& text, const PdfStyle& style, double right, double top)
{
    const QByteArray bytes = winAnsi(text).replace('\n', ' ');
    addText(bytes, style, right - width(bytes, style), top);
}

// To be called once, after all content: a second call would run the decoration again and add every
// page to the same document again. Throws when libharu has reported an error.
QByteArray PdfLayout::finish(const DateTime& createdAt)
{
    const int count = pageCount();
    if (m_decoration) {
        for (int i = 0; i < count; ++i) {
            // Redirects the drawing calls to page i, so the decoration's fixed-position calls land
            // there. It gets page numbers from 1 and should not flow content, as the cursor still
            // stands where the layout ended.
            m_target = &m_pages[std::size_t(i)];
            m_decoration(*this, i + 1, count);
        }
    }
    HPDF_Doc doc = m_fonts->doc;
    HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
    if (!m_title.isEmpty())
        setInfoText(doc, HPDF_INFO_TITLE, "Title", QString(m_title).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    if (!m_creator.isEmpty())
        setInfoText(doc, HPDF_INFO_CREATOR, "Creator", QString(m_creator).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    // PDF dates carry the distance from UTC as a sign, hours and minutes: an offset of -19800
    // seconds becomes '-', 5 and 30.
    const QDateTime now = createdAt.toLocal().toQDateTime();
    const int offset = now.offsetFromUtc();
    HPDF_Date date{now.date().year(),
                   now.date().month(),
                   now.date().day(),
                   now.time().hour(),
                   now.time().minute(),
                   now.time().second(),
                   offset == 0 ? 'Z' : (offset > 0 ? '+' : '-'),
                   std::abs(offset) / 3600,
                   (std::abs(offset) % 3600) / 60};
    HPDF_SetInfoDateAttr(doc, HPDF_INFO_CREATION_DATE, date);

    for (const auto& ops : m_pages) {
        HPDF_Page page = HPDF_AddPage(doc);
        HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_LETTER, HPDF_PAGE_PORTRAIT);
        // Replayed in the order queued, so fills lie under the text drawn after them and the
        // decoration lies on top.
        for (const Op& op : ops) {
            if (!op.isText) {
                HPDF_Page_SetRGBFill(page, HPDF_REAL(op.fill.r), HPDF_REAL(op.fill.g), HPDF_REAL(op.fill.b));
                // PDF counts up from the bottom edge and a rectangle starts at its lower corner:
                // on a page 792 high, a top of 100 and a height of 20 give 672.
                HPDF_Page_Rectangle(page, HPDF_REAL(op.x), HPDF_REAL(pageHeight() - op.top - op.h), HPDF_REAL(op.w),
                                    HPDF_REAL(op.h));
                HPDF_Page_Fill(page);
                continue;
            }
            HPDF_Page_BeginText(page);
            HPDF_Page_SetFontAndSize(page, op.style.bold ? m_fonts->bold : m_fonts->regular, HPDF_REAL(op.style.size));
            // Set for each text because rectangles use the same fill colour; the letter spacing
            // below would likewise carry over from the text before.
            HPDF_Page_SetRGBFill(page, HPDF_REAL(op.style.color.r), HPDF_REAL(op.style.color.g),
                                 HPDF_REAL(op.style.color.b));
            HPDF_Page_SetCharSpace(page, HPDF_REAL(op.style.letterSpacing));
            // Baseline inside the line box, leaving room for descenders.
            const double baseline = op.top + op.style.size * 0.95;
            // libharu reads up to the terminating zero, which QByteArray supplies; winAnsi() drops
            // zero characters, so none can end the text early.
            HPDF_Page_TextOut(page, HPDF_REAL(op.x), HPDF_REAL(pageHeight() - baseline), op.text.constData());
            HPDF_Page_EndText(page);
        }
    }
    HPDF_SaveToStream(doc);
    QByteArray bytes(qsizetype(HPDF_GetStreamSize(doc)), Qt::Uninitialized);
    // Goes in as the room available and comes back as the number of bytes read, to which the array
    // is cut at the end.
    HPDF_UINT32 size = HPDF_UINT32(bytes.size());
    HPDF_ReadFromStream(doc, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
    // One check covers the calls above, because the handler kept the first failure.
    if (m_fonts->error)
        throw std::runtime_error("Could not write the PDF (libharu error " + std::to_string(m_fonts->error) + ")");
    bytes.resize(size);
    return bytes;
}

} // namespace ulvek
