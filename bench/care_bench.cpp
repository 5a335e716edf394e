// The care logic's statistics over a long odometer history: the car page's mileage figures (the merged
// points and the twelve-month spread with the average) for 10,000 readings. The cost must not grow
// with the span of the history, so absurd dates (year 1, year 9999) cost what ordinary ones do.

#include "bench_support.h"

#include "data/care/statistics.h"

#include <QDate>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace ulvek::bench {

namespace {

constexpr int readingCount = 10'000;

enum class Span {
    thirtyYears,     // evenly over the 30 years up to today
    thirtyYearsEnds, // the same, but the oldest in year 1 and the newest in year 9999
    year1ToYear9999, // evenly from year 1 to year 9999
    lastYear,        // all within the last year: every reading inside the 12-month window
};

qint64 localMs(QDate date)
{
    return QDateTime(date, QTime(12, 0), Qt::LocalTime).toMSecsSinceEpoch();
}

// The car's readings as the records layer lists them: newest first.
std::vector<OdometerReading> readings(Span span)
{
    const qint64 now = fixedNow().msSinceEpoch;
    const QDate today = QDateTime::fromMSecsSinceEpoch(now, Qt::LocalTime).date();
    qint64 first = localMs(today.addYears(-30)), last = now;
    if (span == Span::year1ToYear9999) {
        first = localMs(QDate(1, 1, 1));
        last = localMs(QDate(9999, 12, 31));
    } else if (span == Span::lastYear) {
        first = localMs(today.addYears(-1));
    }
    std::vector<OdometerReading> list;
    list.reserve(readingCount);
    for (int i = 0; i < readingCount; ++i) {
        OdometerReading reading;
        reading.id = QString::asprintf("%08x-0000-4000-8000-%012x", unsigned(i), unsigned(i));
        reading.vehicleId = QStringLiteral("7d1f2c3a-5b6e-4f70-8a91-b2c3d4e5f607");
        const double share = double(i) / double(readingCount - 1);
        reading.readingDate = DateTime::local(first + qint64(std::llround(share * double(last - first))));
        reading.miles = qint64(i) * 36 + (i % 7 == 0 ? -50 : 0); // now and then a lower reading, skipped
        reading.createdAt = reading.updatedAt = reading.readingDate;
        list.push_back(std::move(reading));
    }
    if (span == Span::thirtyYearsEnds) {
        list.front().readingDate = DateTime::local(localMs(QDate(1, 1, 1)));
        list.back().readingDate = DateTime::local(localMs(QDate(9999, 12, 31)));
    }
    std::reverse(list.begin(), list.end());
    return list;
}

void mileageStats(benchmark::State& state)
{
    const auto span = Span(state.range(0));
    const std::vector<OdometerReading> list = readings(span);
    const DateTime today = fixedNow();
    const MileageStats check = MileageStats::of(mileagePoints({}, list, {}), today);
    if (check.months.size() != 12 || !check.averagePerMonth)
        throw std::runtime_error("the statistics came out empty");

    for (auto _ : state) {
        const MileageStats stats = MileageStats::of(mileagePoints({}, list, {}), today);
        benchmark::DoNotOptimize(stats.averagePerMonth);
    }
    state.SetItemsProcessed(state.iterations() * readingCount);
    state.counters["goal_ms"] = span == Span::lastYear ? 0 : 1.0;
    static const char* const labels[] = {"30 years", "30 years, oldest in year 1, newest in year 9999",
                                         "year 1 to year 9999", "all in the last year (no goal)"};
    state.SetLabel(labels[state.range(0)]);
}

// A failure inside a benchmark ends that benchmark with its message instead of the program.
void guardedMileageStats(benchmark::State& state)
{
    try {
        mileageStats(state);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

[[maybe_unused]] const bool registered = [] {
    benchmark::RegisterBenchmark("BM_MileageStats", guardedMileageStats)
        ->Arg(int(Span::thirtyYears))
        ->Arg(int(Span::thirtyYearsEnds))
        ->Arg(int(Span::year1ToYear9999))
        ->Arg(int(Span::lastYear))
        ->Unit(benchmark::kMicrosecond);
    return true;
}();

} // namespace

} // namespace ulvek::bench
