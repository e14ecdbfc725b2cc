// The checks of kem-check lint, and what the story map is drawn from.
#pragma once

#include "check/explore.hpp"
#include "check/finding.hpp"
#include "check/game.hpp"
#include "core/game.hpp"

#include <cstdint>
#include <string>
#include <vector>

// A .go that kem acts on when its line is run.
struct Jump {
    int32_t line = 0;
    int32_t col = 0;       // where the map's name starts, in bytes from 1
    int32_t end_col = 0;   // just past its end (the end of the line)
    std::string target;    // the map name exactly as kem stores it
    std::string option;    // the label of the option whose body holds it; "" at top level
    std::string condition; // the conditions around it; "" when none
};

// A .win or .die that kem acts on when its line is run.
struct Ending {
    int32_t line = 0;
    GameEnd kind = GameEnd::win; // win or die
    std::string option;
    std::string condition;
};

// A name that kem acts on where it stands: a variable a .set stores or a
// condition tests, a map a .go leaves for. What an editor renames, and where
// it goes to a definition.
struct NameUse {
    enum class Kind { set, test, go } kind = Kind::set;
    std::string name;    // as kem reads it (a .go's with the CR of a CR LF line)
    int32_t line = 0;    // from 1
    int32_t col = 0;     // bytes from 1
    int32_t end_col = 0; // just past the name
    int32_t value = 0;   // for a .set: the value it stores
};

struct MapFacts {
    std::vector<Jump> jumps;
    std::vector<Ending> endings;
    std::vector<NameUse> uses; // in the order the lines are read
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

// What playing every way of a game on the runner showed. A search that the
// budget stopped knows nothing, and the checks keep their script-only
// findings.
struct PlayedFacts {
    // Every way was played within the budget (without watching the pacing,
    // if it had to be): the lists below are whole. Maps are named by their
    // files ("game/start.kem"), as findings name them.
    bool complete = false;
    std::vector<std::string> reached;          // the maps a player reaches
    std::vector<std::string> stuck;            // those that come back without end
    std::vector<ScriptLine> skips_into_bodies; // where skips ended inside option bodies
    // The search that watched the pacing finished too, and replaced holds
    // the .desc lines of the descriptions replaced unread.
    bool pacing_complete = false;
    std::vector<ScriptLine> replaced;
};

// Plays the game in game/ under the current directory every way, within a
// budget of states sized to its scripts (a fraction of a second). It runs
// the game in this process, as exploreGame does.
PlayedFacts playEveryWay(const Game &game);

// Every finding of the game, less those that a comment line
// "kem-check: ignore CHECK[,CHECK...]" silences on the line after it (a
// comment inside a description is text, and silences nothing). With
// played, the stuck, desc-replaced, hidden-option and unreachable findings
// are what play showed, wherever its search finished.
Analysis analyseGame(const Game &game, const PlayedFacts *played = nullptr);

// Puts play's answers in place of the script-only stuck, desc-replaced and
// hidden-option findings, where play's search finished, and adds an
// unreachable finding for each map that a chain of .go reaches but no
// player does.
void settlePlayed(const Game &game, const PlayedFacts &played, std::vector<Finding> &findings);

// The check names a comment line silences, or none when the line is no
// such comment.
std::vector<std::string> readIgnoreComment(std::string_view line);

// True when a map name would leave game/ (kem refuses it) or reach into a
// folder below it.
bool isPathLike(const std::string &map);
