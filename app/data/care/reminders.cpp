#include "data/care/reminders.h"

#include "data/care/care_math.h"
#include "data/care/statistics.h"
#include "data/care/text_formats.h"
#include "data/db/date_time.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace ulvek {

namespace {

// The rows of each car, in their given order; rows of no listed car are left out.
struct CarRows {
    std::vector<ScheduleItem> items;
    std::vector<ServiceRecord> services;
    std::vector<FuelEntry> fills;
    std::vector<OdometerReading> readings;
};

class RowsByCar {
public:
    explicit RowsByCar(const std::vector<Vehicle>& vehicles) : rows_(vehicles.size())
    {
        index_.reserve(qsizetype(vehicles.size()));
        for (std::size_t i = 0; i < vehicles.size(); ++i)
            index_.insert(vehicles[i].id, i);
    }

    template<class Row>
    RowsByCar& add(const std::vector<Row>& rows, std::vector<Row> CarRows::*member)
    {
        // Each row's car first, so that every car's list is made at its full size at once. Rows mostly
        // come car after car, so the car of the row before is tried before the look-up.
        constexpr std::size_t noCar = std::size_t(-1);
        std::vector<std::size_t> carOf(rows.size(), noCar);
        std::vector<std::size_t> counts(rows_.size(), 0);
        const QString* lastId = nullptr;
        std::size_t lastCar = noCar;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const QString& vehicleId = rows[r].vehicleId;
            if (!lastId || vehicleId != *lastId) {
                const auto found = index_.constFind(vehicleId);
                lastId = &vehicleId;
                lastCar = found == index_.cend() ? noCar : *found;
            }
            carOf[r] = lastCar;
            if (lastCar != noCar)
                ++counts[lastCar];
        }
        for (std::size_t c = 0; c < rows_.size(); ++c)
            (rows_[c].*member).reserve(counts[c]);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (carOf[r] != noCar)
                (rows_[carOf[r]].*member).push_back(rows[r]);
        }
        return *this;
    }

    const CarRows& operator[](std::size_t car) const { return rows_[car]; }

private:
    QHash<QString, std::size_t> index_;
    std::vector<CarRows> rows_;
};

QString lastUpdatedText(const Vehicle& car, QDate today)
{
    const qint64 days = calendarDays(localDate(car.odometerUpdatedAt.value_or(car.updatedAt)), today).value_or(0);
    if (days <= 0)
        return QStringLiteral("Last updated today");
    if (days == 1)
        return QStringLiteral("Last updated yesterday");
    return QStringLiteral("Last updated %1 days ago").arg(days);
}

QString carName(const Vehicle& car)
{
    return car.nickname ? *car.nickname : carTitle(car);
}

// Collects the alerts that fall at 09:00 on their day after now and before the horizon.
class AlertWindow {
public:
    explicit AlertWindow(const DateTime& now)
        : now_(now.msSinceEpoch)
        , horizon_(saturatingAdd(now.msSinceEpoch, alertHorizonSeconds * 1000))
        , today_(localDate(now))
        , lastDay_(localDate(DateTime::local(horizon_)))
    {
    }

    QDate today() const { return today_; }
    QDate lastDay() const { return lastDay_; }

    void add(QDate day, QString title, QString body)
    {
        // Days outside the window are dropped before the costly look-up of the local time.
        if (!day.isValid() || day < today_ || day > lastDay_)
            return;
        const QDateTime at = localDateTime(day, QTime(9, 0));
        if (!at.isValid())
            return; // a day the zone skipped
        const qint64 ms = at.toMSecsSinceEpoch();
        if (ms > now_ && ms < horizon_)
            alerts_.push_back({DateTime::local(ms), std::move(title), std::move(body)});
    }

    std::vector<Alert> earliest(std::size_t count) &&
    {
        std::stable_sort(alerts_.begin(), alerts_.end(),
                         [](const Alert& a, const Alert& b) { return a.date.msSinceEpoch < b.date.msSinceEpoch; });
        if (alerts_.size() > count)
            alerts_.resize(count);
        return std::move(alerts_);
    }

private:
    qint64 now_;
    qint64 horizon_;
    QDate today_;
    QDate lastDay_;
    std::vector<Alert> alerts_;
};

