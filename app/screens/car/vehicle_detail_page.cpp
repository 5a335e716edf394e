/*
 * Builds and drives the page for one car. Database watches store each delivered list and mark
 * through changed() what is out of date; a zero-delay timer then runs redraw() once, which hands
 * new data only to the sections that depend on it. On a first frame the lower sections may be held
 * back until the dashboard has been painted. A missing car switches to the "gone" pane, and the
 * page leaves its navigator once its route is on top. The constructor fills in default options
 * before the actions and sections that use them are built.
 */
#include "screens/car/vehicle_detail_page.h"
#include "data/db/logging.h"

#include "data/care/care_math.h"
#include "data/care/text_formats.h"
#include "data/stores/brandhall_prefs.h"
#include "fonts.h"
#include "screens/car/car_actions.h"
#include "screens/car/car_dashboard.h"
#include "screens/car/car_details.h"
#include "screens/car/documents_section.h"
#include "screens/car/fuel_and_costs.h"
#include "screens/car/mileage_history.h"
#include "screens/car/mileage_reminder_bar.h"
#include "screens/car/section_parts.h"
#include "screens/car/service_history.h"
#include "screens/car/upcoming_services.h"
#include "screens/car_actions/car_actions.h"
#include "widgets/controls/about_dialog.h"
#include "widgets/controls/brand_app_bar.h"
#include "widgets/controls/card_parts.h"
#include "widgets/kit/after_transition.h"
#include "widgets/kit/layout.h"
#include "widgets/kit/navigator.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QDebug>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace ulvek {

