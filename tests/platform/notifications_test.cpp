#include "platform/notifications_linux.h"
#include "support/async.h"
#include "support/private_bus.h"

#include <QDBusConnection>
#include <QVariantMap>
#include <ctime>
#include <gtest/gtest.h>

using namespace ulvek;

namespace {

// Stands in for the desktop's notification service on the private bus and records what it receives.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Received {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };
    QStringList capabilities{QStringLiteral("body")};
    std::vector<Received> received;

    // Keeps the order of arrival, so comparing this list checks the order of showing as well as
    // the texts.
    QStringList summaries() const
    {
        QStringList list;
        for (const Received& r : received)
            list << r.summary;
        return list;
    }

public slots:
    QStringList GetCapabilities() { return capabilities; }
    // The id returned is the count after the push, so the first notice gets 1 and zero is never
    // handed out; in this protocol a zero id means that nothing is replaced.
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        received.push_back({appName, replacesId, icon, summary, body, actions, hints, timeout});
        return uint(received.size());
    }
};

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");

// The stand-in service, answering on a second connection for as long as it lives.
class StandIn {
public:
    StandIn()
        : connection_(
              QDBusConnection::connectToBus(test::privateBus().address(), QStringLiteral("notifications-stand-in")))
    {
        // The object is exported before the name is claimed, so a client that sees the name can
        // already call it. The chain stops at the first step that fails and leaves registered()
        // false.
        registered_ = connection_.isConnected() &&
            connection_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                       QDBusConnection::ExportAllSlots) &&
            connection_.registerService(serviceName);
    }
    ~StandIn()
    {
        connection_.unregisterService(serviceName);
        connection_.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        // The connection name is fixed, so it has to be dropped here: connectToBus() would
        // otherwise hand the next StandIn this old connection instead of a new one.
        QDBusConnection::disconnectFromBus(QStringLiteral("notifications-stand-in"));
    }
    bool registered() const { return registered_; }

    NotificationService service;

private:
    QDBusConnection connection_;
    bool registered_ = false;
};

const NotificationIdentity identity{QStringLiteral("Ulvek"), QStringLiteral("Quendle.App"),
                                    QStringLiteral("7C3E9A14-5B2D-4F86-A0C1-9E4D2B7F6A35")};

// A clock the test moves by hand, and a backend on it that looks at the clock every few milliseconds.
struct HandClock {
    // In the New York zone that main() sets, this is the morning before the clocks go forward, so
    // bookings 20 and 30 hours ahead lie across the change.
    DateTime now = DateTime::fromQDateTime(QDateTime(QDate(2024, 3, 9), QTime(8, 0)));
    // The function returned points at this object, so the HandClock must stay in place for as long
    // as a backend uses it.
    std::function<DateTime()> clock()
    {
        return [this] { return now; };
    }
    // Counts from the hand-moved present. The 64-bit type matters: 89 days are 2136 hours, or
    // 7,689,600,000 milliseconds, which does not fit in 32 bits.
    DateTime inHours(qint64 hours) const { return DateTime::utc(now.msSinceEpoch + hours * 3600 * 1000); }
    void advanceHours(qint64 hours) { now = now.addSeconds(hours * 3600); }
};

// The order of the members matters. The service is registered before the backend exists, and the
// backend is destroyed first, while the clock it reads is still there.
struct Fixture {
    StandIn standIn;
    HandClock time;
    FreedesktopNotifications backend{QDBusConnection::sessionBus(), time.clock(), std::chrono::milliseconds(5)};

    bool initialise() { return test::await(backend.initialise(identity)); }
};

// The booking call runs before this function is entered, so what is caught here is an error
// carried by the future. An exception of another type passes through and fails the test.
std::string failureOf(QFuture<void> future)
{
    try {
        test::await(future);
    } catch (const NotificationError& error) {
        return error.what();
    }
    return "no failure";
}

} // namespace

