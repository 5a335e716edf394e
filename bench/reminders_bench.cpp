// One full rebooking of the reminders, as the booking timer does it after a change and the start screen
// does it for its reminders list: what is due today and the alerts of the next 90 days, over a large
// garage held in memory.

#include "bench_support.h"
#include "data/care/reminders.h"

#include <benchmark/benchmark.h>
#include <stdexcept>

namespace ulvek::bench {

namespace {

constexpr int rebookCars = 20;
constexpr int rebookItems = 15; // schedule items per car
constexpr int rebookRows = 500; // services, fill-ups and readings per car, each
constexpr qint64 daySeconds = 86'400;

QString id(const char* kind, int car, int row)
{
    return QString::asprintf("%s-%02d-%04d", kind, car, row);
}

DateTime daysBefore(const DateTime& moment, double days)
{
    return DateTime::local(moment.msSinceEpoch - qint64(days * daySeconds * 1000));
}

// Twenty cars with five years of records each: a service every 3.6 days, a third of them linked to a
// schedule item, fill-ups and readings as often, mileage checks of every kind.
GarageRecords bigGarage(const DateTime& now)
{
    static const char* const checks[] = {"weekly", "monthly", "quarterly", nullptr};
    GarageRecords garage;
    for (int c = 0; c < rebookCars; ++c) {
        const qint64 odometer = 20'000 + qint64(c) * 3'000 + qint64(rebookRows) * 60;
        Vehicle car;
        car.id = id("car", c, 0);
        car.brandId = QStringLiteral("toyota");
        car.model = QStringLiteral("Corolla");
        car.year = 2015 + c % 8;
        if (c % 2 == 0)
            car.nickname = QStringLiteral("Car %1").arg(c);
        car.odometer = odometer;
        car.odometerUpdatedAt = daysBefore(now, 3 + c % 40);
        if (const char* check = checks[c % 4])
            car.mileageReminder = QString::fromLatin1(check);
        car.createdAt = daysBefore(now, 5 * 365);
        car.updatedAt = car.odometerUpdatedAt.value();
        garage.vehicles.push_back(car);

        for (int i = 0; i < rebookItems; ++i) {
            ScheduleItem item;
            item.id = id("item", c, i);
            item.vehicleId = car.id;
            item.title = QStringLiteral("Schedule item %1").arg(i);
            item.category = QStringLiteral("Maintenance");
            if (i % 3 != 2)
                item.intervalMiles = 3'000 + qint64(i) * 4'000;
            if (i % 3 != 1)
                item.intervalMonths = 3 + i * 4;
            if (i % 4 == 0) {
                item.lastDoneDate = daysBefore(now, 30 + i * 20);
                item.lastDoneOdometer = odometer - 1'000 - qint64(i) * 700;
            }
            item.startOdometer = 20'000;
            item.createdAt = car.createdAt;
            item.updatedAt = car.createdAt;
            garage.schedules.push_back(item);
        }
        for (int r = 0; r < rebookRows; ++r) {
            const double ago = (rebookRows - r) * 3.6; // oldest first, five years back
            const qint64 miles = odometer - qint64(rebookRows - r) * 60;

            ServiceRecord service;
            service.id = id("service", c, r);
            service.vehicleId = car.id;
            service.category = QStringLiteral("Maintenance");
            service.title = QStringLiteral("Service %1").arg(r);
            service.serviceDate = daysBefore(now, ago);
            service.odometer = miles;
            service.cost = 80.0 + r % 50;
            if (r % 3 == 0)
                service.scheduleItemId = id("item", c, r % rebookItems);
            service.createdAt = service.serviceDate;
            service.updatedAt = service.serviceDate;
            garage.services.push_back(service);

            FuelEntry fill;
            fill.id = id("fuel", c, r);
            fill.vehicleId = car.id;
            fill.fillDate = daysBefore(now, ago - 1.2);
            fill.odometer = miles + 20;
            fill.gallons = 9.5 + (r % 7) * 0.5;
            fill.totalCost = fill.gallons * 3.49;
            fill.fullTank = r % 5 != 0;
            fill.createdAt = fill.fillDate;
            fill.updatedAt = fill.fillDate;
            garage.fuel.push_back(fill);

            OdometerReading reading;
            reading.id = id("reading", c, r);
            reading.vehicleId = car.id;
            reading.readingDate = daysBefore(now, ago - 2.4);
            reading.miles = miles + 40;
            reading.createdAt = reading.readingDate;
            reading.updatedAt = reading.readingDate;
            garage.readings.push_back(reading);
        }
    }
    return garage;
}

void rebook(benchmark::State& state)
{
    const DateTime now = fixedNow();
    const GarageRecords garage = bigGarage(now);
    std::size_t reminders = 0, alerts = 0;
    for (auto _ : state) {
        const std::vector<Reminder> today = remindersNow(garage.schedules, garage.services, garage.vehicles, now);
        const std::vector<Alert> ahead = plannedAlerts(garage, now);
        benchmark::DoNotOptimize(today.data());
        benchmark::DoNotOptimize(ahead.data());
        reminders = today.size();
        alerts = ahead.size();
    }
    // A garage that plans nothing would measure nothing.
    if (reminders == 0 || alerts != std::size_t(Notifier::maxAlerts))
        state.SkipWithError("the garage gave no reminders or too few alerts");
    state.counters["reminders"] = double(reminders);
    state.counters["alerts"] = double(alerts);
    state.counters["goal_ms"] = 20;
}

[[maybe_unused]] const bool registered = [] {
    benchmark::RegisterBenchmark("BM_Rebook", rebook)->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace

} // namespace ulvek::bench
