// The explorer's report: what a finished (or stopped) search found, each
// finding a way through the game that kem-play replays: the endings and the
// choices to each, the lines never run, the dead ends, the maps reached, the
// options and lines met and their chances.
#include "check/explore_state.hpp"

namespace explore {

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
    return (mark & run_mark_text) != 0 && (mark & run_mark_shown) != 0 &&
           !spellsDirectiveOutsideText(line);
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
        report.endings.push_back({ending.reason, explorer->maps[ending.map].name, line,
                                  std::move(steps), index < chances.size() ? chances[index] : -1,
                                  index < longest.size() ? longest[index] : -1});
    }
    auto order = [](const ExploreEnding &x) {
        return std::make_tuple(x.end, std::cref(x.map), x.line);
    };
    std::sort(report.endings.begin(), report.endings.end(),
              [&](const ExploreEnding &x, const ExploreEnding &y) { return order(x) < order(y); });
}

// The menus with no ending ahead that were entered from one with an ending
// ahead: where the player is trapped. A menu is one dead end however many
// states (of the variables, the pacing) reach it: its first way is told.
void reportDeadEnds(ExploreReport &report, size_t expanded) {
    std::vector<uint8_t> live = findLive(expanded);
    std::set<std::pair<std::string, int32_t>> told;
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
        if (!told.emplace(dead.file, dead.line).second) {
            continue;
        }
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
    // The line before ends at the newline before this one, as lineAt keeps them.
    int32_t number = lineAt(map, body_start - 1);
    const std::vector<int32_t> &newlines = explorer->maps[map].newlines;
    size_t begin =
        number >= 2 ? static_cast<size_t>(newlines[static_cast<size_t>(number) - 2]) + 1 : 0;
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
    bool solve =
        explorer->odds && odds.settled && tally.whole &&
        static_cast<double>(explorer->nodes.size()) * static_cast<double>(tally.keys.size()) <=
            OptionTally::most_solved;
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

// How often each line run is met, least met first: the menus from whose
// options a way runs it, and the chance that a reader's way does.
void reportLinesMet(ExploreReport &report, const ChainGraph &graph, bool settled) {
    Explorer &e = *explorer;
    std::map<uint64_t, std::vector<uint32_t>> by_line; // edges, by the line's key
    for (size_t i = 0; i < e.edge_lines.size(); i++) {
        const EdgeLine &ran = e.edge_lines[i];
        std::vector<uint32_t> &edges = by_line[ran.line()];
        if (edges.empty() || edges.back() != ran.edge) {
            edges.push_back(ran.edge);
        }
    }
    std::set<uint64_t> at_start(e.start_lines.begin(), e.start_lines.end());
    std::vector<std::vector<uint32_t>> sets;
    for (const auto &[line, edges] : by_line) {
        if (at_start.count(line) == 0) {
            sets.push_back(edges);
        }
    }
    constexpr double most_work = 4e6; // menus times lines
    bool solve =
        settled &&
        static_cast<double>(e.nodes.size()) * static_cast<double>(sets.size()) <= most_work;
    std::vector<double> chances;
    if (solve) {
        chances = chancesOfTaking(graph, sets);
    }
    auto add = [&](uint64_t key, uint64_t states, double chance) {
        LineMet met;
        met.file = "game/" + e.maps[keyMap(key)].name + ".kem";
        met.line = lineAt(keyMap(key), keyBodyStart(key));
        met.states = states;
        met.chance = chance;
        report.lines_met.push_back(std::move(met));
    };
    for (uint64_t line : at_start) {
        add(line, 0, 1.0); // before the first menu: every reader
    }
    size_t k = 0;
    for (const auto &[line, edges] : by_line) {
        if (at_start.count(line) != 0) {
            continue;
        }
        std::set<size_t> menus;
        for (uint32_t edge : edges) {
            menus.insert(static_cast<size_t>(
                std::upper_bound(graph.first.begin(), graph.first.end() - 1, edge) -
                graph.first.begin() - 1));
        }
        add(line, menus.size(), solve ? chances[k] : -1);
        k += 1;
    }
    auto order = [](const LineMet &m) {
        return std::make_tuple(m.chance, m.states, std::cref(m.file), m.line);
    };
    std::sort(report.lines_met.begin(), report.lines_met.end(),
              [&](const LineMet &x, const LineMet &y) { return order(x) < order(y); });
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
        odds.settled &&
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
            if (!odds.settled) {
                break; // the visits are unsettled: the jump is told without its odds
            }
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
    // The visits by menu are read only for the jumps and the options' solve.
    graph.visits =
        e.watch_jumps || (e.tally.whole && static_cast<double>(e.nodes.size()) *
                                                   static_cast<double>(e.tally.keys.size()) <=
                                               OptionTally::most_solved);
    ChainOdds odds = solveChain(graph);
    if (e.nodes.empty()) { // the game ended before its first menu
        odds.ending.assign(e.endings.size(), 1.0);
    }
    if (!odds.settled) {
        // Every other figure would be made from the same unsettled visits.
        report.chances_note = "chances not settled: a reader needs too many tries to reach some "
                              "ending for the solve to bring its error within 1e-9";
        reportOptionsMet(report, graph, odds); // the menus only
        longest = findLongestWays(graph);
        if (e.watch_jumps) {
            reportJumps(report, graph, odds);
        }
        if (e.tally_lines) {
            reportLinesMet(report, graph, false);
        }
        return {};
    }
    report.chance_never = odds.never;
    report.expected_choices = odds.choices;
    reportOptionsMet(report, graph, odds);
    longest = findLongestWays(graph);
    if (e.watch_jumps) {
        reportJumps(report, graph, odds);
    }
    if (e.tally_lines) {
        reportLinesMet(report, graph, true);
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
    // Nor is any menu replayed from where its run started.
    explorer->contexts = ContextStore{};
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
    if (complete && run_watch->watch_skips) {
        report.skips_into_bodies = findMarked(run_mark_skip_in_body);
    }
    return report;
}

} // namespace explore
