#pragma once

#include <QString>
#include <QtGlobal>
#include <span>

namespace ulvek {

// A built-in carmaker: the key a car stores in brand_id, and the name shown for it.
struct Brand {
    QString id;
    QString name;

    // White Montserrat at weight 650 with 2 pixels between letters, for a carmaker's name; defined with
    // the look (brand_style.h), so the list itself needs no drawing.
    struct TextStyle;
    static TextStyle textStyle(qreal pixelSize);

    bool operator==(const Brand&) const = default;
};

// The 15 carmakers, in the order the start screen shows them.
std::span<const Brand> brands();

} // namespace ulvek
