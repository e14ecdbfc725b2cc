// Pearce's one-array form of Tarjan's search, without recursion: a menu's
// number is its place in the search while it is open and its part's once
// the part is closed, so the search holds one number a menu besides its
// stacks. Parts are numbered down from the top as they close, so that the
// first closed (one no other part follows) has the largest number, then
// counted from 0 in the other direction: a part's number is its place in
// topological order.
#include "check/explore_parts.hpp"

#include <utility>

namespace chain {

namespace {

constexpr uint32_t top = none - 1; // the number of the first part closed

// A menu being searched, with the next of its edges to follow.
struct Visit {
    uint32_t menu;
    uint32_t edge;
    bool root;
};

// The search's state: each menu's number (0: not met yet), the menus whose
// edges are being followed, and those searched whose part is still open.
struct Search {
    std::vector<uint32_t> number;
    std::vector<Visit> calls;
    std::vector<uint32_t> open;
    uint32_t next = 1;
    uint32_t closed = 0;
};

// The menu edge e leads to within the search, or none for an ending, a
// held menu or a cut edge.
uint32_t follows(const ChainGraph &g, const std::vector<uint8_t> &held, uint32_t e) {
    uint32_t to = (*g.edges)[e];
    return !isEnding(g, to) && held[to] == 0 && !isCut(g, e) ? to : none;
}

// Ends the search of menu v (just taken off the calls): closes its part
// when it is the part's root, else leaves it open, and hands its number to
// the menu that led here.
void finishMenu(Search &s, uint32_t v, bool root_of_part) {
    std::vector<uint32_t> &number = s.number;
    if (root_of_part) {
        s.next -= 1;
        uint32_t id = top - s.closed;
        while (!s.open.empty() && number[v] <= number[s.open.back()]) {
            number[s.open.back()] = id;
            s.open.pop_back();
            s.next -= 1;
        }
        number[v] = id;
        s.closed += 1;
    } else {
        s.open.push_back(v);
    }
    if (!s.calls.empty() && number[v] < number[s.calls.back().menu]) {
        number[s.calls.back().menu] = number[v];
        s.calls.back().root = false;
    }
}

// Searches every menu reached from root not met before, closing each part
// found.
void searchFrom(const ChainGraph &g, const std::vector<uint8_t> &held, Search &s, uint32_t root) {
    std::vector<uint32_t> &number = s.number;
    number[root] = s.next++;
    s.calls.push_back({root, g.first[root], true});
    while (!s.calls.empty()) {
        Visit &visit = s.calls.back();
        uint32_t v = visit.menu;
        if (visit.edge < g.first[v + 1]) {
            uint32_t w = follows(g, held, visit.edge++);
            if (w == none) {
                continue;
            }
            if (number[w] == 0) {
                number[w] = s.next++;
                s.calls.push_back({w, g.first[w], true});
            } else if (number[w] < number[v]) {
                number[v] = number[w];
                visit.root = false;
            }
            continue;
        }
        bool root_of_part = visit.root;
        s.calls.pop_back();
        finishMenu(s, v, root_of_part);
    }
}

// Parts from the search's closed numbers: each menu's part counted from 0
// in topological order (none when held), and the menus grouped by part.
Parts gatherParts(std::vector<uint32_t> number, const std::vector<uint8_t> &held, uint32_t closed) {
    size_t n = number.size();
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
    return parts;
}

} // namespace

Parts findParts(const ChainGraph &g, const std::vector<uint8_t> &held) {
    size_t n = countMenus(g);
    Search s;
    s.number.assign(n, 0);
    for (uint32_t root = 0; root < n; root++) {
        if (held[root] == 0 && s.number[root] == 0) {
            searchFrom(g, held, s, root);
        }
    }
    uint32_t closed = s.closed;
    Parts parts = gatherParts(std::move(s.number), held, closed);
    parts.moves.assign(closed, 0);
    parts.whole = closed == 1 && parts.order.size() == n;
    if (parts.whole) {
        std::vector<uint32_t>().swap(parts.order);
        std::vector<uint32_t>().swap(parts.part);
    }
    return parts;
}

} // namespace chain
