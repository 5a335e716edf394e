#pragma once

#include "data/db/records.h"
#include "support/printers.h"

#include <QDateTime>
#include <QRegularExpression>
#include <optional>

namespace ulvek::testing {

// What the report tests build their cars' histories from.
// pdftotext spaces columns as the layout does; the tests compare the words alone.
inline QString noBlanks(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("\\s+")));
}

inline ServiceRecord service(QString id, QString title, DateTime date, qint64 odometer, std::optional<double> cost)
{
    ServiceRecord s;
    s.id = std::move(id);
    s.vehicleId = QStringLiteral("car");
    s.category = QStringLiteral("Maintenance");
    s.title = std::move(title);
    s.serviceDate = date;
    s.odometer = odometer;
    s.cost = cost;
    return s;
}

} // namespace ulvek::testing
