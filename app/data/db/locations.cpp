#include "data/db/locations.h"

#include <QStandardPaths>
#ifdef Q_OS_WIN
#include "platform/windows/known_folders.h"
#endif

namespace ulvek {

Locations Locations::standard()
{
#ifdef Q_OS_WIN
    // The known folders themselves: Qt's application-data location is the local one, not the roaming.
    return {QString::fromStdString(windows::documentsFolder()), QString::fromStdString(windows::roamingAppDataFolder()),
            QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
#else
    return {QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
            QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
#endif
}

} // namespace ulvek
