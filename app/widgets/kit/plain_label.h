#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

namespace ulvek {

// A label that shows its text as it stands, never read as markup: what the user typed, what a service
// sent and the program's own texts alike. `role` picks its colour from the palette.
QLabel* plainLabel(const QString& text, const QFont& font, const QString& role, QWidget* parent = nullptr);
// The same in the program's font at a pixel size.
QLabel* plainLabel(const QString& text, int pixelSize, const QString& role, int weight = QFont::Normal);

} // namespace ulvek
