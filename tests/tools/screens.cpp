// Renders named screens of a sample garage to PNG files, so a screen can be looked at without clicking
// through the program:
//
//     ulvek_screen_tool --out shots [--theme Dark|all ...] [--size wide|narrow|both] [--dpr 2] [screen ...]
//
// With no screen named, every screen is rendered; --list names them. Files are called
// <screen>-<size>-<theme>.png, with "@<dpr>x" before the ending when the device pixel ratio is not 1.
// The pictures are taken on the offscreen platform with a 2560 x 1600 screen of its own (of that device
// pixel ratio), whatever QT_QPA_PLATFORM says; the VIN look-up asks a fake NHTSA on 127.0.0.1.

#include "data/care/text_formats.h"
#include "data/db/app_database.h"
#include "data/lookup/vehicle_lookup.h"
#include "data/stores/brandhall_prefs.h"
#include "data/stores/file_store.h"
#include "data/update/installer_download.h"
#include "fonts.h"
#include "garage_app.h"
#include "platform/settings.h"
#include "screens/car/recalls_card.h"
#include "screens/car/section_parts.h"
#include "screens/car/upcoming_services.h"
#include "screens/car/vehicle_detail_page.h"
#include "screens/car_actions/mileage_dialog.h"
#include "screens/car_form/vehicle_form_page.h"
#include "screens/file_menus/backup_menu.h"
#include "screens/fuel_form/fuel_form_page.h"
#include "screens/garage/brand_garage_page.h"
#include "screens/garage/move_menu.h"
#include "screens/quick_add/quick_add.h"
#include "screens/schedule_form/schedule_item_form_page.h"
#include "screens/service_form/service_form_page.h"
#include "screens/start/brandhall_page.h"
#include "screens/start/garage_status.h"
#include "screens/start/reminders_panel.h"
#include "screens/start/sync_panel.h"
#include "screens/start/update_notice.h"
#include "support/fake_nhtsa.h"
#include "support/sample_garage.h"
#include "support/test_http_server.h"
#include "themes.h"
#include "widgets/controls/brand_app_bar.h"
#include "widgets/controls/choice_field.h"
#include "widgets/controls/date_field.h"
#include "widgets/controls/document_tile.h"
#include "widgets/controls/due_tile.h"
#include "widgets/controls/file_dialogs.h"
#include "widgets/controls/form_parts.h"
#include "widgets/controls/sheet_list.h"
#include "widgets/kit/navigator.h"
#include "widgets/style/palette_of.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <vector>

using namespace ulvek;

namespace {

// A 2019 Toyota Camry LE hybrid, as the fake decoder knows it.
const QString camryVin = QStringLiteral("4T1B11HK5KU000001");

// A garage and preferences of their own in a temporary folder.
SyncSetup offlineSync()
{
    // Both services share one loopback port that was free a moment ago, so a sync that did start
    // would be refused at once instead of reaching the network.
    const QUrl nowhere(QStringLiteral("http://127.0.0.1:%1").arg(test::TestHttpServer::unusedPort()));
    SyncSetup setup;
    setup.signIn.base = nowhere;
    setup.graph.base = nowhere;
    return setup;
}

// Members are built in the order written and destroyed in reverse, and later ones use earlier
// ones: root names the folders, settings serves prefs and theme, the database serves files and
// sync, and nhtsa gives lookup its endpoints. Keep that order when adding a member. Several
// lambdas hold this, so a Garage must stay where it was built.
struct Garage {
    QTemporaryDir root;
    Locations locations{root.filePath(QStringLiteral("Documents")), root.filePath(QStringLiteral("AppData")),
                        root.path()};
    SettingsStore settings{SettingsFolders{locations.documents, {}}, std::optional<SettingLock>{}};
    // With sample false the constructor below runs no query of its own, which leaves a moment for
    // a screen's spoil step to write the garage file before the frame is made.
    std::unique_ptr<AppDatabase> database = std::make_unique<AppDatabase>(AppDatabase::defaultConnection(locations));
    BrandhallPrefs prefs{[this](const QString& name) { return settings.load(name); },
                         [this](const QString& name, const QString& text) { return settings.save(name, text); }};
    FileStore files{*database, std::make_unique<FolderFiles>([this] {
                        return locations.documents + QStringLiteral("/garage_files");
                    })};
    ThemeChoice theme{[this](const QString& name) { return settings.load(name); },
                      [this](const QString& name, const QString& text) { return settings.save(name, text); }};
    // NHTSA on 127.0.0.1, knowing one car: no picture depends on the network.
    test::FakeNhtsa nhtsa;
    VehicleLookup lookup{nhtsa.endpoints()};
    // Never connected: the pictures set its status; its services are where nothing listens.
    SyncController sync{*database, settings, files.stored(), offlineSync()};

