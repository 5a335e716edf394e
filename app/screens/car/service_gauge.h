#pragma once

#include "data/care/due.h"
#include "themes.h"

#include <QPixmap>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <optional>

namespace ulvek {

// Where a gauge's needle stands, 0 to 1: 0.05 with less than 1 left; 0.1 to 0.25 up to the near value;
// above it 0.25 plus the rest of the dial in proportion to what is left of the interval beyond the
// near value (1 with a whole interval or more left).
double gaugeFraction(qint64 interval, qint64 left, qint64 nearValue);
// The angle of a fraction on the dial in degrees, clockwise from the right with y growing downwards:
// 0 at the lower left (150), 0.5 straight up (270), 1 at the lower right (390).
double gaugeAngle(double fraction);
// The point at a radius on a fraction's angle around the centre.
QPointF gaugePoint(const QPointF& centre, double radius, double fraction);

// What one gauge shows.
struct GaugeReading {
    QString label;
    std::optional<double> fraction; // none: a faded dial without needle
    QString value;
    std::optional<QString> caption;
    std::optional<DueState> state;

    bool operator==(const GaugeReading&) const = default;
};

// One round dial with its three bands, ticks, needle and hub, and the value, label and caption under
// the hub.
class ServiceGauge : public QWidget {
    Q_OBJECT

public:
    static constexpr int gaugeHeight = 190;
    static QString noCaptionText() { return QStringLiteral("Set up Upcoming services"); }

    explicit ServiceGauge(QWidget* parent = nullptr);

    void setReading(const GaugeReading& reading);
    const GaugeReading& reading() const { return reading_; }
    // The phone layout spaces the label less and draws the needle without its halo.
    void setNarrow(bool narrow);
    bool glow() const { return !narrow_; }

    // The dial's centre and radius at the current width.
    QPointF centre() const;
    double radius() const;
    // The needle's colour: the due colour of the state, of unknown without one.
    QColor needleColor() const;
    // The caption as drawn.
    QString shownCaption() const;

    QSize sizeHint() const override { return {190, gaugeHeight}; }
    QSize minimumSizeHint() const override { return {120, gaugeHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The parts that stay the same while only the needle moves.
    QPixmap dial() const;

    GaugeReading reading_;
    bool narrow_ = false;
};

} // namespace ulvek
