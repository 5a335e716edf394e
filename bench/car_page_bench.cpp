// The car page over a car with a long history: 5,000 services, 10,000 fill-ups, 3,000 readings, 200
// documents and 30 schedule items. Opening it, from pushing its route to the first painted frame that
// shows the car, is held to 150 ms and to 3 times the page's six queries run bare on the same file; a
// keystroke in the service search to its repainted frame to 16 ms; a frame of scrolling through the
// service history to 8 ms.

#include "bench_support.h"

#include "fonts.h"
#include "screens/car/car_dashboard.h"
#include "screens/car/service_history.h"
#include "screens/car/vehicle_detail_page.h"
#include "screens/start/reminders_panel.h"
#include "themes.h"
#include "widgets/kit/lazy_column.h"
#include "widgets/kit/navigator.h"
#include "widgets/style/app_style.h"

#include <QDate>
#include <QEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTime>
#include <QVBoxLayout>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdexcept>

namespace ulvek::bench {

namespace {

const QString carId = QStringLiteral("bench-car");
// These counts both fill the template and tell FirstFrame and the bare queries what a complete
// read is, so a change here carries through to the checks.
constexpr int services = 5000;
constexpr int fills = 10000;
constexpr int readings = 3000;
constexpr int documents = 200;
constexpr int items = 30;

void require(bool holds, const std::string& what)
{
    if (!holds)
        throw std::runtime_error(what);
}

// Counts back from a fixed day rather than today, so the history is the same on every run.
// Negative days lie ahead: daysAgo(-200, 9) is 1 January 2027 at nine.
DateTime daysAgo(int days, int hour)
{
    return DateTime::fromQDateTime(QDateTime(QDate(2026, 6, 15).addDays(-days), QTime(hour, 0)));
}

// The car and its history, written once and copied for every benchmark.
QString templateFile()
{
    // Static, so the folder stays until the program ends and later benchmarks can still copy from
    // it. The initializer below runs on the first call only.
    static Garage garage;
    static const QString file = [] {
        std::unique_ptr<AppDatabase> database = garage.open();
        // All the rows go in through one transaction, which spares a commit for each of some
        // 18,000 inserts.
        database
            ->transaction([](Executor& executor) {
                executor.insert(VehiclesCompanion{.id = carId,
                                                  .brandId = QStringLiteral("toyota"),
                                                  .model = QStringLiteral("Camry"),
                                                  .year = 2015,
                                                  .odometer = 160000,
                                                  .odometerUpdatedAt = daysAgo(3, 9),
                                                  .mileageReminder = QStringLiteral("monthly")});
                // With eight titles in rotation, each goes to 5000 / 8 = 625 services. The search
                // benchmark counts on "transmission" occurring in exactly one of them.
                const char* const titles[] = {"Oil change", "Brake pads", "Tire rotation", "Transmission flush",
                                              "Alignment",  "Battery",    "Coolant",       "Inspection"};
                // One service a day going back, 30 miles apart: the oldest, i = 4999, stands at
                // 160000 - 149970 = 10030 miles. Every fiftieth has a warranty that ends after the
                // fixed day, and every third has no shop.
                for (int i = 0; i < services; ++i)
                    executor.insert(ServiceRecordsCompanion{
                        .vehicleId = carId,
                        .category = i % 5 == 0 ? QStringLiteral("Repair") : QStringLiteral("Maintenance"),
                        .title = QString::fromLatin1(titles[i % 8]),
                        .serviceDate = daysAgo(i, 9),
                        .odometer = 160000 - 30 * i,
                        .cost = 40.0 + i % 300,
                        .shop = i % 3 ? std::optional(QStringLiteral("Main Street Auto")) : std::nullopt,
                        .warrantyEnd = i % 50 == 0 ? std::optional(daysAgo(-200, 9)) : std::nullopt});
                // i / 2 puts two fill-ups on each day, so 10,000 of them cover the same 5,000 days
                // as the services. The odometer falls by 15 for each, down to 10015.
                for (int i = 0; i < fills; ++i)
                    executor.insert(FuelEntriesCompanion{.vehicleId = carId,
                                                         .fillDate = daysAgo(i / 2, 17),
                                                         .odometer = 160000 - 15 * i,
                                                         .gallons = 10 + i % 5,
                                                         .totalCost = 35.0 + i % 20,
                                                         .fullTank = i % 7 != 0,
                                                         .station = QStringLiteral("Shell")});
                for (int i = 0; i < readings; ++i)
                    executor.insert(OdometerReadingsCompanion::insert(carId, daysAgo(i, 20), 160000 - 40 * i));
                for (int i = 0; i < documents; ++i)
                    executor.insert(DocumentsCompanion::insert(
                        carId, QStringLiteral("Receipt"), QStringLiteral("Receipt %1").arg(i),
                        QStringLiteral("r%1.pdf").arg(i), QStringLiteral("r.pdf"), {}, {}, 20000 + i));
                // The items differ in how near they are to due. Item 12 has a 3-month interval and
                // was last done 120 days ago, so its date has passed, while item 0 was done on the
                // fixed day itself.
                for (int i = 0; i < items; ++i)
                    executor.insert(ScheduleItemsCompanion{.vehicleId = carId,
                                                           .title = QStringLiteral("Item %1").arg(i),
                                                           .category = QStringLiteral("Maintenance"),
                                                           .intervalMiles = 3000 + 500 * i,
                                                           .intervalMonths = 3 + i % 12,
                                                           .lastDoneDate = daysAgo(10 * i, 9),
                                                           .lastDoneOdometer = 160000 - 200 * i});
                return true;
            })
            .result();
        // Garages copy this single file, so the writing connection is closed first; rows SQLite
        // still held outside the main file would be missing from the copies.
        database->close().waitForFinished();
        return garage.file();
    }();
    return file;
}

// The six queries of the page, as the watches run them, stepped bare on a plain connection.
double bareQueriesSeconds(const QString& file)
{
    // These stand in for the page's own reads, so the ratio means something only while their
    // tables, filters and orders agree with what the page watches.
    const char* const queries[] = {
        "SELECT * FROM vehicles WHERE id = ?",
        "SELECT * FROM service_records WHERE vehicle_id = ? ORDER BY service_date DESC, odometer DESC",
        "SELECT * FROM schedule_items WHERE vehicle_id = ? ORDER BY created_at ASC, title ASC",
        "SELECT * FROM documents WHERE vehicle_id = ? ORDER BY created_at DESC",
        "SELECT * FROM fuel_entries WHERE vehicle_id = ? ORDER BY odometer DESC, fill_date DESC",
        "SELECT * FROM odometer_readings WHERE vehicle_id = ? ORDER BY reading_date DESC",
    };
    RawConnection raw(file);
    std::vector<sqlite3_stmt*> statements;
    // Prepared ahead of the clock, so the timed part is binding, stepping and reading alone.
    for (const char* sql : queries)
        statements.push_back(raw.prepare(sql));
    const std::string id = carId.toStdString();
    std::vector<double> times;
    for (int run = 0; run < 15; ++run) {
        const auto start = Steady::now();
        std::size_t rows = 0;
        for (sqlite3_stmt* statement : statements)
            rows += runBareQuery(raw, statement, id);
        times.push_back(secondsBetween(start, Steady::now()));
        // One car and its lists make 1 + 5000 + 30 + 200 + 10000 + 3000 = 18231 rows. Fewer would
        // make the yardstick too fast.
        require(rows == std::size_t(1 + services + items + documents + fills + readings),
                "the bare queries missed rows");
    }
    for (sqlite3_stmt* statement : statements)
        sqlite3_finalize(statement);
    std::sort(times.begin(), times.end());
    // The median, the eighth of the 15 sorted times, is hardly moved by a slow first run that has
    // to fill the caches.
    return times[times.size() / 2];
}

// A shown window holding the route stack, as the frame has it, in the program's style and first theme.
struct Window {
    QWidget window;
    // Made without a parent; adding it to the layout below gives it to the window, which then
    // deletes it.
    Navigator* navigator = new Navigator;

