// The explorer: plays the game with kem's own game loop and runner, taking
// every option of every menu, breadth first.
//
// The runner keeps its place on the C stack, so a menu cannot be saved and
// resumed. It is deterministic, though: a map's run that starts with the
// same variables makes the same menus, so a menu is reached again by
// starting the run that holds it and replaying the choices made in it. Each
// menu (a state) therefore keeps where its run started (the map and the
// variables, shared by every menu of that run) and a link to the menu it
// was reached from. States are told apart by a 128-bit digest of everything
// that decides what happens next: the map, where each run under way stands
// (describeRuns) and the variables that are not 0.
//
// Continues are not keys here, as in kem-play without a terminal: the game
// loop's guard then ends every stretch of play without a menu, either at a
// menu, at an ending, or as a stuck map when it would go round for ever. So
// where a <continue> falls (the pacing count) changes nothing that follows,
// and is not part of a state.
#include "check/explore.hpp"
#include "check/explore_coverage.hpp"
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
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr uint32_t no_node = UINT32_MAX;
constexpr uint32_t ending_edge = 0x80000000u; // an edge to an ending: its index with this bit
constexpr uint8_t mark_option_shown = 4;      // beside the runner's run_mark bits

struct Digest {
    uint64_t a = 0;
    uint64_t b = 0;
    bool operator==(const Digest &) const = default;
};

uint64_t rotl(uint64_t x, int r) {
    return (x << r) | (x >> (64 - r));
}

uint64_t finishMix(uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdu;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53u;
    k ^= k >> 33;
    return k;
}

