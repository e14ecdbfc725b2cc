// Explores arbitrary bytes as game/start.kem of a small game (beside b.kem,
// which wins), with the real game loop and runner, as kem-check explore
// does. Properties: it stops within its bound of states; every ending is
// one kem knows, reached by choices that are options of their menus; a
// second exploration of the same game reports the same, so that nothing of
// one exploration leaks into the next; one that runs every way, none played
// back from memory, reports the same to the last line and chance; and one
// that watches the pacing finds the same endings and maps.
#include "check/explore.hpp"
#include "fuzz_support.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *target = "fuzz_explore";
constexpr uint64_t max_states = 200;

// The explorer reads game/ in the current folder: one of the process's own,
// made once and removed at exit, entered for each input. The caller's folder
// is given back after it, for the paths of the inputs to come.
struct InGameFolder {
    int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    InGameFolder();
    ~InGameFolder() {
        require(back >= 0 && fchdir(back) == 0, target, "cannot go back");
        close(back);
    }
    InGameFolder(const InGameFolder &) = delete;
    InGameFolder &operator=(const InGameFolder &) = delete;
};

InGameFolder::InGameFolder() {
    static const std::string dir = [] {
        std::string pattern =
            (getenv("TMPDIR") != nullptr ? std::string(getenv("TMPDIR")) : std::string("/tmp")) +
            "/kem-fuzz-explore-XXXXXX";
        require(mkdtemp(pattern.data()) != nullptr, target, "cannot make a folder");
        require(mkdir((pattern + "/game").c_str(), 0755) == 0, target, "cannot make game/");
        std::ofstream(pattern + "/game/b.kem") << ".win\n";
        return pattern;
    }();
    // Registered once dir is made, so that it runs before dir is destroyed.
    static const bool removed_at_exit = [] {
        atexit([] { std::filesystem::remove_all(dir); });
        return true;
    }();
    (void)removed_at_exit;
    require(chdir(dir.c_str()) == 0, target, "cannot enter the folder");
}

std::string summarise(const ExploreReport &report) {
    std::string text = std::to_string(report.complete) + " " + std::to_string(report.states) + "\n";
    for (const ExploreEnding &ending : report.endings) {
        text += std::string(endName(ending.end)) + " " + ending.map + ":";
        for (const WalkStep &step : ending.steps) {
            text += " " + std::to_string(step.choice);
        }
        text += "\n";
    }
    for (const std::string &map : report.maps_reached) {
        text += "reached " + map + "\n";
    }
    for (const DeadEnd &dead : report.dead_ends) {
        text += "dead end " + dead.file + ":" + std::to_string(dead.line) + "\n";
    }
    return text;
}

std::string number(double x) {
    char text[40];
    snprintf(text, sizeof text, " %.17g", x);
    return text;
}

std::string linesOf(const std::vector<ScriptLine> &lines) {
    std::string text;
    for (const ScriptLine &line : lines) {
        text += " " + line.file + ":" + std::to_string(line.line);
    }
    return text + "\n";
}

// Everything the report tells, to the last digit of each chance.
std::string wholeReport(const ExploreReport &report) {
    std::string text = summarise(report) + std::to_string(report.depth) +
                       number(report.chance_never) + number(report.expected_choices) + " " +
                       report.chances_note + " " + std::to_string(report.words_to_win) + "\n";
    for (const ExploreEnding &ending : report.endings) {
        text += std::to_string(ending.line) + number(ending.chance) + " " +
                std::to_string(ending.longest) + "\n";
    }
    for (const std::string &map : report.maps_unreached) {
        text += "unreached " + map + "\n";
    }
    for (const OptionNeverShown &option : report.options_never_shown) {
        text += "never shown " + option.file + ":" + std::to_string(option.line) + "\n";
    }
    text += linesOf(report.lines_never_run) + linesOf(report.skips_into_bodies);
    for (const OptionMet &met : report.options_met) {
        text += met.file + ":" + std::to_string(met.line) + " " + std::to_string(met.states) +
                number(met.shown) + number(met.chance) + "\n";
    }
    for (const LineMet &met : report.lines_met) {
        text += met.file + ":" + std::to_string(met.line) + " " + std::to_string(met.states) +
                number(met.chance) + "\n";
    }
    return text;
}

// The endings by place, and the maps reached: what any search that finished
// must agree on.
std::string placesOf(const ExploreReport &report) {
    std::string text;
    for (const ExploreEnding &ending : report.endings) {
        text += std::string(endName(ending.end)) + " " + ending.map + ":" +
                std::to_string(ending.line) + "\n";
    }
    for (const std::string &map : report.maps_reached) {
        text += "reached " + map + "\n";
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) {
        return 0;
    }
    InGameFolder in_game;
    std::ofstream("game/start.kem", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));

    ExploreOptions options;
    options.max_states = max_states;
    ExploreReport report = exploreGame(options);
    require(report.complete || report.states >= max_states, target,
            "stopped before its bound without finishing");
    for (const ExploreEnding &ending : report.endings) {
        require(!endName(ending.end).empty(), target, "an ending kem does not know");
        for (const WalkStep &step : ending.steps) {
            require(step.choice >= 1, target, "a choice that is no option");
        }
    }
    ExploreReport again = exploreGame(options);
    require(summarise(again) == summarise(report), target, "a second exploration differs");
    options.remember_ways = false;
    ExploreReport run = exploreGame(options);
    require(wholeReport(run) == wholeReport(report), target,
            "ways played back from memory told otherwise than ways run");
    options.remember_ways = true;

    // Watching the pacing tells more menus apart, and watching skips looks
    // at them again; neither changes what a player can reach.
    options.watch_pacing = true;
    options.watch_skips = true;
    ExploreReport paced = exploreGame(options);
    require(paced.complete || paced.states >= max_states, target,
            "stopped before its bound without finishing, watching the pacing");
    if (paced.complete && report.complete) {
        require(placesOf(paced) == placesOf(report), target,
                "watching the pacing changed the endings or the maps reached");
    }
    for (const ScriptLine &replaced : paced.descs_replaced) {
        require(replaced.file == "game/start.kem" && replaced.line >= 1, target,
                "a description replaced outside the script");
    }
    for (const ScriptLine &skip : paced.skips_into_bodies) {
        require(skip.file == "game/start.kem" && skip.line >= 1, target,
                "a skip into a body outside the script");
    }
    return 0;
}
