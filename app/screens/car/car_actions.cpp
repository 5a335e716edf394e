#include "screens/car/car_actions.h"

#include "screens/car/vehicle_detail_page.h"
#include "screens/file_menus/export_menu.h"

namespace ulvek {

void CarActions::logService(const std::optional<ScheduleItem>&) { }
void CarActions::openService(const ServiceRecord&) { }
void CarActions::openScheduleItem(const std::optional<ScheduleItem>&) { }
void CarActions::openFillUp(const std::optional<FuelEntry>&) { }
void CarActions::editCar() { }
void CarActions::clearSchedule() { }
void CarActions::useStarterSchedule() { }
void CarActions::undoStarterSchedule() { }
void CarActions::keepStarterSchedule() { }
void CarActions::updateMileage() { }
void CarActions::setMileageReminder(const QString&) { }
void CarActions::removeReading(const QString&) { }
void CarActions::attach(const std::optional<QString>&) { }

void CarActions::showExportMenu(QWidget* anchor)
{
    if (const std::optional<Vehicle>& car = page().car())
        ExportMenu(*car, page().brand(), page().database()).openAt(anchor);
}

} // namespace ulvek
