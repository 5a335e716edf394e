// The backup and export menus as real widgets over a real garage, with stand-ins for the system's file
// dialogs, a real sync controller against the fake identity platform and Graph, files read back with
// unzip and pdftotext, and the file manager a stand-in on a session bus of the test's own.
#include "screens/file_menus/backup_menu.h"
#include "screens/file_menus/export_menu.h"

#include "data/reports/csv_export.h"
#include "data/stores/backup.h"
#include "data/stores/file_store.h"
#include "data/sync/sync_controller.h"
#include "platform/file_manager.h"
#include "platform/zip_archive.h"
#include "screens/car/vehicle_detail_page.h"
#include "support/async.h"
#include "support/fake_graph.h"
#include "support/fake_identity.h"
#include "support/file_limits.h"
#include "support/file_manager_stand_in.h"
#include "support/kit_frame.h"
#include "support/log_capture.h"
#include "support/pdf_reader.h"
#include "support/private_bus.h"
#include "support/temp_garage.h"
#include "widgets/controls/file_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPromise>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>

using namespace ulvek;
using namespace ulvek::test;
using namespace std::chrono_literals;

namespace {

// Answers in place of the three system dialogs for as long as it lives, and records what they were
// asked. Each answers the path set for it, none (cancelled), or fails; while `held` is set, an answer
// waits until it is released.
class StandInDialogs {
public:
    // Copied out for each request and never used up, so it serves each later dialog until a test
    // changes or resets it.
    std::optional<QString> answer;
    // Wins over `answer`: when both are set the dialog throws and the path is never returned.
    bool fails = false;
    // Picking a file passes an empty name, which is not recorded, so only the save dialogs add to
    // this list.
    QStringList suggested;
    // Counted before any wait, so a dialog that is still held has already been counted. Tests use
    // this to tell that a request has arrived.
    int asked = 0;

    // The three hooks are global and the lambdas capture this object, so the hooks must be put
    // back before it goes.
    StandInDialogs()
    {
        pickBackupFile() = [this](QWidget*) { return ask(QString()); };
        saveBackupFile() = [this](QWidget*, QString name) { return ask(std::move(name)); };
        saveExport() = [this](QWidget*, QString name) { return ask(std::move(name)); };
    }
    ~StandInDialogs()
    {
        release();
        pickBackupFile() = pick_;
        saveBackupFile() = backup_;
        saveExport() = export_;
    }
    // A copy would leave the hooks pointing at the first object, and its destructor would restore
    // them a second time.
    StandInDialogs(const StandInDialogs&) = delete;
    StandInDialogs& operator=(const StandInDialogs&) = delete;

    void hold()
    {
        held_ = std::make_shared<QPromise<void>>();
        held_->start();
    }
    void release()
    {
        // Does nothing when no dialog is held, so the destructor can call it whatever the test
        // did.
        if (held_)
            held_->finish();
        held_.reset();
    }

private:
    // A coroutine, so the name is taken by value: a reference could outlive the caller's string
    // once the coroutine is suspended.
    QCoro::Task<std::optional<QString>> ask(QString name)
    {
        ++asked;
        if (!name.isEmpty())
            suggested << name;
        if (held_) {
            // The local future stays valid after release() drops the promise. `fails` and `answer`
            // are read only after the wait, so a test may still change them while the dialog is
            // held.
            QFuture<void> released = held_->future();
            co_await released;
        }
        if (fails)
            throw std::runtime_error("the dialog broke");
        co_return answer;
    }

