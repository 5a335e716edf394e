/*
 * Pins the exact text that the formatting functions give for plain numbers, dollars, miles, car
 * titles and dates. The number tests walk tables of inputs and expected texts, so a new case is
 * one more row there. The date tests pass either a moment or a bare QDate and expect the same
 * style of text from both. Extreme, non-finite and invalid inputs count as ordinary cases: they
 * must give a text, which may be empty, rather than fail.
 */
#include "data/care/text_formats.h"
#include "support/printers.h"

#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace ulvek;

namespace {

// Converts to UTF-8 bytes, which gtest can print on a mismatch. An expected text such as "∞"
// therefore matches only while this source is compiled as UTF-8 as well.
std::string s(const QString& text)
{
    return text.toStdString();
}

// The nickname is set on each car built here, so a title that let it in would fail every
// comparison in the title test, not just one.
Vehicle car(std::optional<qint64> year, QString model, std::optional<QString> trim)
{
    Vehicle v;
    v.model = std::move(model);
    v.year = year;
    v.trim = std::move(trim);
    v.nickname = QStringLiteral("Blue");
    return v;
}

} // namespace

// The rounding has to work on the shortest decimal text of the number, not on its stored binary
// value. For example, 1.005 is stored slightly below 1.005, so rounding the stored value would
// give 1.00, while rounding the written digits gives 1.01.
TEST(FormatFixed, RoundsHalfAwayFromZeroOnTheNumberAsWritten)
{
    const struct {
        double value;
        // Digits after the point. Zero drops the point as well, so 0.5 gives "1" and not "1.".
        int decimals;
        const char* text;
    } cases[] = {
        {0.0, 2, "0.00"},
        {-0.0, 2, "0.00"},
        {12.5, 2, "12.50"},
        {0.125, 2, "0.13"},   // an exact binary tie
        {-0.125, 2, "-0.13"}, // away from zero, not up
        {2.675, 2, "2.68"},   // stored as 2.67499999..., written 2.675
        {1.005, 2, "1.01"},
        {0.5, 0, "1"},
        {-0.5, 0, "-1"},
        {2.5, 0, "3"},       // no banker's rounding
        {9.995, 2, "10.00"}, // the carry runs into a new digit
        {999.9996, 3, "1000.000"},
        {0.0004, 3, "0.000"},
        {-0.0004, 3, "0.000"}, // rounds to zero: no minus sign
        {1234567.891, 1, "1234567.9"},
        {1e-300, 2, "0.00"},
        {0.1 + 0.2, 2, "0.30"},
        {12.0, -3, "12"}, // a negative count of decimals means none
    };
    for (const auto& c : cases)
        EXPECT_EQ(s(formatFixed(c.value, c.decimals)), c.text) << c.value << " to " << c.decimals;
}

TEST(FormatFixed, ExtremesGiveTextsNotCrashes)
{
    const QString largest = formatFixed(std::numeric_limits<double>::max(), 2);
    // The largest double is about 1.8e308, which has 309 digits before the point; the point and
    // two decimals add the other 3.
    EXPECT_EQ(largest.size(), 309 + 3);
    // These 17 digits are the shortest that read back as the same double. The places after them
    // are filled with zeros, not with the digits of the exact binary value.
    EXPECT_TRUE(largest.startsWith(QStringLiteral("17976931348623157"))) << s(largest);
    EXPECT_TRUE(largest.endsWith(QStringLiteral("000.00")));
    // The smallest double is about 4.9e-324, so its first nonzero digit lies far beyond the 30
    // decimals asked for.
    EXPECT_EQ(s(formatFixed(std::numeric_limits<double>::denorm_min(), 30)), "0." + std::string(30, '0'));
    EXPECT_EQ(s(formatFixed(std::nan(""), 2)), "NaN");
    EXPECT_EQ(s(formatFixed(std::numeric_limits<double>::infinity(), 2)), "∞");
    EXPECT_EQ(s(formatFixed(-std::numeric_limits<double>::infinity(), 2)), "-∞");
}

// Rounding comes before both grouping and the sign: 999.995 becomes 1000.00 first and so gains a
// comma, and -0.001 becomes zero first and so loses its minus.
TEST(FormatMoney, GroupsThousandsAndPutsTheSignBeforeTheDollar)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "$0.00"},           {12.5, "$12.50"},        {999.99, "$999.99"},
        {999.995, "$1,000.00"}, {1234.56, "$1,234.56"},  {-1234567, "-$1,234,567.00"},
        {-0.001, "$0.00"},      {100000, "$100,000.00"}, {std::numeric_limits<double>::infinity(), "$∞"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s(formatMoney(c.value)), c.text) << c.value;
}

