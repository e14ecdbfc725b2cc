// A game folder as kem-check reads it: every game/*.kem, read once, split
// into lines.
#pragma once

#include "core/interp.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Line {
    int32_t start = 0;  // offset of its first byte in the script's text
    int32_t len = 0;    // bytes before its end (newline, or a CR before it)
    bool ended = false; // a newline follows: directives at its end act
    bool cr = false;    // a carriage return stands before the newline
};

struct Script {
    std::string map;                       // "start"
    std::string file;                      // "game/start.kem", as findings name it
    std::string path;                      // where it is read and written
    std::string text;                      // the bytes, up to the first NUL (kem reads no further)
    bool read = false;                     // false when kem would not load the file
    MapRefusal refusal = MapRefusal::none; // why it is not read
    bool has_nul = false;                  // the file goes on after a NUL
    std::vector<Line> lines;
};

struct Game {
    std::string dir;             // holds game/
    std::vector<Script> scripts; // in byte order of their names
};

// Reads DIR/game/*.kem by kem's loader's rules; every entry but a folder is
// listed, those kem would not load with read false. Returns false when DIR has no folder game/.
bool loadGame(const std::string &dir, Game &game);

// The names of the entries of folder that may be maps (NAME.kem, anything
// but a folder), sorted by map name. Returns false when folder cannot be
// listed.
bool listMapFiles(const std::string &folder, std::vector<std::string> &names);

// Reads the map file at path, every byte, by kem's loader's rules (see
// openMapFile), with folder the game folder. Returns none when text holds
// it, or why kem would not load it (text is then empty).
MapRefusal readMapBytes(const std::string &path, const std::string &folder, std::string &text);

// The line's bytes, without its CR and newline.
std::string_view lineText(const Script &script, const Line &line);

// The line as kem's machines read it: a CR before its newline is part of
// it, so a CR LF file is modelled as kem plays it (".dend\r" is text).
std::string_view readLine(const Script &script, const Line &line);

// Splits text into lines; a CR right before a newline is kept out of the line.
std::vector<Line> splitScript(std::string_view text);

// The index of the map's script, or -1.
int findScript(const Game &game, std::string_view map);

// True when DIR/game/NAME.kem is a file kem could load.
bool isLoadable(const std::string &dir, const std::string &map);

// Why kem does not load a map, in words that follow its file's name.
std::string refusalText(MapRefusal refusal);
