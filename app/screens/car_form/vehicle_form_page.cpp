/*
 * Shows the form for adding or editing one car and stores it. The first part holds rules without
 * widgets: option lists, the year check, and the merge of a VIN look-up into the form's values.
 * The page below feeds them: lookUpVin starts runLookUp, its answer goes through mergeVinInfo into
 * the fields, and what disagrees waits in differences_ until keepMine or useVinDetails settles it.
 * After a change to the look-up state, showLookupState has to be called to bring the widgets in
 * line. Saving validates first, then buildChange gathers the fields and storeCar writes them.
 */
#include "screens/car_form/vehicle_form_page.h"
#include "data/db/logging.h"
#include "widgets/kit/plain_label.h"

#include "data/stores/brandhall_prefs.h"
#include "data/stores/file_store.h"
#include "fonts.h"
#include "widgets/controls/choice_field.h"
#include "widgets/controls/date_field.h"
#include "widgets/controls/drop_down.h"
#include "widgets/controls/glyph_label.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QFuture>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorofuture.h>

namespace ulvek {

// ---- the rules

const QStringList& fuelTypeOptions()
{
    static const QStringList options{
        QStringLiteral("Gasoline"),       QStringLiteral("Diesel"),   QStringLiteral("Hybrid"),
        QStringLiteral("Plug-in hybrid"), QStringLiteral("Electric"), QStringLiteral("Flex fuel"),
    };
    return options;
}

const QStringList& transmissionOptions()
{
    static const QStringList options{QStringLiteral("Automatic"), QStringLiteral("Manual"), QStringLiteral("CVT"),
                                     QStringLiteral("Dual-clutch")};
    return options;
}

const QStringList& drivetrainOptions()
{
    static const QStringList options{QStringLiteral("FWD"), QStringLiteral("RWD"), QStringLiteral("AWD"),
                                     QStringLiteral("4WD")};
    return options;
}

// The first entry has no stored value, which stands for a reminder that is off; the others pair
// the stored word with the text shown. The returned span stays valid because the array is static.
std::span<const MileageReminderChoice> mileageReminderChoices()
{
    static const MileageReminderChoice choices[] = {
        {std::nullopt, QStringLiteral("Off")},
        {QStringLiteral("weekly"), QStringLiteral("Every week")},
        {QStringLiteral("monthly"), QStringLiteral("Every month")},
        {QStringLiteral("quarterly"), QStringLiteral("Every 3 months")},
    };
    return choices;
}

// Nothing returned means the text passes. A blank year passes because the year is optional;
// otherwise next year's models are allowed too: with currentYear 2025, 2026 passes while 2027 and
// 1885 get the message.
std::optional<QString> yearCheck(const QString& text, int currentYear)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const std::optional<qint64> year = wholeNumber(trimmed);
    if (year && *year >= 1886 && *year <= currentYear + 1)
        return std::nullopt;
    return QStringLiteral("Enter a year between 1886 and %1").arg(currentYear + 1);
}

// An empty list gives an empty text, since value(0) does not fail on it. One label stays alone,
// two become "model and year", three "model, trim and year".
QString joinLabels(const QStringList& labels)
{
    if (labels.size() <= 1)
        return labels.value(0);
    return labels.mid(0, labels.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + labels.last();
}

namespace {

// Reduces a name to the letters a to z for comparing, so "A-b 1" and "AB" both become "ab".
// Digits, spaces and hyphens go, and an accented letter is dropped rather than turned into its
// plain form.
QString lettersOnly(const QString& text)
{
    QString kept;
    for (const QChar c : text.toLower()) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            kept.append(c);
    }
    return kept;
}

// These words are put into sentences such as "Filled in the model and year", hence the lower case;
// the differences card capitalises them itself.
QString labelOf(VinField field)
{
    switch (field) {
    case VinField::Model:
        return QStringLiteral("model");
    case VinField::Trim:
        return QStringLiteral("trim");
    case VinField::Year:
        return QStringLiteral("year");
    case VinField::Engine:
        return QStringLiteral("engine");
    case VinField::FuelType:
        return QStringLiteral("fuel type");
    case VinField::Transmission:
        return QStringLiteral("transmission");
    case VinField::Drivetrain:
        return QStringLiteral("drive type");
    }
    return {};
}

// Splits the fields with choiceOf: each of the seven belongs to exactly one of the two, and
// callers try this one first. The pointer leads into the given values, so it lives no longer than
// they do.
QString* textOf(VinFormValues& values, VinField field)
{
    switch (field) {
    case VinField::Model:
        return &values.model;
    case VinField::Trim:
        return &values.trim;
    case VinField::Year:
        return &values.year;
    case VinField::Engine:
        return &values.engine;
    default:
        return nullptr;
    }
}

std::optional<QString>* choiceOf(VinFormValues& values, VinField field)
{
    switch (field) {
    case VinField::FuelType:
        return &values.fuelType;
    case VinField::Transmission:
        return &values.transmission;
    case VinField::Drivetrain:
        return &values.drivetrain;
    default:
        return nullptr;
    }
}

} // namespace

