/*
 * Checks the notice that offers a new version: when it shows, what its button does, and the way
 * from the question through the download to quitting. NoticeFrame hands the notice two observables
 * and a set of callbacks that write down what was called. A test sets an offer, presses buttons,
 * steers the install through SteeredInstall and waits for the effects. On success the database is
 * closed before the app quits, with a time limit on the closing; on failure the notice offers the
 * update again. The last test puts the notice into the real start page and checks how it shares
 * the bar with other buttons.
 */
#include "data/db/app_database.h"
#include "data/stores/brandhall_prefs.h"
#include "screens/start/brandhall_page.h"
#include "screens/start/update_notice.h"
#include "support/async.h"
#include "support/kit_frame.h"
#include "support/temp_garage.h"
#include "themes.h"

#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>
#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>

using namespace ulvek;
using namespace ulvek::test;
using namespace std::chrono_literals;

namespace {

// An installer address and a hash are filled in just for an installable version; without them the
// notice can offer no more than the download page.
NewVersion offered(bool installable, QString notes = {})
{
    NewVersion update{QStringLiteral("1.0.2 Spring"),
                      QStringLiteral("1.0.2"),
                      std::nullopt,
                      std::nullopt,
                      QStringLiteral("https://velstrand.app/ulvek/1.0.2"),
                      std::move(notes)};
    if (installable) {
        update.installer = QUrl(QStringLiteral("https://download.velstrand.app/Ulvek-Setup-1.0.2.exe"));
        // Has the length of a SHA-256 in hex digits. The steered install ignores the version it is
        // given, so this is compared with nothing.
        update.sha256 = QString(64, QLatin1Char('a'));
    }
    return update;
}

// An install the test steers: it reports what the test says and ends when the test ends it.
struct SteeredInstall {
    InstallProgress onProgress;
    // Empty until the first run. Each run needs a new promise, since a finished one can't be used
    // again.
    std::optional<QPromise<void>> finish;
    // Null means that the install succeeds.
    std::exception_ptr failure;
    int calls = 0;

    // Keeps the progress callback for the test and then hangs at co_await until succeed() or
    // fail() finishes the promise. A stored failure is rethrown from here, so it reaches the
    // notice as an exception from a real install would.
    QCoro::Task<> run(NewVersion, InstallProgress progress)
    {
        ++calls;
        onProgress = std::move(progress);
        finish.emplace();
        finish->start();
        co_await finish->future();
        if (failure)
            std::rethrow_exception(failure);
    }
    // Like fail(), valid only once run() has been called, because the promise doesn't exist
    // before.
    void succeed() { finish->finish(); }
    void fail(std::exception_ptr error)
    {
        // Set before the promise finishes, since the coroutine reads it when it resumes.
        failure = error;
        finish->finish();
    }
};

// The callbacks and the install hold pointers to this object, so it must stay where it was built.
struct NoticeFrame {
    KitFrame frame;
    Observable<std::optional<NewVersion>> offer;
    Observable<std::optional<QString>> unfinished;
    SteeredInstall install;
    std::vector<QUrl> opened;
    int quits = 0;
    int closes = 0;
    std::optional<QPromise<void>> closing;
    NewVersionNotice* notice = nullptr;

    // With databaseCloses false, the future that closeDatabase returns never finishes, which
    // stands for a database that hangs.
    explicit NoticeFrame(bool autoUpdate = true, bool databaseCloses = true)
    {
        UpdateNoticeOptions options;
        options.autoUpdate = autoUpdate;
        options.install = [this](NewVersion update, InstallProgress progress) {
            return install.run(std::move(update), std::move(progress));
        };
        options.closeDatabase = [this, databaseCloses] {
            ++closes;
            closing.emplace();
            closing->start();
            // Finished before it is handed over, so in the normal case there is nothing to wait
            // for.
            if (databaseCloses)
                closing->finish();
            return closing->future();
        };
        // Short, because the test with the hanging database has to sit it out.
        options.closeLimit = 200ms;
        options.quit = [this] { ++quits; };
        options.openLink = [this](const QUrl& url) { opened.push_back(url); };
        options.productPage = QUrl(QStringLiteral("https://velstrand.app/ulvek/"));
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("notices"));
        notice = new NewVersionNotice(offer, unfinished, std::move(options), page);
        frame.navigator->pushPage(page);
        flushDeletes();
    }

