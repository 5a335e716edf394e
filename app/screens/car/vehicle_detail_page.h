#pragma once

#include "brands.h"
#include "data/care/due.h"
#include "data/db/app_database.h"
#include "screens/car/recalls_card.h"
#include "screens/start/reminders_panel.h"
#include "widgets/controls/documents.h"
#include "widgets/kit/early_queries.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace ulvek {

class BrandAppBar;
class BrandhallPrefs;
class CarActions;
class CarDashboard;
class CarHeader;
class DocumentsSection;
class FileStore;
class FuelAndCosts;
class LastDoneRow;
class LayoutWatcher;
class MileageHistory;
class MileageReminderBar;
class Navigator;
class Route;
class ServiceHistory;
class UpcomingServices;

struct VehicleDetailOptions {
    // Today, for the due states, the reminder bar and the year's sums.
    Clock clock = DateTime::currentLocal;
    // The recalls card's look-ups; the process-wide ones when none.
    VehicleLookup* lookup = nullptr;
    // Told which car was opened last; none tells nobody.
    BrandhallPrefs* prefs = nullptr;
    RecallsPage recallsPage = RecallsPage::fromBuildSettings();
    // Opens the recalls web page; the system's browser when none.
    RecallsCard::OpenLink openLink;
    // The documents attached from the page and its forms; the process-wide store when none.
    FileStore* files = nullptr;
    // Chooses the files to attach; the system's dialog when none.
    FilePicker pick;
};

// The full page of one car: the dashboard, the mileage reminder, the car's details, its last
// maintenance, repair and inspection, the recalls card, the upcoming services and the four histories.
// It shows a progress ring until the car arrives, and "Car removed" once it is gone, closing itself as
// soon as it is the top page.
class VehicleDetailPage : public QWidget {
    Q_OBJECT

public:
    using Options = VehicleDetailOptions;
    enum class State { Loading, CarGone, Shown };

    static QString goneText() { return QStringLiteral("This car was removed from your garage."); }

    VehicleDetailPage(Brand brand, QString vehicleId, AppDatabase& database, Options options = {},
                      QWidget* parent = nullptr);
    ~VehicleDetailPage() override;

    // The six watches of one car in the page's order: the car, its services, schedule, documents,
    // fill-ups and odometer readings. The carmaker page keeps them running for its cars.
    static std::vector<EarlyQueries::Starter> queriesFor(AppDatabase& database, const QString& vehicleId);

    const Brand& brand() const { return brand_; }
    const QString& vehicleId() const { return vehicleId_; }
    AppDatabase& database() const { return database_; }
    CarActions& actions() const { return *actions_; }
    State state() const;
    bool isNarrow() const { return narrow_; }

    // The latest of each watch; empty lists until they arrive.
    const std::optional<Vehicle>& car() const { return car_; }
    const std::vector<ScheduleItem>& schedule() const { return *schedule_; }
    const std::vector<ServiceRecord>& services() const { return *services_; }
    const std::vector<Document>& documents() const { return *documents_; }
    const std::vector<FuelEntry>& fuel() const { return *fuel_; }
    const std::vector<FuelEntry>& fuelForMileage() const { return *fuelForMileage_; }
    const std::vector<OdometerReading>& readings() const { return *readings_; }

    // The starter schedule just added: its items' ids, kept for Undo while the bar shows.
    bool starterAdded() const;
    const std::vector<QString>& starterIds() const;

    // The service history's category filter; none shows every category.
    const std::optional<QString>& categoryFilter() const { return filter_; }
    void setCategoryFilter(std::optional<QString> category);
    QLineEdit* searchField() const { return search_; }

    // Closes the page once, by its own route, whichever way is taken first; later calls do nothing.
    void closePage();
    bool hasLeft() const { return left_; }

