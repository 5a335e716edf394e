#pragma once

#include "brands.h"
#include "data/db/app_database.h"
#include "data/db/records.h"
#include "widgets/controls/form_parts.h"

#include <optional>

namespace ulvek {

class DateField;
class SegmentedChoice;

// The message both interval fields show, or none: at least one interval, each above 0, at most
// 1,000,000 miles and 240 months. Digits too many to count are too large, not empty.
std::optional<QString> intervalCheck(const QString& miles, const QString& months);

// What the schedule item form works on; the program passes the process-wide ones, tests their own.
struct ScheduleItemFormServices {
    AppDatabase& database;
    // Today, for the date picker.
    Clock clock = DateTime::currentLocal;
};

// The page that adds an item to one car's schedule, or edits or removes one. Push it with
// Navigator::pushPage(new ScheduleItemFormPage(car, brand, item, services)); it closes itself with no
// result after a save or a removal.
class ScheduleItemFormPage : public RecordFormPage {
    Q_OBJECT

public:
    ScheduleItemFormPage(Vehicle vehicle, Brand brand, std::optional<ScheduleItem> item,
                         ScheduleItemFormServices services, QWidget* parent = nullptr);
    ~ScheduleItemFormPage() override;

    bool isEditing() const { return item_.has_value(); }
    QString category() const { return category_; }
    SegmentedChoice* categoryChoice() const { return categoryChoice_; }
    FormTextField* titleField() const { return title_; }
    FormTextField* milesField() const { return miles_; }
    FormTextField* monthsField() const { return months_; }
    DateField* lastDateField() const { return lastDate_; }
    FormTextField* lastMilesField() const { return lastMiles_; }
    FormNotesField* notesField() const { return notes_; }

    void saveItem();
    void removeItem();

private:
    QCoro::Task<bool> saveNow();
    static QCoro::Task<bool> storeItem(AppDatabase& database, std::optional<QString> itemId,
                                       ScheduleItemsCompanion change);

    Vehicle vehicle_;
    std::optional<ScheduleItem> item_;
    ScheduleItemFormServices services_;
    QString category_;
    std::optional<DateTime> lastDateValue_;

    SegmentedChoice* categoryChoice_;
    FormTextField* title_;
    FormTextField* miles_;
    FormTextField* months_;
    DateField* lastDate_;
    FormTextField* lastMiles_;
    FormNotesField* notes_;
};

} // namespace ulvek
