#pragma once

#include "brands.h"
#include "data/db/records.h"
#include "platform/stored_files.h"
#include "screens/file_menus/file_menu.h"

#include <QString>
#include <qcoro/qcorotask.h>
#include <vector>

class QMenu;
class QWidget;

namespace ulvek {

class AppDatabase;

// The texts the export menu tells the user.
namespace exportText {
inline constexpr char saveFailed[] =
    "Couldn't save the file there. Try another folder, or close the file if it is open in another program.";
inline constexpr char makeFailed[] = "Couldn't make that file. Please try again.";
} // namespace exportText

// The car page's export menu: one car's printable report, its vehicle history for a buyer, its services
// or its fill-ups, saved as a file the user chooses (saveExport). A saved file always carries the
// extension of what was made, and its "Open" shows it as stored files are shown: a name that could run
// as a program is only shown in the file manager.
class ExportMenu {
public:
    // The database must outlive the exports; the shell opens saved files.
    ExportMenu(Vehicle vehicle, Brand brand, AppDatabase& database, FileShell shell = FileShell::standard());

    static const std::vector<FileMenuEntry>& entries();

    const Vehicle& vehicle() const { return vehicle_; }
    const Brand& brand() const { return brand_; }

    // Opens the menu under the anchor's right edge (a route of the navigator when there is one) and gives
    // it; choosing an entry exports with the anchor as context.
    QMenu* openAt(QWidget* anchor) const;
    // Makes the file of the value ("pdf", "sale", "services", anything else the fill-ups) from the car's
    // records as they are now, saves it where the user chooses, and tells how it went in the message area
    // of the context's window as it was when the export started. Never throws.
    QCoro::Task<> exportAs(QWidget* context, QString value) const;

private:
    Vehicle vehicle_;
    Brand brand_;
    AppDatabase* database_;
    FileShell shell_;
};

} // namespace ulvek