    // The car is made known to the fake decoder before the sample check, so an empty garage can
    // look it up too.
    explicit Garage(bool sample)
    {
        // The vin-differences screen types Corolla, 2018 and Gasoline against these answers and
        // throws when no difference comes of it, so the values here and there must stay apart.
        nhtsa.addVehicle(camryVin,
                         test::FakeNhtsa::Json{{"Make", "TOYOTA"},
                                               {"Model", "Camry"},
                                               {"ModelYear", "2019"},
                                               {"Trim", "LE"},
                                               {"FuelTypePrimary", "Gasoline"},
                                               {"ElectrificationLevel", "Strong HEV (Hybrid Electric Vehicle)"},
                                               {"DriveType", "FWD/Front-Wheel Drive"}});
        // The history ends today, as the screens count what is due from today.
        if (!sample)
            return;
        // The edit screens take at(0) of the first car's services, fill-ups and schedule items.
        // The seed must therefore leave that car at least one of each, or the tool stops with an
        // out-of-range error.
        const std::vector<Vehicle> cars =
            seedSampleGarage(*database, {.cars = 8, .recordsPerCar = 30}, QDate::currentDate());
        // Changes are stamped to the second and seeding may cross one, so which car changed last
        // depends on the moment: the first counts as opened last, and the start screen always begins
        // at its carmaker.
        prefs.lastVehicleId.set(cars.front().id);
    }
};

// Spins the event loop until the time is up instead of sleeping, so timers, layouts, coroutines
// and replies go on meanwhile. It lasts at least as long as asked, longer if a handler is slow;
// wait(0) handles no events at all.
void wait(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Searches the object tree below root, not root itself, and gives the first match or null. Windows
// that are children of root count too. Visible means shown along with its parents: a control
// scrolled out of the viewport is still found, while one on a hidden page is not. An empty matches
// accepts the first shown W.
template<class W>
W* findShown(QWidget& root, const std::function<bool(W*)>& matches = {})
{
    for (W* widget : root.findChildren<W*>()) {
        if (widget->isVisible() && (!matches || matches(widget)))
            return widget;
    }
    return nullptr;
}

void clickButton(QWidget& root, const QString& text)
{
    // A button that shows only an icon can be named by its tooltip. The whole text has to be
    // equal: "Update" does not find "Update now", which startSteeredUpdate() relies on when it
    // presses one after the other.
    auto* button =
        findShown<QAbstractButton>(root, [&](QAbstractButton* b) { return b->text() == text || b->toolTip() == text; });
    if (!button)
        throw std::runtime_error("no button " + text.toStdString());
    // A disabled button ignores click() without a word, so the picture would then show the state
    // before the press and no error would be raised.
    button->click();
}

// The sync panel over the start screen, sync standing as given.
void openSyncPanel(GarageApp& frame, SyncStatus status)
{
    // The status is set first, so the panel already finds it when the click opens it.
    frame.services().sync.status().set(std::move(status));
    auto* button = findShown<CloudSyncButton>(frame);
    if (!button)
        throw std::runtime_error("no sync button");
    button->click();
}

// The time is reckoned back from the moment of the call, 17 * 60 = 1020 seconds, so the age is the
// same in each run. Without the last two arguments the status carries no message and no damaged
// copy.
SyncStatus syncStatus(SyncState state, std::optional<QString> message = std::nullopt,
                      std::optional<CloudGarageDamaged> damaged = std::nullopt)
{
    // Seventeen minutes ago.
    return {state, DateTime::currentLocal().addSeconds(-17 * 60), std::move(message), std::move(damaged)};
}

// A carmaker's page pushed over the start screen, as a tap on its panel opens it.
void openCarmaker(GarageApp& frame, const char* brandId)
{
    const GarageServices& services = frame.services();
    const BrandPageFactory pages =
        brandGaragePageFactory(VehicleFormServices{services.database, services.lookup, services.files, services.prefs});
    // The page is only pushed here. Callers that go on to use something on it wait first, because
    // findShown() takes nothing that is not yet visible.
    frame.navigator().pushPage(pages(brandOf(QString::fromLatin1(brandId))));
}

// The car form for a new Toyota, over the carmaker's page.
VehicleFormPage& openCarForm(GarageApp& frame)
{
    // Each step is given time before the next, since the button exists only once the carmaker's
    // page is up and the form only after the press. The form is found in the frame's own widget
    // tree, so the returned reference is good no longer than the frame.
    openCarmaker(frame, "toyota");
    wait(300);
    clickButton(frame, QStringLiteral("Add a car"));
    wait(300);
    auto* form = findShown<VehicleFormPage>(frame);
    if (!form)
        throw std::runtime_error("no car form");
    return *form;
}

// Scrolls the form until the part is in view, as a person would before using it.
void scrollTo(VehicleFormPage& form, QWidget* part)
{
    // Leaves 24 pixels above or below the part. The short wait lets the scrolling settle, as a
    // drop-down or date picker opened next takes its place from where the part stands.
    form.scrollArea()->ensureWidgetVisible(part, 0, 24);
    wait(50);
}

// The due tiles of the garage's first car on a page of their own, in the schedule's section colour.
void openDueTiles(GarageApp& frame)
{
    AppDatabase& database = frame.services().database;
    struct Rows {
        std::vector<Vehicle> cars;
        std::vector<ScheduleItem> items;
        std::vector<ServiceRecord> services;
    };
    // All three tables are read in one job and copied out as plain rows. result() blocks this
    // thread without running the event loop, so the job must not need anything from the interface.
    const Rows rows = database
                          .run([](Executor& executor) {
                              return Rows{executor.selectAll<Vehicle>(), executor.selectAll<ScheduleItem>(),
                                          executor.selectAll<ServiceRecord>()};
                          })
                          .result();
    if (rows.cars.empty())
        throw std::runtime_error("no car for the due tiles");
    const Vehicle& car = rows.cars.front();
    std::vector<ScheduleItem> items;
    // The queries above return the rows of the whole garage. Without these two filters the other
    // cars' items and services would be reckoned against this car's odometer.
    for (const ScheduleItem& item : rows.items)
        if (item.vehicleId == car.id)
            items.push_back(item);
    std::vector<ServiceRecord> services;
    for (const ServiceRecord& service : rows.services)
        if (service.vehicleId == car.id)
            services.push_back(service);

    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new BrandAppBar(brandOf(car.brandId), carTitle(car)));
    auto* list = new QWidget;
    auto* tiles = new QVBoxLayout(list);
    tiles->setContentsMargins(16, 16, 16, 16);
    tiles->setSpacing(DueTile::spacing);
    for (const DueInfo& info : dueList(items, services, car.odometer))
        tiles->addWidget(new DueTile(info, {}, {}));
    // Takes up the spare height, so a short list stays at the top instead of spreading over the
    // page.
    tiles->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(new SectionTint(&Palette::scheduleTint, list));
    // setWidget() turns background filling on for the widget it is given, so this has to come
    // after it. With the viewport cleared as well, the page's own background shows behind the
    // tiles.
    scroll->widget()->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    frame.navigator().pushPage(page);
}

// A few answers the sample garage lacks, on the first car: a mileage reminder that is due, a
// warranty, documents of the car and of a service, and a repair item.
Vehicle dressFirstCar(AppDatabase& database)
{
    // Needs a garage that holds at least one car. The changes are made in one transaction, so the
    // car is either dressed completely or left as it was. Only rows are written: no file stands
    // behind the documents.
    return database
        .transaction([](Executor& executor) {
            Vehicle car = executor.selectAll<Vehicle>().front();
            const std::vector<ServiceRecord> services = executor.selectAll<ServiceRecord>();
            const DateTime now = DateTime::currentLocal();
            const SqlValue carId[] = {car.id};
            executor.update(VehiclesCompanion{.vin = QStringLiteral("JTMRWRFV5MD000001"),
                                              .engine = QStringLiteral("2.5L 4-cylinder hybrid"),
                                              .fuelType = QStringLiteral("Hybrid"),
                                              .licensePlate = QStringLiteral("8KRT512"),
                                              .mileageReminder = QStringLiteral("weekly")},
                            "id = ?", carId);
            // Stops at the car's first service. Without the break each of its services would get
            // the warranty and a receipt of its own.
            for (const ServiceRecord& service : services) {
                if (service.vehicleId != car.id)
                    continue;
                const SqlValue serviceId[] = {service.id};
                // The tags in the advisor's name make it visible whether the page prints recorded
                // text as it stands or reads it as rich text. The warranty ends 200 * 86400 =
                // 17,280,000 seconds from now, 200 days, so it is still running whenever the
                // picture is taken.
                executor.update(ServiceRecordsCompanion{.advisor = QStringLiteral("Dana <b>Ortiz</b>"),
                                                        .warrantyEnd = now.addSeconds(200 * 86400)},
                                "id = ?", serviceId);
                executor.insert(DocumentsCompanion::insert(
                    car.id, QStringLiteral("Receipt"), QStringLiteral("Invoice 2291"),
                    QStringLiteral("invoice-2291.pdf"), QStringLiteral("invoice-2291.pdf"), {}, service.id, 48211));
                break;
            }
            // This document and the next leave the service empty and so belong to the car alone,
            // while the receipt above names its service.
            executor.insert(DocumentsCompanion::insert(car.id, QStringLiteral("Registration"),
                                                       QStringLiteral("Registration 2026"), QStringLiteral("reg.pdf"),
                                                       QStringLiteral("reg.pdf"), {}, {}, 182044));
            executor.insert(DocumentsCompanion::insert(car.id, QStringLiteral("Insurance"),
                                                       QStringLiteral("Insurance card"), QStringLiteral("ins.jpg"),
                                                       QStringLiteral("ins.jpg"), {}, {}, 1200344));
            executor.insert(ScheduleItemsCompanion::insert(car.id, QStringLiteral("Check engine light"),
                                                           QStringLiteral("Repair"), {}, std::optional<qint64>(1)));
            // Read again, because the copy at the top still holds the row as it was before the
            // update.
            return executor.selectAll<Vehicle>().front();
        })
        .result();
}

// Recalls as NHTSA sends them, so the card can be looked at with a list.
const char* cannedRecalls = R"({"Count":2,"Message":"Results returned successfully","results":[
 {"Manufacturer":"Toyota","NHTSACampaignNumber":"24V123000","parkIt":true,"parkOutSide":false,
  "ReportReceivedDate":"12/03/2024","Component":"AIR BAGS:FRONTAL:PASSENGER SIDE","Summary":"The passenger <b>air bag</b> may not deploy.",
  "Consequence":"An air bag that does not deploy increases the risk of injury.","Remedy":"Dealers will replace the sensor, free of charge.",
  "ModelYear":"2021","Make":"TOYOTA","Model":"RAV4 HYBRID"},
 {"Manufacturer":"Toyota","NHTSACampaignNumber":"","parkIt":false,"parkOutSide":false,
  "ReportReceivedDate":"","Component":"","Summary":"","Consequence":"","Remedy":"",
  "ModelYear":"2021","Make":"TOYOTA","Model":"RAV4 HYBRID"}]})";

