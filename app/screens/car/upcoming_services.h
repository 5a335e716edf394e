#pragma once

#include "data/care/due.h"
#include "data/db/records.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace ulvek {

class CarActions;
class DueTile;
class ExpandableGroup;

// "Starter schedule added (12 items)" with Undo and Keep it.
class StarterAddedBar : public QFrame {
    Q_OBJECT

public:
    explicit StarterAddedBar(CarActions& actions, QWidget* parent = nullptr);

    void setCount(int count);
    QLabel* title() const { return title_; }
    QPushButton* undoButton() const { return undo_; }
    QPushButton* keepButton() const { return keep_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QPushButton* undo_;
    QPushButton* keep_;
};

// The card shown while the car has no schedule: the starter schedule or an item of one's own.
class EmptySchedule : public QFrame {
    Q_OBJECT

public:
    explicit EmptySchedule(CarActions& actions, QWidget* parent = nullptr);

    QPushButton* starterButton() const { return starter_; }
    QPushButton* addButton() const { return add_; }

private:
    QPushButton* starter_;
    QPushButton* add_;
};

// The car's schedule: the heading with "Add item" and its menu, the starter-added bar, the empty card,
// one due tile per item with a due state, and the items not set up yet in a group of their own.
class UpcomingServices : public QWidget {
    Q_OBJECT

public:
    UpcomingServices(CarActions& actions, QWidget* parent = nullptr);

    void setSchedule(const std::vector<ScheduleItem>& items, const std::vector<DueInfo>& due, bool starterAdded);

    QPushButton* addItemButton() const { return addItem_; }
    QToolButton* moreButton() const { return more_; }
    StarterAddedBar* starterBar() const { return starterBar_; }
    EmptySchedule* emptyCard() const { return empty_; }
    // The tiles above the group, and the group with its tiles (made while it is open).
    const QList<DueTile*>& tiles() const { return tiles_; }
    ExpandableGroup* notSetGroup() const { return notSet_; }
    QList<DueTile*> notSetTiles() const;
    // Opens the "More schedule options" menu and gives it.
    QMenu* openMoreMenu();

private:
    DueTile* makeTile(const DueInfo& info);

    CarActions& actions_;
    QPushButton* addItem_;
    QToolButton* more_;
    StarterAddedBar* starterBar_;
    EmptySchedule* empty_;
    QVBoxLayout* tileColumn_;
    QList<DueTile*> tiles_;
    ExpandableGroup* notSet_;
    bool notSetShownBefore_ = false;
};

} // namespace ulvek
