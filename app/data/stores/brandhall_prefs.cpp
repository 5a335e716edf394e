/*
 * Holds two observable values in memory and mirrors them as one small JSON object in a named
 * setting, read and written through two functions given at construction. Loading fills the values
 * from the setting; each setter changes its value first and then writes both. Load before the
 * first setter runs, or that write replaces the stored other value with its default. Read and
 * write failures are logged and go no further, so the values in memory stand.
 */
#include "data/stores/brandhall_prefs.h"
#include "data/db/logging.h"
#include "data/db/process_wide.h"

#include "data/db/bounded_json.h"
#include "platform/settings.h"

#include <QDebug>
#include <qcoro/qcorofuture.h>

namespace ulvek {

namespace {

using Json = nlohmann::ordered_json;

const QString settingName = QStringLiteral("quendle.json");
// The real setting is a few dozen bytes.
constexpr std::size_t maxSettingBytes = 64 * 1024;

} // namespace

BrandhallPrefs::BrandhallPrefs(LoadSetting load, SaveSetting save) : load_(std::move(load)), save_(std::move(save)) { }

QCoro::Task<> BrandhallPrefs::load()
{
    std::optional<QString> text;
    try {
        text = co_await load_(settingName);
    } catch (...) {
        logFailure(logData, QStringLiteral("Preferences not loaded"));
        co_return;
    }
    if (!text || text->isEmpty())
        co_return;
    Json json;
    try {
        json = parseBoundedJson(text->toStdString(), maxSettingBytes);
    } catch (const JsonTextError&) {
        logFailure(logData, QStringLiteral("Preferences not loaded: quendle.json is damaged"));
        co_return;
    }
    if (!json.is_object())
        co_return;
    // Each key is checked by itself: {"hideEmptyBrands":1,"lastVehicleId":"a"} leaves the first
    // value as it was and still sets the second.
    if (const auto hide = json.find("hideEmptyBrands"); hide != json.end() && hide->is_boolean())
        hideEmptyBrands.set(hide->get<bool>());
    if (const auto last = json.find("lastVehicleId"); last != json.end() && last->is_string())
        lastVehicleId.set(QString::fromStdString(last->get<std::string>()));
}

QCoro::Task<> BrandhallPrefs::rememberVehicle(QString vehicleId)
{
    // Naming the same vehicle again neither notifies nor writes.
    if (lastVehicleId.value() == vehicleId)
        co_return;
    lastVehicleId.set(std::move(vehicleId));
    co_await save();
}

QCoro::Task<> BrandhallPrefs::setHideEmptyBrands(bool hide)
{
    hideEmptyBrands.set(hide);
    co_await save();
}

QCoro::Task<> BrandhallPrefs::save()
{
    Json json = Json::object();
    json["hideEmptyBrands"] = hideEmptyBrands.value();
    // No vehicle is written as null, which load() passes over because it is not a string.
    json["lastVehicleId"] = lastVehicleId.value() ? Json(lastVehicleId.value()->toStdString()) : Json(nullptr);
    try {
        // The text is built inside the try as well, so a failure there is logged like a failed
        // write.
        co_await save_(settingName, QString::fromStdString(json.dump()));
    } catch (...) {
        logFailure(logData, QStringLiteral("Preferences not saved"));
    }
}

BrandhallPrefs& brandhallPrefs()
{
    static BrandhallPrefs* instance = nullptr;
    return processWide(instance, [] { return new BrandhallPrefs(loadSetting, saveSetting); });
}

} // namespace ulvek
