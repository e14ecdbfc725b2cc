// The explorer's state, shared by its search (explore.cpp, explore_play.cpp,
// explore_seam.cpp, explore_memo.cpp) and its report (explore_report.cpp):
// the menus told apart so far as nodes linked to the menu each was reached
// from, the maps with their marks, and the endings. Everything here lives
// while exploreGame runs.
#pragma once

#include "check/explore.hpp"
#include "check/explore_coverage.hpp"
#include "check/explore_memo.hpp"
#include "check/explore_odds.hpp"
#include "check/explore_store.hpp"
#include "check/explore_ways.hpp"
#include "check/reading.hpp"
#include "core/VarTable.hpp"
#include "core/Word.hpp"
#include "core/directives.hpp"
#include "core/display.hpp"
#include "core/init.hpp"
#include "core/interp.hpp"
#include "core/lines.hpp"
#include "core/string.hpp"
#include "core/text.hpp"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace explore {

constexpr uint32_t no_node = UINT32_MAX;
constexpr uint32_t ending_edge = 0x80000000u; // an edge to an ending: its index with this bit
constexpr uint8_t mark_option_shown = 4;      // beside the runner's run_mark bits

struct Digest {
    uint64_t a = 0;
    uint64_t b = 0;
    bool operator==(const Digest &) const = default;
};

inline uint64_t rotl(uint64_t x, int r) {
    return (x << r) | (x >> (64 - r));
}

inline uint64_t finishMix(uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdu;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53u;
    k ^= k >> 33;
    return k;
}

// MurmurHash3's 128-bit mix for x64: two lanes, 16 bytes a round.
inline Digest hashBytes(std::string_view bytes) {
    constexpr uint64_t c1 = 0x87c37b91114253d5u;
    constexpr uint64_t c2 = 0x4cf5ad432745937fu;
    uint64_t h1 = 0x6b656d2d63686563u; // fixed seeds: the same digest on every run
    uint64_t h2 = 0x6b2d6578706c6f72u;
    const char *data = bytes.data();
    size_t blocks = bytes.size() / 16;
    for (size_t i = 0; i < blocks; i++) {
        uint64_t k1 = 0;
        uint64_t k2 = 0;
        memcpy(&k1, data + i * 16, 8);
        memcpy(&k2, data + i * 16 + 8, 8);
        k1 *= c1;
        k1 = rotl(k1, 31);
        k1 *= c2;
        h1 ^= k1;
        h1 = rotl(h1, 27);
        h1 += h2;
        h1 = h1 * 5 + 0x52dce729;
        k2 *= c2;
        k2 = rotl(k2, 33);
        k2 *= c1;
        h2 ^= k2;
        h2 = rotl(h2, 31);
        h2 += h1;
        h2 = h2 * 5 + 0x38495ab5;
    }
    uint64_t k1 = 0;
    uint64_t k2 = 0;
    size_t tail = bytes.size() - blocks * 16;
    memcpy(&k1, data + blocks * 16, tail < 8 ? tail : 8);
    if (tail > 8) {
        memcpy(&k2, data + blocks * 16 + 8, tail - 8);
    }
    k2 *= c2;
    k2 = rotl(k2, 33);
    k2 *= c1;
    h2 ^= k2;
    k1 *= c1;
    k1 = rotl(k1, 31);
    k1 *= c2;
    h1 ^= k1;
    h1 ^= bytes.size();
    h2 ^= bytes.size();
    h1 += h2;
    h2 += h1;
    h1 = finishMix(h1);
    h2 = finishMix(h2);
    h1 += h2;
    h2 += h1;
    return {h1, h2};
}

constexpr uint32_t no_context = UINT32_MAX;

// A state's digest holds that of its runs (describeRuns), not the runs'
// bytes: a menu met again at a known place hashes a few bytes.
inline void appendRunsDigest(std::string &out, const uint64_t (&runs)[2]) {
    out.append(reinterpret_cast<const char *>(runs), sizeof runs);
}

// A menu of the game, as the player can find it. Its digest is kept apart
// (Explorer::digests), so that a node packs into 20 bytes. A menu whose
// place the explorer keeps (see Place) is played on from there: it keeps
// the place and its variables. Any other is replayed from where its run
// started, or from the last menu before it in its run that has a place.
struct Node {
    uint32_t parent;           // the menu it was first reached from; no_node for the first menu
    uint32_t choice : 30;      // the option taken there, from 1
    uint32_t first_of_run : 1; // no menu of its run comes before it
    uint32_t placed : 1;       // a place is kept for it
    // Placed: its variables and pacing (Explorer::menu_vars). Else where
    // the run that holds it started (Explorer::contexts), or no_context
    // when a menu before it in its run has a place.
    uint32_t context;
    // How many options it offers; placed, until the search ends: its place.
    uint32_t options;
    uint32_t edges; // where its edges start in Explorer::edges, once expanded
};
static_assert(sizeof(Node) == 20);

