#pragma once

#include <QLayout>
#include <QList>

namespace ulvek {

// Lays its items out in rows, left to right, starting a new row when the next item does not fit, with
// the same spacing between items and between rows. An item wider than the row gets the row's width (a
// wrapping text then wraps).
class FlowLayout : public QLayout {
public:
    FlowLayout(int spacing, QWidget* parent, Qt::Orientations expanding = {});
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    // The height the rows take in the rectangle's width; places the items there when asked to.
    int arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> items_;
    int spacing_;
    Qt::Orientations expanding_;
};

} // namespace ulvek
