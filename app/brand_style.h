/*
 * Completes the type that brands.h only declares; calling textStyle needs this definition.
 */
#pragma once

#include "brands.h"

#include <QColor>
#include <QFont>

namespace ulvek {

struct Brand::TextStyle {
    QFont font;
    QColor color;
};

} // namespace ulvek