namespace {

// The gap between the floating button and the page's bottom edge, and the least gap left at each
// side.
constexpr int floatingMargin = 16;
// The space between the sections up to the recalls card, and from there on.
constexpr int upperSpacing = 16;
// Also used by lowerSectionsBelowFold() to work out where the first lower section starts, so the
// layout and that test stay in step.
constexpr int lowerSpacing = 24;

// The button shows an icon only, so the tooltip is its one piece of wording. It is created without
// a parent; buildShown() hands it to the app bar.
QToolButton* barButton(char16_t glyph, const QString& tooltip)
{
    auto* button = new QToolButton;
    button->setToolTip(tooltip);
    button->setIcon(iconOf(glyph, Qt::white, 24));
    button->setProperty("role", "text");
    button->setIconSize(QSize(24, 24));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// Covers the same six queries that the constructor watches, with an empty handler for the data and
// the caller's handler for errors. Each starter keeps its own copy of the id but only a pointer to
// the database, so the database must outlive the starters.
std::vector<EarlyQueries::Starter> VehicleDetailPage::queriesFor(AppDatabase& database, const QString& vehicleId)
{
    AppDatabase* db = &database;
    return {
        [db, vehicleId](ErrorHandler ignore) { return db->watchVehicle(vehicleId, {}, ignore); },
        [db, vehicleId](ErrorHandler ignore) { return db->watchServicesForVehicle(vehicleId, {}, ignore); },
        [db, vehicleId](ErrorHandler ignore) { return db->watchScheduleForVehicle(vehicleId, {}, ignore); },
        [db, vehicleId](ErrorHandler ignore) { return db->watchDocumentsForVehicle(vehicleId, {}, ignore); },
        [db, vehicleId](ErrorHandler ignore) { return db->watchFuelForVehicle(vehicleId, {}, ignore); },
        [db, vehicleId](ErrorHandler ignore) { return db->watchReadingsForVehicle(vehicleId, {}, ignore); },
    };
}

// The order matters in several places: options get their defaults first, then the actions, then
// the redraw timer that changed() starts, then the watches, and last the widgets that those
// watches will fill.
VehicleDetailPage::VehicleDetailPage(Brand brand, QString vehicleId, AppDatabase& database, Options options,
                                     QWidget* parent)
    : QWidget(parent)
    , brand_(std::move(brand))
    , vehicleId_(std::move(vehicleId))
    , database_(database)
    , options_(std::move(options))
{
    setObjectName(QStringLiteral("vehicleDetailPage"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // An empty clock, lookup or link opener is replaced here because later code uses them
    // unchecked: redraw() calls the clock and buildShown() dereferences the lookup.
    if (!options_.clock)
        options_.clock = DateTime::currentLocal;
    if (!options_.lookup)
        options_.lookup = &vehicleLookup();
    if (!options_.openLink)
        options_.openLink = [](const QUrl& url) { linkOpener()(url); };
    actions_ = std::make_unique<CarActions>(*this, options_);
    // Whether the starter schedule counts as added is not part of the schedule rows, yet
    // setSchedule() is given it, so a change of that state alone must also ask for a redraw.
    connect(&actions_->starter(), &StarterSchedule::changed, this, [this] { changed(ScheduleChanged); });

    // Single shot with no delay: the redraw runs from the event loop after the current handler has
    // returned. If the schedule and the services arrive before it fires, one redraw sees both
    // bits.
    redrawSoon_.setSingleShot(true);
    redrawSoon_.setInterval(0);
    connect(&redrawSoon_, &QTimer::timeout, this, &VehicleDetailPage::redraw);

    // The page's own watches, started first so that the lists are read while the page is being built
    // (they arrive as events, after the constructor). The early ones keep every list running also while
    // its section is out of view, and the car's own watch is the one the page draws its states from.
    AppDatabase* db = &database_;
    const QString id = vehicleId_;
    early_.start({
        [db, id](ErrorHandler ignore) { return db->watchServicesForVehicle(id, {}, ignore); },
        [db, id](ErrorHandler ignore) { return db->watchScheduleForVehicle(id, {}, ignore); },
        [db, id](ErrorHandler ignore) { return db->watchDocumentsForVehicle(id, {}, ignore); },
        [db, id](ErrorHandler ignore) { return db->watchFuelForVehicle(id, {}, ignore); },
        [db, id](ErrorHandler ignore) { return db->watchFuelForVehicle(id, {}, ignore); },
        [db, id](ErrorHandler ignore) { return db->watchReadingsForVehicle(id, {}, ignore); },
    });
    // The first delivery, even an empty one, ends the loading state; from then on an empty car
    // means it is gone. A later delivery with a car brings the page back through a normal redraw.
    vehicleWatch_ = database_.watchVehicle(
        id,
        [this](const std::optional<Vehicle>& car) {
            vehicleArrived_ = true;
            car_ = car;
            if (!car_) {
                showGone();
                return;
            }
            changed(CarChanged);
        },
        keepLastList(logScreens, QStringLiteral("Car not shown")));
    scheduleWatch_ = database_.watchScheduleForVehicle(
        id,
        [this](Shared<std::vector<ScheduleItem>> items) {
            schedule_ = std::move(items);
            // Its items gone another way (the schedule cleared), the starter schedule has nothing left to
            // undo and may be used again.
            if (schedule_->empty() && actions_->starter().added())
                actions_->starter().keep();
            changed(ScheduleChanged);
        },
        keepLastList(logScreens, QStringLiteral("Schedule not shown")));
    servicesWatch_ = database_.watchServicesForVehicle(
        id,
        [this](Shared<std::vector<ServiceRecord>> services) {
            services_ = std::move(services);
            changed(ServicesChanged);
        },
        keepLastList(logScreens, QStringLiteral("Services not shown")));
    documentsWatch_ = database_.watchDocumentsForVehicle(
        id,
        [this](Shared<std::vector<Document>> documents) {
            documents_ = std::move(documents);
            changed(DocumentsChanged);
        },
        keepLastList(logScreens, QStringLiteral("Documents not shown")));
    fuelWatch_ = database_.watchFuelForVehicle(
        id,
        [this](Shared<std::vector<FuelEntry>> fills) {
            fuel_ = std::move(fills);
            changed(FuelChanged);
        },
        keepLastList(logScreens, QStringLiteral("Fill-ups not shown")));
    // The same query as fuelWatch_, kept as a list of its own. This one redraws the mileage
    // history through MileageChanged, the other the fuel section through FuelChanged, so a new
    // fill-up reaches each section through its own watch.
    fuelForMileageWatch_ = database_.watchFuelForVehicle(
        id,
        [this](Shared<std::vector<FuelEntry>> fills) {
            fuelForMileage_ = std::move(fills);
            changed(MileageChanged);
        },
        keepLastList(logScreens, QStringLiteral("Fill-ups not shown")));
    readingsWatch_ = database_.watchReadingsForVehicle(
        id,
        [this](Shared<std::vector<OdometerReading>> readings) {
            readings_ = std::move(readings);
            changed(MileageChanged);
        },
        keepLastList(logScreens, QStringLiteral("Readings not shown")));

    states_ = new QStackedLayout(this);
    loading_ = makeLoadingPane();
    states_->addWidget(loading_);

    gone_ = new QWidget;
    auto* goneLayout = new QVBoxLayout(gone_);
    goneLayout->setContentsMargins(0, 0, 0, 0);
    goneBar_ = new BrandAppBar(brand_, QStringLiteral("Car removed"));
    goneLayout->addWidget(goneBar_);
    goneLayout->addStretch(1);
    goneLabel_ = carLabel(goneText(), 16, "text", gone_);
    goneLabel_->setAlignment(Qt::AlignCenter);
    goneLabel_->setWordWrap(true);
    goneLayout->addWidget(goneLabel_);
    goneLayout->addSpacing(16);
    back_ = new QPushButton(QStringLiteral("Back to the garage"), gone_);
    back_->setProperty("look", "filled");
    back_->setProperty("role", "onAccent");
    back_->setAutoDefault(false);
    back_->setCursor(Qt::PointingHandCursor);
    goneLayout->addWidget(back_, 0, Qt::AlignHCenter);
    goneLayout->addStretch(1);
    states_->addWidget(gone_);
    connect(back_, &QPushButton::clicked, this, &VehicleDetailPage::closePage);

    // Must exist before buildShown(), which passes it to the service history.
    search_ = new QLineEdit;
    shown_ = new QWidget;
    states_->addWidget(shown_);
    buildShown();
    states_->setCurrentWidget(loading_);

    // A child of the page itself, not of the scrolled body, so it stays put while the sections
    // scroll. It remains hidden until redraw() first shows the car.
    logService_ = new QPushButton(QStringLiteral("Log a service"), this);
    logService_->setObjectName(QStringLiteral("logServiceButton"));
    logService_->setProperty("look", "floating");
    logService_->setProperty("role", "accent");
    logService_->setIcon(iconOf(glyph::build, Qt::white, 22));
    logService_->setIconSize(QSize(22, 22));
    logService_->setFont(pixelFont(14, QFont::Medium));
    logService_->setMinimumHeight(56);
    logService_->setCursor(Qt::PointingHandCursor);
    logService_->setAutoDefault(false);
    logService_->hide();
    connect(logService_, &QPushButton::clicked, this,
            [this] { runAction([&] { actions_->logService(std::nullopt); }, "Service form not opened"); });

    watcher_ = new LayoutWatcher(this, this);
    connect(watcher_, &LayoutWatcher::phoneChanged, this, &VehicleDetailPage::applyLayout);
    // The signal reports changes only, so the starting layout is applied by hand. This has to come
    // after buildShown(), as applyLayout() uses the body layout and the sections.
    applyLayout(watcher_->phone());

    if (options_.prefs)
        options_.prefs->rememberVehicle(vehicleId_);
}

// The watch callbacks capture this page and write to its members, so the watches are cancelled
// before those members are destroyed.
VehicleDetailPage::~VehicleDetailPage()
{
    vehicleWatch_.cancel();
    scheduleWatch_.cancel();
    servicesWatch_.cancel();
    documentsWatch_.cancel();
    fuelWatch_.cancel();
    fuelForMileageWatch_.cancel();
    readingsWatch_.cancel();
    early_.stop();
}

// Creates the sections empty; redraw() fills them later. The sections and the lambdas here keep a
// reference to the CarActions object, so actions_ must not be replaced afterwards.
void VehicleDetailPage::buildShown()
{
    export_ = barButton(glyph::share, QStringLiteral("Export"));
    edit_ = barButton(glyph::edit, QStringLiteral("Edit car details"));
    connect(export_, &QToolButton::clicked, this,
            [this] { runAction([&] { actions_->showExportMenu(export_); }, "Export menu not opened"); });
    connect(edit_, &QToolButton::clicked, this,
            [this] { runAction([&] { actions_->editCar(); }, "Car form not opened"); });
    appBar_ = new BrandAppBar(brand_, QString(), {export_, edit_});

    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("carPageScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    body_ = new QVBoxLayout(body);
    body_->setSpacing(0);
    CarActions& actions = *actions_;

    dashboard_ = new CarDashboard([&actions] { actions.updateMileage(); });
    // Lets eventFilter() notice the dashboard's first paint, which releases the lower sections
    // that redraw() held back.
    dashboard_->installEventFilter(this);
    reminderBar_ = new MileageReminderBar([&actions] { actions.updateMileage(); },
                                          [&actions](const QString& value) { actions.setMileageReminder(value); });
    header_ = new CarHeader;
    lastDone_ = new LastDoneRow;
    recalls_ = new RecallsCard(RecallsCard::checkWith(*options_.lookup), options_.recallsPage, options_.openLink);
    upcoming_ = new UpcomingServices(actions);
    mileage_ = new MileageHistory(actions);
    fuelAndCosts_ = new FuelAndCosts(actions);
    documentsSection_ = new DocumentsSection(actions);
    serviceHistory_ = new ServiceHistory(
        actions, search_, [this](std::optional<QString> category) { setCategoryFilter(std::move(category)); });

    // The order of the rows is the order on the page. The upper rows must stay ahead of the lower
    // ones, because lowerSectionsBelowFold() measures from the last upper box and takes everything
    // after it to be lower.
    const struct {
        QWidget* section;
        std::optional<SectionTint::Role> tint;
        bool lower;
    } sections[] = {
        {dashboard_, std::nullopt, false},
        {reminderBar_, &Palette::mileageTint, false},
        {header_, std::nullopt, false},
        {lastDone_, std::nullopt, false},
        {recalls_, &Palette::warn, false},
        {upcoming_, &Palette::scheduleTint, true},
        {mileage_, &Palette::mileageTint, true},
        {fuelAndCosts_, &Palette::fuelTint, true},
        {documentsSection_, &Palette::documentsTint, true},
        {serviceHistory_, &Palette::serviceTint, true},
    };
    for (const auto& entry : sections) {
        if (entry.section != dashboard_)
            body_->addSpacing(entry.lower ? lowerSpacing : upperSpacing);
        // With a tint the section sits inside a wrapper, and the wrapper is what gets laid out,
        // hidden and measured. Hiding just the section would leave the tinted box standing.
        QWidget* box = entry.tint ? new SectionTint(*entry.tint, entry.section) : entry.section;
        body_->addWidget(box);
        if (entry.lower) {
            // Shown once they have been drawn.
            box->hide();
            lowerBoxes_.append(box);
        } else {
            lastUpperBox_ = box;
        }
    }
    body_->addStretch(1);
    scroll_->setWidget(body);
    scroll_->viewport()->setAutoFillBackground(false);

    auto* column = new QVBoxLayout(shown_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(appBar_);
    column->addWidget(new AfterTransition(scroll_), 1);
}

// The arrival flag is tested first: before any delivery car_ is empty too, and without the flag a
// page still loading would count as one whose car is gone.
VehicleDetailPage::State VehicleDetailPage::state() const
{
    if (!vehicleArrived_)
        return State::Loading;
    return car_ ? State::Shown : State::CarGone;
}

bool VehicleDetailPage::starterAdded() const
{
    return actions_->starter().added();
}

const std::vector<QString>& VehicleDetailPage::starterIds() const
{
    return actions_->starter().keptIds();
}

// The service history calls this with its chosen category. The filter is kept here, so it is
// passed along again whenever new services or documents redraw that section.
void VehicleDetailPage::setCategoryFilter(std::optional<QString> category)
{
    filter_ = std::move(category);
    changed(FilterChanged);
}

// Without a car the bits only pile up and no timer starts. Lists that arrive before the car are
// therefore not lost: the car's own delivery starts the redraw that draws them all.
void VehicleDetailPage::changed(unsigned what)
{
    // Deliveries that arrive together are drawn together.
    pending_ |= what;
    if (car_ && !redrawSoon_.isActive())
        redrawSoon_.start();
}

// Takes the collected bits and updates just the sections they touch: the upper ones at once, the
// lower ones at once or after the first paint.
void VehicleDetailPage::redraw()
{
    if (!car_)
        return;
    // Taken and cleared in one step, so that anything marked while drawing counts for the next
    // redraw. The return above leaves the bits in place for when there is a car again.
    const unsigned what = std::exchange(pending_, 0);
    try {
        const Vehicle& car = *car_;
        // Read once, so the due states and every section drawn in this pass agree on the day, even
        // around midnight.
        const DateTime now = options_.clock();
        const QDate today = localDate(now);
        // The due list is worked out on first use and at most once in a pass, then shared by the
        // dashboard and the upcoming services. It is a lambda because a pass that only draws
        // held-back sections may need it although none of the new bits call for it.
        std::optional<std::vector<DueInfo>> due;
        const auto dueNow = [&]() -> const std::vector<DueInfo>& {
            if (!due)
                due = dueList(*schedule_, *services_, car.odometer, now);
            return *due;
        };
        // A due state depends on the odometer, the schedule and the services done, so a change to
        // any of the three makes the list out of date.
        constexpr unsigned dueChanged = CarChanged | ScheduleChanged | ServicesChanged;
        if (what & CarChanged) {
            appBar_->setTitle(carTitle(car));
            reminderBar_->setCar(car, today);
            header_->setCar(car);
            recalls_->setCar(car, brand_);
        }
        if (what & dueChanged)
            dashboard_->setCar(car, dueNow(), *services_, today);
        if (what & ServicesChanged)
            lastDone_->setServices(*services_);
        // True after loading and also when a removed car comes back, since the gone pane was
        // current in between.
        const bool firstFrame = states_->currentWidget() != shown_;
        if (firstFrame) {
            // Shown only now: the sections filled while hidden are laid out once.
            states_->setCurrentWidget(shown_);
            logService_->show();
            placeLogButton();
        }
        // On the page's first frame the sections below the fold wait until it is painted: they hold the
        // long lists, and nobody sees them before scrolling.
        const unsigned lower = what | std::exchange(heldBack_, 0);
        // Only a first frame can start the wait; later passes can only prolong or end it. For
        // example, the first pass holds back the car and schedule bits, and services arriving
        // before the paint are added to them. The paint then clears the flag, and the next pass
        // draws all three even with no new bits. A page hidden while waiting gets no paint, so its
        // next redraw stops waiting.
        awaitingFirstPaint_ = firstFrame ? lowerSectionsBelowFold() : awaitingFirstPaint_ && isVisible();
        if (awaitingFirstPaint_) {
            heldBack_ = lower;
        } else if (lower) {
            for (QWidget* box : lowerBoxes_)
                box->show();
            if (lower & dueChanged)
                upcoming_->setSchedule(*schedule_, dueNow(), starterAdded());
            // Services count here as well because the history is built from readings, fill-ups and
            // service records together.
            if (lower & (MileageChanged | ServicesChanged))
                mileage_->setHistory(*readings_, *fuelForMileage_, *services_, today);
            // The car bit is needed for the fuel type, which decides whether the section is set up
            // for an electric car.
            if (lower & (FuelChanged | ServicesChanged | CarChanged))
                fuelAndCosts_->setHistory(fuel_, services_, car.fuelType == QLatin1String("Electric"), today);
            // Services are included because the documents are shown with the titles of the
            // services they belong to.
            if (lower & (DocumentsChanged | ServicesChanged))
                documentsSection_->setDocuments(*documents_, serviceTitlesWithDocuments());
            if (lower & (ServicesChanged | DocumentsChanged | FilterChanged))
                serviceHistory_->setHistory(services_, *documents_, filter_, today);
        }
    } catch (...) {
        // A failure ends this pass only: it is logged and does not escape into the event loop. The
        // bits taken above are not put back, and redrawn() is still emitted.
        logFailure(logScreens, QStringLiteral("Car page not drawn"));
    }
    emit redrawn();
}

// Decides whether a first frame may leave out the lower sections. True means they start beneath
// the visible area, or the viewport is not showing yet.
bool VehicleDetailPage::lowerSectionsBelowFold() const
{
    // A page nobody sees has no frame to hurry: everything is drawn at once.
    if (!isVisible())
        return false;
    const QWidget* viewport = scroll_->viewport();
    // Still sliding in: its first frame comes before its body shows.
    if (!viewport->isVisible())
        return true;
    // The page may not have its final size yet: the viewport reaches at most to the window's bottom.
    const int room = window()->height() - viewport->mapTo(window(), QPoint(0, 0)).y();
    // With a window 800 high and the viewport starting at 56, the room is 744. A last upper box
    // with its bottom at 730 gives 754, so at scroll position 0 the lower sections can wait; a
    // bottom at 700 gives 724, and they are drawn at once.
    const int top = lastUpperBox_->geometry().bottom() + lowerSpacing;
    return top >= scroll_->verticalScrollBar()->value() + room;
}

// Maps service ids to titles. Several documents of one service give a single entry, and a document
// whose service is not in the current list gives none.
QHash<QString, QString> VehicleDetailPage::serviceTitlesWithDocuments() const
{
    // The titles of the services that have documents: the section looks up no others.
    QSet<QString> withDocuments;
    for (const Document& document : *documents_)
        if (document.serviceId)
            withDocuments.insert(*document.serviceId);
    QHash<QString, QString> titles;
    if (!withDocuments.isEmpty())
        for (const ServiceRecord& service : *services_)
            if (withDocuments.contains(service.id))
                titles.insert(service.id, service.title);
    return titles;
}

bool VehicleDetailPage::eventFilter(QObject* watched, QEvent* event)
{
    // The dashboard heads every first frame: once it is being painted, what that frame held back is
    // drawn next.
    if (watched == dashboard_ && event->type() == QEvent::Paint && awaitingFirstPaint_) {
        // Cleared first so that further paints do not ask again. The bits wait in heldBack_, so
        // starting the timer is enough; drawing here would change the layout in the middle of a
        // paint.
        awaitingFirstPaint_ = false;
        if (!redrawSoon_.isActive())
            redrawSoon_.start();
    }
    // The paint event is passed on, not swallowed, or the dashboard would stay blank.
    return QWidget::eventFilter(watched, event);
}

// Runs inside the car watch's callback, so the check that may close the page is put off to the
// event loop; the route is not removed while that callback is still running.
void VehicleDetailPage::showGone()
{
    redrawSoon_.stop();
    // Everything is drawn anew should the car come back (a restore).
    pending_ = Everything;
    states_->setCurrentWidget(gone_);
    logService_->hide();
    followNavigator();
    if (!left_)
        QTimer::singleShot(0, this, &VehicleDetailPage::checkGone);
    emit redrawn();
}

// Runs from a queued timer, and several may be waiting at once. The state is therefore tested
// again: by now the page may have left already, or the car may have come back.
void VehicleDetailPage::checkGone()
{
    // Only a page on top closes by itself; one under a form waits until the form has gone.
    if (left_ || state() != State::CarGone)
        return;
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        return;
    Route* route = navigator->routeOf(this);
    if (route && navigator->top() == route)
        closePage();
}

// Serves both the button and checkGone(), and removes the route at most once.
void VehicleDetailPage::closePage()
{
    if (left_)
        return;
    Navigator* navigator = Navigator::of(this);
    Route* route = navigator ? navigator->routeOf(this) : nullptr;
    if (!route)
        return;
    // Set only once a route is found, so a call made while the page has none can be repeated
    // later. It is set before the removal because the navigator's signals lead to recheck, which
    // must see that the page is already leaving.
    left_ = true;
    // Our own route, never whatever is on top now.
    navigator->removeRoute(route);
}

// Called on every show and when the car goes, as the page may not sit in a navigator when it is
// built. The early return for an unchanged navigator keeps the signals from being connected twice.
void VehicleDetailPage::followNavigator()
{
    Navigator* navigator = Navigator::of(this);
    if (navigator == navigator_)
        return;
    // Drops every connection from the old navigator to this page, so its routes no longer trigger
    // checks here.
    if (navigator_)
        disconnect(navigator_, nullptr, this, nullptr);
    navigator_ = navigator;
    if (!navigator_)
        return;
    // A route above this page leaving may make it the top one again.
    const auto recheck = [this] {
        if (state() == State::CarGone && !left_)
            QTimer::singleShot(0, this, &VehicleDetailPage::checkGone);
    };
    connect(navigator_, &Navigator::popped, this, recheck);
    connect(navigator_, &Navigator::removed, this, recheck);
    connect(navigator_, &Navigator::transitionFinished, this, recheck);
}

void VehicleDetailPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followNavigator();
    placeLogButton();
    // The car may have gone while the page was hidden, when no check could close it, so showing
    // the page checks again.
    if (state() == State::CarGone && !left_)
        QTimer::singleShot(0, this, &VehicleDetailPage::checkGone);
}

void VehicleDetailPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeLogButton();
}

// Narrow pages get side margins of 10 instead of 16. The layoutApplied_ flag lets the first call
// through even when the width class equals the initial value of narrow_.
void VehicleDetailPage::applyLayout(bool narrow)
{
    if (layoutApplied_ && narrow == narrow_)
        return;
    layoutApplied_ = true;
    narrow_ = narrow;
    const int side = narrow ? 10 : 16;
    // Room below the last section for the floating button.
    body_->setContentsMargins(side, side, side, 96);
    // The body's bottom margin of 96 covers the button's 56 and its gap of 16, which leaves 24
    // free between the last section and the button.
    dashboard_->setNarrow(narrow);
    lastDone_->setNarrow(narrow);
    recalls_->setNarrow(narrow);
    mileage_->setNarrow(narrow);
    fuelAndCosts_->setNarrow(narrow);
    serviceHistory_->setNarrow(narrow);
}

void VehicleDetailPage::placeLogButton()
{
    // A wide floating button, centred at the bottom.
    const int width = std::min(this->width() - 2 * floatingMargin, std::max(240, logService_->sizeHint().width()));
    // On a page 400 wide with a size hint of 160 the width is 240 and the left edge 80. On one 250
    // wide the limit of 218 wins, and the left edge is 16.
    logService_->setGeometry((this->width() - width) / 2, height() - floatingMargin - 56, width, 56);
    // The button shares its parent with the stacked panes, so it has to be raised to stay in front
    // of them.
    logService_->raise();
}

// The options are copied into the factory but the database is held by reference, so it must
// outlive the factory and the pages it makes. Each page is created without a parent, which leaves
// its ownership to the caller.
CarPageFactory carPageFactory(AppDatabase& database, VehicleDetailOptions options)
{
    return [&database, options](const Brand& brand, const QString& vehicleId) -> QWidget* {
        return new VehicleDetailPage(brand, vehicleId, database, options);
    };
}

} // namespace ulvek
