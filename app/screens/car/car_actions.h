#pragma once

#include "data/db/records.h"

#include <QString>
#include <optional>

class QWidget;

namespace ulvek {

class VehicleDetailPage;

// Everything the car page's buttons, menus and taps start, in one place: the page and its sections
// call these and nothing else. The forms, the mileage dialog, attaching and the schedule actions fill
// them in; until then they do nothing.
class CarActions {
public:
    explicit CarActions(VehicleDetailPage& page) : page_(page) { }
    virtual ~CarActions() = default;
    CarActions(const CarActions&) = delete;
    CarActions& operator=(const CarActions&) = delete;

    // The service form: a new service (with a schedule item preset by a due tile's "Log it"), or one
    // to edit.
    virtual void logService(const std::optional<ScheduleItem>& preset);
    virtual void openService(const ServiceRecord& service);
    // The schedule item form: none for a new item.
    virtual void openScheduleItem(const std::optional<ScheduleItem>& item);
    // The fill-up form: none for a new fill-up.
    virtual void openFillUp(const std::optional<FuelEntry>& fill);
    // The car form; the page closes once when it removed the car.
    virtual void editCar();
    virtual void clearSchedule();
    virtual void useStarterSchedule();
    virtual void undoStarterSchedule();
    virtual void keepStarterSchedule();
    virtual void updateMileage();
    // "off", "weekly", "monthly" or "quarterly".
    virtual void setMileageReminder(const QString& value);
    virtual void removeReading(const QString& readingId);
    // A kind such as "Registration", or none to let the document store guess.
    virtual void attach(const std::optional<QString>& kind);
    // The export menu, opened under the app bar's button.
    virtual void showExportMenu(QWidget* anchor);

protected:
    VehicleDetailPage& page() const { return page_; }

private:
    VehicleDetailPage& page_;
};

} // namespace ulvek
