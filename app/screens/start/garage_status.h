#pragma once

#include "data/care/reminders.h"
#include "data/db/app_database.h"
#include "screens/start/reminders_panel.h"
#include "widgets/controls/card_parts.h"

#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QSpacerItem;

namespace ulvek {

class GlyphIcon;
class LayoutWatcher;

// What the status strip counts.
struct GarageCounts {
    int cars = 0;
    int overdue = 0;     // items, not mileage checks
    int dueSoon = 0;     // items, not mileage checks
    int updateMiles = 0; // mileage checks

    bool operator==(const GarageCounts&) const = default;
};
GarageCounts countGarage(std::size_t cars, const std::vector<Reminder>& reminders);

// One count of the strip: its value in a colour and its label. Narrow: the value above the label;
// wide: side by side on one baseline, 8 apart, with 18 on each side.
class Readout : public QWidget {
    Q_OBJECT

public:
    using Role = QColor Palette::*;

    explicit Readout(QString label, QWidget* parent = nullptr);

    void setValue(int value, Role color);
    void setNarrow(bool narrow);
    // The wide layout's room on each side, the gap between value and label, and the label's size,
    // smaller where the strip must fit a narrow window.
    void setWideFit(int side, int gap, int labelPixels);

    int value() const { return value_; }
    QString valueText() const { return QString::number(value_); }
    QString label() const { return label_; }
    Role colorRole() const { return color_; }
    QColor valueColor() const;
    QFont valueFont() const;
    QFont labelFont() const;
    // Where the value's and the label's text baselines lie (equal in the wide layout).
    qreal valueBaseline() const;
    qreal labelBaseline() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    int value_ = 0;
    Role color_ = &Palette::textFaint;
    bool narrow_ = false;
    int wideSide_ = 18;
    int wideGap_ = 8;
    int wideLabelPixels_ = 11;
};

// The rounded box of the strip, the one tap target.
class StatusBox : public TapSurface {
    Q_OBJECT

public:
    static constexpr int radius = 30;

    explicit StatusBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

struct GarageStatusOptions {
    // Opens a car chosen in the reminders panel; none leaves the panel only closing.
    CarPageFactory openCar;
    // Today, for the due states.
    Clock clock = DateTime::currentLocal;
};

// The strip under the start screen's carousel: the cars, the overdue and due-soon items and the cars
// whose mileage should be updated, from three watches that keep it current; a tap opens the
// reminders panel with the reminders it counted.
class GarageStatus : public QWidget {
    Q_OBJECT

public:
    using Options = GarageStatusOptions;

    explicit GarageStatus(AppDatabase& database, QWidget* parent = nullptr);
    GarageStatus(AppDatabase& database, Options options, QWidget* parent = nullptr);
    ~GarageStatus() override;

    GarageCounts counts() const { return counts_; }
    // What the counts were made from, in the panel's order.
    const std::vector<Reminder>& reminders() const { return reminders_; }
    // Whether all three watches have delivered at least once.
    bool hasAllData() const { return vehicles_ && schedules_ && services_; }
    bool isNarrow() const { return narrow_; }

    StatusBox* box() const { return box_; }
    // CARS, OVERDUE, DUE SOON, UPDATE MILES.
    const QList<Readout*>& readouts() const { return readouts_; }
    GlyphIcon* bell() const { return bell_; }
    QWidget* divider() const { return divider_; }
    // Wide layout only.
    QLabel* remindersLabel() const { return remindersLabel_; }

    // What a tap runs: the reminders panel over this screen with the reminders counted now.
    void openReminders();

signals:
    void countsChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followWindow();
    void applyLayout(bool narrow);
    // The wide strip within its width: its spacing shrinks first, then its labels.
    void fitWide();
    // Sets one step of that and gives the strip's width with it.
    int applyWideFit(double spacing, int labelPixels);
    void recount();

    AppDatabase& database_;
    Options options_;
    std::optional<std::vector<Vehicle>> vehicles_;
    std::optional<std::vector<ScheduleItem>> schedules_;
    std::optional<std::vector<ServiceRecord>> services_;
    Subscription vehiclesWatch_;
    Subscription schedulesWatch_;
    Subscription servicesWatch_;
    std::vector<Reminder> reminders_;
    GarageCounts counts_;

    QHBoxLayout* outer_;
    StatusBox* box_;
    QHBoxLayout* row_;
    QList<Readout*> readouts_;
    QWidget* divider_;
    GlyphIcon* bell_;
    QLabel* remindersLabel_;
    // The wide layout's gaps around the divider and before the label.
    QSpacerItem* beforeDivider_ = nullptr;
    QSpacerItem* afterDivider_ = nullptr;
    QSpacerItem* beforeLabel_ = nullptr;
    LayoutWatcher* watcher_ = nullptr;
    QPointer<QWidget> watchedWindow_;
    bool narrow_ = false;
    bool layoutApplied_ = false;
};

} // namespace ulvek
