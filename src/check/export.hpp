// kem-check export: a game as one web page that plays it with kem's own
// runner, compiled for the browser.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct MapFile {
    std::string name; // the file's name in game/, with .kem
    std::string text; // every byte of it
};

// Standard base64, with padding.
std::string encodeBase64(std::string_view bytes);

// Text for an HTML element or a quoted attribute: & < > " as entities.
std::string escapeHtml(std::string_view text);

// The JSON the page reads its game from: {"font":FONT,"files":[[NAME,TEXT],...]},
// each name (escaped by escapeFileName) and text in base64; font is one of
// mono, serif and sans.
std::string describeGame(const std::vector<MapFile> &maps, std::string_view font);

// Reads the web player that `make web` built (KEM_WEB_PLAYER names it, or
// it is installed beside the programs, or left in the source tree this
// program was built from) into player. False when there is none: standard
// error then says where it looked and how to build one, under command's name.
bool loadWebPlayer(std::string &player, const char *command);

// The player filled with the game as export fills it without options: its
// maps, its title (the page's title and the heading of its title screen)
// and its font, in English with no byline.
std::string makeGamePage(const std::string &player, const std::vector<MapFile> &maps,
                         const std::string &title, std::string_view font);

// Runs "export [-o FILE.html] [--title TEXT] [--author TEXT] [--lang TAG]
// [--font mono|serif|sans] [DIR]";
// argv[0] is the word "export". Writes
// the page and returns the exit status: 0 written, 1 it could not be
// written, 2 bad usage, a DIR without game/, or a kem-check built without
// the web player. Messages go to standard error.
int runExport(int argc, char **argv);

// The usage line, without its newline.
constexpr const char *export_usage =
    "usage: kem-check export [-o FILE.html] [--title TEXT] [--author TEXT] [--lang TAG]\n"
    "                        [--font mono|serif|sans] [DIR]";
