/*
 * Follows the service form from typed input down to database rows and files on disk. The cost and
 * date rules are checked first as plain functions; the form tests then share a fixture with a car
 * at 41250 miles, two schedule items, a file store and a scripted file dialog. Picked files stay
 * pending on the form until the service is saved, and only then become document rows and stored
 * copies. Saving, attaching and deleting finish after the click, so tests wait for a visible
 * condition before reading results. Messages about attachments are awaited after the form has
 * closed.
 */
#include "screens/service_form/service_form_page.h"

#include "data/stores/file_store.h"
#include "support/async.h"
#include "support/form_page_fixture.h"
#include "support/log_capture.h"
#include "support/worker_hold.h"
#include "widgets/controls/brand_app_bar.h"
#include "widgets/controls/date_field.h"
#include "widgets/controls/document_tile.h"
#include "widgets/controls/segmented_choice.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace ulvek;
using namespace ulvek::test;

namespace {

// The 10:00 matters: it lets the save test see that a new service is stored at midnight of this
// day, without the clock's time.
const DateTime now = DateTime::fromQDateTime(QDateTime(QDate(2026, 6, 15), QTime(10, 0), Qt::LocalTime));
// For records that exist before the form opens, so their date differs from the form's default of
// June 15.
const DateTime earlier = DateTime::fromQDateTime(QDateTime(QDate(2026, 1, 2), QTime(0, 0), Qt::LocalTime));

// Times on one fixed day, June 1, 2026, so two values differ only by hour and minute and the date
// rules can be tried to the minute.
DateTime at(int hour, int minute)
{
    return DateTime::fromQDateTime(QDateTime(QDate(2026, 6, 1), QTime(hour, minute), Qt::LocalTime));
}

class ServiceFormTest : public FormPageFixture {
protected:
    // Must stay declared before store: members are initialized in declaration order, and the
    // store's initializer copies this path into its lambda.
    QString storedFolder = folder.locations.documents + QStringLiteral("/garage_files");
    FileStore store{*database, std::make_unique<FolderFiles>([folder = storedFolder] { return folder; })};
    // Source folder for picked files. It is separate from storedFolder, so finding a file there
    // shows that it was copied, not just left where it was picked. Qt removes the folder with the
    // fixture.
    QTemporaryDir picks;
    // What the next file dialog answers.
    QStringList nextPick;
    // Both items are filled in by the constructor from the stored rows, so they carry the ids that
    // links are compared with.
    ScheduleItem oil;
    ScheduleItem tires;

    ServiceFormTest()
        : FormPageFixture(now,
                          {.brandId = QStringLiteral("toyota"), .model = QStringLiteral("RAV4"), .odometer = 41250})
    {
        run([&](Executor& ex) {
            ex.insert(ScheduleItemsCompanion::insert(car.id, QStringLiteral("Oil and filter change"),
                                                     QStringLiteral("Maintenance"), std::optional<qint64>(5000)));
            ex.insert(ScheduleItemsCompanion::insert(car.id, QStringLiteral("Tire rotation"),
                                                     QStringLiteral("Maintenance"), std::optional<qint64>(7500)));
        });
        const std::vector<ScheduleItem> items = scheduleItems();
        // The query sorts by title, which fixes the positions: "Oil and filter change" comes
        // before "Tire rotation".
        oil = items.at(0);
        tires = items.at(1);
    }

    std::vector<ScheduleItem> scheduleItems()
    {
        return run([](Executor& ex) { return ex.select<ScheduleItem>("ORDER BY title"); });
    }

    ServiceFormPage* open(std::optional<ServiceRecord> record = std::nullopt,
                          std::optional<ScheduleItem> preset = std::nullopt, bool withItems = true)
    {
        // The dialog answers once: std::exchange hands over nextPick and leaves it empty, so
        // another click without a new nextPick acts like a cancelled dialog. With withItems false
        // the form gets an empty list, although both items are still in the database.
        return push(new ServiceFormPage(
            car, brand(), withItems ? std::vector<ScheduleItem>{oil, tires} : std::vector<ScheduleItem>{},
            std::move(preset), std::move(record),
            {*database, store, [this](QWidget*) -> QCoro::Task<QStringList> { co_return std::exchange(nextPick, {}); },
             [] { return now; }}));
    }

