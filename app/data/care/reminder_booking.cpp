#include "data/care/reminder_booking.h"
#include "data/db/logging.h"
#include "data/db/process_wide.h"

#include "data/db/errors.h"

#include "build_settings.h"
#include "data/care/reminders.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <QtDebug>
#include <exception>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace ulvek {

namespace {

void logBookingFailure(const std::exception_ptr& failure)
{
    logFailure(logData, QStringLiteral("Could not book reminders"), failure);
}

} // namespace

QString Alert::debugText() const
{
    return date.debugText() + QStringLiteral("  ") + title + QStringLiteral("  ") + body;
}

NotificationIdentity reminderIdentity()
{
    return {QStringLiteral("Ulvek"), QStringLiteral("Quendle.App"), QString::fromUtf8(build::toastActivatorId)};
}

// ---- Notifier

struct Notifier::Booking {
    QPromise<void> promise; // cancelled and finished by its destructor should the notifier go first
};

Notifier::Notifier(NotificationBackend& backend, NotificationIdentity identity, std::function<DateTime()> clock,
                   std::chrono::milliseconds limit, QObject* parent)
    : QObject(parent)
    , backend_(backend)
    , identity_(std::move(identity))
    , clock_(std::move(clock))
    , limit_(limit)
    , queue_(QtFuture::makeReadyFuture())
{
}

Notifier::~Notifier() = default;

QFuture<void> Notifier::book(std::vector<Alert> alerts)
{
    auto done = std::make_shared<Booking>();
    done->promise.start();
    QFuture<void> previous = std::exchange(queue_, done->promise.future());
    runBooking(std::move(previous), std::move(alerts), done);
    return queue_;
}

namespace {

// Settles a future once: with a truth value or a failure. One that nothing settled before it goes
// settles with false, so an awaiting booking always resumes with an answer.
class Settler {
public:
    Settler() { promise_.start(); }
    ~Settler() { settle({}, false); }
    QFuture<bool> future() { return promise_.future(); }
    void settle(const std::exception_ptr& failure, bool ready)
    {
        if (std::exchange(settled_, true))
            return;
        if (failure)
            promise_.setException(failure);
        else
            promise_.addResult(ready);
        promise_.finish();
    }

private:
    QPromise<bool> promise_;
    bool settled_ = false;
};

// The backend's initialisation as a future that always settles: with its truth value (false when it
// ended with none), with its failure, or with a failure once the limit has passed.
QFuture<bool> initialiseWithin(NotificationBackend& backend, const NotificationIdentity& identity,
                               std::chrono::milliseconds limit, QObject* context)
{
    auto settler = std::make_shared<Settler>();
    QFuture<bool> pending;
    try {
        pending = backend.initialise(identity);
    } catch (...) {
        settler->settle(std::current_exception(), false);
        return settler->future();
    }
    QPointer<QFutureWatcher<bool>> watcher = new QFutureWatcher<bool>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, pending, settler]() mutable {
        watcher->deleteLater();
        try {
            pending.waitForFinished(); // finished already; rethrows its failure
            settler->settle({}, !pending.isCanceled() && pending.resultCount() > 0 && pending.result());
        } catch (...) {
            settler->settle(std::current_exception(), false);
        }
    });
    watcher->setFuture(pending);
    QTimer::singleShot(limit, context, [watcher, settler, limit] {
        settler->settle(std::make_exception_ptr(
                            NotificationError(QStringLiteral("the notification service did not answer within %1 s")
                                                  .arg(double(limit.count()) / 1000)
                                                  .toStdString())),
                        false);
        if (watcher)
            watcher->deleteLater();
    });
    return settler->future();
}

} // namespace

QCoro::Task<> Notifier::runBooking(QFuture<void> previous, std::vector<Alert> alerts, std::shared_ptr<Booking> done)
{
    QPointer<Notifier> self(this);
    co_await previous; // never fails
    if (self)
        co_await bookNow(std::move(alerts));
    done->promise.finish();
}

