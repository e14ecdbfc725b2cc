// The explorer's side of the display seam: the game loop tells it each
// menu, the end of each run, each name and text, and nothing waits. A menu
// on the way is answered with the replay's next choice; the menu after the
// last choice is where the replay arrives: its state is noted (its digest,
// its place, its options), and the game loop is stopped there as a check of
// a resume point stops it.
#include "check/explore_state.hpp"

namespace explore {

namespace {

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

} // namespace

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

namespace {

// Ends the replay at the menu offered now, its place recorded: the runs
// under way leave as for an undo, and the game loop stops with the request
// replay looks for. Returns what exploreMenu returns for it.
int arriveAtMenu() {
    game.request = Request::reached;
    return -1;
}

} // namespace

} // namespace explore

using namespace explore;

namespace {

// A menu on the replay's way: answered with its next choice, or -1 for
// one the replay cannot take (the game loop stops; finishReplay tells it).
int answerMenu(const WordList *labels, const PosList *bodies, uint32_t offered) {
    Explorer &e = *explorer;
    uint32_t choice = e.answers[e.next_answer++];
    if (choice < 1 || choice > offered) {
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

// The menu a walk's replay arrived at, for its steps.
void noteWalkArrival(const WordList *labels, const PosList *bodies, uint32_t offered) {
    Explorer &e = *explorer;
    e.arrived_map = e.current_map;
    e.arrived_line = offered > 0 ? lineAt(e.current_map, bodies->items[0].start - 1) : 1;
    if (e.capture_options) {
        captureOptions(labels, bodies, offered);
    }
}

// A copy of the runs at the menu a replay arrived at, to try its options
// from.
void copyArrival(uint32_t offered) {
    Explorer &e = *explorer;
    freeRunsCopy(e.arrived_runs);
    e.arrived_runs = copyRuns();
    e.arrived_options = offered;
    e.arrived_place = no_place;
    if (e.memo.on) {
        e.runs_scratch.clear();
        describeRuns(e.runs_scratch);
        Digest runs = hashBytes(e.runs_scratch);
        e.arrived_place = internPlace(e.current_map, e.arrived_starts, e.runs_scratch,
                                      {runs.a, runs.b}, e.nodes.size());
    }
}

// The state a way arrived at: its digest, its options and its place.
void noteArrival(uint32_t offered) {
    Explorer &e = *explorer;
    e.scratch.clear();
    appendU32(e.scratch, e.current_map);
    if (e.watch_pacing) { // no description is unread at a menu
        appendU32(e.scratch, static_cast<uint32_t>(game.desc_count));
    }
    appendVars(e.scratch);
    e.runs_scratch.clear();
    describeRuns(e.runs_scratch);
    Digest runs = hashBytes(e.runs_scratch);
    appendRunsDigest(e.scratch, {runs.a, runs.b});
    e.arrived = hashBytes(e.scratch);
    e.arrived_options = offered;
    e.arrived_in = e.current_map;
    e.arrived_place = no_place;
    e.arrived_pacing = game.desc_count;
    if (e.memo.on) {
        e.arrived_place = internPlace(e.current_map, e.arrived_starts, e.runs_scratch,
                                      {runs.a, runs.b}, e.nodes.size());
    }
    if (e.counting_places) {
        countPlace(e.arrived_starts);
    }
}

} // namespace

int exploreMenu(WordList *labels) {
    Explorer &e = *explorer;
    e.maps[e.current_map].reached = true; // its run may never end
    const PosList *bodies = menuBodies();
    auto offered = static_cast<uint32_t>(std::min(labels->count, bodies->count));
    if (e.next_answer < e.answers.size()) {
        return answerMenu(labels, bodies, offered);
    }
    e.arrived_starts.clear();
    for (uint32_t i = 0; i < offered; i++) {
        e.arrived_starts.push_back(bodies->items[i].start);
    }
    // Every menu answered was arrived at first: its options are marked once.
    markShown(e.arrived_starts);
    if (e.recording) {
        noteWalkArrival(labels, bodies, offered);
    } else if (e.copy_at_arrival) {
        copyArrival(offered);
    } else {
        noteArrival(offered);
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
