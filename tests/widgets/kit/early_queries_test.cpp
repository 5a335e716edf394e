#include "widgets/kit/early_queries.h"

#include "data/db/app_database.h"
#include "support/async.h"
#include "support/temp_garage.h"

#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::test;

namespace {

// A starter whose subscription writes down when it starts and when it is cancelled.
EarlyQueries::Starter logged(QStringList& log, const QString& name)
{
    return [&log, name](ErrorHandler ignore) {
        log << QStringLiteral("start ") + name;
        // The handler it is given takes errors without complaint.
        ignore(std::make_exception_ptr(std::runtime_error("the query failed")));
        return Subscription([&log, name] { log << QStringLiteral("stop ") + name; });
    };
}

struct Garage {
    TempGarage folder;
    std::unique_ptr<AppDatabase> db = folder.open();
    QString carId;

    Garage()
    {
        carId = await(db->addVehicle(VehiclesCompanion{
                          .brandId = QStringLiteral("bmw"), .model = QStringLiteral("X5"), .odometer = 12000}))
                    .id;
    }

    EarlyQueries::Starter watchCar()
    {
        return [this](ErrorHandler ignore) { return db->watchVehicle(carId, {}, ignore); };
    }
};

} // namespace

TEST(EarlyQueries, StartsInOrderAndStopsInOrder)
{
    QStringList log;
    {
        EarlyQueries early;
        early.start({logged(log, "car"), logged(log, "services")});
        early.start({logged(log, "fuel")});
        EXPECT_EQ(early.size(), 3u);
        EXPECT_EQ(log, (QStringList{"start car", "start services", "start fuel"}));
        log.clear();

        early.stop();
        EXPECT_EQ(log, (QStringList{"stop car", "stop services", "stop fuel"}));
        EXPECT_EQ(early.size(), 0u);
        early.stop(); // again: nothing more
        EXPECT_EQ(log.size(), 3);

        log.clear();
        early.start({logged(log, "documents")});
    }
    // The destructor stopped what was kept.
    EXPECT_EQ(log, (QStringList{"start documents", "stop documents"}));
}

TEST(EarlyQueries, StoppingBeforeStartingIsHarmless)
{
    EarlyQueries early;
    early.stop();
    early.stop();
    EXPECT_EQ(early.size(), 0u);
}

TEST(EarlyQueries, ABrokenStarterDoesNotStopTheOthers)
{
    QStringList log;
    EarlyQueries early;
    early.start({logged(log, "car"), EarlyQueries::Starter(),
                 [](ErrorHandler) -> Subscription { throw std::runtime_error("no database"); }, logged(log, "fuel")});
    EXPECT_EQ(early.size(), 2u);
    EXPECT_EQ(log, (QStringList{"start car", "start fuel"}));
}

// While held, the watch keeps its query and latest result, so a screen part that listens later gets the
// result without a run of its own; once stopped, a new listener needs a fresh run.
TEST(EarlyQueries, KeepsTheQueryRunningForLaterListeners)
{
    Garage garage;
    EarlyQueries early;
    early.start({garage.watchCar()});
    ASSERT_TRUE(spinUntil([&] { return garage.db->watchQueryRuns() >= 1; }));
    settle(); // the runs so far have delivered
    const quint64 runs = garage.db->watchQueryRuns();

    Deliveries<std::optional<Vehicle>> later;
    {
        Subscription listening = garage.db->watchVehicle(garage.carId, later.onData(), later.onError());
        ASSERT_TRUE(later.waitFor(1));
        ASSERT_TRUE(later.last().has_value());
        EXPECT_EQ(later.last()->model, "X5");
        EXPECT_EQ(garage.db->watchQueryRuns(), runs);
    }

    early.stop();
    Deliveries<std::optional<Vehicle>> afterwards;
    Subscription fresh = garage.db->watchVehicle(garage.carId, afterwards.onData(), afterwards.onError());
    ASSERT_TRUE(afterwards.waitFor(1));
    EXPECT_EQ(garage.db->watchQueryRuns(), runs + 1);
}

TEST(EarlyQueries, AHeldWatchFollowsChanges)
{
    Garage garage;
    EarlyQueries early;
    early.start({garage.watchCar()});
    ASSERT_TRUE(spinUntil([&] { return garage.db->watchQueryRuns() >= 1; }));
    settle();
    const quint64 before = garage.db->watchQueryRuns();
    await(garage.db->setOdometer(garage.carId, 15000));
    ASSERT_TRUE(spinUntil([&] { return garage.db->watchQueryRuns() > before; }));
    settle();
    const quint64 runs = garage.db->watchQueryRuns();

    Deliveries<std::optional<Vehicle>> later;
    Subscription listening = garage.db->watchVehicle(garage.carId, later.onData(), later.onError());
    ASSERT_TRUE(later.waitFor(1));
    EXPECT_EQ(later.last()->odometer, 15000);
    EXPECT_EQ(garage.db->watchQueryRuns(), runs);
}

// A listener without a data handler only keeps the query running.
TEST(EarlyQueries, AWatchWithoutADataHandlerIsAccepted)
{
    Garage garage;
    Subscription watch = garage.db->watchVehicle(garage.carId, {}, {});
    EXPECT_NO_THROW(settle());
}
