/*
 * Converts between epoch milliseconds, Qt date-times and ISO 8601 text, with one process-wide
 * choice of what "local" means. The local conversions take the pinned zone if there is one and the
 * system's zone otherwise, so pinning changes the result of later calls, including how text
 * without an offset is read. Both public parsers share one routine, which yields the date as
 * written and the moment it denotes; malformed text ends in a FormatError.
 */
#include "data/db/date_time.h"

#include "data/db/errors.h"

#include <QRegularExpression>
#include <mutex>

namespace ulvek {

namespace {

struct LocalZone {
    std::mutex mutex;
    std::optional<QTimeZone> pinned;
};

// Built on first use, which C++ makes thread-safe; the mutex then guards each read and write of
// the pinned zone.
LocalZone& localZone()
{
    static LocalZone zone;
    return zone;
}

} // namespace

// An empty optional goes back to the system's zone.
void pinLocalZone(std::optional<QTimeZone> zone)
{
    LocalZone& local = localZone();
    const std::lock_guard lock(local.mutex);
    local.pinned = std::move(zone);
}

// Returns a copy, so the lock is not held while a caller converts.
std::optional<QTimeZone> pinnedLocalZone()
{
    LocalZone& local = localZone();
    const std::lock_guard lock(local.mutex);
    return local.pinned;
}

QDateTime localDateTime(qint64 msSinceEpoch)
{
    const std::optional<QTimeZone> zone = pinnedLocalZone();
    return zone ? QDateTime::fromMSecsSinceEpoch(msSinceEpoch, *zone)
                : QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::LocalTime);
}

QDateTime localDateTime(QDate date, QTime time)
{
    const std::optional<QTimeZone> zone = pinnedLocalZone();
    return zone ? QDateTime(date, time, *zone) : QDateTime(date, time, Qt::LocalTime);
}

// Not always 00:00: where a clock change skips midnight, Qt gives the first moment that exists
// that day.
QDateTime localStartOfDay(QDate date)
{
    const std::optional<QTimeZone> zone = pinnedLocalZone();
    return zone ? date.startOfDay(*zone) : date.startOfDay(Qt::LocalTime);
}

DateTime DateTime::fromQDateTime(const QDateTime& value)
{
    return {value.toMSecsSinceEpoch(), value.timeSpec() == Qt::UTC};
}

DateTime DateTime::currentLocal()
{
    return local(QDateTime::currentMSecsSinceEpoch());
}

QDateTime DateTime::toQDateTime() const
{
    return isUtc ? QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC) : localDateTime(msSinceEpoch);
}

QString DateTime::debugText() const
{
    QString text = toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return isUtc ? text + QLatin1Char('Z') : text;
}

namespace {

struct IsoText {
    QDate writtenDate;
    DateTime moment;
};

IsoText parseIso(const QString& text)
{
    // The zone is nested in the time part, so a date alone cannot carry one.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"                       // date
                       R"((?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)" // time
                       R"(( ?[zZ]| ?([+-])(\d\d)(?::?(\d\d))?)?)?$)"));           // zone
    const auto match = pattern.match(text);
    const auto fail = [&]() -> IsoText {
        // Quoted only when short: the text may come from any file.
        constexpr qsizetype quoted = 40;
        throw FormatError("Invalid date format: " +
                          (text.size() <= quoted ? text : text.left(quoted) + QStringLiteral("...")).toStdString());
    };
    if (!match.hasMatch())
        return fail();

    // A group that did not take part gives 0, so a missing time reads as midnight.
    const auto number = [&](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    if (!date.isValid())
        return fail();
    int hour = number(4), minute = number(5), second = number(6);
    int ms = 0;
    if (match.hasCaptured(7))
        ms = match.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    // 24:00:00 is allowed by ISO 8601 and means the next midnight.
    bool nextDay = false;
    if (hour == 24 && minute == 0 && second == 0 && ms == 0) {
        hour = 0;
        nextDay = true;
    }
    const QTime time(hour, minute, second, ms);
    if (!time.isValid())
        return fail();
    // Only the moment rolls over: 2024-05-01T24:00 keeps 1 May as its written date but denotes 2
    // May 00:00.
    const QDate day = nextDay ? date.addDays(1) : date;

    if (!match.hasCaptured(8))
        return {date, DateTime::fromQDateTime(localDateTime(day, time)).toLocal()};

    int offsetSeconds = 0;
    // "Z" leaves the sign group uncaptured and the offset at 0.
    if (match.hasCaptured(9)) {
        const int hours = number(10), minutes = number(11);
        if (hours > 23 || minutes > 59)
            return fail();
        // +02:00 gives 7200 seconds, so 00:30 on 1 May becomes 22:30 UTC on 30 April, while the
        // written date stays 1 May.
        offsetSeconds = (hours * 60 + minutes) * 60 * (match.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime moment(day, time, Qt::OffsetFromUTC, offsetSeconds);
    return {date, DateTime::utc(moment.toMSecsSinceEpoch())};
}

} // namespace

DateTime parseIsoDateTime(const QString& text)
{
    return parseIso(text).moment;
}

QDate parseIsoCalendarDate(const QString& text)
{
    return parseIso(text).writtenDate;
}

} // namespace ulvek
