// A garage file as a crash leaves it: a hot journal beside a file that holds half of a transaction.
#include "data/db/app_database.h"
#include "support/async.h"
#include "support/temp_garage.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace ulvek;
using test::await;

namespace {

void exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    if (rc != SQLITE_OK)
        throw std::runtime_error(std::string(sql) + ": " + message);
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

} // namespace

TEST(HostileGarage, AHotJournalIsRolledBackToTheLastCommitWhenTheGarageOpens)
{
    const test::TempGarage made;
    {
        const auto database = made.open();
        for (int i = 0; i < 200; ++i)
            await(database->addVehicle(VehiclesCompanion{.brandId = QStringLiteral("fiat"),
                                                         .model = QStringLiteral("Kept %1").arg(i),
                                                         .nickname = QString(200, QLatin1Char('n'))}));
        await(database->close());
    }
    // A writer stopped mid-transaction: with a tiny cache its changes spill into the file before the
    // commit, and the journal that undoes them is left beside it.
    const test::TempGarage crashed;
    ASSERT_TRUE(QDir().mkpath(crashed.locations.documents));
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(made.file()).constData(), &writer), SQLITE_OK);
    exec(writer,
         "PRAGMA cache_size = 1; BEGIN; UPDATE vehicles SET model = 'Half written', nickname = hex(randomblob(300));");
    ASSERT_TRUE(QFile::exists(made.file() + QStringLiteral("-journal")));
    ASSERT_TRUE(QFile::copy(made.file(), crashed.file()));
    ASSERT_TRUE(QFile::copy(made.file() + QStringLiteral("-journal"), crashed.file() + QStringLiteral("-journal")));
    exec(writer, "ROLLBACK");
    sqlite3_close(writer);
    // The copy holds the half-written pages, not what the last commit left.
    ASSERT_NE(contentOf(crashed.file()), contentOf(made.file()));

    const auto database = crashed.open();
    const auto cars = await(database->run([](Executor& ex) { return ex.select<Vehicle>("ORDER BY model"); }));
    ASSERT_EQ(cars.size(), 200u);
    for (const Vehicle& car : cars)
        EXPECT_TRUE(car.model.startsWith(QLatin1String("Kept "))) << car.model.toStdString();
    const auto check = await(database->run([](Executor& ex) { return ex.customSelect("PRAGMA integrity_check"); }));
    ASSERT_EQ(check.size(), 1u);
    EXPECT_EQ(std::get<QString>(check.front()["integrity_check"]), QStringLiteral("ok"));
    await(database->close());
    EXPECT_FALSE(QFile::exists(crashed.file() + QStringLiteral("-journal")));
}
