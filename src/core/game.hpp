// The game in progress: everything the game shell, the protocol of the
// display and the runner keep from one step of a game to the next, in one
// value reached through one name. The runner's own frames are not here:
// they live on its stack only while a map runs, and the game holds the
// link to the innermost.
#pragma once

#include "core/resume.hpp"
#include "core/story.hpp"

struct VarTable;
namespace runner {
struct Frame;
}

#include <string>
#include <string_view>
#include <vector>

// How a game ended: the one list of the ways a game ends, in the order a
// report lists them.
enum class GameEnd { none, win, die, missing, stuck };

// The word every program and report uses for a way a game ends ("" for none).
constexpr std::string_view endName(GameEnd end) {
    switch (end) {
    case GameEnd::win:
        return "win";
    case GameEnd::die:
        return "die";
    case GameEnd::missing:
        return "missing";
    case GameEnd::stuck:
        return "stuck";
    case GameEnd::none:
        break;
    }
    return "";
}

// What the player asked for at a menu instead of an option; the run is left
// and the game shell acts on it.
enum class Request {
    none,
    undo,    // take back the last choice
    restart, // a new game with the same name
    rewind,  // take back every choice from game.rewind_to on
    reached, // a check of a resume point got to its menu
    failed,  // a resume point led nowhere: its choices fit no menu
    quit,    // the front-end ends the game where it stands: every run is left at once
    load,    // the game in game.loaded in place of this one
};

// What the name line and the description pane hold.
struct Screen {
    bool has_name = false; // false while no name was ever drawn
    std::string name_line;
    Pane pane = Pane::blank;
    // The pane's text; for a description, kept only while choices are
    // replayed (the live game never reads it back).
    std::string pane_text;
};

// The menu the player last answered, so that the same menu coming back (a
// loop brings it) is offered on the option taken there.
struct MenuTaken {
    std::string map;                 // the map it was on
    std::vector<std::string> labels; // its labels, in order
    int chosen = 0;                  // the option taken, from 1; 0: none yet
};

// Choices being replayed (startReplay): while on, nothing reaches the
// primitives.
struct Replay {
    bool on = false;
    bool check = false; // leave the run at the replay's menu
    std::vector<int> choices;
    std::vector<std::string> labels; // empty: by number alone
    // Of scripts changed since the choices were made: only a menu is where
    // they lead (an ending after them is where the game went another way).
    bool changed = false;
    size_t next = 0;
    unsigned long keys = 0; // game.key_count at the replay's menu
    // Runs in a row without a replayed choice (countReplayedRun): a replay
    // that goes on this long is going round maps that wait only for keys,
    // and would never reach its menu.
    int keyless_runs = 0;
};

// What the protocol holds between its calls beside the replay: the news
// for the top line until the player's next key, and whether the kept
// screen is being drawn again (it comes back as it was left).
struct ShownNews {
    std::string news;
    bool redrawing = false;
};

// A menu as the protocol is asking it.
struct Asking {
    bool on = false;       // a game's menu is being asked (askChoice runs)
    int first = 0;         // the option it highlights first (firstHighlight), from 1
    bool restored = false; // a replay brought it back (isRestoredMenu)
};

