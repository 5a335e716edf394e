/*
 * Opens the list the way Qt does, then shrinks and moves it to fit the part of the window that is
 * on the screen.
 */
#include "widgets/controls/drop_down.h"

#include <QAbstractItemView>
#include <QScreen>
#include <algorithm>

namespace ulvek {

void DropDown::showPopup()
{
    QComboBox::showPopup();
    QWidget* list = view()->window();
    // QComboBox opens nothing when it has no entries, so there may be no list to place.
    if (!list->isVisible())
        return;
    const QWidget* frame = window();
    QRect room(frame->mapToGlobal(QPoint(0, 0)), frame->size());
    if (const QScreen* shown = screen())
        room &= shown->availableGeometry();
    if (room.isEmpty())
        return;
    QRect placed = list->geometry();
    // Qt makes the list as wide as the box's own text needs; its rows also have the check mark's column.
    const int chrome = list->width() - view()->viewport()->width();
    placed.setWidth(std::max(placed.width(), view()->sizeHintForColumn(0) + chrome));
    placed.setHeight(std::min(placed.height(), room.height()));
    placed.setWidth(std::min(placed.width(), room.width()));
    // bottom() is the last row inside, hence the + 1: a room from 100 to 499 and a list 150 high
    // give a top of at most 350. The sizes are cut first, since std::clamp needs low <= high.
    placed.moveTop(std::clamp(placed.top(), room.top(), room.bottom() + 1 - placed.height()));
    placed.moveLeft(std::clamp(placed.left(), room.left(), room.right() + 1 - placed.width()));
    if (placed != list->geometry())
        list->setGeometry(placed);
    view()->scrollTo(view()->currentIndex(), QAbstractItemView::EnsureVisible);
}

} // namespace ulvek
