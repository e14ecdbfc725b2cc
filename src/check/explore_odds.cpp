// The chain is solved in two steps. The expected visits of each menu, a
// row x with x (I - Q) = start, are first found by BiCGSTAB, which copes
// with readers who go round a loop a thousand times; then what that
// answer leaves of start (the residue, of either sign) is pushed on: every
// menu's residue is added to its visits and handed, split evenly, to the
// menus and endings its options lead to. The residue left in all menus
// bounds the error of every chance, so pushing stops when it is below the
// tolerance. A menu whose options lead back to itself takes its own share
// at once (a geometric series). Menus from which no ending can be reached
// are found first and absorb what reaches them as never ending, so the
// expected visits stay finite. Both steps have a bound of passes over the
// chain, so a solve's work grows with the menus and options, never with how
// stiff the chain is (gates that send readers back to the start make it so
// that a reader needs 2^N tries); a residue left above the promised bound
// is said, not hidden, as the solve not being settled.
#include "check/explore_odds.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace {

constexpr double tolerance = 1e-13;
constexpr double promised = 1e-9; // the error a settled chance is within
// A solve's bound of passes over the chain: enough that a small game's
// slowly mixing loops settle, few enough that a pass-count times the
// options stays about 4e8 (a second or so) over all the solves of a report
// once the game is large.
constexpr double most_work = 4e8;
constexpr size_t fewest_passes = 2000;

size_t mostPasses(const ChainGraph &g, size_t solves) {
    double options = static_cast<double>(g.first.empty() ? 0 : g.first.back()) + 1.0;
    return std::max(fewest_passes,
                    static_cast<size_t>(most_work / options / static_cast<double>(solves + 1)));
}

size_t countMenus(const ChainGraph &g) {
    return g.first.empty() ? 0 : g.first.size() - 1;
}

// The menus that lead to each menu, in one array: menu i's are
// from[end[i - 1] (0 for the first), end[i]).
struct ReverseEdges {
    std::vector<uint32_t> end;
    std::vector<uint32_t> from;
};

ReverseEdges reverseEdges(const ChainGraph &g) {
    size_t n = countMenus(g);
    ReverseEdges back;
    back.end.assign(n + 1, 0); // counted one place on, then placed
    for (size_t i = 0; i < n; i++) {
        for (uint32_t e = g.first[i]; e < g.first[i + 1]; e++) {
            uint32_t to = (*g.edges)[e];
            if ((to & g.ending_bit) == 0) {
                back.end[to + 1] += 1;
            }
        }
    }
    for (size_t i = 0; i < n; i++) {
        back.end[i + 1] += back.end[i];
    }
    back.from.resize(back.end[n]);
    for (size_t i = 0; i < n; i++) {
        for (uint32_t e = g.first[i]; e < g.first[i + 1]; e++) {
            uint32_t to = (*g.edges)[e];
            if ((to & g.ending_bit) == 0) {
                back.from[back.end[to]++] = static_cast<uint32_t>(i);
            }
        }
    }
    back.end.pop_back();
    return back;
}

// Marks every menu from which one in queue (marked already) can be reached.
void markBack(const ReverseEdges &back, std::vector<uint8_t> &marked,
              std::vector<uint32_t> &queue) {
    while (!queue.empty()) {
        uint32_t id = queue.back();
        queue.pop_back();
        for (uint32_t k = id == 0 ? 0 : back.end[id - 1]; k < back.end[id]; k++) {
            if (marked[back.from[k]] == 0) {
                marked[back.from[k]] = 1;
                queue.push_back(back.from[k]);
            }
        }
    }
}

// The menus from which an ending can be reached, by a walk back from the
// menus with an option that ends the game.
std::vector<uint8_t> findLiveMenus(const ChainGraph &g, const ReverseEdges &back) {
    size_t n = countMenus(g);
    std::vector<uint8_t> live(n, 0);
    std::vector<uint32_t> queue;
    for (size_t i = 0; i < n; i++) {
        for (uint32_t e = g.first[i]; e < g.first[i + 1] && live[i] == 0; e++) {
            if (((*g.edges)[e] & g.ending_bit) != 0) {
                live[i] = 1;
                queue.push_back(static_cast<uint32_t>(i));
            }
        }
    }
    markBack(back, live, queue);
    return live;
}

