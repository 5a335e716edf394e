#pragma once

#include "data/care/due.h"
#include "data/db/records.h"
#include "screens/garage/move_menu.h"
#include "themes.h"
#include "widgets/controls/card_parts.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <vector>

class QBoxLayout;
class QLabel;
class QPainter;

namespace ulvek {

class OdometerReadout;
class Tag;
class WarningLight;

// The card of one car: its picture band (glow, car, nickname, move menu), title and details, the
// next service, the warning chips and the odometer. A tap anywhere else opens the car.
class VehicleCard : public TapSurface {
    Q_OBJECT

public:
    static constexpr int radius = 20;
    static constexpr int bandHeight = 132;

    VehicleCard(MoveMenu::MoveAction move, QWidget* parent = nullptr);

    // Shows the car at its place among count cars, with its due list; the card is updated in place.
    void setCar(const Vehicle& car, int index, int count, std::vector<DueInfo> due);
    void setNarrow(bool narrow);

    const Vehicle& car() const { return car_; }
    int index() const { return index_; }
    int count() const { return count_; }
    const std::vector<DueInfo>& dueList() const { return due_; }
    bool isNarrow() const { return narrow_; }

    ElidedLabel* titleLabel() const { return title_; }
    // Hidden when the car has none of the four details.
    ElidedLabel* specsLabel() const { return specs_; }
    QLabel* nextServiceHeading() const { return nextHeading_; }
    // Shown when there is a next service.
    ElidedLabel* nextTitleLabel() const { return nextTitle_; }
    ElidedLabel* nextSummaryLabel() const { return nextSummary_; }
    // Shown when there is none.
    QLabel* nothingLabel() const { return nothing_; }
    const QList<WarningLight*>& lights() const { return lights_; }
    OdometerReadout* odometer() const { return odometer_; }
    // Hidden without a nickname.
    Tag* tag() const { return tag_; }
    // Hidden when the carmaker has only this car.
    MoveMenu* moveButton() const { return moveButton_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Between the chips and the odometer: side by side, or the chips stacked above it.
    static constexpr int sideGap = 12;
    static constexpr int stackGap = 6;

    void placeBand();
    void arrangeBottom();
    void paintBand(QPainter& painter, const Palette& palette);

    Vehicle car_;
    int index_ = 0;
    int count_ = 1;
    std::vector<DueInfo> due_;
    bool narrow_ = false;

    ElidedLabel* title_;
    ElidedLabel* specs_;
    QWidget* specsGap_;
    QLabel* nextHeading_;
    ElidedLabel* nextTitle_;
    ElidedLabel* nextSummary_;
    QLabel* nothing_;
    QBoxLayout* bottom_;
    QWidget* lightsBox_;
    QList<WarningLight*> lights_;
    OdometerReadout* odometer_;
    Tag* tag_;
    MoveMenu* moveButton_;

    // The glow under the band's accent line, painted once per width and colour.
    QImage glow_;
    QRectF glowRect_;
    QString glowKey_;
};

} // namespace ulvek