// A car page's options over the frame's own services.
VehicleDetailOptions carOptions(GarageApp& frame)
{
    VehicleDetailOptions options;
    // These are pointers into the frame's services, not copies, so a page made with them must not
    // outlive those services.
    options.lookup = &frame.services().lookup;
    options.files = &frame.services().files;
    return options;
}

// The car page of the garage's first car, scrolled until the named section is at the top.
void openCar(GarageApp& frame, const char* section = nullptr, bool withRecalls = false)
{
    AppDatabase& database = frame.services().database;
    const Vehicle car = dressFirstCar(database);
    if (withRecalls) {
        frame.services().lookup.fetch = [](QUrl) -> QCoro::Task<QString> {
            co_return QString::fromUtf8(cannedRecalls);
        };
    }
    auto* page = new VehicleDetailPage(brandOf(car.brandId), car.id, database, carOptions(frame));
    frame.navigator().pushPage(page);
    wait(300);
    if (withRecalls) {
        // The check answers through the event loop, so the tiles are there only after the wait.
        // The first is then expanded to show its text, and the last wait gives it time to grow
        // before the section's position is measured below.
        page->recalls()->check();
        wait(300);
        if (!page->recalls()->tiles().isEmpty())
            page->recalls()->tiles().front()->setExpanded(true);
        wait(100);
    }
    if (section) {
        auto* target = page->findChild<QWidget*>(QString::fromLatin1(section));
        if (!target)
            throw std::runtime_error(std::string("no section ") + section);
        // Measured inside the scrolled content, so the present scroll position does not matter. A
        // section at 900 gives 892 and stands 8 pixels below the top edge. The scroll bar keeps
        // the value in its range: 5 gives -3 and becomes 0, and a section near the end stops at
        // the maximum, lower in the view.
        const int top = target->mapTo(page->scrollArea()->widget(), QPoint(0, 0)).y();
        page->scrollArea()->verticalScrollBar()->setValue(top - 8);
    }
}

// A car with nothing recorded yet.
void openEmptyCar(GarageApp& frame, const char* section = nullptr)
{
    AppDatabase& database = frame.services().database;
    // Each call adds another car and opens the page by the new car's id, so it works in an empty
    // garage and does not depend on what an earlier picture left there.
    const Vehicle car =
        database.addVehicle({.brandId = QStringLiteral("honda"), .model = QStringLiteral("Fit")}).result();
    auto* page = new VehicleDetailPage(brandOf(car.brandId), car.id, database, carOptions(frame));
    frame.navigator().pushPage(page);
    wait(300);
    if (section) {
        auto* target = page->findChild<QWidget*>(QString::fromLatin1(section));
        // A section that is missing leaves the page at its top here, where openCar() throws.
        if (target)
            page->scrollArea()->verticalScrollBar()->setValue(
                target->mapTo(page->scrollArea()->widget(), QPoint(0, 0)).y() - 8);
    }
}

// Without installable the offer has neither installer nor checksum. With it both are filled in,
// yet SteeredInstall::run() takes the offer without reading it, so pressing through the update
// downloads nothing.
NewVersion sampleOffer(bool installable)
{
    NewVersion offer{QStringLiteral("1.0.2"),
                     QStringLiteral("1.0.2"),
                     std::nullopt,
                     std::nullopt,
                     QStringLiteral("https://velstrand.app/ulvek/1.0.2"),
                     QStringLiteral("Faster start and clearer due tiles.")};
    if (installable) {
        offer.installer = QUrl(QStringLiteral("https://download.velstrand.app/Ulvek-Setup-1.0.2.exe"));
        offer.sha256 = QString(64, QLatin1Char('0'));
    }
    return offer;
}

// An install that goes as far as the picture needs: it reports what it is told and fails when told.
struct SteeredInstall {
    // run() stores the progress callback here and then waits on finish. The screens call progress
    // to move the picture along and fail() to end the wait; failure carries the error from fail()
    // back into the waiting coroutine.
    InstallProgress progress;
    std::shared_ptr<QPromise<void>> finish;
    std::exception_ptr failure;