    // ---- the parts
    BrandAppBar* appBar() const { return appBar_; }
    QToolButton* exportButton() const { return export_; }
    QToolButton* editButton() const { return edit_; }
    QPushButton* logServiceButton() const { return logService_; }
    BrandAppBar* goneBar() const { return goneBar_; }
    QLabel* goneLabel() const { return goneLabel_; }
    QPushButton* backButton() const { return back_; }
    QScrollArea* scrollArea() const { return scroll_; }
    CarDashboard* dashboard() const { return dashboard_; }
    MileageReminderBar* reminderBar() const { return reminderBar_; }
    CarHeader* header() const { return header_; }
    LastDoneRow* lastDone() const { return lastDone_; }
    RecallsCard* recalls() const { return recalls_; }
    UpcomingServices* upcoming() const { return upcoming_; }
    MileageHistory* mileageHistory() const { return mileage_; }
    FuelAndCosts* fuelAndCosts() const { return fuelAndCosts_; }
    DocumentsSection* documentsSection() const { return documentsSection_; }
    ServiceHistory* serviceHistory() const { return serviceHistory_; }

signals:
    // The sections were drawn anew from the latest lists.
    void redrawn();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum Change : unsigned {
        CarChanged = 1,
        ScheduleChanged = 2,
        ServicesChanged = 4,
        DocumentsChanged = 8,
        FuelChanged = 16,
        MileageChanged = 32,
        FilterChanged = 64,
        Everything = 127,
    };

    void buildShown();
    void changed(unsigned what);
    void redraw();
    bool lowerSectionsBelowFold() const;
    QHash<QString, QString> serviceTitlesWithDocuments() const;
    void showGone();
    void checkGone();
    void followNavigator();
    void applyLayout(bool narrow);
    void placeLogButton();

    Brand brand_;
    QString vehicleId_;
    AppDatabase& database_;
    Options options_;
    std::unique_ptr<CarActions> actions_;

    bool vehicleArrived_ = false;
    std::optional<Vehicle> car_;
    // The watches' own results, kept rather than copied.
    Shared<std::vector<ScheduleItem>> schedule_ = std::make_shared<const std::vector<ScheduleItem>>();
    Shared<std::vector<ServiceRecord>> services_ = std::make_shared<const std::vector<ServiceRecord>>();
    Shared<std::vector<Document>> documents_ = std::make_shared<const std::vector<Document>>();
    Shared<std::vector<FuelEntry>> fuel_ = std::make_shared<const std::vector<FuelEntry>>();
    Shared<std::vector<FuelEntry>> fuelForMileage_ = std::make_shared<const std::vector<FuelEntry>>();
    Shared<std::vector<OdometerReading>> readings_ = std::make_shared<const std::vector<OdometerReading>>();
    std::optional<QString> filter_;
    bool left_ = false;
    unsigned pending_ = 0;
    // What the sections below the fold have yet to draw, held back until the first frame is painted,
    // however many deliveries come before it.
    unsigned heldBack_ = 0;
    bool awaitingFirstPaint_ = false;
    QTimer redrawSoon_;
    EarlyQueries early_;
    Subscription vehicleWatch_;
    Subscription scheduleWatch_;
    Subscription servicesWatch_;
    Subscription documentsWatch_;
    Subscription fuelWatch_;
    Subscription fuelForMileageWatch_;
    Subscription readingsWatch_;

    QStackedLayout* states_;
    QWidget* loading_;
    QWidget* gone_;
    BrandAppBar* goneBar_;
    QLabel* goneLabel_;
    QPushButton* back_;
    QWidget* shown_;
    BrandAppBar* appBar_ = nullptr;
    QToolButton* export_ = nullptr;
    QToolButton* edit_ = nullptr;
    QPushButton* logService_;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QLineEdit* search_;
    CarDashboard* dashboard_ = nullptr;
    MileageReminderBar* reminderBar_ = nullptr;
    CarHeader* header_ = nullptr;
    LastDoneRow* lastDone_ = nullptr;
    RecallsCard* recalls_ = nullptr;
    UpcomingServices* upcoming_ = nullptr;
    MileageHistory* mileage_ = nullptr;
    FuelAndCosts* fuelAndCosts_ = nullptr;
    DocumentsSection* documentsSection_ = nullptr;
    ServiceHistory* serviceHistory_ = nullptr;
    // The last section of the first screenful, and the tinted boxes of those below it.
    QWidget* lastUpperBox_ = nullptr;
    QList<QWidget*> lowerBoxes_;
    LayoutWatcher* watcher_ = nullptr;
    QPointer<Navigator> navigator_;
    bool narrow_ = false;
    bool layoutApplied_ = false;
};

// Makes car pages over one garage, for the carmaker pages and the reminders panel.
CarPageFactory carPageFactory(AppDatabase& database, VehicleDetailOptions options = {});

} // namespace ulvek
