/*
 * Keeps booked notifications in memory, sorted by moment, and sends them over the session bus once
 * the clock has reached them. Nothing can be booked until initialise has had an answer from the
 * service, which also settles whether bodies are escaped. Changes to the list end in rearm, which
 * sets a single timer for the front entry; when it fires, showDue takes off what is due, rearms
 * and sends.
 */
#include "platform/notifications_linux.h"
#include "data/db/logging.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPromise>
#include <QVariantMap>
#include <QtDebug>
#include <algorithm>
#include <memory>

namespace ulvek {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");
constexpr int callTimeoutMs = 10000;

// A future that has already failed, so a refusal reaches the caller the same way as a later
// failure would.
QFuture<void> refused(const QString& message)
{
    QPromise<void> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(NotificationError(message.toStdString())));
    promise.finish();
    return promise.future();
}

// Servers that announce "body-markup" read the body as markup; the program's texts are plain.
QString plainForMarkup(QString text)
{
    // The ampersand goes first; otherwise those brought in by the other two replacements would be
    // escaped again.
    return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
}

} // namespace

// The lower limit on recheck keeps the timer from firing without pause at zero, and keeps a
// negative value from turning the range in rearm upside down.
FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus, std::function<DateTime()> clock,
                                                   std::chrono::milliseconds recheck, QObject* parent)
    : QObject(parent)
    , bus_(std::move(bus))
    , clock_(std::move(clock))
    , recheck_(std::clamp(recheck, std::chrono::milliseconds(1), std::chrono::milliseconds(std::chrono::hours(1))))
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &FreedesktopNotifications::showDue);
}

FreedesktopNotifications::~FreedesktopNotifications() = default;

QFuture<bool> FreedesktopNotifications::initialise(const NotificationIdentity& identity)
{
    // The first identity to succeed stays for good; a different one passed later is ignored.
    if (identity_)
        return QtFuture::makeReadyFuture(true);
    // Calls made while the service is being asked share one answer. After a failure the next call
    // asks again.
    if (starting_ && !starting_->isFinished())
        return *starting_;

    // Shared with the callback, which runs after this call has returned. If this object is
    // destroyed before the reply, the promise goes with the callback and the future ends without a
    // result.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    starting_ = promise->future();
    if (!bus_.isConnected()) {
        promise->addResult(false);
        promise->finish();
        return *starting_;
    }
    // Asking for the capabilities tells whether a notification service answers, and how it reads bodies.
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service, objectPath, interfaceName, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, promise, identity] {
        watcher->deleteLater();
        const QDBusPendingReply<QStringList> reply = *watcher;
        const bool ready = !reply.isError();
        if (ready) {
            identity_ = identity;
            markup_ = reply.value().contains(QStringLiteral("body-markup"));
        } else {
            qCWarning(logPlatform).noquote() << "No notification service:" << reply.error().message();
        }
        // Comes after identity_ is set, so that a continuation of this future can schedule at
        // once.
        promise->addResult(ready);
        promise->finish();
    });
    return *starting_;
}

QFuture<void> FreedesktopNotifications::cancelAll()
{
    // Notifications already sent are not withdrawn.
    booked_.clear();
    rearm();
    return QtFuture::makeReadyFuture();
}

QFuture<void> FreedesktopNotifications::schedule(int id, const QString& title, const QString& body, DateTime atUtc)
{
    if (!identity_)
        return refused(QStringLiteral("Notifications are not initialised"));
    // A moment equal to the present one counts as passed.
    if (atUtc.msSinceEpoch <= clock_().msSinceEpoch)
        return refused(QStringLiteral("The moment %1 has already passed").arg(atUtc.debugText()));
    // Done only after both checks, so a refused booking leaves an earlier one with the same id in
    // place.
    std::erase_if(booked_, [id](const Booked& b) { return b.id == id; });
    const Booked added{id, title, body, DateTime::utc(atUtc.msSinceEpoch)};
    // Kept in order of their moments, those of one moment in the order booked.
    const auto place = std::upper_bound(booked_.begin(), booked_.end(), added, [](const Booked& a, const Booked& b) {
        return a.at.msSinceEpoch < b.at.msSinceEpoch;
    });
    booked_.insert(place, added);
    rearm();
    return QtFuture::makeReadyFuture();
}

std::vector<FreedesktopNotifications::Booked> FreedesktopNotifications::booked() const
{
    return booked_;
}

void FreedesktopNotifications::showDue()
{
    const qint64 now = clock_().msSinceEpoch;
    // The order of the list makes everything before this point due: at 200, with moments 100, 200
    // and 300, the first two are shown and the third stays.
    const auto firstLater =
        std::find_if(booked_.begin(), booked_.end(), [now](const Booked& b) { return b.at.msSinceEpoch > now; });
    // Those whose moment passed while the machine slept are shown late rather than never.
    std::vector<Booked> due(std::make_move_iterator(booked_.begin()), std::make_move_iterator(firstLater));
    // Taken off before being sent, so a notification the service rejects is logged and not tried
    // again.
    booked_.erase(booked_.begin(), firstLater);
    rearm();
    for (const Booked& notification : due)
        show(notification);
}

// Relies on identity_ being set, which holds because schedule books nothing without it.
void FreedesktopNotifications::show(const Booked& notification)
{
    // The 0 tells the server to show a new notification instead of replacing an earlier one; it is
    // unsigned because D-Bus arguments are matched by type.
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interfaceName, QStringLiteral("Notify"));
    // No icon, no actions, no hints and the server's own time-out: only the title and the body.
    call << identity_->appName << 0u << QString() << notification.title
         << (markup_ ? plainForMarkup(notification.body) : notification.body) << QStringList() << QVariantMap() << -1;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, id = notification.id] {
        watcher->deleteLater();
        if (watcher->isError())
            qCWarning(logPlatform).noquote() << "Could not show a reminder:" << watcher->error().message();
        else
            emit shown(id);
    });
}

void FreedesktopNotifications::rearm()
{
    if (booked_.empty()) {
        timer_.stop();
        return;
    }
    // With a recheck of one minute, a booking 150 seconds away takes waits of 60, 60 and 30
    // seconds; the first two find nothing due and only rearm. An overdue one gives a negative
    // wait, raised to 0.
    const qint64 wait = booked_.front().at.msSinceEpoch - clock_().msSinceEpoch;
    timer_.start(std::chrono::milliseconds(std::clamp<qint64>(wait, 0, recheck_.count())));
}

std::unique_ptr<NotificationBackend> platformNotificationBackend()
{
    return std::make_unique<FreedesktopNotifications>();
}

} // namespace ulvek
