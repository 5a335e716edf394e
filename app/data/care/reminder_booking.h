#pragma once

#include "data/db/app_database.h"
#include "platform/notifications.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace ulvek {

// One planned notification.
struct Alert {
    DateTime date; // local, 09:00 on its day
    QString title;
    QString body;

    // The date, the title and the body joined by two blanks.
    QString debugText() const;
    bool operator==(const Alert&) const = default;
};

// "Ulvek", "Quendle.App" and the toast activator id of the build settings.
NotificationIdentity reminderIdentity();

// Books alerts with a notification backend, one booking after another. Each booking cancels everything
// booked before and books its own alerts with the ids 1, 2, 3, ...
class Notifier : public QObject {
    Q_OBJECT

public:
    static constexpr int maxAlerts = 60;
    // An initialisation that has not answered by then counts as failed, so it cannot hold up every
    // later booking.
    static constexpr std::chrono::milliseconds initialiseLimit = std::chrono::seconds(10);

    Notifier(NotificationBackend& backend, NotificationIdentity identity,
             std::function<DateTime()> clock = DateTime::currentLocal,
             std::chrono::milliseconds limit = initialiseLimit, QObject* parent = nullptr);
    ~Notifier() override;

    // Queues one booking behind the one before and gives its completion. Never fails: a failure is
    // logged and the next booking starts with a fresh initialisation.
    QFuture<void> book(std::vector<Alert> alerts);

private:
    struct Booking;
    QCoro::Task<> runBooking(QFuture<void> previous, std::vector<Alert> alerts, std::shared_ptr<Booking> done);
    QCoro::Task<> bookNow(std::vector<Alert> alerts);

    NotificationBackend& backend_;
    NotificationIdentity identity_;
    std::function<DateTime()> clock_;
    std::chrono::milliseconds limit_;
    std::optional<QFuture<bool>> started_;
    QFuture<void> queue_;
};

// The process-wide notifier over the platform's backend, made on first use.
Notifier& notifier();

// Everything a booking is planned from: the latest list of each of the five watched tables.
struct GarageRecords {
    std::vector<Vehicle> vehicles;
    std::vector<ScheduleItem> schedules;
    std::vector<ServiceRecord> services;
    std::vector<FuelEntry> fuel;
    std::vector<OdometerReading> readings;
};

using AlertPlanner = std::function<std::vector<Alert>(const GarageRecords&)>;

// Watches the cars, schedule items, services, fill-ups and odometer readings and, once every watch has
// delivered and then nothing has changed for `quiet`, books the planned alerts. Gives a function that
// stops the watching (the timer and the five watches); a booking already queued still runs.
std::function<void()> keepRemindersBooked(AppDatabase& database, Notifier& notifier, AlertPlanner plan,
                                          std::chrono::milliseconds quiet = std::chrono::seconds(2));

// The program's own: the alerts of the next 90 days from the records of `db`, booked with `notifier`.
std::function<void()> keepRemindersBooked();

} // namespace ulvek
