// Speed and memory of kem-check explore on a generated game of 50 maps and
// 12 flags whose states are more than any limit: it explores up to the
// limit given as the argument. Run one size per process, so that the peak
// of one does not hide the next:
//   <build>/tests/bench/kem_explore_bench --benchmark_filter=/1000000
#include "check/explore.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int maps = 50;
constexpr int flags = 12;

std::string mapName(int i) {
    return i == 0 ? "start" : "room" + std::to_string(i);
}

std::string flag(int i) {
    return "f" + std::to_string(i % flags);
}

// Each room: a name, a description, and a looping menu that sets a flag
// to 1, clears one, turns one to 2, and leads on, to one room always and
// to another or to the ending only when flags allow.
std::string makeRoom(int i) {
    std::string room = ".name Room " + std::to_string(i) + "\n";
    room += ".desc\nA room of the generated game, number " + std::to_string(i) +
            ".\nIts levers and dials set the flags.\n.dend\n";
    room += ".list\n.loop\n";
    room += ".opt Pull the lever\n.set " + flag(i * 7 + 1) + " 1\n.desc Click.\n.dend\n.tpo\n";
    room += ".opt Push the lever\n.set " + flag(i * 5 + 3) + " 0\n.tpo\n";
    room += ".opt Turn the dial\n.set " + flag(i * 3 + 2) + " 2\n.tpo\n";
    room += ".if " + flag(i + 4) + "\n.opt Open the door\n.go " + mapName((i * 3 + 1) % maps) +
            "\n.tpo\n.fi\n";
    room += ".opt Take the corridor\n.go " + mapName((i + 1) % maps) + "\n.tpo\n";
    if (i == maps - 1) {
        room += ".if " + flag(0) + "&" + flag(1) + "\n.opt Climb out\n.win\n.tpo\n.fi\n";
    }
    room += ".lend\n";
    return room;
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void exploreGenerated(benchmark::State &state) {
    std::string folder = std::filesystem::temp_directory_path() / "kem-explore-bench-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("cannot make a folder");
        return;
    }
    std::filesystem::create_directories(folder + "/game");
    for (int i = 0; i < maps; i++) {
        std::ofstream(folder + "/game/" + mapName(i) + ".kem") << makeRoom(i);
    }
    std::string saved = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    ExploreOptions options;
    options.max_states = static_cast<uint64_t>(state.range(0));
    long before = peakKilobytes();
    uint64_t states = 0;
    double seconds = 0;
    for (auto _ : state) {
        ExploreReport report = exploreGame(options);
        states = report.states;
        seconds = report.seconds;
    }
    long grown = peakKilobytes() - before;
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(folder);
    state.counters["states"] = static_cast<double>(states);
    state.counters["states_per_second"] = seconds > 0 ? static_cast<double>(states) / seconds : 0;
    state.counters["peak_MB_per_million_states"] =
        states > 0 ? static_cast<double>(grown) / 1024.0 * 1e6 / static_cast<double>(states) : 0;
}
BENCHMARK(exploreGenerated)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
