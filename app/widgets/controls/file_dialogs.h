#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

// The system dialogs that choose the backup and export files. Each is a function value made on first
// use as the system's own dialog; tests and other platforms replace it.

namespace ulvek {

// Asks for one file to open; gives its path, or none when the user cancelled.
using OpenFileDialog = std::function<QCoro::Task<std::optional<QString>>(QWidget* context)>;
// Asks where to save, starting with the suggested file name; gives the chosen path, or none when the
// user cancelled. Nothing is written: the caller writes the file there.
using SaveFileDialog = std::function<QCoro::Task<std::optional<QString>>(QWidget* context, QString suggestedName)>;

// "Choose an Ulvek backup", ZIP files.
OpenFileDialog& pickBackupFile();
// "Save a backup of your garage".
SaveFileDialog& saveBackupFile();
// "Save export".
SaveFileDialog& saveExport();

} // namespace ulvek
