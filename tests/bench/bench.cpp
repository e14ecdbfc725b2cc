#include "VarTable.hpp"
#include "interp.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// A map of many rooms: a name, a two-line description, a condition, an
// assignment and a menu of three options whose first is taken.
std::string makeScript(int rooms) {
    std::string script;
    for (int i = 0; i < rooms; i++) {
        script += ".name Room " + std::to_string(i) + "\n";
        script += ".desc\nA long, dim corridor with lanterns.\nThe mist is thick here.\n.dend\n";
        script += ".if seen" + std::to_string(i % 7) + "\n.name Again\n.fi\n";
        script += ".set seen" + std::to_string(i % 7) + "\n";
        script += ".list\n.opt Onwards\n.set steps 1\n.tpo\n.opt Back\n.go back\n.tpo\n"
                  ".opt Rest\n.desc You rest.\n.dend\n.tpo\n.lend\n";
    }
    return script;
}

void runScript(benchmark::State &state) {
    newVarTables();
    std::string script = makeScript(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            parse_r(script.c_str(), 0, static_cast<int32_t>(script.size() + 1)));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(script.size()));
}
BENCHMARK(runScript)->Arg(10)->Arg(1000);

void loadScript(benchmark::State &state) {
    std::string script = makeScript(static_cast<int>(state.range(0)));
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
BENCHMARK(loadScript)->Arg(10)->Arg(1000);

void checkConditions(benchmark::State &state) {
    newVarTables();
    interpVar(global_variables, "a 1");
    interpVar(global_variables, "b 1");
    for (auto _ : state) {
        benchmark::DoNotOptimize(checkVar(global_variables, "a&b&c&d"));
        benchmark::DoNotOptimize(checkVar(global_variables, "gold=5"));
    }
}
BENCHMARK(checkConditions);

} // namespace

BENCHMARK_MAIN();