    std::vector<ServiceRecord> services()
    {
        return run([](Executor& ex) { return ex.selectAll<ServiceRecord>(); });
    }
    std::vector<Document> documents()
    {
        // Sorted so that tests can rely on the index of each document.
        return run([](Executor& ex) { return ex.select<Document>("ORDER BY name"); });
    }
    MessageBarHost* bar() const { return frame.messages; }
    // A dialog on top of the form also makes this false, since only the top route is compared.
    bool stillOpen(QWidget* form) const { return frame.navigator->top()->widget() == form; }
    // Null unless the top route is a dialog, so a test can assert that a confirmation has opened.
    QWidget* topDialog() const
    {
        const Route* top = frame.navigator->top();
        return top && top->kind() == RouteKind::Dialog ? top->widget() : nullptr;
    }

    void type(FormTextField* field, const QString& text)
    {
        // Select all and Backspace empty the field even when the text to type is empty. Typing by
        // key events matters for the title, whose link guess is expected to react to the user's
        // edits.
        field->edit()->selectAll();
        QTest::keyClick(field->edit(), Qt::Key_Backspace);
        QTest::keyClicks(field->edit(), text);
    }
    void save(ServiceFormPage* form) { QTest::mouseClick(form->saveButton(), Qt::LeftButton); }
    bool closed()
    {
        // Gives up by returning false, so callers assert it before they read what the save wrote.
        // closedWith must be reset before a second form is awaited.
        return spinUntil([&] { return closedWith.has_value(); });
    }
    QString pickFile(const QString& name, qint64 size)
    {
        const QString path = picks.filePath(name);
        QFile file(path);
        // resize sets the length without writing any content, which keeps files around the
        // attachment limit quick to make. It throws because gtest's ASSERT macros only work in
        // functions that return void.
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            throw std::runtime_error("cannot make the picked file");
        return path;
    }
    // Puts a file in the store's folder without using the store, under the name that a document
    // row refers to. A failed ASSERT here leaves only this helper, not the calling test.
    void writeStoredFile(const QString& name)
    {
        QDir().mkpath(storedFolder);
        QFile file(storedFolder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("scan");
    }
    bool storedFileExists(const QString& name) const { return QFile::exists(storedFolder + QLatin1Char('/') + name); }
    // Files the service under the fixture's car, whatever the caller set, and makes an id if none
    // was given. It returns the row as read back, so a form opened on it starts from stored
    // values.
    ServiceRecord addService(ServiceRecordsCompanion service)
    {
        service.vehicleId = car.id;
        if (!service.id.present())
            service.id = newUuid();
        const QString id = service.id.value();
        await(database->addService(service));
        for (const ServiceRecord& stored : services()) {
            if (stored.id == id)
                return stored;
        }
        throw std::runtime_error("service not stored");
    }
};

} // namespace

// ---- the rules

TEST(ServiceFormRules, CostCheck)
{
    // The caller supplies the message, and the check returns it for a bad amount. Blank text
    // passes, since a cost is optional. Exactly 1,000,000 passes with or without commas, while one
    // cent more is refused. A comma alone is accepted as in "12,5", but not after a point as in
    // "1.234,5".
    const QString message = QStringLiteral("Enter an amount like 89.99");
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"", std::nullopt},          {"   ", std::nullopt},     {"0", std::nullopt},    {"89.99", std::nullopt},
        {"1,000,000", std::nullopt}, {"1000000", std::nullopt}, {"12,5", std::nullopt}, {"1,000,000.01", message},
        {"1000000.01", message},     {"1.234,5", message},      {".", message},         {"-1", message},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(costCheck(QString::fromLatin1(text), message), expected) << text;
}

