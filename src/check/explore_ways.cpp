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

// Tarjan's strongly connected parts, without recursion: marks the menus
// that lie on a loop.
std::vector<uint8_t> findLoopMenus(const ChainGraph &g) {
    size_t n = countMenus(g);
    std::vector<uint32_t> index(n, none);
    std::vector<uint32_t> low(n, 0);
    std::vector<uint8_t> on_stack(n, 0);
    std::vector<uint8_t> loop(n, 0);
    std::vector<uint32_t> stack;
    struct Visit {
        uint32_t menu;
        uint32_t edge; // the next edge to follow
    };
    std::vector<Visit> calls;
    uint32_t counter = 0;
    for (uint32_t root = 0; root < n; root++) {
        if (index[root] != none) {
            continue;
        }
        calls.push_back({root, g.first[root]});
        index[root] = low[root] = counter++;
        stack.push_back(root);
        on_stack[root] = 1;
        while (!calls.empty()) {
            Visit &visit = calls.back();
            uint32_t v = visit.menu;
            if (visit.edge < g.first[v + 1]) {
                uint32_t w = edgeTo(g, visit.edge++);
                if (!isMenu(g, w)) {
                    continue;
                }
                if (w == v) {
                    loop[v] = 1;
                } else if (index[w] == none) {
                    index[w] = low[w] = counter++;
                    stack.push_back(w);
                    on_stack[w] = 1;
                    calls.push_back({w, g.first[w]});
                } else if (on_stack[w] != 0) {
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            calls.pop_back();
            if (!calls.empty()) {
                uint32_t parent = calls.back().menu;
                low[parent] = std::min(low[parent], low[v]);
            }
            if (low[v] != index[v]) {
                continue;
            }
            // v roots a part: more than one menu in it makes each a loop.
            size_t top = stack.size();
            while (stack[top - 1] != v) {
                top -= 1;
            }
            bool several = stack.size() - top + 1 > 1;
            for (size_t k = top - 1; k < stack.size(); k++) {
                on_stack[stack[k]] = 0;
                loop[stack[k]] |= several ? 1 : 0;
            }
            stack.resize(top - 1);
        }
    }
    return loop;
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
    std::vector<uint32_t> queue;
    for (uint32_t i = 0; i < n; i++) {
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
    // Longest ways by Kahn's order over the untainted menus.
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
    std::vector<uint8_t> unbounded(g.endings, 0);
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
    for (uint32_t v = 0; v < n; v++) {
        for (uint32_t e = g.first[v]; tainted[v] != 0 && e < g.first[v + 1]; e++) {
            uint32_t w = edgeTo(g, e);
            if (!isMenu(g, w)) {
                unbounded[w & ~g.ending_bit] = 1;
            }
        }
    }
    for (size_t k = 0; k < g.endings; k++) {
        longest[k] = unbounded[k] != 0 ? -1 : longest[k];
    }
    return longest;
}
