/*
 * Builds the form for one service of a car, new or loaded from a record, checks what was entered
 * and writes it to the database. The constructor fills the held values (category, link, dates)
 * before making the widgets that show them. Later picks update those values, while text stays in
 * its fields until buildChange reads both. saveNow checks everything, then hands copies to the
 * static coroutine storeService, so the write does not depend on the page staying alive. Whether
 * record_ is set decides how files are handled: a saved service takes them at once, while a new
 * one keeps their paths in pending_ until its row exists.
 */
#include "screens/service_form/service_form_page.h"
#include "data/db/logging.h"
#include "widgets/kit/plain_label.h"

#include "data/care/due.h"
#include "data/db/date_time.h"
#include "data/stores/file_store.h"
#include "fonts.h"
#include "widgets/controls/card_parts.h"
#include "widgets/controls/date_field.h"
#include "widgets/controls/document_tile.h"
#include "widgets/controls/drop_down.h"
#include "widgets/controls/segmented_choice.h"
#include "widgets/kit/message_bar.h"
#include "widgets/style/icons.h"
#include "widgets/style/palette_of.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <qcoro/qcorofuture.h>

namespace ulvek {

namespace {

// Gives saveNow, which is a plain function and not a coroutine, a finished task to return when the
// form is not ready to be stored.
QCoro::Task<bool> checksFailed()
{
    co_return false;
}

// Keeps the day of the clock's time and drops the time of day, so a form opened on 3 May at 15:42
// starts with 3 May 00:00.
DateTime todayAtMidnight(const Clock& clock)
{
    return DateTime::fromQDateTime(localDateTime(clock().toQDateTime().date(), QTime(0, 0)));
}

} // namespace

// Works on the held values alone, without the widgets. A pair is compared only when both of its
// dates are set, and equal times pass: drop-off 09:00 with pickup 09:00 is fine, pickup 08:59 is
// refused. Each check fills its own message, so several can come back at once.
ServiceDateErrors checkServiceDates(const std::optional<DateTime>& serviceDate, const std::optional<DateTime>& dropOff,
                                    const std::optional<DateTime>& pickup, const std::optional<DateTime>& warrantyStart,
                                    const std::optional<DateTime>& warrantyEnd)
{
    ServiceDateErrors errors;
    if (!serviceDate)
        errors.serviceDate = QStringLiteral("Pick the service date");
    if (dropOff && pickup && pickup->msSinceEpoch < dropOff->msSinceEpoch)
        errors.pickup = QStringLiteral("Pickup must be after drop-off");
    if (warrantyStart && warrantyEnd && warrantyEnd->msSinceEpoch < warrantyStart->msSinceEpoch)
        errors.warrantyEnd = QStringLiteral("Warranty must end after it starts");
    return errors;
}

// A record wins over a preset item: with a record the page edits, without one it logs a new
// service. The base class is set up first and still reads the record parameter; once that has been
// moved, the body must use record_ instead. presetItem is not moved and stays readable throughout.
ServiceFormPage::ServiceFormPage(Vehicle vehicle, Brand brand, std::vector<ScheduleItem> scheduleItems,
                                 std::optional<ScheduleItem> presetItem, std::optional<ServiceRecord> record,
                                 ServiceFormServices services, QWidget* parent)
    : RecordFormPage(brand, record ? QStringLiteral("Edit service") : QStringLiteral("Log a service"),
                     record ? std::optional<DeleteAction>(
                                  DeleteAction{QStringLiteral("Delete this service"), [this] { deleteService(); }})
                            : std::nullopt,
                     parent)
    , vehicle_(std::move(vehicle))
    , brand_(std::move(brand))
    , scheduleItems_(std::move(scheduleItems))
    , record_(std::move(record))
    , services_(std::move(services))
{
    setObjectName(QStringLiteral("serviceForm"));
    setTint(&Palette::serviceTint);
    if (record_) {
        id_ = record_->id;
        category_ = record_->category;
        // A link stored with the record is kept; the preset item only fills in when the record has
        // none.
        scheduleItemId_ = record_->scheduleItemId ? record_->scheduleItemId
            : presetItem                          ? std::optional<QString>(presetItem->id)
                                                  : std::nullopt;
        // Counts as chosen even when the record has no link, so editing the title of an old
        // service never changes what it counts toward.
        linkChosen_ = true;
        serviceDateValue_ = record_->serviceDate;
        dropOffValue_ = record_->dropOffAt;
        pickupValue_ = record_->pickupAt;
        warrantyStartValue_ = record_->warrantyStart;
        warrantyEndValue_ = record_->warrantyEnd;
    } else {
        // The id is made here and not at the save, so storeService can attach the pending files to
        // the same id it writes.
        id_ = newUuid();
        // Without a preset the first category is the starting one, so the list of categories must
        // not be empty.
        category_ = presetItem ? presetItem->category : serviceCategories().front();
        scheduleItemId_ = presetItem ? std::optional<QString>(presetItem->id) : std::nullopt;
        // Without a preset the link stays open, and the title handler below may guess it.
        linkChosen_ = presetItem.has_value();
        serviceDateValue_ = todayAtMidnight(services_.clock);
    }

    addSection(QStringLiteral("What was done"));
    categoryChoice_ =
        new SegmentedChoice(serviceCategories(), category_, [this](const QString& chosen) { category_ = chosen; });
    categoryChoice_->setObjectName(QStringLiteral("categoryChoice"));
    addPart(categoryChoice_);
    addGap();

    title_ = new FormTextField({.label = QStringLiteral("Service or part"),
                                .hint = QStringLiteral("e.g. Oil change, front brake pads"),
                                .required = true,
                                .validator = [](const QString& text) -> std::optional<QString> {
                                    if (text.trimmed().isEmpty())
                                        return QStringLiteral("Say what was done or changed");
                                    return std::nullopt;
                                }});
    title_->setObjectName(QStringLiteral("titleField"));
    title_->setText(record_ ? record_->title : presetItem ? presetItem->title : QString());
    // Until the user chooses a link, it follows the title: each edit guesses again, and a title
    // that matches nothing clears an earlier guess. setLink leaves linkChosen_ alone, so a guess
    // never stops the next one.
    connect(title_->edit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        if (linkChosen_)
            return;
        const std::optional<ScheduleItem> guess = guessScheduleItem(text, scheduleItems_);
        setLink(guess ? std::optional<QString>(guess->id) : std::nullopt);
    });
    addPart(title_);