    QString text() const { return notice->textLabel()->text(); }
    // Finds a visible button with this label outside the notice itself, whose own buttons must not
    // be taken for the dialog's. Null means that no such button is showing, and update() uses that
    // to see the question open and close.
    QPushButton* dialogButton(const QString& label) const
    {
        for (QPushButton* button : frame.window->findChildren<QPushButton*>())
            if (button->isVisible() && button->text() == label && !notice->isAncestorOf(button))
                return button;
        return nullptr;
    }
    // Presses the pill's button and answers the question.
    void update(bool yes)
    {
        notice->actionButton()->click();
        ASSERT_TRUE(spinUntil([&] { return dialogButton(QStringLiteral("Update")) != nullptr; }));
        // Counted before the answer, so an install that starts during the click itself is noticed
        // too.
        const int calls = install.calls;
        dialogButton(yes ? QStringLiteral("Update") : QStringLiteral("Not now"))->click();
        ASSERT_TRUE(spinUntil([&] { return dialogButton(QStringLiteral("Update")) == nullptr; }));
        // After a yes, exactly one more install must start. After a no there is nothing to wait
        // for, so settle() gives a wrongly started install the time to show up in the count.
        if (yes)
            ASSERT_TRUE(spinUntil([&] { return install.calls == calls + 1; }));
        else
            settle();
    }
};

} // namespace

TEST(UpdateNotice, TakesNoSpaceWithNothingOffered)
{
    NoticeFrame notices;
    EXPECT_FALSE(notices.notice->pill()->isVisible());
    // An empty size hint, not just a hidden pill, is what keeps the notice from holding space in a
    // layout.
    EXPECT_TRUE(notices.notice->sizeHint().isEmpty());
    notices.offer.set(offered(true));
    EXPECT_TRUE(notices.notice->pill()->isVisible());
    EXPECT_GT(notices.notice->sizeHint().width(), 100);
}

// Both conditions are needed: the app must be allowed to update itself and the version must bring
// an installer. The three other combinations lead to the web page.
TEST(UpdateNotice, OffersUpdateNowOnlyWhereUpdatesInstallThemselves)
{
    const struct {
        bool autoUpdate;
        bool installable;
        const char* button;
    } cases[] = {
        {true, true, "Update now"},
        {true, false, "Download"},
        {false, true, "Download"},
        {false, false, "Download"},
    };
    for (const auto& c : cases) {
        NoticeFrame notices(c.autoUpdate);
        notices.offer.set(offered(c.installable));
        EXPECT_EQ(notices.text(), QStringLiteral("Update 1.0.2 Spring"));
        EXPECT_EQ(notices.notice->actionButton()->text(), QString::fromUtf8(c.button));
        EXPECT_EQ(notices.notice->closeButton()->toolTip(), QStringLiteral("Hide until next time"));
        EXPECT_TRUE(notices.notice->closeButton()->isVisible());
        // Download opens the page of the offered version at once, without a question and without
        // starting an install.
        if (QLatin1String(c.button) == QLatin1String("Download")) {
            notices.notice->actionButton()->click();
            EXPECT_EQ(notices.opened, (std::vector<QUrl>{QUrl(QStringLiteral("https://velstrand.app/ulvek/1.0.2"))}));
            EXPECT_EQ(notices.install.calls, 0);
        }
    }
}

TEST(UpdateNotice, HidesUntilNextTime)
{
    NoticeFrame notices;
    notices.offer.set(offered(true));
    notices.notice->closeButton()->click();
    // Closing clears the shared offer itself, so whatever else watches it sees it gone as well.
    EXPECT_EQ(notices.offer.value(), std::nullopt);
    EXPECT_FALSE(notices.notice->pill()->isVisible());
}

TEST(UpdateNotice, ShowsTheNotesWhenHovered)
{
    NoticeFrame notices;
    notices.offer.set(offered(true, QStringLiteral("Faster start, <b>fewer</b> taps.")));
    // The events are sent by hand, so the test doesn't depend on where the real pointer is.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(notices.notice->pill(), &enter);
    ASSERT_TRUE(spinUntil([] { return QToolTip::isVisible(); }));
    // The notes come through with their tags as typed, neither stripped nor turned into escapes.
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Faster start, <b>fewer</b> taps."));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(notices.notice->pill(), &leave);
    // Waited for, because a tooltip may stay for a moment after it is told to hide.
    EXPECT_TRUE(spinUntil([] { return !QToolTip::isVisible(); }));
}

