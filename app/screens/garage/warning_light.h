#pragma once

#include "themes.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace ulvek {

// A warning chip: a warning triangle and a text, in one due colour on that colour at 15 %.
class WarningLight : public QWidget {
    Q_OBJECT

public:
    using Role = QColor Palette::*;

    WarningLight(QString text, Role color, QWidget* parent = nullptr);

    QString text() const { return text_; }
    Role colorRole() const { return color_; }
    QColor color() const;
    QFont textFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Role color_;
};

} // namespace ulvek
