#pragma once

#include <QWidget>
#include <functional>
#include <memory>

namespace ulvek {

class AppDatabase;
class BrandhallPrefs;
class FileStore;
class ThemeChoice;
class VehicleLookup;
class Navigator;
class SyncController;
class TopRoute;

// What the frame's screens work on; the program passes the process-wide ones, tests and tools their own.
struct GarageServices {
    AppDatabase& database;
    BrandhallPrefs& prefs;
    VehicleLookup& lookup;
    // Over the same database.
    FileStore& files;
    ThemeChoice& themeChoice;
    SyncController& sync;
};

// The application frame: the one route stack with the start screen at its bottom, going back with
// Escape and the mouse's back button, message bars, and the theme applied to everything in it.
class GarageApp : public QWidget {
    Q_OBJECT

public:
    explicit GarageApp(GarageServices services, QWidget* parent = nullptr);
    ~GarageApp() override;

    Navigator& navigator() const;
    const TopRoute& topRoute() const;
    const GarageServices& services() const { return services_; }

private:
    struct Parts;

    GarageServices services_;
    std::unique_ptr<Parts> parts_;
};

} // namespace ulvek
