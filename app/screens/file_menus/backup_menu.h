#pragma once

#include "screens/file_menus/file_menu.h"

#include <QMenu>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <qcoro/qcorotask.h>
#include <vector>

namespace ulvek {

class FileStore;
class SyncController;

// The texts the backup menu tells the user.
namespace backupText {
inline constexpr char saveFailed[] = "Couldn't save the backup there. Try another folder.";
inline constexpr char readFailed[] = "Couldn't read that file.";
inline constexpr char restoreFailed[] = "Couldn't restore that backup. Nothing in your garage was changed.";
inline constexpr char replaceTitle[] = "Replace your garage with this backup?";
inline constexpr char replaceText[] =
    "Every car, service, fill-up and document in the app now is replaced by what is in the backup. This can't be "
    "undone, so back up first if you might want what is here now.";
inline constexpr char replaceSyncedText[] =
    "Sync with OneDrive is on, so this also replaces the garage in your OneDrive and on your other synced devices.";
} // namespace backupText

// "Backed up to <path>. Keep a copy somewhere safe, like a USB drive or OneDrive."
QString backedUpText(const QString& path);
// "Restored 3 cars and 1 document."
QString restoredText(int cars, int documents);

// Backs the whole garage up into a file the user chooses (saveBackupFile, starting with backupFileName),
// written in place only once complete. Tells how it went in the message area of the context's window
// as it was when the backup started; a cancelled dialog tells nothing. Never throws.
QCoro::Task<> backUpGarage(QWidget* context, FileStore& store, QString temporaryFolder);

// The start screen's backup button: a floppy disk in textMuted with the tooltip "Backup". Its menu
// backs the garage up or restores it from a backup the user picks, after asking; the restore runs while
// sync is held off. While one of them runs, both entries are disabled.
class BackupMenu : public QToolButton {
    Q_OBJECT

public:
    // The controller and the store must outlive the button; the database copies of backups and
    // restores go in the temporary folder.
    BackupMenu(SyncController& sync, FileStore& store, QString temporaryFolder, QWidget* parent = nullptr);

    static const std::vector<FileMenuEntry>& entries();

    // Opens the menu under the button (a route of the navigator when there is one) and gives it; the
    // menu while open.
    QMenu* openMenu();
    QMenu* menu() const { return menu_; }
    // Runs an entry's value as choosing it does; refused while a backup or restore runs.
    void choose(const QString& value);
    bool isBusy() const { return busy_; }

signals:
    void busyChanged(bool busy);

private:
    static QCoro::Task<> run(QPointer<BackupMenu> self, QString value);
    static QCoro::Task<> restore(QPointer<BackupMenu> self, SyncController& sync, FileStore& store,
                                 QString temporaryFolder);
    void setBusy(bool busy);

    SyncController& sync_;
    FileStore& store_;
    QString temporaryFolder_;
    QPointer<QMenu> menu_;
    bool busy_ = false;
};

} // namespace ulvek
