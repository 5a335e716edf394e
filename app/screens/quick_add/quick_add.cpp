/*
 * Runs quick add as one coroutine: a sheet for the kind of entry, a sheet for the car, then the
 * matching form or dialog. Each step waits for the one before and ends the run when the user backs
 * out. The widget it started from may be destroyed during a wait, so it is held by a QPointer and
 * checked before it is used again. The button at the end starts a run with its current cars.
 */
#include "screens/quick_add/quick_add.h"
#include "data/db/first_delivery.h"
#include "data/db/logging.h"

#include "data/care/text_formats.h"
#include "data/db/app_database.h"
#include "data/stores/brandhall_prefs.h"
#include "screens/car_actions/car_actions.h"
#include "screens/fuel_form/fuel_form_page.h"
#include "screens/service_form/service_form_page.h"
#include "screens/start/reminders_panel.h"
#include "widgets/controls/sheet_list.h"
#include "widgets/kit/navigator.h"
#include "widgets/style/icons.h"

#include <QPointer>
#include <algorithm>
#include <memory>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

namespace ulvek {

namespace {

constexpr int buttonSide = 56;
constexpr int plusSize = 24;

// The car used last first, then the others by their last change, the newest first.
std::vector<Vehicle> pickingOrder(std::vector<Vehicle> cars, const std::optional<QString>& lastVehicleId)
{
    // The stable sort leaves cars with equal change times in the order they came.
    std::stable_sort(cars.begin(), cars.end(), [&](const Vehicle& a, const Vehicle& b) {
        const bool aLast = lastVehicleId && a.id == *lastVehicleId;
        const bool bLast = lastVehicleId && b.id == *lastVehicleId;
        // True when exactly one of the two is the car used last, which then wins whatever its
        // time. With last car B and times A 30, B 10, C 20 the order is B, A, C.
        if (aLast != bLast)
            return aLast;
        return b.updatedAt.msSinceEpoch < a.updatedAt.msSinceEpoch;
    });
    return cars;
}

// The only car at once; else the car chosen from the "Which car?" sheet, or none when it was dismissed.
QCoro::Task<std::optional<Vehicle>> pickCar(QWidget* from, std::vector<Vehicle> cars,
                                            std::optional<QString> lastVehicleId)
{
    if (cars.size() == 1)
        co_return cars.front();
    // Kept in the coroutine across the wait, because the sheet answers with a row number and the
    // rows are built in this same order.
    std::vector<Vehicle> sorted = pickingOrder(std::move(cars), lastVehicleId);
    std::vector<SheetEntry> rows;
    rows.reserve(sorted.size());
    for (const Vehicle& car : sorted)
        rows.push_back({glyph::directionsCar, carTitle(car), brandOf(car.brandId).name.toUpper()});
    const std::optional<int> chosen =
        co_await chooseFromSheet(from, QStringLiteral("Which car?"), std::move(rows), DialogPlacement::TallSheet);
    if (!chosen)
        co_return std::nullopt;
    co_return sorted[std::size_t(*chosen)];
}

// Pushes the form as a page and waits until it has closed.
QCoro::Task<> openPage(QWidget* from, QWidget* page)
{
    Navigator* navigator = Navigator::of(from);
    if (!navigator) {
        qCWarning(logScreens) << "No navigator for quick add's form";
        // No navigator took the page over, so it has to be freed here.
        delete page;
        co_return;
    }
    Route* route = navigator->pushPage(page);
    co_await qCoro(route, &Route::finished);
}

} // namespace

std::span<const QuickAddChoice> quickAddChoices()
{
    // Static, so that the returned span still points at living choices after the call. The order
    // matters too: quickAdd uses the sheet's row number as an index into it.
    static const QuickAddChoice choices[] = {
        {QuickAdd::fillUp, glyph::localGasStation, QStringLiteral("Log fill-up")},
        {QuickAdd::service, glyph::build, QStringLiteral("Add service")},
        {QuickAdd::miles, glyph::speed, QStringLiteral("Update miles")},
    };
    return choices;
}

// The services and the cars are taken by value, so they live in the coroutine for as long as it
// waits; the objects that the services refer to must outlive the run.
QCoro::Task<> quickAdd(QWidget* from, QuickAddServices services, std::vector<Vehicle> cars)
{
    try {
        if (cars.empty())
            co_return;
        const QPointer<QWidget> shown(from);
        std::vector<SheetEntry> rows;
        for (const QuickAddChoice& choice : quickAddChoices())
            rows.push_back({choice.glyph, choice.text});
        const std::optional<int> chosen = co_await chooseFromSheet(from, QString(), std::move(rows));
        // The widget is tested after the wait, not before it, since it can go away while the sheet
        // is open.
        if (!chosen || !shown)
            co_return;
        const QuickAdd choice = quickAddChoices()[std::size_t(*chosen)].choice;

        // A single car comes back at once, without a second sheet.
        const std::optional<Vehicle> car =
            co_await pickCar(from, std::move(cars), services.prefs.lastVehicleId.value());
        if (!car || !shown)
            co_return;
        // Used last from here on, whether or not anything is saved.
        co_await services.prefs.rememberVehicle(car->id);
        if (!shown)
            co_return;
        const Brand brand = brandOf(car->brandId);

        switch (choice) {
        case QuickAdd::miles:
            co_await updateMileage(from, services.database, car->id, car->odometer);
            break;
        case QuickAdd::service: {
            // The form takes its schedule items when it is made, so they are fetched first; that
            // is one more wait after which the widget may be gone.
            std::vector<ScheduleItem> items =
                co_await firstDelivery(services.database, &AppDatabase::watchScheduleForVehicle, car->id);
            if (!shown)
                co_return;
            co_await openPage(from,
                              new ServiceFormPage(*car, brand, std::move(items), std::nullopt, std::nullopt,
                                                  {services.database, services.files}));
            break;
        }
        case QuickAdd::fillUp:
            co_await openPage(from, new FuelFormPage(*car, brand, std::nullopt, {services.database}));
            break;
        }
    } catch (...) {
        // Nothing is passed on to the caller: the button drops the task, so an exception would
        // reach nobody there.
        logFailure(logScreens, QStringLiteral("Quick add failed"));
    }
}

QuickAddButton::QuickAddButton(QuickAddServices services, QWidget* parent) : QPushButton(parent), services_(services)
{
    setObjectName(QStringLiteral("quickAddButton"));
    setToolTip(QStringLiteral("Quick add"));
    setAccessibleName(QStringLiteral("Quick add"));
    setProperty("look", "floating");
    setProperty("role", "accent");
    setIcon(iconOf(glyph::add, Qt::white, plusSize));
    setIconSize(QSize(plusSize, plusSize));
    setFixedSize(buttonSide, buttonSide);
    setCursor(Qt::PointingHandCursor);
    setAutoDefault(false);
    // The task starts at once and runs on after its handle is dropped. It gets a copy of the cars,
    // so a setCars call while a sheet is open does not shift the rows being chosen from.
    connect(this, &QPushButton::clicked, this, [this] { quickAdd(this, services_, cars_); });
}

} // namespace ulvek
