/*
 * Shows the form for one fill-up of a car, checks what was entered and writes it to the database.
 * Whether entry_ is set decides between editing and adding: it picks the starting values, the
 * button text and the database call. Text fields keep their own values until saving, while the
 * date lives in dateValue_, which the date field's callback updates. Saving goes from saveFill to
 * saveNow, which validates and gathers the values, and on to storeFill, which writes them without
 * touching the page.
 */
#include "screens/fuel_form/fuel_form_page.h"

#include "data/care/text_formats.h"
#include "data/db/date_time.h"
#include "fonts.h"
#include "widgets/controls/date_field.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorofuture.h>

namespace ulvek {

namespace {

constexpr double mostGallons = 1000;

// saveNow is a plain function that returns a task, not a coroutine, so its early exit needs a
// finished task that gives false.
QCoro::Task<bool> checksFailed()
{
    co_return false;
}

} // namespace

std::optional<QString> gallonsCheck(const QString& text)
{
    // Text that doesn't read as a number gets the same message as 0 or 1001. An empty result means
    // the text is accepted.
    const std::optional<double> gallons = parseAmount(text);
    if (!gallons || *gallons <= 0 || *gallons > mostGallons)
        return QStringLiteral("Enter the gallons pumped, like 11.42");
    return std::nullopt;
}

QString pricePerGallonLine(const QString& gallons, const QString& cost)
{
    const std::optional<double> g = parseAmount(gallons);
    const std::optional<double> c = parseAmount(cost);
    // The check on the gallons keeps a zero out of the division. A cost of 0 is allowed; 10
    // gallons for 35 give 3.5 per gallon.
    if (g && *g > 0 && c)
        return formatMoney(*c / *g) + QStringLiteral(" per gallon");
    return QStringLiteral("From the receipt or the pump");
}

QString gallonsText(double gallons)
{
    // A fixed number of decimals could round the stored value, and saving an otherwise unchanged
    // entry would then alter it. The 'f' format rules out an exponent, so a text without a point
    // is a whole number and 12 becomes "12.0".
    QString text = QString::number(gallons, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

// The base class is initialised first, so its arguments can still test entry before it is moved
// into entry_. The delete lambda captures the page while it is only partly built, which works as
// long as it runs after construction.
FuelFormPage::FuelFormPage(Vehicle vehicle, Brand brand, std::optional<FuelEntry> entry, FuelFormServices services,
                           QWidget* parent)
    : RecordFormPage(brand, entry ? QStringLiteral("Edit fill-up") : QStringLiteral("Log a fill-up"),
                     entry ? std::optional<DeleteAction>(
                                 DeleteAction{QStringLiteral("Delete this fill-up"), [this] { deleteFill(); }})
                           : std::nullopt,
                     parent)
    , vehicle_(std::move(vehicle))
    , entry_(std::move(entry))
    , services_(std::move(services))
{
    setObjectName(QStringLiteral("fuelForm"));
    setTint(&Palette::fuelTint);
    // A new fill-up is dated to local midnight of the clock's day, without the time of day; an
    // edit keeps the stored moment unless the user picks another.
    dateValue_ = entry_ ? entry_->fillDate
                        : DateTime::fromQDateTime(localDateTime(services_.clock().toQDateTime().date(), QTime(0, 0)));

    addSection(QStringLiteral("At the pump"));
    date_ = new DateField({.label = QStringLiteral("Date"),
                           .value = dateValue_,
                           .onChanged =
                               [this](std::optional<DateTime> value) {
                                   // Keeps the value for saveNow and hands it back to the field.
                                   // date_ is assigned only after the DateField constructor
                                   // returns, so this callback must not run from inside that
                                   // constructor.
                                   dateValue_ = value;
                                   date_->setValue(value);
                               },
                           .required = true,
                           .clock = services_.clock});
    date_->setObjectName(QStringLiteral("dateField"));
    odometer_ = new FormTextField({.label = QStringLiteral("Mileage at fill-up"),
                                   .required = true,
                                   .input = TextInput::WholeNumber,
                                   .suffix = QStringLiteral("miles"),
                                   .validator = [](const QString& text) { return odometerCheck(text); }});
    odometer_->setObjectName(QStringLiteral("odometerField"));
    // A new fill-up starts from the car's current mileage, an edit from the mileage saved with
    // that fill-up.
    odometer_->setText(QString::number(entry_ ? entry_->odometer : vehicle_.odometer));
    addPart(new FieldPair(date_, odometer_));

    gallons_ = new FormTextField({.label = QStringLiteral("Gallons"),
                                  .hint = QStringLiteral("e.g. 11.42"),
                                  .required = true,
                                  .input = TextInput::Money,
                                  .validator = [](const QString& text) { return gallonsCheck(text); }});
    gallons_->setObjectName(QStringLiteral("gallonsField"));
    gallons_->setText(entry_ ? gallonsText(entry_->gallons) : QString());
    cost_ = new FormTextField({.label = QStringLiteral("Total cost"),
                               .helper = pricePerGallonLine({}, {}),
                               .input = TextInput::Money,
                               .prefix = QStringLiteral("$ "),
                               .validator = [](const QString& text) {
                                   return costCheck(text, QStringLiteral("Enter an amount like 42.75"));
                               }});
    cost_->setObjectName(QStringLiteral("costField"));
    // The cost is optional: a missing one leaves the field empty, while a stored 0 shows as
    // "0.00", so the two stay apart.
    cost_->setText(entry_ && entry_->totalCost ? QString::number(*entry_->totalCost, 'f', 2) : QString());
    addPart(new FieldPair(gallons_, cost_));
    // Connected after both starting texts are set, so filling them in doesn't trigger it; the
    // showPrice call at the end of the constructor brings the helper line up to date once.
    for (FormTextField* field : {gallons_, cost_})
        connect(field->edit(), &QLineEdit::textChanged, this, &FuelFormPage::showPrice);

    // The checkbox and its note share one widget, so the form spaces them as a single part, with 4
    // px between them.
    auto* tankPart = new QWidget;
    auto* tankColumn = new QVBoxLayout(tankPart);
    tankColumn->setContentsMargins(0, 0, 0, 0);
    tankColumn->setSpacing(4);
    fullTank_ = new QCheckBox(QStringLiteral("Filled the tank all the way"));
    fullTank_->setObjectName(QStringLiteral("fullTankSwitch"));
    fullTank_->setFont(pixelFont(15));
    fullTank_->setChecked(entry_ ? entry_->fullTank : true);
    tankColumn->addWidget(fullTank_);
    auto* tankNote = new QLabel(QStringLiteral("Miles per gallon is worked out between full fill-ups. Turn this off if "
                                               "you only put some in."));
    tankNote->setTextFormat(Qt::PlainText);
    tankNote->setWordWrap(true);
    tankNote->setFont(pixelFont(12));
    tankNote->setProperty("role", QStringLiteral("muted"));
    tankColumn->addWidget(tankNote);
    addPart(tankPart);

    addGap(8);
    station_ = new FormTextField({.label = QStringLiteral("Gas station")});
    station_->setObjectName(QStringLiteral("stationField"));
    station_->setText(entry_ ? entry_->station.value_or(QString()) : QString());
    addPart(station_);
    addGap();
    notes_ = new FormNotesField(QStringLiteral("Notes"), 2, 4);
    notes_->setObjectName(QStringLiteral("notesField"));
    notes_->setText(entry_ ? entry_->notes.value_or(QString()) : QString());
    addPart(notes_);

    QPushButton* save = addSaveButton(entry_ ? QStringLiteral("Save changes") : QStringLiteral("Save fill-up"));
    connect(save, &QPushButton::clicked, this, &FuelFormPage::saveFill);
    // The date field isn't among these, which is why saveNow checks dateValue_ on its own.
    for (FormTextField* field : {odometer_, gallons_, cost_, station_})
        validation().add(field);
    // On a new fill-up the date and mileage are already filled in, so the gallons are the first
    // required value left to type.
    if (!entry_)
        focusWhenShown(gallons_->edit());
    showPrice();
}

FuelFormPage::~FuelFormPage() = default;

void FuelFormPage::showPrice()
{
    // Both texts are read afresh, so it doesn't matter which field changed.
    cost_->helperLabel()->setText(pricePerGallonLine(gallons_->text(), cost_->text()));
}

void FuelFormPage::saveFill()
{
    save([this] { return saveNow(); });
}

QCoro::Task<bool> FuelFormPage::saveNow()
{
    // The fields and the date are both checked before leaving, so all mistakes are marked in one
    // go. With a date present, the empty error text clears a mark left by an earlier try.
    const bool fieldsValid = validation().validateAll();
    date_->setErrorText(dateValue_ ? std::nullopt : std::optional<QString>(QStringLiteral("Pick the date")));
    if (!fieldsValid || !dateValue_)
        return checksFailed();
    // The fallback of 0 gallons can't come into play here, since gallonsCheck has already refused
    // text that parseAmount can't read. The cost has no fallback, so a missing one stays missing.
    FuelEntriesCompanion change{
        .vehicleId = vehicle_.id,
        .fillDate = *dateValue_,
        .odometer = wholeNumber(odometer_->text()).value_or(0),
        .gallons = parseAmount(gallons_->text()).value_or(0),
        .totalCost = parseAmount(cost_->text()),
        .fullTank = fullTank_->isChecked(),
        .station = optionalText(station_->text()),
        .notes = optionalText(notes_->text()),
    };
    return storeFill(services_.database, entry_ ? std::optional<QString>(entry_->id) : std::nullopt, vehicle_.id,
                     std::move(change));
}

// Static, and given the record by value, so a write under way holds nothing of the page and
// doesn't depend on it staying open. The database is a reference and must outlive the task.
QCoro::Task<bool> FuelFormPage::storeFill(AppDatabase& database, std::optional<QString> fillId, QString vehicleId,
                                          FuelEntriesCompanion change)
{
    if (fillId)
        co_await database.updateFuel(*fillId, std::move(vehicleId), std::move(change));
    else
        co_await database.addFuel(std::move(change));
    co_return true;
}

void FuelFormPage::deleteFill()
{
    // The method is public, so it can be called on a new fill-up too, where there is no row to
    // delete.
    if (!entry_)
        return;
    confirmAndDelete({.title = QStringLiteral("Delete this fill-up?"),
                      .text = QStringLiteral("It will be removed from the fuel log."),
                      .verb = QStringLiteral("Delete")},
                     [id = entry_->id, &database = services_.database]() -> QCoro::Task<QVariant> {
                         // The inner lambda is the coroutine and captures nothing on purpose.
                         // Captures live in the lambda object, not in the coroutine's frame, and
                         // would dangle if the outer lambda were destroyed while the delete is
                         // waiting. Parameters are kept in the frame, so the id passed by value
                         // stays valid.
                         return [](QString rowId, AppDatabase& store) -> QCoro::Task<QVariant> {
                             co_await store.deleteFuel(std::move(rowId));
                             co_return QVariant();
                         }(id, database);
                     });
}

} // namespace ulvek
