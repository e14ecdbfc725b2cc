// The script runner and the loader of scripts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a run of parse_r ends with.
constexpr int RUN_END = 0;   // the reading reached the end of its bounds, or a NUL
constexpr int RUN_BREAK = 1; // a .break at top level
constexpr int RUN_EXIT = 10; // an .exit: run the map again from its top
constexpr int RUN_GO = 20;   // a .go: game.go_map holds the map to go to
constexpr int RUN_DIE = 30;  // a .die
constexpr int RUN_WIN = 40;  // a .win
constexpr int RUN_STOP = 50; // the player asked for no option (game.request): leave the run
// Not a result: what a step of a run returns when the run goes on.
constexpr int RUN_ON = -1;

// The body of one option: text[start, end).
struct Pos {
    int32_t start;
    int32_t end;
    // 1 when a .break stands in the body. Kept for the format of this record;
    // nothing reads it: the .break acts when the body runs.
    int32_t hasBreak;
};

// A growable array of bodies, owned by the list.
struct PosList {
    int32_t count;
    int32_t cap;
    Pos *items;
};

// An empty list, freed by freePosList.
PosList *newPosList();
// Appends a body {start, end, 0}. Returns 0, even when there was no memory
// for it: the list is then as it was, and game.runner_out_of_memory set,
// which ends the run.
int addPos(PosList *list, int32_t start, int32_t end);
// Empties the list and releases its array; returns 0.
int clearPosList(PosList *list);
// Releases the list and its array (null is allowed); returns 0.
int freePosList(PosList *list);

// Loads the file at path into a new heap block, with one NUL added, sets
// *buffer to it (the caller frees it) and returns its size counting the NUL.
// The file is read at the size fstat gives and followed if it changes size
// meanwhile. Returns -1, leaving *buffer as it was, for a path that is not a
// readable regular file, a read that fails, a lack of memory, or a text
// that would not fit 32-bit positions (2 GiB or more, NUL included).
int32_t readfile(char **buffer, const char *path);

// Why a map file is not loaded.
enum class MapRefusal {
    none,
    missing,     // no such file, or a dangling link
    outside,     // its real path lies outside the game folder
    not_regular, // a folder, device, named pipe or socket
    too_large,   // 2 GiB or more, NUL included
    unreadable,  // it exists, but cannot be opened or read
};

// Opens path for reading as kem loads a map: a regular file that fits 32-bit
// positions and, unless folder is null, whose real path lies inside folder
// (a link that stays inside is followed). Returns MapRefusal::none with fd
// set to the descriptor, which the caller closes, and size to the size
// fstat gave; else why the map is not loaded, with fd -1.
MapRefusal openMapFile(const char *path, const char *folder, int &fd, int64_t &size);

// Reads the open file fd, measured at size bytes, to its end: grow(owner,
// cap) must return a block of at least cap bytes holding what the last one
// held (or null, ending the read); it is asked once for size + 1 bytes, and
// again only when the file grew. Returns the number of bytes read (there is
// room for one more), or -1 for a failed read or allocation, or a file grown
// past the largest script.
int64_t readOpenFile(int fd, int64_t size, char *(*grow)(void *owner, size_t cap), void *owner);

// readfile for a map of the game: refused, with -1, unless its real path lies
// inside folder.
int32_t readMapFile(char **buffer, const char *path, const char *folder);

// Runs text[start, end) as a script: shows names, descriptions and menus
// through the display, keeps variables in game.variables, and runs the
// chosen option's body as a nested run over its part of the same text.
// Reading stops at end or at the first NUL, whichever comes first; bytes
// from end on are never read. Needs 0 <= start and text[start, end)
// readable (end may be at or below start: the run then ends at once).
// Returns one of the RUN_ results. A body's RUN_EXIT, RUN_GO, RUN_DIE,
// RUN_WIN or RUN_STOP ends the run that showed its menu with the same result; its
// RUN_BREAK only leaves that menu, and reading goes on after .lend. Menus
// nest at most 1000 deep: deeper, a chosen body is not run and its menu is
// left.
int parse_r(const char *text, int32_t start, int32_t end);

// Where option bodies end, remembered per text and offset. Passing over a
// body only measures where it ends (a menu's run never runs what it passes
// over), and a body holds the bodies nested in it: without this, menus
// nested n deep are measured n times over on every walk down them. Only the
// measure is kept, never an effect of running the text.
struct BodyEnds;
// An empty memo, freed by freeBodyEnds (null is allowed there).
BodyEnds *newBodyEnds();
void freeBodyEnds(BodyEnds *memo);

// ---- Watching the runner (kem-check explore) ----
// kem never reads any of this: while run_watch is null it costs a test per
// character.

// Appends to out everything about the runs under way (a map's run and the
// option bodies it is running, outermost first) that decides what they do
// next: where each stands in the text, the states and words of its
// machines, and the bodies of the menu being offered. Two places with equal
// descriptions, in the same text with the same variables, run alike.
void describeRuns(std::string &out);