    // With no schedule items the box is not made and link_ stays null, which rebuildLinkBox checks
    // for.
    if (!scheduleItems_.empty()) {
        addGap();
        auto* linkPart = new QWidget;
        auto* linkColumn = new QVBoxLayout(linkPart);
        linkColumn->setContentsMargins(0, 0, 0, 0);
        linkColumn->setSpacing(6);
        auto* linkLabel = plainLabel(QStringLiteral("Counts toward schedule item"), 13, QStringLiteral("soft"));
        linkColumn->addWidget(linkLabel);
        link_ = new DropDown;
        link_->setObjectName(QStringLiteral("linkBox"));
        link_->setFont(pixelFont(15));
        link_->setMinimumHeight(44);
        link_->setAccessibleName(linkLabel->text());
        linkLabel->setBuddy(link_);
        // activated comes only from the user's own pick, not from setCurrentIndex, so rebuilding
        // the box after a guess does not count as a choice. Picking None does count, and ends the
        // guessing too.
        connect(link_, &QComboBox::activated, this, [this](int index) {
            const QVariant choice = link_->itemData(index);
            linkChosen_ = true;
            setLink(choice.isValid() ? std::optional<QString>(choice.toString()) : std::nullopt);
        });
        linkColumn->addWidget(link_);
        auto* linkNote = plainLabel(QStringLiteral("Resets the countdown for that item in Upcoming services"), 12,
                                    QStringLiteral("muted"));
        linkNote->setWordWrap(true);
        linkNote->setContentsMargins(4, 0, 4, 0);
        linkColumn->addWidget(linkNote);
        addPart(linkPart);
        // Called directly because setLink does nothing when the id is unchanged, and the new box
        // still has to be filled.
        rebuildLinkBox();
    }
    addGap();

