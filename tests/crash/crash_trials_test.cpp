// Crash trials: a child writes through the program's own database or restores a backup, and is killed
// with SIGKILL at a seeded random moment. Whatever the moment, the garage then opens, passes SQLite's
// integrity check and holds every commit the child saw return; a restore is all or nothing, and the
// start-up clean-up clears what it left behind.
//
// ULVEK_CRASH_TRIALS sets the number of trials of each kind (50 unless set), ULVEK_CRASH_SEED the seed.
#include "data/stores/backup.h"
#include "support/async.h"
#include "support/temp_garage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>

using namespace ulvek;
using test::await;

namespace {

int trialCount()
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("ULVEK_CRASH_TRIALS", &ok);
    return ok && count > 0 ? count : 50;
}

std::uint32_t seed()
{
    bool ok = false;
    const uint value = qEnvironmentVariable("ULVEK_CRASH_SEED").toUInt(&ok);
    return ok ? value : 20261219u;
}

// The child, started with its arguments; its complete output lines as they come.
class Child {
public:
    explicit Child(const QStringList& arguments)
    {
        process_.setProgram(QStringLiteral(ULVEK_CRASH_CHILD));
        process_.setArguments(arguments);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(30000))
            throw std::runtime_error("the child did not start");
    }
    ~Child()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(30000);
        }
    }

    // Waits (up to a generous cap) until the child has printed that many lines or has ended.
    bool waitForLines(std::size_t count)
    {
        while (read(), lines_.size() < count) {
            if (process_.state() == QProcess::NotRunning || !process_.waitForReadyRead(60000))
                return read(), lines_.size() >= count;
        }
        return true;
    }
    void killNow()
    {
        ::kill(pid_t(process_.processId()), SIGKILL);
        process_.waitForFinished(30000);
        read();
    }
    const std::vector<QString>& lines() const { return lines_; }

private:
    void read()
    {
        pending_ += process_.readAllStandardOutput();
        qsizetype end;
        while ((end = pending_.indexOf('\n')) >= 0) {
            lines_.push_back(QString::fromUtf8(pending_.left(end)));
            pending_.remove(0, end + 1);
        }
    }

    QProcess process_;
    QByteArray pending_;
    std::vector<QString> lines_;
};

QString integrityOf(AppDatabase& database)
{
    const auto rows = await(database.run([](Executor& ex) { return ex.customSelect("PRAGMA integrity_check"); }));
    if (rows.size() != 1)
        return QStringLiteral("%1 problems").arg(rows.size());
    return std::get<QString>(rows.front()["integrity_check"]);
}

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

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

void copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry.isDir())
            copyFolder(entry.filePath(), to + QLatin1Char('/') + entry.fileName());
        else
            ASSERT_TRUE(QFile::copy(entry.filePath(), to + QLatin1Char('/') + entry.fileName()));
    }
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
    std::mt19937 random(seed());
    const int trials = trialCount();
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial << " of seed " << seed());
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

    std::mt19937 random(seed());
    const int trials = std::max(10, trialCount() / 2);
    int completed = 0;
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial << " of seed " << seed());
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
