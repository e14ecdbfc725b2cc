// The command lines of lint and map.
#include "check/check.hpp"
#include "check/fix.hpp"
#include "check/game.hpp"
#include "check/lint.hpp"
#include "check/map.hpp"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

struct LintOptions {
    bool json = false;
    bool fix = false;
    const char *dir = nullptr;
};

// Enters DIR, so that findings name files as game/NAME.kem.
Game loadOrFail(const char *dir) {
    enterDir(check_command, dir);
    Game game;
    if (!loadGame(".", game)) {
        fprintf(stderr, "kem-check: %s has no folder game/\n", dir != nullptr ? dir : ".");
        exit(2);
    }
    return game;
}

} // namespace

int runLint(int argc, char **argv) {
    LintOptions options;
    ArgWalk walk{.command = check_command, .argc = argc, .argv = argv};
    while (nextOption(walk)) {
        if (walk.option == "--json") {
            options.json = true;
        } else if (walk.option == "--fix") {
            options.fix = true;
        } else {
            failOption(walk);
        }
    }
    options.dir = walk.dir;
    Game game = loadOrFail(options.dir);
    Analysis analysis = analyseGame(game);
    bool failed = false;
    if (options.fix) {
        std::vector<Finding> changes = fixGame(game, analysis, failed);
        printFindings(stdout, changes, options.json);
        if (!changes.empty()) {
            analysis = analyseGame(game); // what the fixed files still hold
        }
    }
    printFindings(stdout, analysis.findings, options.json);
    return analysis.findings.empty() && !failed ? 0 : 1;
}

int runMap(int argc, char **argv) {
    const char *dir = takeOnlyDir(check_command, argc, argv);
    Game game = loadOrFail(dir);
    Analysis analysis = analyseGame(game);
    writeMap(stdout, game, analysis);
    return 0;
}