// The smallest qint64 is the hard case. Its magnitude is one more than the largest qint64, so
// negating it to group the digits would overflow. The minus sign must not count as a digit either,
// or -950 style values would be grouped wrongly.
TEST(FormatMiles, GroupsTheDigitsOfAnyWholeNumber)
{
    const struct {
        qint64 miles;
        const char* text;
    } cases[] = {
        {0, "0 mi"},
        {5, "5 mi"},
        {-5, "-5 mi"},
        {950, "950 mi"},
        {999, "999 mi"},
        {1000, "1,000 mi"},
        {-1200, "-1,200 mi"},
        {12345, "12,345 mi"},
        {123456, "123,456 mi"},
        {1234567, "1,234,567 mi"},
        {std::numeric_limits<qint64>::max(), "9,223,372,036,854,775,807 mi"},
        {std::numeric_limits<qint64>::min(), "-9,223,372,036,854,775,808 mi"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s(formatMiles(c.miles)), c.text) << c.miles;
}

// Missing parts take their separating blank with them. A trim that is present but empty must read
// the same as no trim at all.
TEST(CarTitle, JoinsYearModelAndTrimButNeverTheNickname)
{
    EXPECT_EQ(s(carTitle(car(2019, QStringLiteral("Corolla"), QStringLiteral("LE")))), "2019 Corolla LE");
    EXPECT_EQ(s(carTitle(car(std::nullopt, QStringLiteral("Corolla"), std::nullopt))), "Corolla");
    EXPECT_EQ(s(carTitle(car(2019, QStringLiteral("Corolla"), std::nullopt))), "2019 Corolla");
    EXPECT_EQ(s(carTitle(car(std::nullopt, QStringLiteral("Model 3"), QStringLiteral("Long Range")))),
              "Model 3 Long Range");
    // An empty trim leaves no trailing blank.
    EXPECT_EQ(s(carTitle(car(2020, QStringLiteral("Civic"), QString()))), "2020 Civic");
}

TEST(IsoAndLongDate, UseTheLocalCalendarDate)
{
    EXPECT_EQ(s(isoDate(localAt(2025, 3, 5))), "2025-03-05");
    // ISO years are padded to at least four digits, so 987 becomes 0987, but a longer year such as
    // 12345 is not cut. The long form below leaves the year unpadded.
    EXPECT_EQ(s(isoDate(localAt(987, 6, 1))), "0987-06-01");
    EXPECT_EQ(s(isoDate(QDate(12, 11, 10))), "0012-11-10");
    EXPECT_EQ(s(isoDate(QDate(9999, 12, 31))), "9999-12-31");
    EXPECT_EQ(s(isoDate(QDate(12345, 1, 2))), "12345-01-02");
    EXPECT_EQ(s(longDate(localAt(2024, 1, 5))), "Jan 5, 2024");
    EXPECT_EQ(s(longDate(QDate(2023, 12, 25))), "Dec 25, 2023");
    EXPECT_EQ(s(longDate(QDate(1, 1, 1))), "Jan 1, 1");

    // Just before midnight local time is still that day, though it is the next day in UTC, and a UTC
    // moment shows its local date too.
    const DateTime lateEvening = localAt(2024, 7, 4, 23, 30);
    EXPECT_EQ(s(isoDate(lateEvening)), "2024-07-04");
    // This is the same instant as above, marked as UTC. The date must be taken after converting to
    // local time, so the mark makes no difference.
    EXPECT_EQ(s(isoDate(DateTime::utc(lateEvening.msSinceEpoch))), "2024-07-04");
    EXPECT_EQ(s(longDate(lateEvening)), "Jul 4, 2024");
}

// March, May and December are used because their German short names differ from the English ones,
// so a formatter that followed the default locale would be caught.
TEST(IsoAndLongDate, MonthNamesIgnoreTheSystemLanguage)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString march = longDate(QDate(2024, 3, 9));
    const QString may = longDate(QDate(2024, 5, 1));
    const QString december = longDate(QDate(2024, 12, 31));
    // The default locale belongs to the whole process. It is restored before the first
    // expectation, so later tests do not inherit German.
    QLocale::setDefault(saved);
    EXPECT_EQ(s(march), "Mar 9, 2024");
    EXPECT_EQ(s(may), "May 1, 2024");
    EXPECT_EQ(s(december), "Dec 31, 2024");
    for (int month = 1; month <= 12; ++month)
        EXPECT_EQ(shortMonthName(month).size(), 3) << month;
    // Month numbers run from 1 to 12; the neighbours on both sides give an empty text instead of
    // reading past the names.
    EXPECT_TRUE(shortMonthName(0).isEmpty());
    EXPECT_TRUE(shortMonthName(13).isEmpty());
}

TEST(IsoAndLongDate, AMomentBeyondTheCalendarGivesNoText)
{
    // This many milliseconds before 1970 is roughly 292 million years, which the date functions
    // must answer with an empty text, just as they do for an invalid QDate.
    const DateTime unshowable = DateTime::local(std::numeric_limits<qint64>::min());
    EXPECT_TRUE(isoDate(unshowable).isEmpty());
    EXPECT_TRUE(longDate(unshowable).isEmpty());
    EXPECT_TRUE(isoDate(QDate()).isEmpty());
    EXPECT_TRUE(longDate(QDate()).isEmpty());
}
