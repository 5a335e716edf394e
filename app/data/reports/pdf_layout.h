#pragma once

#include "data/db/date_time.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A small flowing layout over libharu: the body is laid out into pages first and drawn afterwards, so
// headers and footers know the page count. Text uses the standard Helvetica faces, not embedded, in
// WinAnsi encoding; pages are US Letter, portrait.

namespace ulvek {

struct PdfColor {
    double r = 0, g = 0, b = 0;
    static PdfColor hex(unsigned rgb)
    {
        return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
    }
};

struct PdfStyle {
    double size = 10;
    bool bold = false;
    PdfColor color{};
    double letterSpacing = 0;
};

// One piece of a line of mixed styles; `gapBefore` is the space before it.
struct PdfRun {
    QString text;
    PdfStyle style;
    double gapBefore = 0;
};

struct PdfTable {
    std::vector<std::vector<QString>> rows; // the first is the header
    std::vector<bool> rightAligned;         // per column; missing means left
    double bodySize = 8;
    double headerSize = 8;
    PdfColor headerFill = PdfColor::hex(0x424242);
    PdfColor headerText = PdfColor::hex(0xFFFFFF);
    PdfColor stripeFill = PdfColor::hex(0xF5F5F5);
    PdfColor bodyText{};
    double padX = 4, padY = 3;
    bool centreHeaders = true;     // header cells of left-aligned columns are centred
    bool centreVertically = false; // cells sit at the top otherwise
};

struct PdfMargins {
    double left = 40, right = 40, top = 40, bottom = 40;
};

struct PdfLabelValue {
    QString label;
    QString value;
};

class PdfLayout {
public:
    // Page decoration, drawn once the page count is known: page numbers count from 1.
    using Decoration = std::function<void(PdfLayout& painter, int page, int pageCount)>;

    explicit PdfLayout(double margin);
    explicit PdfLayout(PdfMargins margins);
    ~PdfLayout();
    PdfLayout(const PdfLayout&) = delete;
    PdfLayout& operator=(const PdfLayout&) = delete;

    double pageWidth() const { return 612; }
    double pageHeight() const { return 792; }
    double margin() const { return m_margins.left; }
    const PdfMargins& margins() const { return m_margins; }
    double textWidth() const { return pageWidth() - m_margins.left - m_margins.right; }

    // Width of a text in points; the text is reduced to what the fonts show first.
    double measure(const QString& text, const PdfStyle& style) const;

    // Document information: any characters, not only what the page fonts show.
    void setTitle(const QString& title) { m_title = title; }
    void setCreator(const QString& creator) { m_creator = creator; }
    void setDecoration(Decoration decoration) { m_decoration = std::move(decoration); }

    // Body content, flowing down the pages.
    void space(double points);
    void paragraph(const QString& text, const PdfStyle& style);
    void runs(const std::vector<PdfRun>& runs); // one line, aligned at the runs' bottom edges
    void rule(double thickness, PdfColor color);
    void labelValueRow(const std::vector<PdfLabelValue>& items, const PdfStyle& label, const PdfStyle& value,
                       double itemGap, double lineGap);
    void table(const PdfTable& table);
    // Starts a new page unless `points` still fit on this one (keeps a heading with what follows).
    void keep(double points);
    // Claims a block of the given height at the cursor (on a new page when it does not fit) and
    // returns its top; draw into it with fill and place.
    double block(double height);
    void fill(double x, double top, double w, double h, PdfColor color);

    // The text itself when it fits the width; else the style shrunk down to `minSize`; else cut with
    // an ellipsis at that size. Never wider than `width`.
    std::pair<QString, PdfStyle> fitted(const QString& text, const PdfStyle& style, double width, double minSize) const;

    // For decorations: a text at a fixed place on the current page, `top` measured from the page top.
    void place(const QString& text, const PdfStyle& style, double x, double top);
    void placeRight(const QString& text, const PdfStyle& style, double right, double top);

    int pageCount() const { return int(m_pages.size()); }
    // The PDF's bytes, created at the given moment (its creation date, in local time).
    QByteArray finish(const DateTime& createdAt);

    // What the fonts can show: line breaks split lines, a tab is a blank, other control characters and
    // the C1 range are dropped, anything beyond Latin-1 is "?".
    static QByteArray winAnsi(const QString& text);

private:
    struct Op;
    struct Fonts;
    void newPage();
    void ensure(double height);
    double lineHeight(const PdfStyle& style) const { return style.size * 1.2; }
    std::vector<QByteArray> wrap(const QByteArray& text, const PdfStyle& style, double width) const;
    double width(const QByteArray& text, const PdfStyle& style) const;
    void addText(QByteArray text, const PdfStyle& style, double x, double top);
    void addRect(double x, double top, double w, double h, PdfColor color);

    PdfMargins m_margins;
    QString m_title;
    QString m_creator;
    Decoration m_decoration;
    std::unique_ptr<Fonts> m_fonts;
    std::vector<std::vector<Op>> m_pages;
    std::vector<Op>* m_target = nullptr;
    double m_cursor = 0;
};

} // namespace ulvek
