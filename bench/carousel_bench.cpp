// One frame of the start screen's stage with the carousel part of the way between two carmakers (page
// 15000.4): the cached backdrop and every visible panel with its reflection, turned, scaled and faded,
// at the screen's device pixel ratio. BM_CarouselFrame draws the same frame again, as any repaint of a
// carousel standing still does; BM_CarouselSwipeFrame moves the carousel a little before every frame, as
// a swipe does, so nothing turned can be kept from the frame before. A frame must stay well under 8 ms
// for the carousel to keep its 60 frames a second with room to spare, on dense screens too.

#include "bench_support.h"

#include "data/stores/brandhall_prefs.h"
#include "fonts.h"
#include "screens/start/brandhall_page.h"
#include "support/sample_garage.h"
#include "themes.h"

#include <QDate>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <benchmark/benchmark.h>
#include <optional>

namespace ulvek::bench {

namespace {

QScreen* screenWithRatio(qreal ratio)
{
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->devicePixelRatio() == ratio)
            return screen;
    }
    return nullptr;
}

// Each frame moves the carousel by this many pages first; none draws the same frame again.
void carouselFrames(benchmark::State& state, double pagesPerFrame)
{
    loadFonts();
    Garage garage;
    std::unique_ptr<AppDatabase> database = garage.open();
    seedSampleGarage(*database, {.cars = 8, .recordsPerCar = 4}, QDate(2026, 6, 15));
    BrandhallPrefs prefs([](const QString&) { return QtFuture::makeReadyFuture(std::optional<QString>()); },
                         [](const QString&, const QString&) { return QtFuture::makeReadyFuture(); });
    ThemeChoice theme([](const QString&) { return QtFuture::makeReadyFuture(std::optional<QString>()); },
                      [](const QString&, const QString&) { return QtFuture::makeReadyFuture(); });
    BrandhallPage page(
        *database, prefs, theme,
        BrandhallOptions{.timings = {.autoTurnInterval = 3000, .move = 0, .reveal = 0, .settle = 0}, .brandPage = {}});
    const qreal ratio = double(state.range(2)) / 100;
    QScreen* screen = screenWithRatio(ratio);
    if (!screen) {
        state.SkipWithError("no screen of that device pixel ratio");
        return;
    }
    page.setScreen(screen);
    page.move(screen->geometry().topLeft());
    page.resize(int(state.range(0)), int(state.range(1)));
    page.show();
    if (!waitUntil([&] { return page.vehicles() && page.carousel()->model().revealed(); })) {
        state.SkipWithError("the carousel never showed its cars");
        return;
    }
    page.carousel()->stopAutoSpin();
    page.carousel()->setPage(15000.4);
    QWidget* stage = page.stage();
    if (stage->devicePixelRatioF() != ratio) {
        state.SkipWithError("the page is not on the screen of that device pixel ratio");
        return;
    }
    QImage frame(stage->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    // The first frame paints the caches; the swipe only draws them.
    stage->render(&frame);
    double at = 15000.4;
    double step = pagesPerFrame;
    for (auto _ : state) {
        if (step != 0) {
            // To and fro over the same stretch of the swipe, so every frame costs alike.
            if (at + step > 15000.5 || at + step < 15000.3)
                step = -step;
            at += step;
            page.carousel()->setPage(at);
        }
        stage->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["width"] = double(stage->width());
    state.counters["height"] = double(stage->height());
    state.counters["dpr"] = ratio;
    state.counters["goal_ms"] = 8;
}

void BM_CarouselFrame(benchmark::State& state)
{
    carouselFrames(state, 0);
}

void BM_CarouselSwipeFrame(benchmark::State& state)
{
    // About a page in 60 frames.
    carouselFrames(state, 1.0 / 64);
}

} // namespace

// Window width, height and device pixel ratio in hundredths: a laptop window at 100, 150 and 200 %
// scaling, and a phone-sized window on a dense screen.
void screensAndRatios(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Args({1280, 720, 100})
        ->Args({1280, 720, 150})
        ->Args({1280, 720, 200})
        ->Args({390, 844, 300})
        ->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_CarouselFrame)->Apply(screensAndRatios);
BENCHMARK(BM_CarouselSwipeFrame)->Apply(screensAndRatios);

} // namespace ulvek::bench
