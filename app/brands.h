#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <span>

namespace ulvek {

// A built-in carmaker: the key a car stores in brand_id, and the name shown for it.
struct Brand {
    QString id;
    QString name;

    struct TextStyle {
        QFont font;
        QColor color;
    };
    // White Montserrat at weight 650 with 2 pixels between letters, for a carmaker's name.
    static TextStyle textStyle(qreal pixelSize);

    bool operator==(const Brand&) const = default;
};

// The 15 carmakers, in the order the start screen shows them.
std::span<const Brand> brands();

} // namespace ulvek
