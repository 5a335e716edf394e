#pragma once

#include "brands.h"
#include "data/db/app_database.h"
#include "data/db/date_time.h"
#include "data/db/records.h"
#include "screens/start/brandhall_page.h"
#include "screens/start/reminders_panel.h"
#include "widgets/kit/early_queries.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;

namespace ulvek {

class BrandAppBar;
class CarGridLayout;
class LayoutWatcher;
class VehicleCard;
struct VehicleFormServices;

// Makes the page that adds a car under a carmaker; none (or a null page) leaves "Add a car" doing
// nothing.
using AddCarFactory = std::function<QWidget*(const Brand& brand)>;

struct BrandGarageOptions {
    AddCarFactory addCar;
    CarPageFactory openCar;
    // Today, for the due states.
    Clock clock = DateTime::currentLocal;
};

// The cars of one carmaker as a grid of cards, with "Add a car". While it is open it keeps each shown
// car's six detail watches running, so a car's page opens with its records already there.
class BrandGaragePage : public QWidget {
    Q_OBJECT

public:
    using Options = BrandGarageOptions;

    static QString addCarLabel() { return QStringLiteral("Add a car"); }

    BrandGaragePage(Brand brand, AppDatabase& database, Options options = {}, QWidget* parent = nullptr);
    ~BrandGaragePage() override;

    const Brand& brand() const { return brand_; }
    BrandAppBar* appBar() const { return appBar_; }
    QPushButton* addButton() const { return addButton_; }
    bool isNarrow() const { return narrow_; }

    // This carmaker's cars as last delivered, in their shown order; none before the first delivery.
    const std::optional<std::vector<Vehicle>>& cars() const { return cars_; }
    // The cards in the grid's order.
    QList<VehicleCard*> cards() const;
    bool isLoading() const;
    // The empty state: its title and its hint.
    QLabel* emptyTitle() const { return emptyTitle_; }
    QLabel* emptyHint() const { return emptyHint_; }
    bool isEmptyShown() const;
    QScrollArea* gridArea() const { return scroll_; }
    CarGridLayout* grid() const { return grid_; }

    // The ids whose detail watches are held, and how many watches that is.
    const QSet<QString>& heldCarIds() const { return heldIds_; }
    std::size_t detailQueryCount() const { return detailQueries_.size(); }
    std::size_t pageQueryCount() const { return pageQueries_.size(); }

    // What the button and the cards run.
    void addCar();
    void openCar(const QString& vehicleId);
    void moveCar(const QString& vehicleId, int newIndex);

signals:
    // The body was drawn anew from the latest lists.
    void redrawn();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followWindow();
    void applyLayout(bool narrow);
    void redraw();
    void holdDetails(const std::vector<Vehicle>& cars);
    void placeAddButton();
    void pushPage(QWidget* page);

    Brand brand_;
    AppDatabase& database_;
    Options options_;

    std::optional<std::vector<Vehicle>> cars_;
    std::optional<std::vector<ScheduleItem>> schedules_;
    std::optional<std::vector<ServiceRecord>> services_;
    EarlyQueries pageQueries_;
    EarlyQueries detailQueries_;
    QSet<QString> heldIds_;
    Subscription detailsListener_;
    Subscription carsWatch_;
    Subscription schedulesWatch_;
    Subscription servicesWatch_;

    BrandAppBar* appBar_;
    QPushButton* addButton_;
    QStackedLayout* states_;
    QWidget* loading_;
    QWidget* empty_;
    QLabel* emptyTitle_;
    QLabel* emptyHint_;
    QScrollArea* scroll_;
    QWidget* gridBox_;
    CarGridLayout* grid_;
    QHash<QString, VehicleCard*> cardsById_;
    LayoutWatcher* watcher_ = nullptr;
    QPointer<QWidget> watchedWindow_;
    bool narrow_ = false;
    bool layoutApplied_ = false;
};

// The start screen's carmaker pages over this garage: "Add a car" opens the car form, a card the car
// page the factory makes (none: a card opens nothing).
BrandPageFactory brandGaragePageFactory(const VehicleFormServices& services, CarPageFactory openCar = {});

} // namespace ulvek