// Months since the start of year 0, counting years astronomically (QDate has no year 0).
qint64 monthNumber(QDate date)
{
    const qint64 year = date.year() < 0 ? date.year() + 1 : date.year();
    return year * 12 + date.month() - 1;
}

// The shortest month a day of the month can meet when stepping by `months` from `month`: once the day
// is no longer than that, stepping can no longer clamp it, and any number of steps is one addMonths.
int shortestMonthOfCycle(int month, int months)
{
    int shortest = 31;
    for (int m = month, i = 0; i < 12; ++i, m = (m - 1 + months) % 12 + 1)
        shortest = std::min(shortest, m == 2 ? 28 : QDate(2001, m, 1).daysInMonth());
    return shortest;
}

// The mileage checks from the first one on, stepped from each to the next as the car's setting says.
// Checks long past are skipped in whole steps, so a date from a hand-edited row costs no more than any.
void addMileageChecks(AlertWindow& window, const Vehicle& car, QDate first, const QString& name)
{
    const QString title = QStringLiteral("Time to update the mileage");
    const QString body = QStringLiteral("What does the odometer on your ") + name + QStringLiteral(" read today?");
    const bool weekly = *car.mileageReminder == QLatin1String("weekly");
    const int months = *car.mileageReminder == QLatin1String("quarterly") ? 3 : 1;
    const auto step = [&](QDate date) { return weekly ? date.addDays(7) : addMonths(date, months); };

    QDate check = first;
    const QDate today = window.today();
    if (check.isValid() && today.isValid() && check < today) {
        if (weekly) {
            check = check.addDays(check.daysTo(today) / 7 * 7);
        } else {
            // Stepping one at a time until the day is safe from clamping takes at most two years.
            const int shortest = shortestMonthOfCycle(check.month(), months);
            for (int i = 0; i < 24 && check.isValid() && check < today && check.day() > shortest; ++i)
                check = step(check);
            if (check.isValid() && check < today && check.day() <= shortest) {
                const qint64 monthsBehind = monthNumber(today) - monthNumber(check);
                if (const qint64 steps = monthsBehind / months - 1; steps > 0)
                    check = addMonths(check, steps * months);
            }
        }
    }
    // What is left lies within a step or two of the 90 days; the bound only guards against the unforeseen.
    for (int i = 0; i < 1000 && check.isValid() && check <= window.lastDay(); ++i) {
        window.add(check, title, body);
        check = step(check);
    }
}

void addItemAlerts(AlertWindow& window, const DueInfo& info, std::optional<double> rate, const QString& name)
{
    const QString& title = info.item.title;
    const qint64 milesLeft = info.milesLeft.value_or(0);
    std::optional<QDate> estimated;
    if (rate && *rate > 0 && milesLeft > 0) {
        const double days = std::ceil(double(milesLeft) / *rate);
        if (days <= 3650)
            estimated = window.today().addDays(qint64(days));
    }
    if (estimated && estimated->isValid() && (!info.nextDate || *estimated < *info.nextDate)) {
        const QString miles = formatMiles(info.nextMiles.value_or(0));
        window.add(estimated->addDays(-30), QStringLiteral("Coming up: ") + title,
                   QStringLiteral("At your usual driving, your ") + name + QStringLiteral(" reaches ") + miles +
                       QStringLiteral(" in about 30 days."));
        window.add(*estimated, QStringLiteral("Probably due now: ") + title,
                   QStringLiteral("Your ") + name + QStringLiteral(" should be near ") + miles +
                       QStringLiteral(", when this is due."));
    } else if (info.nextDate) {
        window.add(info.nextDate->addDays(-30), QStringLiteral("Coming up: ") + title,
                   QStringLiteral("Your ") + name + QStringLiteral(" is due for this in 30 days."));
        window.add(*info.nextDate, QStringLiteral("Due today: ") + title,
                   QStringLiteral("Your ") + name + QStringLiteral(" is due for this today."));
    }
}

} // namespace

