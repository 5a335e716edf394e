#pragma once

#include "brands.h"
#include "data/db/app_database.h"
#include "data/db/records.h"
#include "data/lookup/vehicle_lookup.h"
#include "themes.h"
#include "widgets/controls/form_parts.h"

#include <QFrame>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace ulvek {

class BrandhallPrefs;
class ChoiceField;
class DateField;
class FileStore;
class GlyphLabel;

// ---- the car form's rules, on their own

// The drop-downs' options, in the order shown.
const QStringList& fuelTypeOptions();
const QStringList& transmissionOptions();
const QStringList& drivetrainOptions();

struct MileageReminderChoice {
    std::optional<QString> value; // as stored; none is off
    QString text;
};
// Off, every week, every month, every 3 months.
std::span<const MileageReminderChoice> mileageReminderChoices();

// Empty is fine; otherwise a whole number from 1886 (the first car) to next year.
std::optional<QString> yearCheck(const QString& text, int currentYear);
// "model", "model and trim", "model, trim and year".
QString joinLabels(const QStringList& labels);
// Whether the VIN's make names another carmaker than the one the car is filed under; letters other
// than a to z do not count ("Mercedes-Benz" and "MERCEDES-BENZ" agree). No make, no warning.
bool vinMakeDiffers(const std::optional<QString>& make, const QString& brandName);

// The fields a look-up may fill, in the order it goes through them.
enum class VinField { Model, Trim, Year, Engine, FuelType, Transmission, Drivetrain };

// What the form holds in those fields: texts as typed, choices as chosen.
struct VinFormValues {
    QString model{};
    QString trim{};
    QString year{};
    QString engine{};
    std::optional<QString> fuelType{};
    std::optional<QString> transmission{};
    std::optional<QString> drivetrain{};

    bool operator==(const VinFormValues&) const = default;
};

// A field whose value differs from the VIN's: the user picks one side.
struct VinDifference {
    VinField field;
    QString label; // "fuel type"
    QString yours; // trimmed, as in the form
    QString fromVin;

    bool operator==(const VinDifference&) const = default;
};

struct VinMerge {
    VinFormValues values; // the form's values with the empty ones filled from the VIN
    QStringList filled;   // labels of the fields that were filled
    std::vector<VinDifference> differences;
    bool wrongMaker = false; // the VIN is another carmaker's
    QString message;         // the text under the VIN field
};
// Fills what is empty, lists what differs and says so, warning when the VIN is another carmaker's.
VinMerge mergeVinInfo(const VinFormValues& form, const VinInfo& info, const QString& brandName);
// Puts the VIN's side of each difference into the values.
VinFormValues applyVinDetails(VinFormValues values, const std::vector<VinDifference>& differences);
// The message after "Use VIN details".
QString vinDetailsUsedMessage(const std::vector<VinDifference>& differences);
// "The VIN says something different for 1 detail:" / "... for 3 details:"
QString differencesHeading(std::size_t count);

// What the car form works on; the program passes the process-wide ones, tests their own.
struct VehicleFormServices {
    AppDatabase& database;
    VehicleLookup& lookup;
    FileStore& files;
    BrandhallPrefs& prefs;
    // Now: stamps the mileage and gives the year the year check allows.
    Clock clock = DateTime::currentLocal;
};

// The page that adds a car under a carmaker, or edits or removes one. Push it with
// Navigator::pushPage(new VehicleFormPage(brand, car, services)); it closes itself with no result after a
// save and with true after removing the car.
class VehicleFormPage : public RecordFormPage {
    Q_OBJECT

public:
    VehicleFormPage(Brand brand, std::optional<Vehicle> car, VehicleFormServices services, QWidget* parent = nullptr);
    ~VehicleFormPage() override;

    bool isEditing() const { return car_.has_value(); }
    const Brand& brand() const { return brand_; }

