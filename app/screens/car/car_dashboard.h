#pragma once

#include "data/care/due.h"
#include "data/db/records.h"
#include "screens/car/service_gauge.h"

#include <QDate>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QGridLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace ulvek {

class OdometerReadout;

// The entry each gauge shows: the smallest miles left among items with a mileage interval of at least
// 1; the smallest days left among items with a last and a next date. Ties go to the first in the list.
std::optional<DueInfo> nextByMiles(const std::vector<DueInfo>& due);
std::optional<DueInfo> nextByDays(const std::vector<DueInfo>& due);
// "1,250 mi", or "Overdue 300 mi" at 0 or less.
QString milesLeftText(qint64 milesLeft);
// "Overdue 12 d", "Today", "1 day", "45 days".
QString daysLeftText(qint64 daysLeft);
// The calendar days from lastDate's local date to nextDate, at least 1.
qint64 intervalDays(const DueInfo& info);
// The gauges' own thresholds: overdue at 0 left already, due soon up to the near value.
DueState gaugeState(qint64 left, qint64 nearValue);

GaugeReading milesGauge(const std::vector<DueInfo>& due);
GaugeReading daysGauge(const std::vector<DueInfo>& due);

// One warning light: lit in the colour of its state, or unlit without one.
struct LightSpec {
    char16_t glyph;
    QString label;
    std::optional<DueState> state;
    QString tooltip;

    bool operator==(const LightSpec&) const = default;
};
// The worst state of the items of one category, unknown ones ignored.
std::optional<DueState> worstOfCategory(const std::vector<DueInfo>& due, const QString& category);
// SERVICE, REPAIR (only when a repair item has a due state), INSPECTION and WARRANTY.
std::vector<LightSpec> warningLights(const std::vector<DueInfo>& due, const std::vector<ServiceRecord>& services,
                                     const QDate& today);

// A warning light: its icon and label in its colour, on a glow while overdue or due soon.
class WarningLightView : public QWidget {
    Q_OBJECT

public:
    explicit WarningLightView(QWidget* parent = nullptr);

    void setSpec(const LightSpec& spec);
    const LightSpec& spec() const { return spec_; }
    void setNarrow(bool narrow);
    QColor color() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LightSpec spec_{};
    bool narrow_ = false;
};

// The lights centred in lines that wrap, 28 apart, lines 8 apart.
class WarningLights : public QWidget {
    Q_OBJECT

public:
    explicit WarningLights(QWidget* parent = nullptr);

    void setLights(const std::vector<LightSpec>& lights, bool narrow);
    QList<WarningLightView*> views() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int arrange(int width, bool place);

    QList<WarningLightView*> views_;
};

// The instrument panel at the top of the car page: the two service gauges, the odometer with the way
// to update the mileage, and the warning lights. It shows what it is handed and keeps nothing.
class CarDashboard : public QWidget {
    Q_OBJECT

public:
    explicit CarDashboard(std::function<void()> updateMileage, QWidget* parent = nullptr);

    void setCar(const Vehicle& car, const std::vector<DueInfo>& due, const std::vector<ServiceRecord>& services,
                const QDate& today);
    void setNarrow(bool narrow);
    bool isNarrow() const { return narrow_; }

    ServiceGauge* milesGauge() const { return miles_; }
    ServiceGauge* daysGauge() const { return days_; }
    OdometerReadout* odometer() const { return odometer_; }
    // The wide layout's "Update mileage" and the narrow layout's pencil.
    QPushButton* updateButton() const { return update_; }
    QToolButton* editButton() const { return edit_; }
    WarningLights* lights() const { return lights_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void arrange();

    std::function<void()> updateMileage_;
    bool narrow_ = false;
    std::vector<LightSpec> lightSpecs_;
    QGridLayout* grid_;
    ServiceGauge* miles_;
    ServiceGauge* days_;
    QWidget* centre_;
    QLabel* heading_;
    OdometerReadout* odometer_;
    QPushButton* update_;
    QToolButton* edit_;
    QWidget* balance_;
    WarningLights* lights_;
};

} // namespace ulvek
