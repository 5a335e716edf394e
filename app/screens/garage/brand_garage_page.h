#pragma once

#include "brands.h"
#include "data/db/app_database.h"
#include "data/care/due.h"
#include "screens/start/brandhall_page.h"
#include "screens/car_form/vehicle_form_page.h"
#include "screens/start/reminders_panel.h"
#include "widgets/controls/card_parts.h"
#include "widgets/kit/early_queries.h"
#include "widgets/kit/menu_row.h"

#include <QHash>
#include <QImage>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;

namespace ulvek {

class BrandAppBar;
class BrandhallPrefs;
class LayoutWatcher;
class OdometerReadout;

// ---- the page's rules, on their own

// The six watches of one car that its page listens to, in the order the page makes them: the car, its
// services, schedule, documents, fill-ups and odometer readings.
std::vector<EarlyQueries::Starter> carDetailQueries(AppDatabase& database, const QString& vehicleId);

// This carmaker's cars among all cars, in the garage's order.
std::vector<Vehicle> carsOfBrand(const std::vector<Vehicle>& cars, const QString& brandId);

// One entry of a card's move menu.
struct MoveChoice {
    QString label;
    char16_t glyph;
    int value; // the index the car moves to
    bool enabled;

    bool operator==(const MoveChoice&) const = default;
};
// "Move to first", "Move up"/"Move left", "Move down"/"Move right", "Move to last" (narrow/wide).
std::vector<MoveChoice> moveChoices(int index, int count, bool narrow);

// The engine, fuel type, transmission and drivetrain that are given, joined with "  ·  ".
QString carSpecsLine(const Vehicle& car);
// The most urgent entry of a due list that is not unknown, if any.
std::optional<DueInfo> nextService(const std::vector<DueInfo>& due);

// How the cards share a width: as many columns at most 420 wide as fit, 20 apart.
struct CarGridMetrics {
    int columns = 1;
    int cardWidth = 0;

    bool operator==(const CarGridMetrics&) const = default;
};
CarGridMetrics carGridMetrics(int innerWidth);

// ---- the parts

// The cards in rows of equal columns, each card 376 high, 20 apart both ways.
class CarGridLayout : public QLayout {
public:
    static constexpr int maxCardWidth = 420;
    static constexpr int cardHeight = 376;
    static constexpr int gap = 20;

    explicit CarGridLayout(QWidget* parent = nullptr);
    ~CarGridLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;
    // Puts the widgets in this order; ones not in the layout are added.
    void setOrder(const QList<QWidget*>& widgets);

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    int arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> items_;
};

// The car's nickname between double quotation marks on a dark chip.
class Tag : public QWidget {
    Q_OBJECT

public:
    explicit Tag(QWidget* parent = nullptr);

    void setNickname(const QString& nickname);
    QString text() const { return text_; }
    // What is drawn at the current width, cut with an ellipsis when it does not fit.
    QString shownText() const;
    QFont textFont() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// A warning chip: a warning triangle and a text, in one due colour on that colour at 15 %.
class WarningLight : public QWidget {
    Q_OBJECT

public:
    using Role = QColor Palette::*;

    WarningLight(QString text, Role color, QWidget* parent = nullptr);

    QString text() const { return text_; }
    Role colorRole() const { return color_; }
    QColor color() const;
    QFont textFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Role color_;
};

// The card's three-dot button and the menu it opens, which moves the car within its carmaker's order.
class MoveMenu : public QToolButton {
    Q_OBJECT

public:
    using MoveAction = std::function<void(int newIndex)>;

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

// The card of one car: its picture band (glow, car, nickname, move menu), title and details, the
// next service, the warning chips and the odometer. A tap anywhere else opens the car.
class VehicleCard : public TapSurface {
    Q_OBJECT

public:
    static constexpr int radius = 20;
    static constexpr int bandHeight = 132;

    VehicleCard(MoveMenu::MoveAction move, QWidget* parent = nullptr);

    // Shows the car at its place among count cars, with its due list; the card is updated in place.
    void setCar(const Vehicle& car, int index, int count, std::vector<DueInfo> due);
    void setNarrow(bool narrow);

    const Vehicle& car() const { return car_; }
    int index() const { return index_; }
    int count() const { return count_; }
    const std::vector<DueInfo>& dueList() const { return due_; }
    bool isNarrow() const { return narrow_; }

    ElidedLabel* titleLabel() const { return title_; }
    // Hidden when the car has none of the four details.
    ElidedLabel* specsLabel() const { return specs_; }
    QLabel* nextServiceHeading() const { return nextHeading_; }
    // Shown when there is a next service.
    ElidedLabel* nextTitleLabel() const { return nextTitle_; }
    ElidedLabel* nextSummaryLabel() const { return nextSummary_; }
    // Shown when there is none.
    QLabel* nothingLabel() const { return nothing_; }
    const QList<WarningLight*>& lights() const { return lights_; }
    OdometerReadout* odometer() const { return odometer_; }
    // Hidden without a nickname.
    Tag* tag() const { return tag_; }
    // Hidden when the carmaker has only this car.
    MoveMenu* moveButton() const { return moveButton_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Between the chips and the odometer: side by side, or the chips stacked above it.
    static constexpr int sideGap = 12;
    static constexpr int stackGap = 6;

    void placeBand();
    void arrangeBottom();
    void paintBand(QPainter& painter, const Palette& palette);

    Vehicle car_;
    int index_ = 0;
    int count_ = 1;
    std::vector<DueInfo> due_;
    bool narrow_ = false;

    ElidedLabel* title_;
    ElidedLabel* specs_;
    QWidget* specsGap_;
    QLabel* nextHeading_;
    ElidedLabel* nextTitle_;
    ElidedLabel* nextSummary_;
    QLabel* nothing_;
    QBoxLayout* bottom_;
    QWidget* lightsBox_;
    QList<WarningLight*> lights_;
    OdometerReadout* odometer_;
    Tag* tag_;
    MoveMenu* moveButton_;

    // The glow under the band's accent line, painted once per width and colour.
    QImage glow_;
    QRectF glowRect_;
    QString glowKey_;
};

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
