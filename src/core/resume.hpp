// The resume point: a game at a menu, as the few facts that decide it. The
// runner is deterministic, so the map being run, the variables as they were
// when that run began, what the screen held then, the player's name and the
// choices made since bring the game back to the same menu when the choices
// are replayed through the real runner. Undo, restart and resume are all
// built on it; its file (a save) is written and read only here.
#pragma once

#include <string>
#include <utility>
#include <vector>

// What the description pane held.
enum class Pane { blank, desc, message, greeting };

struct ResumePoint {
    std::string player_name;
    // The scripts the point belongs to (digestScripts); a save whose
    // digest differs is from a changed game.
    std::string digest;
    // The map being run when the point was taken.
    std::string map;
    // The variables as they were when that map's run began, in name order.
    std::vector<std::pair<std::string, int>> variables;
    // The screen when that run began: the name line (has_name false while
    // no name was ever drawn) and the description pane.
    bool has_name = false;
    std::string name_line;
    Pane pane = Pane::blank;
    std::string pane_text;
    // The pacing count (game.desc_count) when that run began.
    int desc_count = 0;
    // The keys the player had given at the menu (game.key_count).
    unsigned long key_count = 0;
    // The choices made since that run began, each from 0.
    std::vector<int> choices;
    // Every choice since the game began (from the map "start", no variables,
    // the greeting on screen), each from 0: what undo replays when the
    // last choice was made in an earlier run.
    std::vector<int> history;
    // The label of each choice of history, as its menu showed it: a game
    // whose scripts changed since is replayed by label where a label still
    // names one option. Empty in a file written before labels were kept.
    std::vector<std::string> labels;
    // The option highlighted at the menu, from 0: the game comes back with
    // it highlighted. A file without it (written before it was kept) comes
    // back on the first option; one past the menu's last option comes back
    // on the last.
    int highlight = 0;
};

// The current version of the save file; a file of another is not read.
constexpr int save_version = 1;
// A save file larger than this is refused unread.
constexpr long max_save_bytes = 16L * 1024 * 1024;

// The point as a save file: one JSON object, a line for each field.
std::string writeResumePoint(const ResumePoint &point);

// Reads a save file's text into point. Returns an empty string on success,
// else why the text is no save of this version (point is then unspecified).
// Never trusts the text: any bytes give one answer or the other.
std::string readResumePoint(std::string_view text, ResumePoint &point);

// Writes the save file at path atomically (a temporary file in the same
// folder, then rename). Returns 0, or the errno of what failed (path is then
// as it was).
int saveResumePoint(const char *path, const ResumePoint &point);

// What loadResumePoint found.
enum class SaveRead { ok, none, damaged };

// Reads the save at path into point. none: no file there; damaged: a file
// that is no save of this version (why says how).
SaveRead loadResumePoint(const char *path, ResumePoint &point, std::string &why);

// A digest of every .kem file under dir/game (names and bytes; of a file
// over 64 MiB, its size and time of change), as 16 hex digits: equal for
// equal scripts.
std::string digestScripts(const char *dir);
