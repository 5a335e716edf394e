#pragma once

#include "brands.h"
#include "data/db/app_database.h"
#include "data/db/records.h"
#include "widgets/controls/form_parts.h"

#include <optional>

class QCheckBox;
class QLabel;

namespace ulvek {

class DateField;

// Above 0 and at most 1,000 gallons; an empty field is refused too.
std::optional<QString> gallonsCheck(const QString& text);
// "$3.50 per gallon" when both read as numbers and the gallons are above 0, else the hint.
QString pricePerGallonLine(const QString& gallons, const QString& cost);
// Gallons as the shortest text that reads back the same, with at least one decimal: 12.0, 11.42.
QString gallonsText(double gallons);

// What the fill-up form works on; the program passes the process-wide ones, tests their own.
struct FuelFormServices {
    AppDatabase& database;
    // Today, for a new fill-up's date and the date picker.
    Clock clock = DateTime::currentLocal;
};

// The page that logs a fill-up of one car, or edits or deletes one. Push it with
// Navigator::pushPage(new FuelFormPage(car, brand, entry, services)); it closes itself with no result after
// a save or a delete.
class FuelFormPage : public RecordFormPage {
    Q_OBJECT

public:
    FuelFormPage(Vehicle vehicle, Brand brand, std::optional<FuelEntry> entry, FuelFormServices services,
                 QWidget* parent = nullptr);
    ~FuelFormPage() override;

    bool isEditing() const { return entry_.has_value(); }
    DateField* dateField() const { return date_; }
    FormTextField* odometerField() const { return odometer_; }
    FormTextField* gallonsField() const { return gallons_; }
    FormTextField* costField() const { return cost_; }
    QCheckBox* fullTankSwitch() const { return fullTank_; }
    FormTextField* stationField() const { return station_; }
    FormNotesField* notesField() const { return notes_; }

    void saveFill();
    void deleteFill();

private:
    QCoro::Task<bool> saveNow();
    static QCoro::Task<bool> storeFill(AppDatabase& database, std::optional<QString> fillId, QString vehicleId,
                                       FuelEntriesCompanion change);
    void showPrice();

    Vehicle vehicle_;
    std::optional<FuelEntry> entry_;
    FuelFormServices services_;
    std::optional<DateTime> dateValue_;

    DateField* date_;
    FormTextField* odometer_;
    FormTextField* gallons_;
    FormTextField* cost_;
    QCheckBox* fullTank_;
    FormTextField* station_;
    FormNotesField* notes_;
};

} // namespace ulvek
