#pragma once

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

class QScrollArea;

namespace ulvek {

// A column of many rows of known heights that makes widgets only for the rows in view of the scroll
// area it sits in (and a screen's height around them), so a list of thousands costs what a screenful
// does. Outside any scroll area every row is made; a hidden column makes none until it shows.
//
//     column->setRows(int(cards.size()), [&](int row) { return heightOf(cards[row]); },
//                     [&](int row) { return new Card(cards[row]); });
class LazyColumn : public QWidget {
    Q_OBJECT

public:
    using RowHeight = std::function<int(int row)>;
    using MakeRow = std::function<QWidget*(int row)>;

    explicit LazyColumn(int spacing = 0, QWidget* parent = nullptr);
    ~LazyColumn() override;

    // Replaces every row; the widgets made before are dropped.
    void setRows(int count, RowHeight height, MakeRow make);
    int rowCount() const { return int(tops_.size()); }
    // The rows that have a widget now, and the widget of one (none when it has none).
    QList<int> madeRows() const;
    QWidget* rowWidget(int row) const;
    // Where a row starts, in the column's coordinates.
    int rowTop(int row) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followScrollArea();
    void scheduleUpdate();
    void updateRows();
    int totalHeight() const;

    int spacing_;
    std::vector<int> tops_;
    std::vector<int> heights_;
    MakeRow make_;
    QHash<int, QWidget*> made_;
    QPointer<QScrollArea> area_;
    QTimer pending_;
};

} // namespace ulvek
