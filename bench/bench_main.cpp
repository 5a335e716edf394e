// The benchmark program's entry: the watches deliver through a Qt event loop and the screens are real
// widgets, so the program makes its own QApplication on the offscreen platform. On the console it closes with each benchmark's standing against its goal.

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <map>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// The limit is factor times the baseline's seconds plus extraSeconds. Both names are looked up
// among the finished results, so a goal is judged only when both benchmarks ran.
struct TimeGoal {
    const char* name;
    const char* baseline;
    double factor;       // within this many times the baseline...
    double extraSeconds; // ...plus this
};

constexpr TimeGoal timeGoals[] = {
    {"BM_WatchDelivery", "BM_WatchDelivery_BareQuery", 2.0, 0.001},
    {"BM_BatchInsert", "BM_BatchInsert_Raw", 1.5, 0.0},
    {"BM_Upsert", "BM_Upsert_Raw", 1.5, 0.0},
    {"BM_ThemeStep", "BM_ThemeStep_RepaintOnly", 1.2, 0.002},
};

// The limit itself still meets the goal, so a limit of 0.0 asks that the counter stay at zero.
struct CounterGoal {
    const char* name;
    const char* counter;
    double atMost;
};

// Goals that are a time of their own, for what has no baseline to be measured against.
struct AbsoluteGoal {
    // Matched against a run's full name, either whole or as the part before a "/".
    const char* name;
    // A time equal to this misses, unlike the other two kinds of goal, where the limit is
    // included.
    double seconds;
};

constexpr AbsoluteGoal absoluteGoals[] = {
    {"BM_StartToFirstFrame", 0.300},  {"BM_CarouselFrame", 0.008},          {"BM_Merge", 0.500},
    {"BM_CarPageOpen", 0.150},        {"BM_ServiceSearchKeystroke", 0.016}, {"BM_CarPageScrollFrame", 0.008},
    {"BM_CarouselSwipeFrame", 0.008},
};

// Each pair must match a registered benchmark name and a key it sets in state.counters. A pair
// that matches nothing prints no line instead of failing.
constexpr CounterGoal counterGoals[] = {
    {"BM_WatchBurst", "reruns", 2.0},
    {"BM_CarPageOpen", "ratio", 3.0},
    {"BM_CloudTransfer", "ratio", 2.0},
    {"BM_SyncFileParse", "vs_nlohmann_ratio", 2.0},
    {"BM_SyncFileParse", "memory_ratio", 4.0},
    {"BM_SyncFileWrite", "vs_nlohmann_ratio", 2.0},
    {"BM_ApplySteadyState", "vs_read_ratio", 1.5},
    {"BM_ApplySteadyState", "rows_written", 0.0},
    {"BM_ApplySteadyState", "updates", 0.0},
    {"BM_InstallerDownload", "download_ratio", 1.5},
    {"BM_InstallerDownload", "peak_growth_MiB", 32.0},
};