// A look-up without a make never counts as a different maker. The comparison ignores case and
// punctuation through lettersOnly.
bool vinMakeDiffers(const std::optional<QString>& make, const QString& brandName)
{
    if (!make)
        return false;
    return lettersOnly(*make) != lettersOnly(brandName);
}

// Fills only what the user left empty and never overwrites an entry. With an empty model and the
// year "2018", a VIN saying 2019 fills in the model, leaves 2018 in values and adds the year to
// differences for the user to decide.
VinMerge mergeVinInfo(const VinFormValues& form, const VinInfo& info, const QString& brandName)
{
    VinMerge merge{.values = form, .filled = {}, .differences = {}, .wrongMaker = false, .message = {}};
    const std::optional<QString> year = info.year ? std::optional<QString>(QString::number(*info.year)) : std::nullopt;
    const std::pair<VinField, std::optional<QString>> fromVin[] = {
        {VinField::Model, info.model},
        {VinField::Trim, info.trim},
        {VinField::Year, year},
        {VinField::Engine, info.engine},
        {VinField::FuelType, info.fuelType},
        {VinField::Transmission, info.transmission},
        {VinField::Drivetrain, info.drivetrain},
    };
    for (const auto& [field, vinValue] : fromVin) {
        if (!vinValue)
            continue;
        const QString label = labelOf(field);
        if (QString* text = textOf(merge.values, field)) {
            // Spaces alone count as empty. Case is ignored for typed text, so "xle" against "XLE"
            // is no difference.
            const QString mine = text->trimmed();
            if (mine.isEmpty()) {
                *text = *vinValue;
                merge.filled.append(label);
            } else if (mine.toLower() != vinValue->toLower()) {
                merge.differences.push_back({field, label, mine, *vinValue});
            }
        } else if (std::optional<QString>* choice = choiceOf(merge.values, field)) {
            // List values are compared exactly, case included, unlike typed text.
            if (!*choice) {
                *choice = vinValue;
                merge.filled.append(label);
            } else if (**choice != *vinValue) {
                merge.differences.push_back({field, label, **choice, *vinValue});
            }
        }
    }
    merge.wrongMaker = vinMakeDiffers(info.make, brandName);

    // Built from up to three sentences. When nothing was filled but something differs, no middle
    // sentence is added: the card with the differences says the rest.
    QStringList sentences{QStringLiteral("Found a %1.").arg(info.label())};
    if (!merge.filled.isEmpty())
        sentences.append(QStringLiteral("Filled in the %1. Check them before saving.").arg(joinLabels(merge.filled)));
    else if (merge.differences.empty())
        sentences.append(QStringLiteral("Your details already match it, so nothing was changed."));
    if (merge.wrongMaker) {
        // info.make has a value here, because wrongMaker stays false without one.
        const QString make = titleCase(*info.make);
        // Both names go in with one arg() call, so %1 is filled in both places and a percent sign
        // within a name is not taken for a placeholder.
        sentences.append(QStringLiteral("Heads up: this VIN is for a %1, not a %2. Check the VIN, or add the car "
                                        "under %1 instead.")
                             .arg(make, brandName));
    }
    merge.message = sentences.join(QLatin1Char(' '));
    return merge;
}

// Starts from the values it is given, so entries in fields outside the differences survive; the
// fields listed are overwritten with the VIN's.
VinFormValues applyVinDetails(VinFormValues values, const std::vector<VinDifference>& differences)
{
    for (const VinDifference& difference : differences) {
        if (QString* text = textOf(values, difference.field))
            *text = difference.fromVin;
        else if (std::optional<QString>* choice = choiceOf(values, difference.field))
            *choice = difference.fromVin;
    }
    return values;
}

QString vinDetailsUsedMessage(const std::vector<VinDifference>& differences)
{
    QStringList labels;
    for (const VinDifference& difference : differences)
        labels.append(difference.label);
    return QStringLiteral("Now using the VIN details for the %1. Check them before saving.").arg(joinLabels(labels));
}

QString differencesHeading(std::size_t count)
{
    if (count == 1)
        return QStringLiteral("The VIN says something different for 1 detail:");
    return QStringLiteral("The VIN says something different for %1 details:").arg(count);
}