TEST(FreedesktopNotifications, ShowsEachBookedNotificationAsUlvekWhenItsMomentComes)
{
    Fixture f;
    ASSERT_TRUE(f.standIn.registered());
    ASSERT_TRUE(f.initialise());
    test::await(f.backend.schedule(3, QStringLiteral("Later"), QStringLiteral("Third"), f.time.inHours(30)));
    test::await(f.backend.schedule(1, QStringLiteral("Due today: Oil change"),
                                   QStringLiteral("Your Rosie is due for this today."), f.time.inHours(1)));
    test::await(f.backend.schedule(2, QStringLiteral("Replaced"), QStringLiteral("Second"), f.time.inHours(2)));
    // Booking id 2 again takes the place of the first booking, so three remain out of four calls
    // and "Replaced" must not appear later.
    test::await(f.backend.schedule(2, QStringLiteral("Second"), QStringLiteral("Second"), f.time.inHours(20)));
    ASSERT_EQ(f.backend.booked().size(), 3u);
    test::settle();
    EXPECT_TRUE(f.standIn.service.received.empty());

    f.time.advanceHours(1);
    ASSERT_TRUE(test::spinUntil([&] { return f.standIn.service.received.size() == 1; }));
    // This refers into a vector that grows with the next notice, so it must not be used once the
    // clock moves on.
    const NotificationService::Received& shown = f.standIn.service.received.front();
    EXPECT_EQ(shown.appName, QStringLiteral("Ulvek"));
    EXPECT_EQ(shown.replacesId, 0u);
    EXPECT_EQ(shown.icon, QString());
    EXPECT_EQ(shown.summary, QStringLiteral("Due today: Oil change"));
    EXPECT_EQ(shown.body, QStringLiteral("Your Rosie is due for this today."));
    EXPECT_TRUE(shown.actions.isEmpty());
    EXPECT_TRUE(shown.hints.isEmpty());
    EXPECT_EQ(shown.timeout, -1);

    // Past both at once, as after a night asleep: both are shown, in the order of their moments.
    f.time.advanceHours(48);
    // The clock now stands 49 hours after the start, beyond the bookings at 20 and 30 hours, which
    // were made in the opposite order.
    ASSERT_TRUE(test::spinUntil([&] { return f.standIn.service.received.size() == 3; }));
    EXPECT_EQ(
        f.standIn.service.summaries(),
        (QStringList{QStringLiteral("Due today: Oil change"), QStringLiteral("Second"), QStringLiteral("Later")}));
    EXPECT_TRUE(f.backend.booked().empty());
    test::settle();
    EXPECT_EQ(f.standIn.service.received.size(), 3u);
}

TEST(FreedesktopNotifications, CancelAllForgetsWhatIsStillBooked)
{
    Fixture f;
    ASSERT_TRUE(f.initialise());
    test::await(f.backend.schedule(1, QStringLiteral("A"), QStringLiteral("a"), f.time.inHours(1)));
    test::await(f.backend.schedule(2, QStringLiteral("B"), QStringLiteral("b"), f.time.inHours(2)));
    test::await(f.backend.cancelAll());
    EXPECT_TRUE(f.backend.booked().empty());
    test::await(f.backend.schedule(1, QStringLiteral("C"), QStringLiteral("c"), f.time.inHours(3)));
    // Five hours pass all three moments, so a cancelled booking that had survived would show up
    // beside "C".
    f.time.advanceHours(5);
    ASSERT_TRUE(test::spinUntil([&] { return !f.standIn.service.received.empty(); }));
    test::settle();
    EXPECT_EQ(f.standIn.service.summaries(), QStringList{QStringLiteral("C")});
}

TEST(FreedesktopNotifications, RefusesMomentsAlreadyPastAndBookingsBeforeItIsReady)
{
    Fixture f;
    EXPECT_EQ(failureOf(f.backend.schedule(1, QStringLiteral("A"), QStringLiteral("a"), f.time.inHours(1))),
              "Notifications are not initialised");
    ASSERT_TRUE(f.initialise());
    // Zero is the present moment itself, which is refused like the past; the last value is a year
    // back.
    for (const qint64 hours : {0, -1, -24 * 365}) {
        SCOPED_TRACE(hours);
        EXPECT_NE(failureOf(f.backend.schedule(1, QStringLiteral("A"), QStringLiteral("a"), f.time.inHours(hours)))
                      .find("has already passed"),
                  std::string::npos);
    }
    EXPECT_TRUE(f.backend.booked().empty());
}

