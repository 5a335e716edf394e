/*
 * Shows a car's maintenance schedule as due tiles, with a notice after the starter schedule was
 * added, an invitation while there is no schedule, and a group for items whose due state is
 * unknown. setSchedule() drives it all: it picks the visible parts, replaces the tiles and sorts
 * each due entry into the column or the group. Buttons, menu and tiles change nothing themselves;
 * they pass the request to CarActions, which must outlive these widgets because they hold a
 * reference or pointer to it.
 */
#include "screens/car/upcoming_services.h"

#include "fonts.h"
#include "screens/car/car_actions.h"
#include "screens/car/section_parts.h"
#include "widgets/controls/card_parts.h"
#include "widgets/controls/due_tile.h"
#include "widgets/kit/flow_layout.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace ulvek {

namespace {

QPushButton* actionButton(const QString& label, char16_t icon, const char* look, QWidget* parent)
{
    auto* button = new QPushButton(label, parent);
    button->setProperty("look", look);
    // Compared as a string_view because == on two character pointers would compare addresses, not
    // the text.
    button->setProperty("role", std::string_view(look) == "filled" ? "onAccent" : "accent");
    button->setIcon(iconOf(icon, Qt::white, 18));
    // Keeps a press of Enter in a surrounding dialog from triggering the button.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// ---- StarterAddedBar

StarterAddedBar::StarterAddedBar(CarActions& actions, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("starterAddedBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);
    row->addWidget(new GlyphIcon(glyph::checkCircle, &Palette::accent, 32, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    // Stays empty until setCount() fills it, which setSchedule() does on each call, whether or not
    // the bar is visible.
    title_ = carLabel(QString(), 18, "text", this);
    title_->setWordWrap(true);
    QLabel* hint = carLabel(QStringLiteral("Open any item below to match your owner's manual. Didn't mean to add it? "
                                           "Use Undo."),
                            14, "soft", this);
    hint->setWordWrap(true);
    texts->addWidget(title_);
    texts->addWidget(hint);
    auto* buttons = new QWidget(this);
    auto* flow = new FlowLayout(8, buttons);
    undo_ = actionButton(QStringLiteral("Undo"), glyph::undo, "outlined", buttons);
    keep_ = actionButton(QStringLiteral("Keep it"), glyph::check, "filled", buttons);
    // The helper gives its buttons an icon, so this one has to be taken off again.
    keep_->setIcon({});
    flow->addWidget(undo_);
    flow->addWidget(keep_);
    texts->addWidget(buttons);
    row->addLayout(texts, 1);
    connect(undo_, &QPushButton::clicked, this,
            [&actions] { runAction([&] { actions.undoStarterSchedule(); }, "Starter schedule not undone"); });
    connect(keep_, &QPushButton::clicked, this,
            [&actions] { runAction([&] { actions.keepStarterSchedule(); }, "Starter schedule not kept"); });
}

void StarterAddedBar::setCount(int count)
{
    title_->setText(QStringLiteral("Starter schedule added (%1 items)").arg(count));
}

void StarterAddedBar::paintEvent(QPaintEvent*)
{
    const Palette& palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The rectangle below is inset by 0.75, half of this pen's width, so that the outline lies
    // wholly inside the widget and is not cut at the edges.
    painter.setPen(QPen(palette.accent, 1.5));
    painter.setBrush(surfaceColorsOf(this).cardFill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 14, 14);
}

// ---- EmptySchedule

EmptySchedule::EmptySchedule(CarActions& actions, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("emptySchedule"));
    setProperty("card", true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 18);
    column->setSpacing(8);
    column->addWidget(carLabel(QStringLiteral("No maintenance schedule yet"), 18, "text", this));
    QLabel* text = carLabel(QStringLiteral("Start with a common schedule (oil, tires, brakes, filters, inspection) and "
                                           "adjust each item to match your owner's manual, or add your own items one "
                                           "by one."),
                            14, "soft", this);
    text->setWordWrap(true);
    column->addWidget(text);
    auto* buttons = new QWidget(this);
    auto* flow = new FlowLayout(8, buttons);
    starter_ = actionButton(QStringLiteral("Use the starter schedule"), glyph::playlistAdd, "filled", buttons);
    add_ = actionButton(QStringLiteral("Add my own item"), glyph::add, "outlined", buttons);
    flow->addWidget(starter_);
    flow->addWidget(add_);
    column->addSpacing(4);
    column->addWidget(buttons);
    connect(starter_, &QPushButton::clicked, this,
            [&actions] { runAction([&] { actions.useStarterSchedule(); }, "Starter schedule not added"); });
    // No item passed means a new one; the tiles call the same action with their item to open an
    // existing one.
    connect(add_, &QPushButton::clicked, this,
            [&actions] { runAction([&] { actions.openScheduleItem(std::nullopt); }, "Item form not opened"); });
}

// ---- UpcomingServices

UpcomingServices::UpcomingServices(CarActions& actions, QWidget* parent) : QWidget(parent), actions_(actions)
{
    setObjectName(QStringLiteral("upcomingServices"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(new SectionHeading(QStringLiteral("Upcoming services"), this));
    heading->addStretch(1);
    addItem_ = actionButton(QStringLiteral("Add item"), glyph::add, "text", this);
    heading->addWidget(addItem_);
    more_ = new QToolButton(this);
    more_->setToolTip(QStringLiteral("More schedule options"));
    more_->setIcon(iconOf(glyph::moreVert, Qt::white, 24));
    more_->setProperty("role", "soft");
    more_->setIconSize(QSize(24, 24));
    more_->setCursor(Qt::PointingHandCursor);
    heading->addWidget(more_);
    column->addLayout(heading);
    column->addSpacing(8);
    connect(addItem_, &QPushButton::clicked, this,
            [this] { runAction([&] { actions_.openScheduleItem(std::nullopt); }, "Item form not opened"); });
    connect(more_, &QToolButton::clicked, this, [this] { openMoreMenu(); });

    starterBar_ = new StarterAddedBar(actions_, this);
    empty_ = new EmptySchedule(actions_, this);
    auto* tiles = new QWidget(this);
    tileColumn_ = new QVBoxLayout(tiles);
    tileColumn_->setContentsMargins(0, 0, 0, 0);
    tileColumn_->setSpacing(DueTile::spacing);
    notSet_ = new ExpandableGroup(glyph::helpOutline, &Palette::textFaint, this);
    notSet_->setObjectName(QStringLiteral("notSetGroup"));
    // The order here is the order from top to bottom. Hidden parts take up no room in the layout,
    // so setSchedule() can switch between them by visibility alone.
    for (QWidget* part :
         {static_cast<QWidget*>(starterBar_), static_cast<QWidget*>(empty_), tiles, static_cast<QWidget*>(notSet_)}) {
        column->addWidget(part);
    }
    column->setSpacing(DueTile::spacing);
}

QMenu* UpcomingServices::openMoreMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("scheduleMenu"));
    QAction* clear = menu->addAction(iconOf(glyph::cleaningServices, paletteOf(this).textSoft, 20),
                                     QStringLiteral("Clear the whole schedule"));
    clear->setData(QStringLiteral("clear"));
    // Connected before the menu opens, so the choice is handled whether or not opening it waits
    // for the user.
    connect(clear, &QAction::triggered, this,
            [this] { runAction([&] { actions_.clearSchedule(); }, "Schedule not cleared"); });
    openMenuAt(more_, menu);
    return menu;
}

DueTile* UpcomingServices::makeTile(const DueInfo& info)
{
    // Both callbacks hold their own copy of the item, because info refers to an entry in the
    // caller's list that may be gone by the time of a click. The first callback opens the item's
    // form, the second logs a service for it.
    const ScheduleItem item = info.item;
    CarActions* actions = &actions_;
    return new DueTile(
        info, [actions, item] { actions->openScheduleItem(item); }, [actions, item] { actions->logService(item); });
}

// The items decide only whether there is a schedule and what number the starter notice shows; the
// tiles come from the due list. The caller has to pass two lists that belong together.
void UpcomingServices::setSchedule(const std::vector<ScheduleItem>& items, const std::vector<DueInfo>& due,
                                   bool starterAdded)
{
    const bool any = !items.empty();
    addItem_->setVisible(any);
    more_->setVisible(any);
    // The notice needs a schedule to refer to: once the last item is gone it gives way to the
    // empty state, even if starterAdded is still true.
    starterBar_->setVisible(starterAdded && any);
    starterBar_->setCount(int(items.size()));
    empty_->setVisible(!any);

    // Built while hidden, the tiles are laid out once when the column shows, not once per tile. Off
    // screen (the page's first drawing) they are laid out with the page when it shows: hiding and
    // showing the column there would lay them out once more, at a width that is not yet the page's.
    QWidget* column = tileColumn_->parentWidget();
    if (column->isVisible())
        column->hide();
    for (DueTile* tile : std::as_const(tiles_)) {
        // Each old tile leaves the layout before it is deleted, and the list is cleared after the
        // loop so that no pointer to a deleted tile remains.
        tileColumn_->removeWidget(tile);
        delete tile;
    }
    tiles_.clear();
    std::vector<DueInfo> unknown;
    for (const DueInfo& info : due) {
        // Items of unknown state are set aside in their given order for the group below; the
        // others become tiles in the order of the due list.
        if (info.state == DueState::unknown) {
            unknown.push_back(info);
            continue;
        }
        DueTile* tile = makeTile(info);
        tileColumn_->addWidget(tile);
        tiles_.append(tile);
    }
    // Visibility is touched only when it has to change. A column hidden above that now has tiles
    // compares true with false and is shown; one left without tiles compares true with true and
    // stays hidden.
    if (column->isHidden() != tiles_.isEmpty())
        column->setVisible(!tiles_.isEmpty());

    notSet_->setVisible(!unknown.empty());
    // Leaving here keeps notSetShownBefore_ as it is, so a group that has not appeared yet can
    // still open by itself later.
    if (unknown.empty())
        return;
    notSet_->setTitle(QStringLiteral("Not set up yet (%1)").arg(unknown.size()),
                      QStringLiteral("Log one of these, or tell it when it was last done, to start its countdown."));
    // The function that builds the content takes a copy of the list, as the local one ends with
    // this call. The box is made without a parent and handed over as the return value.
    notSet_->setContent([this, unknown] {
        auto* box = new QWidget;
        auto* list = new QVBoxLayout(box);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(DueTile::spacing);
        for (const DueInfo& info : unknown)
            list->addWidget(makeTile(info));
        return box;
    });
    // It opens by itself only when it first appears with every item in it.
    if (!notSetShownBefore_) {
        // Set at the first appearance whether the group opens or not. With 6 items all unknown
        // there are no tiles and it opens; with 2 of 6 unknown it starts closed. Later updates
        // leave it as the user has it.
        notSetShownBefore_ = true;
        notSet_->setExpanded(tiles_.isEmpty());
    }
}

QList<DueTile*> UpcomingServices::notSetTiles() const
{
    // The group may have no content, in which case the result is an empty list. The search goes
    // through all levels below the content, so the tiles are found inside their box.
    QWidget* content = notSet_->content();
    return content ? content->findChildren<DueTile*>() : QList<DueTile*>{};
}

} // namespace ulvek
