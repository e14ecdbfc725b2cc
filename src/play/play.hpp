// What the command line of kem-play settles for its headless front-end.
#pragma once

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
    bool terminal = false; // standard input is a terminal: waits read a Return
};

extern PlaySettings play_settings;

// Writes the end event for the ending the game loop reached and returns the
// exit status of the program.
int finishPlay();

// The usage line, without its newline.
constexpr const char *play_usage =
    "usage: kem-play [--json] [--name NAME] [--input FILE] [--random SEED] [--max-steps N] [DIR]";
