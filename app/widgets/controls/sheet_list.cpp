/*
 * Lets the user pick one entry from a scrolling list in a dialog and hands the pick to a waiting
 * coroutine. chooseFromSheet shows a SheetList through the navigator and suspends; a tap on a row
 * closes the dialog with that row's index, which is checked for type and range before it is
 * returned.
 */
#include "widgets/controls/sheet_list.h"
#include "widgets/kit/plain_label.h"

#include "fonts.h"
#include "widgets/controls/form_parts.h"
#include "widgets/kit/fitting_scroll.h"
#include "widgets/kit/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ulvek {

namespace {

QLabel* wrappedLabel(const QString& text, int pixelSize, int weight, const char* role, QWidget* parent)
{
    QLabel* label = plainLabel(text, pixelFont(pixelSize, weight), role, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

SheetRow::SheetRow(const SheetEntry& entry, QWidget* parent) : TapSurface(parent)
{
    setAccessibleName(entry.title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Only a minimum: both texts wrap, so long ones can make the row taller.
    setMinimumHeight(entry.subtitle.isEmpty() ? 56 : 72);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 24, 8);
    row->setSpacing(16);
    icon_ = new GlyphIcon(entry.glyph, &Palette::textSoft, 24, this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // This stretch and the equal one below the texts keep them vertically centred when the row is
    // taller than they are.
    texts->addStretch(1);
    title_ = wrappedLabel(entry.title, 16, QFont::Normal, "text", this);
    texts->addWidget(title_);
    if (!entry.subtitle.isEmpty()) {
        subtitle_ = wrappedLabel(entry.subtitle, 14, QFont::Normal, "muted", this);
        texts->addWidget(subtitle_);
    }
    texts->addStretch(1);
    row->addLayout(texts, 1);
}

SheetList::SheetList(const QString& heading, const std::vector<SheetEntry>& entries, QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new FittingScroll(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!heading.isEmpty()) {
        heading_ = wrappedLabel(heading, 16, QFont::DemiBold, "text", list);
        heading_->setContentsMargins(16, 16, 16, 8);
        column->addWidget(heading_);
    }
    for (std::size_t index = 0; index < entries.size(); ++index) {
        auto* row = new SheetRow(entries[index], list);
        column->addWidget(row);
        rows_.append(row);
        // The index is captured by value because the loop is long over when a tap arrives. It is
        // passed as an int, the one type chooseFromSheet accepts.
        connect(row, &TapSurface::clicked, this, [this, index] { closeDialogOf(this, int(index)); });
    }
    column->addSpacing(8);
    // setWidget turns on the list's background filling, so switching it off has to come after this
    // call.
    scroll->setWidget(list);
    // The rows lie on the sheet's own colour.
    list->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
}

// Heading and entries are taken by value so that they live in the coroutine's frame across the
// wait; the entry count is needed again afterwards. The widget is used only before the wait.
QCoro::Task<std::optional<int>> chooseFromSheet(QWidget* from, QString heading, std::vector<SheetEntry> entries,
                                                DialogPlacement placement)
{
    Navigator* navigator = Navigator::of(from);
    if (!navigator)
        co_return std::nullopt;
    const QVariant chosen = co_await navigator->showDialog(new SheetList(heading, entries), placement);
    // Tested before toInt, which turns an empty variant into 0: a result without a value would
    // otherwise pass for a tap on the first row.
    if (chosen.typeId() != QMetaType::Int)
        co_return std::nullopt;
    const int index = chosen.toInt();
    if (index < 0 || index >= int(entries.size()))
        co_return std::nullopt;
    co_return index;
}

} // namespace ulvek
