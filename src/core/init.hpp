// The game shell: the opening and the game loop, over the game in progress
// (core/game.hpp).
#pragma once

#include "core/game.hpp"

#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

// How many keyless runs in a row make a map stuck even while its variables
// keep changing.
constexpr int max_keyless_runs = 1000;

// The opening (title, panes, name prompt, greeting), then the game from the
// map "start". Returns 0 when the game has ended; game.end says how. A
// front-end that ends the game at the title or the name prompt
// (Request::quit) ends it there, before any map.
int runInit();

// Brings the game back to point's menu and plays on from there: the panes,
// then the screen point kept, drawn once its menu is reached. Returns true
// once the game has ended; false, having drawn nothing, when point's
// choices do not lead to a menu of the game as it is now (the game is then
// to be started anew).
bool resumeGame(const ResumePoint &point);

// Puts the game at point's menu in place of the game under way, from
// within the game loop (as an undo does): its choices are replayed, then its
// screen drawn, as the loop goes on. The point must lead to a menu of the
// game as it is now (checkPoint).
void continueFrom(const ResumePoint &point);

// The point a new game starts from: the map "start", no variables, the
// greeting of game.player_name on screen.
ResumePoint freshPoint();

// Replays point's choices on the game as it is now, drawing nothing, to see
// whether they lead to a menu (by_label: each choice by its label where one
// option still has it, see startReplay). Returns true when they do. After
// it, game.history and game.history_labels hold the choices as the replay
// made them, and lastReplayedMenu says where it stopped; the rest of the
// game is as before a game.
bool checkPoint(const ResumePoint &point, bool by_label);

// A menu of texts on its own, outside any game; returns the number (from
// 1) of the one chosen, 0 when the front-end ends the game instead
// (Request::quit).
int askLabels(const std::vector<std::string> &texts);

// A saved game the offer after the title lists: the label of its option
// and the game. autosave: the save the game keeps at every menu, which a
// new game replaces.
struct SavedOffer {
    std::string label;
    ResumePoint point;
    bool autosave = false;
};

// kem's start when saves were found: the title, the panes, note (a line on
// the saves, or null) and a menu of each offer then "Start a new game";
// then the game chosen, to its end (playSaved; a new game when it leads
// nowhere). A new game over an autosave that holds choices asks first.
// A front-end that ends the game at the offer (Request::quit) ends it with
// nothing played.
void runOffer(const std::vector<SavedOffer> &offers, const char *note);

// Before the title: the panes, note on the description pane and a menu of
// labels. Returns the number (from 1) of the label chosen, 0 when the
// front-end ends the game instead (Request::quit).
int askBeforeTitle(const char *note, std::initializer_list<const char *> labels);

// What the game shows at a .die and at a .win.
constexpr const char *death_message =
    "It seems you've kicked the bucket in some manner or another - good luck next time!";
constexpr const char *victory_message = "Congratulations, victory is yours!";

// The last start-up steps and the main loop of every front-end: clears the
// run flags and game.go_map, then plays the game once.
void runMainLoop();

// Runs game.go_map, then each map the last one jumped to, until the game ends
// (game.is_running cleared, game.end set). Each run is loaded, run, and acted on;
// the stuck guard ends or repeats a map that never waits.
void runGameLoop();

struct RunsCopy;
// runGameLoop, with the map's run resumed from runs (see resumeRuns)
// instead of loaded and started: the game state is the caller's to have put
// back as it was at the copy.
void resumeGameLoop(RunsCopy *runs);

// True when a map name would make the game loop read a file outside the
// game folder.
bool isUnsafeMapName(const char *name);

// A tool that plays the same maps many times (kem-check explore) lends the
// game loop a cache of its own (RunWatch::maps, core/interp.hpp): the game
// loop then loads each map once, as the first load found it (a map that
// could not be loaded stays so), and runs that text every time after; a
// file changed meanwhile goes unseen. Without it (kem, kem-play, the page):
// every run reads the map's file anew.
struct MapCache {
    // By map name: the text with its added NUL, or empty when it could not
    // be loaded.
    std::unordered_map<std::string, std::string> texts;
};

// The text of a map (with its added NUL) as the game loop loads it, taken
// from the watch's cache, which must be set (run_watch->maps), and loaded
// into it the first time; null when it cannot be loaded. The cache owns it.
const std::string *cacheMap(const char *name);
