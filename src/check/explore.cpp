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
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "check/explore_state.hpp"

namespace explore {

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
    if (map.text_length < 0) { // found once: reports ask for every option's line
        map.text_length = static_cast<int64_t>(std::string_view(*map.text).find('\0'));
    }
    return std::string_view(*map.text).substr(0, static_cast<size_t>(map.text_length));
}

// Lets the runner mark lines in the script of the map it runs next.
void watchMap(uint32_t map) {
    Explorer &e = *explorer;
    e.current_map = map;
    MapInfo &info = e.maps[map];
    if (e.tallying_lines) {
        // Marked apart, so that the lines this one way runs can be told.
        if (info.way_marks.size() != info.marks.size()) {
            info.way_marks.assign(info.marks.size(), 0);
        }
        if (std::find(e.way_maps.begin(), e.way_maps.end(), map) == e.way_maps.end()) {
            e.way_maps.push_back(map);
        }
        run_watch->marks = info.way_marks.data();
        run_watch->marks_size = static_cast<int32_t>(info.way_marks.size());
        return;
    }
    run_watch->marks = info.marks.data();
    run_watch->marks_size = static_cast<int32_t>(info.marks.size());
}

// The lines the way since tallying began ran, each as a key of its map and
// its newline, added to lines; their marks join the map's own.
void collectWayLines(std::vector<uint64_t> &lines) {
    Explorer &e = *explorer;
    for (uint32_t map : e.way_maps) {
        MapInfo &info = e.maps[map];
        for (size_t at = 0; at < info.way_marks.size(); at++) {
            uint8_t mark = info.way_marks[at];
            if (mark == 0) {
                continue;
            }
            info.marks[at] |= mark;
            info.way_marks[at] = 0;
            if ((mark & (run_mark_line | run_mark_text)) != 0) {
                lines.push_back(optionKey(map, static_cast<int32_t>(at)));
            }
        }
    }
    e.way_maps.clear();
    if (e.current_map < e.maps.size()) {
        watchMap(e.current_map); // the marks stay apart while tallying goes on
    }
}

void appendU32(std::string &out, uint32_t n) {
    out.append(reinterpret_cast<const char *>(&n), sizeof n);
}

// Every variable of the game's table, in the order of the nodes. The table
// only grows while the game is explored and its nodes never move (growing
// relinks them), so the list is made again only when it holds more: a walk
// of every bucket and a sort on every run start would be most of a run's
// cost on a small game.
const std::vector<Var *> &tableVars() {
    Explorer &e = *explorer;
    VarTable *table = game.variables;
    if (table == e.vars_table && table->count == e.vars_counted) {
        return e.table_vars;
    }
    e.table_vars.clear();
    for (int i = 0; i < table->nbuckets; i++) {
        for (Var *var = table->buckets[i]; var != nullptr; var = var->next) {
            e.table_vars.push_back(var);
        }
    }
    std::sort(e.table_vars.begin(), e.table_vars.end(), std::less<const Var *>());
    e.vars_table = table;
    e.vars_counted = table->count;
    return e.table_vars;
}

// The variables that are not 0, each as its node and its value, in the
// order of the nodes: equal tables give equal bytes. A table's nodes live
// as long as the table, which only grows while the game is explored, so a
// node stands for its name here at the cost of no string.
void appendVars(std::string &out) {
    std::vector<const Var *> &set = explorer->set_vars;
    set.clear();
    for (const Var *var : tableVars()) {
        if (var->value != 0) {
            set.push_back(var);
            out.append(reinterpret_cast<const char *>(&var), sizeof var);
            appendU32(out, static_cast<uint32_t>(var->value));
        }
    }
}