struct MapInfo {
    std::string name;
    // Its text as the game loop loaded it, once, with the NUL the loader
    // adds; null when it cannot be loaded. Owned by Explorer::cache.
    const std::string *text = nullptr;
    std::vector<uint8_t> marks;       // one a byte of the text: run_mark_* and mark_option_shown
    std::vector<uint8_t> way_marks;   // while lines are tallied: those of the way being tried
    mutable int64_t text_length = -1; // up to the first NUL, once mapText has looked
    bool reached = false;
    std::vector<int32_t> newlines; // where its lines end, read for reports
    bool newlines_read = false;
};

// A line an edge's way ran: the newline at at in map's text.
struct EdgeLine {
    uint32_t edge;
    uint32_t map;
    int32_t at;
    uint64_t line() const {
        return optionKey(map, at);
    }
};

// Why a way through ends: never GameEnd::none (a game loop that stops
// without an ending counts as stuck).
using Reason = GameEnd;

// A place the game ends: the map, and for a .win or a .die the index of
// its newline in the map's text (-1 for the others).
struct EndingInfo {
    Reason reason;
    uint32_t map;
    int32_t at;
    uint32_t parent; // the menu it was first reached from, or no_node
    uint32_t choice;
};

// A replay that did not meet the menus it met before: the runner is
// deterministic, so this is a fault of the explorer's own, told and ended
// at once (the game loop has already stopped by its own way out).
[[noreturn]] void failDivergedReplay();

struct Explorer {
    // What the runner and the protocol tell while this exploration runs
    // (run_watch points here).
    RunWatch watch;
    Chunked<Node> nodes;
    Chunked<Digest> digests;     // by node
    std::vector<uint32_t> slots; // open addressing on Digest::a: node indexes, or no_node
    Chunked<uint32_t> edges;     // per expanded node, one per option: a node or an ending
    // Where runs start: map index, then the variables, each kept once.
    ContextStore contexts;
    // The pacing and the variables of the menus that have a place.
    ContextStore menu_vars;
    MapCache cache; // every map's text, read once
    std::vector<MapInfo> maps;
    std::unordered_map<std::string, uint32_t> map_ids;
    std::vector<EndingInfo> endings;
    std::unordered_map<uint64_t, uint32_t> ending_ids; // by endingKey
    // The places of the menus met (map, first body), for estimateStates,
    // while counting_places.
    std::unordered_set<uint64_t> places;
    std::unordered_map<const Var *, std::vector<int>> var_values; // the values not 0
    bool counting_places = false;
    // Runs start with the pacing they would have in play, and menus that
    // differ in it are told apart: descriptions replaced unread are exact.
    bool watch_pacing = false;
    bool odds = true; // see ExploreOptions::odds

    // A replay that arrives keeps a copy of the runs at its menu here, for
    // each option to be tried from there (see MenuCopy).
    bool copy_at_arrival = false;
    RunsCopy *arrived_runs = nullptr;
    // The ways tried, remembered (see explore_memo.hpp), and the place of
    // the menu the last replay arrived at while the memory learns.
    Memo memo;
    uint32_t arrived_place = no_place;
    int arrived_pacing = 0;

