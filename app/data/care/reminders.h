#pragma once

#include "data/care/due.h"
#include "data/care/reminder_booking.h"
#include "data/db/records.h"

#include <QHash>
#include <QString>
#include <vector>

// What needs attention: today inside the program, and as notifications over the next 90 days. Pure
// computations over the whole garage's rows.

namespace ulvek {

// One entry of the in-program reminders list.
struct Reminder {
    Vehicle vehicle;
    QString title;
    QString text;
    DueState state = DueState::unknown;
    bool isMileage = false; // the mileage check rather than a schedule item

    bool operator==(const Reminder&) const = default;
};

// Overdue and due-soon items of every car and the mileage checks that are due, overdue entries first;
// otherwise in the order of the cars and, within one car, of dueList.
std::vector<Reminder> remindersNow(const std::vector<ScheduleItem>& items, const std::vector<ServiceRecord>& services,
                                   const std::vector<Vehicle>& vehicles,
                                   const DateTime& now = DateTime::currentLocal());

// Each car's average miles per day over its whole odometer history; only cars with an average above 0.
QHash<QString, double> milesPerDay(const std::vector<FuelEntry>& fills, const std::vector<OdometerReading>& readings,
                                   const std::vector<ServiceRecord>& services, const std::vector<Vehicle>& vehicles,
                                   const DateTime& now = DateTime::currentLocal());

// The horizon of the booked notifications.
inline constexpr qint64 alertHorizonSeconds = 90 * 86400;

// The notifications of the next 90 days, each at 09:00 on its day: mileage checks, and for every item
// "Coming up" 30 days ahead and "Due today" (or, by the usual driving, "Probably due now") on the day.
// The earliest Notifier::maxAlerts, by date.
std::vector<Alert> upcomingAlerts(const QHash<QString, double>& milesPerDay, const std::vector<ScheduleItem>& items,
                                  const std::vector<ServiceRecord>& services, const std::vector<Vehicle>& vehicles,
                                  const DateTime& now = DateTime::currentLocal());

// upcomingAlerts over the latest records, with the driving rates worked out from them.
std::vector<Alert> plannedAlerts(const GarageRecords& records, const DateTime& now = DateTime::currentLocal());

} // namespace ulvek
