// How long kem-check lsp takes from a didChange to its publishDiagnostics:
// the analysis of the whole game (lint, play of every way when the game is
// small enough, the explorer's findings, each map's outline) and the
// diagnostics of every map. The aims: 50 ms for a map of 1,000 lines, 500 ms
// for a generated game of 200 maps. The server waits for the input to be
// quiet 20 ms before it starts, which these times leave out. Run:
//   <build>/tests/bench/kem_lsp_bench
#include "check/lsp_server.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

const std::string text_line =
    "The mist lies thick on the water, and somewhere a bell tolls slowly.\n";

// A room of the generated game: a description either way of a flag, a
// looping menu that sets it, and a way on once it is set.
std::string makeRoom(int i, int maps, int options) {
    std::string name = i == 0 ? "start" : "room" + std::to_string(i);
    std::string next = "room" + std::to_string(i + 1);
    std::string flag = "seen" + std::to_string(i);
    std::string out = "Room " + std::to_string(i) + ".\n.name Room " + std::to_string(i) + "\n";
    out += ".if " + flag + "\n.desc\n";
    for (int k = 0; k < 8; k++) {
        out += text_line;
    }
    out += ".dend\n.else\n.desc\nAgain.\n.dend\n.fi\n.list\n.loop\n";
    for (int o = 0; o < options; o++) {
        out += ".opt Look around, part " + std::to_string(o) + "\n.set " + flag + " 1\n.desc\n";
        for (int k = 0; k < 8; k++) {
            out += text_line;
        }
        out += ".dend\n.tpo\n";
    }
    out += ".opt Go on\n";
    out += i + 1 < maps ? ".if " + flag + "\n.go " + next + "\n.fi\n" : ".win\n";
    out += ".tpo\n.lend\n";
    return out;
}

struct BenchGame {
    std::string dir;
    std::string start; // the path of game/start.kem
    std::string text;  // its text
    explicit BenchGame(int maps, int options) {
        std::string pattern = std::string(getenv("TMPDIR") != nullptr ? getenv("TMPDIR") : "/tmp") +
                              "/kem-lsp-bench-XXXXXX";
        dir = mkdtemp(pattern.data());
        std::filesystem::create_directory(dir + "/game");
        for (int i = 0; i < maps; i++) {
            std::string name = i == 0 ? "start" : "room" + std::to_string(i);
            std::ofstream(dir + "/game/" + name + ".kem") << makeRoom(i, maps, options);
        }
        start = dir + "/game/start.kem";
        text = makeRoom(0, maps, options);
    }
    ~BenchGame() {
        std::filesystem::remove_all(dir);
    }
};

void send(LspServer &server, const nlohmann::json &message) {
    receiveMessage(server, message.dump());
}

void measureChange(benchmark::State &state, int maps, int options) {
    BenchGame game(maps, options);
    LspServer server;
    send(server,
         {{"jsonrpc", "2.0"},
          {"id", 1},
          {"method", "initialize"},
          {"params",
           {{"rootUri", pathToUri(game.dir)}, {"capabilities", nlohmann::json::object()}}}});
    send(server, {{"jsonrpc", "2.0"},
                  {"method", "textDocument/didOpen"},
                  {"params",
                   {{"textDocument",
                     {{"uri", pathToUri(game.start)}, {"version", 1}, {"text", game.text}}}}}});
    doPendingWork(server);
    server.out.clear();
    int version = 2;
    size_t published = 0;
    for (auto _ : state) {
        // A keystroke: one letter typed into a description, then taken back.
        std::string typed = version % 2 == 0 ? "x" : "";
        send(server, {{"jsonrpc", "2.0"},
                      {"method", "textDocument/didChange"},
                      {"params",
                       {{"textDocument", {{"uri", pathToUri(game.start)}, {"version", version++}}},
                        {"contentChanges",
                         nlohmann::json::array(
                             {{{"range",
                                {{"start", {{"line", 6}, {"character", 0}}},
                                 {"end", {{"line", 6}, {"character", typed.empty() ? 1 : 0}}}}},
                               {"text", typed}}})}}}});
        doPendingWork(server);
        published += server.out.size();
        server.out.clear();
    }
    size_t lines = 0;
    for (char c : game.text) {
        lines += c == '\n' ? 1 : 0;
    }
    state.counters["maps"] = maps;
    state.counters["lines_of_the_map"] = static_cast<double>(lines);
    state.counters["messages"] =
        static_cast<double>(published) / static_cast<double>(state.iterations());
    closeLspServer(server);
}

// One map of about 1,000 lines: 80 options in its menu.
void changeOneLargeMap(benchmark::State &state) {
    measureChange(state, 1, 80);
}

// The generated game of 200 maps, about 70 lines each.
void changeLargeGame(benchmark::State &state) {
    measureChange(state, 200, 4);
}

} // namespace

BENCHMARK(changeOneLargeMap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(changeLargeGame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
