// The chain is solved one strongly connected part at a time, in an order
// where each part comes after every part that leads to it: the readers that
// reach a part are then known before it is solved, and what leaves it is
// handed on once, exactly. Within a part, the expected visits x solve
// x (I - Q) = b, b the readers arriving:
// - a part of one menu is a division (its options back to itself are a
//   geometric series);
// - a small part is eliminated menu by menu (explore_eliminate.cpp), with a
//   bound of work that a part whose elimination fills in gives up;
// - the rest by BiCGSTAB (explore_iterate.cpp); a part whose residue is not
//   within the tolerance when its bound of passes runs out leaves the solve
//   not settled.
// Menus from which no ending (or for a chance of meeting, no menu of the
// set) can be reached do not move: what reaches them is counted as never
// ending.
#include "check/explore_odds.hpp"
#include "check/explore_eliminate.hpp"
#include "check/explore_iterate.hpp"
#include "check/explore_parts.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>

namespace {

using namespace chain;

constexpr double promised = 1e-9; // the error a settled chance is within
// A solve's bound of passes over the chain: enough that a small game's
// slowly mixing loops settle, few enough that a pass-count times the
// options stays about 4e8 (a second or so) over all the solves of a report
// once the game is large.
constexpr double most_work = 4e8;
constexpr size_t fewest_passes = 2000;
// Parts of at most this many menus are eliminated, if their fill allows.
constexpr size_t most_eliminated = 20000;

// What a report's solves may spend: products of an iterated part (each
// solve's own), steps of elimination (shared), and the size of part worth
// trying to eliminate
// (lowered when a part fills in past its bound, so that the solves after
// do not try again what would fill in the same).
struct Budget {
    size_t passes = 0;
    double work = most_work;
    size_t eliminable = most_eliminated;
};

size_t mostPasses(const ChainGraph &g, size_t solves) {
    double options = static_cast<double>(g.first.empty() ? 0 : g.first.back()) + 1.0;
    return std::max(fewest_passes,
                    static_cast<size_t>(most_work / options / static_cast<double>(solves + 1)));
}

// What readers arriving at menus as a row b do: expected visits of the
// menus that move, arrivals at the others, and what leaves the chain.
struct Flow {
    std::vector<double> visits;
    std::vector<double> ending;
    double taken = 0; // by a cut edge
    double never = 0; // arrivals at menus that do not move
    double error = 0; // the residue left, which bounds every chance's error
    bool finite = true;
};

// Hands on what the readers of part k do next: to the parts after it, to
// the endings and to the menus that do not move, by the visits solved.
void leavePart(const ChainGraph &g, const Parts &parts, uint32_t k, Flow &flow) {
    for (uint32_t q = parts.start[k]; q < parts.start[k + 1]; q++) {
        uint32_t i = menuAt(parts, q);
        double share = flow.visits[i] / static_cast<double>(countOptions(g, i));
        for (uint32_t e = g.first[i]; e < g.first[i + 1]; e++) {
            uint32_t to = (*g.edges)[e];
            if (isCut(g, e)) {
                flow.taken += share;
            } else if (isEnding(g, to)) {
                flow.ending[to & ~g.ending_bit] += share;
            } else if (partOf(parts, to) == k) {
                continue;
            } else {
                flow.visits[to] += share;
                flow.never += movesOn(parts, to) ? 0.0 : share;
            }
        }
    }
}

// The readers' flow from the arrivals in flow.visits (menus that do not
// move keep theirs as they are), part after part. Each part's work comes
// out of the bounds given.
void solveFlow(const ChainGraph &g, const Parts &parts, Flow &flow, Budget &budget) {
    Krylov kr;
    size_t passes = budget.passes; // each solve's own, shared by its parts
    for (uint32_t k = 0; k < parts.count(); k++) {
        if (parts.moves[k] == 0) {
            continue;
        }
        bool reached = false;
        for (uint32_t q = parts.start[k]; q < parts.start[k + 1] && !reached; q++) {
            reached = flow.visits[menuAt(parts, q)] != 0.0;
        }
        if (!reached) {
            continue; // no reader comes here: its visits stay 0
        }
        size_t size = parts.start[k + 1] - parts.start[k];
        if (size == 1) {
            uint32_t i = menuAt(parts, parts.start[k]);
            uint32_t back = 0;
            for (uint32_t e = g.first[i]; e < g.first[i + 1]; e++) {
                back += (*g.edges)[e] == i && !isCut(g, e) ? 1 : 0;
            }
            double options = countOptions(g, i);
            flow.visits[i] = flow.visits[i] * options / (options - back);
        } else if (size > budget.eliminable ||
                   !solveByElimination(g, parts, k, flow.visits, budget.work)) {
            budget.eliminable = std::min(budget.eliminable, size - 1);
            flow.error += solveByIteration(g, parts, k, flow.visits, kr, passes);
        }
        leavePart(g, parts, k, flow);
    }
    for (double x : flow.visits) {
        flow.finite = flow.finite && std::isfinite(x);
    }
}

bool isSettled(const Flow &flow) {
    return flow.finite && flow.error <= promised;
}

// The flow of the readers who start at menu 0.
Flow flowFromTop(const ChainGraph &g, const Parts &parts, Budget &budget) {
    Flow flow;
    flow.visits.assign(countMenus(g), 0.0);
    flow.ending.assign(g.endings, 0.0);
    flow.visits[0] = 1.0;
    if (!movesOn(parts, 0)) {
        flow.never = 1.0;
    }
    solveFlow(g, parts, flow, budget);
    return flow;
}

std::vector<uint8_t> holdNone(const ChainGraph &g) {
    return std::vector<uint8_t>(countMenus(g), 0);
}

// The odds of a chain with one ending reached from every menu: its chance
// is 1, and the expected choices are all that is left to solve (unsettled
// when they do not settle within passes).
ChainOdds oddsOfOneEnding(const ChainGraph &g, size_t passes, ChainOdds odds) {
    std::optional<double> choices = solveChoices(g, passes);
    odds.settled = choices.has_value();
    if (odds.settled) {
        odds.ending[0] = 1.0;
        odds.choices = *choices;
    }
    return odds;
}

// Copies the endings' chances and the never-ending one from flow into
// odds (within the tolerance a chance can stray past its bounds); returns
// the chance of coming to any ending.
double takeEndings(const Flow &flow, ChainOdds &odds) {
    for (size_t k = 0; k < odds.ending.size(); k++) {
        odds.ending[k] = std::clamp(flow.ending[k], 0.0, 1.0);
    }
    odds.never = std::clamp(flow.never, 0.0, 1.0);
    double ended = 0.0;
    for (double p : odds.ending) {
        ended += p;
    }
    return ended;
}

// Whether every menu moves, so that every reader comes to an ending.
bool allMove(const Parts &parts, size_t n) {
    bool all_move = true;
    for (uint32_t i = 0; i < n && all_move; i++) {
        all_move = movesOn(parts, i);
    }
    return all_move;
}

// The odds where every reader comes to an ending (ended of them, by the
// chances summed): each visit is a choice on the way.
ChainOdds oddsAllEnding(const ChainGraph &g, Flow flow, double ended, ChainOdds odds) {
    // With one ending to come to, its chance is 1 exactly, not the sum of
    // the visits' shares.
    if (g.endings == 1) {
        odds.ending[0] = 1.0;
        odds.never = 0.0;
        ended = 1.0;
    }
    double choices = 0.0;
    for (double v : flow.visits) {
        choices += v;
    }
    odds.choices = ended > 0.0 ? choices / ended : 0.0;
    odds.visits = std::move(flow.visits);
    return odds;
}

// The odds where some readers never end: a reader's choices, among those
// who come to an ending, are the visits from which one followed, the
// visits of the visits weighed by the chance of ending at once (unsettled
// when that second flow does not settle).
ChainOdds oddsSomeEnding(const ChainGraph &g, const Parts &parts, Budget &budget, Flow flow,
                         double ended, ChainOdds odds) {
    size_t n = countMenus(g);
    Flow later;
    later.visits = flow.visits;
    later.ending.assign(g.endings, 0.0);
    for (uint32_t i = 0; i < n; i++) {
        later.visits[i] = movesOn(parts, i) ? later.visits[i] : 0.0;
    }
    solveFlow(g, parts, later, budget);
    double choices = 0.0;
    for (double p : later.ending) {
        choices += p;
    }
    odds.settled = isSettled(later);
    odds.choices = ended > 0.0 ? choices / ended : 0.0;
    odds.visits = std::move(flow.visits);
    return odds;
}

} // namespace