// ---- small parts

namespace {

QString capitalised(const QString& label)
{
    return label.isEmpty() ? label : label.left(1).toUpper() + label.mid(1);
}

// A progress ring of 16 by 16 with a stroke of 2, turned to the angle.
QIcon ringIcon(int angle, const QColor& color)
{
    // Pixels follow the screen's ratio while drawing stays in 16 by 16 units; at a ratio of 1.5
    // the pixmap has 24 by 24 pixels.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(16, 16) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    // The inset of 1 keeps the 2 wide stroke inside the icon. Qt counts arc angles in sixteenths
    // of a degree, counter-clockwise, so the negated start makes the ring turn clockwise, and 270
    // * 16 leaves a quarter open.
    painter.drawArc(QRectF(1, 1, 14, 14), -angle * 16, 270 * 16);
    return QIcon(pixmap);
}

// Stores the vehicle as the last one used; never fails, and nobody waits for it.
// A save whose checks failed: nothing was written and the page stays.
QCoro::Task<bool> checksFailed()
{
    // saveNow is a plain function returning a task, so it needs one that has already finished with
    // false.
    co_return false;
}

// Started without being awaited, so an exception would reach nobody; it is logged here and the
// save still counts.
QCoro::Task<> rememberQuietly(BrandhallPrefs& prefs, QString vehicleId)
{
    try {
        co_await prefs.rememberVehicle(std::move(vehicleId));
    } catch (...) {
        logFailure(logScreens, QStringLiteral("Remembering the car failed"));
    }
}

} // namespace

// ---- the page