TEST(ServiceFormRules, DateChecks)
{
    const QString pickup = QStringLiteral("Pickup must be after drop-off");
    const QString warranty = QStringLiteral("Warranty must end after it starts");
    // The dates are in the parameter order of checkServiceDates. An empty optional is a date that
    // was not filled in, and an expected value of {} means no messages.
    struct Case {
        const char* name;
        std::optional<DateTime> service, dropOff, pickupAt, start, end;
        ServiceDateErrors expected;
    };
    // Equal times pass and earlier ones fail: with a drop-off at 9:30, a pickup at 9:30 is fine
    // and 9:29 is not. A pickup without a drop-off has nothing to be compared with. A warranty
    // from 10:00 to 9:00 on the same day is refused, so the time of day counts as well. The last
    // row shows that both errors are reported together.
    const Case cases[] = {
        {"nothing but the date", at(0, 0), {}, {}, {}, {}, {}},
        {"no date", {}, {}, {}, {}, {}, {.serviceDate = QStringLiteral("Pick the service date")}},
        {"same minute", at(0, 0), at(9, 30), at(9, 30), {}, {}, {}},
        {"a minute early", at(0, 0), at(9, 30), at(9, 29), {}, {}, {.pickup = pickup}},
        {"pickup alone", at(0, 0), {}, at(9, 29), {}, {}, {}},
        {"same warranty day", at(0, 0), {}, {}, at(0, 0), at(0, 0), {}},
        {"warranty ends first", at(0, 0), {}, {}, at(10, 0), at(9, 0), {.warrantyEnd = warranty}},
        {"both wrong", at(0, 0), at(9, 30), at(9, 0), at(10, 0), at(9, 0), {.pickup = pickup, .warrantyEnd = warranty}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkServiceDates(c.service, c.dropOff, c.pickupAt, c.start, c.end), c.expected) << c.name;
}

// ---- the form

TEST_F(ServiceFormTest, ANewServiceStartsFromTheCar)
{
    ServiceFormPage* form = open();
    EXPECT_EQ(form->appBar()->title(), QStringLiteral("Log a service"));
    EXPECT_EQ(form->saveButton()->text(), QStringLiteral("Save service"));
    // A new service has no stored row to delete, so the form offers no button and the accessor
    // returns null.
    EXPECT_EQ(form->deleteButton(), nullptr);
    EXPECT_EQ(form->category(), QStringLiteral("Maintenance"));
    EXPECT_EQ(form->odometerField()->text(), QStringLiteral("41250"));
    // This day comes from the clock passed to the form, not from the machine.
    EXPECT_EQ(form->serviceDateField()->shownText(), QStringLiteral("Mon, Jun 15, 2026"));
    EXPECT_EQ(form->titleField()->labelText(), QStringLiteral("Service or part *"));
    EXPECT_EQ(form->linkBox()->currentText(), QStringLiteral("None"));
    // "None" plus the two schedule items.
    EXPECT_EQ(form->linkBox()->count(), 3);
}

// Until the user picks a link, it follows the title in both directions: "Oil change" finds "Oil
// and filter change", and "Wipers" matches neither item and drops the link again.
TEST_F(ServiceFormTest, TheTitleGuessesTheLinkUntilOneIsChosen)
{
    ServiceFormPage* form = open();
    type(form->titleField(), QStringLiteral("Oil change"));
    EXPECT_EQ(form->scheduleItemId(), oil.id);
    EXPECT_EQ(form->linkBox()->currentText(), QStringLiteral("Oil and filter change"));
    type(form->titleField(), QStringLiteral("Wipers"));
    EXPECT_EQ(form->scheduleItemId(), std::nullopt);
    EXPECT_EQ(form->linkBox()->currentText(), QStringLiteral("None"));

    // Choosing "None" settles it: typing links nothing any more.
    form->linkBox()->setCurrentIndex(0);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test
    // emits it. "None" was already current here, which shows that a choice counts even if it
    // changes nothing.
    emit form->linkBox()->activated(0);
    type(form->titleField(), QStringLiteral("Oil change"));
    EXPECT_EQ(form->scheduleItemId(), std::nullopt);
    EXPECT_TRUE(form->linkChosen());
}

// A preset counts as a link already chosen. Retyping the title as "Oil change" would otherwise
// guess the oil item, but the service must still be stored under the tires item.
TEST_F(ServiceFormTest, APresetItemIsLinkedForGood)
{
    ServiceFormPage* form = open(std::nullopt, tires);
    EXPECT_EQ(form->titleField()->text(), QStringLiteral("Tire rotation"));
    EXPECT_EQ(form->category(), QStringLiteral("Maintenance"));
    EXPECT_EQ(form->linkBox()->currentText(), QStringLiteral("Tire rotation"));
    type(form->titleField(), QStringLiteral("Oil change"));
    EXPECT_EQ(form->scheduleItemId(), tires.id);
    save(form);
    ASSERT_TRUE(closed());
    ASSERT_EQ(services().size(), 1u);
    EXPECT_EQ(services()[0].scheduleItemId, tires.id);
    EXPECT_EQ(services()[0].title, QStringLiteral("Oil change"));
}

TEST_F(ServiceFormTest, WithoutScheduleItemsThereIsNoLink)
{
    ServiceFormPage* form = open(std::nullopt, std::nullopt, false);
    // With no items to offer there is no link box, so code that uses it has to allow for null.
    EXPECT_EQ(form->linkBox(), nullptr);
    type(form->titleField(), QStringLiteral("Oil change"));
    save(form);
    ASSERT_TRUE(closed());
    ASSERT_EQ(services().size(), 1u);
    EXPECT_EQ(services()[0].scheduleItemId, std::nullopt);
}

TEST_F(ServiceFormTest, SavingANewService)
{
    ServiceFormPage* form = open();
    QTest::mouseClick(form->categoryChoice()->segment(QStringLiteral("Repair")), Qt::LeftButton);
    // The outer spaces here and in the shop, and the line break after the notes, must be gone from
    // the stored row. The advisor is left blank and must be stored as no value, not as an empty
    // text.
    type(form->titleField(), QStringLiteral("  Front brake pads "));
    type(form->odometerField(), QStringLiteral("42000"));
    type(form->shopField(), QStringLiteral(" Main St Garage "));
    type(form->costField(), QStringLiteral("1,234.50"));
    form->notesField()->setText(QStringLiteral("Squeaked\n"));
    // The form has its id before anything is stored. It is read now because the page may be
    // deleted once it has closed.
    const QString id = form->serviceId();
    save(form);
    ASSERT_TRUE(closed());
    // The page did close, but without handing back a value.
    EXPECT_FALSE(closedWith->isValid());
    const std::vector<ServiceRecord> saved = services();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].id, id);
    EXPECT_EQ(saved[0].category, QStringLiteral("Repair"));
    EXPECT_EQ(saved[0].title, QStringLiteral("Front brake pads"));
    EXPECT_EQ(saved[0].odometer, 42000);
    // The comma in "1,234.50" only groups digits. A double holds 1234.5 exactly, so plain equality
    // is enough.
    EXPECT_EQ(saved[0].cost, 1234.5);
    EXPECT_EQ(saved[0].shop, QStringLiteral("Main St Garage"));
    EXPECT_EQ(saved[0].advisor, std::nullopt);
    EXPECT_EQ(saved[0].notes, QStringLiteral("Squeaked"));
    EXPECT_EQ(saved[0].serviceDate.toQDateTime(), QDateTime(QDate(2026, 6, 15), QTime(0, 0), Qt::LocalTime));
    // The car's odometer follows a higher service mileage.
    EXPECT_EQ(await(database->run([](Executor& ex) { return ex.selectAll<Vehicle>(); }))[0].odometer, 42000);
}

