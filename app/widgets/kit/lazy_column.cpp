/*
 * Keeps the top and height of every row but widgets just for a band around the visible part.
 * setRows() measures the rows and fixes the column's height, so the scroll bar is right before any
 * widget exists. updateRows() then drops the widgets that left the band and makes the ones that
 * entered it. Scrolling calls it directly; moves, resizes and reparenting go through a zero timer,
 * and followScrollArea() keeps the column listening to the scroll area it currently sits in.
 */
#include "widgets/kit/lazy_column.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace ulvek {

LazyColumn::LazyColumn(int spacing, QWidget* parent) : QWidget(parent), spacing_(spacing)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    pending_.setSingleShot(true);
    // Fires on the next pass of the event loop, so a burst of layout events ends in one update
    // made with settled positions.
    pending_.setInterval(0);
    connect(&pending_, &QTimer::timeout, this, &LazyColumn::updateRows);
}

LazyColumn::~LazyColumn() = default;

void LazyColumn::setRows(int count, RowHeight height, MakeRow make)
{
    for (QWidget* widget : std::as_const(made_)) {
        widget->hide();
        // Deletion waits for the event loop, so a row whose own signal led to setRows() is not
        // destroyed while still running.
        widget->deleteLater();
    }
    made_.clear();
    make_ = std::move(make);
    tops_.assign(std::size_t(std::max(0, count)), 0);
    heights_.assign(tops_.size(), 0);
    int top = 0;
    // Rows are stacked with spacing between them, not after the last: heights 40 and 40 with
    // spacing 8 give tops 0 and 48 and a total of 88. Negative heights count as 0, which keeps the
    // stacking from running backwards.
    for (std::size_t row = 0; row < tops_.size(); ++row) {
        tops_[row] = top;
        heights_[row] = std::max(0, height(int(row)));
        top += heights_[row] + spacing_;
    }
    setFixedHeight(totalHeight());
    updateGeometry();
    updateRows();
}

QList<int> LazyColumn::madeRows() const
{
    QList<int> rows = made_.keys();
    std::sort(rows.begin(), rows.end());
    return rows;
}

QWidget* LazyColumn::rowWidget(int row) const
{
    return made_.value(row, nullptr);
}

int LazyColumn::rowTop(int row) const
{
    return row >= 0 && row < rowCount() ? tops_[std::size_t(row)] : 0;
}

int LazyColumn::totalHeight() const
{
    if (tops_.empty())
        return 0;
    return tops_.back() + heights_.back();
}

QSize LazyColumn::sizeHint() const
{
    return {0, totalHeight()};
}

QSize LazyColumn::minimumSizeHint() const
{
    return sizeHint();
}

bool LazyColumn::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        followScrollArea();
        scheduleUpdate();
        break;
    case QEvent::Move:
        scheduleUpdate();
        break;
    case QEvent::Resize:
        // Rows take the column's width at once; which rows are in view is settled after the layout.
        for (auto it = made_.cbegin(); it != made_.cend(); ++it)
            it.value()->setGeometry(0, tops_[std::size_t(it.key())], width(), heights_[std::size_t(it.key())]);
        scheduleUpdate();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool LazyColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
        scheduleUpdate();
    return QWidget::eventFilter(watched, event);
}

void LazyColumn::followScrollArea()
{
    QScrollArea* area = nullptr;
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if ((area = qobject_cast<QScrollArea*>(up)))
            break;
    }
    // Nothing to do for the same area; carrying on would connect its scroll bar a second time.
    if (area == area_)
        return;
    if (area_) {
        area_->viewport()->removeEventFilter(this);
        if (area_->widget())
            area_->widget()->removeEventFilter(this);
        disconnect(area_->verticalScrollBar(), nullptr, this, nullptr);
    }
    area_ = area;
    if (!area_)
        return;
    area_->viewport()->installEventFilter(this);
    // The page's column grows and its sections move when anything above this one changes height.
    if (area_->widget())
        area_->widget()->installEventFilter(this);
    // A scrolled frame shows its rows in that same frame.
    connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyColumn::updateRows);
}

void LazyColumn::scheduleUpdate()
{
    if (!pending_.isActive())
        pending_.start();
}

// Brings the made widgets in line with the band of rows wanted now. Rows that stay in the band
// keep their widget, so repeated calls cost little and lose no state.
void LazyColumn::updateRows()
{
    // Rows are made for what is in view, which a hidden column has none of; showing it comes back here.
    if (tops_.empty() || !make_ || !isVisible())
        return;
    // The column may have come into a scroll area through one of its parents.
    followScrollArea();
    // Without a scroll area around it the column wants its whole height, and so every row.
    int from = 0;
    int to = totalHeight();
    if (area_ && area_->viewport() && area_->viewport()->isAncestorOf(this)) {
        const QWidget* viewport = area_->viewport();
        // The viewport's top edge in the column's coordinates. Scrolled 500 down with a viewport
        // 600 high, the band runs from -100 to 1700: one viewport height extra on either side.
        const int viewTop = mapFrom(viewport, QPoint(0, 0)).y();
        const int reach = viewport->height();
        from = viewTop - reach;
        to = viewTop + viewport->height() + reach;
    }
    // The first row that ends below `from`, and the first that starts below `to`.
    const auto firstIt = std::partition_point(tops_.begin(), tops_.end(), [&](int top) { return top <= from; });
    // The search finds the first row starting after `from`; the one before it may still reach into
    // the band, so step back one. With tops 0, 48, 96, heights 40 and `from` at 45, that is row 0,
    // which ends at 40, and the loop moves on to row 1.
    int first = int(firstIt - tops_.begin()) - 1;
    first = std::max(0, first);
    while (first < rowCount() && tops_[std::size_t(first)] + heights_[std::size_t(first)] < from)
        ++first;
    // One past the last wanted row, so an empty band gives an empty range.
    const int last =
        int(std::partition_point(tops_.begin(), tops_.end(), [&](int top) { return top < to; }) - tops_.begin());

    for (auto it = made_.begin(); it != made_.end();) {
        if (it.key() < first || it.key() >= last) {
            it.value()->hide();
            it.value()->deleteLater();
            it = made_.erase(it);
        } else {
            ++it;
        }
    }
    for (int row = first; row < last; ++row) {
        if (made_.contains(row))
            continue;
        QWidget* widget = make_(row);
        // No entry is kept for a row without a widget, so it is asked for again at the next
        // update.
        if (!widget)
            continue;
        widget->setParent(this);
        widget->setGeometry(0, tops_[std::size_t(row)], width(), heights_[std::size_t(row)]);
        widget->show();
        made_.insert(row, widget);
    }
}

} // namespace ulvek
