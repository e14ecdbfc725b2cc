// The game shell: program-wide state, the opening and the game loop.
#pragma once

extern char *go_map;
extern int is_running;
extern int game_mode;

enum class GameEnd { none, win, die, missing, stuck };

// How the last game ended, and on which map.
extern GameEnd game_end;

// Set by a front-end that cannot wait for an author to fix a map: a map that
// never waits then ends the game instead of being run again after a key.
extern int stuck_ends_game;

// How many keyless runs in a row make a map stuck even while its variables
// keep changing.
constexpr int max_keyless_runs = 1000;

int runInit();
// The last start-up steps and the main loop of every front-end: clears the
// run flags and go_map, then plays the game once.
int runMainLoop();
int runGameLoop();

// 1 when a map name would make the game loop read a file outside the game
// folder.
int isUnsafeMapName(const char *name);
