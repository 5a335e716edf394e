#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace ulvek {

// A moment with a flag saying whether it is local or UTC. Two moments are equal only when both the
// instant and the flag agree, unlike QDateTime, which compares instants alone.
struct DateTime {
    qint64 msSinceEpoch = 0;
    bool isUtc = false;

    static DateTime local(qint64 ms) { return {ms, false}; }
    static DateTime utc(qint64 ms) { return {ms, true}; }
    static DateTime fromQDateTime(const QDateTime& value);
    static DateTime currentLocal();

    // The database keeps whole seconds; the fraction is dropped towards the epoch.
    qint64 storedSeconds() const { return msSinceEpoch / 1000; }
    QDateTime toQDateTime() const;
    DateTime toLocal() const { return {msSinceEpoch, false}; }
    DateTime addSeconds(qint64 seconds) const { return {msSinceEpoch + seconds * 1000, isUtc}; }

    // "2024-05-01 13:45:07.000", with a trailing "Z" for UTC.
    QString debugText() const;

    bool operator==(const DateTime&) const = default;
};

// Parses an ISO 8601 date, optionally with a time and a zone ("2024-05-01", "2024-05-01T13:45:07.250Z",
// "20240501 134507+02:00"). A text that names UTC or an offset gives a UTC moment, otherwise a local one.
// Throws FormatError when the text is no such date.
DateTime parseIsoDateTime(const QString& text);

// The calendar date that such a text writes, whatever time or zone follows it ("2024-03-02T00:00:00Z"
// is 2 March everywhere). Throws FormatError like parseIsoDateTime.
QDate parseIsoCalendarDate(const QString& text);

inline size_t qHash(const DateTime& value, size_t seed = 0) noexcept
{
    return ::qHash(value.msSinceEpoch, seed) ^ (value.isUtc ? 0x9e3779b9u : 0u);
}

// The zone local dates and times are told in: the system's, unless another is pinned for the whole
// process. Qt on Windows reads the zone from the system alone (TZ does not move it), so tests of clock
// changes and skipped days pin theirs here.
void pinLocalZone(std::optional<QTimeZone> zone);
std::optional<QTimeZone> pinnedLocalZone();

// A moment as a local date and time, and a local date and time as a moment, in that zone. A local time
// the zone skipped gives an invalid QDateTime, as Qt::LocalTime does.
QDateTime localDateTime(qint64 msSinceEpoch);
QDateTime localDateTime(QDate date, QTime time);
// The first moment of a local date: midnight, or the first time after it where the zone skipped it.
QDateTime localStartOfDay(QDate date);

// Where "now" comes from: the wall clock in the program, a fixed moment in tests.
using Clock = std::function<DateTime()>;

} // namespace ulvek
