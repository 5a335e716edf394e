/*
 * Turns clicks and keys into activated() and asks for a repaint when hover or focus changes; the
 * drawing itself is not done here.
 */
#include "widgets/kit/menu_row.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace ulvek {

MenuRow::MenuRow(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void MenuRow::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must land inside the row, so pressing and then sliding off calls the click off.
    if (isEnabled() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit activated();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void MenuRow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (isEnabled()) {
            emit activated();
            return;
        }
        break;
    default:
        break;
    }
    // Arrows, Escape and the rest are the menu's.
    event->ignore();
}

bool MenuRow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        // update() just queues the paint, so highlighted() is read after the hover or focus state
        // has settled.
        update();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

} // namespace ulvek