    OpenFileDialog pick_ = pickBackupFile();
    SaveFileDialog backup_ = saveBackupFile();
    SaveFileDialog export_ = saveExport();
    std::shared_ptr<QPromise<void>> held_;
};

// A file that cannot be opened gives a marker, not empty bytes, so a missing file and an empty one
// cannot be confused in a comparison.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as a failure too, so no test goes on with a half-written file. The
    // exception fails the running test.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QStringList entriesOf(const QString& folder)
{
    // Hidden and system entries are included so that a leftover temporary file shows up. QDir
    // sorts by name, so expected lists are written in alphabetical order.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The entry names of a ZIP file as unzip lists them.
QStringList zipEntries(const QString& path)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), path});
    // A missing unzip, a timeout and a bad archive all end in the same marker entry, which matches
    // no expected list.
    if (!unzip.waitForFinished(60000) || unzip.exitCode() != 0)
        return {QStringLiteral("<unzip failed>")};
    return QString::fromUtf8(unzip.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Bytes that do not compress, more than the full disk below holds.
QByteArray largeBytes()
{
    // 3 << 20 is 3,145,728 bytes, or exactly 786,432 quint32 values, so the fill below overwrites
    // every uninitialized byte. The fixed seed gives the same bytes on each run.
    QByteArray bytes(3 << 20, Qt::Uninitialized);
    QRandomGenerator random(7);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes;
}
// 1,048,576 bytes, a third of what largeBytes() returns, so a backup holding those bytes runs into
// the limit part way through.
constexpr rlim_t fullDisk = 1 << 20;

// The order of the members matters. Later ones keep references to earlier ones, as the store does
// to the database and the shell, and they are destroyed in reverse. A new member belongs after all
// it uses.
class FileMenus : public ::testing::Test {
protected:
    FakeIdentity identity;
    FakeGraph graph;
    FakeBrowser browser;
    TempGarage garage;
    DateTime now = DateTime::currentLocal();
    std::unique_ptr<AppDatabase> database = garage.open();
    QString storedFolder = garage.locations.documents + QStringLiteral("/garage_files");
    // Files opened with their program are only recorded; showing one goes to the file manager.
    std::vector<QUrl> opened;
    // Returning true tells the shell that the file was opened, so no real program starts during a
    // test.
    FileShell shell{[this](const QUrl& url) {
                        opened.push_back(url);
                        return true;
                    },
                    showInFileManager};
    FileStore store{*database, std::make_unique<FolderFiles>([folder = storedFolder] { return folder; }, shell)};
    QTemporaryDir settingsFolder;
    SettingsStore settings{SettingsFolders{settingsFolder.path(), settingsFolder.path()}, std::nullopt};
    // syncSetup() runs here, while the fixture is still being built. It may use the identity,
    // graph, browser and clock declared above, but not the dialogs or the frame below.
    SyncController sync{*database, settings, store.stored(), syncSetup()};
    // Where the user saves and picks files.
    QTemporaryDir out;
    StandInDialogs dialogs;
    KitFrame frame;
    // Owned by its parent widget inside the frame, so the fixture never deletes it.
    BackupMenu* backupMenu = nullptr;

    FileMenus()
    {
        frame.window->resize(1280, 720);
        // Messages must outlast the waiting in these tests, because message() returns an empty
        // string once one has timed out.
        frame.messages->setDefaultDuration(1h);
        backupMenu = new BackupMenu(sync, store, garage.locations.temp, frame.start->widget());
        frame.start->widget()->layout()->addWidget(backupMenu);
        backupMenu->show();
    }
    ~FileMenus() override
    {
        // A sync run or a menu action still under way uses the members, so both must finish before
        // the members are destroyed.
        spinUntil([&] { return !sync.busy() && !backupMenu->isBusy(); });
    }

    SyncSetup syncSetup()
    {
        // Asks the fake identity platform at each request. A test can replace this function later
        // to make tokens fail or pass.
        graph.acceptsToken = [this](const QString& token) { return identity.isValidAccessToken(token); };
        SyncSetup setup;
        setup.signIn = identity.service();
        setup.graph = graph.service();
        // A stalled run ends soon after a test lets it go.
        setup.graph.requestTimeout = 2s;
        setup.signInPage = {.waitLimit = 30s, .openBrowser = browser.opener()};
        // Reads `now` at each call, so a test moves time forward by assigning to that member
        // instead of waiting.
        setup.clock = [this] { return now; };
        setup.timerScale = 0.01;
        // Far longer than a test lasts, so the runs seen here come from what the test itself does.
        setup.period = 100h;
        return setup;
    }
    SyncState syncState() { return sync.status().value().state; }
    // Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, not
    // the calling test, so callers that depend on the state check it again.
    void connectSync()
    {
        ASSERT_EQ(awaitTask(sync.connect()), std::nullopt);
        // Connecting without an error is not enough: the first run must also be over, or a test
        // that changes the fake Graph's answers would disturb it.
        ASSERT_TRUE(spinUntil([&] { return syncState() == SyncState::upToDate && !sync.busy(); }));
    }

    Vehicle addCar(const QString& model)
    {
        return await(database->addVehicle({.brandId = QStringLiteral("toyota"), .model = model}));
    }
    // Sorted by model, so Civic comes before Corolla whichever was added first.
    QStringList carModels()
    {
        QStringList models;
        for (const Vehicle& car :
             await(database->run([](Executor& ex) { return ex.select<Vehicle>("ORDER BY model"); })))
            models << car.model;
        return models;
    }
    QString saved(const QString& name) const { return out.filePath(name); }
    // A backup of the garage as it is now.
    QString backupNow(const QString& name)
    {
        const QString path = saved(name);
        // Calls makeBackup() directly, past the menu and its dialog, so neither the recorded
        // suggestions nor the message on screen change.
        await(makeBackup(store, path, garage.locations.temp));
        return path;
    }

    // No message reads as an empty string, so tests can compare against QString() to show that
    // nothing is on screen.
    QString message() const { return frame.messages->isShowingMessage() ? frame.messages->messageText() : QString(); }
    bool idle()
    {
        // Gives false when the wait runs out, so callers wrap it in ASSERT_TRUE. It watches the
        // menu only, not the sync controller.
        return spinUntil([&] { return !backupMenu->isBusy(); });
    }
    QWidget* question() const
    {
        // Looks at the top route only: a page or a menu on top means there is no question. The two
        // helpers below use the result unchecked, so a question must be open when they are called.
        const Route* top = frame.navigator->top();
        return top && top->kind() == RouteKind::Dialog ? top->widget() : nullptr;
    }
    QString questionText(const char* part) const
    {
        auto* label = question()->findChild<QLabel*>(QString::fromLatin1(part));
        return label ? label->text() : QStringLiteral("<none>");
    }
    void answerQuestion(const char* button) const
    {
        auto* pressed = question()->findChild<QAbstractButton*>(QString::fromLatin1(button));
        ASSERT_NE(pressed, nullptr);
        // The click returns before a restore has finished, so callers wait with idle() before they
        // look at the result.
        pressed->click();
    }
    // Restores the backup through the menu up to the question.
    void askToRestore(const QString& backup)
    {
        // The path stays set after the restore, so a later dialog in the same test would get it
        // again unless it is changed.
        dialogs.answer = backup;
        backupMenu->choose(QStringLiteral("restore"));
        ASSERT_TRUE(spinUntil([&] { return question() != nullptr; }));
    }
};

// ---- the backup menu

TEST(BackupMenuTexts, CountCarsAndDocumentsInTheirNumber)
{
    // Zero takes the plural, and the two counts choose their form independently: 3 and 1 give "3
    // cars and 1 document".
    const std::tuple<int, int, const char*> cases[] = {
        {1, 0, "Restored 1 car and 0 documents."},
        {3, 1, "Restored 3 cars and 1 document."},
        {0, 2, "Restored 0 cars and 2 documents."},
    };
    for (const auto& [cars, documents, text] : cases)
        EXPECT_EQ(restoredText(cars, documents), QString::fromLatin1(text));
}

TEST_F(FileMenus, TheBackupButtonOpensItsTwoEntries)
{
    EXPECT_EQ(backupMenu->toolTip(), QStringLiteral("Backup"));
    QTest::mouseClick(backupMenu, Qt::LeftButton);
    QMenu* menu = backupMenu->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(frame.navigator->top()->kind(), RouteKind::Menu);
    QStringList rows;
    for (const FileMenuRow* row : fileMenuRows(menu))
        rows << row->entry().title + QStringLiteral(" / ") + row->entry().subtitle;
    // Compared as one list, so an extra, missing or reordered entry fails as well as a wrong text.
    EXPECT_EQ(rows,
              (QStringList{QStringLiteral("Back up my garage / Everything in one file"),
                           QStringLiteral("Restore from a backup / Replaces what is in the app")}));
}

TEST_F(FileMenus, BackingUpWritesTheGarageWhereTheUserChoseAndSaysWhere)
{
    addCar(QStringLiteral("Corolla"));
    await(store.stored().write(QStringLiteral("receipt.pdf"), "%PDF receipt"));
    // A message is already up before the backup starts, so the wait below looks for the words of
    // the new one, not just for any message.
    showMessage(backupMenu, QStringLiteral("An earlier message"));
    // The name has no extension on purpose: the menu must add .zip, and the message must name the
    // file as it was really written.
    dialogs.answer = saved(QStringLiteral("garage copy"));

    QTest::mouseClick(backupMenu, Qt::LeftButton);
    QTest::mouseClick(fileMenuRows(backupMenu->menu()).front(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return message().startsWith(QStringLiteral("Backed up")); }));

    const QString path = saved(QStringLiteral("garage copy.zip"));
    EXPECT_EQ(message(),
              QStringLiteral("Backed up to ") + path +
                  QStringLiteral(". Keep a copy somewhere safe, like a USB drive or OneDrive."));
    EXPECT_EQ(dialogs.suggested, QStringList{backupFileName()});
    EXPECT_EQ(zipEntries(path),
              (QStringList{QStringLiteral("garage.sqlite"), QStringLiteral("garage_files/receipt.pdf")}));
    // Exactly one entry shows both that no temporary file stays behind and that nothing was
    // written under the name without .zip.
    EXPECT_EQ(entriesOf(out.path()), QStringList{QStringLiteral("garage copy.zip")});
}