struct GameState {
    // The map to run next, as named by .go (without folder or ".kem"); a heap
    // string owned here, null before the first map is named.
    char *go_map = nullptr;
    // 1 while the game goes on; an ending, a missing map or a stuck one
    // clears it.
    int is_running = 0;
    // Kept for the shape of the main loop: only mode 0 (the opening, then
    // the game) exists, and nothing sets another.
    int mode = 0;
    // How the last game ended, and go_map says on which map.
    GameEnd end = GameEnd::none;
    // Set by a front-end that cannot wait for an author to fix a map: a map
    // that never waits then ends the game instead of being run again after a
    // key.
    int stuck_ends_game = 0;
    // The scripts' variables, kept from map to map until the program ends;
    // owned here, created by newVarTables (128 buckets).
    VarTable *variables = nullptr;
    // Created and released with variables and read by nothing: kept for the
    // program's layout of tables, no script reaches it (32 buckets).
    VarTable *special_variables = nullptr;
    // Raised for every wait the player answers (a key, a menu choice). The
    // game loop compares it across a run to tell a map that waited from one
    // that did not.
    unsigned long key_count = 0;
    // Descriptions shown since the last wait, less one for each name in a
    // row: above zero, the next description waits first.
    int desc_count = 0;
    // The name the player gave at the opening.
    std::string player_name;
    // What the screen holds, as the protocol last drew it.
    Screen screen;
    // How the map being run began and the choices made since (key_count,
    // history and player_name unused here: see currentPoint).
    ResumePoint run;
    // Cleared by a front-end that never saves and never takes a choice back
    // (the explorer): run then keeps only its choices, and the game loop
    // copies no variables at the start of every run.
    bool keeps_resume_points = true;
    // Every choice since the game began, from 0, and the label of each
    // (always as many; a label unknown, from an older save, is empty).
    std::vector<int> history;
    std::vector<std::string> history_labels;
    // The option highlighted at the menu, from 0, as the front-end last
    // told (noteHighlight); a menu a replay brings back starts on it.
    int highlight = 0;
    // The menu last answered, the replay under way and the menu being
    // asked: what the protocol's next answer depends on.
    MenuTaken last_menu;
    Replay replay;
    Asking asking;
    ShownNews shown;
    // True once a game is under way (undo and restart mean something), and
    // at_ending while an ending's message waits for its key: a front-end
    // that offers undo and restart there sets request instead.
    bool playing = false;
    bool at_ending = false;
    // Set by the protocol when the player asked for something else than an
    // option; the runner leaves the map's run at once.
    Request request = Request::none;
    // With Request::rewind: the index in history of the first choice to
    // take back.
    size_t rewind_to = 0;
    // The saved game a front-end chose to load at a menu (Request::load).
    ResumePoint loaded;
    // The digest of the game's scripts (digestScripts), for saves; empty
    // until gameDigest first needs it, and again once a map is loaded that
    // is not as it was digested (edited while the game runs): a save holds
    // the digest of the scripts the game played.
    std::string digest;
    std::map<std::string, ScriptStamp> script_stamps;
    // Where the game is saved at every menu (save.dir below 0: no saves),
    // and what its file holds.
    SaveWriter save;
    // The path the save is told by, in messages.
    std::string save_path;
    // How many of history's first entries are as at the last save, and
    // whether a run has begun since: what the next save must write.
    size_t history_kept = 0;
    bool run_changed = true;
    // Why the last save could not be written, in words for the player;
    // empty while saves work. A game that cannot be saved at all (no state
    // folder that is safe to use) has it set from the start.
    std::string save_problem;
    // Set each time saves start to fail (the first failure, or one after a
    // save that worked): a front-end that tells it clears it.
    bool save_news = false;
    // The story so far, when a front-end keeps it, and the transcript.
    Story story;
    // The runner between its steps. The runs under way, innermost first
    // through Frame::outer (what describeRuns and menuBodies read): each
    // frame lives on the runner's stack and links itself in and out, so
    // this is null between maps. How many option bodies are being run, one
    // inside the other (BodyDepth keeps it). 1 once a run could not get
    // memory for the text it was building: that run and every run around it
    // then end at once with RUN_END; a map's run (one not started for an
    // option's body) clears it when it starts.
    runner::Frame *innermost_frame = nullptr;
    int body_depth = 0;
    int runner_out_of_memory = 0;
    // What the runner returned for the last run of a map (a RUN_ code of
    // core/interp.hpp; 0, RUN_END, before the first), set by the game loop
    // before it blanks the description: what comes next (a continue after
    // a jump, none after a pass) is not yet known to the display then.
    int run_last_end = 0;
};

// The one game of the program.
extern GameState game;

// The game as it stands at its menu, for a save or an undo.
ResumePoint currentPoint();

// Saves the game as it stands at its menu, when it is saved: the save's
// file then holds it, or save_problem and save_news say why not.
void saveGame();

// Leaves the save as one whole point (the game stops here, at a menu or an
// ending's message) and closes it.
void finishGameSave();

// Removes the game's save: the game is over.
void removeSave();

// Notes whether the last save of the game was written, and, when it was
// not, why in words.
void noteSaveResult(bool saved, const std::string &why = {});

// The game loop has loaded the map at path (game/NAME.kem): when it is not
// the file the digest read, the digest is taken again at the next save.
void noteMapLoaded(const std::string &path);

// game.digest, of the scripts in the working folder, read there the first
// time it is asked for: a game that never saves never reads them all.
const std::string &gameDigest();
