#include "platform/notifications.h"

#include <QFuture>

namespace ulvek {

namespace {

// Scheduled toasts need the WinRT SDK, which this build does not use: nothing is ever booked.
class UnavailableNotifications : public NotificationBackend {
public:
    QFuture<bool> initialise(const NotificationIdentity&) override { return QtFuture::makeReadyFuture(false); }
    QFuture<void> cancelAll() override { return QtFuture::makeReadyFuture(); }
    QFuture<void> schedule(int, const QString&, const QString&, DateTime) override
    {
        return QtFuture::makeReadyFuture();
    }
};

} // namespace

std::unique_ptr<NotificationBackend> platformNotificationBackend()
{
    return std::make_unique<UnavailableNotifications>();
}

} // namespace ulvek
