/*
 * Builds the form for adding or editing one schedule item, checks it and writes it to the
 * database. Whether item_ holds a value decides between the two: it sets the texts, the starting
 * values, whether there is a remove action, and whether saving updates or adds. Category and last
 * date are mirrored in members as the user changes them, while the other values are read from
 * their fields on saving. A save goes from saveItem through saveNow, which checks and collects the
 * values, to storeItem, which does the writing.
 */
#include "screens/schedule_form/schedule_item_form_page.h"

#include "fonts.h"
#include "screens/service_form/service_form_page.h"
#include "widgets/controls/date_field.h"
#include "widgets/controls/segmented_choice.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <limits>
#include <qcoro/qcorofuture.h>

namespace ulvek {

namespace {

// Both limits are inclusive and are also spelled out in intervalCheck's messages, so the two have
// to change together.
constexpr qint64 mostIntervalMiles = 1'000'000;
constexpr qint64 mostIntervalMonths = 240;

// saveNow is not a coroutine itself and has to return a task, so a failed check needs this
// ready-made one that answers false.
QCoro::Task<bool> checksFailed()
{
    co_return false;
}

// The field's whole number; digits too many for any counter read as the largest number, so they are
// refused as too large rather than taken for an empty field.
std::optional<qint64> countOf(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    // The pattern is tried only after the normal reading fails. Twenty nines do not fit in 64 bits
    // but are all digits, so they become the largest number and exceed either limit; "abc" or an
    // empty text gives none.
    if (const std::optional<qint64> number = wholeNumber(text))
        return number;
    if (digits.match(text.trimmed()).hasMatch())
        return std::numeric_limits<qint64>::max();
    return std::nullopt;
}

} // namespace

// Gives the first message that applies, or none when the pair is acceptable. "5000" with empty
// months passes, as one interval is enough; two empty fields do not.
std::optional<QString> intervalCheck(const QString& milesText, const QString& monthsText)
{
    const std::optional<qint64> miles = countOf(milesText);
    const std::optional<qint64> months = countOf(monthsText);
    if (!miles && !months)
        return QStringLiteral("Fill in miles, months, or both");
    // A filled field must be valid even when the other would do: 5000 miles with 0 months is
    // refused.
    if ((miles && *miles <= 0) || (months && *months <= 0))
        return QStringLiteral("Use a number above 0");
    if (miles && *miles > mostIntervalMiles)
        return QStringLiteral("Use 1,000,000 miles or less");
    if (months && *months > mostIntervalMonths)
        return QStringLiteral("Use 240 months (20 years) or less");
    return std::nullopt;
}

// The base class is constructed before the members, so its arguments test the parameter item,
// which is moved into item_ only afterwards. The remove action captures this but is merely stored
// at that point, to be run on a finished page.
ScheduleItemFormPage::ScheduleItemFormPage(Vehicle vehicle, Brand brand, std::optional<ScheduleItem> item,
                                           ScheduleItemFormServices services, QWidget* parent)
    : RecordFormPage(brand, item ? QStringLiteral("Edit schedule item") : QStringLiteral("Add to schedule"),
                     item ? std::optional<DeleteAction>(
                                DeleteAction{QStringLiteral("Remove from schedule"), [this] { removeItem(); }})
                          : std::nullopt,
                     parent)
    , vehicle_(std::move(vehicle))
    , item_(std::move(item))
    , services_(std::move(services))
{
    setObjectName(QStringLiteral("scheduleItemForm"));
    setTint(&Palette::scheduleTint);
    // A new item starts on the first category, so there is a value to save even if the user never
    // touches the choice.
    category_ = item_ ? item_->category : serviceCategories().front();
    lastDateValue_ = item_ ? item_->lastDoneDate : std::nullopt;
    // No value gives an empty field, which stays distinct from a stored 0.
    const auto numberText = [](const std::optional<qint64>& value) {
        return value ? QString::number(*value) : QString();
    };

    addSection(QStringLiteral("What needs doing"));
    categoryChoice_ =
        new SegmentedChoice(serviceCategories(), category_, [this](const QString& chosen) { category_ = chosen; });
    categoryChoice_->setObjectName(QStringLiteral("categoryChoice"));
    addPart(categoryChoice_);
    addGap();
    title_ = new FormTextField({.label = QStringLiteral("Name"),
                                .hint = QStringLiteral("e.g. Oil and filter change"),
                                .required = true,
                                .validator = [](const QString& text) -> std::optional<QString> {
                                    // A name of spaces alone is refused, because saveNow trims it
                                    // and would store an empty one.
                                    if (text.trimmed().isEmpty())
                                        return QStringLiteral("Give it a name");
                                    return std::nullopt;
                                }});
    title_->setObjectName(QStringLiteral("titleField"));
    title_->setText(item_ ? item_->title : QString());
    addPart(title_);
    addGap();

    addSection(QStringLiteral("How often (whichever comes first)"));
    // One check for both fields, reading both, so they show the same message.
    const FieldValidator interval = [this](const QString&) { return intervalCheck(miles_->text(), months_->text()); };
    // The validator captures the page, not the fields, so it can be made before either exists. It
    // follows both pointers when it runs, so miles_ and months_ must be set by then.
    miles_ = new FormTextField({.label = QStringLiteral("Every"),
                                .input = TextInput::WholeNumber,
                                .suffix = QStringLiteral("miles"),
                                .validator = interval});
    miles_->setObjectName(QStringLiteral("milesField"));
    miles_->setText(numberText(item_ ? item_->intervalMiles : std::nullopt));
    months_ = new FormTextField({.label = QStringLiteral("Every"),
                                 .input = TextInput::WholeNumber,
                                 .suffix = QStringLiteral("months"),
                                 .validator = interval});
    months_->setObjectName(QStringLiteral("monthsField"));
    months_->setText(numberText(item_ ? item_->intervalMonths : std::nullopt));
    addPart(new FieldPair(miles_, months_));

    addSection(QStringLiteral("Last done"));
    auto* lastNote = new QLabel(QStringLiteral("Only needed if it was done before you started using the app. Once you "
                                               "log a service for it, that takes over."));
    lastNote->setTextFormat(Qt::PlainText);
    lastNote->setWordWrap(true);
    lastNote->setFont(pixelFont(12));
    lastNote->setProperty("role", QStringLiteral("muted"));
    addPart(lastNote);
    addGap(12);
    lastDate_ = new DateField({.label = QStringLiteral("Date"),
                               .value = lastDateValue_,
                               .onChanged =
                                   [this](std::optional<DateTime> value) {
                                       // The member is what saveNow stores; the field is then
                                       // given the same value to show. Clearing the date arrives
                                       // here as no value and is kept as such.
                                       lastDateValue_ = value;
                                       lastDate_->setValue(value);
                                   },
                               .clock = services_.clock});
    lastDate_->setObjectName(QStringLiteral("lastDateField"));
    lastMiles_ = new FormTextField({.label = QStringLiteral("Mileage"),
                                    .input = TextInput::WholeNumber,
                                    .suffix = QStringLiteral("miles"),
                                    .validator = [](const QString& text) -> std::optional<QString> {
                                        // This mileage is optional, so an empty field passes;
                                        // anything else has to satisfy the odometer check.
                                        if (text.trimmed().isEmpty())
                                            return std::nullopt;
                                        return odometerCheck(text);
                                    }});
    lastMiles_->setObjectName(QStringLiteral("lastMilesField"));
    lastMiles_->setText(numberText(item_ ? item_->lastDoneOdometer : std::nullopt));
    addPart(new FieldPair(lastDate_, lastMiles_));

    notes_ = new FormNotesField(QStringLiteral("Notes"), 1, 3);
    notes_->setObjectName(QStringLiteral("notesField"));
    notes_->edit()->setPlaceholderText(QStringLiteral("e.g. 0W-20 synthetic, 4.8 quarts"));
    notes_->setText(item_ ? item_->notes.value_or(QString()) : QString());
    addPart(notes_);

    QPushButton* save = addSaveButton(item_ ? QStringLiteral("Save changes") : QStringLiteral("Add to schedule"));
    connect(save, &QPushButton::clicked, this, &ScheduleItemFormPage::saveItem);
    // These are the fields with validators, and validateAll in saveNow depends on them being added
    // here. A new field with a check has to join the list, or saving would ignore it.
    for (FormTextField* field : {title_, miles_, months_, lastMiles_})
        validation().add(field);
    // Just a new item puts the cursor in the name; an existing one opens without taking the focus
    // there.
    if (!item_)
        focusWhenShown(title_->edit());
}

ScheduleItemFormPage::~ScheduleItemFormPage() = default;

void ScheduleItemFormPage::saveItem()
{
    save([this] { return saveNow(); });
}

// Checks and reads the fields before any waiting begins, so what is stored is the form as it stood
// when saving started. A failed check answers false and the database is not touched.
QCoro::Task<bool> ScheduleItemFormPage::saveNow()
{
    if (!validation().validateAll())
        return checksFailed();
    // An interval left empty is stored as no value: "5000" miles with empty months gives 5000 and
    // none. The checks above have already ensured that at least one is filled in.
    ScheduleItemsCompanion change{
        .vehicleId = vehicle_.id,
        .title = title_->text().trimmed(),
        .category = category_,
        .intervalMiles = wholeNumber(miles_->text()),
        .intervalMonths = wholeNumber(months_->text()),
        .lastDoneDate = lastDateValue_,
        .lastDoneOdometer = wholeNumber(lastMiles_->text()),
        .notes = optionalText(notes_->text()),
    };
    return storeItem(services_.database, item_ ? std::optional<QString>(item_->id) : std::nullopt, std::move(change));
}

// Works on its arguments alone, not on the page's fields. The id and the change are taken by
// value, so the coroutine owns them through its waits; the database is a reference and must
// outlive the write.
QCoro::Task<bool> ScheduleItemFormPage::storeItem(AppDatabase& database, std::optional<QString> itemId,
                                                  ScheduleItemsCompanion change)
{
    if (itemId) {
        co_await database.updateScheduleItem(*itemId, std::move(change));
        co_return true;
    }
    std::vector<ScheduleItemsCompanion> added;
    // Moved in after the vector is made, since a braced list would copy the change.
    added.push_back(std::move(change));
    co_await database.addScheduleItems(std::move(added));
    co_return true;
}

void ScheduleItemFormPage::removeItem()
{
    // The remove action is offered only for an existing item; without one there is no id to
    // delete.
    if (!item_)
        return;
    confirmAndDelete({.title = QStringLiteral("Remove from the schedule?"),
                      .text = QStringLiteral("Services you already logged for it are kept."),
                      .verb = QStringLiteral("Remove")},
                     [id = item_->id, &database = services_.database]() -> QCoro::Task<QVariant> {
                         // A coroutine lambda reads its captures from the lambda object, which may
                         // be gone once it resumes. The inner lambda therefore captures nothing
                         // and takes the id and the database as parameters, which the coroutine
                         // keeps for itself. The id was copied out of item_, so the deletion does
                         // not need the page.
                         return [](QString rowId, AppDatabase& store) -> QCoro::Task<QVariant> {
                             co_await store.deleteScheduleItem(std::move(rowId));
                             co_return QVariant();
                         }(id, database);
                     });
}

} // namespace ulvek
