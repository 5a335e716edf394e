/*
 * Makes a PDF or CSV file from one car's records and saves it where the user picks. A choice in
 * the menu goes through exportAs to runExport, which has makeExport read the records and build the
 * bytes, then asks for a path, writes the file and shows the outcome in the message bar. The path
 * is asked for only once the bytes exist, so a failed build never gets as far as the dialog. Each
 * running export works on its own copies of the car, brand and shell and shares only the database.
 */
#include "screens/file_menus/export_menu.h"

#include "data/db/app_database.h"
#include "data/db/first_delivery.h"
#include "data/db/logging.h"
#include "data/reports/car_report.h"
#include "data/reports/csv_export.h"
#include "data/reports/sale_report.h"
#include "platform/background.h"
#include "platform/saved_file.h"
#include "screens/car/section_parts.h"
#include "widgets/controls/file_dialogs.h"
#include "widgets/kit/message_bar.h"
#include "widgets/style/icons.h"

#include <QMenu>
#include <QPointer>
#include <chrono>
#include <exception>
#include <memory>
#include <qcoro/qcorofuture.h>

namespace ulvek {

namespace {

// Applies to the success message alone, which carries the "Open" button; the failure texts are
// shown without a duration of their own.
constexpr std::chrono::milliseconds savedMessageDuration{8000};

// The name is what the save dialog suggests. The extension is kept apart because the user may type
// another name, and runExport then needs it to correct the path.
struct ExportFile {
    QString name;
    QString extension;
    QByteArray bytes;
};

// The car's records as the watches deliver them now, made into the file the value names. The bytes are
// made off the UI thread: a long history takes a while to lay out.
QCoro::Task<ExportFile> makeExport(AppDatabase& database, Vehicle car, Brand brand, QString value)
{
    const QString id = car.id;
    // The lists are awaited one after another, not read as one snapshot, so a change made in
    // between can show in the later lists only.
    std::vector<ServiceRecord> services = co_await firstDelivery(database, &AppDatabase::watchServicesForVehicle, id);
    std::vector<ScheduleItem> schedule = co_await firstDelivery(database, &AppDatabase::watchScheduleForVehicle, id);
    std::vector<FuelEntry> fuel = co_await firstDelivery(database, &AppDatabase::watchFuelForVehicle, id);

    QString what;
    QString extension;
    QFuture<QByteArray> making;
    if (value == QLatin1String("pdf")) {
        what = QStringLiteral("report");
        extension = QStringLiteral("pdf");
        // The lists are moved into the closure, so the background work owns its input. The car is
        // copied instead, because exportFileName still needs it once the bytes are done.
        making = inBackground([input = CarReportInput{brand, std::move(fuel), std::move(schedule), std::move(services),
                                                      car}] { return carReportPdf(input); });
    } else if (value == QLatin1String("sale")) {
        std::vector<OdometerReading> readings =
            co_await firstDelivery(database, &AppDatabase::watchReadingsForVehicle, id);
        std::vector<Document> documents = co_await firstDelivery(database, &AppDatabase::watchDocumentsForVehicle, id);
        what = QStringLiteral("vehicle history");
        extension = QStringLiteral("pdf");
        making = inBackground(
            [input = SaleReportInput{brand, std::move(documents), std::move(fuel), std::move(readings),
                                     std::move(schedule), std::move(services), car}] { return saleReportPdf(input); });
    } else if (value == QLatin1String("services")) {
        what = QStringLiteral("services");
        extension = QStringLiteral("csv");
        making = inBackground([services = std::move(services), schedule = std::move(schedule)] {
            return toCsv(serviceRows(services, schedule));
        });
    } else {
        what = QStringLiteral("fill-ups");
        extension = QStringLiteral("csv");
        making = inBackground([fuel = std::move(fuel)] { return toCsv(fuelRows(fuel)); });
    }
    QByteArray bytes = co_await making;
    co_return ExportFile{exportFileName(car, what, extension), extension, std::move(bytes)};
}

// A coroutine keeps its parameters in its frame, so what it needs after a suspension comes by
// value. The database is a reference and has to live until the export ends.
QCoro::Task<> runExport(AppDatabase& database, Vehicle car, Brand brand, FileShell shell, QPointer<QWidget> context,
                        QString value)
{
    // Looked up before the first co_await, while the context is still there; later the anchor may
    // be gone or in another window.
    const QPointer<MessageBarHost> host = MessageBarHost::of(context);
    const auto tell = [&host](const QString& text) {
        if (host)
            host->showMessage(text);
    };
    // The inner try covers the dialog and the write, so SaveFailed gets the advice to try another
    // folder. Anything else thrown in here, such as by makeExport, falls to the outer catch and
    // its "couldn't make" text.
    try {
        const ExportFile file = co_await makeExport(database, std::move(car), std::move(brand), value);
        std::optional<QString> path;
        try {
            path = co_await saveExport()(context, file.name);
            if (path) {
                // The file keeps the extension of what it holds, so it opens as that and nothing else.
                path = withExtension(*path, file.extension);
                QFuture<void> saving = saveReplacing(*path, file.bytes);
                co_await saving;
            }
        } catch (const SaveFailed&) {
            logFailure(logScreens, QStringLiteral("Export not saved"));
            tell(QString::fromLatin1(exportText::saveFailed));
            co_return;
        }
        // No path means the dialog was cancelled, which needs no message. When only the host is
        // gone, the file has already been written and there is just nowhere to say so.
        if (!path || !host)
            co_return;
        host->showMessage(QStringLiteral("Saved ") + *path,
                          MessageAction{QStringLiteral("Open"),
                                        [saved = *path, shell = std::move(shell)] { showFile(saved, shell); }},
                          savedMessageDuration);
    } catch (...) {
        logFailure(logScreens, QStringLiteral("Export failed"));
        tell(QString::fromLatin1(exportText::makeFailed));
    }
}

} // namespace

ExportMenu::ExportMenu(Vehicle vehicle, Brand brand, AppDatabase& database, FileShell shell)
    : vehicle_(std::move(vehicle)), brand_(std::move(brand)), database_(&database), shell_(std::move(shell))
{
}

const std::vector<FileMenuEntry>& ExportMenu::entries()
{
    // The values must match those makeExport compares with; "fuel" is the one its final else
    // handles.
    static const std::vector<FileMenuEntry> list{
        {QStringLiteral("pdf"), glyph::pictureAsPdf, QStringLiteral("Printable report (PDF)"),
         QStringLiteral("Details, spending, schedule, history, fuel")},
        {QStringLiteral("sale"), glyph::verified, QStringLiteral("Vehicle history for a buyer (PDF)"),
         QStringLiteral("A clean record to show when selling")},
        {QStringLiteral("services"), glyph::tableChart, QStringLiteral("Service history (spreadsheet)"),
         QStringLiteral("A CSV file that opens in Excel")},
        {QStringLiteral("fuel"), glyph::localGasStation, QStringLiteral("Fill-ups (spreadsheet)"),
         QStringLiteral("A CSV file that opens in Excel")},
    };
    return list;
}

QMenu* ExportMenu::openAt(QWidget* anchor) const
{
    // The callback holds a whole copy of this object, so the ExportMenu itself may go while the
    // menu is open.
    QMenu* menu = makeFileMenu(
        entries(),
        [exporter = *this, context = QPointer<QWidget>(anchor)](const QString& value) {
            exporter.exportAs(context, value);
        },
        anchor);
    menu->setObjectName(QStringLiteral("exportMenu"));
    openMenuAt(anchor, menu);
    return menu;
}

// Not a coroutine itself: the members are copied into runExport's parameters before this returns,
// so the task never refers back to this object. The menu's callback can therefore drop the task,
// which QCoro starts at once and lets run on without its handle.
QCoro::Task<> ExportMenu::exportAs(QWidget* context, QString value) const
{
    return runExport(*database_, vehicle_, brand_, shell_, context, std::move(value));
}

} // namespace ulvek