bool isCut(const ChainGraph &g, uint32_t e) {
    return g.cut != nullptr && (*g.cut)[e] != 0;
}

// The share of menu i's readers that its options send back to it.
double selfShare(const ChainGraph &g, size_t i) {
    uint32_t back = 0;
    for (uint32_t e = g.first[i]; e < g.first[i + 1]; e++) {
        back += (*g.edges)[e] == i && !isCut(g, e) ? 1 : 0;
    }
    return static_cast<double>(back) / static_cast<double>(g.first[i + 1] - g.first[i]);
}

// y = x (I - Q) over the live menus, Q the chain's moves between them:
// what a row of expected visits x gives back as the readers starting there.
// The loop the solve spends its time in: the test for cut edges is made
// once, not per edge, when no edge is cut.
template <bool with_cuts>
void applyChainWith(const ChainGraph &g, const std::vector<uint8_t> &live,
                    const std::vector<double> &x, std::vector<double> &y) {
    size_t n = countMenus(g);
    y = x;
    const uint32_t *first = g.first.data();
    const uint8_t *alive = live.data();
    const double *from = x.data();
    double *into = y.data();
    const uint32_t ending_bit = g.ending_bit;
    for (size_t i = 0; i < n; i++) {
        if (alive[i] == 0 || from[i] == 0.0) {
            continue;
        }
        double share = from[i] / static_cast<double>(first[i + 1] - first[i]);
        for (uint32_t e = first[i]; e < first[i + 1]; e++) {
            uint32_t to = (*g.edges)[e];
            if ((to & ending_bit) == 0 && alive[to] != 0 && (!with_cuts || (*g.cut)[e] == 0)) {
                into[to] -= share;
            }
        }
    }
}

void applyChain(const ChainGraph &g, const std::vector<uint8_t> &live, const std::vector<double> &x,
                std::vector<double> &y) {
    if (g.cut != nullptr) {
        applyChainWith<true>(g, live, x, y);
    } else {
        applyChainWith<false>(g, live, x, y);
    }
}

double sumAbs(const std::vector<double> &a) {
    double sum = 0.0;
    for (double v : a) {
        sum += std::fabs(v);
    }
    return sum;
}

// Any shadow residue not orthogonal to the first will do; one that is not
// it keeps a start at a single menu from breaking down at once. Made
// anew where needed rather than kept: the solve's vectors are its memory.
double shadowAt(size_t i) {
    double golden = static_cast<double>(i) * 0.6180339887498949;
    return 1.0 + (golden - std::floor(golden));
}

double dotShadow(const std::vector<double> &a) {
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); i++) {
        sum += shadowAt(i) * a[i];
    }
    return sum;
}

// Solves x (I - Q) = b exactly, in one pass over the menus in an order
// where each comes after every live menu that leads to it (a move back to
// itself is a geometric series), when there is such an order: a chain
// without a loop, as deeply nested menus make, where BiCGSTAB would take as
// many steps as the chain is long. False, with x as it was, when the live
// menus hold a loop.
bool solveInOrder(const ChainGraph &g, const std::vector<uint8_t> &live,
                  const std::vector<double> &b, std::vector<double> &x) {
    size_t n = countMenus(g);
    auto moves = [&](size_t i, uint32_t e) {
        uint32_t to = (*g.edges)[e];
        return (to & g.ending_bit) == 0 && to != i && live[to] != 0 && !isCut(g, e);
    };
    std::vector<uint32_t> waiting(n, 0); // moves into each menu not yet solved
    for (size_t i = 0; i < n; i++) {
        for (uint32_t e = g.first[i]; live[i] != 0 && e < g.first[i + 1]; e++) {
            if (moves(i, e)) {
                waiting[(*g.edges)[e]] += 1;
            }
        }
    }
    std::vector<double> solved(b);
    std::vector<uint32_t> ready;
    size_t live_count = 0;
    for (size_t i = 0; i < n; i++) {
        live_count += live[i] != 0 ? 1 : 0;
        if (live[i] != 0 && waiting[i] == 0) {
            ready.push_back(static_cast<uint32_t>(i));
        }
    }
    size_t done = 0;
    while (!ready.empty()) {
        uint32_t i = ready.back();
        ready.pop_back();
        done += 1;
        solved[i] /= 1.0 - selfShare(g, i);
        double share = solved[i] / static_cast<double>(g.first[i + 1] - g.first[i]);
        for (uint32_t e = g.first[i]; e < g.first[i + 1]; e++) {
            if (moves(i, e)) {
                uint32_t to = (*g.edges)[e];
                solved[to] += share;
                if (--waiting[to] == 0) {
                    ready.push_back(to);
                }
            }
        }
    }
    if (done != live_count) {
        return false;
    }
    x = std::move(solved);
    return true;
}

