/*
 * Takes the documents, shared data and temporary folders, in that order, from the platform's
 * standard writable places.
 */
#include "platform/locations.h"

#include <QStandardPaths>

namespace ulvek {

Locations Locations::standard()
{
    return {QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
            QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
}

} // namespace ulvek
