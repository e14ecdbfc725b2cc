// Ways remembered and played back (see explore_memo.hpp): a way played back
// leaves the explorer as the run would have, to the byte of every mark and
// digest, so nothing that follows can tell the two apart.
#include "check/explore_memo.hpp"

#include "check/explore_state.hpp"

#include <algorithm>

namespace explore {

namespace {

// The memory stops learning past this, or when few ways come back: a game
// whose ways are all different pays only for the first ones.
constexpr size_t most_bytes = size_t{64} << 20;
constexpr uint64_t trial_ways = 20000;

bool isFull(const Memo &memo) {
    return memo.bytes > most_bytes;
}

bool learnsNoMore(const Memo &memo) {
    return isFull(memo) || (memo.recorded > trial_ways && memo.played < memo.recorded);
}

// A rough measure of a place with its copy of runs.
size_t measurePlace(std::string_view runs, size_t options) {
    return 2 * runs.size() + options * 48 + 256;
}

} // namespace

Memo::~Memo() {
    for (Place &place : places) {
        freeRunsCopy(place.copy);
    }
}

void freeMemo(Memo &memo) {
    for (Place &place : memo.places) {
        freeRunsCopy(place.copy);
        place.copy = nullptr;
    }
    std::vector<Place>().swap(memo.places);
    decltype(memo.place_ids)().swap(memo.place_ids);
    decltype(memo.roots)().swap(memo.roots);
    std::vector<MemoStep>().swap(memo.steps);
    std::vector<MemoOutcome>().swap(memo.outcomes);
    std::vector<MemoOp>().swap(memo.ops);
    std::vector<Var *>().swap(memo.set_vars);
    decltype(memo.set_var_ids)().swap(memo.set_var_ids);
    memo.vars = VarLog{};
    std::vector<RunMark>().swap(memo.marks);
    std::vector<Memo::RunEnd>().swap(memo.run_ends);
    memo.on = false;
    memo.bytes = 0;
    memo.place_bytes = 0;
}

uint32_t internPlace(uint32_t map, const std::vector<int32_t> &starts, std::string_view runs,
                     const uint64_t (&runs_digest)[2], size_t nodes) {
    Memo &memo = explorer->memo;
    std::string &key = memo.scratch;
    key.clear();
    appendU32(key, map);
    key += runs;
    auto found = memo.place_ids.find(key);
    if (found != memo.place_ids.end()) {
        return found->second;
    }
    // Places that come about as often as menus would cost more than the
    // replays they spare.
    constexpr size_t free_room = size_t{8} << 20;
    constexpr size_t room_per_menu = 8;
    size_t cost = measurePlace(runs, starts.size());
    if (isFull(memo) || memo.place_bytes + cost > free_room + room_per_menu * nodes) {
        return no_place;
    }
    auto id = static_cast<uint32_t>(memo.places.size());
    memo.places.push_back(
        {map, starts, std::string(runs), {runs_digest[0], runs_digest[1]}, copyRuns()});
    memo.bytes += cost;
    memo.place_bytes += cost;
    memo.place_ids.emplace(key, id);
    return id;
}

namespace {

constexpr uint32_t no_step = UINT32_MAX;

// The child of step reached with value, or no_step.
uint32_t findChild(const Memo &memo, uint32_t step, int value) {
    uint32_t child = memo.steps[step].child;
    while (child != no_step && memo.steps[child].value != value) {
        child = memo.steps[child].sibling;
    }
    return child;
}

// The step a way with the current variables reaches from root: a leaf, or
// the first step not yet known.
uint32_t walkSteps(uint32_t step) {
    const Memo &memo = explorer->memo;
    while (memo.steps[step].var != nullptr) {
        uint32_t child = findChild(memo, step, memo.steps[step].var->value);
        if (child == no_step) {
            return step;
        }
        step = child;
    }
    return step;
}

void replayRunEnd(const MemoOp &op) {
    Explorer &e = *explorer;
    e.maps[e.current_map].reached = true;
    e.runs_ended += 1;
    if (e.watch_jumps && op.b == RUN_GO) {
        e.pending_jumps.push_back(optionKey(e.current_map, op.a));
    }
    e.next_context.clear();
    appendContext(e.next_context, op.map);
    watchMap(op.map);
}

// The explorer as exploreMenu leaves it at a menu the way arrived at.
void replayArrival(const Place &place) {
    Explorer &e = *explorer;
    e.maps[e.current_map].reached = true;
    markShown(place.starts);
    e.scratch.clear();
    appendU32(e.scratch, e.current_map);
    appendVars(e.scratch);
    appendRunsDigest(e.scratch, place.runs_digest);
    e.arrived = hashBytes(e.scratch);
    e.arrived_options = static_cast<uint32_t>(place.starts.size());
    e.arrived_in = e.current_map;
    e.arrived_starts = place.starts;
    if (e.counting_places) {
        countPlace(place.starts);
    }
}

// The marks of op, on lines one after another of the map being run.
void replayMarks(const MemoOp &op) {
    std::string_view text = mapText(explorer->maps[explorer->current_map]);
    size_t at = static_cast<size_t>(op.a);
    for (uint32_t line = 0; line < op.lines; line++) {
        if (line > 0) {
            at = text.find('\n', at + 1);
        }
        addRunMark(*run_watch, static_cast<int32_t>(at), op.bits);
    }
}

bool playBack(const MenuCopy &menu, const std::string &context, const MemoOutcome &outcome) {
    Explorer &e = *explorer;
    e.runs_ended = 0;
    e.next_context = context;
    watchMap(menu.map); // the variables are the menu's already
    for (size_t i = outcome.first; i < outcome.first + outcome.count; i++) {
        const MemoOp &op = e.memo.ops[i];
        switch (op.kind) {
        case MemoOp::Kind::set:
            e.memo.set_vars[static_cast<size_t>(op.b)]->value = op.a;
            break;
        case MemoOp::Kind::mark:
            replayMarks(op);
            break;
        case MemoOp::Kind::shown:
            markShownText(*run_watch, op.a, op.b);
            break;
        case MemoOp::Kind::run_ended:
            replayRunEnd(op);
            break;
        }
    }
    if (outcome.arrived) {
        replayArrival(e.memo.places[outcome.place]);
        e.arrived_place = outcome.place;
        e.arrived_pacing = outcome.paced ? outcome.pacing_after : menu.desc_count;
    }
    return outcome.arrived;
}

// The variable a logged access names; one read under a name no variable
// held gets its variable now, at 0, so that ways can ask for it.
Var *accessedVar(const VarAccess &access) {
    if (access.var != nullptr) {
        return const_cast<Var *>(access.var);
    }
    if (access.name == pacing_access) {
        return &explorer->memo.pacing;
    }
    const char *name = explorer->memo.vars.names[static_cast<size_t>(access.name)].c_str();
    if (Var *var = findVar(game.variables, name)) {
        return var;
    }
    setVar(game.variables, name, 0);
    return findVar(game.variables, name);
}

// The number of a variable a way sets.
int32_t numberSetVar(Var *var) {
    Memo &memo = explorer->memo;
    auto [it, added] =
        memo.set_var_ids.try_emplace(var, static_cast<int32_t>(memo.set_vars.size()));
    if (added) {
        memo.set_vars.push_back(var);
    }
    return it->second;
}

// Adds a mark of bits at at to the ops: to the last op when it marks the
// line before in text with the same bits.
void addMarkOp(std::string_view text, int32_t at, uint8_t bits, int32_t &last_at) {
    std::vector<MemoOp> &ops = explorer->memo.ops;
    if (last_at >= 0 && ops.back().bits == bits && ops.back().lines < UINT16_MAX &&
        text.find('\n', static_cast<size_t>(last_at) + 1) == static_cast<size_t>(at)) {
        ops.back().lines += 1;
        last_at = at;
        return;
    }
    ops.push_back({MemoOp::Kind::mark, bits, 1, at, 0, 0});
    last_at = at;
}

// The ops of the accesses [from, to) and marks [mark_from, mark_to), the
// marks on the map text.
void appendSegment(size_t from, size_t to, size_t mark_from, size_t mark_to,
                   std::string_view text) {
    Memo &memo = explorer->memo;
    for (size_t i = from; i < to; i++) {
        const VarAccess &access = memo.vars.accesses[i];
        if (access.write) { // never the pacing count, which is only read
            memo.ops.push_back(
                {MemoOp::Kind::set, 0, 0, access.after, numberSetVar(accessedVar(access)), 0});
        }
    }
    int32_t last_at = -1; // the line of the last op, while it is a mark
    for (size_t i = mark_from; i < mark_to; i++) {
        const RunMark &mark = memo.marks[i];
        if (mark.through >= 0) {
            memo.ops.push_back({MemoOp::Kind::shown, mark.bits, 0, mark.at, mark.through, 0});
            last_at = -1;
        } else {
            addMarkOp(text, mark.at, mark.bits, last_at);
        }
    }
}

// The ops of the way just recorded from a menu of map, added to
// Memo::ops.
MemoOutcome makeOutcome(uint32_t map) {
    Explorer &e = *explorer;
    Memo &memo = e.memo;
    MemoOutcome outcome;
    outcome.first = memo.ops.size();
    size_t accesses = 0;
    size_t marks = 0;
    for (const Memo::RunEnd &end : memo.run_ends) {
        appendSegment(accesses, end.accesses, marks, end.marks, mapText(e.maps[map]));
        memo.ops.push_back({MemoOp::Kind::run_ended, 0, 0, end.end_at, end.result, end.next});
        accesses = end.accesses;
        marks = end.marks;
        map = end.next;
    }
    appendSegment(accesses, memo.vars.accesses.size(), marks, memo.marks.size(),
                  mapText(e.maps[map]));
    outcome.count = static_cast<uint32_t>(memo.ops.size() - outcome.first);
    return outcome;
}

// Adds the way just recorded under root, asking for the variables it
// touched in the order it touched them, each as it first was.
void addWay(uint32_t root, MemoOutcome outcome) {
    Memo &memo = explorer->memo;
    std::vector<std::pair<const Var *, int>> firsts;
    for (const VarAccess &access : memo.vars.accesses) {
        const Var *var = accessedVar(access);
        if (std::none_of(firsts.begin(), firsts.end(),
                         [var](const auto &f) { return f.first == var; })) {
            firsts.emplace_back(var, access.before);
        }
    }
    uint32_t step = root;
    for (const auto &[var, value] : firsts) {
        if (memo.steps[step].var == nullptr) {
            if (memo.steps[step].outcome >= 0) {
                failDivergedReplay(); // the same values led elsewhere before
            }
            memo.steps[step].var = var;
        } else if (memo.steps[step].var != var) {
            failDivergedReplay();
        }
        uint32_t child = findChild(memo, step, value);
        if (child == no_step) {
            child = static_cast<uint32_t>(memo.steps.size());
            MemoStep added;
            added.value = value;
            added.sibling = memo.steps[step].child;
            memo.steps[step].child = child;
            memo.steps.push_back(added);
            memo.bytes += sizeof(MemoStep);
        }
        step = child;
    }
    if (memo.steps[step].var != nullptr || memo.steps[step].outcome >= 0) {
        failDivergedReplay();
    }
    memo.steps[step].outcome = static_cast<int32_t>(memo.outcomes.size());
    memo.bytes += sizeof(MemoOutcome) + outcome.count * sizeof(MemoOp);
    memo.outcomes.push_back(std::move(outcome));
}

// The ending the game just came to: its reason, map and newline.
void findEnding(GameEnd &reason, uint32_t &map, int32_t &at) {
    reason = game.end == GameEnd::none ? GameEnd::stuck : game.end;
    map = findMap(game.go_map != nullptr ? game.go_map : "");
    at = reason == GameEnd::win || reason == GameEnd::die ? run_watch->end_at : -1;
}

// Runs the option as resumeMenu does, telling the memory what it did when
// record is set.
bool runOption(const MenuCopy &menu, const std::string &context, uint32_t choice, bool record,
               MemoOutcome &outcome) {
    Explorer &e = *explorer;
    Memo &memo = e.memo;
    memo.recording = record;
    memo.vars.accesses.clear();
    memo.vars.names.clear();
    memo.marks.clear();
    memo.run_ends.clear();
    struct Stop {
        ~Stop() {
            explorer->memo.recording = false;
            run_watch->mark_log = nullptr;
            game.variables->log = nullptr;
        }
    } stop;
    if (record) {
        run_watch->mark_log = &memo.marks;
        game.variables->log = &memo.vars;
    }
    bool arrived = resumeMenu(menu, context, {choice});
    run_watch->mark_log = nullptr;
    game.variables->log = nullptr;
    if (arrived) {
        outcome.arrived = true;
        outcome.place = record ? e.arrived_place : no_place;
    } else {
        findEnding(outcome.reason, outcome.map, outcome.at);
    }
    return arrived;
}

} // namespace

void noteRunEndInMemo(int result, int32_t end_at, uint32_t next) {
    Memo &memo = explorer->memo;
    if (memo.recording) {
        memo.run_ends.push_back(
            {memo.marks.size(), memo.vars.accesses.size(), result, end_at, next});
    }
}

bool tryOption(const MenuCopy &menu, const std::string &context, uint32_t choice, GameEnd &reason,
               uint32_t &map, int32_t &at) {
    Explorer &e = *explorer;
    Memo &memo = e.memo;
    uint32_t root = 0;
    uint32_t step = 0;
    bool known = false;
    if (memo.on && menu.place != no_place) {
        restoreVars(menu.vars); // the tree asks for the values at the menu
        memo.pacing.value = menu.desc_count;
        auto [found, added] = memo.roots.try_emplace((uint64_t{menu.place} << 32) | choice,
                                                     static_cast<uint32_t>(memo.steps.size()));
        if (added) {
            memo.steps.emplace_back();
            memo.bytes += sizeof(MemoStep) + 32;
        }
        root = found->second;
        step = walkSteps(root);
        known = memo.steps[step].outcome >= 0;
    }
    if (known) {
        memo.played += 1;
        const MemoOutcome &outcome = memo.outcomes[static_cast<size_t>(memo.steps[step].outcome)];
        reason = outcome.reason;
        map = outcome.map;
        at = outcome.at;
        return playBack(menu, context, outcome);
    }
    bool record = memo.on && menu.place != no_place && !learnsNoMore(memo);
    MemoOutcome outcome;
    bool arrived = runOption(menu, context, choice, record, outcome);
    reason = outcome.reason;
    map = outcome.map;
    at = outcome.at;
    // A way cut short (no memory for the runner's texts) is not one to
    // play back.
    bool whole = game.runner_out_of_memory == 0 && (!arrived || outcome.place != no_place);
    if (record && whole) {
        MemoOutcome made = makeOutcome(menu.map);
        made.arrived = outcome.arrived;
        made.place = outcome.place;
        made.reason = outcome.reason;
        made.map = outcome.map;
        made.at = outcome.at;
        made.paced = std::any_of(
            memo.vars.accesses.begin(), memo.vars.accesses.end(),
            [](const VarAccess &a) { return a.var == nullptr && a.name == pacing_access; });
        made.pacing_after = e.arrived_pacing;
        memo.recorded += 1;
        addWay(root, std::move(made));
    }
    return arrived;
}

} // namespace explore