// Solves x (I - Q) = b by BiCGSTAB, from x as given: a slowly mixing chain
// (readers going round a loop a thousand times) takes a few hundred
// products where sweeps take a hundred thousand. Stops at a residue of
// tolerance, at a breakdown, or after a bound of steps; the caller checks.
// b is taken to hold the residue, and the step's s shares it with r (r is
// not read once s is made), so the solve holds five vectors, not seven;
// the sums a step needs of r are made in the pass that makes it.
void solveRows(const ChainGraph &g, const std::vector<uint8_t> &live, std::vector<double> b,
               std::vector<double> &x, size_t passes) {
    if (solveInOrder(g, live, b, x)) {
        return;
    }
    size_t n = countMenus(g);
    std::vector<double> t;
    applyChain(g, live, x, t);
    std::vector<double> &r = b;
    double r_abs = 0.0;
    double r_shadow = 0.0;
    for (size_t i = 0; i < n; i++) {
        r[i] = b[i] - t[i];
        r_abs += std::fabs(r[i]);
        r_shadow += shadowAt(i) * r[i];
    }
    std::vector<double> p(n, 0.0);
    std::vector<double> v(n, 0.0);
    double rho = 1.0;
    double alpha = 1.0;
    double omega = 1.0;
    size_t steps = passes / 2; // a step makes two products
    for (size_t step = 0; step < steps && r_abs > tolerance; step++) {
        double next_rho = r_shadow;
        if (next_rho == 0.0 || omega == 0.0 || !std::isfinite(next_rho)) {
            return;
        }
        double beta = (next_rho / rho) * (alpha / omega);
        rho = next_rho;
        for (size_t i = 0; i < n; i++) {
            p[i] = r[i] + beta * (p[i] - omega * v[i]);
        }
        applyChain(g, live, p, v);
        double along = dotShadow(v);
        if (along == 0.0) {
            return;
        }
        alpha = rho / along;
        std::vector<double> &s = r;
        for (size_t i = 0; i < n; i++) {
            s[i] = r[i] - alpha * v[i];
        }
        applyChain(g, live, s, t);
        double tt = 0.0;
        double ts = 0.0;
        for (size_t i = 0; i < n; i++) {
            tt += t[i] * t[i];
            ts += t[i] * s[i];
        }
        omega = tt > 0.0 ? ts / tt : 0.0;
        r_abs = 0.0;
        r_shadow = 0.0;
        for (size_t i = 0; i < n; i++) {
            x[i] += alpha * p[i] + omega * s[i];
            r[i] = s[i] - omega * t[i];
            r_abs += std::fabs(r[i]);
            r_shadow += shadowAt(i) * r[i];
        }
    }
}

