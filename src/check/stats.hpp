// kem-check stats: how much a game gives its players to read and choose,
// counted from the scripts as they are written, and the lengths of its ways
// from the explorer.
#pragma once

#include "check/game.hpp"

#include <cstdint>
#include <string>
#include <vector>

struct MapStats {
    std::string map;
    uint64_t words = 0; // names, descriptions, labels, the messages of .win and .die
    uint64_t menus = 0; // .list lines
    uint64_t options = 0;
    uint64_t endings = 0; // .win and .die lines
};

struct GameStats {
    std::vector<MapStats> maps; // every script kem would load, by name
    MapStats total;             // its map is empty
    uint64_t variables = 0;     // names set or tested anywhere
};

// Counts each script as written: a description's lines (with text after
// .desc on its line) up to the line that spells .dend, the text after
// .name and .opt, and for each .win and .die the message it shows; notes
// and the directives themselves are not read by a player.
GameStats countGame(const Game &game);

// The command: kem-check stats [--json] [--max-states N] [DIR]. argv[0] is
// "stats". Returns the exit status.
int runStats(int argc, char **argv);