// The bodies of the options of the menu being offered, in the order of its
// labels; null when no run is under way. Each body starts right after the
// newline of its .opt line.
const PosList *menuBodies();

// The line (from 1) of the first option of the menu being offered, in the
// map being run; 0 when no menu is. Counts the map's lines up to it.
int menuLine();

// A copy of the runs under way at the menu being offered, from which play
// goes on as it would from that menu: a tool that tries every option
// resumes the copy once per option instead of running the map again to it.
struct RunsCopy;

// Copies the runs under way; only while a menu is offered (inside
// askChoice). Returns null when no run is under way; the caller owns the
// copy (freeRunsCopy). The copy points into the runs' script text, which
// must outlive it.
RunsCopy *copyRuns();
// Releases a copy (null is allowed).
void freeRunsCopy(RunsCopy *copy);
// Offers the copied menu again (through handleOptions) and reads on from
// there, as the map's run would have: returns what parse_r for that run
// would have returned. The game state (variables, game.go_map, pacing) is
// the caller's to put back as it was at the copy. The copy can be resumed
// again and again.
int resumeRuns(RunsCopy *copy);

// The marks the runner leaves on the byte at the index of each line's
// newline in the text of the map being run (the run that started at index
// 0): run_mark_text when the line is read as a description's text (after
// its .desc line, .dend included), run_mark_line for any other.
constexpr uint8_t run_mark_line = 1;
constexpr uint8_t run_mark_text = 2;
// Added to the text lines of a description when it is shown (its .dend
// read): a line read as the text of a description never shown was never
// run.
constexpr uint8_t run_mark_shown = 32;
// A description drawn while one is still unread replaces it unread: that
// one's line is marked so.
constexpr uint8_t run_mark_replaced = 8;
// A skip of the condition machine that ends inside an option body it
// entered, so that the rest of the body is read as lines outside the
// option, marks where it ended so (with watch_skips).
constexpr uint8_t run_mark_skip_in_body = 16;

// A mark as the runner or the protocol left it, for a tool that plays it
// again without the run: bits added at the index at, or, with through at 0
// or more, run_mark_shown added to each byte from at up to through that
// holds run_mark_text.
struct RunMark {
    int32_t at;
    int32_t through;
    uint8_t bits;
};

struct MapCache;

// Everything a watching tool learns from the runner and the protocol, and
// the instruments it lends them, in one place: the runner, the protocol and
// the game loop read and write it only while run_watch points to one. None
// of it changes what a game does.
struct RunWatch {
    // The marks, one byte per byte of the map's text; indexes at or past
    // marks_size are not marked.
    uint8_t *marks = nullptr;
    int32_t marks_size = 0;
    // The index, in the text of the map being run, of the newline of the
    // last .win, .die or .go that ended a run: the place of that ending or
    // jump.
    int32_t end_at = -1;
    // The index of a character of the .desc line of the description the
    // runner last opened.
    int32_t desc_opened_at = -1;
    // Where the last description drawn opened (as desc_opened_at), kept by
    // the protocol until a wait (a continue, a menu, a key) shows it to the
    // player; -1 then. A tool that starts a run elsewhere sets it as it was.
    int32_t unread_desc_at = -1;
    // Mark skips that end inside option bodies: costs a second look at the
    // skipped text.
    bool watch_skips = false;
    // While set, every mark left is also told here, in order.
    std::vector<RunMark> *mark_log = nullptr;
    // While set (kem-check explore, which plays the same maps many times),
    // the game loop loads each map once into this cache (see MapCache).
    // Null: every run reads the map's file anew.
    MapCache *maps = nullptr;
    // While set (kem-check explore, which runs the same texts again and
    // again), the stretches take a body already measured at once, and
    // measure a new one together with every body nested in it. Whoever sets
    // it keeps every text the runner reads meanwhile alive and unchanged at
    // its address until it is unset: the memo knows a text only by its
    // address. Null: every body is measured as it is passed over.
    BodyEnds *body_ends = nullptr;
    // Every character goes through the plain step, no stretch taken at
    // once: for the tests that compare the two.
    bool plain_steps = false;
};

// Adds bits to the mark of the byte at, when it is marked.
inline void addRunMark(RunWatch &watch, int32_t at, uint8_t bits) {
    if (at < 0 || at >= watch.marks_size) {
        return;
    }
    watch.marks[at] |= bits;
    if (watch.mark_log != nullptr) {
        watch.mark_log->push_back({at, -1, bits});
    }
}

// Adds run_mark_shown to the bytes from at up to through that are marked
// run_mark_text.
inline void markShownText(RunWatch &watch, int32_t at, int32_t through) {
    if (watch.mark_log != nullptr) {
        watch.mark_log->push_back({at, through, run_mark_shown});
    }
    for (; at < through && at < watch.marks_size; at++) {
        if ((watch.marks[at] & run_mark_text) != 0) {
            watch.marks[at] |= run_mark_shown;
        }
    }
}

// The watch under way; null in kem and kem-play.
extern RunWatch *run_watch;