    // The notice is handed run() as a plain function, so the state it shares with the screens has
    // to be found from anywhere. There is room for one install: a new run replaces the stored
    // promise, so the one before must have been ended first, as the picture loop does.
    static SteeredInstall& current()
    {
        static SteeredInstall install;
        return install;
    }
    static QCoro::Task<> run(NewVersion, InstallProgress progress)
    {
        SteeredInstall& install = current();
        install.progress = std::move(progress);
        // fail() leaves its error behind and is called after each picture, so a new run clears it
        // before it waits.
        install.failure = {};
        // The coroutine keeps a share of its own, so the promise lives through the wait even if
        // the stored pointer is replaced.
        auto finish = std::make_shared<QPromise<void>>();
        finish->start();
        install.finish = finish;
        // Stands still here until fail() finishes the promise, which keeps the progress picture
        // from moving on by itself. A null error passed to fail() would let the install end
        // without a failure.
        co_await finish->future();
        if (install.failure)
            std::rethrow_exception(install.failure);
    }
    void fail(std::exception_ptr error)
    {
        // The error is stored before the promise is finished, because the resumed coroutine reads
        // it. The call does no harm when no install was ever started or the last one has ended:
        // after the update-failed screen the picture loop calls it again, and by then the wait in
        // between has let the coroutine take its own error.
        failure = error;
        if (finish && !finish->future().isFinished())
            finish->finish();
    }
};

// The start screen's notice as it is where updates install themselves, offering an installable update.
void offerInstallableUpdate(GarageApp& frame)
{
    auto* slot = frame.findChild<QWidget*>(QStringLiteral("updateNoticeSlot"));
    if (!slot)
        throw std::runtime_error("no update notice slot");
    // The notice the frame made for itself is deleted at once, otherwise two would stand in the
    // slot and both would follow the same offer.
    qDeleteAll(slot->findChildren<NewVersionNotice*>());
    UpdateNoticeOptions options;
    options.autoUpdate = true;
    options.install = &SteeredInstall::run;
    // Does nothing, so an update that gets as far as asking the program to quit does not end the
    // tool before its picture is taken.
    options.quit = [] {};
    slot->layout()->addWidget(new NewVersionNotice(newVersion(), unfinishedUpdate(), std::move(options)));
    // This value belongs to the whole program, not to the frame, so it outlives the picture; the
    // loop in run() clears it before the next frame is made.
    newVersion().set(sampleOffer(true));
}

void startSteeredUpdate(GarageApp& frame)
{
    // Goes through the notice, its question and the answer. Only after the last press has
    // SteeredInstall::run() stored this frame's progress callback, so a screen may call progress
    // once this has returned, not before.
    offerInstallableUpdate(frame);
    wait(100);
    clickButton(frame, QStringLiteral("Update now"));
    wait(300);
    clickButton(frame, QStringLiteral("Update"));
    wait(300);
}

// The car-removed state, as a page that is not the top route keeps it: here under an open menu, put
// out of the picture.
void openRemovedCar(GarageApp& frame)
{
    AppDatabase& database = frame.services().database;
    const Vehicle car =
        database.addVehicle({.brandId = QStringLiteral("honda"), .model = QStringLiteral("Fit")}).result();
    frame.navigator().pushPage(new VehicleDetailPage(brandOf(car.brandId), car.id, database, carOptions(frame)));
    wait(300);
    // While the menu is open the car's page is not the top route, so it stays in place when its
    // car goes. The object name is what picture() looks for to leave the menu out, and the two
    // must agree. The position alone would not do, since popups are kept inside the screen, which
    // ends well before 4000.
    auto* cover = new QMenu(&frame);
    cover->setObjectName(QStringLiteral("outOfPicture"));
    cover->addAction(QStringLiteral("Cover"));
    frame.navigator().pushMenu(cover, QPoint(4000, 4000));
    // Returns once the row is deleted, without running the event loop. The page hears of it in the
    // wait that follows open.
    database.deleteVehicle(car.id).waitForFinished();
}

// The first car of the garage with its schedule items and services.
struct CarRows {
    Vehicle car;
    std::vector<ScheduleItem> items;
    std::vector<ServiceRecord> services;
};
// Throws for an empty garage, so the forms built on it can count on a car.
CarRows firstCar(AppDatabase& database)
{
    return database
        .run([](Executor& executor) {
            const std::vector<Vehicle> cars = executor.selectAll<Vehicle>();
            if (cars.empty())
                throw std::runtime_error("no car in the garage");
            const std::vector<SqlValue> id{cars.front().id};
            // The order decides what at(0) means to the callers: the item whose title sorts first,
            // and the latest service.
            return CarRows{cars.front(), executor.select<ScheduleItem>("WHERE vehicle_id = ? ORDER BY title", id),
                           executor.select<ServiceRecord>("WHERE vehicle_id = ? ORDER BY service_date DESC", id)};
        })
        .result();
}

// The service form of the garage's first car: a new service with two receipts waiting, or its latest
// service with an attached receipt and photo.
ServiceFormPage& openServiceForm(GarageApp& frame, bool editing)
{
    const GarageServices& services = frame.services();
    const CarRows rows = firstCar(services.database);
    std::optional<ServiceRecord> record;
    if (editing) {
        // Throws when the car has no service, so an empty form cannot be saved under the edit
        // screen's name.
        record = rows.services.at(0);
        // The documents are written before the form is made, so they are there when it loads the
        // service's attachments. The record is captured by copy, and this thread waits for the job
        // to end.
        services.database
            .run([record](Executor& executor) {
                // Once per garage: the wide and the narrow picture share it.
                if (!executor.select<Document>("WHERE service_id = ?", std::vector<SqlValue>{record->id}).empty())
                    return;
                executor.insert(DocumentsCompanion::insert(
                    record->vehicleId, QStringLiteral("Receipt"), QStringLiteral("Dealer invoice"),
                    QStringLiteral("aaaa1111-invoice.pdf"), QStringLiteral("invoice 2026-03.pdf"), {},
                    std::optional<QString>(record->id), qint64(245760)));
                executor.insert(
                    DocumentsCompanion::insert(record->vehicleId, QStringLiteral("Photo"),
                                               QStringLiteral("Worn pads, a very long name that does not fit"),
                                               QStringLiteral("bbbb2222-pads.jpg"), QStringLiteral("pads.jpg"), {},
                                               std::optional<QString>(record->id), qint64(1843200)));
            })
            .waitForFinished();
    }
    // Answers at once with two paths, so attach() goes on without a file dialog, which would wait
    // for a person.
    const FilePicker pick = [](QWidget*) -> QCoro::Task<QStringList> {
        co_return QStringList{QStringLiteral("/picked/oil change receipt.pdf"), QStringLiteral("/picked/odometer.jpg")};
    };
    auto* form = new ServiceFormPage(rows.car, brandOf(rows.car.brandId), rows.items, std::nullopt, record,
                                     {services.database, services.files, pick});
    frame.navigator().pushPage(form);
    wait(300);
    // Only a new service is filled in and given picked files; an edited one keeps its own title
    // and shows the documents stored above.
    if (!editing) {
        form->titleField()->setText(QStringLiteral("Oil change"));
        form->attach();
    }
    return *form;
}