    // The replay under way.
    std::vector<uint32_t> answers; // the choices, from 1, for the menus ahead
    size_t next_answer = 0;
    uint64_t runs_ended = 0;
    uint32_t current_map = 0; // the map the game loop runs or will run next
    std::string next_context; // where a run that starts now starts
    // Where the replay arrived: the menu after the answers ran out, its map
    // and where its options' bodies start.
    Digest arrived;
    uint32_t arrived_options = 0;
    uint32_t arrived_in = 0;
    std::vector<int32_t> arrived_starts;
    OptionTally tally;
    std::string scratch;
    std::string runs_scratch; // describeRuns of the menu arrived at
    std::vector<const Var *> set_vars;
    // Every variable of game.variables by node, while it holds vars_counted
    // (see tableVars in explore_play.cpp).
    std::vector<Var *> table_vars;
    const VarTable *vars_table = nullptr;
    int vars_counted = -1;
    // With watch_jumps: the .go lines jumped by since the option being
    // tried was taken, and for each edge tried, the .go lines its way took.
    bool watch_jumps = false;
    std::vector<uint64_t> pending_jumps; // by optionKey of the .go's newline
    std::vector<std::pair<uint32_t, uint64_t>> edge_jumps;
    // While the game is small enough: for each edge tried, the lines its way
    // ran (as optionKey of their newlines), and the lines run before the
    // first menu, which every reader meets.
    bool tally_lines = true; // cleared for good once the tally grows too large
    bool tallying_lines = false;
    std::vector<uint32_t> way_maps; // the maps whose way_marks hold marks
    Chunked<EdgeLine> edge_lines;   // in blocks: no copy of the whole as it grows
    std::vector<uint64_t> start_lines;
    uint64_t scanned = 0;
    // Counting the words shown on a replay.
    bool counting_words = false;
    uint64_t words = 0;
    // Recording of the menus answered, for walkthroughs.
    bool recording = false;
    std::vector<WalkStep> walk;
    std::string last_name;
    // The menu a recorded replay arrives at, and with capture_options, the
    // step each of its options would be.
    uint32_t arrived_map = 0;
    int32_t arrived_line = 0;
    bool capture_options = false;
    std::vector<WalkStep> arrived_steps;
    // The line sought (ExploreOptions::seek_map), and where it was met:
    // the menu expanded and the option taken there, or the first replay.
    bool seeking = false;
    std::string seek_map;
    int32_t seek_line = 0;
    uint32_t seek_id = no_node; // the map, once loaded
    size_t seek_at = 0;         // the index of the line's end in its text
    std::string seek_text;      // the line itself
    bool found = false;
    std::vector<uint32_t> found_path;
};

// The exploration under way; null outside exploreGame.
extern Explorer *explorer;

// A menu being expanded, as a replay arrived at it: the runs under way and
// the game state beside them, put back before each option is tried.
struct MenuCopy {
    RunsCopy *runs = nullptr;
    bool owns_runs = true; // else the place's
    uint32_t map = 0;
    uint32_t place = no_place;
    std::string vars; // as appendVars writes them
    std::string go_map;
    int desc_count = 0;
    int32_t unread_desc = -1;
    unsigned long key_count = 0;
    MenuCopy() = default;
    MenuCopy(const MenuCopy &) = delete;
    MenuCopy &operator=(const MenuCopy &) = delete;
    ~MenuCopy() {
        if (owns_runs) {
            freeRunsCopy(runs);
        }
    }
};

// Takes the options answers of the copied menu and the menus after it,
// and plays on to the menu after them (true) or an ending (false), as
// replay does.
bool resumeMenu(const MenuCopy &menu, const std::string &context,
                const std::vector<uint32_t> &answers);

uint32_t findMap(const std::string &name);
// The lines the way since tallying began ran, each as a key of its map and
// its newline, added to lines; their marks join the map's own.
void collectWayLines(std::vector<uint64_t> &lines);
// The number of the start of a run in its plain form, added when new.
uint32_t internContext(const std::string &context);
// The menu of node id, ready for its options to be tried; run_start is
// where its run started when it is replayed from there (answers: room for
// the choices replayed).
void copyNodeMenu(uint32_t id, MenuCopy &menu, std::string &run_start,
                  std::vector<uint32_t> &answers);
// Lets the runner mark lines in the script of map, the one it runs next.
void watchMap(uint32_t map);
void appendU32(std::string &out, uint32_t n);
// The variables that are not 0, each as its node and its value, in the
// order of the nodes; set_vars holds them after.
void appendVars(std::string &out);
// Sets the variables to those appendVars wrote.
void restoreVars(std::string_view vars);
// Where a run of map starts: the map, the pacing when it is watched, the
// variables.
void appendContext(std::string &out, uint32_t map);
// Notes the options whose bodies start at starts, in the map being run, as
// shown.
void markShown(const std::vector<int32_t> &starts);
// Notes where a menu whose bodies start at starts stands, with the values
// of set_vars, for estimateStates.
void countPlace(const std::vector<int32_t> &starts);

std::string_view mapText(const MapInfo &map);
bool replay(const std::string &context, const std::vector<uint32_t> &answers);
std::vector<uint32_t> pathTo(uint32_t id);
std::string startContext();

std::vector<WalkStep> recordWalk(const std::vector<uint32_t> &path);
bool isSoughtMet();
int32_t lineAt(uint32_t map, int32_t index);
ExploreReport buildReport(size_t expanded, bool complete);

} // namespace explore
