#pragma once

#include <QString>

namespace ulvek {

// The folders the application keeps its files in. An empty path means the folder could not be found.
struct Locations {
    QString documents;
    QString appData;
    QString temp;

    // The user's folders as the system names them.
    static Locations standard();
};

} // namespace ulvek
