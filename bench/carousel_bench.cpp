// One frame of the start screen's stage while the carousel is mid-swipe (page 15000.4): the cached
// backdrop and every visible panel with its reflection, turned, scaled and faded, at the screen's
// device pixel ratio. A frame must stay well under 8 ms for the swipe to keep its 60 frames a second
// with room to spare, on dense screens too.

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
    for (auto _ : state) {
        stage->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["width"] = double(stage->width());
    state.counters["height"] = double(stage->height());
    state.counters["dpr"] = ratio;
    state.counters["goal_ms"] = 8;
}

} // namespace

// Window width, height and device pixel ratio in hundredths: a laptop window at 100, 150 and 200 %
// scaling, and a phone-sized window on a dense screen.
BENCHMARK(BM_CarouselFrame)
    ->Args({1280, 720, 100})
    ->Args({1280, 720, 150})
    ->Args({1280, 720, 200})
    ->Args({390, 844, 300})
    ->Unit(benchmark::kMillisecond);

} // namespace ulvek::bench