// MurmurHash3's 128-bit mix for x64: two lanes, 16 bytes a round.
Digest hashBytes(std::string_view bytes) {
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

// A menu of the game, as the player can find it. Its digest is kept apart
// (Explorer::digests), so that a node packs into 20 bytes.
struct Node {
    uint32_t parent;           // the menu it was first reached from; no_node for the first menu
    uint32_t choice : 31;      // the option taken there, from 1
    uint32_t first_of_run : 1; // no menu of its run comes before it
    uint32_t context;          // where the run that holds this menu started
    uint32_t options;          // how many options it offers
    uint32_t edges;            // where its edges start in Explorer::edges, once expanded
};
static_assert(sizeof(Node) == 20);

struct MapInfo {
    std::string name;
    // Its text as the game loop loaded it, once, with the NUL the loader
    // adds; null when it cannot be loaded. Owned by Explorer::cache.
    const std::string *text = nullptr;
    std::vector<uint8_t> marks; // one a byte of the text: run_mark_* and mark_option_shown
    bool reached = false;
    std::vector<int32_t> newlines; // where its lines end, read for reports
    bool newlines_read = false;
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

// Thrown when a replay does not meet the menus it met before.
struct ReplayDiverged {};

struct Explorer {
    Chunked<Node> nodes;
    Chunked<Digest> digests;     // by node
    std::vector<uint32_t> slots; // open addressing on Digest::a: node indexes, or no_node
    Chunked<uint32_t> edges;     // per expanded node, one per option: a node or an ending
    // Where runs start: map index, then the variables, each kept once.
    ContextStore contexts;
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
    std::vector<const Var *> set_vars;
    // With watch_jumps: the .go lines jumped by since the option being
    // tried was taken, and for each edge tried, the .go lines its way took.
    bool watch_jumps = false;
    std::vector<uint64_t> pending_jumps; // by optionKey of the .go's newline
    std::vector<std::pair<uint32_t, uint64_t>> edge_jumps;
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

Explorer *explorer = nullptr;

uint32_t findMap(const std::string &name) {
    auto found = explorer->map_ids.find(name);
    if (found != explorer->map_ids.end()) {
        return found->second;
    }
    MapInfo info;
    info.name = name;
    info.text = cacheMap(name.c_str());
    if (info.text != nullptr) {
        info.marks.assign(info.text->size(), 0);
    }
    auto id = static_cast<uint32_t>(explorer->maps.size());
    explorer->maps.push_back(std::move(info));
    explorer->map_ids.emplace(name, id);
    return id;
}

// The text of a map as the runner reads it: up to its first NUL.
std::string_view mapText(const MapInfo &map) {
    if (map.text == nullptr) {
        return {};
    }
    std::string_view text(*map.text);
    return text.substr(0, text.find('\0'));
}

// Lets the runner mark lines in the script of the map it runs next.
void watchMap(uint32_t map) {
    explorer->current_map = map;
    std::vector<uint8_t> &marks = explorer->maps[map].marks;
    run_marks = marks.data();
    run_marks_size = static_cast<int32_t>(marks.size());
}

void appendU32(std::string &out, uint32_t n) {
    out.append(reinterpret_cast<const char *>(&n), sizeof n);
}

// The variables that are not 0, each as its node and its value, in the
// order of the nodes: equal tables give equal bytes. A table's nodes live
// as long as the table, which only grows while the game is explored, so a
// node stands for its name here at the cost of no string.
void appendVars(std::string &out) {
    std::vector<const Var *> &set = explorer->set_vars;
    set.clear();
    const VarTable *table = game.variables;
    for (int i = 0; i < table->nbuckets; i++) {
        for (const Var *var = table->buckets[i]; var != nullptr; var = var->next) {
            if (var->value != 0) {
                set.push_back(var);
            }
        }
    }
    std::sort(set.begin(), set.end(), std::less<const Var *>());
    for (const Var *var : set) {
        out.append(reinterpret_cast<const char *>(&var), sizeof var);
        appendU32(out, static_cast<uint32_t>(var->value));
    }
}

// Sets the variables to those appendVars wrote from vars on.
void restoreVars(std::string_view vars) {
    VarTable *table = game.variables;
    for (int i = 0; i < table->nbuckets; i++) {
        for (Var *var = table->buckets[i]; var != nullptr; var = var->next) {
            var->value = 0; // reads as never set
        }
    }
    for (size_t at = 0; at < vars.size();) {
        Var *var = nullptr;
        uint32_t value = 0;
        memcpy(&var, vars.data() + at, sizeof var);
        memcpy(&value, vars.data() + at + sizeof var, sizeof value);
        at += sizeof var + sizeof value;
        var->value = static_cast<int>(value);
    }
}

// Where a run starts: the map, the pacing when it is watched, the variables.
void appendContext(std::string &out, uint32_t map) {
    appendU32(out, map);
    if (explorer->watch_pacing) {
        appendU32(out, static_cast<uint32_t>(game.desc_count));
        appendU32(out, static_cast<uint32_t>(unread_desc_at));
    }
    appendVars(out);
}

// Sets the variables, the pacing, game.go_map and the watched map to where
// a run started.
void restoreContext(const std::string &context) {
    uint32_t map = 0;
    memcpy(&map, context.data(), sizeof map);
    size_t at = sizeof map;
    game.desc_count = 0;
    unread_desc_at = -1;
    if (explorer->watch_pacing) {
        uint32_t pacing[2] = {};
        memcpy(pacing, context.data() + at, sizeof pacing);
        game.desc_count = static_cast<int>(pacing[0]);
        unread_desc_at = static_cast<int32_t>(pacing[1]);
        at += sizeof pacing;
    }
    restoreVars(std::string_view(context).substr(at));
    const std::string &name = explorer->maps[map].name;
    if (game.go_map == nullptr || name != game.go_map) {
        game.go_map = setStringF(game.go_map, "%s", name.c_str());
    }
    watchMap(map);
}

uint32_t internContext(const std::string &context) {
    return internContext(explorer->contexts, context);
}

// The node with this digest, or no_node; slot is where it is or would go.
uint32_t findNode(const Digest &digest, size_t &slot) {
    size_t mask = explorer->slots.size() - 1;
    for (slot = digest.a & mask;; slot = (slot + 1) & mask) {
        uint32_t id = explorer->slots[slot];
        if (id == no_node || explorer->digests[id] == digest) {
            return id;
        }
    }
}

void growSlots() {
    std::vector<uint32_t> &slots = explorer->slots;
    slots.assign(slots.empty() ? 1024 : slots.size() * 2, no_node);
    size_t mask = slots.size() - 1;
    for (uint32_t id = 0; id < explorer->nodes.size(); id++) {
        size_t slot = explorer->digests[id].a & mask;
        while (slots[slot] != no_node) {
            slot = (slot + 1) & mask;
        }
        slots[slot] = id;
    }
}

Reason reasonOf(GameEnd end) {
    return end == GameEnd::none ? GameEnd::stuck : end;
}

const char *nameReason(Reason reason) {
    return endName(reason).data(); // each name is a whole literal
}

uint64_t endingKey(Reason reason, uint32_t map, int32_t at) {
    return (uint64_t{map} << 34) | (uint64_t{static_cast<uint32_t>(reason)} << 32) |
           static_cast<uint32_t>(at + 1);
}

// An ending, added the first time it is met: its index in
// Explorer::endings.
uint32_t noteEndingAt(Reason reason, uint32_t map, int32_t at, uint32_t parent, uint32_t choice) {
    auto [it, added] = explorer->ending_ids.try_emplace(
        endingKey(reason, map, at), static_cast<uint32_t>(explorer->endings.size()));
    if (added) {
        explorer->endings.push_back({reason, map, at, parent, choice});
    }
    return it->second;
}

// The ending the game just came to.
uint32_t noteEnding(uint32_t parent, uint32_t choice) {
    Reason reason = reasonOf(game.end);
    uint32_t map = findMap(game.go_map != nullptr ? game.go_map : "");
    int32_t at = reason == Reason::win || reason == Reason::die ? run_end_at : -1;
    return noteEndingAt(reason, map, at, parent, choice);
}

// Plays from where the context's run starts, answering the menus from
// answers, up to the menu after them (true) or an ending (false).
// The run flags as a game's start sets them; each replay is a game of its own.
void startReplayedGame() {
    game.is_running = 1;
    game.end = GameEnd::none;
    run_end_at = -1;
    game.stuck_ends_game = 1;
    game.history.clear();
    game.request = Request::none;
}

// Whether the game loop stopped at a menu after the answers (true) or came
// to an ending (false) with all expected answers given.
bool finishReplay(size_t expected) {
    // The menu it arrived at asked the game loop to stop there, as a check of
    // a resume point does: leaving by the runner's own way out costs nothing
    // beside the unwinding of an exception.
    if (game.request == Request::reached) {
        game.request = Request::none;
        return true;
    }
    if (explorer->next_answer != expected) {
        throw ReplayDiverged{};
    }
    return false;
}

bool replay(const std::string &context, const std::vector<uint32_t> &answers) {
    explorer->answers = answers;
    explorer->next_answer = 0;
    explorer->runs_ended = 0;
    explorer->next_context = context;
    restoreContext(context);
    startReplayedGame();
    runGameLoop();
    return finishReplay(answers.size());
}

// The choices made in a menu's run before it.
void collectRunChoices(uint32_t id, std::vector<uint32_t> &out) {
    out.clear();
    while (!explorer->nodes[id].first_of_run) {
        out.push_back(explorer->nodes[id].choice);
        id = explorer->nodes[id].parent;
    }
    std::reverse(out.begin(), out.end());
}

// The choices from the start of the game to a menu.
std::vector<uint32_t> pathTo(uint32_t id) {
    std::vector<uint32_t> path;
    for (; id != no_node && explorer->nodes[id].parent != no_node;
         id = explorer->nodes[id].parent) {
        path.push_back(explorer->nodes[id].choice);
    }
    std::reverse(path.begin(), path.end());
    return path;
}

std::string startContext() {
    std::string context;
    game.desc_count = 0;
    unread_desc_at = -1;
    restoreVars({});
    appendContext(context, findMap("start"));
    return context;
}

// Adds the menu a replay arrived at, unless it is known; its index, or
// no_node when the limit of states is reached.
uint32_t addArrived(uint32_t parent, uint32_t choice, uint32_t context, uint64_t limit) {
    size_t slot = 0;
    uint32_t id = findNode(explorer->arrived, slot);
    if (id != no_node) {
        return id;
    }
    if (explorer->nodes.size() >= limit) {
        return no_node;
    }
    Node node{};
    node.parent = parent;
    node.choice = choice;
    node.first_of_run = explorer->runs_ended > 0 || parent == no_node;
    node.context = explorer->runs_ended > 0 ? internContext(explorer->next_context) : context;
    node.options = explorer->arrived_options;
    node.edges = 0;
    id = static_cast<uint32_t>(explorer->nodes.size());
    explorer->nodes.push_back(node);
    explorer->digests.push_back(explorer->arrived);
    tallyShown(explorer->tally, id, explorer->arrived_in, explorer->arrived_starts);
    explorer->slots[slot] = id;
    if (explorer->nodes.size() * 10 > explorer->slots.size() * 7) {
        growSlots();
    }
    return id;
}

size_t countReached() {
    size_t reached = 0;
    for (const MapInfo &map : explorer->maps) {
        reached += map.reached ? 1 : 0;
    }
    return reached;
}

struct Progress {
    bool on = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    // The first line comes at once, then a few a second.
    std::chrono::steady_clock::time_point last = start - std::chrono::seconds(1);
    bool drawn = false;

    void draw(size_t queue) {
        auto now = std::chrono::steady_clock::now();
        if (!on || now - last < std::chrono::milliseconds(250)) {
            return;
        }
        last = now;
        double seconds = std::chrono::duration<double>(now - start).count();
        fprintf(stderr, "\r\033[Kexplore: %zu states, %zu queued, %zu maps reached, %.0f states/s",
                explorer->nodes.size(), queue, countReached(),
                seconds > 0 ? static_cast<double>(explorer->nodes.size()) / seconds : 0.0);
        fflush(stderr);
        drawn = true;
    }
    void clear() const {
        if (drawn) {
            fputs("\r\033[K", stderr);
            fflush(stderr);
        }
    }
};

// Replays the choices from the start of the game, recording each menu
// answered; for a path to a menu, also where that menu stands.
std::vector<WalkStep> recordWalk(const std::vector<uint32_t> &path) {
    explorer->recording = true;
    explorer->walk.clear();
    explorer->last_name.clear();
    replay(startContext(), path);
    explorer->recording = false;
    return explorer->walk;
}

// Whether a line was acted on: read as a directive line by some run (an
// .opt line by being shown), or as a description's text when that is all
// it can be.
bool wasRun(std::string_view line, uint8_t mark) {
    if ((mark & (run_mark_line | mark_option_shown)) != 0) {
        return true;
    }
    return (mark & run_mark_text) != 0 && !spellsDirectiveOutsideText(line);
}

// The lines of one reached map that no run acted on, and its options never
// shown.
void findUnrunIn(const MapInfo &map, ExploreReport &report) {
    std::string file = "game/" + map.name + ".kem";
    std::string_view text = mapText(map);
    size_t start = 0;
    int32_t number = 1;
    while (start < text.size()) {
        size_t newline = text.find('\n', start);
        size_t end = newline == std::string_view::npos ? text.size() : newline;
        std::string_view line = text.substr(start, end - start);
        uint8_t mark = end < map.marks.size() ? map.marks[end] : 0;
        std::optional<size_t> label = matchLead(line, nameOf(Directive::Opt));
        if (label && (mark & mark_option_shown) == 0 && (mark & run_mark_line) == 0) {
            report.options_never_shown.push_back({file, number, std::string(line.substr(*label))});
        }
        if (!trimBlanks(line).empty() && !wasRun(line, mark)) {
            report.lines_never_run.push_back({file, number});
        }
        start = end + 1;
        number += 1;
    }
}

// Whether some run has acted on the line sought, as wasRun tells.
bool isSoughtMet() {
    Explorer &e = *explorer;
    if (e.seek_id == no_node) {
        auto found = e.map_ids.find(e.seek_map);
        if (found == e.map_ids.end()) {
            return false;
        }
        e.seek_id = found->second;
        std::string_view text = mapText(e.maps[e.seek_id]);
        size_t start = 0;
        for (int32_t line = 1; line < e.seek_line && start <= text.size(); line++) {
            size_t newline = text.find('\n', start);
            start = newline == std::string_view::npos ? text.size() + 1 : newline + 1;
        }
        if (start > text.size()) {
            e.seek_at = SIZE_MAX; // past the end: never met
            return false;
        }
        size_t end = std::min(text.find('\n', start), text.size());
        e.seek_at = end;
        e.seek_text = std::string(text.substr(start, end - start));
    }
    const MapInfo &map = e.maps[e.seek_id];
    return e.seek_at < map.marks.size() && wasRun(e.seek_text, map.marks[e.seek_at]);
}

void findUnrun(ExploreReport &report) {
    std::vector<const MapInfo *> reached;
    for (const MapInfo &map : explorer->maps) {
        if (map.reached) {
            reached.push_back(&map);
        }
    }
    std::sort(reached.begin(), reached.end(),
              [](const MapInfo *x, const MapInfo *y) { return x->name < y->name; });
    for (const MapInfo *map : reached) {
        findUnrunIn(*map, report);
    }
}

// The line, from 1, of the byte at index in a map's script.
int32_t lineAt(uint32_t map, int32_t index) {
    MapInfo &info = explorer->maps[map];
    if (!info.newlines_read) {
        std::string_view text = mapText(info);
        for (size_t i = 0; i < text.size(); i++) {
            if (text[i] == '\n') {
                info.newlines.push_back(static_cast<int32_t>(i));
            }
        }
        info.newlines_read = true;
    }
    return static_cast<int32_t>(
               std::lower_bound(info.newlines.begin(), info.newlines.end(), index) -
               info.newlines.begin()) +
           1;
}

// The lines of the maps reached that a run marked with mark, each once, by
// file and line.
std::vector<ScriptLine> findMarked(uint8_t mark) {
    std::vector<ScriptLine> found;
    for (uint32_t m = 0; m < explorer->maps.size(); m++) {
        const MapInfo &map = explorer->maps[m];
        int32_t last = 0;
        for (size_t at = 0; map.reached && at < map.marks.size(); at++) {
            if ((map.marks[at] & mark) == 0 || lineAt(m, static_cast<int32_t>(at)) == last) {
                continue;
            }
            last = lineAt(m, static_cast<int32_t>(at));
            found.push_back({"game/" + map.name + ".kem", last});
        }
    }
    // Each map's lines came in order; the maps in the order they were met.
    std::stable_sort(found.begin(), found.end(),
                     [](const ScriptLine &x, const ScriptLine &y) { return x.file < y.file; });
    return found;
}

// Marks the states from which an ending can be reached; a state not yet
// expanded might reach one.
std::vector<uint8_t> findLive(size_t expanded) {
    size_t count = explorer->nodes.size();
    std::vector<uint32_t> first(count + 1, 0);
    for (size_t id = 0; id < expanded; id++) {
        const Node &node = explorer->nodes[id];
        for (uint32_t i = 0; i < node.options; i++) {
            uint32_t to = explorer->edges[node.edges + i];
            if ((to & ending_edge) == 0) {
                first[to + 1] += 1;
            }
        }
    }
    for (size_t id = 0; id < count; id++) {
        first[id + 1] += first[id];
    }
    std::vector<uint32_t> from(first[count]);
    std::vector<uint32_t> fill(first.begin(), first.end() - 1);
    std::vector<uint8_t> live(count, 0);
    std::vector<uint32_t> queue;
    for (size_t id = 0; id < count; id++) {
        const Node &node = explorer->nodes[id];
        bool seed = id >= expanded;
        for (uint32_t i = 0; id < expanded && i < node.options; i++) {
            uint32_t to = explorer->edges[node.edges + i];
            if ((to & ending_edge) != 0) {
                seed = true;
            } else {
                from[fill[to]++] = static_cast<uint32_t>(id);
            }
        }
        if (seed) {
            live[id] = 1;
            queue.push_back(static_cast<uint32_t>(id));
        }
    }
    while (!queue.empty()) {
        uint32_t id = queue.back();
        queue.pop_back();
        for (uint32_t i = first[id]; i < first[id + 1]; i++) {
            if (live[from[i]] == 0) {
                live[from[i]] = 1;
                queue.push_back(from[i]);
            }
        }
    }
    return live;
}

// Each ending place with the fewest choices to it, its chance and its
// longest way (from chances and longest, by index, when known), by reason,
// map and line.
// The walk to a menu is recorded once for all the endings its options reach.
void reportEndings(ExploreReport &report, const std::vector<double> &chances,
                   const std::vector<int64_t> &longest) {
    struct MenuWalk {
        std::vector<WalkStep> steps;   // to the menu
        std::vector<WalkStep> options; // one more step, by option
    };
    std::unordered_map<uint32_t, MenuWalk> walks;
    for (const EndingInfo &ending : explorer->endings) {
        std::vector<WalkStep> steps;
        if (ending.parent != no_node) {
            auto [it, added] = walks.try_emplace(ending.parent);
            if (added) {
                explorer->capture_options = true;
                it->second.steps = recordWalk(pathTo(ending.parent));
                explorer->capture_options = false;
                it->second.options = std::move(explorer->arrived_steps);
            }
            steps = it->second.steps;
            steps.push_back(it->second.options.at(ending.choice - 1));
        }
        int32_t line = ending.at >= 0 ? lineAt(ending.map, ending.at) : 0;
        size_t index = report.endings.size();
        report.endings.push_back({nameReason(ending.reason), explorer->maps[ending.map].name, line,
                                  std::move(steps), index < chances.size() ? chances[index] : -1,
                                  index < longest.size() ? longest[index] : -1});
    }
    auto order = [](const ExploreEnding &x) {
        return std::make_tuple(endNamed(x.reason), std::cref(x.map), x.line);
    };
    std::sort(report.endings.begin(), report.endings.end(),
              [&](const ExploreEnding &x, const ExploreEnding &y) { return order(x) < order(y); });
}

// The menus with no ending ahead that were entered from one with an ending
// ahead: where the player is trapped.
void reportDeadEnds(ExploreReport &report, size_t expanded) {
    std::vector<uint8_t> live = findLive(expanded);
    for (uint32_t id = 0; id < explorer->nodes.size(); id++) {
        uint32_t parent = explorer->nodes[id].parent;
        if (live[id] != 0 || (parent != no_node && live[parent] == 0)) {
            continue;
        }
        DeadEnd dead;
        dead.steps = recordWalk(pathTo(id));
        dead.map = explorer->maps[explorer->arrived_map].name;
        dead.file = "game/" + dead.map + ".kem";
        dead.line = explorer->arrived_line;
        report.dead_ends.push_back(std::move(dead));
    }
}

// The maps a run reached, and after a complete exploration the map files
// the game never tried to load (one it tried and could not load is a
// missing-map ending, not a map never reached).
void reportMaps(ExploreReport &report) {
    for (const MapInfo &map : explorer->maps) {
        if (map.reached) {
            report.maps_reached.push_back(map.name);
        }
    }
    std::sort(report.maps_reached.begin(), report.maps_reached.end());
    if (!report.complete) {
        return;
    }
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("game", error)) {
        std::string name = entry.path().filename().string();
        if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".kem") != 0 ||
            !entry.is_regular_file(error)) {
            continue;
        }
        name.resize(name.size() - 4);
        if (explorer->map_ids.count(name) == 0) {
            report.maps_unreached.push_back(name);
        }
    }
    std::sort(report.maps_unreached.begin(), report.maps_unreached.end());
}

