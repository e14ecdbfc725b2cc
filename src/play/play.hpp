// What the command line of kem-play settles for its headless front-end.
#pragma once

#include "core/game.hpp"

#include <cstdint>
#include <cstdio>
#include <string>

struct PlaySettings {
    bool json = false;
    bool name_given = false;
    std::string name;
    FILE *choices = nullptr; // one choice a line; null when chosen at random
    bool random = false;
    uint64_t seed = 0;
    uint64_t max_steps = 100000;
    std::string state;     // --state FILE, absolute; empty without
    bool terminal = false; // standard input is a terminal: waits read a Return
};

extern PlaySettings play_settings;

// What stopped a game of kem-play before it came to an end of its own.
enum class PlayStop {
    none,
    steps,      // the limit on steps was reached
    bad_choice, // a line of choices names no option
    no_input,   // the choices or the keys ran out
};

// How a game of kem-play ends: one of the game's own ways (game, with stop
// none; a map that never waits ends it as GameEnd::stuck), or kem-play
// stopped it (stop). The end event names it; the exit status of each is
// kem-play's main's to choose (exitStatus).
struct PlayEnd {
    GameEnd game = GameEnd::none;
    PlayStop stop = PlayStop::none;
};

// The exit status of kem-play for an end; defined in play/main.cpp.
int exitStatus(PlayEnd end);

// Writes the end event, with the map the game stood on.
void writeEnd(PlayEnd end);

// Whether a primitive ended the game where it stood (the limit of steps,
// the input ran out or was wrong), and end set to how; the game loop has
// then stopped by its own way out.
bool takeStoppedEnd(PlayEnd &end);

// The usage line, without its newline.
constexpr const char *play_usage = "usage: kem-play [--json] [--name NAME] [--input FILE] "
                                   "[--random SEED] [--max-steps N] [--state FILE] [DIR]";
