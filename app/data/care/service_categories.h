#pragma once

#include <QString>
#include <QStringList>

namespace ulvek {

// The categories a service or a schedule item is filed under, in the order they are offered.
inline const QStringList& serviceCategories()
{
    static const QStringList categories{QStringLiteral("Maintenance"), QStringLiteral("Repair"),
                                        QStringLiteral("Inspection"), QStringLiteral("Other")};
    return categories;
}

} // namespace ulvek
