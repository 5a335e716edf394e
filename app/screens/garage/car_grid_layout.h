#pragma once

#include <QLayout>
#include <QList>

namespace ulvek {

// The cards in rows of equal columns, each card 376 high, 20 apart both ways.
class CarGridLayout : public QLayout {
public:
    static constexpr int maxCardWidth = 420;
    static constexpr int cardHeight = 376;
    static constexpr int gap = 20;

    explicit CarGridLayout(QWidget* parent = nullptr);
    ~CarGridLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;
    // Puts the widgets in this order; ones not in the layout are added.
    void setOrder(const QList<QWidget*>& widgets);

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    int arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> items_;
};

} // namespace ulvek