// Follows one offer through a refusal and then a full run, which also shows that a no leaves the
// offer open for another try.
TEST(UpdateNotice, AsksFirstThenFollowsTheDownloadAndQuits)
{
    NoticeFrame notices;
    notices.offer.set(offered(true));
    notices.update(false);
    EXPECT_EQ(notices.install.calls, 0);
    EXPECT_FALSE(notices.notice->updating());

    notices.update(true);
    ASSERT_EQ(notices.install.calls, 1);
    EXPECT_TRUE(notices.notice->updating());
    EXPECT_EQ(notices.text(), QStringLiteral("Getting the update ready…"));
    EXPECT_FALSE(notices.notice->actionButton()->isVisible());
    EXPECT_FALSE(notices.notice->closeButton()->isVisible());
    EXPECT_TRUE(notices.notice->ring()->isVisible());
    // No fraction means that the share done is not known yet, unlike 0.0, which is a download at
    // its start.
    EXPECT_EQ(notices.notice->ring()->fraction(), std::nullopt);

    const struct {
        std::optional<double> fraction;
        // The label rounds to whole percent: 0.004 is 0.4 and shows 0, while 0.505 is 50.5 and
        // shows 51. The ring gets the fraction unrounded. The last step goes back to no fraction,
        // as when the download is over and the rest can't be measured.
        const char* text;
    } steps[] = {
        {0.0, "Downloading 0%"},
        {0.004, "Downloading 0%"},
        {0.505, "Downloading 51%"},
        {1.0, "Downloading 100%"},
        {std::nullopt, "Getting the update ready…"},
    };
    for (const auto& step : steps) {
        notices.install.onProgress(step.fraction);
        EXPECT_EQ(notices.text(), QString::fromUtf8(step.text));
        EXPECT_EQ(notices.notice->ring()->fraction(), step.fraction);
    }
    notices.install.succeed();
    // Quitting comes some time after the install ends, since the closing of the database lies in
    // between.
    ASSERT_TRUE(spinUntil([&] { return notices.quits == 1; }));
    EXPECT_EQ(notices.closes, 1);
}

TEST(UpdateNotice, QuitsEvenWhenTheDatabaseDoesNotClose)
{
    NoticeFrame notices(true, false);
    notices.offer.set(offered(true));
    notices.update(true);
    notices.install.succeed();
    // The closing never finishes here, so the quit can come only from the 200 ms limit running
    // out.
    ASSERT_TRUE(spinUntil([&] { return notices.quits == 1; }));
    EXPECT_EQ(notices.closes, 1);
}

TEST(UpdateNotice, ShowsTheFailureWithTheWayToTheWebsite)
{
    // The text of an UpdateFailed is meant for the user and is shown as it is. The text of another
    // exception, here "disk gone", is replaced by a general sentence.
    const struct {
        std::exception_ptr error;
        const char* message;
    } cases[] = {
        {std::make_exception_ptr(UpdateFailed(QString::fromUtf8(updateMessages::badSignature))),
         updateMessages::badSignature},
        {std::make_exception_ptr(std::runtime_error("disk gone")), "Couldn't install the update."},
    };
    for (const auto& c : cases) {
        NoticeFrame notices;
        notices.offer.set(offered(true));
        notices.update(true);
        notices.install.fail(c.error);
        ASSERT_TRUE(spinUntil([&] { return notices.frame.messages->isShowingMessage(); }));
        EXPECT_EQ(notices.frame.messages->messageText(), QString::fromUtf8(c.message));
        EXPECT_EQ(notices.frame.messages->actionButton()->text(), QStringLiteral("Download"));
        // The notice is back in its offering state, so the user can try again without a new offer.
        EXPECT_FALSE(notices.notice->updating());
        EXPECT_EQ(notices.notice->actionButton()->text(), QStringLiteral("Update now"));
        EXPECT_TRUE(notices.notice->actionButton()->isVisible());
        EXPECT_EQ(notices.quits, 0);
        notices.frame.messages->actionButton()->click();
        // The message's button leads to the page of the version that failed, not to the general
        // product page.
        EXPECT_EQ(notices.opened, (std::vector<QUrl>{QUrl(QStringLiteral("https://velstrand.app/ulvek/1.0.2"))}));
    }
}

