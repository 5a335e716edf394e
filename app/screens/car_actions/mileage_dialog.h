#pragma once

#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

namespace ulvek {

// The "Update mileage" dialog's content: the reading (digits only, at most 7), Cancel and Save. Save or
// Enter closes it with the reading as a qint64 when odometerCheck finds nothing; otherwise the message
// shows under the field until the next Save. A reading lower than the car's is accepted.
QWidget* makeMileageDialog(qint64 odometer);
// Shows the dialog over the widget's page and waits: the new reading, or none when it was cancelled.
QCoro::Task<std::optional<qint64>> askForMileage(QWidget* from, qint64 odometer);

} // namespace ulvek
