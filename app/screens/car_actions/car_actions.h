#pragma once

#include "brands.h"
#include "data/db/app_database.h"
#include "data/db/records.h"
#include "screens/car_form/vehicle_form_page.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace ulvek {

// The car page's actions, each given the widget it starts from (for the navigator and the message
// bar) and what it writes to. None refreshes a screen: the watches deliver the change. A failed write
// never goes unseen: it is logged and told in a message bar, and the screen keeps the stored state.

// Opens the car form over the car page; when the form removes the car, the car page closes too.
void editCar(QWidget* carPage, const Brand& brand, const Vehicle& car, VehicleFormServices services);
// Asks "Clear the whole schedule?"; on Clear unlinks the car's services and deletes its schedule.
QCoro::Task<> clearSchedule(QWidget* from, AppDatabase& database, QString vehicleId);
// Asks for a new reading and records it, a lower one too.
QCoro::Task<> updateMileage(QWidget* from, AppDatabase& database, QString vehicleId, qint64 odometer);
// "off" turns the reminder off; "weekly", "monthly" or "quarterly" sets it. Only the reminder is written.
QCoro::Task<> setMileageReminder(QWidget* from, AppDatabase& database, QString vehicleId, QString chosen);
// Removes an entered reading and offers "Undo" in a bar that stays until it is dismissed or used.
QCoro::Task<> removeReading(QWidget* from, AppDatabase& database, QString readingId);

// The starter schedule of one open car page: adding it, then undoing or keeping it. One press runs at a
// time, and the undo removes exactly the items the last add gave.
class StarterSchedule : public QObject {
    Q_OBJECT

public:
    StarterSchedule(AppDatabase& database, QWidget* page);

    // Whether the starter-added bar is to show.
    bool added() const { return !keptIds_.empty(); }
    bool isBusy() const { return busy_; }
    const std::vector<QString>& keptIds() const { return keptIds_; }

    // Refused while one runs or while an added schedule may still be undone.
    void use(const Vehicle& car);
    void undo();
    void keep();

signals:
    void changed();

private:
    static QCoro::Task<> runUse(QPointer<StarterSchedule> self, AppDatabase& database, QPointer<QWidget> page,
                                std::vector<ScheduleItemsCompanion> items);
    static QCoro::Task<> runUndo(QPointer<StarterSchedule> self, AppDatabase& database, QPointer<QWidget> page,
                                 std::vector<QString> ids);
    void setBusy(bool busy);

    AppDatabase& database_;
    QPointer<QWidget> page_;
    std::vector<QString> keptIds_;
    bool busy_ = false;
};

} // namespace ulvek
