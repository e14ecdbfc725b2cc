// The checks that depend on the way a game goes, answered by playing every
// way on the runner itself when that fits a small budget. A finding of
// error or warning is true of kem: where play could not settle a check,
// what the scripts suggest is only a note.
#include "check/explore.hpp"
#include "check/lint.hpp"
#include "core/directives.hpp"
#include "core/lines.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// Menus told apart by one exploration: lint stays quick on a large game,
// which keeps the script-only checks.
constexpr uint64_t most_states = 3000;
// The states times the bytes of the largest map stay under this: a state
// costs a replay of its map's run for each option, so large maps get fewer.
constexpr uint64_t most_bytes = 20'000'000;

// The maps that some chain of .go lines from start may reach, by index: no
// way through the game reaches any other.
std::vector<bool> mapsByChain(const Game &game) {
    std::vector<bool> reached(game.scripts.size(), false);
    std::vector<int> queue;
    if (int start = findScript(game, "start"); start >= 0) {
        reached[static_cast<size_t>(start)] = true;
        queue.push_back(start);
    }
    while (!queue.empty()) {
        const Script &script = game.scripts[static_cast<size_t>(queue.back())];
        queue.pop_back();
        for (const Line &line : script.lines) {
            // Padding dropped: a map that may be reached counts, never one less.
            std::optional<std::string_view> jump = findJump(lineText(script, line));
            int to = jump ? findScript(game, trimPadding(*jump)) : -1;
            if (to >= 0 && !reached[static_cast<size_t>(to)]) {
                reached[static_cast<size_t>(to)] = true;
                queue.push_back(to);
            }
        }
    }
    return reached;
}

// Sized by the largest map a way through the game may reach: a map no way
// reaches, however large, costs play nothing, so it shrinks no budget.
uint64_t statesFor(const Game &game) {
    uint64_t largest = 1;
    std::vector<bool> reachable = mapsByChain(game);
    for (size_t i = 0; i < game.scripts.size(); i++) {
        if (reachable[i]) {
            largest = std::max<uint64_t>(largest, game.scripts[i].text.size());
        }
    }
    return std::clamp<uint64_t>(most_bytes / largest, 1, most_states);
}

bool hasFinding(const std::vector<Finding> &findings, const std::string &check,
                const std::string &file, int32_t line) {
    return std::any_of(findings.begin(), findings.end(), [&](const Finding &f) {
        return f.check == check && f.file == file && (line == 0 || f.line == line);
    });
}

bool holds(const std::vector<std::string> &files, const std::string &file) {
    return std::find(files.begin(), files.end(), file) != files.end();
}

bool holdsLine(const std::vector<ScriptLine> &lines, const std::string &file, int32_t line) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const ScriptLine &l) { return l.file == file && l.line == line; });
}

// In the maps play reached, the script-only stuck findings that play bears
// out, and a finding for each map that play finds stuck where they found
// nothing. A map never reached keeps what its script shows.
void settleStuck(const PlayedFacts &played, std::vector<Finding> &findings) {
    std::erase_if(findings, [&](const Finding &f) {
        return f.check == "stuck" && holds(played.reached, f.file) && !holds(played.stuck, f.file);
    });
    for (const std::string &file : played.stuck) {
        if (hasFinding(findings, "stuck", file, 0)) {
            continue;
        }
        findings.push_back(Finding{
            file, 1, 1, Severity::error, "stuck",
            "on some way through the game this map comes back again and again with no menu and no "
            "ending between: the game can never go on (kem-check explore shows the way)"});
    }
}