TEST_F(ServiceFormTest, MessagesShowAndNothingIsWritten)
{
    ServiceFormPage* form = open();
    // The odometer is prefilled from the car, so it has to be emptied to count as missing.
    // Together with the untouched title and a cost one cent over the limit, one save must report
    // three fields at once.
    type(form->odometerField(), QStringLiteral(""));
    type(form->costField(), QStringLiteral("1000000.01"));
    save(form);
    // Nothing signals a refused save, so the test gives a mistaken write time to happen before
    // checking that there is none.
    settle(50);
    EXPECT_EQ(form->titleField()->errorText(), QStringLiteral("Say what was done or changed"));
    EXPECT_EQ(form->odometerField()->errorText(), QStringLiteral("Enter the odometer reading"));
    EXPECT_EQ(form->costField()->errorText(), QStringLiteral("Enter an amount like 89.99"));
    EXPECT_TRUE(stillOpen(form));
    EXPECT_TRUE(services().empty());
}

TEST_F(ServiceFormTest, EditingShowsTheRecordAndItsDocuments)
{
    const ServiceRecord record = addService({.category = QStringLiteral("Repair"),
                                             .title = QStringLiteral("Brakes"),
                                             .serviceDate = earlier,
                                             .odometer = 40000,
                                             .cost = 45.0,
                                             .shop = QStringLiteral("Dealer"),
                                             .scheduleItemId = oil.id});
    run([&](Executor& ex) {
        // Only the row is made, with no file on disk: the tile is expected from the row alone.
        ex.insert(DocumentsCompanion::insert(car.id, QStringLiteral("Receipt"), QStringLiteral("invoice"),
                                             QStringLiteral("aaaa1111-invoice.pdf"), QStringLiteral("invoice.pdf"),
                                             QStringLiteral("d1"), std::optional<QString>(record.id)));
    });
    ServiceFormPage* form = open(record);
    EXPECT_EQ(form->appBar()->title(), QStringLiteral("Edit service"));
    EXPECT_EQ(form->saveButton()->text(), QStringLiteral("Save changes"));
    ASSERT_NE(form->deleteButton(), nullptr);
    EXPECT_EQ(form->deleteButton()->toolTip(), QStringLiteral("Delete this service"));
    EXPECT_EQ(form->costField()->text(), QStringLiteral("45.00"));
    EXPECT_EQ(form->linkBox()->currentText(), QStringLiteral("Oil and filter change"));
    EXPECT_EQ(form->category(), QStringLiteral("Repair"));
    // The tile may arrive after the form has opened, so the test waits for it instead of looking
    // once.
    ASSERT_TRUE(spinUntil([&] { return form->attachmentsList()->findChildren<DocumentTile*>().size() == 1; }));
    EXPECT_EQ(form->attachmentsList()->findChild<DocumentTile*>()->nameLabel()->text(), QStringLiteral("invoice"));

    // An emptied cost must be stored as no value, neither 0 nor the old 45.00, while the untouched
    // shop must stay.
    type(form->costField(), QStringLiteral(""));
    type(form->titleField(), QStringLiteral("Brakes and rotors"));
    save(form);
    ASSERT_TRUE(closed());
    const std::vector<ServiceRecord> saved = services();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].title, QStringLiteral("Brakes and rotors"));
    EXPECT_EQ(saved[0].cost, std::nullopt);
    EXPECT_EQ(saved[0].shop, QStringLiteral("Dealer"));
}

