#pragma once

#include "platform/notifications.h"

#include <QDBusConnection>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace ulvek {

// Freedesktop notifications (org.freedesktop.Notifications on the session bus). The desktop cannot book
// them ahead, so this keeps the booked ones and shows each when its moment comes while the program runs;
// what is still booked when it ends is never shown.
class FreedesktopNotifications : public QObject, public NotificationBackend {
    Q_OBJECT

public:
    struct Booked {
        int id = 0;
        QString title;
        QString body;
        DateTime at; // UTC
        bool operator==(const Booked&) const = default;
    };

    // The clock is re-read at least every `recheck`: a timer alone would run late after a suspend or a
    // change of the clock, and cannot wait for more than 24 days anyway.
    explicit FreedesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                      std::function<DateTime()> clock = DateTime::currentLocal,
                                      std::chrono::milliseconds recheck = std::chrono::minutes(1),
                                      QObject* parent = nullptr);
    ~FreedesktopNotifications() override;

    // Ready once the notification service has answered; not ready when none answers.
    QFuture<bool> initialise(const NotificationIdentity& identity) override;
    QFuture<void> cancelAll() override;
    QFuture<void> schedule(int id, const QString& title, const QString& body, DateTime atUtc) override;

    // Still to be shown, earliest first.
    std::vector<Booked> booked() const;

signals:
    // After a booked notification was handed to the notification service.
    void shown(int id);

private:
    void showDue();
    void show(const Booked& notification);
    void rearm();

    QDBusConnection bus_;
    std::function<DateTime()> clock_;
    std::chrono::milliseconds recheck_;
    std::optional<NotificationIdentity> identity_;
    std::optional<QFuture<bool>> starting_;
    bool markup_ = false;
    std::vector<Booked> booked_;
    QTimer timer_;
};

} // namespace ulvek