    // A date field hands each pick back; the form holds it and shows it again.
    const auto makeDateField = [this](const QString& label, std::optional<DateTime> ServiceFormPage::*held,
                                      DateField* ServiceFormPage::*field, bool withTime, bool required,
                                      const char* name) {
        // The held value is read here, once, so it has to be set before the field is made. The
        // member pointers let this one function serve all five date fields.
        auto* made = new DateField({.label = label,
                                    .value = this->*held,
                                    .onChanged =
                                        [this, held, field](std::optional<DateTime> value) {
                                            this->*held = value;
                                            (this->*field)->setValue(value);
                                        },
                                    .withTime = withTime,
                                    .required = required,
                                    .clock = services_.clock});
        made->setObjectName(QString::fromLatin1(name));
        // The callback looks the field up through this member when a pick arrives, so it must be
        // set before the user can reach the field.
        this->*field = made;
        return made;
    };

    makeDateField(QStringLiteral("Service date"), &ServiceFormPage::serviceDateValue_, &ServiceFormPage::serviceDate_,
                  false, true, "serviceDateField");
    odometer_ = new FormTextField({.label = QStringLiteral("Mileage at service"),
                                   .required = true,
                                   .input = TextInput::WholeNumber,
                                   .suffix = QStringLiteral("miles"),
                                   .validator = [](const QString& text) { return odometerCheck(text); }});
    odometer_->setObjectName(QStringLiteral("odometerField"));
    // A new service starts with the car's own mileage, which the user can correct.
    odometer_->setText(QString::number(record_ ? record_->odometer : vehicle_.odometer));
    addPart(new FieldPair(serviceDate_, odometer_));

    addSection(QStringLiteral("Shop"));
    shop_ = new FormTextField({.label = QStringLiteral("Shop or dealer")});
    shop_->setObjectName(QStringLiteral("shopField"));
    shop_->setText(record_ ? record_->shop.value_or(QString()) : QString());
    advisor_ = new FormTextField({.label = QStringLiteral("Service advisor")});
    advisor_->setObjectName(QStringLiteral("advisorField"));
    advisor_->setText(record_ ? record_->advisor.value_or(QString()) : QString());
    addPart(new FieldPair(shop_, advisor_));
    makeDateField(QStringLiteral("Dropped off"), &ServiceFormPage::dropOffValue_, &ServiceFormPage::dropOff_, true,
                  false, "dropOffField");
    makeDateField(QStringLiteral("Picked up"), &ServiceFormPage::pickupValue_, &ServiceFormPage::pickup_, true, false,
                  "pickupField");
    addPart(new FieldPair(dropOff_, pickup_));

    cost_ = new FormTextField({.label = QStringLiteral("Cost"),
                               .input = TextInput::Money,
                               .prefix = QStringLiteral("$ "),
                               .validator = [](const QString& text) {
                                   return costCheck(text, QStringLiteral("Enter an amount like 89.99"));
                               }});
    cost_->setObjectName(QStringLiteral("costField"));
    // Tests whether a cost is there, not whether it is above zero: a stored 0 shows as 0.00, 89.9
    // as 89.90, and no cost as an empty field.
    cost_->setText(record_ && record_->cost ? QString::number(*record_->cost, 'f', 2) : QString());
    addPart(cost_);

    addGap();
    addSection(QStringLiteral("Warranty"));
    makeDateField(QStringLiteral("Warranty starts"), &ServiceFormPage::warrantyStartValue_,
                  &ServiceFormPage::warrantyStart_, false, false, "warrantyStartField");
    makeDateField(QStringLiteral("Warranty ends"), &ServiceFormPage::warrantyEndValue_, &ServiceFormPage::warrantyEnd_,
                  false, false, "warrantyEndField");
    addPart(new FieldPair(warrantyStart_, warrantyEnd_));

