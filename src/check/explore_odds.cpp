// The chain is solved one strongly connected part at a time, in an order
// where each part comes after every part that leads to it: the readers that
// reach a part are then known before it is solved, and what leaves it is
// handed on once, exactly. Within a part, the expected visits x solve
// x (I - Q) = b, b the readers arriving:
// - a part of one menu is a division (its options back to itself are a
//   geometric series);
// - a small part is eliminated menu by menu (Grassmann, Taksar and Heyman:
//   a menu's way out is the sum of its moves to the others, never one less
//   the moves back, so no difference of near numbers loses the chances of a
//   chain where a reader needs 2^N tries), cheapest menus first, with a
//   bound of work that a part whose elimination fills in gives up;
// - the rest by BiCGSTAB, whose residue (of either sign) bounds the error of
//   every chance; a part whose residue is not within the tolerance when its
//   bound of passes runs out leaves the solve not settled.
// Menus from which no ending (or for a chance of meeting, no menu of the
// set) can be reached do not move: what reaches them is counted as never
// ending.
#include "check/explore_odds.hpp"
#include "check/explore_parts.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <queue>
#include <utility>

namespace {

using namespace chain;

constexpr double tolerance = 1e-10; // an iterated part's residue, by the readers reaching it
constexpr double promised = 1e-9;   // the error a settled chance is within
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

// The elimination of one part, kept for the substitution back: for each
// menu eliminated, in order, its way out, the readers it had, and the
// moves into it from the menus eliminated after it.
struct Elimination {
    std::vector<uint32_t> menu;
    std::vector<double> out;
    std::vector<double> arrived;
    std::vector<uint32_t> into_start; // menu k's moves in are into_*[into_start[k], [k + 1])
    std::vector<uint32_t> into_from;
    std::vector<double> into_share;
};

// A part's moves between its own menus, by local index, as the
// elimination fills them in.
struct LocalChain {
    std::vector<std::vector<std::pair<uint32_t, double>>> out; // to another menu, with its share
    std::vector<std::vector<uint32_t>> in;                     // the menus with a move here
    std::vector<double> leaving;                               // the share that leaves the part
    std::vector<uint8_t> gone;
};

LocalChain makeLocalChain(const ChainGraph &g, const Parts &parts, uint32_t k) {
    size_t m = parts.start[k + 1] - parts.start[k];
    LocalChain chain;
    chain.out.resize(m);
    chain.in.resize(m);
    chain.leaving.assign(m, 0.0);
    chain.gone.assign(m, 0);
    for (uint32_t l = 0; l < m; l++) {
        uint32_t i = menuAt(parts, parts.start[k] + l);
        double share = 1.0 / static_cast<double>(countOptions(g, i));
        for (uint32_t e = g.first[i]; e < g.first[i + 1]; e++) {
            uint32_t to = (*g.edges)[e];
            bool inside = !isEnding(g, to) && !isCut(g, e) && partOf(parts, to) == k;
            if (!inside) {
                chain.leaving[l] += share;
                continue;
            }
            if (to == i) {
                continue; // a reader who stays comes out the same ways
            }
            uint32_t j = placeInPart(parts, k, to);
            auto &moves = chain.out[l];
            auto found = std::find_if(moves.begin(), moves.end(),
                                      [&](const auto &move) { return move.first == j; });
            if (found != moves.end()) {
                found->second += share;
            } else {
                moves.emplace_back(j, share);
                chain.in[j].push_back(l);
            }
        }
    }
    return chain;
}

// What an elimination keeps between its menus: the readers each menu holds
// so far, its count of moves in from menus not yet eliminated, each
// menu's place in the moves of the one being updated, and the menus by
// cost (the fewest moves in times moves out) first.
struct Eliminating {
    using Entry = std::pair<uint64_t, uint32_t>;
    std::vector<double> b;
    std::vector<uint32_t> moves_in;
    std::vector<uint32_t> at;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> cheapest;
};

uint64_t eliminationCost(const LocalChain &chain, const Eliminating &el, uint32_t l) {
    return uint64_t{el.moves_in[l]} * chain.out[l].size();
}

// The elimination's start: the readers arriving, and every menu queued by
// its cost.
Eliminating startElimination(const LocalChain &chain, const std::vector<double> &arrived) {
    size_t m = chain.out.size();
    Eliminating el;
    el.b = arrived;
    el.moves_in.resize(m);
    for (uint32_t l = 0; l < m; l++) {
        el.moves_in[l] = static_cast<uint32_t>(chain.in[l].size());
    }
    for (uint32_t l = 0; l < m; l++) {
        el.cheapest.emplace(eliminationCost(chain, el, l), l);
    }
    el.at.assign(m, none);
    return el;
}

// Takes menu k out of the chain: records its way out (returned) and its
// readers, and hands its readers on to the menus it moves to.
double takeOut(LocalChain &chain, Eliminating &el, uint32_t k, Elimination &elim) {
    chain.gone[k] = 1;
    auto &out_k = chain.out[k];
    double out = chain.leaving[k];
    for (const auto &move : out_k) {
        out += move.second;
        el.moves_in[move.first] -= 1;
    }
    elim.menu.push_back(k);
    elim.out.push_back(out);
    elim.arrived.push_back(el.b[k]);
    for (const auto &move : out_k) {
        el.b[move.first] += el.b[k] * move.second / out;
    }
    return out;
}

// Reroutes menu i's move into k (whose way out is out) along k's moves,
// recording the move for the substitution back; returns the work it took.
double rerouteThrough(LocalChain &chain, Eliminating &el, uint32_t i, uint32_t k, double out,
                      Elimination &elim) {
    std::vector<uint32_t> &at = el.at;
    const auto &out_k = chain.out[k];
    auto &out_i = chain.out[i];
    for (uint32_t p = 0; p < out_i.size(); p++) {
        at[out_i[p].first] = p;
    }
    double to_k = out_i[at[k]].second;
    out_i[at[k]] = out_i.back();
    at[out_i.back().first] = at[k];
    out_i.pop_back();
    at[k] = none;
    elim.into_from.push_back(i);
    elim.into_share.push_back(to_k);
    double via = to_k / out;
    chain.leaving[i] += via * chain.leaving[k];
    for (const auto &[j, share] : out_k) {
        if (j == i) {
            continue; // back to itself: it comes out the same ways
        }
        if (at[j] != none) {
            out_i[at[j]].second += via * share;
        } else {
            at[j] = static_cast<uint32_t>(out_i.size());
            out_i.emplace_back(j, via * share);
            chain.in[j].push_back(i);
            el.moves_in[j] += 1;
        }
    }
    for (const auto &move : out_i) {
        at[move.first] = none;
    }
    return static_cast<double>(2 * out_i.size() + out_k.size());
}

// Queues again, by their new costs, the menus whose moves k's going
// changed, and frees k's moves.
void requeueAround(LocalChain &chain, Eliminating &el, uint32_t k) {
    for (uint32_t i : chain.in[k]) {
        if (chain.gone[i] == 0) {
            el.cheapest.emplace(eliminationCost(chain, el, i), i);
        }
    }
    for (const auto &move : chain.out[k]) {
        el.cheapest.emplace(eliminationCost(chain, el, move.first), move.first);
    }
    std::vector<std::pair<uint32_t, double>>().swap(chain.out[k]);
    std::vector<uint32_t>().swap(chain.in[k]);
}

// Eliminates the part's menus, cheapest first (the fewest moves in times
// moves out), into elim; false when its work (every move looked at) passes
// bound. A menu's list of menus that move into it keeps those eliminated
// since, passed over: only its count of the others is kept exact.
bool eliminatePart(LocalChain &chain, const std::vector<double> &arrived, Elimination &elim,
                   double bound, double &work_left) {
    Eliminating el = startElimination(chain, arrived);
    double work = 0;
    elim.into_start.push_back(0);
    while (!el.cheapest.empty()) {
        auto [key, k] = el.cheapest.top();
        el.cheapest.pop();
        if (chain.gone[k] != 0 || key != eliminationCost(chain, el, k)) {
            continue; // eliminated, or its cost has changed since
        }
        double out = takeOut(chain, el, k, elim);
        for (uint32_t i : chain.in[k]) {
            if (chain.gone[i] != 0) {
                continue;
            }
            work += rerouteThrough(chain, el, i, k, out, elim);
        }
        elim.into_start.push_back(static_cast<uint32_t>(elim.into_from.size()));
        work += static_cast<double>(chain.in[k].size());
        if (work > bound) {
            work_left -= work;
            return false;
        }
        requeueAround(chain, el, k);
    }
    work_left -= work;
    return true;
}

// Solves part k by elimination into flow.visits; false (visits as they
// were) when the part fills in past the bound of work.
bool solveByElimination(const ChainGraph &g, const Parts &parts, uint32_t k, Flow &flow,
                        double &work_left) {
    size_t m = parts.start[k + 1] - parts.start[k];
    LocalChain chain = makeLocalChain(g, parts, k);
    std::vector<double> arrived(m);
    double edges = 0;
    for (uint32_t l = 0; l < m; l++) {
        arrived[l] = flow.visits[menuAt(parts, parts.start[k] + l)];
        edges += static_cast<double>(chain.out[l].size());
    }
    Elimination elim;
    double bound = std::min(work_left, std::max(4e4, 32.0 * edges));
    if (!eliminatePart(chain, arrived, elim, bound, work_left)) {
        return false;
    }
    std::vector<double> x(m, 0.0);
    for (size_t s = elim.menu.size(); s-- > 0;) {
        double sum = elim.arrived[s];
        for (uint32_t q = elim.into_start[s]; q < elim.into_start[s + 1]; q++) {
            sum += x[elim.into_from[q]] * elim.into_share[q];
        }
        x[elim.menu[s]] = sum / elim.out[s];
    }
    for (uint32_t l = 0; l < m; l++) {
        flow.visits[menuAt(parts, parts.start[k] + l)] = x[l];
    }
    return true;
}

// The vectors BiCGSTAB works in, by menu, made on its first use and kept
// for the parts after.
struct Krylov {
    std::vector<double> r, p, v, t;
};

// y = x (I - Q) over part k: what a row of expected visits x gives back as
// the readers arriving there. The loop the solve spends its time in: the
// tests for a whole chain and for cut edges are made once, not per edge.
template <bool whole, bool with_cuts>
void applyPartWith(const ChainGraph &g, const Parts &parts, uint32_t k,
                   const std::vector<double> &x, std::vector<double> &y) {
    uint32_t begin = parts.start[k];
    uint32_t end = parts.start[k + 1];
    const uint32_t *order = parts.order.data();
    const uint32_t *part = parts.part.data();
    const uint32_t *first = g.first.data();
    const uint32_t ending_bit = g.ending_bit;
    for (uint32_t q = begin; q < end; q++) {
        uint32_t i = whole ? q : order[q];
        y[i] = x[i];
    }
    for (uint32_t q = begin; q < end; q++) {
        uint32_t i = whole ? q : order[q];
        if (x[i] == 0.0) {
            continue;
        }
        double share = x[i] / static_cast<double>(first[i + 1] - first[i]);
        for (uint32_t e = first[i]; e < first[i + 1]; e++) {
            uint32_t to = (*g.edges)[e];
            if ((to & ending_bit) == 0 && (whole || part[to] == k) &&
                (!with_cuts || (*g.cut)[e] == 0)) {
                y[to] -= share;
            }
        }
    }
}

void applyPart(const ChainGraph &g, const Parts &parts, uint32_t k, const std::vector<double> &x,
               std::vector<double> &y) {
    bool cuts = g.cut != nullptr;
    if (parts.whole) {
        cuts ? applyPartWith<true, true>(g, parts, k, x, y)
             : applyPartWith<true, false>(g, parts, k, x, y);
    } else {
        cuts ? applyPartWith<false, true>(g, parts, k, x, y)
             : applyPartWith<false, false>(g, parts, k, x, y);
    }
}

// Any shadow residue not orthogonal to the first will do; one that is not
// it keeps a start at a single menu from breaking down at once. A
// multiplicative hash spreads it as well as an irrational step and costs
// no rounding to an integer, twice an iteration per menu.
double shadowAt(uint32_t i) {
    return 1.0 + static_cast<double>((i * 2654435761u) >> 24) / 256.0;
}

// Where a BiCGSTAB cycle stands between its steps: the scalars of the
// recurrence, the shadow residue's product with r, and the recurrence's
// own residue.
struct Walk {
    double rho = 1.0;
    double alpha = 1.0;
    double omega = 1.0;
    double r_shadow = 0.0;
    double walked = 0.0;
};

// Makes BiCGSTAB's vectors for every menu on their first use.
void makeKrylov(Krylov &kr, size_t n) {
    if (kr.r.empty()) {
        kr.r.assign(n, 0.0);
        kr.p.assign(n, 0.0);
        kr.v.assign(n, 0.0);
        kr.t.assign(n, 0.0);
    }
}

// Moves part k's arrivals from x into the residue r, x left 0; returns
// the arrivals b, kept apart (few menus of a part are reached from outside
// it), and adds the sum of their sizes to arrived.
std::vector<std::pair<uint32_t, double>> takeArrivals(const Parts &parts, uint32_t k,
                                                      std::vector<double> &x,
                                                      std::vector<double> &r, double &arrived) {
    std::vector<std::pair<uint32_t, double>> arrivals;
    for (uint32_t q = parts.start[k]; q < parts.start[k + 1]; q++) {
        uint32_t i = menuAt(parts, q);
        if (x[i] != 0.0) {
            arrivals.emplace_back(i, x[i]);
            arrived += std::fabs(x[i]);
        }
        r[i] = x[i];
        x[i] = 0.0;
    }
    return arrivals;
}

// A cycle's start over part k from the residue r: p and v cleared, and
// the walk's scalars new.
Walk startWalk(const Parts &parts, uint32_t k, Krylov &kr, double r_abs) {
    Walk walk;
    for (uint32_t q = parts.start[k]; q < parts.start[k + 1]; q++) {
        uint32_t i = menuAt(parts, q);
        kr.p[i] = 0.0;
        kr.v[i] = 0.0;
        walk.r_shadow += shadowAt(i) * kr.r[i];
    }
    walk.walked = r_abs;
    return walk;
}

// One BiCGSTAB step over part k, two products; false on a breakdown, after
// which the cycle restarts from the true residue.
bool stepPart(const ChainGraph &g, const Parts &parts, uint32_t k, std::vector<double> &x,
              Krylov &kr, Walk &walk) {
    uint32_t begin = parts.start[k];
    uint32_t end = parts.start[k + 1];
    std::vector<double> &r = kr.r;
    std::vector<double> &p = kr.p;
    std::vector<double> &v = kr.v;
    std::vector<double> &t = kr.t;
    double beta = (walk.r_shadow / walk.rho) * (walk.alpha / walk.omega);
    walk.rho = walk.r_shadow;
    double along = 0.0;
    for (uint32_t q = begin; q < end; q++) {
        uint32_t i = menuAt(parts, q);
        p[i] = r[i] + beta * (p[i] - walk.omega * v[i]);
    }
    applyPart(g, parts, k, p, v);
    for (uint32_t q = begin; q < end; q++) {
        uint32_t i = menuAt(parts, q);
        along += shadowAt(i) * v[i];
    }
    if (along == 0.0 || !std::isfinite(along)) {
        return false;
    }
    walk.alpha = walk.rho / along;
    for (uint32_t q = begin; q < end; q++) {
        uint32_t i = menuAt(parts, q);
        r[i] -= walk.alpha * v[i]; // r is now the step's s
    }
    applyPart(g, parts, k, r, t);
    double tt = 0.0;
    double ts = 0.0;
    for (uint32_t q = begin; q < end; q++) {
        uint32_t i = menuAt(parts, q);
        tt += t[i] * t[i];
        ts += t[i] * r[i];
    }
    walk.omega = tt > 0.0 ? ts / tt : 0.0;
    walk.walked = 0.0;
    walk.r_shadow = 0.0;
    for (uint32_t q = begin; q < end; q++) {
        uint32_t i = menuAt(parts, q);
        x[i] += walk.alpha * p[i] + walk.omega * r[i];
        r[i] -= walk.omega * t[i];
        walk.walked += std::fabs(r[i]);
        walk.r_shadow += shadowAt(i) * r[i];
    }
    return !(walk.omega == 0.0 || walk.r_shadow == 0.0 || !std::isfinite(walk.r_shadow));
}

// The true residue b - x (I - Q) of part k into r, one product; returns
// the sum of its sizes.
double partResidue(const ChainGraph &g, const Parts &parts, uint32_t k,
                   const std::vector<double> &x, std::vector<double> &r,
                   const std::vector<std::pair<uint32_t, double>> &arrivals) {
    uint32_t begin = parts.start[k];
    uint32_t end = parts.start[k + 1];
    applyPart(g, parts, k, x, r);
    for (uint32_t q = begin; q < end; q++) {
        uint32_t i = menuAt(parts, q);
        r[i] = -r[i];
    }
    for (const auto &[i, b] : arrivals) {
        r[i] += b;
    }
    double r_abs = 0.0;
    for (uint32_t q = begin; q < end; q++) {
        r_abs += std::fabs(r[menuAt(parts, q)]);
    }
    return r_abs;
}

// Solves part k by BiCGSTAB, from the arrivals held in flow.visits, with
// at most passes products (passes is left with what remains); returns the
// residue left (the sum of its sizes), which is the true residue b - x (I -
// Q), not the recurrence's, which drifts from it.
double solveByIteration(const ChainGraph &g, const Parts &parts, uint32_t k, Flow &flow, Krylov &kr,
                        size_t &passes) {
    makeKrylov(kr, countMenus(g));
    std::vector<double> &x = flow.visits;
    double arrived = 0.0;
    std::vector<std::pair<uint32_t, double>> arrivals = takeArrivals(parts, k, x, kr.r, arrived);
    double goal = tolerance * arrived;
    double r_abs = arrived;
    while (r_abs > goal && passes >= 3) {
        Walk walk = startWalk(parts, k, kr, r_abs);
        while (walk.walked > goal && passes >= 3) {
            passes -= 2;
            if (!stepPart(g, parts, k, x, kr, walk)) {
                break;
            }
        }
        passes -= 1;
        double before = r_abs;
        r_abs = partResidue(g, parts, k, x, kr.r, arrivals);
        if (!(r_abs < before)) {
            break; // no nearer: more of the same would not be
        }
    }
    return r_abs;
}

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
                   !solveByElimination(g, parts, k, flow, budget.work)) {
            budget.eliminable = std::min(budget.eliminable, size - 1);
            flow.error += solveByIteration(g, parts, k, flow, kr, passes);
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

// y = (I - Q) x over a chain whose every menu is in one part and no edge
// is cut: the expected choices t from each menu solve (I - Q) t = 1, each
// menu's row read from its own options, so no visit is handed on. Each
// menu's y is handed to each as it is made, for the sums a step takes of
// it, in the same pass.
template <typename Each>
void applyColumns(const ChainGraph &g, const std::vector<double> &x, std::vector<double> &y,
                  Each each) {
    size_t n = countMenus(g);
    const uint32_t *first = g.first.data();
    const uint32_t ending_bit = g.ending_bit;
    for (uint32_t i = 0; i < n; i++) {
        double sum = 0.0;
        for (uint32_t e = first[i]; e < first[i + 1]; e++) {
            uint32_t to = (*g.edges)[e];
            sum += (to & ending_bit) == 0 ? x[to] : 0.0;
        }
        y[i] = x[i] - sum / static_cast<double>(first[i + 1] - first[i]);
        each(i, y[i]);
    }
}

// One BiCGSTAB step of (I - Q) t = 1 over the whole chain, two products;
// false on a breakdown, after which the cycle restarts from the true
// residue.
bool stepChoices(const ChainGraph &g, std::vector<double> &x, Krylov &kr, Walk &walk) {
    size_t n = countMenus(g);
    std::vector<double> &r = kr.r;
    std::vector<double> &p = kr.p;
    std::vector<double> &v = kr.v;
    std::vector<double> &t = kr.t;
    double beta = (walk.r_shadow / walk.rho) * (walk.alpha / walk.omega);
    walk.rho = walk.r_shadow;
    for (size_t i = 0; i < n; i++) {
        p[i] = r[i] + beta * (p[i] - walk.omega * v[i]);
    }
    double along = 0.0;
    applyColumns(g, p, v, [&](uint32_t, double y) { along += y; });
    if (along == 0.0 || !std::isfinite(along)) {
        return false;
    }
    walk.alpha = walk.rho / along;
    for (size_t i = 0; i < n; i++) {
        r[i] -= walk.alpha * v[i]; // r is now the step's s
    }
    double tt = 0.0;
    double ts = 0.0;
    applyColumns(g, r, t, [&](uint32_t i, double y) {
        tt += y * y;
        ts += y * r[i];
    });
    walk.omega = tt > 0.0 ? ts / tt : 0.0;
    walk.walked = 0.0;
    walk.r_shadow = 0.0;
    for (uint32_t i = 0; i < n; i++) {
        x[i] += walk.alpha * p[i] + walk.omega * r[i];
        r[i] -= walk.omega * t[i];
        walk.walked = std::max(walk.walked, std::fabs(r[i]));
        walk.r_shadow += r[i];
    }
    return !(walk.omega == 0.0 || walk.r_shadow == 0.0 || !std::isfinite(walk.r_shadow));
}

// A cycle's start over the whole chain from the residue r: p and v
// cleared, and the walk's scalars new.
Walk startChoicesWalk(size_t n, Krylov &kr, double r_max) {
    Walk walk;
    for (uint32_t i = 0; i < n; i++) {
        kr.p[i] = 0.0;
        kr.v[i] = 0.0;
        walk.r_shadow += kr.r[i];
    }
    walk.walked = r_max;
    return walk;
}

// The expected choices from menu 0 of a chain whose every menu is in one
// part that reaches an ending, by BiCGSTAB on (I - Q) t = 1 with at most
// passes products; nullopt when the residue (its largest size, which bounds
// the error of t at menu 0 relative to it) is not within the tolerance by
// then. Where no figure by menu is asked for, this is all the chain needs.
// The shadow residue is the first residue, 1 at every menu, as BiCGSTAB
// has it: with every menu in the first, nothing breaks down at once.
std::optional<double> solveChoices(const ChainGraph &g, size_t passes) {
    size_t n = countMenus(g);
    std::vector<double> x(n, 0.0);
    Krylov kr;
    kr.r.assign(n, 1.0);
    kr.p.assign(n, 0.0);
    kr.v.assign(n, 0.0);
    kr.t.assign(n, 0.0);
    std::vector<double> &r = kr.r;
    double r_max = 1.0;
    while (r_max > tolerance && passes >= 3) {
        Walk walk = startChoicesWalk(n, kr, r_max);
        while (walk.walked > tolerance && passes >= 3) {
            passes -= 2;
            if (!stepChoices(g, x, kr, walk)) {
                break;
            }
        }
        passes -= 1;
        double before = r_max;
        r_max = 0.0;
        applyColumns(g, x, r, [&](uint32_t i, double y) {
            r[i] = 1.0 - y;
            r_max = std::max(r_max, std::fabs(r[i]));
        });
        if (!(r_max < before)) {
            break; // no nearer: more of the same would not be
        }
    }
    if (!(r_max <= tolerance) || !std::isfinite(x[0])) {
        return std::nullopt;
    }
    return x[0];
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
