// The explorer: plays the game with kem's own game loop and runner, taking
// every option of every menu, breadth first.
//
// A menu as the player finds it is a state, told apart from the others by
// a 128-bit digest of everything that decides what happens next: the map,
// where each run under way stands (describeRuns) and the variables that
// are not 0. Each state links to the state it was first reached from, and
// keeps what is needed to play to it again (explore_play.cpp): its place,
// of which one copy of the runs is kept, with its variables; or, past the
// room for places, where its run started. Its options are tried one by
// one from there, each way to the next menu or ending played back from
// memory when it was met before (explore_memo.hpp).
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
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "check/explore_state.hpp"
namespace explore {

Explorer *explorer = nullptr;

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

// The place in the low 32 bits, the reason in the 3 above it, the map
// above them: no field spills into another, so two endings share a key only
// where they are one ending.
constexpr int ending_reason_bits = 3;
static_assert(static_cast<uint32_t>(GameEnd::stuck) < (1u << ending_reason_bits));

uint64_t endingKey(Reason reason, uint32_t map, int32_t at) {
    return (uint64_t{map} << (32 + ending_reason_bits)) |
           (uint64_t{static_cast<uint32_t>(reason)} << 32) | static_cast<uint32_t>(at + 1);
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
    int32_t at = reason == Reason::win || reason == Reason::die ? run_watch->end_at : -1;
    return noteEndingAt(reason, map, at, parent, choice);
}

uint32_t optionsOf(const Node &node) {
    if (node.placed) {
        return static_cast<uint32_t>(explorer->memo.places[node.options].starts.size());
    }
    return node.options;
}

// Once the search ends, no place is kept: every node says its options.
void forgetPlaces() {
    Explorer &e = *explorer;
    for (size_t id = 0; id < e.nodes.size(); id++) {
        Node &node = e.nodes[id];
        node.options = optionsOf(node);
        node.placed = 0;
    }
    freeMemo(e.memo);
    e.menu_vars = ContextStore{};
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
    Explorer &e = *explorer;
    Node node{};
    node.parent = parent;
    node.choice = choice;
    node.first_of_run = e.runs_ended > 0 || parent == no_node;
    if (e.memo.on && e.arrived_place != no_place) {
        node.placed = 1;
        e.scratch.clear();
        appendU32(e.scratch, static_cast<uint32_t>(e.arrived_pacing));
        appendVars(e.scratch); // the variables as the way left them at the menu
        node.context = internContext(e.menu_vars, e.scratch);
        node.options = e.arrived_place;
    } else {
        node.context = e.runs_ended > 0 ? internContext(e.next_context) : context;
        node.options = e.arrived_options;
    }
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

} // namespace explore

using namespace explore;

namespace {

// Notes the lines the way of edge ran. The tally of lines stops for good
// past a bound of entries: beyond it a chance per line would cost more than
// the exploration.
void tallyWayLines(uint32_t edge) {
    Explorer &e = *explorer;
    constexpr size_t most_entries = 400000;
    constexpr uint64_t most_scanned = 20000000; // bytes of marks looked at
    std::vector<uint64_t> lines;
    for (uint32_t map : e.way_maps) {
        e.scanned += e.maps[map].way_marks.size();
    }
    collectWayLines(lines);
    for (uint64_t line : lines) {
        e.edge_lines.push_back({edge, keyMap(line), keyBodyStart(line)});
    }
    if (e.edge_lines.size() > most_entries || e.scanned > most_scanned) {
        e.tally_lines = false;
        e.edge_lines = Chunked<EdgeLine>{};
    }
}

// Tries every option of a menu, adding the menus they lead to: the run is
// replayed to the menu once, and each option taken from a copy of it, so a
// menu costs in proportion to its options. False when the limit of states
// stopped it before its last option.
bool expandNode(uint32_t id, uint64_t limit, std::vector<uint32_t> &answers) {
    Explorer &e = *explorer;
    e.nodes[id].edges = static_cast<uint32_t>(e.edges.size());
    std::string run_start;
    MenuCopy menu;
    copyNodeMenu(id, menu, run_start, answers);
    // A menu after this one in its run, without a place of its own, is
    // replayed from this one's.
    uint32_t context = e.nodes[id].placed ? no_context : e.nodes[id].context;
    uint32_t options = optionsOf(e.nodes[id]);
    for (uint32_t choice = 1; choice <= options; choice++) {
        uint32_t to = 0;
        GameEnd reason = GameEnd::none;
        uint32_t ending_map = 0;
        int32_t ending_at = -1;
        e.pending_jumps.clear();
        e.tallying_lines = e.tally_lines;
        bool arrived = false;
        {
            struct Stop {
                ~Stop() {
                    explorer->tallying_lines = false;
                }
            } stop;
            arrived = tryOption(menu, run_start, choice, reason, ending_map, ending_at);
            if (e.tallying_lines) {
                tallyWayLines(static_cast<uint32_t>(e.edges.size()));
            }
        }
        for (uint64_t jump : e.pending_jumps) {
            e.edge_jumps.emplace_back(static_cast<uint32_t>(e.edges.size()), jump);
        }
        if (arrived) {
            to = addArrived(id, choice, context, limit);
            if (to == no_node) {
                return false;
            }
        } else {
            to = noteEndingAt(reason, ending_map, ending_at, id, choice) | ending_edge;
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

namespace {

// The exploration's hold on the game loop and the runner, given back
// however exploreGame is left.
struct Hold {
    explicit Hold(Explorer &state) {
        explorer = &state;
        run_watch = &state.watch;
        state.watch.maps = &state.cache;
        // Every text run here is the cache's, kept whole until the end.
        state.watch.body_ends = newBodyEnds();
        game.keeps_resume_points = false; // nothing is saved or taken back here
        if (game.variables == nullptr) {
            newVarTables();
        }
    }
    ~Hold() {
        game.keeps_resume_points = true;
        run_watch = nullptr;
        explorer->watch.maps = nullptr;
        freeBodyEnds(explorer->watch.body_ends);
        explorer->watch.body_ends = nullptr;
        freeRunsCopy(explorer->arrived_runs);
        explorer = nullptr;
    }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
};

void takeOptions(Explorer &state, const ExploreOptions &options) {
    state.counting_places = options.warn_large;
    state.watch_pacing = options.watch_pacing;
    state.odds = options.odds;
    state.tally_lines = options.odds; // the lines met are told only with the odds
    state.contexts.header_words = options.watch_pacing ? 3 : 1;
    state.menu_vars.header_words = 1;
    state.watch_jumps = options.watch_jumps;
    state.watch.watch_skips = options.watch_skips;
    // Ways are remembered where a state is only its variables and its runs.
    state.memo.on = options.remember_ways && !options.watch_pacing;
    state.seeking = !options.seek_map.empty();
    state.seek_map = options.seek_map;
    state.seek_line = options.seek_line;
}

// Plays from the start of the game to its first menu, the first state, or
// to an ending before any; the lines run on the way are every reader's.
void playToFirstMenu(uint64_t limit) {
    Explorer &e = *explorer;
    uint32_t start = internContext(startContext());
    std::string start_text;
    contextText(e.contexts, start, start_text);
    bool first_menu = false;
    {
        e.tallying_lines = true;
        struct Stop {
            ~Stop() {
                explorer->tallying_lines = false;
            }
        } stop;
        first_menu = replay(start_text, {});
        collectWayLines(e.start_lines);
    }
    if (first_menu) {
        addArrived(no_node, 0, start, limit);
    } else {
        noteEnding(no_node, 0);
    }
    e.found = e.seeking && isSoughtMet();
}

// Expands the states in the order they were found until none is left, the
// line sought is met, or the limit stops it (complete then false).
// Returns how many were expanded: with complete false, the index of the
// state whose options were not all tried.
size_t expandStates(uint64_t limit, const ExploreOptions &options, bool &complete) {
    Explorer &e = *explorer;
    Progress progress;
    progress.on = options.progress;
    SizeWarning warning;
    warning.on = options.warn_large;
    complete = true;
    size_t expanded = 0;
    std::vector<uint32_t> answers;
    for (; expanded < e.nodes.size() && !e.found; expanded++) {
        if (!expandNode(static_cast<uint32_t>(expanded), limit, answers)) {
            complete = false;
            break;
        }
        progress.draw(e.nodes.size() - expanded);
        warning.check(limit, progress);
    }
    progress.clear();
    return expanded;
}

// The report of a search for a line: whether it was met, and the way.
ExploreReport reportSought(bool complete) {
    Explorer &e = *explorer;
    ExploreReport report;
    report.complete = complete && !e.found;
    report.states = e.nodes.size();
    report.sought_reached = e.found;
    if (e.found) {
        report.sought_steps = recordWalk(e.found_path);
    }
    return report;
}

} // namespace

ExploreReport exploreGame(const ExploreOptions &options) {
    auto began = std::chrono::steady_clock::now();
    Explorer state;
    Hold hold(state);
    growSlots();
    takeOptions(state, options);
    const uint64_t limit = options.max_states == 0 ? 1 : options.max_states;
    playToFirstMenu(limit);
    bool complete = true;
    size_t expanded = expandStates(limit, options, complete);
    forgetPlaces(); // their room goes to the report's solve
    if (state.seeking) {
        return reportSought(complete);
    }
    ExploreReport report = buildReport(expanded, complete);
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return report;
}
