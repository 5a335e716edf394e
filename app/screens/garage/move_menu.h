#pragma once

#include "screens/garage/garage_rules.h"
#include "widgets/kit/menu_row.h"

#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <functional>

namespace ulvek {

// The card's three-dot button and the menu it opens, which moves the car within its carmaker's order.
class MoveMenu : public QToolButton {
    Q_OBJECT

public:
    using MoveAction = std::function<void(int newIndex)>;

    static constexpr int buttonSize = 40;

    explicit MoveMenu(MoveAction move, QWidget* parent = nullptr);

    void setPlace(int index, int count);
    int index() const { return index_; }
    int count() const { return count_; }

    // Opens the menu (a route of the navigator when there is one) and gives it; the menu while open.
    QMenu* openMenu();
    QMenu* menu() const { return menu_; }
    // Chooses a value as the menu does: closes it and moves.
    void choose(int value);

private:
    MoveAction move_;
    int index_ = 0;
    int count_ = 1;
    QPointer<QMenu> menu_;
};

// One 48-pixel row of the move menu: its icon and label; disabled rows are faded and do nothing.
class MoveMenuRow : public MenuRow {
    Q_OBJECT

public:
    MoveMenuRow(const MoveChoice& choice, QWidget* parent = nullptr);

    const MoveChoice& choice() const { return choice_; }
    QSize sizeHint() const override;

signals:
    void chosen(int value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MoveChoice choice_;
};

} // namespace ulvek
