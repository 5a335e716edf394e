#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

namespace ulvek {

// The car's nickname between double quotation marks on a dark chip.
class Tag : public QWidget {
    Q_OBJECT

public:
    explicit Tag(QWidget* parent = nullptr);

    void setNickname(const QString& nickname);
    QString text() const { return text_; }
    // What is drawn at the current width, cut with an ellipsis when it does not fit.
    QString shownText() const;
    QFont textFont() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

} // namespace ulvek