TEST(FreedesktopNotifications, IsNotReadyWithoutANotificationServiceAndTriesAgainLater)
{
    HandClock time;
    FreedesktopNotifications backend(QDBusConnection::sessionBus(), time.clock(), std::chrono::milliseconds(5));
    EXPECT_FALSE(test::await(backend.initialise(identity)));
    EXPECT_NE(failureOf(backend.schedule(1, QStringLiteral("A"), QStringLiteral("a"), time.inHours(1))), "no failure");

    StandIn standIn;
    ASSERT_TRUE(standIn.registered());
    EXPECT_TRUE(test::await(backend.initialise(identity)));
    // Once ready, it answers at once.
    const QFuture<bool> again = backend.initialise(identity);
    // Checked without waiting, so the future must already be finished when it is returned.
    EXPECT_TRUE(again.isFinished());
    EXPECT_TRUE(again.result());

    FreedesktopNotifications disconnected(QDBusConnection(QStringLiteral("never connected")), time.clock());
    EXPECT_FALSE(test::await(disconnected.initialise(identity)));
}

TEST(FreedesktopNotifications, KeepsTheBodyPlainWhereTheServiceReadsMarkup)
{
    const QString body = QStringLiteral("Your Tom & Jerry's <Civic> is due");
    const struct {
        QStringList capabilities;
        QString received;
    } cases[] = {
        {{QStringLiteral("body")}, body},
        {{QStringLiteral("body"), QStringLiteral("body-markup")},
         QStringLiteral("Your Tom &amp; Jerry's &lt;Civic&gt; is due")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capabilities.join(QLatin1Char(' ')).toStdString());
        Fixture f;
        // Set before initialise(), so that the list is in place whenever the backend asks for it.
        f.standIn.service.capabilities = c.capabilities;
        ASSERT_TRUE(f.initialise());
        test::await(f.backend.schedule(1, QStringLiteral("<Civic> & co"), body, f.time.inHours(1)));
        f.time.advanceHours(1);
        ASSERT_TRUE(test::spinUntil([&] { return !f.standIn.service.received.empty(); }));
        EXPECT_EQ(f.standIn.service.received.front().body, c.received);
        // The summary keeps its raw characters in both cases; escaping concerns the body alone.
        EXPECT_EQ(f.standIn.service.received.front().summary, QStringLiteral("<Civic> & co"));
    }
}

// No single timer can wait 89 days: the wait would overflow, and it would fire at once or never.
TEST(FreedesktopNotifications, ABookingMonthsAheadIsShownWhenTheClockGetsThere)
{
    Fixture f;
    ASSERT_TRUE(f.initialise());
    test::await(f.backend.schedule(1, QStringLiteral("Far"), QStringLiteral("far"), f.time.inHours(89 * 24)));
    f.time.advanceHours(88 * 24);
    test::settle();
    EXPECT_TRUE(f.standIn.service.received.empty());
    f.time.advanceHours(24);
    ASSERT_TRUE(test::spinUntil([&] { return !f.standIn.service.received.empty(); }));
    EXPECT_EQ(f.standIn.service.summaries(), QStringList{QStringLiteral("Far")});
}

TEST(FreedesktopNotifications, ABookingMonthsAheadWaitsOnTheRealClock)
{
    StandIn standIn;
    FreedesktopNotifications backend;
    ASSERT_TRUE(test::await(backend.initialise(identity)));
    // The product is 7,776,000,000, too large for a 32-bit int, so the first factor is widened
    // before multiplying.
    const qint64 in90Days = DateTime::currentLocal().msSinceEpoch + qint64(90) * 86400 * 1000;
    test::await(backend.schedule(1, QStringLiteral("Far"), QStringLiteral("far"), DateTime::utc(in90Days)));
    test::settle(500);
    EXPECT_TRUE(standIn.service.received.empty());
    EXPECT_EQ(backend.booked().size(), 1u);
}

int main(int argc, char** argv)
{
    // The zone is set before any local time is worked out, since HandClock's starting moment is a
    // local one.
    setenv("TZ", "America/New_York", 1);
    tzset();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "notifications_test.moc"