// The words shown on the way of choices from the start to an ending.
uint64_t countWordsOnWay(const std::vector<uint32_t> &choices) {
    explorer->counting_words = true;
    explorer->words = 0;
    struct Off {
        ~Off() {
            explorer->counting_words = false;
        }
    } off;
    replay(startContext(), choices);
    return explorer->words;
}

// The words on the fewest choices to a win, when there is one.
void reportWordsToWin(ExploreReport &report) {
    const EndingInfo *best = nullptr;
    size_t best_length = SIZE_MAX;
    for (const EndingInfo &ending : explorer->endings) {
        size_t length = ending.parent == no_node ? 0 : pathTo(ending.parent).size() + 1;
        if (ending.reason == Reason::win && length < best_length) {
            best = &ending;
            best_length = length;
        }
    }
    if (best == nullptr) {
        return;
    }
    std::vector<uint32_t> way;
    if (best->parent != no_node) {
        way = pathTo(best->parent);
        way.push_back(best->choice);
    }
    report.words_to_win = static_cast<int64_t>(countWordsOnWay(way));
}

// The text of the .opt line whose body starts at body_start, as the
// report names an option.
std::string optionLabel(uint32_t map, int32_t body_start) {
    std::string_view text = mapText(explorer->maps[map]);
    auto newline = static_cast<size_t>(body_start) - 1;
    if (body_start < 1 || newline > text.size()) {
        return {};
    }
    size_t begin = newline == 0 ? 0 : text.rfind('\n', newline - 1);
    begin = begin == std::string_view::npos || newline == 0 ? 0 : begin + 1;
    std::string_view line = text.substr(begin, newline - begin);
    std::optional<size_t> label = matchLead(line, nameOf(Directive::Opt));
    return label ? std::string(line.substr(*label)) : std::string();
}

