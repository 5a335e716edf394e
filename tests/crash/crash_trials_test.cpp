// Crash trials: a child writes through the program's own database or restores a backup, and is killed
// with SIGKILL at a seeded random moment. Whatever the moment, the garage then opens, passes SQLite's
// integrity check and holds every commit the child saw return; a restore is all or nothing, and the
// start-up clean-up clears what it left behind.
//
// ULVEK_CRASH_TRIALS sets the number of trials of each kind (50 unless set), ULVEK_CRASH_SEED the seed.
#include "crash/trial_child.h"
#include "data/stores/backup.h"
#include "support/async.h"
#include "support/temp_garage.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>

using namespace ulvek;
using test::await;

namespace {

using test::Child;
using test::copyFolder;
using test::entriesOf;
using test::integrityOf;

// What the garage holds that a restore replaces: its cars' models and the files its documents name,
// with whether each is in the stored-files folder.
struct Contents {
    std::set<QString> models;
    std::map<QString, bool> documentFiles;
    bool operator==(const Contents&) const = default;
};

Contents contentsOf(AppDatabase& database, const QString& folder)
{
    Contents contents;
    for (const Vehicle& car : await(database.run([](Executor& ex) { return ex.selectAll<Vehicle>(); })))
        contents.models.insert(car.model);
    for (const Document& document : await(database.run([](Executor& ex) { return ex.selectAll<Document>(); })))
        contents.documentFiles[document.fileName] = QFileInfo(QDir(folder).filePath(document.fileName)).isFile();
    return contents;
}

// A garage with the given cars, each with an attached file of some size.
void fill(const test::TempGarage& place, const QString& prefix, int cars)
{
    const auto database = place.open();
    FileStore store(*database,
                    std::make_unique<FolderFiles>(
                        [folder = place.locations.documents + QStringLiteral("/garage_files")] { return folder; }));
    for (int i = 0; i < cars; ++i) {
        const Vehicle car = await(database->addVehicle(
            VehiclesCompanion{.brandId = QStringLiteral("audi"), .model = prefix + QString::number(i)}));
        await(
            store.attach({prefix + QString::number(i) + QStringLiteral(".pdf"), QByteArray(256 * 1024, char('a' + i))},
                         std::nullopt, std::nullopt, car.id));
    }
    await(database->close());
}

} // namespace

TEST(CrashTrials, AWriterKilledAtAnyMomentLosesNoCommitAndLeavesASoundGarage)
{
    std::mt19937 random(test::trialSeed());
    const int trials = test::trialCount();
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial << " of seed " << test::trialSeed());
        const test::TempGarage place;
        // Kill after a random number of returned commits: the child is then somewhere in the next one.
        const std::size_t after = std::uniform_int_distribution<std::size_t>(1, 24)(random);
        std::vector<QString> seen;
        {
            Child child({QStringLiteral("write"), place.root.path()});
            ASSERT_TRUE(child.waitForLines(after)) << "the child ended early";
            child.killNow();
            seen = child.lines();
        }
        const auto database = place.open();
        ASSERT_EQ(integrityOf(*database), QStringLiteral("ok"));
        const auto present = [&](const char* sql, const QString& id) {
            return !await(database->run([sql, id](Executor& ex) {
                        return ex.customSelect(sql, std::vector<SqlValue>{id});
                    })).empty();
        };
        for (const QString& line : seen) {
            const QStringList words = line.split(QLatin1Char(' '));
            ASSERT_GE(words.size(), 2) << line.toStdString();
            const QString& what = words[0];
            bool found = false;
            if (what == QLatin1String("car"))
                found = present("SELECT 1 FROM vehicles WHERE id = ?", words[1]);
            else if (what == QLatin1String("service"))
                found = present("SELECT 1 FROM service_records WHERE id = ?", words[1]);
            else if (what == QLatin1String("fuel"))
                found = present("SELECT 1 FROM fuel_entries WHERE id = ?", words[1]);
            else if (what == QLatin1String("reading"))
                found =
                    !await(database->run([&](Executor& ex) {
                         return ex.customSelect("SELECT 1 FROM odometer_readings WHERE vehicle_id = ? AND miles = ?",
                                                std::vector<SqlValue>{words[1], words[2].toLongLong()});
                     })).empty();
            EXPECT_TRUE(found) << "lost: " << line.toStdString();
        }
    }
}

TEST(CrashTrials, ARestoreKilledAtAnyMomentIsAllOrNothingAndItsLeftoversAreCleared)
{
    const test::TempGarage before;
    fill(before, QStringLiteral("Before "), 2);
    const test::TempGarage source;
    fill(source, QStringLiteral("Backup "), 6);
    const QString backup = source.root.filePath(QStringLiteral("backup.zip"));
    Contents restored;
    {
        const auto database = source.open();
        FileStore store(*database,
                        std::make_unique<FolderFiles>(
                            [f = source.locations.documents + QStringLiteral("/garage_files")] { return f; }));
        await(makeBackup(store, backup, source.locations.temp));
        restored = contentsOf(*database, source.locations.documents + QStringLiteral("/garage_files"));
    }
    Contents unchanged;
    {
        const auto database = before.open();
        unchanged = contentsOf(*database, before.locations.documents + QStringLiteral("/garage_files"));
    }

    std::mt19937 random(test::trialSeed());
    const int trials = std::max(10, test::trialCount() / 2);
    int completed = 0;
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial << " of seed " << test::trialSeed());
        const test::TempGarage place;
        copyFolder(before.locations.documents, place.locations.documents);
        {
            Child child({QStringLiteral("restore"), place.root.path(), backup});
            ASSERT_TRUE(child.waitForLines(1)) << "the child ended early";
            // The moment of the kill, somewhere in a restore of this size.
            QThread::usleep(std::uniform_int_distribution<unsigned>(0, 150'000)(random));
            child.killNow();
            completed += child.lines().size() > 1;
        }
        const auto database = place.open();
        const QString folder = place.locations.documents + QStringLiteral("/garage_files");
        FileStore store(*database, std::make_unique<FolderFiles>([folder] { return folder; }));
        ASSERT_EQ(integrityOf(*database), QStringLiteral("ok"));
        await(removeLeftovers(store, place.locations.temp));
        const Contents now = contentsOf(*database, folder);
        EXPECT_TRUE(now == unchanged || now == restored) << "cars: " << now.models.size();
        // Besides those, at most files of the garage before that no row names any longer: the restore
        // leaves them when it is stopped before removing them, harmless where they lie.
        for (const QString& name : entriesOf(folder))
            EXPECT_TRUE(now.documentFiles.contains(name) || unchanged.documentFiles.contains(name))
                << name.toStdString();
        EXPECT_EQ(QDir(place.locations.temp)
                      .entryList({QStringLiteral("garage_backup*"), QStringLiteral("garage_restore*")},
                                 QDir::AllEntries | QDir::Hidden),
                  QStringList());
    }
    RecordProperty("completed", completed);
}
