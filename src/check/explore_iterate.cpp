// A part too large (or filling in too much) to eliminate is solved by
// BiCGSTAB, whose true residue (of either sign, recomputed at the end of
// each cycle rather than taken from the recurrence, which drifts) bounds the
// error of every chance; a part whose residue is not within the tolerance
// when its bound of passes runs out is reported as such, never as settled.
#include "check/explore_iterate.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>

namespace chain {

namespace {

constexpr double tolerance = 1e-10; // an iterated part's residue, by the readers reaching it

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

// Turns the walk to its next step: returns the step's beta, with rho moved
// on to the shadow residue's product with the residue the last step left.
double turnWalk(Walk &walk) {
    double beta = (walk.r_shadow / walk.rho) * (walk.alpha / walk.omega);
    walk.rho = walk.r_shadow;
    return beta;
}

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
    double beta = turnWalk(walk);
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
    double beta = turnWalk(walk);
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

} // namespace

double solveByIteration(const ChainGraph &g, const Parts &parts, uint32_t k,
                        std::vector<double> &visits, Krylov &kr, size_t &passes) {
    makeKrylov(kr, countMenus(g));
    std::vector<double> &x = visits;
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

} // namespace chain