// How often each option shown is met, least met first: the menus that
// show it, and while the game is small enough for a solve per option, the
// expected number of times a reader is shown it and the chance of being
// shown it at all.
void reportOptionsMet(ExploreReport &report, const ChainGraph &graph, const ChainOdds &odds) {
    const OptionTally &tally = explorer->tally;
    constexpr double most_work = 4e6; // menus times options
    bool solve =
        explorer->odds && tally.whole &&
        static_cast<double>(explorer->nodes.size()) * static_cast<double>(tally.keys.size()) <=
            most_work;
    std::vector<double> chances;
    if (solve) {
        chances = chancesOfMeeting(graph, tally.menus);
    }
    for (size_t id = 0; id < tally.keys.size(); id++) {
        uint32_t map = keyMap(tally.keys[id]);
        int32_t start = keyBodyStart(tally.keys[id]);
        OptionMet met;
        met.file = "game/" + explorer->maps[map].name + ".kem";
        met.line = lineAt(map, start - 1);
        met.label = optionLabel(map, start);
        met.states = tally.states[id];
        if (solve) {
            met.shown = 0;
            for (uint32_t menu : tally.menus[id]) {
                met.shown += odds.visits[menu];
            }
            met.chance = chances[id];
        }
        report.options_met.push_back(std::move(met));
    }
    auto order = [](const OptionMet &m) {
        return std::make_tuple(m.chance, m.states, std::cref(m.file), m.line);
    };
    std::sort(report.options_met.begin(), report.options_met.end(),
              [&](const OptionMet &x, const OptionMet &y) { return order(x) < order(y); });
}

