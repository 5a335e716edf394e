#pragma once

#include "data/db/app_database.h"

#include <QTemporaryDir>
#include <memory>

namespace ulvek::test {

// SQLite's temporary folder belongs to the process and is set by its first connection, so every garage
// of a test program names this one, which outlives them all: SQLite on Windows does not pass over a
// folder that is gone, as the first garage's would be by a later test.
inline QString programTemporaryFolder()
{
    static const QTemporaryDir folder;
    return folder.path();
}

// A garage of its own in a fresh folder: "garage.sqlite" in a Documents folder with its temporary folder.
struct TempGarage {
    QTemporaryDir root;
    Locations locations{root.filePath(QStringLiteral("Documents")), root.filePath(QStringLiteral("AppData")),
                        root.path()};
    QString file() const { return locations.documents + QStringLiteral("/garage.sqlite"); }
    std::unique_ptr<AppDatabase> open(Clock clock = DateTime::currentLocal) const
    {
        DatabaseConnection connection = AppDatabase::defaultConnection(locations);
        connection.temporaryDirectory = [] { return programTemporaryFolder(); };
        return std::make_unique<AppDatabase>(std::move(connection), std::move(clock));
    }
};

} // namespace ulvek::test
