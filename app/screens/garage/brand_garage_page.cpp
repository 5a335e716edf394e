/*
 * Shows one carmaker's cars as a grid of cards, with a loading pane, an empty state and a floating
 * button to add a car. Watches on the vehicles, schedules and services each store their latest
 * list and call redraw, which matches the three up and reuses the cards it has. Moving a car only
 * writes to the database; the new order comes back through the vehicles watch. The pages for
 * adding and opening cars come from the factories in the options, and pushPage hands them to the
 * navigator.
 */
#include "screens/garage/brand_garage_page.h"

#include "data/care/due.h"
#include "data/db/logging.h"
#include "fonts.h"
#include "screens/car/vehicle_detail_page.h"
#include "screens/car_form/vehicle_form_page.h"
#include "screens/garage/car_grid_layout.h"
#include "screens/garage/garage_rules.h"
#include "screens/garage/vehicle_card.h"
#include "widgets/controls/brand_app_bar.h"
#include "widgets/controls/card_parts.h"
#include "widgets/kit/after_transition.h"
#include "widgets/kit/layout.h"
#include "widgets/kit/navigator.h"
#include "widgets/kit/plain_label.h"
#include "widgets/style/icons.h"

#include <QDebug>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <memory>

namespace ulvek {

namespace {

constexpr int floatingMargin = 16;

} // namespace

BrandGaragePage::BrandGaragePage(Brand brand, AppDatabase& database, Options options, QWidget* parent)
    : QWidget(parent), brand_(std::move(brand)), database_(database), options_(std::move(options))
{
    setObjectName(QStringLiteral("brandGaragePage"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // redraw calls the clock without testing it, so an unset one has to be replaced here.
    if (!options_.clock)
        options_.clock = DateTime::currentLocal;

    appBar_ = new BrandAppBar(brand_, QStringLiteral("My ") + brand_.name + QStringLiteral(" cars"));

    auto* content = new QWidget;
    states_ = new QStackedLayout(content);

    loading_ = makeLoadingPane();
    states_->addWidget(loading_);

    empty_ = new QWidget;
    empty_->setObjectName(QStringLiteral("emptyGarage"));
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setContentsMargins(24, 24, 24, 24);
    emptyLayout->setSpacing(0);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(new GlyphIcon(glyph::directionsCar, &Palette::textGhost, 96, empty_), 0, Qt::AlignHCenter);
    emptyLayout->addSpacing(16);
    emptyTitle_ =
        plainLabel(QStringLiteral("No ") + brand_.name + QStringLiteral(" cars yet"), pixelFont(22), "text", empty_);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptyTitle_->setWordWrap(true);
    emptyLayout->addWidget(emptyTitle_);
    emptyLayout->addSpacing(8);
    emptyHint_ = plainLabel(QString(), pixelFont(14), "muted", empty_);
    emptyHint_->setAlignment(Qt::AlignCenter);
    emptyHint_->setWordWrap(true);
    emptyLayout->addWidget(emptyHint_);
    emptyLayout->addStretch(1);
    states_->addWidget(empty_);

    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("carGrid"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridBox_ = new QWidget;
    grid_ = new CarGridLayout(gridBox_);
    scroll_->setWidget(gridBox_);
    // The cards lie on the page's own background.
    gridBox_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    states_->addWidget(scroll_);
    // The loading pane stays until redraw runs with a car list. An empty list counts as one and
    // leads to the empty state instead.
    states_->setCurrentWidget(loading_);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(appBar_);
    page->addWidget(new AfterTransition(content), 1);

    // A direct child of the page that no layout manages, so it can float over the grid.
    // placeAddButton therefore has to position it on each show and resize.
    addButton_ = new QPushButton(addCarLabel(), this);
    addButton_->setObjectName(QStringLiteral("addCarButton"));
    addButton_->setProperty("look", "floating");
    addButton_->setProperty("role", "accent");
    addButton_->setIcon(iconOf(glyph::add, Qt::white, 24));
    addButton_->setIconSize(QSize(24, 24));
    addButton_->setFont(pixelFont(14, QFont::Medium));
    addButton_->setMinimumHeight(56);
    addButton_->setCursor(Qt::PointingHandCursor);
    addButton_->setAutoDefault(false);
    connect(addButton_, &QPushButton::clicked, this, &BrandGaragePage::addCar);

    watcher_ = new LayoutWatcher(this, this);
    // Remembered so followWindow can tell when the page has ended up in another window. During
    // construction the page may not be in its final one yet, and window() then gives the page
    // itself or whatever holds it so far.
    watchedWindow_ = window();
    connect(watcher_, &LayoutWatcher::phoneChanged, this, &BrandGaragePage::applyLayout);
    // Called directly for the starting state, as the signal reports changes. This also gives the
    // empty hint its first text.
    applyLayout(watcher_->phone());

    // The page's own three lists stay warm while it is open; its body listens to them below.
    AppDatabase* db = &database_;
    // These watches have no data callback, and their errors go to the handler passed in. They
    // capture a copy of the database pointer, not the page.
    pageQueries_.start({
        [db](ErrorHandler ignore) { return db->watchAllVehicles({}, ignore); },
        [db](ErrorHandler ignore) { return db->watchAllSchedules({}, ignore); },
        [db](ErrorHandler ignore) { return db->watchAllServices({}, ignore); },
    });
    // Starts the detail queries for each car listed, apart from the drawing. Its errors are
    // dropped because carsWatch_ follows the same list and has a handler for them.
    detailsListener_ = database_.watchAllVehicles(
        [this](const std::vector<Vehicle>& cars) { holdDetails(carsOfBrand(cars, brand_.id)); },
        [](std::exception_ptr) {});
    carsWatch_ = database_.watchAllVehicles(
        [this](const std::vector<Vehicle>& cars) {
            cars_ = carsOfBrand(cars, brand_.id);
            redraw();
        },
        keepLastList(logScreens, QStringLiteral("Cars not shown")));
    // Unlike the cars, schedules and services are stored for all carmakers; redraw picks out the
    // ones that belong to each car.
    schedulesWatch_ = database_.watchAllSchedules(
        [this](const std::vector<ScheduleItem>& items) {
            schedules_ = items;
            redraw();
        },
        keepLastList(logScreens, QStringLiteral("Schedule not shown")));
    servicesWatch_ = database_.watchAllServices(
        [this](const std::vector<ServiceRecord>& services) {
            services_ = services;
            redraw();
        },
        keepLastList(logScreens, QStringLiteral("Services not shown")));
}

BrandGaragePage::~BrandGaragePage()
{
    // The callbacks capture this page, so the watches are cancelled before the members they write
    // to are destroyed.
    carsWatch_.cancel();
    schedulesWatch_.cancel();
    servicesWatch_.cancel();
    detailsListener_.cancel();
    detailQueries_.stop();
    pageQueries_.stop();
}

QList<VehicleCard*> BrandGaragePage::cards() const
{
    // Read from the grid and not from cardsById_, because a hash has no order and callers get the
    // cards as they are laid out.
    QList<VehicleCard*> shown;
    for (int i = 0; i < grid_->count(); ++i) {
        if (auto* card = qobject_cast<VehicleCard*>(grid_->itemAt(i)->widget()))
            shown.append(card);
    }
    return shown;
}

bool BrandGaragePage::isLoading() const
{
    return states_->currentWidget() == loading_;
}

bool BrandGaragePage::isEmptyShown() const
{
    return states_->currentWidget() == empty_;
}

void BrandGaragePage::holdDetails(const std::vector<Vehicle>& cars)
{
    // Ids stay held until the page closes, also when their car goes.
    for (const Vehicle& car : cars) {
        // Each delivery brings the whole list again. Without this test, any change to a car would
        // start another set of queries for cars that already have theirs.
        if (heldIds_.contains(car.id))
            continue;
        heldIds_.insert(car.id);
        detailQueries_.start(carDetailQueries(database_, car.id));
    }
}

void BrandGaragePage::redraw()
{
    try {
        // Schedules or services can arrive before the cars, and then there is nothing to draw yet.
        // The signal is still emitted, so a listener hears of this pass too.
        if (!cars_) {
            states_->setCurrentWidget(loading_);
            emit redrawn();
            return;
        }
        // Lists that haven't arrived count as empty, so the cards appear as soon as the cars are
        // known and get their due items later. Named static lists let the references below bind
        // without copying.
        static const std::vector<ScheduleItem> noItems;
        static const std::vector<ServiceRecord> noServices;
        const std::vector<ScheduleItem>& allItems = schedules_ ? *schedules_ : noItems;
        const std::vector<ServiceRecord>& allServices = services_ ? *services_ : noServices;
        // Read once per pass, so all cards are judged against the same moment even around
        // midnight.
        const DateTime today = options_.clock();
        const int count = int(cars_->size());

        QList<QWidget*> order;
        QHash<QString, VehicleCard*> kept;
        for (int index = 0; index < count; ++index) {
            const Vehicle& car = (*cars_)[std::size_t(index)];
            std::vector<ScheduleItem> items;
            for (const ScheduleItem& item : allItems) {
                if (item.vehicleId == car.id)
                    items.push_back(item);
            }
            std::vector<ServiceRecord> services;
            for (const ServiceRecord& service : allServices) {
                if (service.vehicleId == car.id)
                    services.push_back(service);
            }
            // take also removes the card from cardsById_, so what remains there after the loop
            // belongs to cars no longer listed. With cards for A, B and C and a new list of C, A,
            // only B is left over.
            VehicleCard* card = cardsById_.take(car.id);
            if (!card) {
                // The card's move action names the card's car as it is when the menu is used.
                auto holder = std::make_shared<QPointer<VehicleCard>>();
                // The callback is needed to construct the card, so it can't capture the card
                // itself. It gets a shared holder that is filled right after; until then, and once
                // the card is deleted, the holder is null and a move does nothing.
                card = new VehicleCard(
                    [this, holder](int newIndex) {
                        if (*holder)
                            moveCar((*holder)->car().id, newIndex);
                    },
                    gridBox_);
                *holder = card;
                QPointer<VehicleCard> self(card);
                connect(card, &TapSurface::clicked, this, [this, self] {
                    if (self)
                        openCar(self->car().id);
                });
            }
            // Done for new and reused cards alike, since a move or a removal changes the index or
            // the count even of cars that were not edited.
            card->setCar(car, index, count, dueList(items, services, car.odometer, today));
            card->setNarrow(narrow_);
            kept.insert(car.id, card);
            order.append(card);
        }
        // Cards of cars that are gone.
        for (VehicleCard* gone : std::as_const(cardsById_)) {
            // deleteLater waits for the event loop, in case the card is still inside one of its
            // own handlers. Taking it out of the grid and hiding it makes it disappear at once.
            grid_->removeWidget(gone);
            gone->hide();
            gone->deleteLater();
        }
        cardsById_ = kept;
        grid_->setOrder(order);
        // A widget created under a parent that is already visible stays hidden until it is shown.
        for (QWidget* card : order)
            card->show();
        states_->setCurrentWidget(count == 0 ? empty_ : static_cast<QWidget*>(scroll_));
    } catch (...) {
        // The exception is logged here and doesn't travel back into the watch that called redraw.
        // redrawn is emitted in this case as well.
        logFailure(logScreens, QStringLiteral("Cars not drawn"));
    }
    emit redrawn();
}

void BrandGaragePage::addCar()
{
    // Without a factory the button simply does nothing.
    if (!options_.addCar)
        return;
    try {
        pushPage(options_.addCar(brand_));
    } catch (...) {
        logFailure(logScreens, QStringLiteral("Car form not opened"));
    }
}

void BrandGaragePage::openCar(const QString& vehicleId)
{
    if (!options_.openCar)
        return;
    try {
        pushPage(options_.openCar(brand_, vehicleId));
    } catch (...) {
        logFailure(logScreens, QStringLiteral("Car page not opened"));
    }
}

// The new index counts among this carmaker's cars only, just like the index and count that redraw
// gives each card.
void BrandGaragePage::moveCar(const QString& vehicleId, int newIndex)
{
    if (!cars_)
        return;
    // A failed move is not reported: the order simply stays, and the watch shows the one that holds.
    database_.moveVehicle(*cars_, vehicleId, newIndex);
}

// Takes over the page: it goes to the navigator or, when there is none, is deleted here, as
// nothing else would free it. A null page from a factory is ignored.
void BrandGaragePage::pushPage(QWidget* page)
{
    if (!page)
        return;
    Navigator* navigator = Navigator::of(this);
    if (!navigator) {
        qCWarning(logScreens).noquote() << "No navigator for a page of" << brand_.id;
        delete page;
        return;
    }
    navigator->pushPage(page);
}

void BrandGaragePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The page may have been put into another window since it was built or last shown, so the
    // layout and the button's place are worked out again.
    followWindow();
    placeAddButton();
}

void BrandGaragePage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

void BrandGaragePage::followWindow()
{
    // Deleting the old watcher also drops its connection, so applyLayout hears from one watcher at
    // a time. The call below runs whether or not the window changed, and returns early when the
    // layout is the same.
    if (watchedWindow_ != window()) {
        delete watcher_;
        watcher_ = new LayoutWatcher(this, this);
        watchedWindow_ = window();
        connect(watcher_, &LayoutWatcher::phoneChanged, this, &BrandGaragePage::applyLayout);
    }
    applyLayout(watcher_->phone());
}

void BrandGaragePage::applyLayout(bool narrow)
{
    // layoutApplied_ lets the very first call through even if narrow_ already holds the same
    // value; otherwise the margins and the hint could stay unset.
    if (layoutApplied_ && narrow == narrow_)
        return;
    layoutApplied_ = true;
    narrow_ = narrow;
    // The bottom margin of 96 covers the button's least height of 56 and its 16 px distance from
    // the edge, 72 in all, and leaves 24 px between the last card and the button.
    const int side = narrow ? 14 : 24;
    // Room at the bottom for the floating button.
    grid_->setContentsMargins(side, side, side, 96);
    emptyHint_->setText((narrow ? QStringLiteral("Tap") : QStringLiteral("Click")) + QStringLiteral(" \"") +
                        addCarLabel() + QStringLiteral("\" to park your first one here."));
    // Only cards that already exist are updated here; later ones get narrow_ from redraw.
    for (VehicleCard* card : std::as_const(cardsById_))
        card->setNarrow(narrow);
}

void BrandGaragePage::placeAddButton()
{
    // A size hint doesn't include the minimum height, so 56 is enforced here. With a hint of 140
    // by 40 on an 800 by 600 page, the button is 56 high and sits at x = 800 - 16 - 140 = 644 and
    // y = 600 - 16 - 56 = 528.
    const QSize size = addButton_->sizeHint().expandedTo(QSize(0, 56));
    addButton_->setGeometry(width() - floatingMargin - size.width(), height() - floatingMargin - size.height(),
                            size.width(), size.height());
    // Keeps the button above the grid, whatever the stacking order of the page's children has
    // become.
    addButton_->raise();
}

BrandPageFactory brandGaragePageFactory(const VehicleFormServices& services, CarPageFactory openCar)
{
    // The services and openCar are copied into the closures, so the factory doesn't depend on the
    // arguments it was made from. The database is still shared and must outlive the pages made
    // here.
    return [services, openCar](const Brand& brand) -> QWidget* {
        BrandGaragePage::Options options;
        options.openCar = openCar;
        options.addCar = [services](const Brand& carmaker) -> QWidget* {
            return new VehicleFormPage(carmaker, std::nullopt, services);
        };
        return new BrandGaragePage(brand, services.database, std::move(options));
    };
}

} // namespace ulvek
