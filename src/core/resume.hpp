// The resume point: a game at a menu, as the few facts that decide it. The
// runner is deterministic, so the map being run, the variables as they were
// when that run began, what the screen held then, the player's name and the
// choices made since bring the game back to the same menu when the choices
// are replayed through the real runner. Undo, restart and resume are all
// built on it; its file (a save) is written and read only here, and every
// byte string a point holds reads back as it was written.
//
// A save file is a whole point (one JSON object, a line for each field),
// then zero or more records, one JSON object a line, each of the fields that
// changed since: a game saves at every menu and highlight move at a cost
// that does not grow with the game's length, and is written whole again once
// its records outweigh the whole. A last record cut short (the program
// killed while it was appended) is no part of the save.
#pragma once

#include <map>
#include <string>
#include <string_view>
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
    // The choices made since that run began, each from 0: always the last
    // entries of history.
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

    bool operator==(const ResumePoint &) const = default;
};

// The current version of the save file. Version 1 (whose \u00XX escapes
// stood for raw bytes) is still read; any other is not.
constexpr int save_version = 2;
// The least limit of a save file's size; a game's own limit (saveLimit)
// grows with its scripts.
constexpr long long max_save_bytes = 16LL * 1024 * 1024;
// What the player is told of a save that would be over its limit.
constexpr const char *save_too_large = "the save would be too large";

// The largest save a game whose .kem files hold script_bytes may write or
// read: every text a save keeps (names, the screen, variables) comes from
// the scripts, and only the choices made are not bounded by them.
long long saveLimit(long long script_bytes);

// The point as a whole save file: one JSON object, a line for each field,
// and nothing but printable ASCII and UTF-8 characters from U+00A0 on.
std::string writeResumePoint(const ResumePoint &point);

// The same, with history in place of point.history (which is not read):
// the game saves without copying its history.
//
// labels, when not null, are the labels of history's choices (point.labels
// not read): written when there are as many.
std::string writeResumePoint(const ResumePoint &point, const std::vector<int> &history,
                             const std::vector<std::string> *labels = nullptr);

// Reads a save file's text (a whole point and its records) into point.
// Returns true when it is a save of a version read here; else false, with
// why saying why not (point is then unspecified). Never trusts the text:
// any bytes give one answer or the other, in time linear in their number.
bool readResumePoint(std::string_view text, ResumePoint &point, std::string &why);

// The record that takes a save holding held (whose history had
// held_history entries) to now (whose own history field is not read) with
// history, of which the first kept entries are those held had: the fields
// that changed, one line. run_changed: the fields of the run (map,
// variables, screen, pacing) may differ and are compared; else they are
// taken as equal. labels (not null, as many as history): the labels of
// the choices added go with them.
std::string writeSaveRecord(const ResumePoint &held, size_t held_history, const ResumePoint &now,
                            const std::vector<int> &history, size_t kept, bool run_changed,
                            const std::vector<std::string> *labels = nullptr);

// A folder that holds saves, open, so that no link put in its path later
// can send a save elsewhere. fd below 0: none.
struct SaveFolder {
    int fd = -1;
    std::string path; // as opened, for messages
};

// Opens the state folder at path (absolute), making it and each missing
// folder on the way with mode 0700. Returns true when it may hold saves: a
// real folder (not a link), of the effective user, that no one else can
// write to; else false with why said, and folder stays closed.
bool openStateFolder(const std::string &path, SaveFolder &folder, std::string &why);

// Opens the folder of a save file the user named (as given, absolute or
// not) and sets name to the file's name in it. False, with why said, when
// it cannot.
bool openFileFolder(const std::string &path, SaveFolder &folder, std::string &name,
                    std::string &why);

// Closes the folder; safe on one never opened.
void closeSaveFolder(SaveFolder &folder);

// The save a game keeps writing, and what its file holds now. A new writer
// (fd below 0) writes the file whole at its first save.
struct SaveWriter {
    int dir = -1;     // the folder (a SaveFolder's, not owned)
    std::string name; // the file's name in it
    long long limit = max_save_bytes;
    // Set where something else rewrites the file after each save (the
    // page's storage): every save is then whole.
    bool whole_only = false;
    int fd = -1;               // the file as last written, for records; owned
    long long bytes = 0;       // its size
    long long whole_bytes = 0; // of its whole point
    ResumePoint held;          // what it holds, but for choices and history
    size_t held_history = 0;
    bool operator==(const SaveWriter &) const = default;
};

