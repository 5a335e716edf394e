#pragma once

#include "data/db/records.h"

#include <QPushButton>
#include <QString>
#include <qcoro/qcorotask.h>
#include <span>
#include <vector>

namespace ulvek {

class AppDatabase;
class BrandhallPrefs;
class FileStore;

// What quick add can log, in the order its sheet offers them.
enum class QuickAdd { fillUp, service, miles };

struct QuickAddChoice {
    QuickAdd choice;
    char16_t glyph;
    QString text;
};
// "Log fill-up", "Add service", "Update miles", with their icons.
std::span<const QuickAddChoice> quickAddChoices();

// What quick add works on; the program passes the process-wide ones, tests their own.
struct QuickAddServices {
    AppDatabase& database;
    BrandhallPrefs& prefs;
    // For the service form's attachments.
    FileStore& files;
};

// Asks what to add and for which car (the one used last first, then the most recently changed), makes
// that car the one used last, and opens the fill-up form, the service form or the mileage dialog for it
// from the widget's page. Done when the form or dialog has closed, or when the user backed out of a
// sheet; it stops too once the widget is gone. Nothing happens without cars. Never throws.
QCoro::Task<> quickAdd(QWidget* from, QuickAddServices services, std::vector<Vehicle> cars);

// The start screen's floating "Quick add" button: a plus that runs quickAdd over the cars it was last
// given.
class QuickAddButton : public QPushButton {
    Q_OBJECT

public:
    explicit QuickAddButton(QuickAddServices services, QWidget* parent = nullptr);

    void setCars(std::vector<Vehicle> cars) { cars_ = std::move(cars); }
    const std::vector<Vehicle>& cars() const { return cars_; }

private:
    QuickAddServices services_;
    std::vector<Vehicle> cars_;
};

} // namespace ulvek
