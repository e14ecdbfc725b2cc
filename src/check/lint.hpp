// The checks of kem-check lint, and what the story map is drawn from.
#pragma once

#include "check/finding.hpp"
#include "check/game.hpp"

#include <cstdint>
#include <string>
#include <vector>

// A .go that kem acts on when its line is run.
struct Jump {
    int32_t line = 0;
    std::string target;    // the map name exactly as kem stores it
    std::string option;    // the label of the option whose body holds it; "" at top level
    std::string condition; // the conditions around it; "" when none
};

enum class EndKind { win, die };

// A .win or .die that kem acts on when its line is run.
struct Ending {
    int32_t line = 0;
    EndKind kind = EndKind::win;
    std::string option;
    std::string condition;
};

struct MapFacts {
    std::vector<Jump> jumps;
    std::vector<Ending> endings;
};

struct Analysis {
    std::vector<Finding> findings; // sorted
    std::vector<MapFacts> maps;    // one per script of the game, in its order
    std::vector<bool> reached;     // by a chain of jumps from start
    bool has_start = false;
    // Per script: the lines whose blanks after a lone directive --fix takes
    // away (0-based line indexes).
    std::vector<std::vector<int32_t>> blank_fixes;
};

// Every finding of the game, less those that a comment line
// "kem-check: ignore CHECK[,CHECK...]" silences on the line after it (a
// comment inside a description is text, and silences nothing).
Analysis analyseGame(const Game &game);

// The check names a comment line silences, or none when the line is no
// such comment.
std::vector<std::string> readIgnoreComment(std::string_view line);

// True when a map name would leave game/ (kem refuses it) or reach into a
// folder below it.
bool isPathLike(const std::string &map);