// Writes the game at point, with history in place of point.history, to the
// writer's file: a record appended when run_changed is false or the run's
// fields compare equal to the file's, and the records are still light and
// within the limit, else the whole point, atomically. kept: how many of
// history's first entries are as at the last save. Returns true when it is
// written; false, with why said for the player (save_too_large when it
// would be over its limit), and the file then holds what it held. labels:
// the labels of history's choices, or null.
bool writeSave(SaveWriter &writer, const ResumePoint &point, const std::vector<int> &history,
               size_t kept, bool run_changed, std::string &why,
               const std::vector<std::string> *labels = nullptr);

// Writes the file whole again when records follow its whole point, so that
// a save at rest is one object; then closes it. False, with why said, when
// that write failed (the file then holds what it held).
bool finishSave(SaveWriter &writer, const ResumePoint &point, const std::vector<int> &history,
                std::string &why, const std::vector<std::string> *labels = nullptr);

// Closes the writer's file (it stays as written); the next save is whole.
void closeSaveWriter(SaveWriter &writer);

// Writes the save file name in dir whole and atomically (a temporary file of
// a name no one can guess in the same folder, created exclusively, then
// renamed over it): mode 0600 for a new file; an existing one keeps its mode
// (and, where we may, its owner and group). Returns true when it is
// written; false, with why said, and the file as it was.
bool saveResumePointAt(int dir, const std::string &name, const std::string &text, std::string &why);

// As saveResumePointAt, for the file at path (its folder opened first).
bool saveResumePoint(const char *path, const ResumePoint &point, std::string &why);

// What loadResumePoint found.
enum class SaveRead {
    ok,
    none,     // no file there
    not_file, // something that is no regular file (a link, a folder, a device, a pipe)
    damaged,  // a regular file that is no save of a version read here
};

// Reads the save name in dir into point, opened without following a link
// and without waiting (a pipe cannot hold it up). why says what was found
// when it is not ok.
SaveRead loadResumePointAt(int dir, const std::string &name, long long limit, ResumePoint &point,
                           std::string &why);

// Whether the name in dir can hold a save, told without opening it: true
// for a regular file or nothing there; else false, with why saying what is
// there ("a device, not a regular file" and the like).
bool canHoldSave(int dir, const std::string &name, std::string &why);

// As loadResumePointAt, for the file at path.
SaveRead loadResumePoint(const char *path, ResumePoint &point, std::string &why,
                         long long limit = max_save_bytes);

// Renames the damaged save name in dir to name.bad. False, with why said,
// when it cannot be.
bool setSaveAsideAt(int dir, const std::string &name, std::string &why);

// The lock of a save: one program plays a saved game at a time. The kernel
// drops a lock with its holder, however the holder ended.
struct SaveLock {
    int dir = -1; // not owned
    std::string name;
    int fd = -1;
};

enum class LockTake { taken, held, failed };

// Takes the lock of the save name in dir (the file name.lock beside it).
// held: another process holds it, and holder is its process id (0 when it
// cannot be told); failed: the lock file cannot be made or locked, why
// says why.
LockTake lockSave(int dir, const std::string &name, SaveLock &lock, long &holder, std::string &why);

// Gives the lock up and removes its file.
void unlockSave(SaveLock &lock);

// How a map file stood when it was digested: a load that finds it
// otherwise reads other scripts.
struct ScriptStamp {
    long long size = 0;
    long long changed_ns = 0; // its time of last change
    unsigned long long inode = 0;
    bool operator==(const ScriptStamp &) const = default;
};

// The stamp of the file at path (links followed); size -1 when it cannot
// be told.
ScriptStamp stampScript(const char *path);

// A digest of the maps a game can load (the regular files game/*.kem of
// dir, names and bytes; of a file over 64 MiB, its size and time of
// change), as 16 hex digits: equal for equal scripts. Folder links and
// folders are never entered. script_bytes, when given, gets the files'
// sizes added up; stamps, when given, the stamp of each file digested, by
// its name in game/.
std::string digestScripts(const char *dir, long long *script_bytes = nullptr,
                          std::map<std::string, ScriptStamp> *stamps = nullptr);
