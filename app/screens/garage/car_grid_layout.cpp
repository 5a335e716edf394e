/*
 * Lays out widgets as fixed-height cards in a grid whose column count follows the width. Measuring
 * and placing share one routine, arrange, so the height reported for a width matches the rows
 * placed at that width. The column rule comes from carGridMetrics, and the order of the item list
 * is the order on screen.
 */
#include "screens/garage/car_grid_layout.h"

#include "screens/garage/garage_rules.h"

#include <algorithm>

namespace ulvek {

CarGridLayout::CarGridLayout(QWidget* parent) : QLayout(parent) { }

CarGridLayout::~CarGridLayout()
{
    // takeAt gives null once the list is empty, which ends the loop. Deleting a widget's item
    // leaves the widget itself alone.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void CarGridLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
}

QLayoutItem* CarGridLayout::takeAt(int index)
{
    // The caller owns the returned item.
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

void CarGridLayout::setOrder(const QList<QWidget*>& widgets)
{
    QList<QLayoutItem*> ordered;
    for (QWidget* widget : widgets) {
        const auto found =
            std::find_if(items_.begin(), items_.end(), [&](QLayoutItem* item) { return item->widget() == widget; });
        if (found != items_.end()) {
            ordered.append(*found);
            // Removing each match leaves only the unnamed items in items_ for the append below.
            // Name each widget once, since a second mention would no longer be found and would get
            // another item.
            items_.erase(found);
        } else {
            addChildWidget(widget);
            ordered.append(new QWidgetItem(widget));
        }
    }
    // Whatever was not named stays, after the named ones.
    ordered.append(items_);
    items_ = ordered;
    invalidate();
}

int CarGridLayout::arrange(const QRect& rect, bool place) const
{
    const QMargins margins = contentsMargins();
    const QRect inner = rect.marginsRemoved(margins);
    const CarGridMetrics metrics = carGridMetrics(inner.width());
    int shown = 0;
    for (QLayoutItem* item : items_) {
        // Items of hidden widgets take no cell, so later cards move up.
        if (item->isEmpty())
            continue;
        if (place) {
            const int row = shown / metrics.columns;
            const int column = shown % metrics.columns;
            item->setGeometry(QRect(inner.x() + column * (metrics.cardWidth + gap),
                                    inner.y() + row * (cardHeight + gap), metrics.cardWidth, cardHeight));
        }
        ++shown;
    }
    // Rounds up: 7 cards in 3 columns make 3 rows, 3 * 376 + 2 * 20 = 1168 high before margins.
    const int rows = (shown + metrics.columns - 1) / metrics.columns;
    const int content = rows > 0 ? rows * cardHeight + (rows - 1) * gap : 0;
    return margins.top() + content + margins.bottom();
}

int CarGridLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

void CarGridLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

QSize CarGridLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // The inner width is 420 here, which gives one column, so the hinted height stacks all shown
    // cards.
    const int width = maxCardWidth + margins.left() + margins.right();
    return QSize(width, heightForWidth(width));
}

QSize CarGridLayout::minimumSize() const
{
    const QMargins margins = contentsMargins();
    return QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

} // namespace ulvek