TEST_F(FileMenus, ACancelledDialogShowsNothing)
{
    for (const char* value : {"backup", "restore"}) {
        showMessage(backupMenu, QStringLiteral("An earlier message"));
        dialogs.answer.reset();
        backupMenu->choose(QString::fromLatin1(value));
        ASSERT_TRUE(idle());
        // The earlier message is gone as well: choosing an entry clears it even when the dialog is
        // then cancelled. The export menu differs and leaves it up.
        EXPECT_EQ(message(), QString()) << value;
        EXPECT_EQ(question(), nullptr) << value;
    }
    EXPECT_EQ(entriesOf(out.path()), QStringList());
}

TEST_F(FileMenus, ABackupThatCannotBeSavedSaysSoAndLeavesNothing)
{
    addCar(QStringLiteral("Corolla"));
    const QString locked = saved(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    const FrozenFolder frozen(locked);
    // Where the system ignores the read-only setting the first case could not fail, so the test is
    // skipped instead of giving a false result.
    if (!frozen.frozen())
        GTEST_SKIP() << "cannot make a folder read-only here";
    struct Case {
        const char* what;
        QString answer;
        bool dialogFails;
    };
    // The second path is writable, so only the exception from the dialog can cause that failure.
    // Both causes must end in the same message.
    const Case cases[] = {
        {"a folder that cannot be written", locked + QStringLiteral("/backup.zip"), false},
        {"a dialog that fails", saved(QStringLiteral("backup.zip")), true},
    };
    for (const Case& c : cases) {
        dialogs.answer = c.answer;
        dialogs.fails = c.dialogFails;
        backupMenu->choose(QStringLiteral("backup"));
        ASSERT_TRUE(idle());
        EXPECT_EQ(message(), QString::fromLatin1(backupText::saveFailed)) << c.what;
    }
    EXPECT_EQ(entriesOf(locked), QStringList());
    EXPECT_EQ(entriesOf(out.path()), QStringList{QStringLiteral("locked")});
}

TEST_F(FileMenus, ABackupThatFailsHalfWayLeavesTheOldOneAsItWas)
{
    const Vehicle car = addCar(QStringLiteral("Corolla"));
    // Attached before the limit below is set, because storing this document would itself go over
    // it.
    await(store.attach({QStringLiteral("scan.pdf"), largeBytes()}, std::nullopt, std::nullopt, car.id));
    const QString old = saved(QStringLiteral("Ulvek backup.zip"));
    writeFile(old, "last month's backup");
    dialogs.answer = old;
    {
        // The block keeps the limit to the backup alone and lifts it before the checks.
        const FileSizeCap cap(fullDisk);
        backupMenu->choose(QStringLiteral("backup"));
        ASSERT_TRUE(idle());
    }
    EXPECT_EQ(message(), QString::fromLatin1(backupText::saveFailed));
    EXPECT_EQ(contentOf(old), "last month's backup");
    EXPECT_EQ(entriesOf(out.path()), QStringList{QStringLiteral("Ulvek backup.zip")});
}

TEST_F(FileMenus, ARestoreAsksFirstThenReplacesTheGarageAndCountsWhatCameBack)
{
    addCar(QStringLiteral("Corolla"));
    const QString backup = backupNow(QStringLiteral("one car.zip"));
    // Added after the backup was made, so this car tells the two states apart: it is there before
    // the restore and must be gone after it.
    addCar(QStringLiteral("Civic"));

    askToRestore(backup);
    EXPECT_EQ(questionText("confirmTitle"), QString::fromLatin1(backupText::replaceTitle));
    EXPECT_EQ(questionText("confirmText"), QString::fromLatin1(backupText::replaceText));
    EXPECT_EQ(question()->findChild<QAbstractButton*>(QStringLiteral("confirmYes"))->text(), QStringLiteral("Replace"));
    // Nothing is replaced before the answer.
    EXPECT_EQ(carModels(), (QStringList{QStringLiteral("Civic"), QStringLiteral("Corolla")}));

    answerQuestion("confirmYes");
    ASSERT_TRUE(idle());
    EXPECT_EQ(message(), QStringLiteral("Restored 1 car and 0 documents."));
    EXPECT_EQ(carModels(), QStringList{QStringLiteral("Corolla")});
}

TEST_F(FileMenus, NoAnswerButReplaceRestoresNothing)
{
    addCar(QStringLiteral("Corolla"));
    const QString backup = backupNow(QStringLiteral("one car.zip"));
    addCar(QStringLiteral("Civic"));
    // Going round twice also shows that a declined restore leaves the menu ready for the next one.
    for (const char* way : {"Cancel", "Escape"}) {
        askToRestore(backup);
        if (QLatin1String(way) == QLatin1String("Cancel"))
            answerQuestion("confirmNo");
        else
            frame.escape();
        ASSERT_TRUE(idle());
        EXPECT_EQ(question(), nullptr) << way;
        EXPECT_EQ(message(), QString()) << way;
    }
    EXPECT_EQ(carModels(), (QStringList{QStringLiteral("Civic"), QStringLiteral("Corolla")}));
}

TEST_F(FileMenus, AFileThatIsNoBackupIsToldSoAndChangesNothing)
{
    addCar(QStringLiteral("Corolla"));
    await(store.stored().write(QStringLiteral("receipt.pdf"), "%PDF receipt"));
    const QString text = saved(QStringLiteral("notes.zip"));
    writeFile(text, "not a zip at all");
    const QString pdf = saved(QStringLiteral("report.pdf"));
    writeFile(pdf, "%PDF-1.4\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n");
    // The third kind is a well-formed ZIP without garage.sqlite. The first is plain text under a
    // .zip name and the second a PDF, so neither the name nor being an archive is enough.
    const QString noDatabase = saved(QStringLiteral("photos.zip"));
    {
        ZipWriter archive(noDatabase);
        // The text file stands in for the photo, since only the entry names matter here.
        archive.addFile(QStringLiteral("garage_files/photo.jpg"), text, 0644);
        archive.commit();
    }
    for (const QString& file : {text, pdf, noDatabase}) {
        // The question appears even for these files: what is inside them is judged only after the
        // user has chosen Replace.
        askToRestore(file);
        answerQuestion("confirmYes");
        ASSERT_TRUE(idle());
        EXPECT_EQ(message(), QString::fromLatin1(notABackupMessage)) << file.toStdString();
    }
    EXPECT_EQ(carModels(), QStringList{QStringLiteral("Corolla")});
    EXPECT_EQ(entriesOf(storedFolder), QStringList{QStringLiteral("receipt.pdf")});
}

TEST_F(FileMenus, APickOrARestoreThatFailsIsToldInItsOwnWords)
{
    addCar(QStringLiteral("Corolla"));
    LogCapture log;
    dialogs.fails = true;
    // Called directly and not through askToRestore(), which waits for a question that never comes
    // when the dialog fails.
    backupMenu->choose(QStringLiteral("restore"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(message(), QStringLiteral("Couldn't read that file."));
    EXPECT_EQ(question(), nullptr);

    // A backup gone from where it was picked.
    dialogs.fails = false;
    // saved() only builds a path, so this file never exists. The question still appears, and the
    // failure comes after the answer.
    askToRestore(saved(QStringLiteral("gone.zip")));
    answerQuestion("confirmYes");
    ASSERT_TRUE(idle());
    EXPECT_EQ(message(), QString::fromLatin1(backupText::restoreFailed));
    EXPECT_TRUE(log.has(QStringLiteral("Backup not restored: ")));
    EXPECT_EQ(carModels(), QStringList{QStringLiteral("Corolla")});
}

TEST_F(FileMenus, TheQuestionTellsOfOneDriveWhileSyncIsConnectedWhateverItShows)
{
    // Made while the garage is empty, so if any of the four questions led to a restore, the
    // Corolla would be missing at the end.
    const QString backup = backupNow(QStringLiteral("empty.zip"));
    addCar(QStringLiteral("Corolla"));
    const QString plain = QString::fromLatin1(backupText::replaceText);
    const QString synced = plain + QStringLiteral("\n\n") + QString::fromLatin1(backupText::replaceSyncedText);
    struct Case {
        const char* what;
        std::function<void()> bringAbout;
        SyncState state;
        QString text;
    };
    // The cases build on each other and must stay in this order: the second connects sync, and the
    // last two break a connection that is already there.
    const Case cases[] = {
        {"sync off", [] {}, SyncState::off, plain},
        {"connected", [&] { connectSync(); }, SyncState::upToDate, synced},
        {"sign-in needed",
         [&] {
             graph.acceptsToken = [](const QString&) { return false; };
             awaitTask(sync.syncNow());
         },
         SyncState::signInNeeded, synced},
        {"failed",
         [&] {
             // Tokens are accepted again so that the 500 answers count as a failed run and not as
             // another need to sign in.
             graph.acceptsToken = [](const QString&) { return true; };
             graph.intercept = [](const ServedRequest&) { return std::optional(Answer::json("{}", 500)); };
             awaitTask(sync.syncNow());
         },
         SyncState::failed, synced},
    };
    for (const Case& c : cases) {
        c.bringAbout();
        // Also catches a failure inside connectSync(), whose own ASSERT only returns to the
        // lambda.
        ASSERT_EQ(syncState(), c.state) << c.what;
        askToRestore(backup);
        EXPECT_EQ(questionText("confirmText"), c.text) << c.what;
        frame.escape();
        ASSERT_TRUE(idle());
    }
    EXPECT_EQ(carModels(), QStringList{QStringLiteral("Corolla")});
}

TEST_F(FileMenus, ARestoreHeldByARunningSyncGivesUpWhenItTakesTooLong)
{
    addCar(QStringLiteral("Corolla"));
    const QString backup = backupNow(QStringLiteral("one car.zip"));
    addCar(QStringLiteral("Civic"));
    connectSync();
    bool stalled = false;
    // Set only after connectSync(), so the first run gets its normal answers and just the next one
    // stalls.
    graph.intercept = [&](const ServedRequest&) -> std::optional<Answer> {
        stalled = true;
        return Answer::stall();
    };
    // Kept in a variable and not awaited, because the restore has to be tried while this run is
    // under way. The wait below makes sure that it has reached the fake Graph.
    QCoro::Task<> running = sync.syncNow();
    ASSERT_TRUE(spinUntil([&] { return stalled; }));

    askToRestore(backup);
    answerQuestion("confirmYes");
    // The restore waits for the run; meanwhile neither entry can start anything.
    settle();
    EXPECT_TRUE(backupMenu->isBusy());
    EXPECT_EQ(message(), QString());
    // Moves the controller's clock, not real time: 181 seconds, just over three minutes, pass at
    // once and the waiting restore gives up.
    now = now.addSeconds(181);
    ASSERT_TRUE(idle());
    EXPECT_EQ(message(), QString::fromLatin1(syncTooLongMessage));
    EXPECT_EQ(carModels(), (QStringList{QStringLiteral("Civic"), QStringLiteral("Corolla")}));
    // With requests answered normally again the sync recovers, which shows that the abandoned
    // restore did not leave it stuck.
    graph.intercept = {};
    ASSERT_TRUE(spinUntil([&] { return syncState() == SyncState::upToDate && !sync.busy(); }));
}

TEST_F(FileMenus, WhileABackupOrRestoreRunsItsEntriesAreDisabled)
{
    addCar(QStringLiteral("Corolla"));
    for (const char* value : {"backup", "restore"}) {
        dialogs.asked = 0;
        dialogs.answer.reset();
        // Must come before choose(), or the dialog would answer at once and there would be no busy
        // time to look at.
        dialogs.hold();
        backupMenu->choose(QString::fromLatin1(value));
        ASSERT_TRUE(spinUntil([&] { return dialogs.asked == 1; }));
        EXPECT_TRUE(backupMenu->isBusy());

        QMenu* menu = backupMenu->openMenu();
        for (FileMenuRow* row : fileMenuRows(menu)) {
            EXPECT_FALSE(row->isEnabled()) << value;
            QTest::mouseClick(row, Qt::LeftButton);
        }
        // Choosing by value goes past the disabled rows, so this checks that the menu itself
        // refuses while it is busy.
        backupMenu->choose(QStringLiteral("backup"));
        backupMenu->choose(QStringLiteral("restore"));
        // Gives a wrongly started action time to reach its dialog, so that the count below would
        // show it.
        settle();
        EXPECT_EQ(dialogs.asked, 1) << value;

        // Opened while busy and kept open across the release, so the same rows must go from
        // disabled to enabled.
        menu = backupMenu->openMenu();
        dialogs.release();
        ASSERT_TRUE(idle());
        // The open menu follows at once.
        for (FileMenuRow* row : fileMenuRows(menu))
            EXPECT_TRUE(row->isEnabled()) << value;
        menu->close();
        flushDeletes();
    }
}

// ---- the export menu

class ExportMenus : public FileMenus {
protected:
    Vehicle car;
    QStringList fillDates;

    ExportMenus()
    {
        // The returned vehicle is kept because the rows added later, and the exports, need its id.
        car = await(database->addVehicle({.brandId = QStringLiteral("toyota"),
                                          .model = QStringLiteral("Corolla"),
                                          .year = 2019,
                                          .trim = QStringLiteral("LE"),
                                          .odometer = 52'000}));
        await(database->addService({.vehicleId = car.id,
                                    .category = QStringLiteral("Maintenance"),
                                    .title = QStringLiteral("Oil change"),
                                    .serviceDate = DateTime::local(1'760'000'000'000),
                                    .odometer = 51'000}));
    }
    ExportMenu menu() { return ExportMenu(car, brandOf(QStringLiteral("toyota")), *database, shell); }
    void addFill(qint64 odometer)
    {
        await(database->addFuel({.vehicleId = car.id,
                                 .fillDate = DateTime::local(1'761'000'000'000 + odometer * 1000),
                                 .odometer = odometer,
                                 .gallons = 11.5,
                                 .totalCost = 40.25,
                                 .station = QStringLiteral("Corner station")}));
    }
    // The temporary menu lives until the end of the whole statement, so it outlasts the awaited
    // export. When this returns the export is over and no idle() is needed.
    void exportAs(const char* value) { awaitTask(menu().exportAs(frame.start->widget(), QString::fromLatin1(value))); }
    QString pdfText(const QString& path) { return ulvek::testing::PdfReader(contentOf(path)).text(); }
};

TEST_F(ExportMenus, EachEntrySavesItsFileUnderItsSuggestedName)
{
    addFill(51'500);
    // The name is used twice, as the suggestion the dialog must receive and as the file the user
    // then saves to.
    struct Case {
        const char* value;
        const char* name;
        std::function<void(const QString& path)> check;
    };
    const Case cases[] = {
        {"pdf", "2019 Corolla LE - report.pdf",
         [&](const QString& path) {
             const QString text = pdfText(path);
             EXPECT_TRUE(text.contains(QStringLiteral("Oil change"))) << text.toStdString();
             EXPECT_TRUE(text.contains(QStringLiteral("Corner station"))) << text.toStdString();
         }},
        {"sale", "2019 Corolla LE - vehicle history.pdf",
         [&](const QString& path) {
             const QString text = pdfText(path);
             EXPECT_TRUE(text.contains(QStringLiteral("Maintenance record kept by the owner."))) << text.toStdString();
             EXPECT_TRUE(text.contains(QStringLiteral("Oil change"))) << text.toStdString();
         }},
        {"services", "2019 Corolla LE - services.csv",
         [&](const QString& path) {
             const QList<QByteArray> lines = contentOf(path).split('\n');
             // Three pieces: the header, the single row, and the empty piece after the last line
             // break. The data is therefore in lines[1].
             ASSERT_EQ(lines.size(), 3) << contentOf(path).toStdString();
             EXPECT_TRUE(lines[1].contains("Oil change"));
         }},
        {"fuel", "2019 Corolla LE - fill-ups.csv",
         [&](const QString& path) {
             const QList<QByteArray> lines = contentOf(path).split('\n');
             ASSERT_EQ(lines.size(), 3) << contentOf(path).toStdString();
             EXPECT_TRUE(lines[1].contains("Corner station"));
         }},
    };
    for (const Case& c : cases) {
        // The list grows with each dialog, so it is emptied to compare this case's suggestion
        // alone.
        dialogs.suggested.clear();
        const QString path = saved(QString::fromUtf8(c.name));
        dialogs.answer = path;
        exportAs(c.value);
        EXPECT_EQ(dialogs.suggested, QStringList{QString::fromUtf8(c.name)}) << c.value;
        EXPECT_EQ(message(), QStringLiteral("Saved ") + path) << c.value;
        ASSERT_TRUE(frame.messages->actionButton()->isVisible());
        EXPECT_EQ(frame.messages->actionButton()->text(), QStringLiteral("Open"));
        c.check(path);
    }
}

TEST_F(ExportMenus, TheFillUpsOfACarWithoutFillUpsAreTheHeaderRow)
{
    const QString path = saved(QStringLiteral("fills.csv"));
    dialogs.answer = path;
    exportAs("fuel");
    EXPECT_EQ(contentOf(path), toCsv(fuelRows({})));
    // Comparing with toCsv() alone would pass for any header it makes. Counting one line break
    // pins it to a single row.
    EXPECT_EQ(contentOf(path).count("\r\n"), 1);
}

TEST_F(ExportMenus, TheSavedFileKeepsTheExtensionOfWhatWasMade)
{
    // The extension is added unless the last one already matches, whatever its case. So fills.CSV
    // stays as it is, while fills.csv.lnk ends in .lnk and becomes fills.csv.lnk.csv.
    const std::pair<const char*, const char*> cases[] = {
        {"fills", "fills.csv"},
        {"fills.CSV", "fills.CSV"},
        {"fills.exe", "fills.exe.csv"},
        {"fills.csv.lnk", "fills.csv.lnk.csv"},
    };
    for (const auto& [chosen, kept] : cases) {
        dialogs.answer = saved(QString::fromLatin1(chosen));
        exportAs("fuel");
        EXPECT_EQ(message(), QStringLiteral("Saved ") + saved(QString::fromLatin1(kept))) << chosen;
        EXPECT_TRUE(QFile::exists(saved(QString::fromLatin1(kept)))) << chosen;
        // Nothing may be left under the chosen name when another was used. Where both names are
        // the same the file rightly exists, so that case is let through.
        EXPECT_FALSE(QFile::exists(saved(QString::fromLatin1(chosen))) && QLatin1String(chosen) != QLatin1String(kept))
            << chosen;
    }
}

TEST_F(ExportMenus, OpenShowsTheSavedFileAndNeverRunsOne)
{
    // Serves on the test's own bus, so the request to show a file never reaches the desktop's real
    // file manager.
    test::FileManagerStandIn fileManager(test::privateBus().address());
    ASSERT_TRUE(fileManager.isServing());

    dialogs.answer = saved(QStringLiteral("report"));
    exportAs("pdf");
    frame.messages->actionButton()->click();
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(saved(QStringLiteral("report.pdf")))});
    EXPECT_FALSE(frame.messages->isShowingMessage());

    // A name Windows would read as a stream of another file is only shown.
    dialogs.answer = saved(QStringLiteral("report.pdf:run"));
    exportAs("pdf");
    frame.messages->actionButton()->click();
    // What follows the last dot is "pdf:run", which is not the PDF extension, so .pdf is added
    // even though the name contains it already.
    const QString shownFile = saved(QStringLiteral("report.pdf:run.pdf"));
    // The request travels over D-Bus and arrives some time after the click, so it has to be waited
    // for.
    ASSERT_TRUE(spinUntil([&] { return !fileManager.shown.isEmpty(); }));
    EXPECT_EQ(fileManager.shown, QStringList{QUrl::fromLocalFile(shownFile).toString()});
    // Still the one from the first export: the second file was shown but not opened.
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(ExportMenus, AFileThatCannotBeReplacedIsLeftAsItWasAndTheUserIsToldWhy)
{
    for (int odometer = 51'100; odometer < 51'400; odometer += 10)
        addFill(odometer);
    const QString locked = saved(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    enum class Spoilt { held, diskFull, lockedFolder };
    const std::tuple<const char*, QString, Spoilt> cases[] = {
        {"held by another program", saved(QStringLiteral("held.csv")), Spoilt::held},
        {"a full disk", saved(QStringLiteral("full.csv")), Spoilt::diskFull},
        {"a folder that cannot be written", locked + QStringLiteral("/fills.csv"), Spoilt::lockedFolder},
    };
    for (const auto& [what, path, spoilt] : cases) {
        // The old export is written before any obstacle is in place, since the last folder accepts
        // no new file once it is frozen.
        writeFile(path, "last week's export");
        dialogs.answer = path;
        if (spoilt == Spoilt::held) {
            // Each obstacle lives only inside its own branch, so the old content can be read back
            // freely afterwards.
            const HeldFile held(path);
            ASSERT_TRUE(held.held()) << "cannot hold a file here";
            exportAs("fuel");
        } else if (spoilt == Spoilt::diskFull) {
            const FileSizeCap cap(512);
            exportAs("fuel");
        } else {
            const FrozenFolder frozen(locked);
            ASSERT_TRUE(frozen.frozen()) << "cannot make a folder read-only here";
            exportAs("fuel");
        }
        EXPECT_EQ(message(), QString::fromLatin1(exportText::saveFailed)) << what;
        EXPECT_EQ(contentOf(path), "last week's export") << what;
    }
    // No partial file is left beside them.
    EXPECT_EQ(entriesOf(out.path()),
              (QStringList{QStringLiteral("full.csv"), QStringLiteral("held.csv"), QStringLiteral("locked")}));
    EXPECT_EQ(entriesOf(locked), QStringList{QStringLiteral("fills.csv")});
}

TEST_F(ExportMenus, ACancelledSaveShowsNothingAndAFailureIsLoggedAndTold)
{
    showMessage(frame.start->widget(), QStringLiteral("An earlier message"));
    dialogs.answer.reset();
    exportAs("pdf");
    // A cancelled export leaves the earlier message alone, unlike a cancelled backup or restore.
    EXPECT_EQ(message(), QStringLiteral("An earlier message"));
    EXPECT_EQ(entriesOf(out.path()), QStringList());

    LogCapture log;
    dialogs.fails = true;
    exportAs("services");
    EXPECT_EQ(message(), QString::fromLatin1(exportText::makeFailed));
    EXPECT_EQ(log.startingWith(QStringLiteral("Export failed: ")),
              QStringList{QStringLiteral("Export failed: the dialog broke")});
}

TEST_F(ExportMenus, TheCarPageOpensTheMenuUnderItsExportButton)
{
    addFill(51'500);
    auto* page = new VehicleDetailPage(brandOf(QStringLiteral("toyota")), car.id, *database);
    frame.navigator->pushPage(page);
    // The page loads its car from the database after it is pushed, so the button is used only once
    // the page is shown.
    ASSERT_TRUE(spinUntil([&] { return page->state() == VehicleDetailPage::State::Shown; }));
    page->exportButton()->click();
    Route* top = frame.navigator->top();
    ASSERT_EQ(top->kind(), RouteKind::Menu);
    auto* menu = qobject_cast<QMenu*>(top->widget());
    ASSERT_NE(menu, nullptr);
    const std::vector<FileMenuRow*> rows = fileMenuRows(menu);
    QStringList titles;
    for (const FileMenuRow* row : rows)
        titles << row->entry().title;
    EXPECT_EQ(
        titles,
        (QStringList{QStringLiteral("Printable report (PDF)"), QStringLiteral("Vehicle history for a buyer (PDF)"),
                     QStringLiteral("Service history (spreadsheet)"), QStringLiteral("Fill-ups (spreadsheet)")}));

    const QString path = saved(QStringLiteral("fills.csv"));
    dialogs.answer = path;
    // The check of the titles has just shown that the last row is the fill-ups. A click is not
    // awaited as exportAs() is, so the result is polled for through the message.
    QTest::mouseClick(rows.back(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !message().isEmpty(); }));
    EXPECT_EQ(message(), QStringLiteral("Saved ") + path);
    EXPECT_TRUE(contentOf(path).contains("Corner station"));
    EXPECT_NE(frame.navigator->top()->kind(), RouteKind::Menu);
}

// ---- the system dialogs

TEST(FileDialogs, AskWithTheirTitlesFiltersAndSuggestedNames)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    struct Seen {
        QString title;
        QStringList filters;
        QStringList selected;
        QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    };
    // Looks at the dialog once it is up, then cancels it; the dialog runs its own loop meanwhile.
    const auto lookThenCancel = [](Seen& seen) {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, &seen] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // Until the dialog is up the timer just tries again 10 ms later.
            if (!dialog)
                return;
            seen = {dialog->windowTitle(), dialog->nameFilters(), dialog->selectedFiles(), dialog->acceptMode()};
            dialog->reject();
            // The timer is still inside its own signal, so it is deleted once control is back in
            // the event loop.
            poll->deleteLater();
        });
        poll->start(10);
    };
    Seen pick;
    lookThenCancel(pick);
    // Rejecting the dialog must come back as no path, which the menus take as cancelled.
    EXPECT_EQ(awaitTask(pickBackupFile()(&window)), std::nullopt);
    EXPECT_EQ(pick.title, QStringLiteral("Choose an Ulvek backup"));
    EXPECT_EQ(pick.filters, QStringList{QStringLiteral("Ulvek backup (*.zip)")});
    EXPECT_EQ(pick.mode, QFileDialog::AcceptOpen);

    // Pointers to the hooks themselves, so both save dialogs go through the same checks.
    const std::pair<SaveFileDialog*, const char*> saves[] = {
        {&saveBackupFile(), "Save a backup of your garage"},
        {&saveExport(), "Save export"},
    };
    for (const auto& [dialog, title] : saves) {
        Seen seen;
        lookThenCancel(seen);
        EXPECT_EQ(awaitTask((*dialog)(&window, QStringLiteral("2019 Corolla LE - report.pdf"))), std::nullopt);
        EXPECT_EQ(seen.title, QString::fromLatin1(title));
        EXPECT_EQ(seen.mode, QFileDialog::AcceptSave);
        // Stops the test before front() is called on an empty list.
        ASSERT_EQ(seen.selected.size(), 1) << title;
        // The dialog reports a full path whose folder depends on the machine, so only the file
        // name is compared.
        EXPECT_EQ(QFileInfo(seen.selected.front()).fileName(), QStringLiteral("2019 Corolla LE - report.pdf"));
    }
}

} // namespace
