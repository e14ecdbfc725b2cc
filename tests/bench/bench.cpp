// Speed of the runner and the loader on generated maps. Sizes are in MB of
// script; bytes_per_second is the figure to read. Run:
//   build/tests/bench/kem_bench [--benchmark_filter=REGEX]
#include "core/VarTable.hpp"
#include "core/display.hpp"
#include "core/init.hpp"
#include "core/interp.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t mb = 1000000;

const char *const desc_line = "The mist rolls over the reeds and the water is still.\n";

// 12-line descriptions with an assignment and an .if/.elif/.else between
// them: the bulk of a real game's text.
std::string makeDescriptions(size_t bytes) {
    std::string script;
    for (int i = 0; script.size() < bytes; i++) {
        script += ".desc Room " + std::to_string(i) + "\n";
        for (int j = 0; j < 11; j++) {
            script += desc_line;
        }
        script += ".dend\n.set v" + std::to_string(i % 50) + " " + std::to_string(i % 3) + "\n";
        script += ".if v" + std::to_string((i + 7) % 50) + "=1\n.set a 1\n.elif v" +
                  std::to_string(i % 11) + "\n.set b 2\n.else\n.set c 3\n.fi\n";
    }
    return script;
}

// Menus whose taken option (the benchmark display takes the first) runs a
// body with a menu of its own; the options not taken are passed over.
std::string makeMenus(size_t bytes) {
    std::string script;
    for (int i = 0; script.size() < bytes; i++) {
        script += ".name Hall " + std::to_string(i) + "\n.list\n.opt Take the lamp\n";
        script += "    .set lamp" + std::to_string(i % 20) + " 1\n    .desc\n";
        script += desc_line;
        script += desc_line;
        script += "    .dend\n    .list\n    .opt Light it\n        .set lit 1\n    .tpo\n";
        script += "    .opt Leave it\n        .desc It stays dark.\n        .dend\n    .tpo\n";
        script += "    .lend\n.tpo\n.opt Walk on\n    .desc\n";
        script += desc_line;
        script += desc_line;
        script += desc_line;
        script += "    .dend\n    .go elsewhere\n.tpo\n.lend\n";
    }
    return script;
}

// One description as long as the whole map.
std::string makeOneDescription(size_t bytes) {
    std::string script = ".desc\n";
    while (script.size() < bytes) {
        script += desc_line;
    }
    return script + ".dend\n";
}

// A small map of many rooms, each with a name, a description, a condition,
// an assignment and a menu of three options.
std::string makeRooms(size_t rooms) {
    std::string script;
    for (size_t i = 0; i < rooms; i++) {
        script += ".name Room " + std::to_string(i) + "\n";
        script += ".desc\nA long, dim corridor with lanterns.\nThe mist is thick here.\n.dend\n";
        script += ".if seen" + std::to_string(i % 7) + "\n.name Again\n.fi\n";
        script += ".set seen" + std::to_string(i % 7) + "\n";
        script += ".list\n.opt Onwards\n.set steps 1\n.tpo\n.opt Back\n.go back\n.tpo\n"
                  ".opt Rest\n.desc You rest.\n.dend\n.tpo\n.lend\n";
    }
    return script;
}

// Scripts are kept between the runs of one benchmark: making 100 MB takes
// longer than running it.
const std::string &cached(std::string (*make)(size_t), size_t size) {
    static std::map<std::pair<std::string (*)(size_t), size_t>, std::string> scripts;
    auto key = std::make_pair(make, size);
    auto found = scripts.find(key);
    if (found == scripts.end()) {
        scripts.clear();
        found = scripts.emplace(key, make(size)).first;
    }
    return found->second;
}

void run(benchmark::State &state, const std::string &script) {
    newVarTables();
    for (auto _ : state) {
        game.desc_count = 0;
        benchmark::DoNotOptimize(
            parse_r(script.c_str(), 0, static_cast<int32_t>(script.size() + 1)));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(script.size()));
}

void runDescriptions(benchmark::State &state) {
    run(state, cached(makeDescriptions, static_cast<size_t>(state.range(0)) * mb));
}
BENCHMARK(runDescriptions)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void runMenus(benchmark::State &state) {
    run(state, cached(makeMenus, static_cast<size_t>(state.range(0)) * mb));
}
BENCHMARK(runMenus)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void runOneDescription(benchmark::State &state) {
    run(state, cached(makeOneDescription, static_cast<size_t>(state.range(0)) * mb));
}
BENCHMARK(runOneDescription)->Arg(10)->Unit(benchmark::kMillisecond);

void runRooms(benchmark::State &state) {
    run(state, cached(makeRooms, static_cast<size_t>(state.range(0))));
}
BENCHMARK(runRooms)->Arg(10)->Arg(1000);

void loadScript(benchmark::State &state) {
    const std::string &script = cached(makeDescriptions, static_cast<size_t>(state.range(0)) * mb);
    char path[] = "/tmp/kem-bench-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, script.data(), script.size()) != static_cast<ssize_t>(script.size())) {
        state.SkipWithError("cannot write the script");
        return;
    }
    close(fd);
    for (auto _ : state) {
        char *text = nullptr;
        benchmark::DoNotOptimize(readfile(&text, path));
        free(text);
    }
    unlink(path);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(script.size()));
}
BENCHMARK(loadScript)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void checkConditions(benchmark::State &state) {
    newVarTables();
    interpVar(game.variables, "a 1");
    interpVar(game.variables, "b 1");
    for (auto _ : state) {
        benchmark::DoNotOptimize(checkVar(game.variables, "a&b&c&d"));
        benchmark::DoNotOptimize(checkVar(game.variables, "gold=5"));
    }
}
BENCHMARK(checkConditions);

// The variables a run starts with, taken before every run of a map: linear in
// their number (a game of 200,000 set variables).
void snapshotManyVars(benchmark::State &state) {
    VarTable *table = newVarTable(128);
    for (int64_t i = 0; i < state.range(0); i++) {
        setVar(table, ("v" + std::to_string(i)).c_str(), 1);
    }
    for (auto _ : state) {
        char *vars = snapshotVars(table);
        benchmark::DoNotOptimize(vars);
        free(vars);
    }
    freeVarTable(table);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(snapshotManyVars)->Arg(1000)->Arg(200000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
