#pragma once

#include <QString>

namespace ulvek {

// Shows the file selected in the desktop's file manager, without opening it. Where no file manager
// answers, the file's folder is opened instead.
void showInFileManager(const QString& path);

} // namespace ulvek