// Expected visits and the chance of each ending, pushed forward from a
// guess of the visits: the residue is what the guess leaves of start, of
// either sign, and pushing it on keeps every chance within the residue
// left of its value. Returns whether that residue came within the
// promised bound of every chance.
bool pushForward(const ChainGraph &g, const std::vector<uint8_t> &live,
                 const std::vector<double> &guess, const std::vector<double> &start,
                 ChainOdds &odds, size_t passes) {
    size_t n = countMenus(g);
    std::vector<double> residue;
    applyChain(g, live, guess, residue);
    for (size_t i = 0; i < n; i++) {
        residue[i] = live[i] != 0 ? start[i] - residue[i] : 0.0;
    }
    odds.visits = guess;
    // What the guess itself sends to each ending and to the trapped menus.
    for (size_t i = 0; i < n; i++) {
        if (live[i] == 0 || guess[i] == 0.0) {
            continue;
        }
        double share = guess[i] / static_cast<double>(g.first[i + 1] - g.first[i]);
        for (uint32_t e = g.first[i]; e < g.first[i + 1]; e++) {
            uint32_t to = (*g.edges)[e];
            if (isCut(g, e)) {
                odds.taken += share;
            } else if ((to & g.ending_bit) != 0) {
                odds.ending[to & ~g.ending_bit] += share;
            } else if (live[to] == 0) {
                odds.visits[to] += share;
                odds.never += share;
            }
        }
    }
    if (live[0] == 0) {
        odds.visits[0] += 1.0;
        odds.never += 1.0;
    }
    size_t sweeps = passes;
    for (size_t sweep = 0; sweep < sweeps && sumAbs(residue) > tolerance; sweep++) {
        for (size_t i = 0; i < n; i++) {
            if (residue[i] == 0.0) {
                continue;
            }
            double moved = residue[i] / (1.0 - selfShare(g, i)); // every return to i included
            residue[i] = 0.0;
            odds.visits[i] += moved;
            double share = moved / static_cast<double>(g.first[i + 1] - g.first[i]);
            for (uint32_t e = g.first[i]; e < g.first[i + 1]; e++) {
                uint32_t to = (*g.edges)[e];
                if (isCut(g, e)) {
                    odds.taken += share;
                } else if ((to & g.ending_bit) != 0) {
                    odds.ending[to & ~g.ending_bit] += share;
                } else if (live[to] == 0) {
                    odds.visits[to] += share;
                    odds.never += share;
                } else if (to != i) {
                    residue[to] += share;
                }
            }
        }
    }
    double left = sumAbs(residue);
    return std::isfinite(left) && left <= promised;
}

} // namespace

ChainOdds solveChain(const ChainGraph &g) {
    ChainOdds odds;
    odds.ending.assign(g.endings, 0.0);
    size_t n = countMenus(g);
    if (n == 0) {
        return odds;
    }
    std::vector<uint8_t> live = findLiveMenus(g, reverseEdges(g));
    size_t passes = mostPasses(g, 1);
    // Expected visits: solved, then what the solve left over pushed on, so
    // that the residue that bounds every chance's error is below tolerance.
    auto startAtTop = [&] {
        std::vector<double> start(n, 0.0);
        start[0] = live[0] != 0 ? 1.0 : 0.0;
        return start;
    };
    std::vector<double> visits(n, 0.0);
    solveRows(g, live, startAtTop(), visits, passes);
    for (double &v : visits) {
        v = std::isfinite(v) ? v : 0.0;
    }
    std::vector<double> start = startAtTop(); // made again: the solve took the first
    odds.settled = pushForward(g, live, visits, start, odds, passes);
    if (!odds.settled) {
        return odds; // no figure is better than a wrong one
    }
    // A reader's choices, among those who come to an ending, are the visits
    // from which one followed: the visits of the visits, weighed by the
    // chance of ending at once.
    // Within the tolerance a chance can stray past its bounds.
    for (double &p : odds.ending) {
        p = std::clamp(p, 0.0, 1.0);
    }
    odds.never = std::clamp(odds.never, 0.0, 1.0);
    double ended = 0.0;
    for (double p : odds.ending) {
        ended += p;
    }
    double choices = 0.0;
    if (std::find(live.begin(), live.end(), 0) == live.end()) {
        // Every reader comes to an ending: each visit is a choice on the way.
        for (double v : odds.visits) {
            choices += v;
        }
        odds.choices = ended > 0.0 ? choices / ended : 0.0;
        return odds;
    }
    std::vector<double> later(n, 0.0);
    std::vector<double> visited(odds.visits);
    for (size_t i = 0; i < n; i++) {
        visited[i] = live[i] != 0 ? visited[i] : 0.0;
    }
    solveRows(g, live, std::move(visited), later, passes);
    for (size_t i = 0; i < n; i++) {
        if (live[i] == 0) {
            continue;
        }
        uint32_t ends = 0;
        for (uint32_t e = g.first[i]; e < g.first[i + 1]; e++) {
            ends += ((*g.edges)[e] & g.ending_bit) != 0 ? 1 : 0;
        }
        choices +=
            later[i] * static_cast<double>(ends) / static_cast<double>(g.first[i + 1] - g.first[i]);
    }
    odds.choices = ended > 0.0 ? choices / ended : 0.0;
    return odds;
}

