#pragma once

#include "brands.h"
#include "data/db/records.h"
#include "data/lookup/vehicle_lookup.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ulvek {

class BusySpinner;
class ExpandableGroup;

// A recall's title from its component: "Recall" when empty, else lower case with ": " after every
// colon and the first letter upper case ("AIR BAGS:FRONTAL" gives "Air bags: frontal").
QString recallTitle(const QString& component);
// Its report date and "Recall " + its campaign number, those present, joined; none with neither.
std::optional<QString> recallSubtitle(const Recall& recall);
// The summary line under the button for no result, none found, or a list.
QString recallsSummary(const std::optional<RecallResult>& result);

struct RecallSection {
    QString heading;
    QString text;

    bool operator==(const RecallSection&) const = default;
};
// What an opened recall shows: the "Important" notes first, then what's wrong, what could happen and
// the fix, each only when it has a text.
std::vector<RecallSection> recallSections(const Recall& recall);

// Where the link under a list of recalls goes and the domain its label names.
struct RecallsPage {
    QUrl address;
    QString domain;

    static RecallsPage fromBuildSettings();
};

// The "SAFETY RECALLS" card: asks NHTSA for the recalls of the car's model and year only when its button
// is pressed and lists them. The answer lives as long as the card.
class RecallsCard : public QFrame {
    Q_OBJECT

public:
    using OpenLink = std::function<void(const QUrl&)>;
    // The look-up the button runs: make, model, VIN and year in, the recalls out.
    using CheckRecalls = std::function<QCoro::Task<RecallResult>(QString make, QString model,
                                                                 std::optional<QString> vin, std::optional<int> year)>;
    static CheckRecalls checkWith(VehicleLookup& lookup);

    static QString failureMessage() { return QStringLiteral("Couldn't check for recalls. Please try again."); }

    RecallsCard(CheckRecalls checkRecalls, RecallsPage page, OpenLink openLink, QWidget* parent = nullptr);

    // New car data keeps what the card shows.
    void setCar(const Vehicle& car, const Brand& brand);
    void setNarrow(bool narrow);

    // One check, as the button runs it; a second one while it runs does nothing.
    QCoro::Task<> check();

    bool isChecking() const { return checking_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<RecallResult>& result() const { return result_; }

    QPushButton* button() const { return button_; }
    BusySpinner* spinner() const { return spinner_; }
    QLabel* summary() const { return summary_; }
    QLabel* errorText() const { return errorText_; }
    QLabel* note() const { return note_; }
    const QList<ExpandableGroup*>& tiles() const { return tiles_; }
    QLabel* footnote() const { return footnote_; }
    QPushButton* linkButton() const { return link_; }

signals:
    // A check has ended, with an answer or a failure.
    void checked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void redraw();
    void placeSpinner();

    CheckRecalls checkRecalls_;
    RecallsPage page_;
    OpenLink openLink_;
    Vehicle car_;
    Brand brand_;
    bool narrow_ = false;
    bool checking_ = false;
    std::optional<QString> error_;
    std::optional<RecallResult> result_;

    QVBoxLayout* column_;
    QWidget* header_;
    QPushButton* button_;
    BusySpinner* spinner_;
    QLabel* summary_;
    QWidget* errorRow_;
    QLabel* errorText_;
    QLabel* note_;
    QWidget* tileBox_;
    QVBoxLayout* tileColumn_;
    QList<ExpandableGroup*> tiles_;
    QWidget* footRow_;
    QLabel* footnote_;
    QPushButton* link_;
};

} // namespace ulvek