// The .go lines jumped by, each with how often a reader takes it.
void reportJumps(ExploreReport &report, const ChainGraph &graph, const ChainOdds &odds) {
    Explorer &e = *explorer;
    std::map<uint64_t, std::vector<uint32_t>> by_jump; // edges, by the .go's key
    for (const auto &[edge, jump] : e.edge_jumps) {
        std::vector<uint32_t> &edges = by_jump[jump];
        if (edges.empty() || edges.back() != edge) {
            edges.push_back(edge);
        }
    }
    std::vector<std::vector<uint32_t>> sets;
    for (auto &[jump, edges] : by_jump) {
        sets.push_back(edges);
    }
    constexpr double most_work = 4e6; // menus times jumps
    bool solve =
        static_cast<double>(e.nodes.size()) * static_cast<double>(sets.size()) <= most_work;
    std::vector<double> chances;
    if (solve) {
        chances = chancesOfTaking(graph, sets);
    }
    size_t k = 0;
    for (const auto &[jump, edges] : by_jump) {
        JumpTaken taken;
        taken.map = e.maps[keyMap(jump)].name;
        taken.line = lineAt(keyMap(jump), keyBodyStart(jump));
        for (uint32_t edge : edges) {
            // The menu whose option this edge is: the last whose edges start at or before it.
            auto menu = static_cast<size_t>(
                std::upper_bound(graph.first.begin(), graph.first.end() - 1, edge) -
                graph.first.begin() - 1);
            taken.expected +=
                odds.visits[menu] / static_cast<double>(graph.first[menu + 1] - graph.first[menu]);
        }
        taken.chance = solve ? chances[k] : -1;
        report.jumps.push_back(std::move(taken));
        k += 1;
    }
    std::sort(report.jumps.begin(), report.jumps.end(), [](const JumpTaken &x, const JumpTaken &y) {
        return std::tie(x.map, x.line) < std::tie(y.map, y.line);
    });
}