std::vector<double> chancesOfMeeting(const ChainGraph &g,
                                     const std::vector<std::vector<uint32_t>> &sets) {
    size_t n = countMenus(g);
    std::vector<double> chances(sets.size(), 0.0);
    if (n == 0) {
        return chances;
    }
    ReverseEdges back = reverseEdges(g);
    size_t passes = mostPasses(g, sets.size()); // shared by the sets
    std::vector<double> start(n, 0.0);
    start[0] = 1.0;
    for (size_t k = 0; k < sets.size(); k++) {
        // The menus of the set absorb; so do those from which none of them
        // can be reached, which would otherwise hold readers for ever.
        std::vector<uint8_t> reaches(n, 0);
        std::vector<uint32_t> queue(sets[k].begin(), sets[k].end());
        for (uint32_t id : sets[k]) {
            reaches[id] = 1;
        }
        markBack(back, reaches, queue);
        std::vector<uint8_t> moving = reaches;
        for (uint32_t id : sets[k]) {
            moving[id] = 0;
        }
        if (moving[0] == 0) {
            chances[k] = reaches[0] != 0 ? 1.0 : 0.0;
            continue;
        }
        std::vector<double> visits(n, 0.0);
        solveRows(g, moving, start, visits, passes);
        for (double &v : visits) {
            v = std::isfinite(v) ? v : 0.0;
        }
        ChainOdds odds;
        odds.ending.assign(g.endings, 0.0);
        if (!pushForward(g, moving, visits, start, odds, passes)) {
            chances[k] = -1;
            continue;
        }
        for (uint32_t id : sets[k]) {
            chances[k] += odds.visits[id]; // the readers' first arrivals
        }
        chances[k] = std::clamp(chances[k], 0.0, 1.0);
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
    ReverseEdges back = reverseEdges(graph);
    size_t passes = mostPasses(graph, sets.size()); // shared by the sets
    std::vector<uint32_t> owner(graph.first[n]);    // the menu of each edge
    for (uint32_t i = 0; i < n; i++) {
        for (uint32_t e = graph.first[i]; e < graph.first[i + 1]; e++) {
            owner[e] = i;
        }
    }
    std::vector<uint8_t> cut(graph.first[n], 0);
    ChainGraph g = graph;
    g.cut = &cut;
    std::vector<double> start(n, 0.0);
    start[0] = 1.0;
    for (size_t k = 0; k < sets.size(); k++) {
        // Readers move while they can still come to an edge of the set.
        std::vector<uint8_t> moving(n, 0);
        std::vector<uint32_t> queue;
        for (uint32_t e : sets[k]) {
            cut[e] = 1;
            if (moving[owner[e]] == 0) {
                moving[owner[e]] = 1;
                queue.push_back(owner[e]);
            }
        }
        markBack(back, moving, queue);
        if (moving[0] != 0) {
            std::vector<double> visits(n, 0.0);
            solveRows(g, moving, start, visits, passes);
            for (double &v : visits) {
                v = std::isfinite(v) ? v : 0.0;
            }
            ChainOdds odds;
            odds.ending.assign(g.endings, 0.0);
            bool settled = pushForward(g, moving, visits, start, odds, passes);
            chances[k] = settled ? std::clamp(odds.taken, 0.0, 1.0) : -1;
        }
        for (uint32_t e : sets[k]) {
            cut[e] = 0;
        }
    }
    return chances;
}
