// The explorer's memory of the options it tried. The runner is
// deterministic: what an option taken at a menu does depends only on where
// the menu's runs stand (its place) and on the values of the variables the
// way reads or sets, each as it was the first time the way touched it. So
// the way is remembered by its place, its option and those values, in a
// tree that asks for one variable at a time in the order the way touched
// them, and a way met again is played back from what it left (the
// variables set, the marks, the runs ended, the menu or ending reached)
// instead of being run. Playing back gives the explorer exactly what the run
// gave it.
#pragma once

#include "core/VarTable.hpp"
#include "core/game.hpp"
#include "core/interp.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace explore {

constexpr uint32_t no_place = UINT32_MAX;

// Where a menu's runs stand, the variables left out: its map, the bodies of
// the options it offers, and describeRuns of it.
// A copy of its runs is kept, from which the options of every menu there
// are tried.
struct Place {
    uint32_t map = 0;
    std::vector<int32_t> starts;
    std::string runs;
    uint64_t runs_digest[2] = {}; // hashBytes of runs, as a state's digest holds it
    RunsCopy *copy = nullptr;     // owned
};

// One thing a way did that the explorer sees, in order. Many of them are
// kept, so they are small: a run of marks of one kind on lines one after
// another is one op.
struct MemoOp {
    enum class Kind : uint8_t { set, mark, shown, run_ended };
    Kind kind;
    uint8_t bits;   // mark: the bits
    uint16_t lines; // mark: the lines marked, the first at a, each next at the next newline
    int32_t a;      // set: the value; mark, shown: the index; run_ended: the end's newline
    int32_t b;      // set: the variable (Memo::set_vars); shown: the index it stops before;
                    // run_ended: the run's result
    uint32_t map;   // run_ended: the map that runs next
};
static_assert(sizeof(MemoOp) == 16);

// What a way did, from its option to the next menu or an ending: its ops
// are Memo::ops[first, first + count).
struct MemoOutcome {
    size_t first = 0;
    uint32_t count = 0;
    bool arrived = false;
    uint32_t place = no_place; // arrived
    GameEnd reason = GameEnd::none;
    uint32_t map = 0; // the ending's
    int32_t at = -1;
    // Whether the way read the pacing count (only names and descriptions
    // change it, and they read it), and its value at the menu arrived at.
    bool paced = false;
    int pacing_after = 0;
};

// A step of a tree of ways: a variable to read, whose value picks the
// step among its children (the first, then each one's sibling) that has
// it; or, with var null, a leaf (outcome at 0 or more) or a step not yet
// known.
struct MemoStep {
    const Var *var = nullptr;
    int value = 0; // of the variable its parent read, that leads here
    uint32_t child = UINT32_MAX;
    uint32_t sibling = UINT32_MAX;
    int32_t outcome = -1;
};

struct Memo {
    Memo() = default;
    Memo(const Memo &) = delete;
    Memo &operator=(const Memo &) = delete;
    ~Memo();
    bool on = false;
    std::unordered_map<std::string, uint32_t> place_ids; // by map and runs
    std::vector<Place> places;
    std::unordered_map<uint64_t, uint32_t> roots; // by place and option: a step
    std::vector<MemoStep> steps;
    std::vector<MemoOutcome> outcomes;
    std::vector<MemoOp> ops;
    std::vector<Var *> set_vars; // the variables ways set, by number
    std::unordered_map<const Var *, int32_t> set_var_ids;
    // Stands for the pacing count at the menu in the trees, which ask for
    // it as for a variable: it decides whether a description drawn on the
    // way replaces one unread.
    Var pacing{nullptr, 0, nullptr};
    size_t bytes = 0; // roughly what the memory holds
    size_t place_bytes = 0;
    uint64_t played = 0;
    uint64_t recorded = 0;
    std::string scratch;
    // While a way is recorded: what the runner and the table tell, and
    // where each run ended among them.
    struct RunEnd {
        size_t marks;
        size_t accesses;
        int result;
        int32_t end_at;
        uint32_t next;
    };
    bool recording = false;
    VarLog vars;
    std::vector<RunMark> marks;
    std::vector<RunEnd> run_ends;
};

// The place of the menu offered now, of map, whose options' bodies start
// at starts and whose runs describeRuns gave as runs (their digest beside
// them), added (with a copy of
// the runs) when new; no_place once the memory is full. nodes: the menus
// known, which the room for places follows.
uint32_t internPlace(uint32_t map, const std::vector<int32_t> &starts, std::string_view runs,
                     const uint64_t (&runs_digest)[2], size_t nodes);
// Frees everything the memory holds; it is off after.
void freeMemo(Memo &memo);

// While a way is recorded: a run ended with result (its end's newline at
// end_at), and next runs next.
void noteRunEndInMemo(int result, int32_t end_at, uint32_t next);

// A menu being expanded, as its options are tried: see MenuCopy.
struct MenuCopy;

// Takes option choice of the copied menu and plays on to the next menu
// (true) or an ending (false, with the ending in reason, map and at), from
// memory when the way is known, else by the runner (remembering it).
bool tryOption(const MenuCopy &menu, const std::string &context, uint32_t choice, GameEnd &reason,
               uint32_t &map, int32_t &at);

} // namespace explore
