/*
 * Backs the garage up to one file, or replaces it from such a file, behind a tool button with a
 * two-entry menu. A picked entry goes through choose() to the run() coroutine, which marks the
 * button busy, awaits the backup or the restore and then lifts the mark. Either can outlast the
 * button, so run() takes what it needs from it before the first suspension and holds it by guarded
 * pointer. Outcomes go to the message bar found when the action began; a cancelled dialog ends
 * without a message.
 */
#include "screens/file_menus/backup_menu.h"

#include "data/db/errors.h"
#include "data/db/logging.h"
#include "data/stores/backup.h"
#include "data/sync/sync_controller.h"
#include "platform/saved_file.h"
#include "screens/car/section_parts.h"
#include "widgets/controls/file_dialogs.h"
#include "widgets/controls/form_parts.h"
#include "widgets/kit/message_bar.h"
#include "widgets/kit/navigator.h"
#include "widgets/style/icons.h"

#include <qcoro/qcorofuture.h>

namespace ulvek {

namespace {

// The host can be destroyed while an action is suspended; the text is then dropped.
void tell(const QPointer<MessageBarHost>& host, const QString& text)
{
    if (host)
        host->showMessage(text);
}

// Taken when an action starts, so its message still shows should the button be rebuilt meanwhile.
QPointer<MessageBarHost> messageAreaOf(QWidget* context)
{
    QPointer<MessageBarHost> host = MessageBarHost::of(context);
    if (host)
        host->hideMessage();
    return host;
}

// True while the widget exists and a navigator still has a route for it. Needed after an await,
// when the user may have left the page.
bool stillShown(const QPointer<QWidget>& context)
{
    if (!context)
        return false;
    const Navigator* navigator = Navigator::of(context);
    return navigator && navigator->routeOf(context);
}

ConfirmQuestion replaceQuestion(bool syncOn)
{
    QString text = QString::fromLatin1(backupText::replaceText);
    if (syncOn)
        text += QStringLiteral("\n\n") + QString::fromLatin1(backupText::replaceSyncedText);
    return {QString::fromLatin1(backupText::replaceTitle), text, QStringLiteral("Replace")};
}

} // namespace

QString backedUpText(const QString& path)
{
    return QStringLiteral("Backed up to ") + path +
        QStringLiteral(". Keep a copy somewhere safe, like a USB drive or OneDrive.");
}

// Each arg() fills the lowest-numbered marker left, so the calls must keep this order. Only
// exactly 1 takes the singular: 1 and 0 give "Restored 1 car and 0 documents."
QString restoredText(int cars, int documents)
{
    return QStringLiteral("Restored %1 %2 and %3 %4.")
        .arg(cars)
        .arg(cars == 1 ? QStringLiteral("car") : QStringLiteral("cars"))
        .arg(documents)
        .arg(documents == 1 ? QStringLiteral("document") : QStringLiteral("documents"));
}

// The folder is taken by value so that the coroutine owns it across suspensions; the store is a
// reference and must outlive the backup.
QCoro::Task<> backUpGarage(QWidget* context, FileStore& store, QString temporaryFolder)
{
    const QPointer<MessageBarHost> host = messageAreaOf(context);
    std::optional<QString> path;
    try {
        path = co_await saveBackupFile()(context, backupFileName());
        if (path) {
            // Replaces the chosen path, so the file written and the one named in the message are
            // the same.
            path = withExtension(*path, QStringLiteral("zip"));
            // Written beside the chosen file and moved over it only once complete.
            QFuture<void> writing = makeBackup(store, *path, temporaryFolder);
            co_await writing;
        }
    } catch (...) {
        logFailure(logScreens, QStringLiteral("Backup not saved"));
        tell(host, QString::fromLatin1(backupText::saveFailed));
        co_return;
    }
    if (path)
        tell(host, backedUpText(*path));
}

// Both services are kept by reference and must outlive the button and any run it has started.
BackupMenu::BackupMenu(SyncController& sync, FileStore& store, QString temporaryFolder, QWidget* parent)
    : QToolButton(parent), sync_(sync), store_(store), temporaryFolder_(std::move(temporaryFolder))
{
    setObjectName(QStringLiteral("backupMenuButton"));
    // The style paints the glyph in the role's colour, so it follows the theme.
    setProperty("look", QStringLiteral("icon"));
    setProperty("role", QStringLiteral("muted"));
    setIcon(iconOf(glyph::save, Qt::white, 24, IconSet::Outlined));
    setIconSize(QSize(24, 24));
    setAutoRaise(true);
    setToolTip(QStringLiteral("Backup"));
    setAccessibleName(QStringLiteral("Backup"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QToolButton::clicked, this, [this] { openMenu(); });
}

// run() compares the first string of the chosen entry: "backup" backs up and anything else
// restores, so a further entry needs its own branch there.
const std::vector<FileMenuEntry>& BackupMenu::entries()
{
    static const std::vector<FileMenuEntry> list{
        {QStringLiteral("backup"), glyph::cloudUpload, QStringLiteral("Back up my garage"),
         QStringLiteral("Everything in one file")},
        {QStringLiteral("restore"), glyph::restore, QStringLiteral("Restore from a backup"),
         QStringLiteral("Replaces what is in the app")},
    };
    return list;
}

QMenu* BackupMenu::openMenu()
{
    if (menu_)
        return menu_;
    QMenu* menu = makeFileMenu(
        entries(),
        [self = QPointer<BackupMenu>(this)](const QString& value) {
            if (self)
                self->choose(value);
        },
        this);
    menu->setObjectName(QStringLiteral("backupMenu"));
    menu_ = menu;
    // Passes the current state again to grey out the new rows if an action is running; as nothing
    // changes, busyChanged is not emitted.
    setBusy(busy_);
    openMenuAt(this, menu);
    return menu;
}

void BackupMenu::choose(const QString& value)
{
    if (menu_)
        menu_->close();
    // Keeps a second action from starting while one is running, even if a choice arrives despite
    // the disabled rows.
    if (busy_)
        return;
    // The returned task is dropped; the coroutine carries on by itself.
    run(this, value);
}

void BackupMenu::setBusy(bool busy)
{
    const bool changed = busy != busy_;
    busy_ = busy;
    if (menu_) {
        for (QAction* action : menu_->actions())
            action->setEnabled(!busy);
        for (FileMenuRow* row : fileMenuRows(menu_))
            row->setEnabled(!busy);
    }
    if (changed)
        emit busyChanged(busy);
}

QCoro::Task<> BackupMenu::run(QPointer<BackupMenu> self, QString value)
{
    SyncController& sync = self->sync_;
    FileStore& store = self->store_;
    const QString temporaryFolder = self->temporaryFolder_;
    self->setBusy(true);
    if (value == QLatin1String("backup"))
        co_await backUpGarage(self, store, temporaryFolder);
    else
        co_await restore(self, sync, store, temporaryFolder);
    // Both actions catch failures of the steps they await, so the mark is lifted after those too.
    if (self)
        self->setBusy(false);
}

QCoro::Task<> BackupMenu::restore(QPointer<BackupMenu> self, SyncController& sync, FileStore& store,
                                  QString temporaryFolder)
{
    const QPointer<MessageBarHost> host = messageAreaOf(self);
    std::optional<QString> path;
    try {
        path = co_await pickBackupFile()(self);
    } catch (...) {
        logFailure(logScreens, QStringLiteral("Backup not picked"));
        tell(host, QString::fromLatin1(backupText::readFailed));
        co_return;
    }
    // With the page gone there is nowhere to ask, so nothing is replaced.
    if (!path || !stillShown(self.data()))
        co_return;
    // Stays false if the question fails, so only an explicit yes leads to a restore.
    bool replace = false;
    try {
        replace = co_await askToConfirm(self, replaceQuestion(sync.status().value().state != SyncState::off));
    } catch (...) {
        logFailure(logScreens, QStringLiteral("Restore not asked"));
    }
    if (!replace)
        co_return;
    // The backup is read from its file as the restore goes, never held whole.
    try {
        // The button is not needed from here on: once confirmed, the restore goes on even if the
        // page closes.
        const RestoreResult result = co_await restoreBackupHoldingSync(sync, store, *path, temporaryFolder);
        tell(host, restoredText(result.vehicleCount, result.fileCount));
    } catch (const FormatError& notABackup) {
        // These two exception types bring their own text for the user; any other failure is logged
        // and shown as a fixed message.
        tell(host, QString::fromUtf8(notABackup.what()));
    } catch (const SyncBusyTooLong& syncTooLong) {
        tell(host, QString::fromUtf8(syncTooLong.what()));
    } catch (...) {
        logFailure(logScreens, QStringLiteral("Backup not restored"));
        tell(host, QString::fromLatin1(backupText::restoreFailed));
    }
}

} // namespace ulvek