VehicleFormPage::VehicleFormPage(Brand brand, std::optional<Vehicle> car, VehicleFormServices services, QWidget* parent)
    : RecordFormPage(
          brand, car ? QStringLiteral("Edit car") : QStringLiteral("Add a %1 car").arg(brand.name),
          car ? std::optional<DeleteAction>(DeleteAction{QStringLiteral("Remove this car"), [this] { removeCar(); }})
              : std::nullopt,
          parent)
    , brand_(std::move(brand))
    , car_(std::move(car))
    , services_(std::move(services))
{
    setObjectName(QStringLiteral("carForm"));
    // Takes a pointer to one of Vehicle's optional text members; without a car, or with the member
    // empty, the field starts blank.
    const auto textOfCar = [this](auto field) -> QString {
        if (!car_)
            return {};
        const auto& value = (*car_).*field;
        return value.value_or(QString());
    };
    // Read once, so the year check keeps the limit from when the form was opened.
    const int currentYear = services_.clock().toQDateTime().date().year();

    // Basics: the VIN with its look-up.
    addSection(QStringLiteral("Basics"));
    vin_ = new FormTextField({.label = QStringLiteral("VIN"),
                              .hint = QStringLiteral("17 characters"),
                              .helper = QStringLiteral("Optional. Look up fills in the details for you (US cars, "
                                                       "needs internet)."),
                              .input = TextInput::Capitals,
                              .maxLength = 17,
                              .counter = true});
    vin_->setObjectName(QStringLiteral("vinField"));
    vin_->setText(textOfCar(&Vehicle::vin));
    // Enter in the field starts the look-up just as the button does, also while the button is
    // disabled; lookupTicket_ deals with the overlap.
    connect(vin_, &FormTextField::submitted, this, &VehicleFormPage::lookUpVin);
    lookUp_ = new QPushButton(QStringLiteral("Look up"));
    lookUp_->setObjectName(QStringLiteral("lookUpButton"));
    lookUp_->setProperty("look", QStringLiteral("outlined"));
    lookUp_->setProperty("role", QStringLiteral("accent"));
    lookUp_->setIconSize(QSize(16, 16));
    lookUp_->setMinimumHeight(44);
    lookUp_->setAutoDefault(false);
    connect(lookUp_, &QPushButton::clicked, this, &VehicleFormPage::lookUpVin);
    auto* vinRow = new QWidget;
    auto* vinLine = new QHBoxLayout(vinRow);
    vinLine->setContentsMargins(0, 0, 0, 0);
    vinLine->setSpacing(10);
    vinLine->addWidget(vin_, 1, Qt::AlignTop);
    auto* buttonColumn = new QVBoxLayout;
    // Level with the text field, below its label.
    buttonColumn->addSpacing(QFontMetrics(pixelFont(13)).height() + 6);
    buttonColumn->addWidget(lookUp_);
    buttonColumn->addStretch(1);
    vinLine->addLayout(buttonColumn);
    addPart(vinRow);

    vinMessageRow_ = new QWidget;
    vinMessageRow_->setObjectName(QStringLiteral("vinMessage"));
    auto* messageLine = new QHBoxLayout(vinMessageRow_);
    messageLine->setContentsMargins(4, 8, 0, 0);
    messageLine->setSpacing(8);
    vinMessageIcon_ = new GlyphLabel(glyph::checkCircleOutline, &Palette::good, 18);
    vinMessageLabel_ = plainLabel(QString(), 13, QStringLiteral("soft"));
    vinMessageLabel_->setWordWrap(true);
    messageLine->addWidget(vinMessageIcon_, 0, Qt::AlignTop);
    messageLine->addWidget(vinMessageLabel_, 1);
    addPart(vinMessageRow_);

    differencesCard_ = new QFrame;
    differencesCard_->setObjectName(QStringLiteral("differencesCard"));
    differencesCard_->setProperty("card", true);
    // Stays empty until rebuildDifferences fills it; that method casts layout() to QVBoxLayout
    // without a check, so the type must remain.
    new QVBoxLayout(differencesCard_);
    // The wrapper carries the 12 pixels above the card and is what gets hidden, so no gap remains
    // without differences.
    auto* cardSpace = new QWidget;
    auto* cardSpaceLine = new QVBoxLayout(cardSpace);
    cardSpaceLine->setContentsMargins(0, 12, 0, 0);
    cardSpaceLine->addWidget(differencesCard_);
    addPart(cardSpace);
    addGap(16);

    // Model, trim, year, colour, nickname and mileage.
    model_ = new FormTextField({.label = QStringLiteral("Model"),
                                .hint = QStringLiteral("e.g. Camry"),
                                .required = true,
                                .validator = [](const QString& text) -> std::optional<QString> {
                                    if (text.trimmed().isEmpty())
                                        return QStringLiteral("Enter the model");
                                    return std::nullopt;
                                }});
    model_->setObjectName(QStringLiteral("modelField"));
    model_->setText(car_ ? car_->model : QString());
    trim_ = new FormTextField({.label = QStringLiteral("Trim"), .hint = QStringLiteral("e.g. XLE")});
    trim_->setObjectName(QStringLiteral("trimField"));
    trim_->setText(textOfCar(&Vehicle::trim));
    addPart(new FieldPair(model_, trim_));

    year_ =
        new FormTextField({.label = QStringLiteral("Year"),
                           .hint = QStringLiteral("e.g. 2019"),
                           .input = TextInput::WholeNumber,
                           .validator = [currentYear](const QString& text) { return yearCheck(text, currentYear); }});
    year_->setObjectName(QStringLiteral("yearField"));
    year_->setText(car_ && car_->year ? QString::number(*car_->year) : QString());
    color_ = new FormTextField({.label = QStringLiteral("Color"), .hint = QStringLiteral("e.g. Midnight Black")});
    color_->setObjectName(QStringLiteral("colorField"));
    color_->setText(textOfCar(&Vehicle::color));
    addPart(new FieldPair(year_, color_));

    nickname_ = new FormTextField({.label = QStringLiteral("Nickname"), .hint = QStringLiteral("e.g. The Blue One")});
    nickname_->setObjectName(QStringLiteral("nicknameField"));
    nickname_->setText(textOfCar(&Vehicle::nickname));
    odometer_ = new FormTextField({.label = QStringLiteral("Current mileage"),
                                   .required = true,
                                   .input = TextInput::WholeNumber,
                                   .suffix = QStringLiteral("miles"),
                                   .validator = [](const QString& text) { return odometerCheck(text); }});
    odometer_->setObjectName(QStringLiteral("odometerField"));
    odometer_->setText(car_ ? QString::number(car_->odometer) : QString());
    addPart(new FieldPair(nickname_, odometer_));

    // Engine and drivetrain.
    addSection(QStringLiteral("Engine and drivetrain"));
    engine_ = new FormTextField({.label = QStringLiteral("Engine"), .hint = QStringLiteral("e.g. 2.5L 4-cylinder")});
    engine_->setObjectName(QStringLiteral("engineField"));
    engine_->setText(textOfCar(&Vehicle::engine));
    // The lambda captures this, not the pointer, because fuelType_ is assigned only after the
    // field is built. It writes the pick back with setValue, and formValues and buildChange read
    // it from the field.
    fuelType_ = new ChoiceField(QStringLiteral("Fuel type"), fuelTypeOptions(), car_ ? car_->fuelType : std::nullopt,
                                [this](std::optional<QString> value) { fuelType_->setValue(std::move(value)); });
    fuelType_->setObjectName(QStringLiteral("fuelTypeField"));
    addPart(new FieldPair(engine_, fuelType_));
    transmission_ =
        new ChoiceField(QStringLiteral("Transmission"), transmissionOptions(), car_ ? car_->transmission : std::nullopt,
                        [this](std::optional<QString> value) { transmission_->setValue(std::move(value)); });
    transmission_->setObjectName(QStringLiteral("transmissionField"));
    drivetrain_ =
        new ChoiceField(QStringLiteral("Drive type"), drivetrainOptions(), car_ ? car_->drivetrain : std::nullopt,
                        [this](std::optional<QString> value) { drivetrain_->setValue(std::move(value)); });
    drivetrain_->setObjectName(QStringLiteral("drivetrainField"));
    addPart(new FieldPair(transmission_, drivetrain_));

    // Registration and purchase.
    addSection(QStringLiteral("Registration and purchase"));
    plate_ = new FormTextField({.label = QStringLiteral("License plate"), .input = TextInput::Capitals});
    plate_->setObjectName(QStringLiteral("plateField"));
    plate_->setText(textOfCar(&Vehicle::licensePlate));
    // The date is kept here as well as in the field, and buildChange reads this copy, so both are
    // set on a change.
    purchaseDateValue_ = car_ ? car_->purchaseDate : std::nullopt;
    purchaseDate_ = new DateField({.label = QStringLiteral("Purchase date"),
                                   .value = purchaseDateValue_,
                                   .onChanged =
                                       [this](std::optional<DateTime> value) {
                                           purchaseDateValue_ = value;
                                           purchaseDate_->setValue(value);
                                       },
                                   .clock = services_.clock});
    purchaseDate_->setObjectName(QStringLiteral("purchaseDateField"));
    addPart(new FieldPair(plate_, purchaseDate_));

    // Reminders.
    addSection(QStringLiteral("Reminders"));
    // Only a new car gets the monthly default; an existing car without a reminder stays off.
    mileageReminder_ = car_ ? car_->mileageReminder : std::optional<QString>(QStringLiteral("monthly"));
    auto* reminderPart = new QWidget;
    auto* reminderColumn = new QVBoxLayout(reminderPart);
    reminderColumn->setContentsMargins(0, 0, 0, 0);
    reminderColumn->setSpacing(6);
    auto* reminderLabel = plainLabel(QStringLiteral("Remind me to update the mileage"), 13, QStringLiteral("soft"));
    reminderColumn->addWidget(reminderLabel);
    reminder_ = new DropDown;
    reminder_->setObjectName(QStringLiteral("mileageReminderBox"));
    reminder_->setFont(pixelFont(15));
    reminder_->setMinimumHeight(44);
    reminder_->setAccessibleName(reminderLabel->text());
    reminderLabel->setBuddy(reminder_);
    // Index of the item matching the stored value: "weekly" gives 1, and an empty value matches
    // Off at 0. An unlisted value leaves -1 and is then appended as item 4.
    int shown = -1;
    for (const MileageReminderChoice& choice : mileageReminderChoices()) {
        reminder_->addItem(choice.text, choice.value ? QVariant(*choice.value) : QVariant());
        if (choice.value == mileageReminder_)
            shown = reminder_->count() - 1;
    }
    // A frequency this version does not know is kept as it is.
    if (shown < 0 && mileageReminder_) {
        reminder_->addItem(*mileageReminder_, *mileageReminder_);
        shown = reminder_->count() - 1;
    }
    reminder_->setCurrentIndex(qMax(0, shown));
    // activated comes from the user's choice only, not from setCurrentIndex. Off was added with an
    // invalid QVariant, which becomes an empty optional again.
    connect(reminder_, &QComboBox::activated, this, [this](int index) {
        const QVariant item = reminder_->itemData(index);
        mileageReminder_ = item.isValid() ? std::optional<QString>(item.toString()) : std::nullopt;
    });
    reminderColumn->addWidget(reminder_);
    auto* reminderNote =
        plainLabel(QStringLiteral("A Windows pop-up asks you for the odometer reading."), 12, QStringLiteral("muted"));
    reminderNote->setWordWrap(true);
    reminderNote->setContentsMargins(4, 0, 4, 0);
    reminderColumn->addWidget(reminderNote);
    addPart(reminderPart);

    QPushButton* save = addSaveButton(car_ ? QStringLiteral("Save changes") : QStringLiteral("Park it in the garage"));
    connect(save, &QPushButton::clicked, this, &VehicleFormPage::saveCar);

    // saveNow relies on this list: a field missing here would be saved without its check.
    for (FormTextField* field : {vin_, model_, trim_, year_, color_, nickname_, odometer_, engine_, plate_})
        validation().add(field);
    if (!car_)
        focusWhenShown(model_->edit());

    spinner_ = new QTimer(this);
    // Twelve steps of 30 degrees at 40 ms make one turn in about half a second.
    spinner_->setInterval(40);
    connect(spinner_, &QTimer::timeout, this, [this] {
        spinnerAngle_ = (spinnerAngle_ + 30) % 360;
        lookUp_->setIcon(ringIcon(spinnerAngle_, paletteOf(this).accent));
    });
    // Comes after the timer exists, since setLookUpBusy starts or stops it. The call below also
    // hides the message row and the empty card.
    setLookUpBusy(false);
    showLookupState();
}