// The chances of a reader who takes every option with equal chance, on
// the graph of a complete exploration: returns each ending's, by index.
std::vector<double> reportChances(ExploreReport &report, std::vector<int64_t> &longest) {
    Explorer &e = *explorer;
    ChainGraph graph;
    graph.edges = &e.edges;
    graph.ending_bit = ending_edge;
    graph.endings = e.endings.size();
    for (size_t id = 0; id < e.nodes.size(); id++) {
        graph.first.push_back(e.nodes[id].edges);
    }
    graph.first.push_back(static_cast<uint32_t>(e.edges.size()));
    ChainOdds odds = solveChain(graph);
    if (e.nodes.empty()) { // the game ended before its first menu
        odds.ending.assign(e.endings.size(), 1.0);
    }
    report.chance_never = odds.never;
    report.expected_choices = odds.choices;
    reportOptionsMet(report, graph, odds);
    longest = findLongestWays(graph);
    if (e.watch_jumps) {
        reportJumps(report, graph, odds);
    }
    return odds.ending;
}

ExploreReport buildReport(size_t expanded, bool complete) {
    ExploreReport report;
    report.complete = complete;
    report.states = explorer->nodes.size();
    if (!complete) {
        report.depth = static_cast<uint32_t>(pathTo(static_cast<uint32_t>(expanded)).size());
    }
    // Menus are no longer looked up by digest: their room goes to the solve.
    explorer->digests = Chunked<Digest>{};
    std::vector<uint32_t>().swap(explorer->slots);
    std::vector<double> chances;
    std::vector<int64_t> longest;
    if (complete && explorer->odds) {
        chances = reportChances(report, longest);
    } else if (complete) {
        reportOptionsMet(report, ChainGraph{}, ChainOdds{}); // the menus only
    }
    if (complete) {
        reportWordsToWin(report);
    }
    reportEndings(report, chances, longest);
    reportDeadEnds(report, expanded);
    reportMaps(report);
    if (complete) {
        findUnrun(report);
    }
    if (complete && explorer->watch_pacing) {
        report.descs_replaced = findMarked(run_mark_replaced);
    }
    if (complete && run_watch_skips) {
        report.skips_into_bodies = findMarked(run_mark_skip_in_body);
    }
    return report;
}

// Whether no other option shown has the same label, padding trimmed, as
// kem-play compares a choice line's label.
bool isUniqueLabel(const WordList *labels, uint32_t offered, uint32_t index) {
    std::string_view label = trimPadding(labels->items[index]->data);
    for (uint32_t i = 0; i < offered; i++) {
        if (i != index && trimPadding(labels->items[i]->data) == label) {
            return false;
        }
    }
    return true;
}

WalkStep makeStep(const WordList *labels, const PosList *bodies, uint32_t choice) {
    Explorer &e = *explorer;
    WalkStep step;
    step.map = e.maps[e.current_map].name;
    step.place = e.last_name;
    step.label = labels->items[choice - 1]->data;
    step.line = lineAt(e.current_map, bodies->items[choice - 1].start - 1);
    step.choice = choice;
    return step;
}

void recordStep(const WordList *labels, const PosList *bodies, uint32_t offered, uint32_t choice) {
    WalkStep step = makeStep(labels, bodies, choice);
    step.unique_label = isUniqueLabel(labels, offered, choice - 1);
    explorer->walk.push_back(std::move(step));
}

// The step each option of the menu a recorded replay arrived at would be.
void captureOptions(const WordList *labels, const PosList *bodies, uint32_t offered) {
    std::unordered_map<std::string_view, uint32_t> counts;
    for (uint32_t i = 0; i < offered; i++) {
        counts[trimPadding(labels->items[i]->data)] += 1;
    }
    std::vector<WalkStep> &steps = explorer->arrived_steps;
    steps.clear();
    for (uint32_t i = 0; i < offered; i++) {
        steps.push_back(makeStep(labels, bodies, i + 1));
        steps.back().unique_label = counts[trimPadding(labels->items[i]->data)] == 1;
    }
}

// Notes the options of the menu offered as shown.
void markShown(const PosList *bodies, uint32_t offered) {
    std::vector<uint8_t> &marks = explorer->maps[explorer->current_map].marks;
    for (uint32_t i = 0; i < offered; i++) {
        // The newline of the .opt line stands just before its body.
        auto at = static_cast<size_t>(bodies->items[i].start) - 1;
        if (at < marks.size()) {
            marks[at] |= mark_option_shown;
        }
    }
}

