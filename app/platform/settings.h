#pragma once

#include <QFuture>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

namespace ulvek {

struct Locations;

// Turns a private setting's text into the form kept on disk and back.
struct SettingLock {
    // Begins every stored form this lock makes; private content without it is a plain value.
    QString prefix;
    // The stored form of a text. Throws when it cannot be protected.
    std::function<QString(const QString& text)> protect;
    // The text back, or nothing when it cannot be recovered: not this lock's form, damaged, or sealed
    // under another key.
    std::function<std::optional<QString>(const QString& stored)> unprotect;
};

// Looks for the lock that protects private settings; nothing means private settings stay plain.
using SettingLockFinder = std::function<std::optional<SettingLock>()>;

// Settings whose names begin with this hold sign-in state and are kept private.
inline constexpr char privateSettingPrefix[] = "ulvek_onedrive";

bool isPrivateSetting(const QString& name);

// Where settings are kept. An empty path means there is no such folder.
struct SettingsFolders {
    // Ordinary settings, beside the garage.
    QString documents;
    // Private settings: the user's application-data folder, then the company and product names.
    QString privateSettings;

    static SettingsFolders standard(const Locations& locations);
};

// The private-settings folder under the application-data folder: the company and then the product
// name, each made safe for a folder name; without a company the product alone, without a product the
// program's file name. Empty when there is no application-data folder.
QString privateSettingsFolder(const QString& appData, const QString& company, const QString& product,
                              const QString& programPath);

// Small named settings, one UTF-8 text file each. The file work runs on the thread pool, one operation
// of a store at a time in the order they were started; the futures carry the results, or the error, back.
class SettingsStore {
public:
    // A store with a fixed lock, or none.
    SettingsStore(SettingsFolders folders, std::optional<SettingLock> lock);
    // A store that asks `findLock` once, on the thread pool, when a private setting is first used.
    SettingsStore(SettingsFolders folders, SettingLockFinder findLock);

    // Writes the whole setting; a private non-empty text is protected first. The empty text clears a
    // setting and leaves an empty file.
    QFuture<void> save(const QString& name, const QString& text);
    // The setting's text, or nothing when it was never saved or its protected value cannot be recovered.
    // A private value still stored plain is protected in place on the way.
    QFuture<std::optional<QString>> load(const QString& name);

    const SettingsFolders& folders() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

#ifdef Q_OS_WIN
// Windows data protection for the current user with the build's entropy: the default store's lock.
SettingLock windowsSettingLock();
#endif

// The store of the user's own folders, made on first use, protecting private settings with the Secret
// Service's key when one answers.
SettingsStore& defaultSettingsStore();

QFuture<void> saveSetting(const QString& name, const QString& text);
QFuture<std::optional<QString>> loadSetting(const QString& name);

} // namespace ulvek
