/*
 * Builds JSON rows for the synced tables and puts them into a GarageSnapshot, so that a test names
 * only ids, owners and update times. The row builders fill a record struct and pass it through
 * toJson, so the rows take the shape the program's own serializer gives them. A finished row can
 * have one field changed by with(), for values the builders do not offer, and put() then files it
 * under its own id. PrintTo lets GoogleTest show whole snapshots when a comparison fails.
 */
#pragma once

#include "data/db/record_json.h"
#include "data/sync/garage_snapshot.h"

#include <ostream>
#include <string>

// Rows of the six synced tables as the sync file carries them, with only what a test cares about given.

namespace ulvek::test {

inline QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

inline Json carRow(const std::string& id, qint64 updatedAt, const std::string& model = "Model")
{
    // createdAt is fixed, so two calls with the same id and model differ in updatedAt alone.
    return toJson(Vehicle{.id = q(id),
                          .brandId = "bmw",
                          .model = q(model),
                          .odometer = 1200,
                          .createdAt = DateTime::local(0),
                          .updatedAt = DateTime::local(updatedAt)});
}

inline Json serviceRow(const std::string& id, const std::string& vehicleId, qint64 updatedAt)
{
    return toJson(ServiceRecord{.id = q(id),
                                .vehicleId = q(vehicleId),
                                .category = "Repair",
                                .title = "Brakes",
                                .serviceDate = DateTime::local(86'400'000),
                                .odometer = 1000,
                                .createdAt = DateTime::local(0),
                                .updatedAt = DateTime::local(updatedAt)});
}

inline Json scheduleRow(const std::string& id, const std::string& vehicleId, qint64 updatedAt)
{
    return toJson(ScheduleItem{.id = q(id),
                               .vehicleId = q(vehicleId),
                               .title = "Oil",
                               .category = "Engine",
                               .intervalMiles = 5000,
                               .createdAt = DateTime::local(0),
                               .updatedAt = DateTime::local(updatedAt)});
}

inline Json documentRow(const std::string& id, const std::string& vehicleId, std::optional<std::string> serviceId,
                        qint64 updatedAt)
{
    // The stored file's name comes from the id: "doc-1" gives "doc-1.pdf", the name under which a
    // test must put the bytes. sizeBytes is 10 whatever the test stores ("receipt bytes" has 13),
    // so do not compare it with the file. The branches of serviceId need the explicit optional, as
    // QString and nullopt have no common type.
    return toJson(Document{.id = q(id),
                           .vehicleId = q(vehicleId),
                           .serviceId = serviceId ? std::optional<QString>(q(*serviceId)) : std::nullopt,
                           .kind = "receipt",
                           .name = "Receipt",
                           .fileName = q(id + ".pdf"),
                           .originalName = "scan.pdf",
                           .sizeBytes = 10,
                           .createdAt = DateTime::local(0),
                           .updatedAt = DateTime::local(updatedAt)});
}

inline Json fuelRow(const std::string& id, const std::string& vehicleId, qint64 updatedAt)
{
    return toJson(FuelEntry{.id = q(id),
                            .vehicleId = q(vehicleId),
                            .fillDate = DateTime::local(86'400'000),
                            .odometer = 1100,
                            .gallons = 11.5,
                            .fullTank = true,
                            .createdAt = DateTime::local(0),
                            .updatedAt = DateTime::local(updatedAt)});
}

inline Json readingRow(const std::string& id, const std::string& vehicleId, qint64 updatedAt)
{
    return toJson(OdometerReading{.id = q(id),
                                  .vehicleId = q(vehicleId),
                                  .readingDate = DateTime::local(86'400'000),
                                  .miles = 1200,
                                  .createdAt = DateTime::local(0),
                                  .updatedAt = DateTime::local(updatedAt)});
}

// Takes the row by value, so the caller's row stays as it was. A key the row lacks is added rather
// than refused, so a misspelt key goes unnoticed here.
inline Json with(Json row, const std::string& key, Json value)
{
    row[key] = std::move(value);
    return row;
}

// A row with the same id is replaced, and a row without an id throws. The deletions of the table
// are left alone.
inline void put(GarageSnapshot& snapshot, Table table, const Json& row)
{
    snapshot.rows(table).insert_or_assign(row.at("id").get<std::string>(), row);
}

} // namespace ulvek::test

namespace ulvek {

// Stands in ulvek and not in ulvek::test because GoogleTest finds PrintTo through the namespace of
// the printed type.
inline void PrintTo(const GarageSnapshot& snapshot, std::ostream* out)
{
    *out << snapshot.toBytes();
}

} // namespace ulvek
