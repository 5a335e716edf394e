#pragma once

#include "data/db/date_time.h"

#include <QFuture>
#include <QString>
#include <memory>
#include <stdexcept>

namespace ulvek {

// A booking the notification backend refused or could not make.
class NotificationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Who the notifications are from. The system groups them by these, so they must be the same in every run.
struct NotificationIdentity {
    QString appName;
    QString appUserModelId;
    QString toastActivatorId;

    bool operator==(const NotificationIdentity&) const = default;
};

// Books notifications ahead with the desktop. A failure comes back as the future's exception.
class NotificationBackend {
public:
    virtual ~NotificationBackend() = default;

    // True when notifications can be booked; true at once when already initialised in this run. False, or
    // a future that ends with no result, means not ready.
    virtual QFuture<bool> initialise(const NotificationIdentity& identity) = 0;
    // Forgets every booked notification that has not been shown yet.
    virtual QFuture<void> cancelAll() = 0;
    // Books one notification carrying only the title and the body, shown at the moment (UTC). A moment
    // already past is refused; booking an id again replaces the earlier one.
    virtual QFuture<void> schedule(int id, const QString& title, const QString& body, DateTime atUtc) = 0;
};

// The backend of this platform: freedesktop notifications on the session bus on Linux. Windows
// scheduled toasts are not built here, so there it is a backend that is never ready.
std::unique_ptr<NotificationBackend> platformNotificationBackend();

} // namespace ulvek