// Notes where the menu a replay arrived at stands and the values its
// variables have, for estimateStates.
void countPlace(const PosList *bodies, uint32_t offered) {
    Explorer &e = *explorer;
    uint32_t first = offered > 0 ? static_cast<uint32_t>(bodies->items[0].start) : 0;
    e.places.insert((uint64_t{e.current_map} << 32) | first);
    for (const Var *var : e.set_vars) { // as appendVars left them
        std::vector<int> &seen = e.var_values[var];
        if (std::find(seen.begin(), seen.end(), var->value) == seen.end()) {
            seen.push_back(var->value);
        }
    }
}

// Ends the replay at the menu offered now, its place recorded: the runs
// under way leave as for an undo, and the game loop stops with the request
// replay looks for. Returns what exploreMenu returns for it.
int arriveAtMenu() {
    game.request = Request::reached;
    return -1;
}

} // namespace

int exploreMenu(WordList *labels) {
    Explorer &e = *explorer;
    e.maps[e.current_map].reached = true; // its run may never end
    const PosList *bodies = menuBodies();
    auto offered = static_cast<uint32_t>(std::min(labels->count, bodies->count));
    if (e.next_answer < e.answers.size()) {
        uint32_t choice = e.answers[e.next_answer++];
        if (choice < 1 || choice > offered) {
            throw ReplayDiverged{};
        }
        if (e.recording) {
            recordStep(labels, bodies, offered, choice);
        }
        for (uint32_t i = 0; e.counting_words && i < offered; i++) {
            e.words += countWords(labels->items[i]->data);
        }
        return static_cast<int>(choice) - 1;
    }
    // Every menu answered was arrived at first: its options are marked once.
    markShown(bodies, offered);
    if (e.recording) {
        e.arrived_map = e.current_map;
        e.arrived_line = offered > 0 ? lineAt(e.current_map, bodies->items[0].start - 1) : 1;
        if (e.capture_options) {
            captureOptions(labels, bodies, offered);
        }
        return arriveAtMenu();
    }
    if (e.copy_at_arrival) {
        freeRunsCopy(e.arrived_runs);
        e.arrived_runs = copyRuns();
        e.arrived_options = offered;
        return arriveAtMenu();
    }
    e.scratch.clear();
    appendU32(e.scratch, e.current_map);
    if (e.watch_pacing) { // no description is unread at a menu
        appendU32(e.scratch, static_cast<uint32_t>(game.desc_count));
    }
    appendVars(e.scratch);
    describeRuns(e.scratch);
    e.arrived = hashBytes(e.scratch);
    e.arrived_options = offered;
    e.arrived_in = e.current_map;
    e.arrived_starts.clear();
    for (uint32_t i = 0; i < offered; i++) {
        e.arrived_starts.push_back(bodies->items[i].start);
    }
    if (e.counting_places) {
        countPlace(bodies, offered);
    }
    return arriveAtMenu();
}

void exploreRunEnded() {
    Explorer &e = *explorer;
    e.maps[e.current_map].reached = true;
    e.runs_ended += 1;
    if (e.watch_jumps && run_last_end == RUN_GO) {
        e.pending_jumps.push_back(optionKey(e.current_map, run_end_at));
    }
    // Whatever the game loop does next, a run that follows starts here.
    uint32_t next = findMap(game.go_map != nullptr ? game.go_map : "");
    if (run_last_end != RUN_END) {
        unread_desc_at = -1; // a continue or an ending follows
    }
    e.next_context.clear();
    appendContext(e.next_context, next);
    watchMap(next);
}

void exploreName(const char *text) {
    if (explorer->recording) {
        explorer->last_name = text;
    }
    if (explorer->counting_words) {
        explorer->words += countWords(text);
    }
}

void exploreText(const char *text) {
    if (explorer->counting_words) {
        explorer->words += countWords(text);
    }
}