    notes_ = new FormNotesField(QStringLiteral("Notes"), 3, 6);
    notes_->setObjectName(QStringLiteral("notesField"));
    notes_->setText(record_ ? record_->notes.value_or(QString()) : QString());
    addPart(notes_);

    addGap();
    addSection(QStringLiteral("Receipts and photos"));
    attachments_ = new QWidget;
    attachments_->setObjectName(QStringLiteral("attachmentsList"));
    attachmentsColumn_ = new QVBoxLayout(attachments_);
    attachmentsColumn_->setContentsMargins(0, 0, 0, 0);
    attachmentsColumn_->setSpacing(8);
    addPart(attachments_);
    attach_ = new QPushButton(QStringLiteral("Attach files"));
    attach_->setObjectName(QStringLiteral("attachButton"));
    attach_->setProperty("look", QStringLiteral("outlined"));
    attach_->setIcon(iconOf(glyph::attachFile, paletteOf(this).accent, 18));
    attach_->setIconSize(QSize(18, 18));
    attach_->setAutoDefault(false);
    attach_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(attach_, &QPushButton::clicked, this, &ServiceFormPage::attach);
    addGap(8);
    addPart(attach_);

    QPushButton* save = addSaveButton(record_ ? QStringLiteral("Save changes") : QStringLiteral("Save service"));
    connect(save, &QPushButton::clicked, this, &ServiceFormPage::saveService);

    // These are the fields made with a validator. The dates are not part of this check; saveNow
    // checks them through checkServiceDates.
    for (FormTextField* field : {title_, odometer_, cost_})
        validation().add(field);
    if (!record_)
        focusWhenShown(title_->edit());

    if (record_) {
        // The callback holds a QPointer, so a list that arrives after the page is destroyed is
        // dropped. Only a saved service is watched, since a new one has no row for documents to
        // belong to.
        documentsWatch_ = services_.database.watchDocumentsForService(
            id_,
            [self = QPointer<ServiceFormPage>(this)](std::vector<Document> documents) {
                if (!self)
                    return;
                self->documents_ = std::move(documents);
                self->showAttachments();
            },
            keepLastList(logScreens, QStringLiteral("Watching the service's documents failed")));
    }
    // Runs for both kinds of form, and hides the list while there is nothing in it, such as before
    // the first documents arrive.
    showAttachments();
}

ServiceFormPage::~ServiceFormPage() = default;

// Changes the link and the box together. An unchanged id returns early, so typing a title that
// keeps giving the same guess does not refill the box on every key. Setting linkChosen_ is left to
// the caller.
void ServiceFormPage::setLink(std::optional<QString> itemId)
{
    if (itemId == scheduleItemId_)
        return;
    scheduleItemId_ = std::move(itemId);
    rebuildLinkBox();
}

void ServiceFormPage::rebuildLinkBox()
{
    if (!link_)
        return;
    link_->clear();
    link_->addItem(QStringLiteral("None"), QVariant());
    // Row 0 is None, so it stays selected when there is no link or no item matches. Items follow
    // from row 1: with the second item linked, the count is 3 right after it is added and row 2 is
    // selected.
    int shown = 0;
    for (const ScheduleItem& item : scheduleItems_) {
        link_->addItem(item.title, item.id);
        if (scheduleItemId_ == item.id)
            shown = link_->count() - 1;
    }
    link_->setCurrentIndex(shown);
}

// Rebuilds the whole list from documents_ for a saved service or from pending_ for a new one. Call
// it after either changes; nothing else refreshes the cards.
void ServiceFormPage::showAttachments()
{
    while (QLayoutItem* item = attachmentsColumn_->takeAt(0)) {
        // Deletion has to wait for the event loop, because this can run from a click on a button
        // inside one of these cards. Deleting the layout item alone would leave its widget behind.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    if (record_) {
        for (const Document& document : documents_.value_or(std::vector<Document>{}))
            attachmentsColumn_->addWidget(new DocumentTile(document, std::nullopt, services_.files));
    } else {
        for (const QString& path : pending_)
            attachmentsColumn_->addWidget(pendingCard(path));
    }
    attachments_->setVisible(attachmentsColumn_->count() > 0);
    emit attachmentsChanged();
}

