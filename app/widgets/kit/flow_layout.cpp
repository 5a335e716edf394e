/*
 * Wraps items into rows with a single walk, arrange(), that both measures and places, so the
 * height reported for a width matches the rows later set out in it. Qt asks through the size hints
 * and heightForWidth(), then hands over a rectangle in setGeometry(). The layout owns its items
 * until takeAt() gives one back.
 */
#include "widgets/kit/flow_layout.h"

#include <algorithm>

namespace ulvek {

FlowLayout::FlowLayout(int spacing, QWidget* parent, Qt::Orientations expanding)
    : QLayout(parent), spacing_(spacing), expanding_(expanding)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
}

int FlowLayout::count() const
{
    return int(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return items_.value(index);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    // QList::takeAt() needs a valid index, while callers such as the destructor count on null to
    // end their loop.
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return expanding_;
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

QSize FlowLayout::sizeHint() const
{
    int width = 0;
    for (const QLayoutItem* item : items_)
        width += item->sizeHint().width() + spacing_;
    // Takes off the spacing after the last item: widths 50 and 30 with spacing 8 add up to 96,
    // giving 88. With no items the result is held at 0.
    width = std::max(0, width - spacing_);
    return QSize(width, heightForWidth(width));
}

QSize FlowLayout::minimumSize() const
{
    // Any width will do: items wrap, and one wider than the row is given the row.
    int height = 0;
    for (const QLayoutItem* item : items_)
        height = std::max(height, item->minimumSize().height());
    return QSize(0, height);
}

int FlowLayout::arrange(const QRect& rect, bool place) const
{
    int x = rect.x();
    int y = rect.y();
    int rowHeight = 0;
    for (QLayoutItem* item : items_) {
        // Items that are hidden take neither room nor spacing.
        if (item->isEmpty())
            continue;
        const int width = std::min(item->sizeHint().width(), rect.width());
        const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
        // The first item of a row never wraps, or a full-width one would leave an empty row above
        // it. In width 100 with spacing 8, items of 60 and 40 split: the second would span 68 to
        // 108.
        if (x > rect.x() && x + width > rect.x() + rect.width()) {
            x = rect.x();
            y += rowHeight + spacing_;
            rowHeight = 0;
        }
        if (place)
            item->setGeometry(QRect(x, y, width, height));
        x += width + spacing_;
        rowHeight = std::max(rowHeight, height);
    }
    return y + rowHeight - rect.y();
}

} // namespace ulvek