    // The parts, for the screens that look at it and for tests.
    FormTextField* vinField() const { return vin_; }
    QPushButton* lookUpButton() const { return lookUp_; }
    FormTextField* modelField() const { return model_; }
    FormTextField* trimField() const { return trim_; }
    FormTextField* yearField() const { return year_; }
    FormTextField* colorField() const { return color_; }
    FormTextField* nicknameField() const { return nickname_; }
    FormTextField* odometerField() const { return odometer_; }
    FormTextField* engineField() const { return engine_; }
    FormTextField* plateField() const { return plate_; }
    ChoiceField* fuelTypeField() const { return fuelType_; }
    ChoiceField* transmissionField() const { return transmission_; }
    ChoiceField* drivetrainField() const { return drivetrain_; }
    DateField* purchaseDateField() const { return purchaseDate_; }
    QComboBox* mileageReminderBox() const { return reminder_; }
    std::optional<QString> mileageReminder() const { return mileageReminder_; }

    // The look-up's state.
    bool isLookingUp() const { return lookingUp_; }
    std::optional<QString> vinMessage() const { return vinMessage_; }
    bool vinWarning() const { return vinWarning_; }
    QLabel* vinMessageLabel() const { return vinMessageLabel_; }
    GlyphLabel* vinMessageIcon() const { return vinMessageIcon_; }
    const std::vector<VinDifference>& differences() const { return differences_; }
    QFrame* differencesCard() const { return differencesCard_; }
    QPushButton* keepMineButton() const { return keepMine_; }
    QPushButton* useVinButton() const { return useVin_; }

    // What Enter in the VIN field and the Look up button run. A newer look-up makes an older one's
    // answer moot: only the latest one writes the message and the differences.
    void lookUpVin();
    void useVinDetails();
    void keepMine();
    // Save and remove, as the button and the app bar's action run them.
    void saveCar();
    void removeCar();

signals:
    // A look-up's answer was shown (or dropped as stale: then `shown` is false).
    void lookupFinished(bool shown);

private:
    static QCoro::Task<> runLookUp(QPointer<VehicleFormPage> self, int ticket, VehicleLookup& lookup, QString vin);
    QCoro::Task<bool> saveNow();
    // Adds the car (remembering it as the last one) or updates it; runs on when the page is gone.
    static QCoro::Task<bool> storeCar(AppDatabase& database, BrandhallPrefs& prefs, std::optional<QString> carId,
                                      VehiclesCompanion change);
    VehiclesCompanion buildChange() const;
    VinFormValues formValues() const;
    void showFormValues(const VinFormValues& values);
    void showLookupState();
    void rebuildDifferences();
    void setLookUpBusy(bool busy);

    Brand brand_;
    std::optional<Vehicle> car_;
    VehicleFormServices services_;

    FormTextField* vin_;
    QPushButton* lookUp_;
    GlyphLabel* vinMessageIcon_;
    QLabel* vinMessageLabel_;
    QWidget* vinMessageRow_;
    QFrame* differencesCard_;
    QPushButton* keepMine_ = nullptr;
    QPushButton* useVin_ = nullptr;
    FormTextField* model_;
    FormTextField* trim_;
    FormTextField* year_;
    FormTextField* color_;
    FormTextField* nickname_;
    FormTextField* odometer_;
    FormTextField* engine_;
    FormTextField* plate_;
    ChoiceField* fuelType_;
    ChoiceField* transmission_;
    ChoiceField* drivetrain_;
    DateField* purchaseDate_;
    QComboBox* reminder_;
    QTimer* spinner_;

    std::optional<QString> mileageReminder_;
    std::optional<DateTime> purchaseDateValue_;
    bool lookingUp_ = false;
    std::optional<QString> vinMessage_;
    bool vinWarning_ = false;
    std::vector<VinDifference> differences_;
    // Numbers the look-ups; an answer whose number is not the latest is dropped.
    int lookupTicket_ = 0;
    int spinnerAngle_ = 0;
};

} // namespace ulvek