// The fill-up form of the garage's first car, new or over its latest fill-up.
FuelFormPage& openFuelForm(GarageApp& frame, bool editing)
{
    const GarageServices& services = frame.services();
    const CarRows rows = firstCar(services.database);
    std::optional<FuelEntry> entry;
    if (editing) {
        // The query sorts the newest fill-up first and takes one row. at(0) throws when there is
        // none, instead of passing an empty entry on, which would open the form for a new fill-up.
        entry = services.database
                    .run([id = rows.car.id](Executor& executor) {
                        return executor.select<FuelEntry>("WHERE vehicle_id = ? ORDER BY fill_date DESC LIMIT 1",
                                                          std::vector<SqlValue>{id});
                    })
                    .result()
                    .at(0);
    }
    auto* form = new FuelFormPage(rows.car, brandOf(rows.car.brandId), entry, {services.database});
    frame.navigator().pushPage(form);
    wait(300);
    return *form;
}

// The schedule item form of the garage's first car, new or over its first item.
ScheduleItemFormPage& openScheduleForm(GarageApp& frame, bool editing)
{
    const GarageServices& services = frame.services();
    const CarRows rows = firstCar(services.database);
    std::optional<ScheduleItem> item;
    // Items come sorted by title, so the same one is shown each time as long as the seed's titles
    // do not change.
    if (editing)
        item = rows.items.at(0);
    auto* form = new ScheduleItemFormPage(rows.car, brandOf(rows.car.brandId), item, {services.database});
    frame.navigator().pushPage(form);
    wait(300);
    return *form;
}

// Quick add's choice sheet, opened by its button in the narrow layout; the wide layout offers no button,
// so there the same flow is started from the start screen itself.
void openQuickAdd(GarageApp& frame)
{
    if (auto* button = findShown<QuickAddButton>(frame)) {
        button->click();
        return;
    }
    // The front route is the bottom of the stack, where the start screen stands whatever has been
    // pushed above it. Its list of cars is checked because the sheet is built from it; the wait
    // before open gives it time to load.
    auto* start = qobject_cast<BrandhallPage*>(frame.navigator().routes().front()->widget());
    if (!start || !start->vehicles())
        throw std::runtime_error("no start screen with cars");
    const GarageServices& services = frame.services();
    quickAdd(start, {services.database, services.prefs, services.files}, *start->vehicles());
}

// The "Which car?" sheet that follows a choice.
void openQuickAddCars(GarageApp& frame)
{
    openQuickAdd(frame);
    wait(300);
    auto* choices = findShown<SheetList>(frame);
    if (!choices || choices->rows().isEmpty())
        throw std::runtime_error("no quick add sheet");
    // Whichever choice stands first is taken; the picture is of the step after it.
    choices->rows().front()->click();
}

BackupMenu& backupMenuOf(GarageApp& frame)
{
    auto* menu = findShown<BackupMenu>(frame);
    if (!menu)
        throw std::runtime_error("no backup menu");
    return *menu;
}

// The restore's question over the start screen, sync standing as given; a picked file that is never
// restored, as the question is not answered.
void askToRestore(GarageApp& frame, SyncStatus status)
{
    frame.services().sync.status().set(std::move(status));
    // Set before the menu is told to restore, so no file dialog opens. The replacement is not
    // taken back and holds for the rest of the run.
    pickBackupFile() = [](QWidget*) -> QCoro::Task<std::optional<QString>> {
        co_return QStringLiteral("/picked/Ulvek backup 2026-12-01.zip");
    };
    backupMenuOf(frame).choose(QStringLiteral("restore"));
}

// The start screen's carousel stopped part of the way to the next carmaker, as a swipe shows it.
void standMidTurn(GarageApp& frame)
{
    auto* home = findShown<BrandhallPage>(frame);
    if (!home || !home->carousel()->model().page())
        throw std::runtime_error("no carousel in view");
    // Adds four tenths of a turn to the page it stands on: from page 2 it stops at 2.4, with parts
    // of both carmakers in view. The page is empty while the carousel has none, hence the check.
    home->carousel()->setPage(*home->carousel()->model().page() + 0.4);
}

// The name is both what the command line asks for and the start of the file name, so two screens
// of the same name would write over each other. spoil runs once for a garage, but open runs for
// each theme and size on the same garage: what it changes there is still in place for the next
// picture.
struct Screen {
    const char* name;
    bool sample;
    // Brings the frame from its start screen to what is to be shown.
    std::function<void(GarageApp&)> open;
    // Spoils the garage's file before the frame opens it.
    std::function<void(const Locations&)> spoil = {};
};

// A garage file that is no database: the start screen says it could not be opened.
void writeTextGarage(const Locations& locations)
{
    // The folder may not exist yet, as nothing needs to have written to the garage by then.
    QDir().mkpath(locations.documents);
    QFile file(locations.documents + QStringLiteral("/garage.sqlite"));
    if (!file.open(QIODevice::WriteOnly) || file.write("not a garage\n") < 0)
        throw std::runtime_error("could not write the spoilt garage file");
}