VehicleFormPage::~VehicleFormPage() = default;

// Covers only what a VIN can tell; colour, nickname and the rest stay out of the merge. Typed
// texts are returned untrimmed, as mergeVinInfo trims them itself for comparing.
VinFormValues VehicleFormPage::formValues() const
{
    return {.model = model_->text(),
            .trim = trim_->text(),
            .year = year_->text(),
            .engine = engine_->text(),
            .fuelType = fuelType_->value(),
            .transmission = transmission_->value(),
            .drivetrain = drivetrain_->value()};
}

void VehicleFormPage::showFormValues(const VinFormValues& values)
{
    // Only what changed is set again, so the user's cursor stays where nothing changed.
    const std::pair<FormTextField*, const QString*> texts[] = {
        {model_, &values.model}, {trim_, &values.trim}, {year_, &values.year}, {engine_, &values.engine}};
    for (const auto& [field, text] : texts) {
        if (field->text() != *text)
            field->setText(*text);
    }
    const std::pair<ChoiceField*, const std::optional<QString>*> choices[] = {
        {fuelType_, &values.fuelType}, {transmission_, &values.transmission}, {drivetrain_, &values.drivetrain}};
    for (const auto& [field, value] : choices) {
        if (field->value() != *value)
            field->setValue(*value);
    }
}