TEST_F(ServiceFormTest, ReceiptsAreAttachedOnSaveAndTooBigOnesNamed)
{
    ServiceFormPage* form = open();
    // The two larger files sit on either side of the limit: exactly attachLimitBytes is accepted,
    // one byte more is refused.
    nextPick = {pickFile(QStringLiteral("receipt.pdf"), 2000),
                pickFile(QStringLiteral("big.jpg"), attachLimitBytes + 1),
                pickFile(QStringLiteral("exact.png"), attachLimitBytes)};
    QTest::mouseClick(form->attachButton(), Qt::LeftButton);
    // The file that is too big is listed as pending like the others; it is reported only after the
    // save.
    ASSERT_TRUE(spinUntil([&] { return form->pendingFiles().size() == 3; }));
    EXPECT_EQ(form->attachmentsList()->findChildren<QFrame*>("pendingFile").size(), 3);
    EXPECT_TRUE(documents().empty());

    type(form->titleField(), QStringLiteral("Oil change"));
    const QString id = form->serviceId();
    save(form);
    ASSERT_TRUE(closed());
    // The form has already closed, so the message has to appear on the frame's bar.
    ASSERT_TRUE(spinUntil([&] { return bar()->isShowingMessage(); }));
    EXPECT_EQ(bar()->messageText(), QStringLiteral("big.jpg is bigger than 25 MB, so it can't be attached."));
    const std::vector<Document> attached = documents();
    ASSERT_EQ(attached.size(), 2u);
    for (const Document& document : attached) {
        EXPECT_EQ(document.serviceId, id);
        EXPECT_TRUE(storedFileExists(document.fileName));
    }
    // Sorted by name, exact.png comes before receipt.pdf. The picture becomes a Photo and the PDF
    // a Receipt.
    EXPECT_EQ(attached[0].kind, QStringLiteral("Photo"));
    EXPECT_EQ(attached[0].sizeBytes, attachLimitBytes);
    EXPECT_EQ(attached[1].kind, QStringLiteral("Receipt"));
}

