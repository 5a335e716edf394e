/*
 * Pins the carmaker list (its length, both ends and its lower-case ids) and the text style that
 * carmaker names are drawn in.
 */
#include "brand_style.h"
#include "brands.h"

#include <gtest/gtest.h>
#include <set>

using namespace ulvek;

TEST(Brands, FifteenCarmakersInCarouselOrderWithDistinctKeys)
{
    const auto list = brands();
    // An assertion, since front() and back() below need a list that is not empty.
    ASSERT_EQ(list.size(), 15u);
    EXPECT_EQ(list.front(), (Brand{QStringLiteral("toyota"), QStringLiteral("TOYOTA")}));
    EXPECT_EQ(list.back(), (Brand{QStringLiteral("jeep"), QStringLiteral("Jeep")}));
    std::set<QString> keys;
    for (const Brand& brand : list) {
        keys.insert(brand.id);
        EXPECT_EQ(brand.id, brand.id.toLower());
    }
    // The set drops duplicates, so 15 entries left means that no two carmakers share an id.
    EXPECT_EQ(keys.size(), 15u);
    const auto mercedes = std::find_if(list.begin(), list.end(), [](const Brand& b) { return b.id == "mercedes"; });
    ASSERT_NE(mercedes, list.end());
    EXPECT_EQ(mercedes->name, QStringLiteral("Mercedes-Benz"));
}

TEST(Brands, NameStyle)
{
    const Brand::TextStyle style = Brand::textStyle(18);
    EXPECT_EQ(style.font.family(), QStringLiteral("Montserrat"));
    EXPECT_EQ(style.font.pixelSize(), 18);
    EXPECT_EQ(int(style.font.weight()), 650);
    EXPECT_EQ(style.font.letterSpacing(), 2.0);
    EXPECT_EQ(style.color, QColor(Qt::white));
}
