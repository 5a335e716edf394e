#pragma once

#include "data/db/records.h"

#include <QFrame>
#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

class QLabel;

namespace ulvek {

class ElidedLabel;
class SectionTiles;

// Nickname, Color, Engine, Fuel, Transmission, Drive, Plate, VIN and Purchased, those that are set
// (an empty text still counts as set).
std::vector<std::pair<QString, QString>> carDetailPairs(const Vehicle& car);
// The first service of the category in the list, which the page keeps newest first.
std::optional<ServiceRecord> lastOfCategory(const std::vector<ServiceRecord>& services, const QString& category);

// The car's details as label-over-value pairs that wrap, or a hint to add them.
class CarHeader : public QFrame {
    Q_OBJECT

public:
    static QString emptyHint() { return QStringLiteral("Use the pencil icon to add engine, plate and other details."); }

    explicit CarHeader(QWidget* parent = nullptr);

    void setCar(const Vehicle& car);
    // The pairs shown, as label and value texts.
    const std::vector<std::pair<QString, QString>>& pairs() const { return pairs_; }
    QLabel* hint() const { return hint_; }

private:
    std::vector<std::pair<QString, QString>> pairs_;
    QWidget* flow_;
    QLabel* hint_;
};

// The last maintenance, repair and inspection, one tile each in its own colour.
class LastDoneRow : public QWidget {
    Q_OBJECT

public:
    explicit LastDoneRow(QWidget* parent = nullptr);

    void setServices(const std::vector<ServiceRecord>& services);
    void setNarrow(bool narrow);
    SectionTiles* tiles() const { return tiles_; }
    // The title and the date line shown in the tile of each category, in order.
    QStringList titles() const;
    QStringList detailLines() const;

private:
    SectionTiles* tiles_;
    QList<ElidedLabel*> titles_;
    QList<QLabel*> details_;
};

} // namespace ulvek
