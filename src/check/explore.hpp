// kem-check explore: every choice a player can make, tried on the real
// runner and game loop, breadth first.
#pragma once

#include "core/game.hpp"

#include <cstdint>
#include <string>
#include <vector>

struct ExploreOptions {
    uint64_t max_states = 1000000; // menus told apart before it stops
    bool progress = false;         // redraw a progress line on standard error
    // Say on standard error, early, when the game looks larger than
    // max_states, with an estimate of its states.
    bool warn_large = false;
    // Tell menus apart by the pacing of descriptions too, and report those
    // replaced unread. Slower: a game's pacing count can differ at each
    // visit of a place.
    bool watch_pacing = false;
    // Report where a skip ended inside an option body it entered. Slower:
    // every skip's text is looked at again.
    bool watch_skips = false;
    // Note which .go lines each option's way to the next menu jumps by,
    // for the chance that a reader takes each (ExploreReport::jumps).
    bool watch_jumps = false;
    // With a map, stop at the first way that reaches its line: a line run,
    // or an .opt line shown. Breadth first, so the way has the fewest
    // choices.
    std::string seek_map;  // as .go names it: "tower"
    int32_t seek_line = 0; // from 1
    // After a complete exploration, solve the chances of a reader who takes
    // every option with equal chance (ExploreEnding::chance, the report's
    // chance_never and expected_choices, OptionMet's shown and chance).
    // Slow on a large game: lint and the language server go without.
    bool odds = true;
    // Play an option's way met again back from what it did the first time
    // (same menu, same values read) instead of running it. Off only to
    // check that both give the same report.
    bool remember_ways = true;
};

// One menu answered on the way to an ending or a dead end, as the player
// meets it.
struct WalkStep {
    std::string map;     // the map being run
    std::string place;   // the last location name shown, as the script gave it
    std::string label;   // the option taken, as the script gave it
    int32_t line = 0;    // the line of its .opt, from 1
    uint32_t choice = 0; // its number among the options shown, from 1
    // No other option of the menu has the same label, blanks trimmed: a
    // choices file can name it.
    bool unique_label = false;
};

// One place the game can end: a .win or a .die line, or a map that
// cannot be loaded or never waits.
struct ExploreEnding {
    GameEnd end = GameEnd::none; // how: never none (endName gives its word)
    std::string map;             // the map the game ended on, as kem-play names it
    int32_t line = 0;            // of the .win or .die, from 1; 0 for missing and stuck
    std::vector<WalkStep> steps; // the fewest choices that reach it
    // After a complete exploration: the chance that a reader who takes
    // every option of every menu with equal chance comes to it; -1 when
    // the exploration stopped.
    double chance = -1;
    // After a complete exploration: the most choices on a way to it that
    // goes round no loop; -1 when a loop lies on a way to it (a way as
    // long as a reader likes), or the exploration stopped.
    int64_t longest = -1;
};

struct OptionNeverShown {
    std::string file; // "game/start.kem"
    int32_t line = 0;
    std::string label; // the rest of the .opt line
};

// A line of a script, as findings name it.
struct ScriptLine {
    std::string file; // "game/start.kem"
    int32_t line = 0; // from 1
};

// A menu from which no ending can be reached any more, entered from one
// from which an ending can.
struct DeadEnd {
    std::string map;
    std::string file;            // the script of the menu
    int32_t line = 0;            // the .opt line of its first option
    std::vector<WalkStep> steps; // the fewest choices that lead to it
};

// How often the menus show an option, after a complete exploration.
struct OptionMet {
    std::string file; // "game/start.kem"
    int32_t line = 0; // of its .opt
    std::string label;
    uint64_t states = 0; // the menus (states) that show it
    // For a reader who takes every option with equal chance: how many
    // times the option is expected to be shown, and the chance that it is
    // shown at least once. -1 when the game is too large for a solve per
    // option.
    double shown = -1;
    double chance = -1;
};

// How often the ways through the game run a line, after a complete
// exploration of a game small enough to tell.
struct LineMet {
    std::string file; // "game/start.kem"
    int32_t line = 0;
    // The menus from whose options a way runs it; 0 for a line run before
    // the first menu.
    uint64_t states = 0;
    // For a reader who takes every option with equal chance: the chance of
    // meeting it; -1 where the game is too large for a solve per line.
    double chance = -1;
};

