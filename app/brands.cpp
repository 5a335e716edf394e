/*
 * Keeps the carmakers in one static array, built on the first call, and hands out a read-only view
 * that needs no copying and stays valid while the program runs.
 */
#include "brands.h"

#include <array>

namespace ulvek {

std::span<const Brand> brands()
{
    // The size must match the entries: one too many does not compile, one too few leaves a Brand
    // with empty strings at the end.
    static const std::array<Brand, 15> list = {{
        {QStringLiteral("toyota"), QStringLiteral("TOYOTA")},
        {QStringLiteral("honda"), QStringLiteral("HONDA")},
        {QStringLiteral("ford"), QStringLiteral("Ford")},
        {QStringLiteral("chevrolet"), QStringLiteral("CHEVROLET")},
        {QStringLiteral("nissan"), QStringLiteral("NISSAN")},
        {QStringLiteral("hyundai"), QStringLiteral("HYUNDAI")},
        {QStringLiteral("kia"), QStringLiteral("KIA")},
        {QStringLiteral("subaru"), QStringLiteral("SUBARU")},
        {QStringLiteral("mazda"), QStringLiteral("MAZDA")},
        {QStringLiteral("bmw"), QStringLiteral("BMW")},
        {QStringLiteral("mercedes"), QStringLiteral("Mercedes-Benz")},
        {QStringLiteral("volkswagen"), QStringLiteral("Volkswagen")},
        {QStringLiteral("lexus"), QStringLiteral("LEXUS")},
        {QStringLiteral("tesla"), QStringLiteral("TESLA")},
        {QStringLiteral("jeep"), QStringLiteral("Jeep")},
    }};
    return list;
}

} // namespace ulvek
