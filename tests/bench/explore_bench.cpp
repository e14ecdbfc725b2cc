// Speed and memory of kem-check explore on generated games: 30 maps of 12
// flags that are 0 or 1, explored to the end (122,880 states); 50 maps of
// 12 flags that also take 2, and 200 maps of 20 flags, more states than any
// limit, explored up to the limit given. The arguments: the maps, the
// values a flag takes, the limit, the flags. Speed is counted in states per
// second of CPU time, which a busy machine does not change. Run one size
// per process, so that the peak of one does not hide the next:
//   <build>/tests/bench/kem_explore_bench --benchmark_filter=/30/
// With KEM_BENCH_ODDS=0 the chances and coverage are not solved after the
// search, which is then measured alone.
#include "check/explore.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

std::string mapName(int i) {
    return i == 0 ? "start" : "room" + std::to_string(i);
}

std::string flag(int i, int flags) {
    return "f" + std::to_string(i % flags);
}

// Each room: a name, a description, and a looping menu that sets a flag
// to 1, clears one, turns one to 2, and leads on, to one room always and
// to another or to the ending only when flags allow.
std::string makeRoom(int i, int maps, int values, int flags) {
    std::string room = ".name Room " + std::to_string(i) + "\n";
    room += ".desc\nA room of the generated game, number " + std::to_string(i) +
            ".\nIts levers and dials set the flags.\n.dend\n";
    room += ".list\n.loop\n";
    room +=
        ".opt Pull the lever\n.set " + flag(i * 7 + 1, flags) + " 1\n.desc Click.\n.dend\n.tpo\n";
    room += ".opt Push the lever\n.set " + flag(i * 5 + 3, flags) + " 0\n.tpo\n";
    room += ".opt Turn the dial\n.set " + flag(i * 3 + 2, flags) + " " +
            std::to_string(values - 1) + "\n.tpo\n";
    room += ".if " + flag(i + 4, flags) + "\n.opt Open the door\n.go " +
            mapName((i * 3 + 1) % maps) + "\n.tpo\n.fi\n";
    room += ".opt Take the corridor\n.go " + mapName((i + 1) % maps) + "\n.tpo\n";
    if (i == maps - 1) {
        room +=
            ".if " + flag(0, flags) + "&" + flag(1, flags) + "\n.opt Climb out\n.win\n.tpo\n.fi\n";
    }
    room += ".lend\n";
    return room;
}

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A fresh folder with an empty game/ in it, removed when this goes; while
// entered it is the working folder. A folder not made skips the benchmark.
struct BenchGame {
    std::string folder = std::filesystem::temp_directory_path() / "kem-explore-bench-XXXXXX";
    std::string saved;
    bool made = false;
    explicit BenchGame(benchmark::State &state) {
        if (mkdtemp(folder.data()) == nullptr) {
            state.SkipWithError("cannot make a folder");
            return;
        }
        made = true;
        std::filesystem::create_directories(folder + "/game");
    }
    BenchGame(const BenchGame &) = delete;
    BenchGame &operator=(const BenchGame &) = delete;
    ~BenchGame() {
        leave();
        if (made) {
            std::filesystem::remove_all(folder);
        }
    }
    void enter() {
        saved = std::filesystem::current_path();
        std::filesystem::current_path(folder);
    }
    void leave() {
        if (!saved.empty()) {
            std::filesystem::current_path(saved);
            saved.clear();
        }
    }
};

void exploreGenerated(benchmark::State &state) {
    BenchGame game(state);
    if (!game.made) {
        return;
    }
    const std::string &folder = game.folder;
    const auto maps = static_cast<int>(state.range(0));
    for (int i = 0; i < maps; i++) {
        std::ofstream(folder + "/game/" + mapName(i) + ".kem") << makeRoom(
            i, maps, static_cast<int>(state.range(1)), static_cast<int>(state.range(3)));
    }
    game.enter();
    ExploreOptions options;
    options.max_states = static_cast<uint64_t>(state.range(2));
    const char *odds = getenv("KEM_BENCH_ODDS");
    options.odds = odds == nullptr || strcmp(odds, "0") != 0;
    long before = peakKilobytes();
    uint64_t states = 0;
    double seconds = 0;
    for (auto _ : state) {
        double start = cpuSeconds();
        ExploreReport report = exploreGame(options);
        seconds = cpuSeconds() - start;
        states = report.states;
    }
    long grown = peakKilobytes() - before;
    game.leave();
    state.counters["states"] = static_cast<double>(states);
    state.counters["states_per_cpu_second"] =
        seconds > 0 ? static_cast<double>(states) / seconds : 0;
    state.counters["peak_bytes_per_state"] =
        states > 0 ? static_cast<double>(grown) * 1024.0 / static_cast<double>(states) : 0;
}
BENCHMARK(exploreGenerated)
    ->Args({30, 2, 1000000, 12})
    ->Args({50, 3, 10000, 12})
    ->Args({50, 3, 100000, 12})
    ->Args({50, 3, 1000000, 12})
    ->Args({200, 2, 1000000, 20})
    ->Args({200, 2, 10000000, 20})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// A menu whose options each jump to a map that does not exist, explored
