/*
 * Passes the held widget's size wishes out to the surrounding layout, adding the frame's height
 * above and below.
 */
#include "widgets/kit/fitting_scroll.h"

namespace ulvek {

QSize FittingScroll::sizeHint() const
{
    if (!widget())
        return QScrollArea::sizeHint();
    const QSize inner = widget()->sizeHint();
    return QSize(inner.width(), inner.height() + 2 * frameWidth());
}

bool FittingScroll::hasHeightForWidth() const
{
    return widget() && widget()->hasHeightForWidth();
}

int FittingScroll::heightForWidth(int width) const
{
    // The content is asked at the width inside the frame: with a frame of 1, 300 becomes 298 and 2
    // is added back.
    return widget() ? widget()->heightForWidth(width - 2 * frameWidth()) + 2 * frameWidth() : -1;
}

} // namespace ulvek
