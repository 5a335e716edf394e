#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

namespace ulvek {

// The miles padded on the left with "0" to six characters: 42 gives "000042"; a longer number shows
// whole.
QString odometerDigits(qint64 miles);

// A car's mileage drawn like its odometer: the digits in the accent on a black plate with a textGhost
// rim, then "mi" in textMuted. Under a section tint the digits take the section's colour.
class OdometerReadout : public QWidget {
    Q_OBJECT

public:
    static constexpr int digitsPixelSize = 24;
    static constexpr qreal digitsLetterSpacing = 3;
    static constexpr int unitGap = 6;
    static constexpr int radius = 6;
    static constexpr int horizontalPadding = 10;
    static constexpr int verticalPadding = 4;

    explicit OdometerReadout(qint64 miles = 0, QWidget* parent = nullptr);

    qint64 miles() const { return miles_; }
    void setMiles(qint64 miles);
    QString digits() const { return odometerDigits(miles_); }

    // Consolas, else Menlo, Roboto Mono or any monospace face: figures of one width.
    static QFont digitsFont();
    QFont unitFont() const;

    // Where the digits and the unit are drawn, in the readout's coordinates.
    QRectF digitsRect() const;
    QRectF unitRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    qint64 miles_;
};

} // namespace ulvek