// The list is built at the first call and kept. Its order is the order in which the pictures are
// made and --list prints.
const std::vector<Screen>& screens()
{
    static const std::vector<Screen> list{
        {"start", true, {}},
        {"start-turning", true, standMidTurn},
        {"start-empty", false, {}},
        {"start-unopenable", false, {}, writeTextGarage},
        {"about", true, [](GarageApp& frame) { clickButton(frame, QStringLiteral("About Ulvek")); }},
        {"licenses", true,
         [](GarageApp& frame) {
             clickButton(frame, QStringLiteral("About Ulvek"));
             // The licenses button belongs to what the first press opens, so that has to be on the
             // screen before the button can be found.
             wait(50);
             clickButton(frame, QStringLiteral("View licenses"));
         }},
        {"sync-off", true, [](GarageApp& frame) { openSyncPanel(frame, syncOff); }},
        {"sync-syncing", true, [](GarageApp& frame) { openSyncPanel(frame, syncStatus(SyncState::syncing)); }},
        {"sync-up-to-date", true, [](GarageApp& frame) { openSyncPanel(frame, syncStatus(SyncState::upToDate)); }},
        {"sync-sign-in", true, [](GarageApp& frame) { openSyncPanel(frame, syncStatus(SyncState::signInNeeded)); }},
        {"sync-failed", true, [](GarageApp& frame) { openSyncPanel(frame, syncStatus(SyncState::failed)); }},
        {"sync-failed-timeout", true,
         [](GarageApp& frame) {
             openSyncPanel(frame, syncStatus(SyncState::failed, QString::fromLatin1(cloudTimedOutMessage)));
         }},
        {"sync-damaged", true,
         [](GarageApp& frame) {
             openSyncPanel(frame,
                           syncStatus(SyncState::failed, QString::fromLatin1(cloudDamagedMessage),
                                      CloudGarageDamaged("not a garage", QStringLiteral("\"1\""))));
         }},
        {"sync-replace-confirm", true,
         [](GarageApp& frame) {
             openSyncPanel(frame,
                           syncStatus(SyncState::failed, QString::fromLatin1(cloudDamagedMessage),
                                      CloudGarageDamaged("not a garage", QStringLiteral("\"1\""))));
             wait(50);
             clickButton(frame, QStringLiteral("Replace OneDrive copy"));
         }},
        {"backup-menu", true, [](GarageApp& frame) { backupMenuOf(frame).click(); }},
        {"restore-confirm", true, [](GarageApp& frame) { askToRestore(frame, syncOff); }},
        {"restore-confirm-synced", true,
         [](GarageApp& frame) { askToRestore(frame, syncStatus(SyncState::upToDate)); }},
        {"theme-menu", true,
         [](GarageApp& frame) {
             // Matched by the beginning only, as the rest of the tooltip is left open and the
             // button has to be found under whichever theme was asked for.
             auto* button = findShown<QAbstractButton>(
                 frame, [](QAbstractButton* b) { return b->toolTip().startsWith(QStringLiteral("Theme: ")); });
             if (!button)
                 throw std::runtime_error("no theme menu");
             button->click();
         }},
        {"reminders", true,
         [](GarageApp& frame) {
             auto* strip = findShown<GarageStatus>(frame);
             if (!strip)
                 throw std::runtime_error("no status strip");
             strip->box()->click();
         }},
        {"reminders-empty", false,
         [](GarageApp& frame) {
             auto* strip = findShown<GarageStatus>(frame);
             if (!strip)
                 throw std::runtime_error("no status strip");
             strip->box()->click();
         }},
        {"carmaker", true, [](GarageApp& frame) { openCarmaker(frame, "toyota"); }},
        {"carmaker-empty", true, [](GarageApp& frame) { openCarmaker(frame, "jeep"); }},
        {"carmaker-menu", true,
         [](GarageApp& frame) {
             openCarmaker(frame, "toyota");
             wait(300);
             auto* button = findShown<MoveMenu>(frame);
             if (!button)
                 throw std::runtime_error("no move menu");
             button->click();
         }},
        {"due-tiles", true, openDueTiles},
        {"car", true, [](GarageApp& frame) { openCar(frame); }},
        {"car-details", true, [](GarageApp& frame) { openCar(frame, "mileageReminderBar"); }},
        {"car-recalls", true, [](GarageApp& frame) { openCar(frame, "recallsCard", true); }},
        {"car-upcoming", true, [](GarageApp& frame) { openCar(frame, "upcomingServices"); }},
        {"car-mileage", true, [](GarageApp& frame) { openCar(frame, "mileageHistory"); }},
        {"car-fuel", true, [](GarageApp& frame) { openCar(frame, "fuelAndCosts"); }},
        {"car-documents", true, [](GarageApp& frame) { openCar(frame, "documentsSection"); }},
        {"car-services", true, [](GarageApp& frame) { openCar(frame, "serviceHistory"); }},
        {"car-reminder-menu", true,
         [](GarageApp& frame) {
             openCar(frame, "mileageReminderBar");
             // The button would be found even outside the viewport. It is scrolled into view so
             // that the menu opens beside something the picture shows.
             clickButton(frame, QStringLiteral("How often to remind you"));
         }},
        {"car-export-menu", true,
         [](GarageApp& frame) {
             openCar(frame);
             clickButton(frame, QStringLiteral("Export"));
         }},
        {"car-empty", false, [](GarageApp& frame) { openEmptyCar(frame); }},
        {"car-empty-lower", false, [](GarageApp& frame) { openEmptyCar(frame, "upcomingServices"); }},
        {"car-removed", false, openRemovedCar},
        {"car-starter-added", false,
         [](GarageApp& frame) {
             // The starter button is looked for on the page of a car without a schedule; the wait
             // afterwards lets the added items reach the page.
             openEmptyCar(frame, "upcomingServices");
             clickButton(frame, QStringLiteral("Use the starter schedule"));
             wait(300);
         }},
        {"car-clear-schedule", true,
         [](GarageApp& frame) {
             openCar(frame, "upcomingServices");
             auto* page = findShown<VehicleDetailPage>(frame);
             if (!page)
                 throw std::runtime_error("no car page");
             QMenu* menu = page->upcoming()->openMoreMenu();
             // Triggering an action from code does not close its menu. It is closed by hand, or
             // picture() would draw it over what the action opened.
             menu->actions().front()->trigger();
             menu->close();
         }},
        {"update-download", true, [](GarageApp&) { newVersion().set(sampleOffer(false)); }},
        {"update-now", true, offerInstallableUpdate},
        {"update-confirm", true,
         [](GarageApp& frame) {
             offerInstallableUpdate(frame);
             wait(100);
             clickButton(frame, QStringLiteral("Update now"));
         }},
        {"update-progress", true,
         [](GarageApp& frame) {
             startSteeredUpdate(frame);
             SteeredInstall::current().progress(0.42);
         }},
        {"update-ready", true,
         [](GarageApp& frame) {
             startSteeredUpdate(frame);
             SteeredInstall::current().progress(std::nullopt);
         }},
        {"update-failed", true,
         [](GarageApp& frame) {
             startSteeredUpdate(frame);
             // The error travels through the coroutine: fail() stores it, the wait after open
             // resumes run(), and its rethrow brings it to the notice as a failed install would.
             SteeredInstall::current().fail(
                 std::make_exception_ptr(UpdateFailed(QString::fromUtf8(updateMessages::badSignature))));
         }},
        {"update-unfinished", true, [](GarageApp&) { unfinishedUpdate().set(QStringLiteral("1.0.2")); }},
        {"car-form", true,
         [](GarageApp& frame) {
             openCarmaker(frame, "toyota");
             wait(300);
             clickButton(frame, QStringLiteral("Add a car"));
         }},
        {"car-form-errors", true,
         [](GarageApp& frame) {
             openCarForm(frame);
             clickButton(frame, QStringLiteral("Park it in the garage"));
         }},
        {"car-form-dropdown", true,
         [](GarageApp& frame) {
             VehicleFormPage& form = openCarForm(frame);
             QComboBox* fuel = form.fuelTypeField()->combo();
             // The field must be in view before its list opens, because the list takes its place
             // from the field. picture() then draws it as a popup.
             scrollTo(form, fuel);
             fuel->showPopup();
         }},
        {"date-picker", true,
         [](GarageApp& frame) {
             VehicleFormPage& form = openCarForm(frame);
             scrollTo(form, form.purchaseDateField());
             form.purchaseDateField()->pick();
         }},
        {"vin-differences", true,
         [](GarageApp& frame) {
             VehicleFormPage& form = openCarForm(frame);
             form.vinField()->setText(camryVin);
             // Filled in before the look-up so that its answers have something to disagree with:
             // Corolla against Camry, 2018 against 2019.
             form.modelField()->setText(QStringLiteral("Corolla"));
             form.yearField()->setText(QStringLiteral("2018"));
             form.fuelTypeField()->setValue(QStringLiteral("Gasoline"));
             form.lookUpButton()->click();
             QElapsedTimer clock;
             clock.start();
             // The look-up goes on only while the event loop runs, so the loop waits in short
             // turns of 20 milliseconds and ends soon after the answer. After ten seconds it gives
             // up, and the check below turns an empty result into an error.
             while (form.isLookingUp() && clock.elapsed() < 10000)
                 wait(20);
             if (form.differences().empty())
                 throw std::runtime_error("the look-up found no differences");
             // The card gets its place in the form first; scrolling earlier could aim at a
             // position it does not keep.
             wait(50);
             scrollTo(form, form.differencesCard());
         }},
        {"service-form", true, [](GarageApp& frame) { openServiceForm(frame, false); }},
        {"service-form-errors", true,
         [](GarageApp& frame) {
             ServiceFormPage& form = openServiceForm(frame, false);
             // The opened form already has "Oil change" as its title, so it has to be emptied for
             // the missing title to show. A cost with two decimal points is no number.
             form.titleField()->setText(QString());
             form.costField()->setText(QStringLiteral("12.3.4"));
             form.saveService();
         }},
        {"service-form-receipts", true,
         [](GarageApp& frame) {
             ServiceFormPage& form = openServiceForm(frame, false);
             // The attached receipts change the form's length. They get time to appear before the
             // form is scrolled to the button, or it could move away again.
             wait(100);
             form.scrollArea()->ensureWidgetVisible(form.attachButton(), 0, 24);
         }},
        {"service-form-edit", true,
         [](GarageApp& frame) {
             ServiceFormPage& form = openServiceForm(frame, true);
             // The stored attachments have to be loaded before the scrolling, as they change where
             // the button stands.
             wait(300);
             form.scrollArea()->ensureWidgetVisible(form.attachButton(), 0, 24);
         }},
        {"fuel-form", true,
         [](GarageApp& frame) {
             FuelFormPage& form = openFuelForm(frame, false);
             form.gallonsField()->setText(QStringLiteral("11.42"));
             form.costField()->setText(QStringLiteral("41.20"));
         }},
        {"fuel-form-errors", true,
         [](GarageApp& frame) {
             FuelFormPage& form = openFuelForm(frame, false);
             // Four digits after the comma make this neither a grouped thousand, as 1,234 would
             // be, nor an amount with two decimals.
             form.costField()->setText(QStringLiteral("1,2345"));
             form.saveFill();
         }},
        {"fuel-form-edit", true, [](GarageApp& frame) { openFuelForm(frame, true); }},
        {"schedule-form", true, [](GarageApp& frame) { openScheduleForm(frame, false); }},
        {"schedule-form-errors", true,
         [](GarageApp& frame) {
             ScheduleItemFormPage& form = openScheduleForm(frame, false);
             form.lastMilesField()->setText(QStringLiteral("2000001"));
             form.saveItem();
         }},
        {"schedule-form-edit", true, [](GarageApp& frame) { openScheduleForm(frame, true); }},
        {"mileage-dialog", true,
         [](GarageApp& frame) {
             // The number in the dialog is the first car's own; the carmaker's page behind it is
             // only the background.
             const CarRows rows = firstCar(frame.services().database);
             openCarmaker(frame, "toyota");
             wait(300);
             frame.navigator().pushDialog(makeMileageDialog(rows.car.odometer));
         }},
        {"mileage-dialog-error", true,
         [](GarageApp& frame) {
             openCarmaker(frame, "toyota");
             wait(300);
             frame.navigator().pushDialog(makeMileageDialog(2'000'001));
             wait(100);
             clickButton(frame, QStringLiteral("Save"));
         }},
        {"quick-add", true, openQuickAdd},
        {"quick-add-cars", true, openQuickAddCars},
        {"document-dialog", true,
         [](GarageApp& frame) {
             ServiceFormPage& form = openServiceForm(frame, true);
             wait(300);
             // The tile is there only once the form has loaded its documents, hence the wait
             // above.
             auto* tile = form.attachmentsList()->findChild<DocumentTile*>();
             if (!tile)
                 throw std::runtime_error("no document tile");
             tile->rename();
         }},
    };
    return list;
}