QWidget* ServiceFormPage::pendingCard(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("pendingFile"));
    card->setProperty("card", true);
    card->setAccessibleName(name);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 8, 4, 8);
    row->setSpacing(12);
    auto* icon = new QLabel;
    icon->setPixmap(iconPixmap(isImage(name) ? glyph::image : glyph::insertDriveFile, paletteOf(this).textSoft, 24,
                               devicePixelRatioF()));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* nameLabel = new ElidedLabel(name);
    nameLabel->setFont(pixelFont(14, QFont::DemiBold));
    nameLabel->setProperty("role", QStringLiteral("text"));
    texts->addWidget(nameLabel);
    texts->addWidget(plainLabel(QStringLiteral("Attached when you save"), 12, QStringLiteral("muted")));
    row->addLayout(texts, 1);
    auto* drop = new QToolButton;
    drop->setObjectName(QStringLiteral("dontAttach"));
    drop->setProperty("look", QStringLiteral("icon"));
    drop->setIcon(iconOf(glyph::close, paletteOf(this).textSoft, 20));
    drop->setToolTip(QStringLiteral("Don't attach"));
    drop->setAccessibleName(QStringLiteral("Don't attach ") + name);
    // Cards stand in the same order as pending_, one for each path, so the card's place in the
    // layout is the index to remove. Going by place and not by path keeps duplicates apart: with
    // a, b, a, dropping the last card removes index 2 and leaves a, b. A card already taken out of
    // the layout gives -1 and removes nothing.
    connect(drop, &QToolButton::clicked, this, [this, card] {
        const int index = attachmentsColumn_->indexOf(card);
        if (index >= 0 && index < pending_.size())
            pending_.removeAt(index);
        // Comes last, since it schedules this very card for deletion.
        showAttachments();
    });
    row->addWidget(drop);
    return card;
}

// A saved service has an id to attach to, so its files are handed over at once, without waiting
// for Save, and appear in the list when the watch delivers them. For a new service they are only
// remembered.
void ServiceFormPage::attach()
{
    if (record_) {
        attachFiles(this, {services_.files, services_.pick}, vehicle_.id, std::nullopt, id_);
        return;
    }
    // The returned task is dropped on purpose of form: a QCoro task starts at once and runs on
    // without its handle.
    pickPending(this, services_.pick);
}

// Static, with a QPointer in place of this, because the page can be destroyed while the picker is
// open. After the co_await, self must be checked before each use.
QCoro::Task<> ServiceFormPage::pickPending(QPointer<ServiceFormPage> self, FilePicker pick)
{
    QStringList chosen;
    try {
        chosen = co_await pick(self.data());
    } catch (...) {
        // Nobody awaits this task, so a failure has to be logged and shown here or it would go
        // unnoticed.
        logFailure(logScreens, QStringLiteral("Choosing files failed"));
        if (self)
            showMessageFor(self, chooseFailedText(), std::chrono::milliseconds(4000));
        co_return;
    }
    // An empty choice means there is nothing to add and is not treated as an error.
    if (!self || !self->isStillShown() || chosen.isEmpty())
        co_return;
    self->pending_.append(chosen);
    self->showAttachments();
}

