// Speed of resume points: bringing back a game many choices deep and
// writing a save of many variables. Run: build/tests/bench/kem_save_bench
#include "core/display.hpp"
#include "core/init.hpp"
#include "core/resume.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// A folder of the benchmark's own, where the game loop finds game/.
struct GameFolder {
    std::string path;
    explicit GameFolder(const char *start, const char *next) {
        char pattern[] = "/tmp/kem-save-bench-XXXXXX";
        path = mkdtemp(pattern);
        std::filesystem::create_directories(path + "/game");
        FILE *file = fopen((path + "/game/start.kem").c_str(), "w");
        fputs(start, file);
        fclose(file);
        file = fopen((path + "/game/next.kem").c_str(), "w");
        fputs(next, file);
        fclose(file);
    }
    ~GameFolder() {
        std::filesystem::remove_all(path);
    }
};

// 1,000 choices deep, then the screen: the null display then takes the
// first option, which wins. Arg 0: all in one looping menu of one map's
// run; 1: every choice a jump between two maps, replayed from the start of
// the game (what an undo after a jump does).
void resumeDeep(benchmark::State &state) {
    const bool jumps = state.range(0) == 1;
    GameFolder folder(
        jumps ? ".name Here\n.desc\nA room.\n.dend\n.list\n.opt Win\n.win\n.tpo\n"
                ".opt On\n.go next\n.tpo\n.lend\n"
              : ".name Here\n.list\n.loop\n.opt Win\n.win\n.tpo\n.opt Step\n"
                ".set steps 1\n.desc\nA step.\n.dend\n.tpo\n.lend\n",
        ".name There\n.list\n.opt Win\n.win\n.tpo\n.opt Back\n.go start\n.tpo\n.lend\n");
    char *before = getcwd(nullptr, 0);
    if (chdir(folder.path.c_str()) != 0) {
        state.SkipWithError("no game folder");
        free(before);
        return;
    }
    ResumePoint point;
    point.map = "start";
    point.pane = Pane::greeting;
    point.pane_text = "Welcome, !\n";
    point.choices.assign(1000, 1);
    point.history = point.choices;
    for (auto _ : state) {
        benchmark::DoNotOptimize(resumeGame(point));
    }
    if (before != nullptr && chdir(before) != 0) {
        state.SkipWithError("cannot go back");
    }
    free(before);
}
BENCHMARK(resumeDeep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A save of a game of 1,000 variables, written atomically.
void writeSave(benchmark::State &state) {
    GameFolder folder("", "");
    ResumePoint point;
    point.map = "start";
    point.digest = "0123456789abcdef";
    for (int i = 0; i < 1000; i++) {
        point.variables.emplace_back("variable" + std::to_string(i), i);
    }
    point.choices.assign(20, 0);
    point.history.assign(200, 1);
    const std::string path = folder.path + "/save.json";
    for (auto _ : state) {
        benchmark::DoNotOptimize(saveResumePoint(path.c_str(), point));
    }
}
BENCHMARK(writeSave)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