// The open popups: menus and the lists of drop-downs.
std::vector<QWidget*> openPopups()
{
    std::vector<QWidget*> popups;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // The type must be Popup exactly, which leaves out the frame itself, dialogs and tooltips.
        // Top-level windows of the whole program are looked at, not only those of one frame.
        if (top->isVisible() && top->windowType() == Qt::Popup)
            popups.push_back(top);
    }
    return popups;
}

// The frame with any open popup drawn where it stands, as a person would see them together.
QImage picture(GarageApp& frame)
{
    // grab() draws the frame and the widgets inside it, but not windows of their own, so popups
    // are painted on afterwards. A popup at 300, 120 on a screen where the frame's content begins
    // at 10, 10 is drawn at 290, 110; what reaches past the frame's edge is cut off. Positions are
    // in logical pixels at any pixel ratio.
    QImage image = frame.grab().toImage();
    QPainter painter(&image);
    for (QWidget* popup : openPopups()) {
        // A popup that only holds a page in its state is left out.
        if (popup->objectName() != QLatin1String("outOfPicture"))
            painter.drawPixmap(frame.mapFromGlobal(popup->pos()), popup->grab());
    }
    return image;
}

// Measured in logical pixels: with --dpr 2 the wide picture comes out at 2560 x 1440. The name
// becomes part of the file name.
struct Size {
    const char* name;
    QSize size;
};
const Size wide{"wide", {1280, 720}};
const Size narrow{"narrow", {390, 844}};

// The device pixel ratio asked for with --dpr (1 when not asked); none when the value is no ratio.
std::optional<double> requestedRatio(int argc, char** argv)
{
    // Looks only at an option with a value behind it. A --dpr at the very end therefore gives 1
    // here and is turned down as an unknown option in run(). The first --dpr counts, and later
    // ones are passed over.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--dpr") != 0)
            continue;
        bool number = false;
        const double ratio = QByteArray(argv[i + 1]).toDouble(&number);
        // Written as a negated range so that "nan", which does parse as a number, is turned down
        // as well: each comparison with it is false. 2 is accepted, 0.5 and 5 are not.
        if (!number || !(ratio >= 1 && ratio <= 4))
            return std::nullopt;
        return ratio;
    }
    return 1.0;
}

