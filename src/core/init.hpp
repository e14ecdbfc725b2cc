// The game shell: program-wide state, the opening and the game loop.
#pragma once

// The map to run next, as named by .go (without folder or ".kem"); owned
// here, a heap string.
extern char *go_map;
// 1 while the game goes on; an ending, a missing map or a stuck one clears it.
extern int is_running;
// Kept for the shape of the main loop: only mode 0 (the opening, then the
// game) exists, and nothing sets another.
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

// The opening (title, panes, name prompt, greeting), then the game from the
// map "start". Returns 0 when the game has ended; game_end says how.
int runInit();

// The last start-up steps and the main loop of every front-end: clears the
// run flags and go_map, then plays the game once. Returns 0.
int runMainLoop();

// Runs go_map, then each map the last one jumped to, until the game ends
// (is_running cleared, game_end set). Each run is loaded, run, and acted on;
// the stuck guard ends or repeats a map that never waits. Returns 0.
int runGameLoop();

// 1 when a map name would make the game loop read a file outside the game
// folder.
int isUnsafeMapName(const char *name);