namespace {

// A menu being expanded, as a replay arrived at it: the runs under way and
// the game state beside them, put back before each option is tried.
struct MenuCopy {
    RunsCopy *runs = nullptr;
    uint32_t map = 0;
    std::string vars; // as appendVars writes them
    std::string go_map;
    int desc_count = 0;
    int32_t unread_desc = -1;
    unsigned long key_count = 0;
    MenuCopy() = default;
    MenuCopy(const MenuCopy &) = delete;
    MenuCopy &operator=(const MenuCopy &) = delete;
    ~MenuCopy() {
        freeRunsCopy(runs);
    }
};

// Replays a run to its menu and keeps it in menu.
void copyMenu(const std::string &context, const std::vector<uint32_t> &answers, MenuCopy &menu) {
    Explorer &e = *explorer;
    e.copy_at_arrival = true;
    struct Off {
        ~Off() {
            explorer->copy_at_arrival = false;
        }
    } off;
    if (!replay(context, answers)) {
        throw ReplayDiverged{};
    }
    menu.runs = e.arrived_runs;
    e.arrived_runs = nullptr;
    menu.map = e.current_map;
    appendVars(menu.vars);
    menu.go_map = game.go_map != nullptr ? game.go_map : "";
    menu.desc_count = game.desc_count;
    menu.unread_desc = unread_desc_at;
    menu.key_count = game.key_count;
}

// Takes option choice of the copied menu and plays on to the next menu
// (true) or an ending (false), as replay does.
bool resumeMenu(const MenuCopy &menu, const std::string &context, uint32_t choice) {
    Explorer &e = *explorer;
    e.answers.assign(1, choice);
    e.next_answer = 0;
    e.runs_ended = 0;
    e.next_context = context;
    restoreVars(menu.vars);
    if (game.go_map == nullptr || menu.go_map != game.go_map) {
        game.go_map = setStringF(game.go_map, "%s", menu.go_map.c_str());
    }
    game.desc_count = menu.desc_count;
    unread_desc_at = menu.unread_desc;
    game.key_count = menu.key_count;
    watchMap(menu.map);
    startReplayedGame();
    resumeGameLoop(menu.runs);
    return finishReplay(1);
}

// Tries every option of a menu, adding the menus they lead to: the run is
// replayed to the menu once, and each option taken from a copy of it, so a
// menu costs in proportion to its options. False when the limit of states
// stopped it before its last option.
bool expandNode(uint32_t id, uint64_t limit, std::vector<uint32_t> &answers) {
    Explorer &e = *explorer;
    e.nodes[id].edges = static_cast<uint32_t>(e.edges.size());
    collectRunChoices(id, answers);
    uint32_t context = e.nodes[id].context;
    std::string run_start;
    contextText(e.contexts, context, run_start);
    MenuCopy menu;
    copyMenu(run_start, answers, menu);
    for (uint32_t choice = 1; choice <= e.nodes[id].options; choice++) {
        uint32_t to = 0;
        e.pending_jumps.clear();
        bool arrived = resumeMenu(menu, run_start, choice);
        for (uint64_t jump : e.pending_jumps) {
            e.edge_jumps.emplace_back(static_cast<uint32_t>(e.edges.size()), jump);
        }
        if (arrived) {
            to = addArrived(id, choice, context, limit);
            if (to == no_node) {
                return false;
            }
        } else {
            to = noteEnding(id, choice) | ending_edge;
        }
        e.edges.push_back(to);
        if (e.seeking && isSoughtMet()) {
            e.found = true;
            e.found_path = pathTo(id);
            e.found_path.push_back(choice);
            return true;
        }
    }
    return true;
}

// A guess at the states of the whole game from what the first ones show:
// the places of menus met so far times, for each variable, the values it
// took at the start of a run. Exact for a game whose every place meets
// every mix of its variables; an overestimate otherwise.
double estimateStates() {
    double estimate = static_cast<double>(explorer->places.size());
    for (const auto &[var, seen] : explorer->var_values) {
        estimate *= static_cast<double>(seen.size() + 1); // and 0
    }
    return estimate;
}

// Early in a long exploration, says when the game looks larger than the
// limit, so that nobody waits for the end to learn it.
struct SizeWarning {
    bool on = false;
    bool done = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    // A progress line on screen is cleared first: the warning is a line of
    // its own, and the progress line comes back below it.
    void check(uint64_t limit, Progress &progress) {
        if (!on || done) {
            return;
        }
        constexpr size_t enough_states = 2000;
        bool early = explorer->nodes.size() < enough_states &&
                     std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500);
        if (early) {
            return;
        }
        done = true;
        explorer->counting_places = false;
        double estimate = estimateStates();
        if (estimate > static_cast<double>(limit)) {
            progress.clear();
            fprintf(stderr,
                    "kem-check explore: the game may have about %.3g states, more than "
                    "--max-states %llu: the exploration will stop there\n",
                    estimate, static_cast<unsigned long long>(limit));
            fflush(stderr);
        }
    }
};

} // namespace

ExploreReport exploreGame(const ExploreOptions &options) {
    Explorer state;
    explorer = &state;
    map_cache = &state.cache;
    // Every text run here is the cache's, kept whole until the end.
    body_ends = newBodyEnds();
    game.keeps_resume_points = false; // nothing is saved or taken back here
    struct Leave {
        ~Leave() {
            game.keeps_resume_points = true;
            run_marks = nullptr;
            run_marks_size = 0;
            unread_desc_at = -1;
            run_watch_skips = false;
            map_cache = nullptr;
            freeBodyEnds(body_ends);
            body_ends = nullptr;
            freeRunsCopy(explorer->arrived_runs);
            explorer = nullptr;
        }
    } leave;
    if (game.variables == nullptr) {
        newVarTables();
    }
    growSlots();
    Progress progress;
    progress.on = options.progress;
    SizeWarning warning;
    warning.on = options.warn_large;
    state.counting_places = options.warn_large;
    state.watch_pacing = options.watch_pacing;
    state.odds = options.odds;
    state.contexts.header_words = options.watch_pacing ? 3 : 1;
    state.watch_jumps = options.watch_jumps;
    run_watch_skips = options.watch_skips;

    state.seeking = !options.seek_map.empty();
    state.seek_map = options.seek_map;
    state.seek_line = options.seek_line;

    const uint64_t limit = options.max_states == 0 ? 1 : options.max_states;
    uint32_t start = internContext(startContext());
    std::string start_text;
    contextText(state.contexts, start, start_text);
    if (replay(start_text, {})) {
        addArrived(no_node, 0, start, limit);
    } else {
        noteEnding(no_node, 0);
    }
    state.found = state.seeking && isSoughtMet();
    bool complete = true;
    size_t expanded = 0;
    std::vector<uint32_t> answers;
    for (; expanded < state.nodes.size() && !state.found; expanded++) {
        if (!expandNode(static_cast<uint32_t>(expanded), limit, answers)) {
            complete = false; // expanded stays the menu whose options were not all tried
            break;
        }
        progress.draw(state.nodes.size() - expanded);
        warning.check(limit, progress);
    }
    progress.clear();
    if (state.seeking) {
        ExploreReport report;
        report.complete = complete && !state.found;
        report.states = state.nodes.size();
        report.sought_reached = state.found;
        if (state.found) {
            report.sought_steps = recordWalk(state.found_path);
        }
        return report;
    }
    ExploreReport report = buildReport(expanded, complete);
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.start).count();
    return report;
}
