/*
 * Runs the car page's actions, the database ones as coroutines: each takes the message bar first,
 * asks or writes through AppDatabase, and on an exception logs it and shows one message. Code
 * after a co_await may run when the page is gone, so the widgets still needed then are held in a
 * QPointer and texts are passed by value. StarterSchedule adds a set of items, keeps their ids for
 * Undo, and lets one write run at a time through busy_.
 */
#include "screens/car_actions/car_actions.h"
#include "data/db/logging.h"

#include "data/care/due.h"
#include "screens/car_actions/mileage_dialog.h"
#include "widgets/controls/form_parts.h"
#include "widgets/kit/message_bar.h"
#include "widgets/kit/navigator.h"

#include <qcoro/qcorofuture.h>

namespace ulvek {

namespace {

// Logs the failure under way and tells it in the bar taken before the write.
void reportFailure(const QPointer<MessageBarHost>& host, const QString& what, const QString& message)
{
    logFailure(logScreens, what);
    // The bar may have closed during the write; the failure is then only in the log.
    if (host)
        host->showMessage(message);
}

} // namespace

void editCar(QWidget* carPage, const Brand& brand, const Vehicle& car, VehicleFormServices services)
{
    Navigator* navigator = Navigator::of(carPage);
    if (!navigator)
        return;
    Route* form = navigator->pushPage(new VehicleFormPage(brand, car, services));
    // The car page is the connection's context, so destroying it first drops the handler and its
    // raw pointer with it. A Bool true alone counts; a form closed with another result leaves the
    // page open.
    QObject::connect(form, &Route::finished, carPage, [carPage](const QVariant& result) {
        if (result.typeId() != QMetaType::Bool || !result.toBool())
            return;
        // The car is gone: its page has nothing left to show.
        Navigator* stack = Navigator::of(carPage);
        if (Route* page = stack ? stack->routeOf(carPage) : nullptr)
            stack->removeRoute(page);
    });
}

// The id is taken by value because the dialog may stay open long after the caller has returned.
QCoro::Task<> clearSchedule(QWidget* from, AppDatabase& database, QString vehicleId)
{
    const QPointer<MessageBarHost> host = MessageBarHost::of(from);
    try {
        const bool confirmed = co_await askToConfirm(
            from,
            {.title = QStringLiteral("Clear the whole schedule?"),
             .text = QStringLiteral("This removes every item from Upcoming services for this car. Your service "
                                    "history is kept."),
             .verb = QStringLiteral("Clear")});
        if (confirmed)
            co_await database.clearSchedule(std::move(vehicleId));
    } catch (...) {
        reportFailure(host, QStringLiteral("Clearing the schedule failed"),
                      QStringLiteral("Couldn't clear the schedule. Please try again."));
    }
}

QCoro::Task<> updateMileage(QWidget* from, AppDatabase& database, QString vehicleId, qint64 odometer)
{
    const QPointer<MessageBarHost> host = MessageBarHost::of(from);
    try {
        // No value means cancelled and nothing is written, whereas 0 is a reading like any other.
        const std::optional<qint64> reading = co_await askForMileage(from, odometer);
        if (reading)
            co_await database.setOdometer(std::move(vehicleId), *reading);
    } catch (...) {
        reportFailure(host, QStringLiteral("Updating the mileage failed"),
                      QStringLiteral("Couldn't update the mileage. Please try again."));
    }
}

QCoro::Task<> setMileageReminder(QWidget* from, AppDatabase& database, QString vehicleId, QString chosen)
{
    const QPointer<MessageBarHost> host = MessageBarHost::of(from);
    VehiclesCompanion change;
    // An empty optional stores "no reminder", which differs from leaving a field of the change
    // unset: those are not written.
    change.mileageReminder = chosen == QLatin1String("off") ? std::nullopt : std::optional<QString>(chosen);
    try {
        co_await database.updateVehicle(std::move(vehicleId), std::move(change));
    } catch (...) {
        reportFailure(host, QStringLiteral("Changing the mileage reminder failed"),
                      QStringLiteral("Couldn't change the reminder. Please try again."));
    }
}

namespace {

// Takes copies of its own, so the bar may drop the Undo action while the write runs. It catches
// everything itself because the action does not wait for it.
QCoro::Task<> restoreReading(QPointer<MessageBarHost> host, AppDatabase& database, OdometerReading reading)
{
    try {
        co_await database.restoreReading(std::move(reading));
    } catch (...) {
        reportFailure(host, QStringLiteral("Bringing the reading back failed"),
                      QStringLiteral("Couldn't bring the reading back. Please try again."));
    }
}

} // namespace

QCoro::Task<> removeReading(QWidget* from, AppDatabase& database, QString readingId)
{
    // Taken first: the reading's tile goes away with the reading.
    const QPointer<MessageBarHost> host = MessageBarHost::of(from);
    std::optional<OdometerReading> removed;
    try {
        removed = co_await database.deleteReading(std::move(readingId));
    } catch (...) {
        reportFailure(host, QStringLiteral("Removing the reading failed"),
                      QStringLiteral("Couldn't remove the reading. Please try again."));
        co_return;
    }
    // Without a removed reading there is nothing to undo, and without a bar nowhere to offer it.
    if (!removed || !host)
        co_return;
    host->showMessage(QStringLiteral("Reading removed"),
                      MessageAction{QStringLiteral("Undo"), [host, &database, reading = *removed] {
                                        restoreReading(host, database, reading);
                                    }});
}

// ---- the starter schedule

StarterSchedule::StarterSchedule(AppDatabase& database, QWidget* page) : QObject(page), database_(database), page_(page)
{
}

// Listeners hear of a change only here and in keep(), so keptIds_ has to be up to date before the
// call.
void StarterSchedule::setBusy(bool busy)
{
    busy_ = busy;
    emit changed();
}

void StarterSchedule::use(const Vehicle& car)
{
    if (busy_ || added())
        return;
    // Set before the start: the coroutine runs at once up to its first wait, and its closing
    // setBusy(false) must come last.
    setBusy(true);
    runUse(this, database_, page_, starterSchedule(car));
}

QCoro::Task<> StarterSchedule::runUse(QPointer<StarterSchedule> self, AppDatabase& database, QPointer<QWidget> page,
                                      std::vector<ScheduleItemsCompanion> items)
{
    const QPointer<MessageBarHost> host = MessageBarHost::of(page.data());
    std::vector<QString> ids;
    try {
        ids = co_await database.addScheduleItems(std::move(items));
    } catch (...) {
        reportFailure(host, QStringLiteral("Adding the starter schedule failed"),
                      QStringLiteral("Couldn't add the starter schedule. Please try again."));
    }
    // The page closed meanwhile; items already added stay stored, only the ids for Undo are lost.
    if (!self)
        co_return;
    // After a failed add this is empty, so added() is false and use() can be tried again.
    self->keptIds_ = std::move(ids);
    self->setBusy(false);
}

void StarterSchedule::undo()
{
    if (busy_ || !added())
        return;
    setBusy(true);
    // Hands over a copy; the member keeps its ids until the delete has succeeded.
    runUndo(this, database_, page_, keptIds_);
}

QCoro::Task<> StarterSchedule::runUndo(QPointer<StarterSchedule> self, AppDatabase& database, QPointer<QWidget> page,
                                       std::vector<QString> ids)
{
    const QPointer<MessageBarHost> host = MessageBarHost::of(page.data());
    bool undone = false;
    try {
        co_await database.deleteScheduleItems(std::move(ids));
        undone = true;
    } catch (...) {
        // The ids are kept, so Undo can be tried again.
        reportFailure(host, QStringLiteral("Undoing the starter schedule failed"),
                      QStringLiteral("Couldn't undo. Please try again."));
    }
    if (!self)
        co_return;
    if (undone)
        self->keptIds_.clear();
    self->setBusy(false);
}

// Forgets only the ids; the items stay in the schedule. Refused while busy, so it cannot clear ids
// that a running undo needs again after a failure.
void StarterSchedule::keep()
{
    if (busy_)
        return;
    keptIds_.clear();
    emit changed();
}

} // namespace ulvek
