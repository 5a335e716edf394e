#include "data/care/text_formats.h"

#include "data/care/care_math.h"

#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace ulvek {

namespace {

// Adds one to a text of decimal digits: "129" gives "130", "99" gives "100".
void incrementDigits(std::string& digits)
{
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

} // namespace

QString formatFixed(double value, int decimals)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("∞") : QStringLiteral("-∞");
    // More than 30 decimals would only show the noise of the binary fraction.
    decimals = std::clamp(decimals, 0, 30);

    // The shortest decimal form that reads back as the same double: the number the user typed or the
    // report computed, not the binary fraction that stands in for it (2.675 is stored as 2.67499999...).
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const std::string form(buffer, written.ptr);
    const auto e = form.find('e');
    std::string digits;
    for (std::size_t i = 0; i < e; ++i)
        if (form[i] != '.')
            digits += form[i];
    const int exponent = std::atoi(form.c_str() + e + 1);

    // The value is 0.<digits> × 10^(exponent + 1); keep the digits down to the last decimal.
    const int keep = exponent + 1 + decimals;
    std::string scaled; // value × 10^decimals, rounded, as whole digits
    if (keep >= 0) {
        scaled = digits.substr(0, std::min<std::size_t>(keep, digits.size()));
        scaled.resize(keep, '0');
        if (std::size_t(keep) < digits.size() && digits[keep] >= '5')
            incrementDigits(scaled);
    }
    const auto firstNonZero = scaled.find_first_not_of('0');
    scaled.erase(0, std::min(firstNonZero, scaled.size()));
    const bool zero = scaled.empty();
    if (scaled.size() < std::size_t(decimals) + 1)
        scaled.insert(0, decimals + 1 - scaled.size(), '0');
    if (decimals > 0)
        scaled.insert(scaled.size() - decimals, 1, '.');
    if (value < 0 && !zero)
        scaled.insert(0, 1, '-');
    return QString::fromLatin1(scaled.data(), qsizetype(scaled.size()));
}

QString groupThousands(const QString& digits)
{
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += QLatin1Char(',');
        grouped += digits[i];
    }
    return grouped;
}

QString formatMiles(qint64 miles)
{
    // The magnitude as unsigned, so the most negative value has one too.
    const quint64 magnitude = miles < 0 ? 0 - quint64(miles) : quint64(miles);
    const QString text = groupThousands(QString::number(magnitude)) + QStringLiteral(" mi");
    return miles < 0 ? QLatin1Char('-') + text : text;
}

QString formatMoney(double amount)
{
    QString fixed = formatFixed(amount, 2);
    const bool negative = fixed.startsWith(QLatin1Char('-'));
    if (negative)
        fixed.remove(0, 1);
    const qsizetype point = fixed.indexOf(QLatin1Char('.'));
    if (point > 0)
        fixed = groupThousands(fixed.left(point)) + fixed.mid(point);
    return (negative ? QStringLiteral("-$") : QStringLiteral("$")) + fixed;
}

QString carTitle(const Vehicle& car)
{
    QStringList parts;
    if (car.year)
        parts << QString::number(*car.year);
    parts << car.model;
    if (car.trim && !car.trim->isEmpty())
        parts << *car.trim;
    return parts.join(QLatin1Char(' '));
}

QString isoDate(QDate date)
{
    if (!date.isValid())
        return {};
    const qint64 year = date.year();
    const QString yearText = QString::number(std::abs(year)).rightJustified(4, QLatin1Char('0'));
    const auto two = [](int n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); };
    return (year < 0 ? QStringLiteral("-") : QString()) + yearText + QLatin1Char('-') + two(date.month()) +
        QLatin1Char('-') + two(date.day());
}

QString isoDate(const DateTime& moment)
{
    return isoDate(localDate(moment));
}

QString shortMonthName(int month)
{
    static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (month < 1 || month > 12)
        return {};
    return QString::fromLatin1(names[month - 1]);
}

QString longDate(QDate date)
{
    if (!date.isValid())
        return {};
    return shortMonthName(date.month()) + QLatin1Char(' ') + QString::number(date.day()) + QStringLiteral(", ") +
        QString::number(date.year());
}

QString longDate(const DateTime& moment)
{
    return longDate(localDate(moment));
}

} // namespace ulvek