// Gives the exit code: 0 when pictures were written or the names listed, 1 when a picture could
// not be saved, 2 when the arguments ask for something that does not exist.
int run(const QStringList& arguments, double ratio)
{
    QString out = QStringLiteral("screens");
    QStringList themeNames;
    std::vector<Size> sizes{wide, narrow};
    QStringList wanted;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // An option that needs a value but stands last matches none of its branches and falls
        // through to the unknown option message. Otherwise ++i steps over the value, so it is not
        // taken for a screen's name.
        const bool hasValue = i + 1 < arguments.size();
        if (argument == QLatin1String("--out") && hasValue) {
            out = arguments[++i];
        } else if (argument == QLatin1String("--theme") && hasValue) {
            themeNames << arguments[++i];
        } else if (argument == QLatin1String("--size") && hasValue) {
            const QString size = arguments[++i];
            // A size other than wide or narrow gives both.
            sizes = size == QLatin1String("wide") ? std::vector<Size>{wide}
                : size == QLatin1String("narrow") ? std::vector<Size>{narrow}
                                                  : std::vector<Size>{wide, narrow};
        } else if (argument == QLatin1String("--dpr") && hasValue) {
            ++i; // read before the screen was made
        } else if (argument == QLatin1String("--list")) {
            // Ends right here, so arguments after --list are not looked at and nothing is
            // rendered.
            for (const Screen& screen : screens())
                std::printf("%s\n", screen.name);
            return 0;
        } else if (argument.startsWith(QLatin1String("--"))) {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(argument));
            return 2;
        } else {
            wanted << argument;
        }
    }
    if (themeNames.isEmpty())
        themeNames << QStringLiteral("Dark");
    // "all" wins wherever it stands among the names and replaces the others, so no theme is
    // rendered twice because of it.
    if (themeNames.contains(QLatin1String("all"))) {
        themeNames.clear();
        for (const NamedPalette& theme : themes())
            themeNames << theme.name;
    }
    // The names are checked before the first picture, so a mistyped theme does not come to light
    // halfway through a long run.
    for (const QString& name : themeNames) {
        if (!themeNamed(name)) {
            std::fprintf(stderr, "no theme %s\n", qPrintable(name));
            return 2;
        }
    }
    QDir().mkpath(out);

    // Needs the application to exist and has to come before the first frame is built, so that
    // texts are laid out in these fonts.
    loadFonts();
    registerFontLicenses();
    int written = 0;
    for (const Screen& screen : screens()) {
        if (!wanted.isEmpty() && !wanted.contains(QLatin1String(screen.name)))
            continue;
        // A garage for each screen keeps what one screen changes out of the others. It lasts
        // through the screen's themes and sizes, and its folder is removed with it.
        Garage garage(screen.sample);
        if (screen.spoil)
            screen.spoil(garage.locations);
        for (const QString& theme : themeNames) {
            garage.theme.current.set(theme);
            for (const Size& size : sizes) {
                // Both values belong to the whole program. Left standing, an offer from an earlier
                // picture would show its notice on this frame too.
                newVersion().set(std::nullopt);
                unfinishedUpdate().set(std::nullopt);
                // Built anew for each picture and gone at the end of the turn, before the garage
                // whose services it uses.
                GarageApp frame(
                    {*garage.database, garage.prefs, garage.lookup, garage.files, garage.theme, garage.sync});
                // Pages and dialogs stand in place at once, so no picture catches one halfway in.
                frame.navigator().setTransitionDuration(0);
                frame.resize(size.size);
                // The top left corner leaves the most room to the right and below, so popups need
                // not be pushed away from their buttons.
                frame.move(0, 0);
                frame.show();
                // The start screen loads its cars and is laid out in this time; the open functions
                // count on finding its widgets.
                wait(300);
                if (screen.open)
                    screen.open(frame);
                wait(300);
                const QString file = QStringLiteral("%1/%2-%3-%4%5.png")
                                         .arg(out, QLatin1String(screen.name), QLatin1String(size.name), theme,
                                              ratio == 1 ? QString() : QStringLiteral("@%1x").arg(ratio));
                if (!picture(frame).save(file)) {
                    std::fprintf(stderr, "could not write %s\n", qPrintable(file));
                    return 1;
                }
                std::printf("%s\n", qPrintable(file));
                ++written;
                // An install still running ends, as the program would end it.
                SteeredInstall::current().fail(std::make_exception_ptr(std::runtime_error("ended")));
                // The ended install is resumed here, while the frame and its notice still exist to
                // receive the error.
                wait(50);
                // openPopups() sees the windows of the whole program, so a popup left open could
                // be drawn into the next picture.
                for (QWidget* popup : openPopups())
                    popup->close();
            }
        }
    }
    // A name that fits no screen is passed over as long as another one was rendered; only a run
    // without a single picture ends here.
    if (written == 0) {
        std::fprintf(stderr, "no such screen\n");
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Popups are kept inside the screen, and the offscreen platform's own screen is 800 x 600: with it a
    // menu would stand hundreds of pixels from its button. Whatever the environment says, the pictures
    // are taken on a screen of a known size with room for the widest of them.
    const std::optional<double> ratio = requestedRatio(argc, argv);
    // The ratio goes into the screen's settings, which must be written before the application is
    // made, so it is checked ahead of the other arguments.
    if (!ratio) {
        std::fprintf(stderr, "--dpr takes a device pixel ratio from 1 to 4\n");
        return 2;
    }
    // Made before the application and therefore removed after it.
    QTemporaryDir platformFolder;
    const QString config = platformFolder.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    // The checks run from left to right and stop at the first failure, so nothing is written
    // unless the folder exists and the file is open. The flush brings out a write error that
    // buffering would hide until the file is closed.
    if (!platformFolder.isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(QStringLiteral(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 2560, "height": 1600,
                      "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": %1}]})")
                       .arg(*ratio)
                       .toUtf8()) < 0 ||
        !file.flush()) {
        std::fprintf(stderr, "could not write the screen's settings to %s\n", qPrintable(config));
        return 1;
    }
    file.close();
    // Named from its own folder: Qt splits the platform's options at ':', which a Windows path holds. The
    // platform reads the file while the application is made; the arguments are read after that.
    const QString started = QDir::currentPath();
    if (!QDir::setCurrent(platformFolder.path())) {
        std::fprintf(stderr, "could not enter %s\n", qPrintable(platformFolder.path()));
        return 1;
    }
    // The file is named relative to the folder entered above, and the platform is chosen while the
    // application is made, so this line must stand between the two.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=screen.json");
    QApplication app(argc, argv);
    // Must be done before run(), because a relative --out is meant from the folder the tool was
    // started in.
    if (!QDir::setCurrent(started)) {
        std::fprintf(stderr, "could not go back to %s\n", qPrintable(started));
        return 1;
    }
    try {
        // The first argument is the program's own name and would be taken for a screen.
        return run(QApplication::arguments().mid(1), *ratio);
    } catch (const std::exception& failure) {
        // A screen that cannot be brought up ends the whole run here; the pictures written before
        // it stay.
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
}
