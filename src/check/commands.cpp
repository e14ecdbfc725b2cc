// The command lines of lint and map.
#include "check/check.hpp"
#include "check/checks.hpp"
#include "check/fix.hpp"
#include "check/game.hpp"
#include "check/lint.hpp"
#include "check/map.hpp"
#include "check/words.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The settings runLint gathers from its arguments before it loads the game; the defaults show
// findings of every severity as text and change no script.
struct LintOptions {
    bool json = false;
    bool fix = false;
    Severity lowest = Severity::note; // the lowest severity shown and counted
    std::vector<std::string> ignored; // checks not reported
    const char *dir = nullptr;
};

// How grave a severity is: error first.
int rankSeverity(Severity severity) {
    // A lower rank is graver. A finding marked fixed ranks 3, below every value that --severity
    // can set, so selectFindings drops it.
    switch (severity) {
    case Severity::error:
        return 0;
    case Severity::warning:
        return 1;
    case Severity::note:
        return 2;
    case Severity::fixed:
        return 3;
    }
    return 3;
}

// Matches the value against the names from nameSeverity. The fixed severity is left out of the
// candidates, so its name is refused. A later --severity replaces an earlier one.
void readSeverity(const char *value, LintOptions &options) {
    for (Severity severity : {Severity::error, Severity::warning, Severity::note}) {
        if (std::string_view(value) == nameSeverity(severity)) {
            options.lowest = severity;
            return;
        }
    }
    failUsage(check_command, "--severity takes error, warning or note, not \"%s\"", value);
}

// Splits the value at commas and checks each name against check_names. Empty names are skipped, so
// "crlf,,stuck" adds two checks, and a repeated --ignore adds to the list.
void readIgnored(const char *value, LintOptions &options) {
    std::string_view list = value;
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view name = list.substr(0, comma);
        if (!name.empty() && !isCheckName(name)) {
            // A slip would silently report what the author meant to hide.
            std::vector<std::string_view> names(std::begin(check_names), std::end(check_names));
            long budget = 1000;
            std::string_view meant = closestName(name, names, budget);
            std::string shown = makePlain(name);
            if (meant.empty()) {
                failUsage(check_command, "--ignore: no check is named \"%s\"", shown.c_str());
            }
            failUsage(check_command, "--ignore: no check is named \"%s\"; did you mean %s?",
                      shown.c_str(), std::string(meant).c_str());
        }
        if (!name.empty()) {
            options.ignored.emplace_back(name);
        }
        // For "crlf,stuck" the comma is at 4 and the rest starts at 5. Without a comma, npos + 1
        // would wrap to 0 and hand back the same list for ever, so the last name empties it
        // instead.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
}

// The findings the options let through.
std::vector<Finding> selectFindings(const std::vector<Finding> &findings,
                                    const LintOptions &options) {
    std::vector<Finding> shown;
    for (const Finding &finding : findings) {
        // With lowest at warning (1), errors (0) and warnings (1) pass and notes (2) do not.
        if (rankSeverity(finding.severity) <= rankSeverity(options.lowest) &&
            std::find(options.ignored.begin(), options.ignored.end(), finding.check) ==
                options.ignored.end()) {
            shown.push_back(finding);
        }
    }
    return shown;
}

// Enters DIR, so that findings name files as game/NAME.kem.
Game loadOrFail(const char *dir) {
    // This comes before loadGame, which reads from "."; exploreGame in runMap also looks for game/
    // under the current directory.
    enterDir(check_command, dir);
    Game game;
    if (!loadGame(".", game)) {
        fprintf(stderr, "kem-check: %s has no folder game/\n", dir != nullptr ? dir : ".");
        // Status 2 keeps a game that could not be loaded apart from the 1 that runLint returns for
        // findings.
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
        } else if (const char *severity = optionValue(walk, "--severity")) {
            readSeverity(severity, options);
        } else if (const char *ignored = optionValue(walk, "--ignore")) {
            readIgnored(ignored, options);
        } else {
            failOption(walk);
        }
    }
    options.dir = walk.dir;
    Game game = loadOrFail(options.dir);
    bool failed = false;
    if (options.fix) {
        // The changes are printed without selectFindings, so --severity and --ignore do not hide
        // them.
        std::vector<Finding> changes = fixGame(game, failed);
        printFindings(stdout, changes, options.json);
    }
    // What the files hold now, fixed or not; played as they are.
    PlayedFacts played = playEveryWay(game);
    Analysis analysis = analyseGame(game, &played);
    std::vector<Finding> shown = selectFindings(analysis.findings, options);
    printFindings(stdout, shown, options.json);
    // Notes are advice: they never fail a build.
    bool grave = std::any_of(shown.begin(), shown.end(), [](const Finding &finding) {
        return finding.severity == Severity::error || finding.severity == Severity::warning;
    });
    // Only the findings shown count: with --severity error, a game with nothing but warnings
    // returns 0. A failure set by fixGame gives 1 whatever is shown.
    return grave || failed ? 1 : 0;
}

int runMap(int argc, char **argv) {
    bool svg = false;
    bool explore = false;
    MapOptions options;
    ArgWalk walk{.command = check_command, .argc = argc, .argv = argv};
    while (nextOption(walk)) {
        if (walk.option == "--svg") {
            svg = true;
        } else if (walk.option == "--explore") {
            explore = true;
        } else if (walk.option == "--cluster") {
            options.cluster = true;
        } else {
            failOption(walk);
        }
    }
    Game game = loadOrFail(walk.dir);
    Analysis analysis = analyseGame(game);
    // Declared outside the if because options.explored keeps its address until writeMap has run.
    ExploreReport report;
    if (explore) {
        ExploreOptions explore_options;
        // Off by default; without it the report's jumps stay empty.
        explore_options.watch_jumps = true;
        report = exploreGame(explore_options);
        options.explored = &report;
    }
    if (!svg) {
        writeMap(stdout, game, analysis, options);
        return 0;
    }
    char *text = nullptr;
    size_t size = 0;
    FILE *dot = open_memstream(&text, &size);
    writeMap(dot, game, analysis, options);
    // The stream sets text and size reliably only once flushed or closed, so it is closed before
    // they are read. The buffer is then ours to free.
    fclose(dot);
    std::string picture;
    std::string why;
    bool drawn = renderSvg(std::string(text, size), picture, why);
    free(text);
    // Nothing has gone to standard output yet, so a failed drawing leaves no partial picture
    // there.
    if (!drawn) {
        fprintf(stderr, "kem-check map: %s\n", why.c_str());
        return 1;
    }
    fwrite(picture.data(), 1, picture.size(), stdout);
    return 0;
}