QCoro::Task<> Notifier::bookNow(std::vector<Alert> alerts)
{
    QPointer<Notifier> self(this);
    if (!started_)
        started_ = initialiseWithin(backend_, identity_, limit_, this);
    const QFuture<bool> started = *started_;
    bool ready = false;
    try {
        ready = co_await started;
    } catch (...) {
        if (self) {
            logBookingFailure(std::current_exception());
            started_.reset();
        }
        co_return;
    }
    if (!self)
        co_return;
    if (!ready) {
        started_.reset();
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await backend_.cancelAll();
        int id = 1;
        for (const Alert& alert : alerts) {
            if (!self)
                co_return;
            if (id > maxAlerts)
                break;
            // The backend refuses a moment already past; such an alert uses no id.
            if (clock_().msSinceEpoch >= alert.date.msSinceEpoch)
                continue;
            co_await backend_.schedule(id, alert.title, alert.body, DateTime::utc(alert.date.msSinceEpoch));
            ++id;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // What was booked before the failure stays booked until the next booking cancels it.
    if (failure && self) {
        logBookingFailure(failure);
        started_.reset();
    }
}

Notifier& notifier()
{
    static NotificationBackend* backend = nullptr;
    static Notifier* instance = nullptr;
    return processWide(instance, [] {
        NotificationBackend& made = processWide(backend, [] { return platformNotificationBackend().release(); });
        return new Notifier(made, reminderIdentity(), DateTime::currentLocal, Notifier::initialiseLimit);
    });
}

// ---- keepRemindersBooked

namespace {

class BookingKeeper : public QObject {
public:
    BookingKeeper(AppDatabase& database, Notifier& notifier, AlertPlanner plan, std::chrono::milliseconds quiet)
        : QObject(&database), notifier_(notifier), plan_(std::move(plan))
    {
        // Ends with whichever of the two goes first.
        connect(&notifier, &QObject::destroyed, this, [this] { delete this; });
        timer_.setSingleShot(true);
        timer_.setInterval(quiet);
        connect(&timer_, &QTimer::timeout, this, &BookingKeeper::book);
        subscriptions_.push_back(database.watchAllVehicles(keep(records_.vehicles, 0)));
        subscriptions_.push_back(database.watchAllSchedules(keep(records_.schedules, 1)));
        subscriptions_.push_back(database.watchAllServices(keep(records_.services, 2)));
        subscriptions_.push_back(database.watchAllFuel(keep(records_.fuel, 3)));
        subscriptions_.push_back(database.watchAllReadings(keep(records_.readings, 4)));
    }

private:
    static constexpr unsigned allTables = 0b11111;

    template<class T>
    DataHandler<std::vector<T>> keep(std::vector<T>& latest, int table)
    {
        return [this, &latest, table](const std::vector<T>& rows) {
            latest = rows;
            delivered_ |= 1u << table;
            // Nothing is booked from a partial picture; after that every change restarts the wait.
            if (delivered_ == allTables)
                timer_.start();
        };
    }

    void book()
    {
        std::vector<Alert> alerts;
        try {
            alerts = plan_(records_);
        } catch (...) {
            logBookingFailure(std::current_exception());
            return;
        }
        notifier_.book(std::move(alerts));
    }

    Notifier& notifier_;
    AlertPlanner plan_;
    GarageRecords records_;
    unsigned delivered_ = 0;
    QTimer timer_;
    std::vector<Subscription> subscriptions_; // released first, so no delivery reaches a half-gone keeper
};

} // namespace

std::function<void()> keepRemindersBooked(AppDatabase& database, Notifier& notifier, AlertPlanner plan,
                                          std::chrono::milliseconds quiet)
{
    // Owned by the database, so it keeps running when the caller drops the returned function.
    QPointer<BookingKeeper> keeper = new BookingKeeper(database, notifier, std::move(plan), quiet);
    return [keeper] { delete keeper.data(); };
}

std::function<void()> keepRemindersBooked()
{
    return keepRemindersBooked(db(), notifier(), [](const GarageRecords& records) {
        return plannedAlerts(records, DateTime::currentLocal());
    });
}

} // namespace ulvek