// Results are gathered in ReportRuns as benchmarks finish and judged only in Finalize, because a
// benchmark and its baseline may be reported in separate calls.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    explicit GoalReporter(OutputOptions options) : ConsoleReporter(options) { }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With repetitions, the mean stands for the benchmark.
            const bool stands = run.run_type == Run::RT_Iteration || run.aggregate_name == "mean";
            // A run that ended in an error stores nothing, so a failed benchmark has no goal line.
            // Medians and deviations are passed over too.
            if (run.error_occurred || !stands)
                continue;
            // Keyed without arguments, so variants of one benchmark share an entry and the last
            // one reported stays. The mean likewise replaces the repetitions reported before it.
            Result& result = results_[run.run_name.function_name];
            // The adjusted time is per iteration in the run's own unit: 12 with a millisecond unit
            // is divided by 1000 and stored as 0.012.
            result.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto& [name, counter] : run.counters)
                result.counters[name] = counter.value;
            byFullName_[run.run_name.str()] = result.seconds;
        }
    }

    void Finalize() override
    {
        std::ostream& out = GetOutputStream();
        bool header = false;
        // Printed before the first goal that has a result, so a filtered run that touches no goal
        // gets no heading. It also sets the three-decimal format of the lines after it.
        const auto title = [&] {
            if (!std::exchange(header, true))
                out << "\nAgainst the goals:\n" << std::fixed << std::setprecision(3);
        };
        for (const TimeGoal& goal : timeGoals) {
            const auto found = results_.find(goal.name);
            const auto base = results_.find(goal.baseline);
            // A baseline of zero is left out because the ratio below divides by it.
            if (found == results_.end() || base == results_.end() || base->second.seconds <= 0)
                continue;
            title();
            // For BM_ThemeStep with a 10 ms baseline this is 1.2 * 10 + 2 = 14 ms.
            const double limit = goal.factor * base->second.seconds + goal.extraSeconds;
            // The printed ratio leaves out the extra time, so it can exceed the factor and still
            // be met: 5 ms against 2 ms is 2.5x, yet the limit is 2 * 2 + 1 = 5 ms for a 2x goal.
            out << "  " << goal.name << " " << found->second.seconds * 1e3 << " ms vs " << goal.baseline << " "
                << base->second.seconds * 1e3 << " ms: " << found->second.seconds / base->second.seconds << "x; goal "
                << goal.factor << "x";
            if (goal.extraSeconds > 0)
                out << " + " << goal.extraSeconds * 1e3 << " ms";
            out << " = " << limit * 1e3 << " ms: " << (found->second.seconds <= limit ? "met" : "MISSED") << "\n";
        }
        for (const AbsoluteGoal& goal : absoluteGoals) {
            // Variants of one benchmark (its arguments) are each held to the goal.
            for (const auto& [name, seconds] : byFullName_) {
                // The slash admits names with suffixes, such as
                // "BM_CarPageOpen/iterations:10/manual_time", but not another benchmark whose name
                // merely begins the same way.
                if (name != goal.name && !name.starts_with(std::string(goal.name) + "/"))
                    continue;
                title();
                out << "  " << name << " " << seconds * 1e3 << " ms; goal under " << goal.seconds * 1e3
                    << " ms: " << (seconds < goal.seconds ? "met" : "MISSED") << "\n";
            }
        }
        for (const CounterGoal& goal : counterGoals) {
            const auto found = results_.find(goal.name);
            if (found == results_.end() || !found->second.counters.contains(goal.counter))
                continue;
            title();
            const double value = found->second.counters.at(goal.counter);
            out << "  " << goal.name << " " << goal.counter << " " << value << "; goal at most " << goal.atMost << ": "
                << (value <= goal.atMost ? "met" : "MISSED") << "\n";
        }
        ConsoleReporter::Finalize();
    }

private:
    struct Result {
        double seconds = 0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Result> results_;
    std::map<std::string, double> byFullName_;
};

} // namespace

int main(int argc, char** argv)
{
    // Asked-for output formats and options go to Google Benchmark's own reporter.
    bool ownReporter = false;
    // Has to come before Initialize, which removes the flags it recognizes from argv.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        ownReporter = ownReporter || arg.starts_with("--benchmark_format") || arg.starts_with("--benchmark_color") ||
            arg.starts_with("--benchmark_counters_tabular");
    }
    benchmark::Initialize(&argc, argv);
    // What Initialize left over ends the program here, Qt's own switches included, so a different
    // platform is chosen through QT_QPA_PLATFORM.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Offscreen screens of the densities the screens are measured at, the first one plain.
    QTemporaryDir platformFolder;
    // A platform set by the caller is kept, and no screen file is written.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        const QString config = platformFolder.filePath(QStringLiteral("screens.json"));
        QFile file(config);
        const bool written = file.open(QIODevice::WriteOnly) && file.write(R"({"screens": [
            {"name": "dpr1", "x": 0, "y": 0, "width": 2560, "height": 1600, "dpr": 1},
            {"name": "dpr1.5", "x": 2560, "y": 0, "width": 2560, "height": 1600, "dpr": 1.5},
            {"name": "dpr2", "x": 5120, "y": 0, "width": 2560, "height": 1600, "dpr": 2},
            {"name": "dpr3", "x": 7680, "y": 0, "width": 2560, "height": 1600, "dpr": 3}]})") > 0;
        // Closing flushes the text to disk before Qt reads it. The folder lives until main
        // returns, so it outlasts the application object.
        file.close();
#ifdef Q_OS_WIN
        // Qt splits the platform's options at ':', which a Windows path holds: one plain screen there.
        constexpr bool pathsAreOptions = true;
#else
        constexpr bool pathsAreOptions = false;
#endif
        const bool usable = written && !pathsAreOptions;
        // Must be set before QApplication is constructed, since that is when the platform plugin
        // is loaded. Without a usable file the plugin's default screen serves.
        qputenv("QT_QPA_PLATFORM", usable ? "offscreen:configfile=" + config.toLocal8Bit() : QByteArray("offscreen"));
    }
    QApplication app(argc, argv);
    if (ownReporter) {
        benchmark::RunSpecifiedBenchmarks();
    } else {
        // Colour codes are written only to a terminal, so output sent to a file or pipe stays
        // plain text.
        GoalReporter reporter(isatty(fileno(stdout)) ? GoalReporter::OO_Color : GoalReporter::OO_None);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();
    return 0;
}
