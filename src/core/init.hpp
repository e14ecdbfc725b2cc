// The game shell: program-wide state, the opening and the game loop.
#pragma once

#include <string>
#include <unordered_map>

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

// A tool that plays the same maps many times (kem-check explore) sets
// map_cache to a cache of its own: the game loop then loads each map once,
// as the first load found it (a map that could not be loaded stays so), and
// runs that text every time after; a file changed meanwhile goes unseen.
// Null (kem, kem-play, the page): every run reads the map's file anew.
struct MapCache {
    // By map name: the text with its added NUL, or empty when it could not
    // be loaded.
    std::unordered_map<std::string, std::string> texts;
};
extern MapCache *map_cache;

// The text of a map (with its added NUL) as the game loop loads it, taken
// from map_cache, which must be set, and loaded into it the first time;
// null when it cannot be loaded. The cache owns it.
const std::string *cacheMap(const char *name);
