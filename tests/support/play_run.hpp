// Runs a real program of ours (kem-play unless another is named) in a child
// process and collects what it wrote.
#pragma once

#include "files.hpp"

#include <string>
#include <string_view>
#include <vector>

struct Map {
    std::string name;
    std::string text;
};

// Writes each map as game/<name>.kem under folder.
void writeGame(const std::string &folder, const std::vector<Map> &maps);

struct PlayResult {
    std::string out;
    std::string err;
    int status = -1; // the exit status; -1 after a signal, -2 when it had to be stopped
};

struct PlayOptions {
    std::string program = {}; // the binary to run: kem-play when empty
    std::vector<std::string> args = {};
    std::string cwd = {};   // where it runs
    std::string input = {}; // standard input: these bytes from a file, or a terminal
    bool terminal = false;
    // Standard error on a terminal of its own, which the program may treat
    // differently from a file; what it wrote there is collected into err.
    bool err_terminal = false;
};

PlayResult runPlay(const PlayOptions &options);