// Sets the variables to those appendVars wrote from vars on.
void restoreVars(std::string_view vars) {
    for (Var *var : tableVars()) {
        var->value = 0; // reads as never set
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
        appendU32(out, static_cast<uint32_t>(run_watch->unread_desc_at));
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
    run_watch->unread_desc_at = -1;
    if (explorer->watch_pacing) {
        uint32_t pacing[2] = {};
        memcpy(pacing, context.data() + at, sizeof pacing);
        game.desc_count = static_cast<int>(pacing[0]);
        run_watch->unread_desc_at = static_cast<int32_t>(pacing[1]);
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

// Plays from where the context's run starts, answering the menus from
// answers, up to the menu after them (true) or an ending (false).
// The run flags as a game's start sets them; each replay is a game of its own.
void startReplayedGame() {
    game.is_running = 1;
    game.end = GameEnd::none;
    run_watch->end_at = -1;
    game.stuck_ends_game = 1;
    game.history.clear();
    game.history_labels.clear();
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
    if (game.request == Request::failed || explorer->next_answer != expected) {
        failDivergedReplay();
    }
    return false;
}

void failDivergedReplay() {
    fflush(stdout);
    fputs("kem-check: explore: a replay did not meet the menus it met before\n", stderr);
    abort();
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
    run_watch->unread_desc_at = -1;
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

void markShown(const std::vector<int32_t> &starts) {
    std::vector<uint8_t> &marks = explorer->maps[explorer->current_map].marks;
    for (int32_t start : starts) {
        // The newline of the .opt line stands just before its body.
        auto at = static_cast<size_t>(start) - 1;
        if (at < marks.size()) {
            marks[at] |= mark_option_shown;
        }
    }
}

void countPlace(const std::vector<int32_t> &starts) {
    Explorer &e = *explorer;
    uint32_t first = starts.empty() ? 0 : static_cast<uint32_t>(starts[0]);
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

} // namespace explore

using namespace explore;

int exploreMenu(WordList *labels) {
    Explorer &e = *explorer;
    e.maps[e.current_map].reached = true; // its run may never end
    const PosList *bodies = menuBodies();
    auto offered = static_cast<uint32_t>(std::min(labels->count, bodies->count));
    if (e.next_answer < e.answers.size()) {
        uint32_t choice = e.answers[e.next_answer++];
        if (choice < 1 || choice > offered) {
            // Left by the game loop's stop path; finishReplay tells it.
            game.request = Request::failed;
            return -1;
        }
        if (e.recording) {
            recordStep(labels, bodies, offered, choice);
        }
        for (uint32_t i = 0; e.counting_words && i < offered; i++) {
            e.words += countWords(labels->items[i]->data);
        }
        return static_cast<int>(choice) - 1;
    }
    e.arrived_starts.clear();
    for (uint32_t i = 0; i < offered; i++) {
        e.arrived_starts.push_back(bodies->items[i].start);
    }
    // Every menu answered was arrived at first: its options are marked once.
    markShown(e.arrived_starts);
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
        e.arrived_place = no_place;
        if (e.memo.on) {
            e.scratch.clear();
            describeRuns(e.scratch);
            e.arrived_place =
                internPlace(e.current_map, e.arrived_starts, e.scratch, e.nodes.size());
        }
        return arriveAtMenu();
    }
    e.scratch.clear();
    appendU32(e.scratch, e.current_map);
    if (e.watch_pacing) { // no description is unread at a menu
        appendU32(e.scratch, static_cast<uint32_t>(game.desc_count));
    }
    appendVars(e.scratch);
    size_t runs_at = e.scratch.size();
    describeRuns(e.scratch);
    e.arrived = hashBytes(e.scratch);
    e.arrived_options = offered;
    e.arrived_in = e.current_map;
    e.arrived_place = no_place;
    e.arrived_pacing = game.desc_count;
    if (e.memo.on) {
        e.arrived_place = internPlace(e.current_map, e.arrived_starts,
                                      std::string_view(e.scratch).substr(runs_at), e.nodes.size());
    }
    if (e.counting_places) {
        countPlace(e.arrived_starts);
    }
    return arriveAtMenu();
}

void exploreRunEnded() {
    Explorer &e = *explorer;
    e.maps[e.current_map].reached = true;
    e.runs_ended += 1;
    if (e.watch_jumps && game.run_last_end == RUN_GO) {
        e.pending_jumps.push_back(optionKey(e.current_map, run_watch->end_at));
    }
    // Whatever the game loop does next, a run that follows starts here.
    uint32_t next = findMap(game.go_map != nullptr ? game.go_map : "");
    // A jump and an ending wait first (a continue, the ending's message);
    // after an .exit or a .break the map runs again at once, and a
    // description still unread is replaced by the next one as surely as
    // within a run.
    if (game.run_last_end == RUN_GO || game.run_last_end == RUN_DIE ||
        game.run_last_end == RUN_WIN) {
        run_watch->unread_desc_at = -1;
    }
    e.next_context.clear();
    appendContext(e.next_context, next);
    noteRunEndInMemo(game.run_last_end, run_watch->end_at, next);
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

// Replays a run to its menu and keeps it in menu: from where the run
// started (context), or with from, from that menu of the run.
void copyMenu(const std::string &context, const std::vector<uint32_t> &answers, MenuCopy &menu,
              const MenuCopy *from = nullptr) {
    Explorer &e = *explorer;
    e.copy_at_arrival = true;
    struct Off {
        ~Off() {
            explorer->copy_at_arrival = false;
        }
    } off;
    bool arrived = from != nullptr ? resumeMenu(*from, context, answers) : replay(context, answers);
    if (!arrived) {
        failDivergedReplay();
    }
    menu.runs = e.arrived_runs;
    e.arrived_runs = nullptr;
    menu.map = e.current_map;
    appendVars(menu.vars);
    menu.go_map = game.go_map != nullptr ? game.go_map : "";
    menu.desc_count = game.desc_count;
    menu.unread_desc = run_watch->unread_desc_at;
    menu.key_count = game.key_count;
    menu.place = e.arrived_place;
}

// The menu of node id, which has a place, as the place keeps it.
void copyPlaced(uint32_t id, MenuCopy &menu) {
    Explorer &e = *explorer;
    const Node &node = e.nodes[id];
    const Place &place = e.memo.places[node.options];
    menu.runs = place.copy;
    menu.owns_runs = false;
    menu.map = place.map;
    menu.place = node.options;
    std::string plain;
    contextText(e.menu_vars, node.context, plain);
    uint32_t pacing = 0;
    memcpy(&pacing, plain.data(), sizeof pacing);
    menu.desc_count = static_cast<int>(pacing);
    menu.vars = plain.substr(sizeof pacing);
    menu.go_map = e.maps[place.map].name;
    menu.unread_desc = -1; // a menu shows what was drawn
    menu.key_count = 0;    // only keys since a run started count
}

// The menu of node id, ready for its options to be tried; run_start is
// where its run started when it is replayed from there.
void copyNodeMenu(uint32_t id, MenuCopy &menu, std::string &run_start,
                  std::vector<uint32_t> &answers) {
    Explorer &e = *explorer;
    if (e.nodes[id].placed) {
        copyPlaced(id, menu);
        return;
    }
    // The choices since the last menu of its run with a place, or since
    // the run started.
    answers.clear();
    uint32_t from = id;
    while (!e.nodes[from].first_of_run && !e.nodes[from].placed) {
        answers.push_back(e.nodes[from].choice);
        from = e.nodes[from].parent;
    }
    std::reverse(answers.begin(), answers.end());
    if (e.nodes[from].placed) {
        MenuCopy before;
        copyPlaced(from, before);
        copyMenu(run_start, answers, menu, &before);
        return;
    }
    contextText(e.contexts, e.nodes[from].context, run_start);
    copyMenu(run_start, answers, menu);
}

} // namespace

bool explore::resumeMenu(const MenuCopy &menu, const std::string &context,
                         const std::vector<uint32_t> &answers) {
    Explorer &e = *explorer;
    e.answers = answers;
    e.next_answer = 0;
    e.runs_ended = 0;
    e.next_context = context;
    restoreVars(menu.vars);
    if (game.go_map == nullptr || menu.go_map != game.go_map) {
        game.go_map = setStringF(game.go_map, "%s", menu.go_map.c_str());
    }
    game.desc_count = menu.desc_count;
    run_watch->unread_desc_at = menu.unread_desc;
    game.key_count = menu.key_count;
    watchMap(menu.map);
    startReplayedGame();
    resumeGameLoop(menu.runs);
    return finishReplay(answers.size());
}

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

ExploreReport exploreGame(const ExploreOptions &options) {
    Explorer state;
    explorer = &state;
    run_watch = &state.watch;
    map_cache = &state.cache;
    // Every text run here is the cache's, kept whole until the end.
    body_ends = newBodyEnds();
    game.keeps_resume_points = false; // nothing is saved or taken back here
    struct Leave {
        ~Leave() {
            game.keeps_resume_points = true;
            run_watch = nullptr;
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

    const uint64_t limit = options.max_states == 0 ? 1 : options.max_states;
    uint32_t start = internContext(startContext());
    std::string start_text;
    contextText(state.contexts, start, start_text);
    bool first_menu = false;
    {
        state.tallying_lines = true;
        struct Stop {
            ~Stop() {
                explorer->tallying_lines = false;
            }
        } stop;
        first_menu = replay(start_text, {});
        collectWayLines(state.start_lines);
    }
    if (first_menu) {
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
    forgetPlaces(); // their room goes to the report's solve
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