    Window()
    {
        applyDashboardTheme(darkPalette());
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(navigator);
        // With no transition, the time to the first frame holds no animation.
        navigator->setTransitionDuration(0);
        // A blank page at the bottom of the stack, so the car page can be pushed and removed above
        // it.
        navigator->pushPage(new QWidget);
        window.resize(1280, 720);
        window.show();
    }
};

// Builds the text for a page that timed out; the counts show which list fell short.
std::string listSizes(const VehicleDetailPage& page)
{
    return "the page never showed the car: " + std::to_string(page.services().size()) + " services, " +
        std::to_string(page.fuel().size()) + " fill-ups, " + std::to_string(page.readings().size()) + " readings, " +
        std::to_string(page.documents().size()) + " documents, " + std::to_string(page.schedule().size()) + " items";
}

// Notes the page's first paint (its dashboard at the top) once every list has been drawn.
class FirstFrame : public QObject {
public:
    // Two steps in order: a redraw signal finds every list complete and sets drawn_, and a later
    // paint of the dashboard sets painted_. Paints made while lists are still arriving do not
    // count.
    explicit FirstFrame(VehicleDetailPage* page) : page_(page)
    {
        connect(page, &VehicleDetailPage::redrawn, this, [this] {
            // Full lengths are required because the watches may deliver one after another, and a
            // redraw with some lists still empty is not the page being measured.
            drawn_ = page_->car() && page_->services().size() == std::size_t(services) &&
                page_->fuel().size() == std::size_t(fills) && page_->readings().size() == std::size_t(readings) &&
                page_->documents().size() == std::size_t(documents) && page_->schedule().size() == std::size_t(items);
        });
        page->dashboard()->installEventFilter(this);
    }
    bool painted() const { return painted_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && drawn_)
            painted_ = true;
        // False passes the event on, so the dashboard still paints itself.
        return false;
    }

private:
    VehicleDetailPage* page_;
    bool drawn_ = false;
    bool painted_ = false;
};

VehicleDetailOptions pageOptions()
{
    VehicleDetailOptions options;
    // The page's clock stands at noon of the day the history counts back from, so whatever it
    // works out from the current time does not change with the real date.
    options.clock = [] { return daysAgo(0, 12); };
    return options;
}

void carPageOpen(benchmark::State& state)
{
    loadFonts();
    Garage garage(templateFile());
    require(garage.ready(), "cannot copy the car's garage");
    // Measured before the layer opens the file, so no watch or worker competes with the bare
    // reads. The raw connection is closed again on return.
    const double bare = bareQueriesSeconds(garage.file());
    std::unique_ptr<AppDatabase> database = garage.open();
    Window window;
    double total = 0;
    for (auto _ : state) {
        // The clock starts before the page is constructed, so building its widgets counts towards
        // the opening.
        const auto start = Steady::now();
        auto* page = new VehicleDetailPage(brandOf(QStringLiteral("toyota")), carId, *database, pageOptions());
        FirstFrame first(page);
        Route* route = window.navigator->pushPage(page);
        if (!waitUntil([&] { return first.painted(); }, 20000))
            throw std::runtime_error(listSizes(*page));
        const double took = secondsBetween(start, Steady::now());
        // The benchmark is registered with manual time, so this value is what gets reported, and
        // the clearing away below stays out of it.
        state.SetIterationTime(took);
        total += took;
        state.PauseTiming();
        window.navigator->removeRoute(route);
        // Carries out deletions put off with deleteLater now, so an old page does not linger into
        // the next iteration.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Lets queries still queued from the closed page finish, so that they do not slow the next
        // opening.
        require(quiesce(*database), "the watches keep running");
        state.ResumeTiming();
    }
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["bare_ms"] = bare * 1e3;
    // The mean opening over the median bare read: 100 ms against 40 ms gives 2.5. The reporter
    // looks this counter up by its name.
    state.counters["ratio"] = total / n / bare;
    // The two goal counters are only shown beside the result. Whether a goal is met is decided
    // from the tables in bench_main.cpp, so a changed goal has to be changed there too.
    state.counters["goal_ratio"] = 3;
    state.counters["goal_ms"] = 150;
}

// The page open with every list in, scrolled down to the service history.
struct OpenPage {
    // Members are destroyed in reverse order: the window goes before the database that its page
    // refers to, and the database before the folder that holds its file.
    Garage garage{templateFile()};
    std::unique_ptr<AppDatabase> database;
    Window window;
    VehicleDetailPage* page = nullptr;