// Gathers the held values and the field texts into one change. Call it only after the checks in
// saveNow: the empty date is just a fallback for the type, as a missing service date is refused
// before this runs. The title is trimmed the same way its validator trims it, so a title that
// passed is not stored blank.
ServiceRecordsCompanion ServiceFormPage::buildChange() const
{
    return ServiceRecordsCompanion{
        .id = id_,
        .vehicleId = vehicle_.id,
        .category = category_,
        .title = title_->text().trimmed(),
        .serviceDate = serviceDateValue_.value_or(DateTime{}),
        .odometer = wholeNumber(odometer_->text()).value_or(0),
        .cost = parseAmount(cost_->text()),
        .shop = optionalText(shop_->text()),
        .advisor = optionalText(advisor_->text()),
        .dropOffAt = dropOffValue_,
        .pickupAt = pickupValue_,
        .warrantyStart = warrantyStartValue_,
        .warrantyEnd = warrantyEndValue_,
        .notes = optionalText(notes_->text()),
        .scheduleItemId = scheduleItemId_,
    };
}

void ServiceFormPage::saveService()
{
    save([this] { return saveNow(); });
}

// Runs its checks and reads the widgets before any waiting starts, so what is stored is the form
// as it was when Save was pressed.
QCoro::Task<bool> ServiceFormPage::saveNow()
{
    // Both checks always run, so every message shows at once.
    const bool fieldsValid = validation().validateAll();
    const ServiceDateErrors dates =
        checkServiceDates(serviceDateValue_, dropOffValue_, pickupValue_, warrantyStartValue_, warrantyEndValue_);
    // Set even when there is no message, which clears one left by an earlier try.
    serviceDate_->setErrorText(dates.serviceDate);
    pickup_->setErrorText(dates.pickup);
    warrantyEnd_->setErrorText(dates.warrantyEnd);
    if (!fieldsValid || !dates.none())
        return checksFailed();
    return storeService(services_.database, services_.files, this,
                        record_ ? std::optional<QString>(record_->id) : std::nullopt, vehicle_.id, buildChange(),
                        pending_);
}

// Everything taken from the page is passed by value and lives in the coroutine's frame, so the
// page may go away during the write. The database and file store are references and must outlive
// the task. A serviceId means update; none means add, then attach the pending files.
QCoro::Task<bool> ServiceFormPage::storeService(AppDatabase& database, FileStore& files, QPointer<ServiceFormPage> self,
                                                std::optional<QString> serviceId, QString vehicleId,
                                                ServiceRecordsCompanion change, QStringList pending)
{
    if (serviceId) {
        co_await database.updateService(*serviceId, vehicleId, std::move(change));
        co_return true;
    }
    // Taken before the write, so the receipts are attached and any failure is told even when the user
    // has left the form meanwhile.
    const QPointer<QWidget> messages(MessageBarHost::of(self.data()));
    // Must be read before change is moved into addService on the next line.
    const QString id = change.id.value();
    co_await database.addService(std::move(change));
    // The service is written first, so its row exists when the files are attached to it. If
    // addService throws, no file is attached.
    if (!pending.isEmpty())
        co_await attachPicked(messages.data(), files, std::move(pending), id, std::move(vehicleId));
    co_return true;
}

// Does nothing for a service that was never saved. The work handed over captures the id and the
// two stores but not the page, so it does not rely on the page still being there.
void ServiceFormPage::deleteService()
{
    if (!record_)
        return;
    confirmAndDelete(
        {.title = QStringLiteral("Delete this service?"),
         .text = QStringLiteral("It will be removed from the service history, along with any receipts or photos "
                                "attached to it."),
         .verb = QStringLiteral("Delete")},
        [id = record_->id, &database = services_.database, &files = services_.files]() -> QCoro::Task<QVariant> {
            // The inner lambda captures nothing and takes its values as parameters, because a
            // coroutine's parameters are kept in its own frame while captures live in the lambda
            // object, which may be gone by the time the coroutine resumes.
            return [](QString serviceId, AppDatabase& store, FileStore& fileStore) -> QCoro::Task<QVariant> {
                // The names have to come from this call: once the rows are gone, the form has no
                // other record of which files belonged to the service.
                std::vector<QString> names = co_await store.deleteService(serviceId);
                // The rows are gone now, so the service is deleted whatever happens to its files.
                co_await fileStore.removeLeftOverFiles(std::move(names));
                co_return QVariant();
            }(id, database, files);
        });
}

} // namespace ulvek