// Disabling the button blocks a second click but not Enter in the VIN field. The ring is drawn at
// once instead of waiting for the timer's first tick.
void VehicleFormPage::setLookUpBusy(bool busy)
{
    lookUp_->setEnabled(!busy);
    if (busy) {
        spinner_->start();
        lookUp_->setIcon(ringIcon(spinnerAngle_, paletteOf(this).accent));
    } else {
        spinner_->stop();
        lookUp_->setIcon(iconOf(glyph::search, paletteOf(this).accent, 16));
    }
}

// The one place that carries lookingUp_, vinMessage_, vinWarning_ and differences_ over to the
// widgets. Change those first, then call it.
void VehicleFormPage::showLookupState()
{
    setLookUpBusy(lookingUp_);
    vinMessageRow_->setVisible(vinMessage_.has_value());
    vinMessageLabel_->setText(vinMessage_.value_or(QString()));
    if (vinWarning_)
        vinMessageIcon_->setGlyph(glyph::errorOutline, &Palette::warn);
    else
        vinMessageIcon_->setGlyph(glyph::checkCircleOutline, &Palette::good);
    rebuildDifferences();
}

void VehicleFormPage::rebuildDifferences()
{
    auto* column = static_cast<QVBoxLayout*>(differencesCard_->layout());
    // takeAt hands the item over, so it is deleted here. The widget waits for deleteLater because
    // this can run from a click on one of the card's own buttons, which must survive its signal.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    keepMine_ = nullptr;
    useVin_ = nullptr;
    differencesCard_->parentWidget()->setVisible(!differences_.empty());
    if (differences_.empty())
        return;

    // Everything goes into one widget, so the next rebuild has a single item to take out and the
    // nested layouts go with it.
    auto* content = new QWidget;
    auto* inside = new QVBoxLayout(content);
    inside->setContentsMargins(16, 14, 16, 10);
    inside->setSpacing(10);
    auto* heading = plainLabel(differencesHeading(differences_.size()), 14, QStringLiteral("text"), QFont::DemiBold);
    heading->setWordWrap(true);
    heading->setObjectName(QStringLiteral("differencesHeading"));
    inside->addWidget(heading);

    auto* table = new QGridLayout;
    table->setHorizontalSpacing(16);
    table->setVerticalSpacing(8);
    QFont small = pixelFont(11, QFont::DemiBold);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    // Column 0 holds the names and gets no heading, so the headings start at 1.
    for (const auto& [place, text] :
         {std::pair{1, QStringLiteral("YOURS")}, std::pair{2, QStringLiteral("FROM THE VIN")}}) {
        auto* head = plainLabel(text, 11, QStringLiteral("muted"));
        head->setFont(small);
        table->addWidget(head, 0, place, Qt::AlignVCenter);
    }
    int row = 1;
    for (const VinDifference& difference : differences_) {
        auto* name = plainLabel(capitalised(difference.label), 14, QStringLiteral("soft"), QFont::DemiBold);
        auto* yours = plainLabel(difference.yours, 14, QStringLiteral("text"));
        auto* vin = plainLabel(difference.fromVin, 14, QStringLiteral("accent"));
        yours->setWordWrap(true);
        vin->setWordWrap(true);
        table->addWidget(name, row, 0, Qt::AlignVCenter);
        table->addWidget(yours, row, 1, Qt::AlignVCenter);
        table->addWidget(vin, row, 2, Qt::AlignVCenter);
        ++row;
    }
    // Names take the width they need; the two value columns share the rest equally and wrap.
    table->setColumnStretch(0, 0);
    table->setColumnStretch(1, 1);
    table->setColumnStretch(2, 1);
    inside->addLayout(table);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    keepMine_ = new QPushButton(QStringLiteral("Keep mine"));
    keepMine_->setObjectName(QStringLiteral("keepMineButton"));
    keepMine_->setProperty("look", QStringLiteral("text"));
    useVin_ = new QPushButton(QStringLiteral("Use VIN details"));
    useVin_->setObjectName(QStringLiteral("useVinButton"));
    useVin_->setProperty("look", QStringLiteral("filled"));
    useVin_->setProperty("role", QStringLiteral("onAccent"));
    useVin_->setIcon(iconOf(glyph::swapHoriz, paletteOf(this).accent, 18));
    useVin_->setIconSize(QSize(18, 18));
    for (QPushButton* button : {keepMine_, useVin_}) {
        button->setMinimumHeight(40);
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    inside->addLayout(buttons);
    connect(keepMine_, &QPushButton::clicked, this, &VehicleFormPage::keepMine);
    connect(useVin_, &QPushButton::clicked, this, &VehicleFormPage::useVinDetails);
    column->addWidget(content);
}

// Clears the last answer before asking, so an old message never stands beside the running ring.
// The ticket is raised with each start: after a second one it is 2, and the answer carrying 1 is
// ignored.
void VehicleFormPage::lookUpVin()
{
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    lookingUp_ = true;
    vinMessage_.reset();
    differences_.clear();
    showLookupState();
    runLookUp(this, ++lookupTicket_, services_.lookup, vin_->text());
}

// The page may close while the answer is on its way, so the coroutine reaches it through a
// QPointer, and the VIN is a copy. The look-up service is a reference and has to outlive the call.
QCoro::Task<> VehicleFormPage::runLookUp(QPointer<VehicleFormPage> self, int ticket, VehicleLookup& lookup, QString vin)
{
    std::optional<VinInfo> info;
    QString failure;
    try {
        info = co_await lookup.decodeVin(std::move(vin));
    } catch (const LookupException& error) {
        failure = error.message();
    } catch (...) {
        // The look-up turns every failure it knows into a LookupException; anything else is a fault
        // of ours, shown with the plainest of the messages.
        logFailure(logScreens, QStringLiteral("VIN look-up failed"));
        failure = LookupException(LookupException::Kind::Unreachable).message();
    }
    if (!self)
        co_return;
    // A newer look-up started meanwhile: its answer is the one to show.
    if (ticket != self->lookupTicket_) {
        // lookingUp_ stays true, so the ring goes on for the newer one. The signal still tells
        // listeners that this look-up ended, with false for an answer not used.
        emit self->lookupFinished(false);
        co_return;
    }
    self->lookingUp_ = false;
    // Both catch branches set failure and leave info empty; the fields stay as they were.
    if (!info) {
        self->vinMessage_ = failure;
        self->vinWarning_ = true;
    } else {
        // Uses the fields as they are now, so what the user typed while waiting counts as theirs
        // and is not overwritten.
        const VinMerge merge = mergeVinInfo(self->formValues(), *info, self->brand_.name);
        self->showFormValues(merge.values);
        self->vinWarning_ = merge.wrongMaker;
        self->differences_ = merge.differences;
        self->vinMessage_ = merge.message;
    }
    self->showLookupState();
    // Sent after the widgets are updated, so a listener sees the finished state. A failed look-up
    // also ends here with true: it means the answer was shown, not that it succeeded.
    emit self->lookupFinished(true);
}

// The fields already hold the user's values, as the merge never overwrote them, so dropping the
// differences is enough. The message above the card stays.
void VehicleFormPage::keepMine()
{
    differences_.clear();
    showLookupState();
}

void VehicleFormPage::useVinDetails()
{
    if (differences_.empty())
        return;
    // The order matters: the values and the message are both made from differences_, so it is
    // cleared only after them.
    showFormValues(applyVinDetails(formValues(), differences_));
    vinMessage_ = vinDetailsUsedMessage(differences_);
    vinWarning_ = false;
    differences_.clear();
    showLookupState();
}

// Expects fields that passed validateAll. The model is only trimmed and unreadable mileage becomes
// 0, so unchecked text could be stored as an empty model or 0 miles.
VehiclesCompanion VehicleFormPage::buildChange() const
{
    const auto upper = [](const std::optional<QString>& text) {
        return text ? std::optional<QString>(text->toUpper()) : std::nullopt;
    };
    VehiclesCompanion change{
        .model = model_->text().trimmed(),
        .year = wholeNumber(year_->text()),
        .nickname = optionalText(nickname_->text()),
        .vin = upper(optionalText(vin_->text())),
        .trim = optionalText(trim_->text()),
        .engine = optionalText(engine_->text()),
        .fuelType = fuelType_->value(),
        .transmission = transmission_->value(),
        .drivetrain = drivetrain_->value(),
        .color = optionalText(color_->text()),
        .licensePlate = upper(optionalText(plate_->text())),
        .purchaseDate = purchaseDateValue_,
        .mileageReminder = mileageReminder_,
    };
    const qint64 miles = wholeNumber(odometer_->text()).value_or(0);
    // An edit writes the mileage only when the user changed it: a sync may have raised the stored
    // odometer since the form was opened, and writing the old value back would lower it and record a
    // reading nobody took.
    if (!car_ || miles != car_->odometer) {
        // The mileage and its time go together. With 42000 stored, saving 42000 leaves both unset,
        // while 42500 sets both.
        change.odometer = miles;
        change.odometerUpdatedAt = std::optional<DateTime>(services_.clock());
    }
    return change;
}

void VehicleFormPage::saveCar()
{
    save([this] { return saveNow(); });
}

// Not a coroutine itself: it checks and gathers the fields at once, then leaves the waiting to
// storeCar. The maker is set only for a new car, so an edit leaves it out of the change.
QCoro::Task<bool> VehicleFormPage::saveNow()
{
    if (!validation().validateAll())
        return checksFailed();
    VehiclesCompanion change = buildChange();
    if (!car_)
        change.brandId = brand_.id;
    return storeCar(services_.database, services_.prefs, car_ ? std::optional(car_->id) : std::nullopt,
                    std::move(change));
}

// Works from its parameters alone and touches no member, so closing the page does not pull
// anything from under the write. An exception passes on to whoever awaits the result.
QCoro::Task<bool> VehicleFormPage::storeCar(AppDatabase& database, BrandhallPrefs& prefs, std::optional<QString> carId,
                                            VehiclesCompanion change)
{
    if (!carId) {
        // The stored car is needed for its new id, so this is awaited; remembering it is not.
        const Vehicle added = co_await database.addVehicle(std::move(change));
        // The new car heads quick add's list and picks the start screen's carmaker.
        rememberQuietly(prefs, added.id);
    } else {
        co_await database.updateVehicle(*carId, std::move(change));
    }
    co_return true;
}

void VehicleFormPage::removeCar()
{
    if (!car_)
        return;
    confirmAndDelete(
        {.title = QStringLiteral("Remove this car?"),
         .text = QStringLiteral("This deletes it from your garage for good, with its service history and attached "
                                "documents."),
         .verb = QStringLiteral("Remove")},
        [carId = car_->id, &garage = services_.database, &documents = services_.files]() -> QCoro::Task<QVariant> {
            // The captures belong to the outer lambda, which may be gone before the coroutine
            // ends, so they are passed as parameters: the id is copied into the coroutine's own
            // frame, and the two stores are referred to directly.
            return [](QString id, AppDatabase& database, FileStore& files) -> QCoro::Task<QVariant> {
                // Deletes the rows first and gets the names of their files; if this throws, no
                // file is touched.
                std::vector<QString> names = co_await database.deleteVehicle(id);
                // The rows are gone for good now, so the car is removed whatever happens to its files.
                co_await files.removeLeftOverFiles(std::move(names));
                // editCar looks for this Bool true to close the car's page as well.
                co_return QVariant(true);
            }(carId, garage, documents);
        });
}

} // namespace ulvek
