#include "app_main.h"

#include "assets.h"
#include "data/db/logging.h"

#include "data/care/reminder_booking.h"
#include "data/db/app_database.h"
#include "data/db/errors.h"
#include "data/lookup/vehicle_lookup.h"
#include "data/stores/backup.h"
#include "data/stores/brandhall_prefs.h"
#include "data/stores/file_store.h"
#include "data/sync/sync_controller.h"
#include "data/update/update_check.h"
#include "fonts.h"
#include "garage_app.h"
#include "themes.h"

#include <QDebug>
#include <QLocale>
#include <QMainWindow>
#include <QPointer>
#include <QVBoxLayout>
#include <exception>
#include <qcoro/qcorofuture.h>

namespace ulvek {

namespace {

void putIntoWindow(QWidget* window, QWidget* frame)
{
    if (auto* mainWindow = qobject_cast<QMainWindow*>(window)) {
        mainWindow->setCentralWidget(frame);
        return;
    }
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
}

// What a backup or restore of an earlier run left when it was stopped halfway.
QCoro::Task<> removeEarlierLeftovers()
{
    try {
        QFuture<void> removing = removeLeftovers();
        co_await removing;
    } catch (...) {
        logFailure(logApp, QStringLiteral("Removing leftovers failed"));
    }
}

QCoro::Task<> startApplication(QPointer<QWidget> window)
{
    try {
        // Every date, time and number the screens show is in the US English form, whatever the system's.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        loadFonts();
        registerFontLicenses();
        // The first frame already shows the chosen theme and the start screen's preferences.
        co_await loadThemeChoice();
        co_await brandhallPrefs().load();
        if (!window)
            co_return;
        putIntoWindow(window,
                      new GarageApp({db(), brandhallPrefs(), vehicleLookup(), files(), defaultThemeChoice(), sync()}));
        // On every system, whatever icon the program gave its windows.
        window->setWindowIcon(applicationIcon());
        window->show();

        // Each runs by itself from here; none is waited for or cancelled.
        keepRemindersBooked();
        // After the first frame, so a stored sign-in never delays it.
        QCoro::Task<> syncing = sync().start();
        // Off the UI thread and after the first frame was asked for, so it never delays it.
        QCoro::Task<> cleaning = removeEarlierLeftovers();
        unfinishedUpdate().set(takeUnfinishedUpdate());
        QCoro::Task<> checking = checkForNewVersion();
    } catch (...) {
        logFailure(logApp, QStringLiteral("Start-up failed"));
    }
}

} // namespace

} // namespace ulvek

extern "C" void ulvek_app_main(QWidget* window, int /*argc*/, const char* const* /*argv*/)
{
    // The arguments are handed over as the program got them; nothing here reads them.
    QCoro::Task<> running = ulvek::startApplication(window);
}