    OpenPage()
    {
        loadFonts();
        require(garage.ready(), "cannot copy the car's garage");
        database = garage.open();
        page = new VehicleDetailPage(brandOf(QStringLiteral("toyota")), carId, *database, pageOptions());
        FirstFrame first(page);
        window.navigator->pushPage(page);
        if (!waitUntil([&] { return first.painted(); }, 20000))
            throw std::runtime_error(listSizes(*page));
        // The sections below the first screenful are drawn once it is painted, and laid out after.
        QScrollArea* scroll = page->scrollArea();
        // Measured within the scrolled content, so the answer does not depend on how far the page
        // is scrolled.
        const auto topOf = [&](QWidget* section) { return section->mapTo(scroll->widget(), QPoint(0, 0)).y(); };
        // A section not yet placed can report a top of 0, so it must lie below the recalls. The
        // scroll bar must also reach that far, because setValue cuts a larger value down to the
        // maximum.
        const auto laidOut = [&] {
            const int top = topOf(page->serviceHistory());
            return page->serviceHistory()->isVisible() && top > topOf(page->recalls()) &&
                scroll->verticalScrollBar()->maximum() >= top;
        };
        if (!waitUntil(laidOut, 20000))
            throw std::runtime_error("the service history never showed");
        const int top = topOf(page->serviceHistory());
        scroll->verticalScrollBar()->setValue(top);
        // repaint paints before it returns, so the first measured frame does not carry the cost of
        // this jump.
        window.window.repaint();
    }
    LazyColumn* cards() const { return page->serviceHistory()->cards(); }
};

void serviceSearchKeystroke(benchmark::State& state)
{
    OpenPage open;
    QLineEdit* search = open.page->searchField();
    const QString typed = QStringLiteral("transmission");
    int at = 0;
    for (auto _ : state) {
        // Typing the word letter by letter, then starting over.
        if (at == typed.size()) {
            // Emptying the field and drawing the full list again is not a keystroke, so it is kept
            // off the clock.
            state.PauseTiming();
            search->clear();
            open.window.window.repaint();
            at = 0;
            state.ResumeTiming();
        }
        // Each iteration adds one letter, "t", "tr", "tra" and so on, so the reported time
        // averages short searches that match much with long ones that match little.
        search->setText(typed.left(++at));
        // Paints at once instead of waiting for the event loop, so the frame falls inside the
        // measured iteration.
        open.window.window.repaint();
    }
    // The count can be checked only when the last iteration completed the word; it must then be
    // 625 services. After a partial word the check passes without looking.
    require(open.page->serviceHistory()->shown().size() == std::size_t(services / 8) || at < typed.size(),
            "the search found the wrong services");
    state.counters["shown"] = double(open.page->serviceHistory()->shown().size());
    state.counters["goal_ms"] = 16;
}

void carPageScrollFrame(benchmark::State& state)
{
    OpenPage open;
    QScrollBar* bar = open.page->scrollArea()->verticalScrollBar();
    const int first = bar->value();
    // Limits the run to 200,000 pixels below the top of the history, or to the end of the page if
    // that comes sooner.
    const int last = std::min(bar->maximum(), first + 200000);
    int made = 0;
    for (auto _ : state) {
        // 60 pixels a frame, down through the cards and back to the top of the history.
        bar->setValue(bar->value() + 60 > last ? first : bar->value() + 60);
        open.window.window.repaint();
        // Keeps the largest number of cards that existed at once, which shows whether the column
        // still makes only part of the 5,000.
        made = std::max(made, int(open.cards()->madeRows().size()));
    }
    state.counters["cards_made"] = made;
    state.counters["goal_ms"] = 8;
}

// The body is a template argument, so each instance is a plain function that can be registered. An
// exception becomes a skipped run with its message, and the other benchmarks still go on.
template<void (*Body)(benchmark::State&)>
void guarded(benchmark::State& state)
{
    try {
        Body(state);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

} // namespace

// The names here are the keys of the goal tables, so renaming one alone silently drops its goal
// line. Ten fixed iterations keep the library from repeating this slow benchmark until a time
// target is reached.
BENCHMARK(guarded<carPageOpen>)->Name("BM_CarPageOpen")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
// Here the library picks the number of iterations, so the loop may stop partway through the word.
BENCHMARK(guarded<serviceSearchKeystroke>)->Name("BM_ServiceSearchKeystroke")->Unit(benchmark::kMillisecond);
BENCHMARK(guarded<carPageScrollFrame>)->Name("BM_CarPageScrollFrame")->Unit(benchmark::kMillisecond);

} // namespace ulvek::bench
