#pragma once

#include "data/care/due.h"
#include "themes.h"

#include <QColor>

class QWidget;

namespace ulvek {

// The one mapping from a due state to a colour: overdue bad, due soon warn, ok good, unknown textFaint.
QColor dueColor(const Palette& palette, DueState state);
// The same in the palette the widget paints with, so it follows the theme and any section tint.
QColor dueColor(const QWidget* context, DueState state);
// The `role` property value (see app_style.h) that paints a text in dueColor and keeps it following
// theme changes: "bad", "warn", "good" or "faint".
const char* dueRole(DueState state);

} // namespace ulvek
