// From making the application frame over a garage of 50 cars and 5,000 records to the first painted
// frame of its start screen that shows the garage (the carousel with its counts).

#include "bench_support.h"

#include "data/lookup/vehicle_lookup.h"
#include "data/stores/brandhall_prefs.h"
#include "data/stores/file_store.h"
#include "data/sync/sync_controller.h"
#include "garage_app.h"
#include "screens/start/brandhall_page.h"
#include "support/sample_garage.h"
#include "themes.h"
#include "widgets/kit/navigator.h"

#include <QDate>
#include <QEvent>
#include <benchmark/benchmark.h>
#include <optional>

namespace ulvek::bench {

namespace {

// Notes the home page's first paint after its cars have arrived.
class FirstFrame : public QObject {
public:
    explicit FirstFrame(BrandhallPage* page) : page_(page)
    {
        page->installEventFilter(this);
        connect(page, &BrandhallPage::vehiclesChanged, this, [this] { carsShown_ = true; });
    }
    bool painted() const { return painted_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == page_ && event->type() == QEvent::Paint && carsShown_)
            painted_ = true;
        return false;
    }

private:
    BrandhallPage* page_;
    bool carsShown_ = false;
    bool painted_ = false;
};

void BM_StartToFirstFrame(benchmark::State& state)
{
    Garage garage;
    std::unique_ptr<AppDatabase> database = garage.open();
    // 50 cars with 100 services, fill-ups and readings each, besides their schedules.
    seedSampleGarage(*database, {.cars = 50, .recordsPerCar = 100}, QDate(2026, 6, 15));
    BrandhallPrefs prefs([](const QString&) { return QtFuture::makeReadyFuture(std::optional<QString>()); },
                         [](const QString&, const QString&) { return QtFuture::makeReadyFuture(); });
    ThemeChoice theme([](const QString&) { return QtFuture::makeReadyFuture(std::optional<QString>()); },
                      [](const QString&, const QString&) { return QtFuture::makeReadyFuture(); });
    QTemporaryDir storedFiles;
    FileStore files(*database, std::make_unique<FolderFiles>([&] { return storedFiles.path(); }));
    // Never connected, so it reaches no service.
    SettingsStore settings(SettingsFolders{storedFiles.filePath(QStringLiteral("settings")), {}}, std::nullopt);
    SyncController sync(*database, settings, files.stored());
    for (auto _ : state) {
        std::optional<GarageApp> frame;
        frame.emplace(GarageServices{*database, prefs, vehicleLookup(), files, theme, sync});
        auto* home = qobject_cast<BrandhallPage*>(frame->navigator().routes().first()->widget());
        if (!home) {
            state.SkipWithError("the home page is not the start screen");
            return;
        }
        FirstFrame first(home);
        frame->resize(1280, 720);
        frame->show();
        if (!waitUntil([&] { return first.painted(); })) {
            state.SkipWithError("the start screen never showed the garage");
            return;
        }
        state.PauseTiming();
        frame.reset();
        quiesce(*database);
        state.ResumeTiming();
    }
    state.counters["goal_ms"] = 300;
}
BENCHMARK(BM_StartToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

} // namespace ulvek::bench
