/*
 * Checks how a flag and an optional vehicle id travel between memory and one JSON file. Each test
 * builds a fixture whose preferences load and save through callbacks into a settings store under a
 * temporary folder, then looks at the observable values, the file's raw bytes or both. Loads and
 * changes run as tasks, so each one is awaited before its result is checked.
 */
#include "data/stores/brandhall_prefs.h"
#include "platform/settings.h"
#include "support/async.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ulvek;

namespace {

// Member order matters: the store's folders come from root, and the callbacks in prefs reach the
// store through this. Members are destroyed in reverse, so prefs goes before the store it calls
// and the folder goes last.
struct Prefs {
    QTemporaryDir root;
    SettingsStore store{
        SettingsFolders{root.filePath(QStringLiteral("Documents")), root.filePath(QStringLiteral("App"))},
        std::optional<SettingLock>()};
    BrandhallPrefs prefs{[this](const QString& name) { return store.load(name); },
                         [this](const QString& name, const QString& text) { return store.save(name, text); }};
    QString file() const { return root.filePath(QStringLiteral("Documents/quendle.json")); }

    // Replaces the whole file, closed on return, so a load that follows sees all of the text. A
    // failed ASSERT leaves only this helper, not the calling test.
    void writeSetting(const QByteArray& text)
    {
        QDir().mkpath(root.filePath(QStringLiteral("Documents")));
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
    }
    QByteArray readSetting() const
    {
        QFile in(file());
        // The marker keeps a missing file apart from an empty one.
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }
};

} // namespace

TEST(BrandhallPrefs, LoadTakesOnlyValuesOfTheRightKind)
{
    struct Case {
        const char* setting; // null: no file
        bool hide;
        std::optional<QString> last;
    };
    const Case cases[] = {
        {nullptr, false, std::nullopt},
        {"", false, std::nullopt},
        {R"({"hideEmptyBrands":true,"lastVehicleId":"c1"})", true, QStringLiteral("c1")},
        {R"({"hideEmptyBrands":"yes","lastVehicleId":42})", false, std::nullopt},
        {R"({"lastVehicleId":null})", false, std::nullopt},
        {R"([true, "c1"])", false, std::nullopt},
        {"not json {", false, std::nullopt},
        {"\xff\xfe", false, std::nullopt}, // no UTF-8: the store refuses it, the defaults stay
    };
    for (const Case& c : cases) {
        // A new fixture for each case, so a value loaded by an earlier one cannot pass for a
        // default.
        Prefs prefs;
        // An empty string is not null: the second case loads an empty file, the first no file.
        if (c.setting)
            prefs.writeSetting(c.setting);
        test::awaitTask(prefs.prefs.load());
        EXPECT_EQ(prefs.prefs.hideEmptyBrands.value(), c.hide) << (c.setting ? c.setting : "no file");
        EXPECT_EQ(prefs.prefs.lastVehicleId.value(), c.last) << (c.setting ? c.setting : "no file");
    }
}

TEST(BrandhallPrefs, ADamagedSettingNestedTooDeepOrTooLongLeavesTheDefaults)
{
    // As many closing as opening brackets, so the first setting is well-formed JSON and only its
    // depth can spoil it. Its "c1" stands before the deep part and must not be kept either.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    const std::string settings[] = {
        R"({"lastVehicleId":"c1","junk":)" + deep + R"(,"hideEmptyBrands":true})",
        std::string(100'000, '[') + R"({"hideEmptyBrands":true})",
        std::string(1'000'000, ' ') + R"({"hideEmptyBrands":true,"lastVehicleId":"c1"})",
    };
    for (const std::string& setting : settings) {
        Prefs prefs;
        prefs.writeSetting(QByteArray::fromStdString(setting));
        test::awaitTask(prefs.prefs.load());
        EXPECT_FALSE(prefs.prefs.hideEmptyBrands.value());
        EXPECT_EQ(prefs.prefs.lastVehicleId.value(), std::nullopt);
        EXPECT_EQ(prefs.readSetting().size(), qsizetype(setting.size())); // left as it was
    }
}

TEST(BrandhallPrefs, RememberVehicleSavesOnlyANewId)
{
    Prefs prefs;
    prefs.writeSetting(R"({"hideEmptyBrands":true,"lastVehicleId":"c1"})");
    test::awaitTask(prefs.prefs.load());
    QSignalSpy changes(&prefs.prefs.lastVehicleId, &ObservableSignals::changed);

    // Changed behind the back of the loaded preferences: a save would overwrite this marker, so
    // its survival proves that none took place.
    prefs.writeSetting("untouched");
    test::awaitTask(prefs.prefs.rememberVehicle(QStringLiteral("c1")));
    EXPECT_EQ(prefs.readSetting(), QByteArray("untouched"));
    EXPECT_EQ(changes.count(), 0);

    test::awaitTask(prefs.prefs.rememberVehicle(QStringLiteral("c2")));
    // The flag is still true though the file no longer held it: a save writes both values from
    // memory.
    EXPECT_EQ(prefs.readSetting(), QByteArray(R"({"hideEmptyBrands":true,"lastVehicleId":"c2"})"));
    EXPECT_EQ(changes.count(), 1);
}

TEST(BrandhallPrefs, SetHideEmptyBrandsAlwaysSavesButTellsOnlyOfChanges)
{
    Prefs prefs;
    QSignalSpy changes(&prefs.prefs.hideEmptyBrands, &ObservableSignals::changed);
    test::awaitTask(prefs.prefs.setHideEmptyBrands(false));
    // False is already the default, yet the file is written, with the unset id as null.
    EXPECT_EQ(prefs.readSetting(), QByteArray(R"({"hideEmptyBrands":false,"lastVehicleId":null})"));
    EXPECT_EQ(changes.count(), 0);
    test::awaitTask(prefs.prefs.setHideEmptyBrands(true));
    EXPECT_EQ(prefs.readSetting(), QByteArray(R"({"hideEmptyBrands":true,"lastVehicleId":null})"));
    EXPECT_EQ(changes.count(), 1);
}

TEST(BrandhallPrefs, FailedSaveKeepsTheValueInMemory)
{
    Prefs prefs;
    // A folder where the setting's file should be: every write fails.
    QDir().mkpath(prefs.file() + QStringLiteral("/taken"));
    test::awaitTask(prefs.prefs.setHideEmptyBrands(true));
    // True is not the default, so it shows that the failed write did not roll the value back.
    EXPECT_TRUE(prefs.prefs.hideEmptyBrands.value());
}