TEST_F(ServiceFormTest, APendingFileCanBeTakenOut)
{
    ServiceFormPage* form = open();
    nextPick = {pickFile(QStringLiteral("a.pdf"), 10), pickFile(QStringLiteral("b.pdf"), 10)};
    QTest::mouseClick(form->attachButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return form->pendingFiles().size() == 2; }));
    // Cancelling the dialog adds nothing.
    QTest::mouseClick(form->attachButton(), Qt::LeftButton);
    // The first click emptied nextPick, so this one picked nothing and there is no change to wait
    // for.
    settle(20);
    EXPECT_EQ(form->pendingFiles().size(), 2);
    // The rows follow the order of picking, so the first belongs to a.pdf and b.pdf must be the
    // one left.
    auto* first = form->attachmentsList()->findChildren<QFrame*>("pendingFile").at(0);
    QTest::mouseClick(first->findChild<QToolButton*>("dontAttach"), Qt::LeftButton);
    ASSERT_EQ(form->pendingFiles().size(), 1);
    EXPECT_TRUE(form->pendingFiles()[0].endsWith(QStringLiteral("b.pdf")));
}

// The order of steps is the point: the worker is held, the save starts, the form is left and
// destroyed, and only then does the worker go on. The service and its receipt are then written
// with no page alive, so the save must not depend on the page after it starts to wait.
TEST_F(ServiceFormTest, ReceiptsAreAttachedEvenWhenTheFormIsLeftDuringTheSave)
{
    ServiceFormPage* form = open();
    // A QPointer turns null when the page is destroyed, so the test can see that without touching
    // a deleted object.
    QPointer<ServiceFormPage> watched(form);
    nextPick = {pickFile(QStringLiteral("receipt.pdf"), 100)};
    QTest::mouseClick(form->attachButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return form->pendingFiles().size() == 1; }));
    type(form->titleField(), QStringLiteral("Oil change"));
    // Without the hold the save could finish first and close the form normally, and the case under
    // test would not occur.
    WorkerHold hold(*database);
    save(form);
    frame.escape();
    ASSERT_TRUE(spinUntil([&] { return frame.navigator->top() == frame.start; }));
    // Deletions that were put off must run before the release, or the page could still be alive
    // when the save resumes.
    flushDeletes();
    ASSERT_TRUE(spinUntil([&] { return watched.isNull(); }));
    hold.release();
    ASSERT_TRUE(spinUntil([&] { return documents().size() == 1; }));
    EXPECT_EQ(services().size(), 1u);
    EXPECT_EQ(documents()[0].serviceId, services()[0].id);
}