std::vector<Reminder> remindersNow(const std::vector<ScheduleItem>& items, const std::vector<ServiceRecord>& services,
                                   const std::vector<Vehicle>& vehicles, const DateTime& now)
{
    const QDate today = localDate(now);
    RowsByCar byCar(vehicles);
    byCar.add(items, &CarRows::items).add(services, &CarRows::services);
    std::vector<Reminder> reminders;
    for (std::size_t c = 0; c < vehicles.size(); ++c) {
        const Vehicle& car = vehicles[c];
        if (const std::optional<QDate> check = nextMileageCheck(car); check && today.isValid() && *check <= today)
            reminders.push_back(
                {car, QStringLiteral("Update the mileage"), lastUpdatedText(car, today), DueState::dueSoon, true});
        for (const DueInfo& info : dueList(byCar[c].items, byCar[c].services, car.odometer, now)) {
            if (info.state == DueState::overdue || info.state == DueState::dueSoon)
                reminders.push_back({car, info.item.title, dueSummary(info), info.state, false});
        }
    }
    std::stable_partition(reminders.begin(), reminders.end(),
                          [](const Reminder& r) { return r.state == DueState::overdue; });
    return reminders;
}

namespace {

QHash<QString, double> ratesOf(const RowsByCar& byCar, const std::vector<Vehicle>& vehicles, const DateTime& now)
{
    QHash<QString, double> rates;
    for (std::size_t c = 0; c < vehicles.size(); ++c) {
        const MileageStats stats =
            MileageStats::of(mileagePoints(byCar[c].fills, byCar[c].readings, byCar[c].services), now);
        // 30.44 days make an average month.
        if (stats.averagePerMonth && *stats.averagePerMonth > 0 && std::isfinite(*stats.averagePerMonth))
            rates.insert(vehicles[c].id, *stats.averagePerMonth / 30.44);
    }
    return rates;
}

std::vector<Alert> alertsOf(const QHash<QString, double>& milesPerDay, const RowsByCar& byCar,
                            const std::vector<Vehicle>& vehicles, const DateTime& now)
{
    AlertWindow window(now);
    for (std::size_t c = 0; c < vehicles.size(); ++c) {
        const Vehicle& car = vehicles[c];
        const QString name = carName(car);
        if (car.mileageReminder) {
            if (const std::optional<QDate> first = nextMileageCheck(car))
                addMileageChecks(window, car, *first, name);
        }
        const auto rate = milesPerDay.constFind(car.id);
        const std::optional<double> carRate = rate == milesPerDay.cend() ? std::nullopt : std::optional(*rate);
        for (const DueInfo& info : dueList(byCar[c].items, byCar[c].services, car.odometer, now))
            addItemAlerts(window, info, carRate, name);
    }
    return std::move(window).earliest(Notifier::maxAlerts);
}

} // namespace

QHash<QString, double> milesPerDay(const std::vector<FuelEntry>& fills, const std::vector<OdometerReading>& readings,
                                   const std::vector<ServiceRecord>& services, const std::vector<Vehicle>& vehicles,
                                   const DateTime& now)
{
    RowsByCar byCar(vehicles);
    byCar.add(fills, &CarRows::fills).add(readings, &CarRows::readings).add(services, &CarRows::services);
    return ratesOf(byCar, vehicles, now);
}

std::vector<Alert> upcomingAlerts(const QHash<QString, double>& milesPerDay, const std::vector<ScheduleItem>& items,
                                  const std::vector<ServiceRecord>& services, const std::vector<Vehicle>& vehicles,
                                  const DateTime& now)
{
    RowsByCar byCar(vehicles);
    byCar.add(items, &CarRows::items).add(services, &CarRows::services);
    return alertsOf(milesPerDay, byCar, vehicles, now);
}

std::vector<Alert> plannedAlerts(const GarageRecords& records, const DateTime& now)
{
    // Sorted into cars once for both.
    RowsByCar byCar(records.vehicles);
    byCar.add(records.schedules, &CarRows::items)
        .add(records.services, &CarRows::services)
        .add(records.fuel, &CarRows::fills)
        .add(records.readings, &CarRows::readings);
    return alertsOf(ratesOf(byCar, records.vehicles, now), byCar, records.vehicles, now);
}

} // namespace ulvek
