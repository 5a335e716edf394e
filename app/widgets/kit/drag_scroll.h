#pragma once

class QAbstractScrollArea;

namespace ulvek {

// Lets the area be scrolled by dragging it with the left mouse button, as on a touch screen. A press
// and release without moving past the drag distance stays an ordinary click on whatever is under the
// pointer; once the pointer has moved past it, the content follows the pointer and the press no longer
// counts as a click. Nested areas: the innermost one that can scroll along the drag takes it. Item views
// are switched to scrolling per pixel so that the content moves with the pointer.
void enableDragScrolling(QAbstractScrollArea* area);
// Takes the area out, also when drag scrolling is on everywhere.
void disableDragScrolling(QAbstractScrollArea* area);
bool dragScrollingEnabled(const QAbstractScrollArea* area);

// Drag scrolling for every scroll area of the application that has not been taken out, as the frame
// wants it; text editors keep the drag for selecting text.
void setDragScrollingEverywhere(bool on);

} // namespace ulvek
