#pragma once

#include "data/care/statistics.h"
#include "data/db/records.h"

#include <QDate>
#include <QFrame>
#include <QList>
#include <QWidget>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace ulvek {

class CarActions;
class ExpandableGroup;
class ListLine;
class SectionTiles;
class StatTile;

// Whole miles, halves away from zero.
qint64 roundMiles(double miles);
// The miles of this year's months among the statistics' twelve.
double milesThisYear(const MileageStats& stats, const QDate& today);
// "January 2026: 1,234 mi".
QString monthTooltip(const MonthMiles& month);

// Twelve months side by side, each a bar as high as its share of the busiest month; only the busiest
// carries its number.
class MonthBars : public QWidget {
    Q_OBJECT

public:
    static constexpr int areaHeight = 120;

    explicit MonthBars(QWidget* parent = nullptr);

    void setMonths(const std::vector<MonthMiles>& months);
    const std::vector<MonthMiles>& months() const { return months_; }
    // Where each column and its bar are drawn, and which columns carry their number.
    QRectF columnRect(int month) const;
    QRectF barRect(int month) const;
    bool showsNumber(int month) const;
    qreal barOpacity(int month) const;

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    double maximum() const;

    std::vector<MonthMiles> months_;
};

// One odometer observation: a fill-up, a service or a reading the user entered (which can be removed).
class ReadingTile : public QWidget {
    Q_OBJECT

public:
    ReadingTile(const MileagePoint& point, CarActions& actions, QWidget* parent = nullptr);

    ListLine* line() const { return line_; }
    // Only for an entered reading.
    QToolButton* removeButton() const { return remove_; }

private:
    ListLine* line_;
    QToolButton* remove_ = nullptr;
};

// The mileage history: miles a month, this year's miles and the number of readings, the month bars,
// the newest five readings and the older ones in a closed group.
class MileageHistory : public QWidget {
    Q_OBJECT

public:
    static QString hintText()
    {
        return QStringLiteral("Each time you update the mileage, log a service or a fill-up, the reading lands here. "
                              "After a few, you will see how much you drive each month.");
    }

    explicit MileageHistory(CarActions& actions, QWidget* parent = nullptr);

    void setHistory(const std::vector<OdometerReading>& readings, const std::vector<FuelEntry>& fills,
                    const std::vector<ServiceRecord>& services, const QDate& today);
    void setNarrow(bool narrow);

    const std::vector<MileagePoint>& points() const { return *points_; }
    QPushButton* addButton() const { return add_; }
    SectionTiles* tiles() const { return tiles_; }
    QList<StatTile*> stats() const { return stats_; }
    QFrame* barsCard() const { return barsCard_; }
    MonthBars* bars() const { return bars_; }
    QLabel* hint() const { return hint_; }
    QList<ReadingTile*> recentTiles() const;
    ExpandableGroup* olderGroup() const { return older_; }

private:
    CarActions& actions_;
    // Shared with the older readings' rows, made later, rather than copied for them.
    std::shared_ptr<const std::vector<MileagePoint>> points_ = std::make_shared<const std::vector<MileagePoint>>();
    QPushButton* add_;
    SectionTiles* tiles_;
    QList<StatTile*> stats_;
    QFrame* barsCard_;
    MonthBars* bars_;
    QLabel* hint_;
    QWidget* recent_;
    QVBoxLayout* recentColumn_;
    ExpandableGroup* older_;
};

} // namespace ulvek
