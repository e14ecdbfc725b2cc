// Pearce's one-array form of Tarjan's search, without recursion: a menu's
// number is its place in the search while it is open and its part's once
// the part is closed, so the search holds one number a menu besides its
// stacks. Parts are numbered down from the top as they close, so that the
// first closed (one no other part follows) has the largest number, then
// counted from 0 in the other direction: a part's number is its place in
// topological order.
#include "check/explore_parts.hpp"

namespace chain {

Parts findParts(const ChainGraph &g, const std::vector<uint8_t> &held) {
    size_t n = countMenus(g);
    std::vector<uint32_t> number(n, 0); // 0: not met yet
    constexpr uint32_t top = none - 1;
    uint32_t next = 1;
    uint32_t closed = 0;
    struct Visit {
        uint32_t menu;
        uint32_t edge;
        bool root;
    };
    std::vector<Visit> calls;
    std::vector<uint32_t> open;
    auto follows = [&](uint32_t e) {
        uint32_t to = (*g.edges)[e];
        return !isEnding(g, to) && held[to] == 0 && !isCut(g, e) ? to : none;
    };
    for (uint32_t root = 0; root < n; root++) {
        if (held[root] != 0 || number[root] != 0) {
            continue;
        }
        number[root] = next++;
        calls.push_back({root, g.first[root], true});
        while (!calls.empty()) {
            Visit &visit = calls.back();
            uint32_t v = visit.menu;
            if (visit.edge < g.first[v + 1]) {
                uint32_t w = follows(visit.edge++);
                if (w == none) {
                    continue;
                }
                if (number[w] == 0) {
                    number[w] = next++;
                    calls.push_back({w, g.first[w], true});
                } else if (number[w] < number[v]) {
                    number[v] = number[w];
                    visit.root = false;
                }
                continue;
            }
            bool root_of_part = visit.root;
            calls.pop_back();
            if (root_of_part) {
                next -= 1;
                uint32_t id = top - closed;
                while (!open.empty() && number[v] <= number[open.back()]) {
                    number[open.back()] = id;
                    open.pop_back();
                    next -= 1;
                }
                number[v] = id;
                closed += 1;
            } else {
                open.push_back(v);
            }
            if (!calls.empty() && number[v] < number[calls.back().menu]) {
                number[calls.back().menu] = number[v];
                calls.back().root = false;
            }
        }
    }
    Parts parts;
    parts.start.assign(closed + 1, 0);
    for (size_t i = 0; i < n; i++) {
        if (held[i] == 0) {
            number[i] = number[i] - (top - closed + 1); // the first part is one no other leads to
            parts.start[number[i] + 1] += 1;
        } else {
            number[i] = none;
        }
    }
    for (size_t k = 0; k < closed; k++) {
        parts.start[k + 1] += parts.start[k];
    }
    parts.order.resize(parts.start[closed]);
    std::vector<uint32_t> fill(parts.start.begin(), parts.start.end() - 1);
    for (size_t i = 0; i < n; i++) {
        if (number[i] != none) {
            parts.order[fill[number[i]]++] = static_cast<uint32_t>(i);
        }
    }
    parts.part = std::move(number);
    parts.moves.assign(closed, 0);
    parts.whole = closed == 1 && parts.order.size() == n;
    if (parts.whole) {
        std::vector<uint32_t>().swap(parts.order);
        std::vector<uint32_t>().swap(parts.part);
    }
    return parts;
}

} // namespace chain
