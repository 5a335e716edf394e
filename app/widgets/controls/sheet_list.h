#pragma once

#include "widgets/controls/card_parts.h"
#include "widgets/kit/dialog_frame.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QLabel;

namespace ulvek {

// One choice of a sheet: an icon, its text and, under it, a second line (none when empty).
struct SheetEntry {
    char16_t glyph;
    QString title;
    QString subtitle{};
};

// A row of a sheet's list; a tap chooses it.
class SheetRow : public TapSurface {
    Q_OBJECT

public:
    explicit SheetRow(const SheetEntry& entry, QWidget* parent = nullptr);

    GlyphIcon* icon() const { return icon_; }
    QLabel* titleLabel() const { return title_; }
    // None without a second line.
    QLabel* subtitleLabel() const { return subtitle_; }

private:
    GlyphIcon* icon_;
    QLabel* title_;
    QLabel* subtitle_ = nullptr;
};

// The content of a sheet: a scrolling list, as tall as it is unless the sheet lacks the room, of the
// heading (when there is one), one row per entry in the order given, and 8 of space. A tap on a row
// closes the sheet with the row's index.
class SheetList : public QWidget {
    Q_OBJECT

public:
    SheetList(const QString& heading, const std::vector<SheetEntry>& entries, QWidget* parent = nullptr);

    // None without a heading.
    QLabel* headingLabel() const { return heading_; }
    const QList<SheetRow*>& rows() const { return rows_; }

private:
    QLabel* heading_ = nullptr;
    QList<SheetRow*> rows_;
};

// Shows the sheet on the bottom of the widget's window and waits: the index of the row tapped, or none
// when the sheet was dismissed or the widget is in no navigator. The caller checks its own QPointer
// afterwards.
QCoro::Task<std::optional<int>> chooseFromSheet(QWidget* from, QString heading, std::vector<SheetEntry> entries,
                                                DialogPlacement placement = DialogPlacement::Sheet);

} // namespace ulvek
