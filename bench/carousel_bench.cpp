// One frame of the start screen's stage while the carousel is mid-swipe (page 15000.4): the cached
// backdrop and every visible panel with its reflection, turned, scaled and faded. A frame must stay
// well under 8 ms for the swipe to keep its 60 frames a second with room to spare.

#include "bench_support.h"

#include "data/stores/brandhall_prefs.h"
#include "fonts.h"
#include "screens/start/brandhall_page.h"
#include "support/sample_garage.h"
#include "themes.h"

#include <QDate>
#include <QImage>
#include <benchmark/benchmark.h>
#include <optional>

namespace ulvek::bench {

namespace {

void BM_CarouselFrame(benchmark::State& state)
{
    loadFonts();
    Garage garage;
    std::unique_ptr<AppDatabase> database = garage.open();
    seedSampleGarage(*database, {.cars = 8, .recordsPerCar = 4}, QDate(2026, 6, 15));
    BrandhallPrefs prefs([](const QString&) { return QtFuture::makeReadyFuture(std::optional<QString>()); },
                         [](const QString&, const QString&) { return QtFuture::makeReadyFuture(); });
    ThemeChoice theme([](const QString&) { return QtFuture::makeReadyFuture(std::optional<QString>()); },
                      [](const QString&, const QString&) { return QtFuture::makeReadyFuture(); });
    BrandhallPage page(*database, prefs, theme, BrandhallOptions{.timings = {.autoTurnInterval = 3000, .move = 0,
                                                                             .reveal = 0, .settle = 0},
                                                                 .brandPage = {}});
    page.resize(int(state.range(0)), int(state.range(1)));
    page.show();
    if (!waitUntil([&] { return page.vehicles() && page.carousel()->model().revealed(); })) {
        state.SkipWithError("the carousel never showed its cars");
        return;
    }
    page.carousel()->stopAutoSpin();
    page.carousel()->setPage(15000.4);
    QWidget* stage = page.stage();
    QImage frame(stage->size(), QImage::Format_ARGB32_Premultiplied);
    // The first frame paints the caches; the swipe only draws them.
    stage->render(&frame);
    for (auto _ : state) {
        stage->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["width"] = double(stage->width());
    state.counters["height"] = double(stage->height());
}

} // namespace

BENCHMARK(BM_CarouselFrame)->Args({1280, 720})->Args({390, 844})->Unit(benchmark::kMillisecond);

} // namespace ulvek::bench
