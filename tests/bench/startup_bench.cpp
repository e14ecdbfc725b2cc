// Time from exec to the first screen: kem to its title screen, in an 80x24
// pseudo-terminal read by the test harness, for terminals of 2^24, 256 and
// 8 colours, beside a curses program that draws one line (the floor). Each
// run is one start; the medians and each one's ratio to the floor of the
// same terminal are printed at the end, with kem's peak memory at the title.
// Run: <build>/tests/bench/kem_startup_bench
#include "vtterm.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

const char *const terms[] = {"xterm-256color", "xterm", "xterm-direct"};
constexpr int repetitions = 31;

struct Program {
    const char *name;
    const char *path;
    ScreenText ready; // what its first screen shows
};

const Program kem{"kem", KEM_BINARY, {13, 26, "press any key to continue :)"}};
const Program floor_program{"floor", FLOOR_BINARY, {0, 0, "floor ready"}};

// Peak resident memory of a running process, in KiB.
long peakKib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string field;
    while (in >> field) {
        if (field == "VmHWM:") {
            long kib = 0;
            in >> kib;
            return kib;
        }
        in.ignore(4096, '\n');
    }
    return -1;
}

void startUp(benchmark::State &state, const Program &program, const std::string &term,
             const std::string &dir) {
    for (auto _ : state) {
        Term t;
        TermOptions options;
        options.program = program.path;
        options.dir = dir;
        options.term = term;
        const auto start = std::chrono::steady_clock::now();
        if (!startTerm(t, options) || !waitForTexts(t, {program.ready})) {
            state.SkipWithError("the first screen never came");
            break;
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        state.counters["peak_KiB"] = static_cast<double>(peakKib(t.pid));
        stopTerm(t);
    }
}

// Keeps the medians for the table printed after the run.
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> medianMs;
    std::map<std::string, double> peakKib;

    void ReportRuns(const std::vector<Run> &reports) override {
        for (const Run &run : reports) {
            if (run.aggregate_name == "median" && !run.error_occurred) {
                const std::string name = run.run_name.function_name;
                medianMs[name] = run.GetAdjustedRealTime();
                auto peak = run.counters.find("peak_KiB");
                if (peak != run.counters.end()) {
                    peakKib[name] = peak->second.value;
                }
            }
        }
        ConsoleReporter::ReportRuns(reports);
    }
};

} // namespace

int main(int argc, char **argv) {
    TempDir dir;
    std::filesystem::create_directories(dir.path + "/game");
    writeFile(dir.path + "/game/start.kem", ".name Hall\n.list\n.opt Wait\n.tpo\n.lend\n");
    for (const char *term : terms) {
        for (const Program *program : {&floor_program, &kem}) {
            const std::string name = std::string(program->name) + "/" + term;
            benchmark::RegisterBenchmark(name.c_str(), startUp, *program, std::string(term),
                                         dir.path)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(1)
                ->Repetitions(repetitions)
                ->ReportAggregatesOnly(true);
        }
    }
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-16s %12s %12s %8s %14s\n", "TERM", "floor (ms)", "kem (ms)", "ratio",
                "kem peak KiB");
    for (const char *term : terms) {
        const std::string kemName = std::string("kem/") + term;
        const std::string floorName = std::string("floor/") + term;
        if (!reporter.medianMs.contains(kemName) || !reporter.medianMs.contains(floorName)) {
            continue;
        }
        const double k = reporter.medianMs[kemName];
        const double f = reporter.medianMs[floorName];
        std::printf("%-16s %12.2f %12.2f %8.2f %14.0f\n", term, f, k, k / f,
                    reporter.peakKib[kemName]);
    }
    const double wide = reporter.medianMs["kem/xterm-256color"];
    const double plain = reporter.medianMs["kem/xterm"];
    if (wide > 0 && plain > 0) {
        std::printf("kem on xterm-256color / kem on xterm: %.3f\n", wide / plain);
    }
    return 0;
}
