/*
 * Tests AppDatabase against real files in a temporary garage: its schema, its watched queries and
 * its behaviour when the file cannot be used. Statements answer through futures, while watches
 * deliver on their own, so a finished write does not mean that its watch has delivered yet. That
 * is why the tests wait for deliveries separately and settle before they claim that nothing
 * happened. The counter from watchQueryRuns makes sharing, merging and stopping of queries
 * visible, which the delivered lists alone would not show.
 */
#include "data/db/app_database.h"
#include "support/async.h"
#include "support/temp_garage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace ulvek;
using test::await;

namespace {

// Sets just the brand, model and odometer; the other columns are left to the insert. The model is
// read as Latin-1, so keep it to plain ASCII.
VehiclesCompanion car(const char* model, qint64 odometer = 0)
{
    return {.brandId = QStringLiteral("bmw"), .model = QString::fromLatin1(model), .odometer = odometer};
}

} // namespace

TEST(Database, NewFolderGetsFullSchemaAtVersion11)
{
    test::TempGarage garage;
    auto database = garage.open();
    const auto rows = await(database->run([](Executor& ex) {
        // Names starting with sqlite_ belong to SQLite itself, such as the automatic indexes
        // behind primary keys. Leaving them out makes the counts below cover what the schema
        // creates by name.
        return ex.customSelect("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'");
    }));
    int tables = 0, triggers = 0, indexes = 0;
    for (const ResultRow& row : rows) {
        const QString type = std::get<QString>(row["type"]);
        // Each comparison adds 1 when it matches and 0 otherwise. Any change to the schema has to
        // update the totals below together with the version.
        tables += type == QLatin1String("table");
        triggers += type == QLatin1String("trigger");
        indexes += type == QLatin1String("index");
    }
    EXPECT_EQ(tables, 7);
    EXPECT_EQ(triggers, 12);
    EXPECT_EQ(indexes, 5);
    const auto version = await(database->run([](Executor& ex) { return ex.customSelect("PRAGMA user_version"); }));
    EXPECT_EQ(std::get<qint64>(version.front()["user_version"]), 11);
    EXPECT_TRUE(QFile::exists(garage.file()));
}

TEST(Database, WatchDeliversCurrentListThenEachCommittedChange)
{
    test::TempGarage garage;
    auto database = garage.open();
    test::Deliveries<std::vector<Vehicle>> seen;
    Subscription watch = database->watchAllVehicles(seen.onData(), seen.onError());
    // The first delivery needs no write: a new watch reports the current state, here an empty
    // list.
    ASSERT_TRUE(seen.waitFor(1));
    EXPECT_TRUE(seen.last().empty());

    const Vehicle added = await(database->addVehicle(car("X5", 12000)));
    // The future of addVehicle finishes independently of the watch, so the second delivery has to
    // be waited for.
    ASSERT_TRUE(seen.waitFor(2));
    ASSERT_EQ(seen.last().size(), 1u);
    // The vehicle returned by the insert must equal the one read back, including the values filled
    // in on the way, such as the id.
    EXPECT_EQ(seen.last().front(), added);
    // 36 characters is the length of a UUID written with hyphens and without braces: 32 hex digits
    // and 4 hyphens.
    EXPECT_EQ(added.id.size(), 36);
    EXPECT_TRUE(seen.errors.empty());
}

TEST(Database, RolledBackTransactionAnnouncesNothing)
{
    test::TempGarage garage;
    auto database = garage.open();
    test::Deliveries<std::vector<Vehicle>> seen;
    Subscription watch = database->watchAllVehicles(seen.onData());
    ASSERT_TRUE(seen.waitFor(1));
    int updates = 0;
    QObject::connect(database.get(), &AppDatabase::updated, [&] { ++updates; });

    auto failing = database->transaction([](Executor& ex) {
        // The insert itself goes through before the exception, so the empty table at the end can
        // come only from the rollback.
        ex.insert(car("X5"));
        throw std::runtime_error("changed my mind");
    });
    EXPECT_THROW(await(failing), std::runtime_error);
    // A wrongly announced change would arrive late, so time is given for it before the counts are
    // checked.
    test::settle();
    EXPECT_EQ(seen.values.size(), 1u);
    EXPECT_EQ(updates, 0);
    const auto cars = await(database->run([](Executor& ex) { return ex.selectAll<Vehicle>(); }));
    EXPECT_TRUE(cars.empty());
}

TEST(Database, EqualWatchesShareOneQueryAndItsLatestResult)
{
    test::TempGarage garage;
    auto database = garage.open();
    const Vehicle added = await(database->addVehicle(car("X5")));
    test::Deliveries<std::optional<Vehicle>> first, second;
    Subscription a = database->watchVehicle(added.id, first.onData());
    ASSERT_TRUE(first.waitFor(1));
    // Read after the first result has arrived, so any run caused by the second watch would show up
    // as a difference.
    const quint64 runs = database->watchQueryRuns();
    Subscription b = database->watchVehicle(added.id, second.onData());
    // The second listener still gets a delivery of its own, served from the latest result rather
    // than from a new query.
    ASSERT_TRUE(second.waitFor(1));
    EXPECT_EQ(database->watchQueryRuns(), runs);
    EXPECT_EQ(second.last(), first.last());
}