// Follows the unfinished value from being set, through being told and cleared, to a later one.
TEST(UpdateNotice, TellsOnceOfAnUpdateThatDidNotFinish)
{
    NoticeFrame notices;
    notices.unfinished.set(QStringLiteral("1.0.2"));
    // Not shown before the notice is (the frame shows it when the page comes in).
    ASSERT_TRUE(spinUntil([&] { return notices.frame.messages->isShowingMessage(); }));
    EXPECT_EQ(notices.frame.messages->messageText(),
              QStringLiteral("The update to 1.0.2 didn't finish, so this is still the version you had. Try Update now "
                             "again, or download it from the website."));
    // Telling it clears the value, which is what keeps the same message from coming back.
    EXPECT_EQ(notices.unfinished.value(), std::nullopt);
    notices.frame.messages->actionButton()->click();
    // No version is on offer at this point, so the link is the general product page from the
    // options.
    EXPECT_EQ(notices.opened, (std::vector<QUrl>{QUrl(QStringLiteral("https://velstrand.app/ulvek/"))}));

    EXPECT_FALSE(notices.frame.messages->isShowingMessage());
    // A new offer updates the notice, and that must not bring the old message up again; settle()
    // gives it the chance to.
    notices.offer.set(offered(false));
    settle();
    EXPECT_FALSE(notices.frame.messages->isShowingMessage());

    // A later one is told too.
    notices.unfinished.set(QStringLiteral("1.0.3"));
    ASSERT_TRUE(spinUntil([&] { return notices.frame.messages->isShowingMessage(); }));
    EXPECT_TRUE(notices.frame.messages->messageText().startsWith(QStringLiteral("The update to 1.0.3 didn't finish")));
}

// Uses the real page because the sizes depend on its layout: first wide, where the notice gets the
// width it asks for, then narrow, where it has to shrink.
TEST(UpdateNotice, SitsInTheStartScreensCornerAndGivesWayToTheShellButtons)
{
    TempGarage garage;
    const std::unique_ptr<AppDatabase> database = garage.open();
    // The reads give no stored value and the writes are done at once, so the page starts from its
    // defaults and keeps nothing.
    BrandhallPrefs prefs{[](const QString&) { return QtFuture::makeReadyFuture(std::optional<QString>()); },
                         [](const QString&, const QString&) { return QtFuture::makeReadyFuture(); }};
    ThemeChoice theme{[](const QString&) { return QtFuture::makeReadyFuture(std::optional<QString>()); },
                      [](const QString&, const QString&) { return QtFuture::makeReadyFuture(); }};
    Observable<std::optional<NewVersion>> offer;
    Observable<std::optional<QString>> unfinished;
    BrandhallPage page(*database, prefs, theme);
    // No callbacks are set, as this test never presses the notice's buttons.
    UpdateNoticeOptions options;
    options.autoUpdate = true;
    // Built without a parent; adding it to the slot's layout hands it over to the page.
    auto* notice = new NewVersionNotice(offer, unfinished, std::move(options));
    page.updateNoticeSlot()->layout()->addWidget(notice);
    // Two buttons more in the bar, as the sync button and the backup menu will be.
    for (QWidget* slot : {page.syncButtonSlot(), page.backupMenuSlot()}) {
        auto* button = new QToolButton;
        // A fixed size can't be squeezed, so in the narrow window it is the notice that must give
        // way.
        button->setFixedSize(40, 40);
        slot->layout()->addWidget(button);
    }
    page.resize(1280, 720);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QWidget* slot = page.updateNoticeSlot();
    // The parent of the sync slot is the bar that holds these buttons, so its left edge is the
    // limit for the notice.
    const QWidget* buttons = page.syncButtonSlot()->parentWidget();

    EXPECT_TRUE(spinUntil([&] { return slot->width() == 0; })); // nothing offered, no space taken
    offer.set(offered(true));
    // The layout may pass through a narrower width before it settles on the notice's own.
    ASSERT_TRUE(spinUntil([&] { return slot->width() > 0 && slot->width() == notice->sizeHint().width(); }))
        << slot->width() << " " << notice->sizeHint().width();
    EXPECT_EQ(slot->geometry().topLeft(), QPoint(12, 12));

    page.resize(390, 844);
    // The new layout arrives through events, so positions are compared only once the page calls
    // itself narrow and both sides have a width.
    ASSERT_TRUE(spinUntil([&] { return page.narrow() && slot->width() > 0 && buttons->width() > 0; }));
    ASSERT_TRUE(spinUntil([&] { return slot->geometry().right() < buttons->geometry().left(); }))
        << slot->geometry().right() << " " << buttons->geometry().left();
    // The label is cut short; the button keeps its whole word.
    EXPECT_EQ(notice->actionButton()->text(), QStringLiteral("Update now"));
    // text() gives the full words even when too little room is left to paint them, so the width is
    // held against the measured width of the words.
    EXPECT_GE(notice->actionButton()->width(),
              notice->actionButton()->fontMetrics().horizontalAdvance(QStringLiteral("Update now")));
    // The pill must end inside the notice, or its right end with the buttons would be cut off.
    EXPECT_TRUE(notice->pill()->geometry().right() <= notice->width());
}
