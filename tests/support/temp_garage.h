#pragma once

#include "data/db/app_database.h"

#include <QTemporaryDir>
#include <memory>

namespace ulvek::test {

// A garage of its own in a fresh folder: "garage.sqlite" in a Documents folder with its temporary folder.
struct TempGarage {
    QTemporaryDir root;
    Locations locations{root.filePath(QStringLiteral("Documents")), root.filePath(QStringLiteral("AppData")),
                        root.path()};
    QString file() const { return locations.documents + QStringLiteral("/garage.sqlite"); }
    std::unique_ptr<AppDatabase> open(Clock clock = DateTime::currentLocal) const
    {
        return std::make_unique<AppDatabase>(AppDatabase::defaultConnection(locations), std::move(clock));
    }
};

} // namespace ulvek::test
