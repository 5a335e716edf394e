/*
 * Builds the application's main widget and wires its screens to the services passed in. The
 * constructor puts a Navigator in the frame, creates the helpers that work on it, fills the start
 * page's slots with the status strip, update notice, sync button, quick add and backup menu, and
 * then pushes that page as the first route. The services are held as references, so they must
 * outlive the frame.
 */
#include "garage_app.h"

#include "data/db/locations.h"
#include "screens/car/vehicle_detail_page.h"
#include "screens/car_form/vehicle_form_page.h"
#include "screens/file_menus/backup_menu.h"
#include "screens/garage/brand_garage_page.h"
#include "screens/quick_add/quick_add.h"
#include "screens/start/brandhall_page.h"
#include "screens/start/garage_status.h"
#include "screens/start/sync_panel.h"
#include "screens/start/update_notice.h"
#include "themes.h"
#include "widgets/kit/back_handling.h"
#include "widgets/kit/drag_scroll.h"
#include "widgets/kit/message_bar.h"
#include "widgets/kit/navigator.h"
#include "widgets/style/palette_of.h"
#include "widgets/style/theme_animator.h"

#include <QVBoxLayout>

namespace ulvek {

// Members are initialised in the order they are declared, so topRoute has to stay above
// backHandling, which takes its address.
struct GarageApp::Parts {
    Navigator* navigator;
    TopRoute topRoute;
    BackHandling backHandling;
    MessageBarHost* messageBars;
    ThemeAnimator themeAnimator;

    Parts(GarageApp* frame, Navigator* routes, ThemeChoice& themeChoice)
        : navigator(routes)
        , topRoute(routes)
        , backHandling(routes, &topRoute)
        , messageBars(new MessageBarHost(frame))
        , themeAnimator(themeChoice.current)
    {
    }
};

GarageApp::GarageApp(GarageServices services, QWidget* parent) : QWidget(parent), services_(services)
{
    setWindowTitle(QStringLiteral("Ulvek"));
    // Every list, grid and carousel can be dragged with the mouse too.
    setDragScrollingEverywhere(true);
    auto* navigator = new Navigator(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(navigator);
    parts_ = std::make_unique<Parts>(this, navigator, services_.themeChoice);

    auto* start = new BrandhallPage(services_.database, services_.prefs, services_.themeChoice);
    VehicleDetailOptions carOptions;
    carOptions.lookup = &services_.lookup;
    carOptions.prefs = &services_.prefs;
    carOptions.files = &services_.files;
    // One factory serves both the status strip and the brand pages, so a car opens with the same
    // options from either.
    const CarPageFactory carPages = carPageFactory(services_.database, carOptions);
    GarageStatus::Options statusOptions;
    statusOptions.openCar = carPages;
    // Here and below, addWidget goes through the slot's own layout, so BrandhallPage must have
    // given each slot one by the time its constructor returns.
    start->statusStripSlot()->layout()->addWidget(new GarageStatus(services_.database, statusOptions));
    UpdateNoticeOptions notice;
    // Captures the database itself, not the frame, so the callback depends only on the database
    // still being alive.
    notice.closeDatabase = [&database = services_.database] { return database.close(); };
    start->updateNoticeSlot()->layout()->addWidget(
        new NewVersionNotice(newVersion(), unfinishedUpdate(), std::move(notice)));
    start->syncButtonSlot()->layout()->addWidget(new CloudSyncButton(services_.sync));
    auto* quickAdd = new QuickAddButton({services_.database, services_.prefs, services_.files});
    start->quickAddSlot()->layout()->addWidget(quickAdd);
    const auto giveCars = [start, quickAdd] { quickAdd->setCars(start->vehicles().value_or(std::vector<Vehicle>{})); };
    // With quickAdd as the context object, Qt drops the connection when the button is destroyed,
    // so the lambda's pointer to it is not used afterwards. The direct call that follows hands
    // over the present list without waiting for a change; no list yet counts as an empty one.
    connect(start, &BrandhallPage::vehiclesChanged, quickAdd, giveCars);
    giveCars();
    start->backupMenuSlot()->layout()->addWidget(
        new BackupMenu(services_.sync, services_.files, Locations::standard().temp));
    start->setBrandPageFactory(brandGaragePageFactory(
        VehicleFormServices{services_.database, services_.lookup, services_.files, services_.prefs}, carPages));
    navigator->pushPage(start);
}

// Defined here because unique_ptr needs the complete Parts to delete it. parts_ goes before
// QWidget deletes its children, so topRoute and backHandling are destroyed while the navigator
// still exists.
GarageApp::~GarageApp() = default;

Navigator& GarageApp::navigator() const
{
    return *parts_->navigator;
}

const TopRoute& GarageApp::topRoute() const
{
    return parts_->topRoute;
}

} // namespace ulvek
