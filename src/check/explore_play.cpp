// Playing the game where a state of the explorer stands. The runner is
// deterministic: a run that starts with the same map, variables and pacing
// meets the same menus, and a copy of the runs at a menu, resumed with the
// same variables, plays on as those runs would have. So a state is played
// to again, never kept whole: by resuming the copy kept for its place, by
// replaying the choices since the last kept menu of its run, or by
// starting its run again and replaying its choices; each puts the game
// loop, the variables and the watched map exactly where the first play left
// them.
#include "check/explore_state.hpp"

namespace explore {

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

} // namespace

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

bool resumeMenu(const MenuCopy &menu, const std::string &context,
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

} // namespace explore
