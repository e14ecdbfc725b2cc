// A menu on a loop (in a strongly connected part of more than one menu,
// or with an option back to itself) taints every menu after it: a way to
// an ending through a tainted menu can be made as long as a reader likes.
// The untainted menus form a graph without loops, whose only ways in come
// from untainted menus, so their longest ways from menu 0 are found in
// one pass in topological order.
#include "check/explore_ways.hpp"

#include <algorithm>

namespace {

constexpr uint32_t none = UINT32_MAX;

size_t countMenus(const ChainGraph &g) {
    return g.first.empty() ? 0 : g.first.size() - 1;
}

uint32_t edgeTo(const ChainGraph &g, uint32_t e) {
    return (*g.edges)[e];
}

bool isMenu(const ChainGraph &g, uint32_t to) {
    return (to & g.ending_bit) == 0;
}

// Tarjan's strongly connected parts, without recursion: the walk's state.
struct Parts {
    std::vector<uint32_t> index;
    std::vector<uint32_t> low;
    std::vector<uint8_t> on_stack;
    std::vector<uint8_t> loop; // the menus that lie on a loop
    std::vector<uint32_t> stack;
    struct Visit {
        uint32_t menu;
        uint32_t edge; // the next edge to follow
    };
    std::vector<Visit> calls;
    uint32_t counter = 0;
};

void enterMenu(Parts &p, const ChainGraph &g, uint32_t v) {
    p.index[v] = p.low[v] = p.counter++;
    p.stack.push_back(v);
    p.on_stack[v] = 1;
    p.calls.push_back({v, g.first[v]});
}

// Follows the next edge of the menu being visited.
void followEdge(Parts &p, const ChainGraph &g, Parts::Visit &visit) {
    uint32_t v = visit.menu;
    uint32_t w = edgeTo(g, visit.edge++);
    if (!isMenu(g, w)) {
        return;
    }
    if (w == v) {
        p.loop[v] = 1;
    } else if (p.index[w] == none) {
        enterMenu(p, g, w); // visit is no longer valid
    } else if (p.on_stack[w] != 0) {
        p.low[v] = std::min(p.low[v], p.index[w]);
    }
}

// Leaves menu v once its edges are followed; a part it roots is taken off
// the stack, and more than one menu in it makes each a loop.
void leaveMenu(Parts &p, uint32_t v) {
    p.calls.pop_back();
    if (!p.calls.empty()) {
        uint32_t parent = p.calls.back().menu;
        p.low[parent] = std::min(p.low[parent], p.low[v]);
    }
    if (p.low[v] != p.index[v]) {
        return;
    }
    size_t top = p.stack.size();
    while (p.stack[top - 1] != v) {
        top -= 1;
    }
    bool several = p.stack.size() - top + 1 > 1;
    for (size_t k = top - 1; k < p.stack.size(); k++) {
        p.on_stack[p.stack[k]] = 0;
        p.loop[p.stack[k]] |= several ? 1 : 0;
    }
    p.stack.resize(top - 1);
}

// Marks the menus that lie on a loop.
std::vector<uint8_t> findLoopMenus(const ChainGraph &g) {
    size_t n = countMenus(g);
    Parts p;
    p.index.assign(n, none);
    p.low.assign(n, 0);
    p.on_stack.assign(n, 0);
    p.loop.assign(n, 0);
    for (uint32_t root = 0; root < n; root++) {
        if (p.index[root] != none) {
            continue;
        }
        enterMenu(p, g, root);
        while (!p.calls.empty()) {
            Parts::Visit &visit = p.calls.back();
            if (visit.edge < g.first[visit.menu + 1]) {
                followEdge(p, g, visit);
            } else {
                leaveMenu(p, visit.menu);
            }
        }
    }
    return p.loop;
}

// Taints every menu after a tainted one.
void taintAfter(const ChainGraph &g, std::vector<uint8_t> &tainted) {
    std::vector<uint32_t> queue;
    for (uint32_t i = 0; i < tainted.size(); i++) {
        if (tainted[i] != 0) {
            queue.push_back(i);
        }
    }
    while (!queue.empty()) {
        uint32_t v = queue.back();
        queue.pop_back();
        for (uint32_t e = g.first[v]; e < g.first[v + 1]; e++) {
            uint32_t w = edgeTo(g, e);
            if (isMenu(g, w) && tainted[w] == 0) {
                tainted[w] = 1;
                queue.push_back(w);
            }
        }
    }
}

// The longest ways from menu 0 to each ending through untainted menus, by
// Kahn's order over them, into longest.
void findLongestUntainted(const ChainGraph &g, const std::vector<uint8_t> &tainted,
                          std::vector<int64_t> &longest) {
    size_t n = countMenus(g);
    std::vector<uint32_t> waiting(n, 0);
    for (uint32_t v = 0; v < n; v++) {
        for (uint32_t e = g.first[v]; tainted[v] == 0 && e < g.first[v + 1]; e++) {
            uint32_t w = edgeTo(g, e);
            if (isMenu(g, w)) {
                waiting[w] += 1;
            }
        }
    }
    std::vector<int64_t> depth(n, -1);
    std::vector<uint32_t> queue;
    if (tainted[0] == 0) {
        depth[0] = 0;
        queue.push_back(0);
    }
    while (!queue.empty()) {
        uint32_t v = queue.back();
        queue.pop_back();
        for (uint32_t e = g.first[v]; e < g.first[v + 1]; e++) {
            uint32_t w = edgeTo(g, e);
            if (!isMenu(g, w)) {
                int64_t &best = longest[w & ~g.ending_bit];
                best = std::max(best, depth[v] + 1);
                continue;
            }
            depth[w] = std::max(depth[w], depth[v] + 1);
            if (--waiting[w] == 0) {
                queue.push_back(w);
            }
        }
    }
}

} // namespace

std::vector<int64_t> findLongestWays(const ChainGraph &g) {
    size_t n = countMenus(g);
    std::vector<int64_t> longest(g.endings, -1);
    if (n == 0) {
        std::fill(longest.begin(), longest.end(), 0); // ended before any menu
        return longest;
    }
    std::vector<uint8_t> tainted = findLoopMenus(g);
    taintAfter(g, tainted);
    findLongestUntainted(g, tainted, longest);
    // An ending a tainted menu leads to has no bound.
    for (uint32_t v = 0; v < n; v++) {
        for (uint32_t e = g.first[v]; tainted[v] != 0 && e < g.first[v + 1]; e++) {
            uint32_t w = edgeTo(g, e);
            if (!isMenu(g, w)) {
                longest[w & ~g.ending_bit] = -1;
            }
        }
    }
    return longest;
}