TEST(Database, ListenersThatKeepTheResultShareTheQuerysOneListAndKeepItAsItWas)
{
    test::TempGarage garage;
    auto database = garage.open();
    await(database->addVehicle(car("X5")));
    // These hold handles to the delivered lists, not copies. Comparing two handles asks whether
    // both listeners were given the same object.
    std::vector<Shared<std::vector<Vehicle>>> first, second;
    Subscription a = database->watchAllVehicles([&](Shared<std::vector<Vehicle>> cars) { first.push_back(cars); });
    Subscription b = database->watchAllVehicles([&](Shared<std::vector<Vehicle>> cars) { second.push_back(cars); });
    // Copies would never be the same object.
    ASSERT_TRUE(test::spinUntil([&] { return !first.empty() && !second.empty() && first.back() == second.back(); }));

    await(database->addVehicle(car("X3")));
    // The two listeners are called one after the other, so the test waits until both hold the new
    // list before comparing them.
    ASSERT_TRUE(test::spinUntil([&] { return first.back()->size() == 2 && second.back()->size() == 2; }));
    EXPECT_EQ(second.back(), first.back());
    // The list kept from before the change is the one delivered then.
    ASSERT_EQ(first.front()->size(), 1u);
    EXPECT_EQ(first.front()->front().model, QStringLiteral("X5"));
}

TEST(Database, DamagedFileFailsEveryStatementAndWatchAndIsKept)
{
    test::TempGarage garage;
    QDir().mkpath(garage.locations.documents);
    QFile file(garage.file());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A run of the same letter lacks the header that SQLite expects, so the file is not accepted
    // as a database.
    const QByteArray junk(4096, 'x');
    file.write(junk);
    file.close();

    auto database = garage.open();
    test::Deliveries<std::vector<Vehicle>> seen;
    Subscription watch = database->watchAllVehicles(seen.onData(), seen.onError());
    // Opening reports nothing at this point; the failure reaches the watch through its error
    // callback and each write through its future.
    ASSERT_TRUE(test::spinUntil([&] { return !seen.errors.empty(); }));
    EXPECT_TRUE(seen.values.empty());
    EXPECT_THROW(await(database->addVehicle(car("X5"))), SqliteError);
    // The second attempt shows that the failure lasts. A database that replaced the damaged file
    // after the first error would let this write succeed.
    EXPECT_THROW(await(database->addVehicle(car("X5"))), SqliteError);
    // The database is released before the file is read back, so anything written while closing
    // would be noticed too.
    database.reset();

    QFile again(garage.file());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), junk);
}

TEST(Database, AFileThatCannotBeOpenedIsAnOpenFailureNamingItAndItIsLeftAsItIs)
{
    struct Case {
        const char* what;
        std::function<void(const test::TempGarage&)> make;
        const char* reason;
        // False for the missing Documents folder, where the message speaks of the folder and must
        // not contain the path of the garage file.
        bool namesTheFile;
    };
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        // A failed ASSERT leaves just this lambda, so the case would carry on with no file
        // written.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const Case cases[] = {
        {"a text file", [&](const test::TempGarage& g) { write(g.file(), "my cars:\nCivic\n"); },
         "is not a database file", true},
        {"a folder", [](const test::TempGarage& g) { QDir().mkpath(g.file() + QStringLiteral("/inside")); },
         "is a folder, not a file", true},
        // Its target's folder exists, so SQLite would create an empty garage there.
        {"a dangling link",
         [](const test::TempGarage& g) {
             QDir().mkpath(g.root.filePath(QStringLiteral("usb")));
             QFile::link(g.root.filePath(QStringLiteral("usb/garage.sqlite")), g.file());
         },
         "is a link to a file that does not exist", true},
        {"no Documents folder",
         [&](const test::TempGarage& g) {
             // The folder made by the loop has to go first, because a file cannot take its name
             // while it exists. Putting a file there also keeps the folder from simply being
             // created again.
             QDir(g.locations.documents).removeRecursively();
             write(g.locations.documents, "a file where the folder should be");
         },
         "The Documents folder was not found", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempGarage garage;
        QDir().mkpath(garage.locations.documents);
        c.make(garage);
        // Records what stands at the garage path and what lies beside it, so one comparison
        // catches changed bytes, a replaced link and stray new files. The System filter is needed
        // because QDir leaves broken links out of the listing without it.
        const auto snapshot = [&] {
            const QFileInfo info(garage.file());
            QFile file(garage.file());
            const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            return std::tuple(info.isDir(), info.isSymbolicLink(), info.exists(), bytes,
                              QDir(garage.locations.documents)
                                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden));
        };
        const auto before = snapshot();

        auto database = garage.open();
        test::Deliveries<std::vector<Vehicle>> seen;
        Subscription watch = database->watchAllVehicles(seen.onData(), seen.onError());
        ASSERT_TRUE(test::spinUntil([&] { return !seen.errors.empty(); }));
        EXPECT_TRUE(seen.values.empty());
        try {
            // The callback hands over an exception pointer; rethrowing it is how its type can be
            // told apart by the handlers below.
            std::rethrow_exception(seen.errors.front());
        } catch (const DatabaseOpenError& error) {
            const QString sentence = QString::fromUtf8(error.what());
            EXPECT_TRUE(sentence.contains(QString::fromUtf8(c.reason))) << error.what();
            EXPECT_EQ(sentence.contains(garage.file()), c.namesTheFile) << error.what();
            EXPECT_TRUE(sentence.endsWith(QLatin1Char('.'))) << error.what();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "not an open failure: " << error.what();
        }
        // Writes fail the same way, and nothing is made or changed.
        EXPECT_THROW(await(database->addVehicle(car("X5"))), DatabaseOpenError);
        watch.cancel();
        // The comparison comes after closing, so files made or removed during shutdown count as
        // changes too.
        database.reset();
        EXPECT_EQ(snapshot(), before);
        // SQLite follows links, so opening the dangling one could have created its target. The
        // check holds trivially for the other cases.
        EXPECT_FALSE(QFile::exists(garage.root.filePath(QStringLiteral("usb/garage.sqlite"))));
    }
}

