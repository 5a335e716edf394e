/*
 * Fills a database with made-up cars and their histories, worked out from fixed tables, indexes
 * and the given day, without random numbers apart from the ids. For each car it stores the vehicle
 * first, then its schedule, then its records, since the later rows carry the stored car's id.
 * Mileage throughout comes from one straight line per car, which keeps the odometer values of
 * services, fill-ups and readings in step with their dates.
 */
#include "support/sample_garage.h"

#include "data/care/due.h"
#include "data/db/app_database.h"

#include <QDate>
#include <QTime>
#include <algorithm>
#include <array>

namespace ulvek {

namespace {

// The nickname may be null, which leaves the stored one unset. milesPerMonth sets the slope of the
// car's mileage line.
struct SampleCar {
    const char* brandId;
    const char* model;
    int year;
    const char* nickname;
    const char* color;
    int milesPerMonth;
};

// Several carmakers, some with more than one car, so lists, counts and the carousel all have something
// to show.
constexpr std::array sampleCars{
    SampleCar{"toyota", "RAV4 Hybrid", 2021, "Family hauler", "Blueprint", 1100},
    SampleCar{"bmw", "330i xDrive", 2019, nullptr, "Alpine White", 900},
    SampleCar{"ford", "F-150 Lariat", 2018, "The truck", "Agate Black", 1300},
    SampleCar{"honda", "Civic EX", 2016, nullptr, "Lunar Silver", 700},
    SampleCar{"toyota", "Corolla LE", 2012, "Old faithful", "Barcelona Red", 500},
    SampleCar{"tesla", "Model 3 Long Range", 2023, nullptr, "Pearl White", 1200},
    SampleCar{"subaru", "Outback Touring", 2020, "Trail dog", "Autumn Green", 1000},
    SampleCar{"mercedes", "C 300", 2017, nullptr, "Obsidian Black", 800},
};

constexpr std::array serviceTitles{"Oil change",   "Tire rotation", "Brake pads", "Cabin air filter",
                                   "Wiper blades", "Battery test",  "Alignment",  "Coolant flush"};
constexpr std::array stations{"Costco", "Shell", "Chevron", "Sunoco", "Wawa"};

DateTime localDateTime(const QDate& date, int hour)
{
    return DateTime::fromQDateTime(QDateTime(date, QTime(hour, 0)));
}

} // namespace

std::vector<Vehicle> seedSampleGarage(AppDatabase& database, SampleGarageSize size, const QDate& today)
{
    return database
        .transaction([size, today](Executor& executor) {
            std::vector<Vehicle> cars;
            for (int index = 0; index < size.cars; ++index) {
                // Past the eighth car the table starts again and round takes a year off the model
                // each time: index 9 is the BMW again, as a 2018 instead of a 2019.
                const SampleCar& sample = sampleCars[std::size_t(index) % sampleCars.size()];
                const int round = index / int(sampleCars.size());
                const int records = size.recordsPerCar;
                // One record every two weeks or so, back from today.
                const int historyDays = std::max(30, records * 14 / 3);
                // 24 records give 24 * 14 / 3 = 112 days, so a record falls every four or five
                // days and each of the three kinds about every 14. Six records or fewer get the
                // minimum of 30 days.
                const QDate firstDay = today.addDays(-historyDays);
                const qint64 startMiles = 8000 + 3500 * index;
                // Multiplies before dividing so whole-number arithmetic does not lose the daily
                // miles. The first car, at 1100 a month, has 8000 miles on firstDay and 9100
                // thirty days later. Days before firstDay give less than startMiles and can go
                // below zero.
                auto milesOn = [&](const QDate& day) {
                    return startMiles + firstDay.daysTo(day) * sample.milesPerMonth / 30;
                };

                VehiclesCompanion car{
                    .id = newUuid(),
                    .brandId = QString::fromLatin1(sample.brandId),
                    .model = QString::fromLatin1(sample.model),
                    .year = sample.year - round,
                    .nickname = sample.nickname ? std::optional(QString::fromLatin1(sample.nickname)) : std::nullopt,
                    .color = QString::fromLatin1(sample.color),
                    .purchaseDate = localDateTime(firstDay.addDays(-20), 12),
                    .odometer = milesOn(today.addDays(-9)),
                    .odometerUpdatedAt = localDateTime(today.addDays(-9), 18),
                    .position = index,
                };
                // The schedule and the records below need the row as stored, above all its id.
                const Vehicle stored = executor.insertReturning(car);
                cars.push_back(stored);

                std::vector<ScheduleItemsCompanion> schedule = starterSchedule(stored);
                for (std::size_t item = 0; item < schedule.size(); ++item) {
                    // Spread the last-done dates so some items are overdue, some due soon, some fine.
                    const QDate done = today.addDays(-int(40 + 61 * item + 17 * index));
                    schedule[item].lastDoneDate = localDateTime(done, 10);
                    // Early dates can run off the low end of the mileage line. With 24 records,
                    // work done 345 days ago on the first car comes to 8000 - 8543 = -543 miles
                    // and is stored as 0.
                    schedule[item].lastDoneOdometer = std::max<qint64>(0, milesOn(done));
                }
                for (const ScheduleItemsCompanion& item : schedule)
                    executor.insert(item);

                for (int record = 0; record < records; ++record) {
                    // Record 0 falls on firstDay and the last one short of today: with 24 records,
                    // record 23 is on day 107 of 112. Days never go backwards, so neither do the
                    // miles.
                    const QDate day = firstDay.addDays(record * historyDays / std::max(1, records));
                    const qint64 miles = milesOn(day);
                    // The kinds take turns: records 0, 3, 6 are services, 1, 4, 7 fill-ups and 2,
                    // 5, 8 plain readings.
                    switch (record % 3) {
                    case 0:
                        // record / 3 numbers the services, so every fourth is a repair, first at
                        // record 9. The cost stays between 45 and 444: record 12 gives 45 + 444 %
                        // 400 = 89.
                        executor.insert(ServiceRecordsCompanion{
                            .vehicleId = stored.id,
                            .category =
                                (record / 3) % 4 == 3 ? QStringLiteral("Repair") : QStringLiteral("Maintenance"),
                            .title = QString::fromLatin1(serviceTitles[std::size_t(record / 3) % serviceTitles.size()]),
                            .serviceDate = localDateTime(day, 9),
                            .odometer = miles,
                            .cost = 45.0 + (record * 37) % 400,
                            .shop = QStringLiteral("Main Street Auto"),
                        });
                        break;
                    case 1:
                        // Gallons run from 9.5 to 14.4 and the cost from 38 to 62: record 4 gives
                        // 9.5 + 2 / 10.0 = 9.7 gallons for 38 + 3 = 41. Fill-ups come at every
                        // third record, which still reaches all five stations.
                        executor.insert(FuelEntriesCompanion{
                            .vehicleId = stored.id,
                            .fillDate = localDateTime(day, 17),
                            .odometer = miles,
                            .gallons = 9.5 + (record * 13) % 50 / 10.0,
                            .totalCost = 38.0 + (record * 7) % 25,
                            .fullTank = true,
                            .station = QString::fromLatin1(stations[std::size_t(record) % stations.size()]),
                        });
                        break;
                    default:
                        executor.insert(OdometerReadingsCompanion{
                            .vehicleId = stored.id,
                            .readingDate = localDateTime(day, 20),
                            .miles = miles,
                        });
                    }
                }
            }
            return cars;
        })
        .result();
}

} // namespace ulvek
