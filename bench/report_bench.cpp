// The two PDF reports for a car with a long history: 5,000 services and 10,000 fill-ups (hundreds of
// pages) and one note of 100 KB. The page count must be the same on every run.

#include "bench_support.h"

#include "brands.h"
#include "data/reports/car_report.h"
#include "data/reports/sale_report.h"

#include <benchmark/benchmark.h>
#include <stdexcept>

namespace ulvek::bench {

namespace {

// Everything one report needs, kept together so that both benchmarks draw the same car.
struct History {
    Vehicle car;
    std::vector<ServiceRecord> services;
    std::vector<FuelEntry> fuel;
};

// Nothing here is random: every value follows from the row's index or from the one moment taken at
// the top, so two calls with the same moment build equal histories.
History longHistory()
{
    History history;
    const DateTime now = fixedNow();
    // Designated initializers must follow the order in which the struct declares its fields;
    // fields left out keep their defaults.
    history.car = Vehicle{.id = QStringLiteral("car"),
                          .brandId = QStringLiteral("honda"),
                          .model = QStringLiteral("Accord"),
                          .year = 2012,
                          .vin = QStringLiteral("1HGCM82633A004352"),
                          .odometer = 160'000,
                          .createdAt = now,
                          .updatedAt = now};
    // Newest first, one service a day and 30 miles apart: row 0 stands at 160,000 and row 4,999 at
    // 10,030, so no odometer goes below zero. Only row 0 has a note, one run of 100,000 letters
    // without a space to break at.
    for (int i = 0; i < 5'000; ++i)
        history.services.push_back(
            ServiceRecord{.id = QStringLiteral("s%1").arg(i),
                          .vehicleId = history.car.id,
                          .category = QStringLiteral("Maintenance"),
                          .title = QStringLiteral("Oil change %1").arg(i),
                          .serviceDate = now.addSeconds(-qint64(i) * 86'400),
                          .odometer = 160'000 - i * 30,
                          .cost = 49.95,
                          .shop = QStringLiteral("Corner Garage"),
                          .notes = i == 0 ? std::optional(QString(100'000, QLatin1Char('x'))) : std::nullopt,
                          .createdAt = now,
                          .updatedAt = now});
    // Two fill-ups a day, 15 miles apart, keep pace with the services at 30 miles a day; the last
    // row stands at 10,015.
    for (int i = 0; i < 10'000; ++i)
        history.fuel.push_back(FuelEntry{.id = QStringLiteral("f%1").arg(i),
                                         .vehicleId = history.car.id,
                                         .fillDate = now.addSeconds(-qint64(i) * 43'200),
                                         .odometer = 160'000 - i * 15,
                                         .gallons = 11.5,
                                         .totalCost = 41.2,
                                         .fullTank = true,
                                         .station = QStringLiteral("Main St"),
                                         .createdAt = now,
                                         .updatedAt = now});
    return history;
}

// The same bytes' length every run is the cheap proof that the layout is deterministic.
void checkSameSize(benchmark::State& state, qsizetype& first, qsizetype size)
{
    // Zero means that no size has been noted yet, so callers start at 0 and keep the variable
    // outside their loop.
    if (first == 0)
        first = size;
    else if (size != first)
        state.SkipWithError("the report came out different between runs");
}

void BM_CarReport(benchmark::State& state)
{
    // Built before the loop, so its cost stays out of the measured time.
    const History history = longHistory();
    const CarReportInput input{brands()[1], history.fuel, {}, history.services, history.car};
    qsizetype first = 0;
    for (auto _ : state) {
        const QByteArray pdf = carReportPdf(input, fixedNow());
        checkSameSize(state, first, pdf.size());
    }
    // The size noted first stands for all runs, turned from bytes into KiB.
    state.counters["pdf_KiB"] = double(first) / 1024;
    state.counters["goal_ms"] = 2000;
}

void BM_SaleReport(benchmark::State& state)
{
    const History history = longHistory();
    // The values go by position, so their order must match the input type.
    const SaleReportInput input{brands()[1], {}, history.fuel, {}, {}, history.services, history.car};
    qsizetype first = 0;
    for (auto _ : state) {
        const QByteArray pdf = saleReportPdf(input, fixedNow());
        checkSameSize(state, first, pdf.size());
    }
    state.counters["pdf_KiB"] = double(first) / 1024;
    state.counters["goal_ms"] = 2000;
}

} // namespace

// Milliseconds, to be read directly against goal_ms, which is only reported and fails nothing.
BENCHMARK(BM_CarReport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaleReport)->Unit(benchmark::kMillisecond);

} // namespace ulvek::bench
