// Speed and memory of kem-check lint (and so of map, which draws from the
// same reading) on scripts built to be hard: menus nested far past kem's
// limit of 1,000, and long runs of blocks and jumps. Both must stay linear:
// the time per line should not grow with the size; and lint as kem-check
// runs it, every way played, on the nested menus. Run:
//   <build>/tests/bench/kem_lint_bench
#include "check/lint.hpp"

#include "check/game.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace {

Game makeGame(std::string text) {
    Game game;
    game.dir = "/nonexistent"; // jumps are looked up, none is found: the cost is the same
    Script script;
    script.map = "start";
    script.file = "game/start.kem";
    script.text = std::move(text);
    script.read = true;
    script.lines = splitScript(script.text);
    game.scripts.push_back(std::move(script));
    return game;
}

void runLint(benchmark::State &state, const Game &game) {
    for (auto _ : state) {
        Analysis analysis = analyseGame(game);
        benchmark::DoNotOptimize(analysis.findings.data());
    }
    auto lines = static_cast<int64_t>(game.scripts[0].lines.size());
    state.SetItemsProcessed(state.iterations() * lines);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_kib"] = static_cast<double>(usage.ru_maxrss);
}

// Menus nested depth deep, the ending in the innermost body.
std::string nestMenus(int64_t depth) {
    std::string text = ".name A\n";
    for (int64_t i = 0; i < depth; i++) {
        text += ".list\n.opt Deeper\n";
    }
    text += ".win\n";
    for (int64_t i = 0; i < depth; i++) {
        text += ".tpo\n.lend\n";
    }
    return text;
}

void lintDeepMenus(benchmark::State &state) {
    runLint(state, makeGame(nestMenus(state.range(0))));
}
BENCHMARK(lintDeepMenus)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

// What kem-check lint does on the same menus in a game folder: every way
// played (the runner passing over bodies that hold all the deeper levels,
// each level's walk replayed), then the checks. Should grow with the
// nesting no faster than the script.
void lintDeepMenusPlayed(benchmark::State &state) {
    std::string folder = std::filesystem::temp_directory_path() / "kem-lint-bench-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("cannot make a folder");
        return;
    }
    std::filesystem::create_directories(folder + "/game");
    std::ofstream(folder + "/game/start.kem") << nestMenus(state.range(0));
    std::string saved = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    Game game;
    if (!loadGame(".", game)) {
        state.SkipWithError("cannot read the game");
    }
    for (auto _ : state) {
        PlayedFacts played = playEveryWay(game);
        Analysis analysis = analyseGame(game, &played);
        benchmark::DoNotOptimize(analysis.findings.data());
    }
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(folder);
}
BENCHMARK(lintDeepMenusPlayed)->Arg(1000)->Arg(4000)->Arg(20000)->Unit(benchmark::kMillisecond);

void lintBlocksAndJumps(benchmark::State &state) {
    auto count = state.range(0);
    std::string text = ".set v\n";
    for (int64_t i = 0; i < count; i++) {
        text += ".if v\n.go start\n";
    }
    text += ".list\n.opt Win\n.win\n.tpo\n.lend\n";
    runLint(state, makeGame(std::move(text)));
}
BENCHMARK(lintBlocksAndJumps)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