// with --max-states 1: the cost of trying the options of one menu, which
// should grow in proportion to them.
void exploreLongMenu(benchmark::State &state) {
    BenchGame game(state);
    if (!game.made) {
        return;
    }
    const std::string &folder = game.folder;
    std::string map = ".name Hall\n.list\n";
    for (int64_t i = 0; i < state.range(0); i++) {
        map += ".opt Door " + std::to_string(i) + "\n.go gone" + std::to_string(i) + "\n.tpo\n";
    }
    std::ofstream(folder + "/game/start.kem") << map << ".lend\n";
    game.enter();
    ExploreOptions options;
    options.max_states = 1;
    for (auto _ : state) {
        ExploreReport report = exploreGame(options);
        benchmark::DoNotOptimize(report.endings.size());
    }
    game.leave();
}
BENCHMARK(exploreLongMenu)->Arg(5000)->Arg(20000)->Iterations(1)->Unit(benchmark::kSecond);

// Menus nested n deep, past kem's limit of 1,000 levels: each body passed
// over holds every deeper level, and each level is met once per walk down.
// The report with its odds, as kem-check explore gives it; the time should
// grow with the nesting no faster than the script.
void exploreDeepMenus(benchmark::State &state) {
    BenchGame game(state);
    if (!game.made) {
        return;
    }
    const std::string &folder = game.folder;
    std::string map = ".name A\n";
    for (int64_t i = 0; i < state.range(0); i++) {
        map += ".list\n.opt Deeper\n";
    }
    map += ".win\n";
    for (int64_t i = 0; i < state.range(0); i++) {
        map += ".tpo\n.lend\n";
    }
    std::ofstream(folder + "/game/start.kem") << map;
    game.enter();
    ExploreOptions options;
    uint64_t states = 0;
    for (auto _ : state) {
        ExploreReport report = exploreGame(options);
        states = report.states;
    }
    game.leave();
    state.counters["states"] = static_cast<double>(states);
}
BENCHMARK(exploreDeepMenus)->Arg(1000)->Arg(4000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Menus nested n deep, each with a way back to the start: a reader needs
// about 2^n tries to reach the bottom, the stiffest chain a game makes.
// The solve's work is bounded by the options, not by the tries, so the
// time should grow with n no faster than the menus, settled or not. The
// second argument: flags that the top menu sets and clears, each choice
// starting again, so that the loop holds 2^flags times as many menus, past
// what is eliminated whole.
void exploreGatesBack(benchmark::State &state) {
    BenchGame game(state);
    if (!game.made) {
        return;
    }
    const std::string &folder = game.folder;
    std::string map;
    for (int64_t i = 0; i < state.range(0); i++) {
        map += ".list\n";
        for (int64_t f = 0; f < (i == 0 ? state.range(1) : 0); f++) {
            std::string name = "f" + std::to_string(f);
            map += ".opt Set " + name + "\n.set " + name + " 1\n.go start\n.tpo\n";
            map += ".opt Clear " + name + "\n.set " + name + " 0\n.go start\n.tpo\n";
        }
        map += ".opt Stay\n.go start\n.tpo\n.opt On\n";
    }
    map += ".list\n.opt Win\n.win\n.tpo\n.opt Die\n.die\n.tpo\n.lend\n";
    for (int64_t i = 0; i < state.range(0); i++) {
        map += ".tpo\n.lend\n";
    }
    std::ofstream(folder + "/game/start.kem") << map;
    game.enter();
    ExploreOptions options;
    bool settled = false;
    for (auto _ : state) {
        ExploreReport report = exploreGame(options);
        settled = report.chances_note.empty();
    }
    game.leave();
    state.counters["settled"] = settled ? 1 : 0;
}
BENCHMARK(exploreGatesBack)
    ->Args({6, 0})
    ->Args({20, 0})
    ->Args({80, 0})
    ->Args({999, 0})
    ->Args({25, 10})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
