#pragma once

#include "brands.h"
#include "data/care/service_categories.h"
#include "data/db/app_database.h"
#include "data/db/records.h"
#include "widgets/controls/documents.h"
#include "widgets/controls/form_parts.h"

#include <QPointer>
#include <QStringList>
#include <optional>
#include <vector>

class QComboBox;
class QVBoxLayout;

namespace ulvek {

class DateField;
class FileStore;
class SegmentedChoice;

// "Pickup must be after drop-off" and the like: the three date messages of a service, none when fine.
struct ServiceDateErrors {
    std::optional<QString> serviceDate{};
    std::optional<QString> pickup{};
    std::optional<QString> warrantyEnd{};

    bool operator==(const ServiceDateErrors&) const = default;
    bool none() const { return !serviceDate && !pickup && !warrantyEnd; }
};
ServiceDateErrors checkServiceDates(const std::optional<DateTime>& serviceDate, const std::optional<DateTime>& dropOff,
                                    const std::optional<DateTime>& pickup, const std::optional<DateTime>& warrantyStart,
                                    const std::optional<DateTime>& warrantyEnd);

// What the service form works on; the program passes the process-wide ones, tests their own.
struct ServiceFormServices {
    AppDatabase& database;
    FileStore& files;
    FilePicker pick = nativeFilePicker();
    // Today, for a new service's date and the date pickers.
    Clock clock = DateTime::currentLocal;
};

// The page that logs a service of one car, or edits or deletes one. Push it with
// Navigator::pushPage(new ServiceFormPage(car, brand, items, preset, record, services)); it closes itself
// with no result after a save or a delete, and the callers see the change through their watches.
class ServiceFormPage : public RecordFormPage {
    Q_OBJECT

public:
    ServiceFormPage(Vehicle vehicle, Brand brand, std::vector<ScheduleItem> scheduleItems,
                    std::optional<ScheduleItem> presetItem, std::optional<ServiceRecord> record,
                    ServiceFormServices services, QWidget* parent = nullptr);
    ~ServiceFormPage() override;

    bool isEditing() const { return record_.has_value(); }
    QString serviceId() const { return id_; }
    QString category() const { return category_; }
    std::optional<QString> scheduleItemId() const { return scheduleItemId_; }
    bool linkChosen() const { return linkChosen_; }
    // The files chosen for a new service, attached once it is saved.
    const QStringList& pendingFiles() const { return pending_; }

    SegmentedChoice* categoryChoice() const { return categoryChoice_; }
    FormTextField* titleField() const { return title_; }
    // None when the car has no schedule items.
    QComboBox* linkBox() const { return link_; }
    DateField* serviceDateField() const { return serviceDate_; }
    FormTextField* odometerField() const { return odometer_; }
    FormTextField* shopField() const { return shop_; }
    FormTextField* advisorField() const { return advisor_; }
    DateField* dropOffField() const { return dropOff_; }
    DateField* pickupField() const { return pickup_; }
    FormTextField* costField() const { return cost_; }
    DateField* warrantyStartField() const { return warrantyStart_; }
    DateField* warrantyEndField() const { return warrantyEnd_; }
    FormNotesField* notesField() const { return notes_; }
    QWidget* attachmentsList() const { return attachments_; }
    QPushButton* attachButton() const { return attach_; }

    void saveService();
    void deleteService();
    void attach();

signals:
    // The attachments shown changed: pending files added or taken out, or the documents arrived.
    void attachmentsChanged();

private:
    QCoro::Task<bool> saveNow();
    static QCoro::Task<bool> storeService(AppDatabase& database, FileStore& files, QPointer<ServiceFormPage> self,
                                          std::optional<QString> serviceId, QString vehicleId,
                                          ServiceRecordsCompanion change, QStringList pending);
    static QCoro::Task<> pickPending(QPointer<ServiceFormPage> self, FilePicker pick);
    ServiceRecordsCompanion buildChange() const;
    void setLink(std::optional<QString> itemId);
    void rebuildLinkBox();
    void showAttachments();
    QWidget* pendingCard(const QString& path);

    Vehicle vehicle_;
    Brand brand_;
    std::vector<ScheduleItem> scheduleItems_;
    std::optional<ServiceRecord> record_;
    ServiceFormServices services_;

    QString id_;
    QString category_;
    std::optional<QString> scheduleItemId_;
    bool linkChosen_ = false;
    std::optional<DateTime> serviceDateValue_;
    std::optional<DateTime> dropOffValue_;
    std::optional<DateTime> pickupValue_;
    std::optional<DateTime> warrantyStartValue_;
    std::optional<DateTime> warrantyEndValue_;
    QStringList pending_;
    std::optional<std::vector<Document>> documents_;
    Subscription documentsWatch_;

    SegmentedChoice* categoryChoice_;
    FormTextField* title_;
    QComboBox* link_ = nullptr;
    DateField* serviceDate_;
    FormTextField* odometer_;
    FormTextField* shop_;
    FormTextField* advisor_;
    DateField* dropOff_;
    DateField* pickup_;
    FormTextField* cost_;
    DateField* warrantyStart_;
    DateField* warrantyEnd_;
    FormNotesField* notes_;
    QWidget* attachments_;
    QVBoxLayout* attachmentsColumn_;
    QPushButton* attach_;
};

} // namespace ulvek
