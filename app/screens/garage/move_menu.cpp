/*
 * Offers a car's possible moves in a popup menu and reports the chosen index to a callback. The
 * button remembers the car's place, and opening the menu turns that place into rows through
 * moveChoices. A row's activation travels as its chosen signal to choose, which closes the menu
 * before running the callback. At most one menu is tracked at a time, through a guarded pointer
 * that clears itself when the menu is destroyed.
 */
#include "screens/garage/move_menu.h"

#include "data/db/logging.h"
#include "fonts.h"
#include "widgets/kit/layout.h"
#include "widgets/kit/navigator.h"
#include "widgets/style/color_alpha.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidgetAction>

namespace ulvek {

namespace {

constexpr int moveRowHeight = 48;

} // namespace

MoveMenuRow::MoveMenuRow(const MoveChoice& choice, QWidget* parent) : MenuRow(parent), choice_(choice)
{
    // Qt delivers no mouse or key input to a disabled widget, which keeps out-of-range values such
    // as -1 from being chosen.
    setEnabled(choice.enabled);
    setFont(pixelFont(14));
    setAccessibleName(choice.label);
    if (!choice.enabled)
        setCursor(Qt::ArrowCursor);
    connect(this, &MenuRow::activated, this, [this] { emit chosen(choice_.value); });
}

QSize MoveMenuRow::sizeHint() const
{
    // Left inset 12, icon 24, gap 14, label, right inset 24: a label 100 wide asks for 174.
    return QSize(12 + 24 + 14 + QFontMetrics(font()).horizontalAdvance(choice_.label) + 24, moveRowHeight);
}

void MoveMenuRow::paintEvent(QPaintEvent*)
{
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    const bool enabled = choice_.enabled;
    if (highlighted()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(faded(palette.text, 0.08));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const QColor icon = enabled ? palette.textSoft : faded(palette.text, 0.38);
    const QColor text = enabled ? palette.text : faded(palette.text, 0.38);
    painter.drawPixmap(QPoint(12, (height() - 24) / 2), iconPixmap(choice_.glyph, icon, 24, devicePixelRatioF()));
    painter.setFont(font());
    painter.setPen(text);
    // The text starts at 50, after inset, icon and gap, and stops 12 short of the right edge. At
    // the hinted width this leaves 12 pixels to spare beyond the label.
    painter.drawText(QRect(12 + 24 + 14, 0, width() - 50 - 12, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, choice_.label);
}

MoveMenu::MoveMenu(MoveAction move, QWidget* parent) : QToolButton(parent), move_(std::move(move))
{
    setObjectName(QStringLiteral("moveMenuButton"));
    setProperty("look", "icon");
    setProperty("role", "soft");
    setIcon(iconOf(glyph::moreVert, Qt::white, 24));
    setIconSize(QSize(24, 24));
    setAutoRaise(true);
    setToolTip(QStringLiteral("Move this car"));
    setAccessibleName(QStringLiteral("Move this car"));
    setFixedSize(buttonSize, buttonSize);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QToolButton::clicked, this, [this] { openMenu(); });
}

void MoveMenu::setPlace(int index, int count)
{
    // Takes effect at the next opening; a menu already open keeps the values its rows were built
    // with.
    index_ = index;
    count_ = count;
}

QMenu* MoveMenu::openMenu()
{
    // A second call while the menu exists returns it and doesn't build another.
    if (menu_)
        return menu_;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("moveMenu"));
    // The labels follow the layout the window has when the menu opens.
    for (const MoveChoice& choice : moveChoices(index_, count_, isPhone(this))) {
        auto* row = new MoveMenuRow(choice);
        auto* action = new QWidgetAction(menu);
        action->setText(choice.label);
        // The action takes ownership of the row, which is why the row is made without a parent.
        action->setDefaultWidget(row);
        action->setEnabled(choice.enabled);
        menu->addAction(action);
        connect(row, &MoveMenuRow::chosen, this, &MoveMenu::choose);
    }
    menu_ = menu;
    const int menuWidth = menu->sizeHint().width();
    // Lines up the right edges of menu and button, just below the button: with a button 40 wide
    // and a menu 200 wide, the menu starts 160 to the left.
    const QPoint at = mapToGlobal(QPoint(width() - menuWidth, height()));
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->pushMenu(menu, at);
    } else {
        // Without a navigator the menu must dispose of itself. Deletion is deferred because hiding
        // can happen inside a row's own signal, and the row has to outlive that call.
        connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
        menu->popup(at);
    }
    return menu;
}

void MoveMenu::choose(int value)
{
    // The menu closes first, so it is no longer open when the callback starts to reorder cars. The
    // value is passed on without a range check; the rows' enabled state is what limits it.
    if (menu_)
        menu_->close();
    if (!move_)
        return;
    try {
        move_(value);
    } catch (...) {
        // An exception must not escape into Qt's signal delivery, so a failed move ends here as a
        // log entry.
        logFailure(logScreens, QStringLiteral("Car not moved"));
    }
}

} // namespace ulvek
