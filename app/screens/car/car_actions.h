#pragma once

#include "data/db/date_time.h"
#include "data/db/records.h"
#include "widgets/controls/documents.h"

#include <QString>
#include <optional>

class QWidget;

namespace ulvek {

class BrandhallPrefs;
class FileStore;
class StarterSchedule;
class VehicleDetailPage;
class VehicleLookup;
struct VehicleDetailOptions;

// Everything the car page's buttons, menus and taps start, in one place: the page and its sections
// call these and nothing else. Each works on the page's latest car and lists, and does nothing before
// the car has arrived or after it is gone; none redraws by hand, the page's watches show what it wrote.
class CarActions {
public:
    // Takes the documents store, look-ups, preferences, file picker and clock from the page's options,
    // with its clock and look-ups set; the process-wide store and preferences are looked up only when an
    // action needs them.
    CarActions(VehicleDetailPage& page, const VehicleDetailOptions& options);
    CarActions(const CarActions&) = delete;
    CarActions& operator=(const CarActions&) = delete;

    // The service form: a new service (with a schedule item preset by a due tile's "Log it"), or one
    // to edit.
    void logService(const std::optional<ScheduleItem>& preset);
    void openService(const ServiceRecord& service);
    // The schedule item form: none for a new item.
    void openScheduleItem(const std::optional<ScheduleItem>& item);
    // The fill-up form: none for a new fill-up.
    void openFillUp(const std::optional<FuelEntry>& fill);
    // The car form; the page closes once when it removed the car.
    void editCar();
    void clearSchedule();
    void useStarterSchedule();
    void undoStarterSchedule();
    void keepStarterSchedule();
    void updateMileage();
    // "off", "weekly", "monthly" or "quarterly".
    void setMileageReminder(const QString& value);
    void removeReading(const QString& readingId);
    // A kind such as "Registration", or none to let the document store guess.
    void attach(const std::optional<QString>& kind);
    // The export menu, opened under the app bar's button.
    void showExportMenu(QWidget* anchor);

    // The starter schedule just added, which the starter-added bar follows; owned by the page.
    StarterSchedule& starter() const { return *starter_; }

private:
    FileStore& files() const;
    BrandhallPrefs& prefs() const;

    VehicleDetailPage& page_;
    FileStore* files_;
    VehicleLookup& lookup_;
    BrandhallPrefs* prefs_;
    FilePicker pick_;
    Clock clock_;
    StarterSchedule* starter_;
};

} // namespace ulvek