// A .go line, after a complete exploration that watched the jumps.
struct JumpTaken {
    std::string map;  // the map whose script holds it
    int32_t line = 0; // from 1
    // For a reader who takes every option with equal chance: the chance of
    // jumping by it at least once, or -1 where the game is too large for a
    // solve per jump; and how many times it is expected to be taken.
    double chance = -1;
    double expected = 0;
};

struct ExploreReport {
    bool complete = false;
    uint64_t states = 0;
    // Stopped: the fewest choices that reach a menu not fully explored;
    // every menu fewer choices away has been. Complete: 0.
    uint32_t depth = 0;
    // win, die, missing, stuck; by map, then line, within each. Stopped:
    // those found so far.
    std::vector<ExploreEnding> endings;
    std::vector<std::string> maps_reached;
    // Reported only after a complete exploration: a stopped one cannot know.
    std::vector<std::string> maps_unreached;
    std::vector<OptionNeverShown> options_never_shown;
    std::vector<ScriptLine> lines_never_run;
    std::vector<DeadEnd> dead_ends;
    // After a complete exploration, for a reader who takes every option
    // with equal chance: the chance of never coming to an ending (caught
    // in menus from which none can be reached), and the expected number of
    // choices of a reader who comes to one. -1 when the exploration stopped.
    double chance_never = -1;
    double expected_choices = -1;
    // After a complete exploration whose chances could not be solved to
    // within 1e-9 in the solve's bound of work: why, and then no chance
    // above or below is told. Empty otherwise.
    std::string chances_note;
    // After a complete exploration: every option some menu shows, least
    // met first (by chance, then by menus).
    std::vector<OptionMet> options_met;
    // After a complete exploration of a game small enough to tell which
    // lines each way runs: every line run, least met first.
    std::vector<LineMet> lines_met;
    // The words a reader is shown (names, descriptions, the labels of each
    // menu, messages) on the fewest choices to a win; -1 without a win.
    int64_t words_to_win = -1;
    // With watch_jumps, after a complete exploration: every .go line jumped
    // by, by map and line.
    std::vector<JumpTaken> jumps;
    // Only after a complete exploration that watched the pacing: the .desc
    // lines of descriptions that the next one replaced before the player
    // was shown them.
    std::vector<ScriptLine> descs_replaced;
    // Only after a complete exploration that watched the skips: where a
    // skip that passed an option's .opt line ended inside that option's body.
    std::vector<ScriptLine> skips_into_bodies;
    double seconds = 0;
    // With ExploreOptions::seek_map: whether a way reached the line, and
    // its choices; the other lists are then left empty.
    bool sought_reached = false;
    std::vector<WalkStep> sought_steps;
};

// Explores the game in game/ under the current directory. It runs the game
// in this process (variables, game.go_map and the run flags are left as the last
// replay left them).
ExploreReport exploreGame(const ExploreOptions &options);

// The command: kem-check explore [--json] [--max-states N] [--walkthroughs OUT] [DIR].
// argv[0] is "explore". Returns the exit status.
int runExplore(int argc, char **argv);

// The usage line, without its newline.
constexpr const char *explore_usage =
    "usage: kem-check explore [--json] [--max-states N] [--walkthroughs OUT [--clean]] "
    "[--to FILE:LINE] [DIR]";

// A line of a map named as game/MAP.kem:LINE (or MAP.kem:LINE, MAP:LINE),
// checked against game/ under the current directory. Returns true with map
// and line set; false with why set (one line, no newline) when no map of
// that name can be read there, it has no such line, or the line is blank.
bool readSoughtLine(const std::string &text, std::string &map, int32_t &line, std::string &why);

// The answer of a search for a line, as one JSON object:
// {"file":F,"line":L,"reached":B,"complete":B,"states":N,"choices":[...],
//  "steps":[{"map":M,"place":P,"label":T,"line":L,"choice":C,"unique_label":B},...]}.
std::string formatWayJson(const ExploreReport &report, const std::string &map, int32_t line);

// ---- Between the explorer and its front-end (explore_display.cpp) ----

struct WordList;

// A menu is offered: returns the index from 0 of the option to take, or -1
// with game.request set to Request::reached when the choices to replay have
// run out: the runs under way then leave and the game loop stops.
int exploreMenu(WordList *labels);
// The game loop has finished a run of a map.
void exploreRunEnded();
// A location name is shown.
void exploreName(const char *text);
// A description or a message is shown.
void exploreText(const char *text);
