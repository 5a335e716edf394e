#pragma once

#include "data/db/observable.h"

#include <QFuture>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace ulvek {

// The start screen's two lasting choices, kept in the setting "quendle.json" as
// {"hideEmptyBrands":false,"lastVehicleId":null}.
class BrandhallPrefs {
public:
    using LoadSetting = std::function<QFuture<std::optional<QString>>(const QString& name)>;
    using SaveSetting = std::function<QFuture<void>(const QString& name, const QString& text)>;

    BrandhallPrefs(LoadSetting load, SaveSetting save);

    Observable<bool> hideEmptyBrands{false};
    // The car opened or added last.
    Observable<std::optional<QString>> lastVehicleId;

    // Takes what the setting holds; a missing, empty or damaged setting changes nothing. Never fails.
    QCoro::Task<> load();
    QCoro::Task<> rememberVehicle(QString vehicleId);
    // Saves even when the value did not change.
    QCoro::Task<> setHideEmptyBrands(bool hide);

private:
    QCoro::Task<> save();

    LoadSetting load_;
    SaveSetting save_;
};

// The process-wide preferences over the settings store, made on first use.
BrandhallPrefs& brandhallPrefs();

} // namespace ulvek
