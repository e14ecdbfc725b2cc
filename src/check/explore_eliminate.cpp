// A small part is solved exactly, menu by menu (Grassmann, Taksar and
// Heyman): a menu's way out is the sum of its moves to the others, never
// one less the moves back, so no difference of near numbers loses the
// chances of a chain where a reader needs 2^N tries. The cheapest menus go
// first, and a part whose elimination fills in past its bound of work gives
// up, leaving the readers it was handed as they were.
#include "check/explore_eliminate.hpp"

#include <algorithm>
#include <cstddef>
#include <queue>
#include <utility>

namespace chain {

namespace {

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

} // namespace

bool solveByElimination(const ChainGraph &g, const Parts &parts, uint32_t k,
                        std::vector<double> &visits, double &work_left) {
    size_t m = parts.start[k + 1] - parts.start[k];
    LocalChain chain = makeLocalChain(g, parts, k);
    std::vector<double> arrived(m);
    double edges = 0;
    for (uint32_t l = 0; l < m; l++) {
        arrived[l] = visits[menuAt(parts, parts.start[k] + l)];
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
        visits[menuAt(parts, parts.start[k] + l)] = x[l];
    }
    return true;
}

} // namespace chain
