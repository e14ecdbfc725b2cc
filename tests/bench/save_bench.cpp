// Speed of resume points: bringing back a game many choices deep or of many
// variables, writing a save of many variables, and saving a long game.
// Run: build/tests/bench/kem_save_bench
#include "core/changed.hpp"
#include "core/display.hpp"
#include "core/init.hpp"
#include "core/resume.hpp"
#include "core/slots.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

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

// The working folder is `path` while this lives, then back where it was; a
// move that fails skips the benchmark.
struct WorkIn {
    benchmark::State &state;
    char *before;
    bool entered;
    WorkIn(benchmark::State &s, const std::string &path)
        : state(s), before(getcwd(nullptr, 0)), entered(chdir(path.c_str()) == 0) {
        if (!entered) {
            state.SkipWithError("no game folder");
        }
    }
    WorkIn(const WorkIn &) = delete;
    WorkIn &operator=(const WorkIn &) = delete;
    ~WorkIn() {
        if (entered && before != nullptr && chdir(before) != 0) {
            state.SkipWithError("cannot go back");
        }
        free(before);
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
    WorkIn work(state, folder.path);
    if (!work.entered) {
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
}
BENCHMARK(resumeDeep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A save 1,000 choices deep of scripts changed since (a note line added, an
// option put before the one always taken), brought back by the replay by
// label and resumed: the start of kem on a game its author fixed.
void resumeChanged(benchmark::State &state) {
    GameFolder folder("# The options of the menu were Win and Step.\n.name Here\n.list\n.loop\n"
                      ".opt Win\n.win\n.tpo\n.opt Wait\n.tpo\n.opt Step\n.set steps 1\n"
                      ".desc\nA step.\n.dend\n.tpo\n.lend\n",
                      "");
    WorkIn work(state, folder.path);
    if (!work.entered) {
        return;
    }
    ResumePoint point;
    point.digest = "the scripts before";
    point.map = "start";
    point.pane = Pane::greeting;
    point.pane_text = "Welcome, !\n";
    point.choices.assign(1000, 1);
    point.history = point.choices;
    point.labels.assign(1000, " Step");
    bool reached = true;
    for (auto _ : state) {
        ChangedReplay replay = replayChangedGame(point);
        reached = reached && replay.reached;
        benchmark::DoNotOptimize(resumeGame(replay.point));
    }
    if (!reached) {
        state.SkipWithError("the replay did not reach its menu");
    }
}
BENCHMARK(resumeChanged)->Unit(benchmark::kMillisecond);

// The list of 100 saved games of 100 choices each, as l and the offer after
// the title read it.
void listHundredSlots(benchmark::State &state) {
    GameFolder folder("", "");
    SaveFolder dir;
    std::string why;
    if (!openStateFolder(folder.path + "/state", dir, why)) {
        state.SkipWithError("no state folder");
        return;
    }
    setSlotShelf(dir.fd, "game", max_save_bytes);
    ResumePoint point;
    point.digest = "0123456789abcdef";
    point.map = "cellar";
    point.history.assign(100, 1);
    point.labels.assign(100, " Onwards");
    for (int i = 0; i < 100; i++) {
        saveSlot("Ann - game " + std::to_string(i), point, why);
    }
    size_t listed = 0;
    for (auto _ : state) {
        listed = listSlots().size();
        benchmark::DoNotOptimize(listed);
    }
    if (listed != 100) {
        state.SkipWithError("not every slot was listed");
    }
    closeSlotShelf();
    closeSaveFolder(dir);
}
BENCHMARK(listHundredSlots)->Unit(benchmark::kMillisecond);

// A save of a game of 1,000 variables, written atomically.
void writeWholeSave(benchmark::State &state) {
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
    std::string why;
    for (auto _ : state) {
        benchmark::DoNotOptimize(saveResumePoint(path.c_str(), point, why));
    }
}
BENCHMARK(writeWholeSave)->Unit(benchmark::kMicrosecond);

// A save at a highlight move, or at a choice, in a game state.range(0)
// choices long: the records make it cost the same whatever the length,
// the whole rewrites they call for from time to time included.
void saveLongGame(benchmark::State &state) {
    GameFolder folder("", "");
    SaveFolder dir;
    std::string name;
    std::string why;
    openFileFolder(folder.path + "/save.json", dir, name, why);
    SaveWriter writer;
    writer.dir = dir.fd;
    writer.name = name;
    writer.limit = 1LL << 40;
    ResumePoint point;
    point.map = "m";
    point.digest = "0123456789abcdef";
    point.variables.emplace_back("gold", 1);
    std::vector<int> history(static_cast<size_t>(state.range(0)), 1);
    const bool choices = state.range(1) == 1;
    writeSave(writer, point, history, 0, true, why);
    for (auto _ : state) {
        size_t kept = history.size();
        if (choices) {
            history.push_back(0);
        } else {
            point.highlight = 1 - point.highlight;
        }
        benchmark::DoNotOptimize(writeSave(writer, point, history, kept, false, why));
    }
    closeSaveWriter(writer);
    closeSaveFolder(dir);
}
BENCHMARK(saveLongGame)
    ->Args({1000, 0})
    ->Args({100000, 0})
    ->Args({1000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMicrosecond);

// Resuming a save of state.range(0) variables, all of one sum of bytes:
// reading the file, setting every variable, replaying to the menu. Time
// linear in the save's size (1,000,000 under 2 s).
void resumeManyVariables(benchmark::State &state) {
    GameFolder folder(".name Here\n.list\n.opt Win\n.win\n.tpo\n.lend\n", "");
    WorkIn work(state, folder.path);
    if (!work.entered) {
        return;
    }
    ResumePoint point;
    point.map = "start";
    point.pane = Pane::greeting;
    point.pane_text = "Welcome, !\n";
    for (int i = 0; i < state.range(0); i++) {
        // Four bytes a name, their sum always 2 * 255.
        int a = 1 + i % 254;
        int b = 1 + (i / 254) % 254;
        int c = 1 + (i / 254 / 254) % 254;
        std::string var = {static_cast<char>(a), static_cast<char>(255 - a),
                           static_cast<char>(b), static_cast<char>(255 - b),
                           static_cast<char>(c), static_cast<char>(255 - c)};
        point.variables.emplace_back(var, i);
    }
    std::sort(point.variables.begin(), point.variables.end());
    const std::string text = writeResumePoint(point);
    for (auto _ : state) {
        ResumePoint read;
        std::string why;
        benchmark::DoNotOptimize(readResumePoint(text, read, why));
        benchmark::DoNotOptimize(resumeGame(read));
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(resumeManyVariables)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