TEST_F(ServiceFormTest, AReceiptThatCannotBeStoredIsNamedAndTheServiceStays)
{
    ServiceFormPage* form = open();
    // Three outcomes in one save: fine.pdf is attached, big.jpg is one byte over the limit, and
    // gone.pdf has a path but was never created.
    nextPick = {pickFile(QStringLiteral("fine.pdf"), 100), pickFile(QStringLiteral("big.jpg"), attachLimitBytes + 1),
                picks.filePath(QStringLiteral("gone.pdf"))};
    QTest::mouseClick(form->attachButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return form->pendingFiles().size() == 3; }));
    type(form->titleField(), QStringLiteral("Oil change"));
    LogCapture log;
    save(form);
    ASSERT_TRUE(closed());
    ASSERT_TRUE(spinUntil([&] { return bar()->isShowingMessage(); }));
    // Both problems share one message. The missing file is also logged, because there an attempt
    // to attach it failed.
    EXPECT_EQ(bar()->messageText(),
              QStringLiteral("big.jpg is bigger than 25 MB, so it can't be attached. Couldn't attach gone.pdf."));
    EXPECT_TRUE(log.has(QStringLiteral("Attaching gone.pdf failed: ")));
    EXPECT_EQ(services().size(), 1u);
    EXPECT_EQ(documents().size(), 1u);
}

TEST_F(ServiceFormTest, AFailedSaveKeepsTheInputAndTheReceipts)
{
    // The trigger aborts inserts into service_records, so the form's checks pass and the database
    // refuses the save.
    run([](Executor& ex) {
        ex.customStatement("CREATE TRIGGER refuse_services BEFORE INSERT ON service_records "
                           "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
    });
    ServiceFormPage* form = open();
    nextPick = {pickFile(QStringLiteral("receipt.pdf"), 100)};
    QTest::mouseClick(form->attachButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return form->pendingFiles().size() == 1; }));
    type(form->titleField(), QStringLiteral("Oil change"));
    LogCapture log;
    save(form);
    ASSERT_TRUE(spinUntil([&] { return log.has(QStringLiteral("Save failed: ")) && !form->isSaving(); }));
    EXPECT_EQ(bar()->messageText(), QStringLiteral("Couldn't save. Please try again."));
    EXPECT_TRUE(stillOpen(form));
    EXPECT_EQ(form->titleField()->text(), QStringLiteral("Oil change"));
    // The receipt is still pending and no document was written, so a retry can attach it without
    // picking it again.
    EXPECT_EQ(form->pendingFiles().size(), 1);
    EXPECT_TRUE(services().empty());
    EXPECT_TRUE(documents().empty());

    // With the trigger gone, the same form is saved again without retyping. One service and one
    // document at the end show that the failed try left nothing behind.
    run([](Executor& ex) { ex.customStatement("DROP TRIGGER refuse_services"); });
    save(form);
    ASSERT_TRUE(closed());
    ASSERT_TRUE(spinUntil([&] { return documents().size() == 1; }));
    EXPECT_EQ(services().size(), 1u);
}

TEST_F(ServiceFormTest, DeletingRemovesTheServiceItsDocumentsAndTheirFiles)
{
    const ServiceRecord record = addService({.category = QStringLiteral("Repair"),
                                             .title = QStringLiteral("Brakes"),
                                             .serviceDate = earlier,
                                             .odometer = 40000});
    run([&](Executor& ex) {
        // Each name serves as document name and file name, and files with the same names are put
        // in the store's folder below, so rows and files belong together.
        for (const char* name : {"aaaa1111-one.pdf", "bbbb2222-two.jpg"})
            ex.insert(DocumentsCompanion::insert(car.id, QStringLiteral("Receipt"), QString::fromLatin1(name),
                                                 QString::fromLatin1(name), QString::fromLatin1(name), {},
                                                 std::optional<QString>(record.id)));
    });
    writeStoredFile(QStringLiteral("aaaa1111-one.pdf"));
    writeStoredFile(QStringLiteral("bbbb2222-two.jpg"));
    ServiceFormPage* form = open(record);
    QTest::mouseClick(form->deleteButton(), Qt::LeftButton);
    QWidget* dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>("confirmTitle")->text(), QStringLiteral("Delete this service?"));
    QTest::mouseClick(dialog->findChild<QPushButton*>("confirmYes"), Qt::LeftButton);
    ASSERT_TRUE(closed());
    EXPECT_TRUE(services().empty());
    EXPECT_TRUE(documents().empty());
    // The files are checked right after closing without another wait, so they have to be removed
    // before the form closes.
    EXPECT_FALSE(storedFileExists(QStringLiteral("aaaa1111-one.pdf")));
    EXPECT_FALSE(storedFileExists(QStringLiteral("bbbb2222-two.jpg")));
}

