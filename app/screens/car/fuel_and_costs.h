#pragma once

#include "data/care/statistics.h"
#include "data/db/records.h"
#include "data/db/watches.h"

#include <QDate>
#include <QList>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ulvek {

class CarActions;
class ExpandableGroup;
class ListLine;
class SectionHeading;
class SectionTiles;
class StatTile;

// What one fill-up's line says: its title and subtitle in the wide and the narrow layout, and its miles
// per gallon at the end when it closes a measured stretch.
struct FuelLineText {
    QString title;
    QString subtitle;
};
FuelLineText fuelLineText(const FuelEntry& fill, bool narrow);
// "28.4 MPG" on a wide window, "28.4\nMPG" on a narrow one.
QString mpgText(double mpg, bool narrow);
// The price per gallon of the first fill-up in list order that has one.
std::optional<double> lastPricePerGallon(const std::vector<FuelEntry>& fills);

// One fill-up as a line; a tap opens it.
class FuelTile : public QWidget {
    Q_OBJECT

public:
    FuelTile(const FuelEntry& fill, std::optional<double> mpg, bool narrow, CarActions& actions,
             QWidget* parent = nullptr);

    ListLine* line() const { return line_; }
    // None without miles per gallon.
    QLabel* mpgLabel() const { return mpg_; }

private:
    ListLine* line_;
    QLabel* mpg_ = nullptr;
};

// Spending this year and all time, average MPG and the last price, then the newest five fill-ups and
// the older ones in a closed group. An electric car shows only the spending.
class FuelAndCosts : public QWidget {
    Q_OBJECT

public:
    explicit FuelAndCosts(CarActions& actions, QWidget* parent = nullptr);

    // Both lists are kept as they are shared, never copied.
    void setHistory(Shared<std::vector<FuelEntry>> fills, Shared<std::vector<ServiceRecord>> services, bool electric,
                    const QDate& today);
    void setNarrow(bool narrow);

    SectionHeading* heading() const { return heading_; }
    QPushButton* logButton() const { return log_; }
    SectionTiles* tiles() const { return tiles_; }
    QList<StatTile*> stats() const;
    QLabel* hint() const { return hint_; }
    QList<FuelTile*> recentTiles() const;
    ExpandableGroup* olderGroup() const { return older_; }

private:
    void rebuild();

    CarActions& actions_;
    Shared<std::vector<FuelEntry>> fills_ = std::make_shared<const std::vector<FuelEntry>>();
    Shared<std::vector<ServiceRecord>> services_ = std::make_shared<const std::vector<ServiceRecord>>();
    bool electric_ = false;
    QDate today_;
    bool narrow_ = false;

    QWidget* headingBox_;
    SectionHeading* heading_ = nullptr;
    QPushButton* log_;
    SectionTiles* tiles_;
    QLabel* hint_;
    QWidget* recent_;
    QVBoxLayout* recentColumn_;
    ExpandableGroup* older_;
};

} // namespace ulvek