// The same for descriptions replaced unread. In a map that never lets the
// player go, they are part of the loop that stuck reports.
void settleReplaced(const PlayedFacts &played, std::vector<Finding> &findings) {
    auto isReplaced = [&](const std::string &file, int32_t line) {
        return !holds(played.stuck, file) && holdsLine(played.replaced, file, line);
    };
    std::erase_if(findings, [&](const Finding &f) {
        return f.check == "desc-replaced" && holds(played.reached, f.file) &&
               !isReplaced(f.file, f.line);
    });
    for (const ScriptLine &r : played.replaced) {
        if (!isReplaced(r.file, r.line) || hasFinding(findings, "desc-replaced", r.file, r.line)) {
            continue;
        }
        findings.push_back(Finding{
            r.file, r.line, 1, Severity::warning, "desc-replaced",
            "on some way through the game this description is replaced at once by the next one, "
            "unread: a .name before that one takes away the <continue>; show the text after the "
            ".name, or end the option with a menu"});
    }
}

// In the maps play reached, the hidden-option findings whose skip play
// bears out: on some way a skip past the option ended there, inside its
// body. The others describe what no player meets.
void settleHidden(const PlayedFacts &played, std::vector<Finding> &findings) {
    std::erase_if(findings, [&](const Finding &f) {
        return f.check == "hidden-option" && holds(played.reached, f.file) &&
               !holdsLine(played.skips_into_bodies, f.file, f.line);
    });
}

// The maps that a chain of .go reaches but no way through the game does:
// every .go that names them is on a way no player takes.
void settleReach(const Game &game, const PlayedFacts &played, std::vector<Finding> &findings) {
    if (findScript(game, "start") < 0) {
        return; // the game cannot start: go-missing says so
    }
    for (const Script &script : game.scripts) {
        if (!script.read || holds(played.reached, script.file) ||
            hasFinding(findings, "unreachable", script.file, 0)) {
            continue;
        }
        findings.push_back(Finding{script.file, 1, 1, Severity::warning, "unreachable",
                                   "no way through the game reaches map \"" + script.map +
                                       "\": every .go that names it is on a way no player takes"});
    }
}

} // namespace

PlayedFacts playEveryWay(const Game &game) {
    PlayedFacts facts;
    ExploreOptions options;
    options.max_states = statesFor(game);
    options.watch_pacing = true;
    options.watch_skips = true;
    options.odds = false; // no check asks for chances
    ExploreReport ways = exploreGame(options);
    facts.pacing_complete = ways.complete;
    facts.replaced = std::move(ways.descs_replaced);
    if (!ways.complete) {
        // The pacing count tells apart visits alike in all else: without
        // it the search is smaller, and still exact about stuck maps.
        options.watch_pacing = false;
        ways = exploreGame(options);
    }
    facts.complete = ways.complete;
    facts.skips_into_bodies = std::move(ways.skips_into_bodies);
    for (const ExploreEnding &ending : ways.endings) {
        if (ending.end == GameEnd::stuck) {
            facts.stuck.push_back("game/" + ending.map + ".kem");
        }
    }
    for (const std::string &map : ways.maps_reached) {
        facts.reached.push_back("game/" + map + ".kem");
    }
    return facts;
}

namespace {

// A finding of a check that play settles, where play could not: what the
// scripts suggest is no claim about kem, so it is told as a note that
// points to the explorer, which plays every way.
void leaveUnsettled(std::vector<Finding> &findings, const std::vector<std::string> &checks) {
    for (Finding &f : findings) {
        if (f.severity == Severity::note || f.severity == Severity::fixed ||
            std::find(checks.begin(), checks.end(), f.check) == checks.end()) {
            continue;
        }
        f.severity = Severity::note;
        f.message =
            "not verified, the game being too large for lint to play every way: " + f.message +
            " (kem-check explore plays them all)";
    }
}

} // namespace

void settlePlayed(const Game &game, const PlayedFacts &played, std::vector<Finding> &findings) {
    if (played.complete) {
        settleStuck(played, findings);
        settleReach(game, played, findings);
        settleHidden(played, findings);
    } else {
        leaveUnsettled(findings, {"stuck", "hidden-option"});
    }
    if (played.pacing_complete) {
        settleReplaced(played, findings);
    } else {
        leaveUnsettled(findings, {"desc-replaced"});
    }
}