TEST(Database, BurstOfWritesCoalescesIntoFewRunsAndEndsOnTheLatestState)
{
    test::TempGarage garage;
    auto database = garage.open();
    const Vehicle added = await(database->addVehicle(car("X5")));
    test::Deliveries<std::vector<FuelEntry>> seen;
    Subscription watch = database->watchFuelForVehicle(added.id, seen.onData());
    ASSERT_TRUE(seen.waitFor(1));
    int updates = 0;
    QObject::connect(database.get(), &AppDatabase::updated, [&] { ++updates; });

    const quint64 runsBefore = database->watchQueryRuns();
    // Only the future of the last write is kept and awaited. The loop does not wait between
    // writes, which is what lets the reruns of the watch pile up and merge.
    QFuture<void> last;
    for (int i = 1; i <= 100; ++i)
        last = database->addFuel(
            {.vehicleId = added.id, .fillDate = DateTime::local(i * 1000LL), .odometer = i, .gallons = 10.0});
    await(last);
    ASSERT_TRUE(test::spinUntil([&] { return seen.last().size() == 100; }));
    // Lets a possible late run finish before the runs are counted, so that it cannot slip past the
    // limit.
    test::settle();
    EXPECT_LE(database->watchQueryRuns() - runsBefore, 3u); // the first, the one queued meanwhile, at most one late
    EXPECT_EQ(seen.last().front().odometer, 100);
    EXPECT_EQ(updates, 100); // one per committed transaction
}

TEST(Database, QueryStopsWithItsLastListener)
{
    test::TempGarage garage;
    auto database = garage.open();
    test::Deliveries<std::vector<Vehicle>> seen;
    Subscription watch = database->watchAllVehicles(seen.onData());
    ASSERT_TRUE(seen.waitFor(1));
    watch.cancel();
    // Read after cancelling, so the counter covers just the time without a listener; the write
    // that follows touches the table that was being watched.
    const quint64 runs = database->watchQueryRuns();
    await(database->addVehicle(car("X5")));
    test::settle();
    EXPECT_EQ(database->watchQueryRuns(), runs);
    EXPECT_EQ(seen.values.size(), 1u);
}

// A vehicle is written while only services are watched. Reruns follow the tables a query reads, so
// the counter must stand still.
TEST(Database, WatchOfAnotherTableIsNotRunAgain)
{
    test::TempGarage garage;
    auto database = garage.open();
    test::Deliveries<std::vector<ServiceRecord>> services;
    Subscription watch = database->watchAllServices(services.onData());
    ASSERT_TRUE(services.waitFor(1));
    const quint64 runs = database->watchQueryRuns();
    await(database->addVehicle(car("X5")));
    test::settle();
    EXPECT_EQ(database->watchQueryRuns(), runs);
}

TEST(Database, StatementsAfterCloseFail)
{
    test::TempGarage garage;
    auto database = garage.open();
    await(database->addVehicle(car("X5")));
    // Closing is awaited before the next write, so the failure below comes from a database that is
    // fully closed and not from a race with closing.
    await(database->close());
    EXPECT_THROW(await(database->addVehicle(car("X6"))), std::runtime_error);
}