ChainOdds solveChain(const ChainGraph &g) {
    ChainOdds odds;
    odds.ending.assign(g.endings, 0.0);
    size_t n = countMenus(g);
    if (n == 0) {
        return odds;
    }
    Parts parts = findParts(g, holdNone(g));
    markMoving(g, parts, [&](uint32_t, uint32_t to) { return isEnding(g, to); });
    Budget budget;
    budget.passes = mostPasses(g, 1);
    if (!g.visits && g.endings == 1 && parts.whole && parts.moves[0] != 0 && n > most_eliminated) {
        return oddsOfOneEnding(g, budget.passes, std::move(odds));
    }
    Flow flow = flowFromTop(g, parts, budget);
    odds.settled = isSettled(flow);
    if (!odds.settled) {
        return odds; // no figure is better than a wrong one
    }
    double ended = takeEndings(flow, odds);
    if (allMove(parts, n)) {
        return oddsAllEnding(g, std::move(flow), ended, std::move(odds));
    }
    return oddsSomeEnding(g, parts, budget, std::move(flow), ended, std::move(odds));
}

std::vector<double> chancesOfMeeting(const ChainGraph &g,
                                     const std::vector<std::vector<uint32_t>> &sets) {
    size_t n = countMenus(g);
    std::vector<double> chances(sets.size(), 0.0);
    if (n == 0) {
        return chances;
    }
    Budget budget; // shared by the sets
    budget.passes = mostPasses(g, sets.size());
    std::vector<uint8_t> held(n, 0);
    for (size_t k = 0; k < sets.size(); k++) {
        // The menus of the set absorb; so do those from which none of them
        // can be reached, which would otherwise hold readers for ever.
        for (uint32_t id : sets[k]) {
            held[id] = 1;
        }
        if (held[0] != 0) {
            chances[k] = 1.0;
        } else {
            Parts parts = findParts(g, held);
            markMoving(g, parts,
                       [&](uint32_t, uint32_t to) { return !isEnding(g, to) && held[to] != 0; });
            Flow flow = flowFromTop(g, parts, budget);
            double met = 0.0;
            for (uint32_t id : sets[k]) {
                met += flow.visits[id]; // the readers' first arrivals
            }
            chances[k] = isSettled(flow) ? std::clamp(met, 0.0, 1.0) : -1;
        }
        for (uint32_t id : sets[k]) {
            held[id] = 0;
        }
    }
    return chances;
}

std::vector<double> chancesOfTaking(const ChainGraph &graph,
                                    const std::vector<std::vector<uint32_t>> &sets) {
    size_t n = countMenus(graph);
    std::vector<double> chances(sets.size(), 0.0);
    if (n == 0) {
        return chances;
    }
    Budget budget; // shared by the sets
    budget.passes = mostPasses(graph, sets.size());
    std::vector<uint8_t> cut(graph.first[n], 0);
    ChainGraph g = graph;
    g.cut = &cut;
    std::vector<uint8_t> held = holdNone(g);
    for (size_t k = 0; k < sets.size(); k++) {
        // Readers move while they can still come to an edge of the set.
        for (uint32_t e : sets[k]) {
            cut[e] = 1;
        }
        Parts parts = findParts(g, held);
        markMoving(g, parts, [&](uint32_t e, uint32_t) { return cut[e] != 0; });
        Flow flow = flowFromTop(g, parts, budget);
        chances[k] = isSettled(flow) ? std::clamp(flow.taken, 0.0, 1.0) : -1;
        for (uint32_t e : sets[k]) {
            cut[e] = 0;
        }
    }
    return chances;
}