TEST_F(ServiceFormTest, AServiceIsDeletedEvenWhenOneOfItsFilesCannotBe)
{
    const ServiceRecord record = addService({.category = QStringLiteral("Repair"),
                                             .title = QStringLiteral("Brakes"),
                                             .serviceDate = earlier,
                                             .odometer = 40000});
    run([&](Executor& ex) {
        for (const char* name : {"aaaa1111-stuck.pdf", "bbbb2222-last.pdf"})
            ex.insert(DocumentsCompanion::insert(car.id, QStringLiteral("Receipt"), QString::fromLatin1(name),
                                                 QString::fromLatin1(name), QString::fromLatin1(name), {},
                                                 std::optional<QString>(record.id)));
    });
    // A folder that is not empty cannot be removed as a file.
    ASSERT_TRUE(QDir().mkpath(storedFolder + QStringLiteral("/aaaa1111-stuck.pdf/inside")));
    // This file can be removed, which shows that one stuck file does not keep the other from being
    // deleted.
    writeStoredFile(QStringLiteral("bbbb2222-last.pdf"));
    ServiceFormPage* form = open(record);
    LogCapture log;
    QTest::mouseClick(form->deleteButton(), Qt::LeftButton);
    QTest::mouseClick(topDialog()->findChild<QPushButton*>("confirmYes"), Qt::LeftButton);
    ASSERT_TRUE(closed());
    EXPECT_TRUE(services().empty());
    EXPECT_FALSE(storedFileExists(QStringLiteral("bbbb2222-last.pdf")));
    // A file left behind is logged but not shown to the user, and it does not count as a failed
    // delete, since the service itself is gone.
    EXPECT_TRUE(log.has(QStringLiteral("Removing the stored file aaaa1111-stuck.pdf failed: ")));
    EXPECT_FALSE(log.has(QStringLiteral("Delete failed: ")));
    EXPECT_FALSE(bar()->isShowingMessage());
}

TEST_F(ServiceFormTest, DateMessagesShowUnderTheirFieldsAndStopTheSave)
{
    // Times as another device may have stored them: the form checks them on every save.
    const ServiceRecord wrong = addService({.category = QStringLiteral("Repair"),
                                            .title = QStringLiteral("Brakes"),
                                            .serviceDate = earlier,
                                            .odometer = 40000,
                                            .dropOffAt = at(9, 30),
                                            .pickupAt = at(9, 29),
                                            .warrantyStart = at(10, 0),
                                            .warrantyEnd = at(9, 0)});
    ServiceFormPage* form = open(wrong);
    // The changed title makes a blocked save visible: the stored row must still read "Brakes"
    // afterwards.
    type(form->titleField(), QStringLiteral("Brakes and rotors"));
    save(form);
    settle(50);
    EXPECT_EQ(form->pickupField()->errorText(), QStringLiteral("Pickup must be after drop-off"));
    EXPECT_EQ(form->warrantyEndField()->errorText(), QStringLiteral("Warranty must end after it starts"));
    // A field without an error holds no value, not an empty text.
    EXPECT_EQ(form->serviceDateField()->errorText(), std::nullopt);
    EXPECT_TRUE(stillOpen(form));
    EXPECT_EQ(services()[0].title, QStringLiteral("Brakes"));

    // The same minute, and the same day, are accepted.
    const ServiceRecord equal = addService({.category = QStringLiteral("Repair"),
                                            .title = QStringLiteral("Tires"),
                                            .serviceDate = earlier,
                                            .odometer = 40000,
                                            .dropOffAt = at(9, 30),
                                            .pickupAt = at(9, 30),
                                            .warrantyStart = at(0, 0),
                                            .warrantyEnd = at(0, 0)});
    // Leaves the first form without saving. closedWith is reset only after this has settled,
    // because a value set by the pop would make closed() return true before the second form has
    // saved.
    frame.navigator->pop();
    settle(20);
    closedWith.reset();
    form = open(equal);
    save(form);
    ASSERT_TRUE(closed());
}
