/*
 * Turns the car page's buttons and menus into forms pushed over the page or calls to shared
 * functions. The car, brand and schedule are read from the page at the moment of the call, and an
 * action that needs a car returns quietly when there is none. A missing file picker is replaced
 * once, at construction, while missing stores are looked up at each use. Starting, undoing and
 * keeping a starter schedule all go through one StarterSchedule object.
 */
#include "screens/car/car_actions.h"

#include "data/stores/brandhall_prefs.h"
#include "data/stores/file_store.h"
#include "screens/car/documents_section.h"
#include "screens/car/vehicle_detail_page.h"
#include "screens/car_actions/car_actions.h"
#include "screens/file_menus/export_menu.h"
#include "screens/fuel_form/fuel_form_page.h"
#include "screens/schedule_form/schedule_item_form_page.h"
#include "screens/service_form/service_form_page.h"
#include "widgets/kit/navigator.h"

namespace ulvek {

namespace {

// Every form goes over the car page as a page of its own; what it closes with is not used.
void openForm(QWidget* carPage, QWidget* form)
{
    if (Navigator* navigator = Navigator::of(carPage)) {
        navigator->pushPage(form);
        return;
    }
    // Without a navigator nothing takes the form over, so it would leak if it were not deleted
    // here.
    delete form;
}

} // namespace

// options.lookup is dereferenced at once and must be set, while files and prefs may be null.
CarActions::CarActions(VehicleDetailPage& page, const VehicleDetailOptions& options)
    : page_(page)
    , files_(options.files)
    , lookup_(*options.lookup)
    , prefs_(options.prefs)
    , pick_(options.pick ? options.pick : nativeFilePicker())
    , clock_(options.clock)
    , starter_(new StarterSchedule(page.database(), &page))
{
}

FileStore& CarActions::files() const
{
    // The qualifier matters: a bare files() would call this method again without end.
    return files_ ? *files_ : ulvek::files();
}

BrandhallPrefs& CarActions::prefs() const
{
    // The car form only edits here, so it never tells them of a new car.
    return prefs_ ? *prefs_ : brandhallPrefs();
}

void CarActions::logService(const std::optional<ScheduleItem>& preset)
{
    if (!page_.car())
        return;
    // The preset and the service to edit are separate arguments. A new service leaves the second
    // empty, and openService leaves the first empty.
    openForm(&page_,
             new ServiceFormPage(*page_.car(), page_.brand(), page_.schedule(), preset, std::nullopt,
                                 {page_.database(), files(), pick_, clock_}));
}

void CarActions::openService(const ServiceRecord& service)
{
    if (!page_.car())
        return;
    openForm(&page_,
             new ServiceFormPage(*page_.car(), page_.brand(), page_.schedule(), std::nullopt, service,
                                 {page_.database(), files(), pick_, clock_}));
}

void CarActions::openScheduleItem(const std::optional<ScheduleItem>& item)
{
    if (!page_.car())
        return;
    openForm(&page_, new ScheduleItemFormPage(*page_.car(), page_.brand(), item, {page_.database(), clock_}));
}

void CarActions::openFillUp(const std::optional<FuelEntry>& fill)
{
    if (!page_.car())
        return;
    openForm(&page_, new FuelFormPage(*page_.car(), page_.brand(), fill, {page_.database(), clock_}));
}

void CarActions::editCar()
{
    if (!page_.car())
        return;
    // Inside the class the bare name finds this method, which takes no arguments and hides the
    // shared function. The same goes for the other qualified calls below.
    ulvek::editCar(&page_, page_.brand(), *page_.car(), {page_.database(), lookup_, files(), prefs(), clock_});
}

void CarActions::clearSchedule()
{
    if (page_.car())
        ulvek::clearSchedule(&page_, page_.database(), page_.car()->id);
}

void CarActions::useStarterSchedule()
{
    if (page_.car())
        starter_->use(*page_.car());
}

void CarActions::undoStarterSchedule()
{
    starter_->undo();
}

void CarActions::keepStarterSchedule()
{
    starter_->keep();
}

void CarActions::updateMileage()
{
    if (page_.car())
        ulvek::updateMileage(&page_, page_.database(), page_.car()->id, page_.car()->odometer);
}

void CarActions::setMileageReminder(const QString& value)
{
    if (page_.car())
        ulvek::setMileageReminder(&page_, page_.database(), page_.car()->id, value);
}

void CarActions::removeReading(const QString& readingId)
{
    // The reading's id is enough, so this runs even when the page has no car.
    ulvek::removeReading(&page_, page_.database(), readingId);
}

void CarActions::attach(const std::optional<QString>& kind)
{
    if (page_.car())
        attachFiles(page_.documentsSection(), {files(), pick_}, page_.car()->id, kind);
}

void CarActions::showExportMenu(QWidget* anchor)
{
    if (const std::optional<Vehicle>& car = page_.car())
        ExportMenu(*car, page_.brand(), page_.database()).openAt(anchor);
}

} // namespace ulvek
