// The strongly connected parts of the explorer's graph of menus, for the
// chain's solve: every menu of a part can be reached from every other, and
// the parts are numbered in topological order, each after every part with
// a move into it, so that solving them in that order hands each the
// readers arriving from outside it whole.
#pragma once

#include "check/explore_odds.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace chain {

constexpr uint32_t none = UINT32_MAX; // no part: a held menu

// The graph's menus; a menu's options; whether edge e is cut; whether an
// edge's target is an ending.
inline size_t countMenus(const ChainGraph &g) {
    return g.first.empty() ? 0 : g.first.size() - 1;
}

inline uint32_t countOptions(const ChainGraph &g, size_t i) {
    return g.first[i + 1] - g.first[i];
}

inline bool isCut(const ChainGraph &g, uint32_t e) {
    return g.cut != nullptr && (*g.cut)[e] != 0;
}

inline bool isEnding(const ChainGraph &g, uint32_t to) {
    return (to & g.ending_bit) != 0;
}

// The strongly connected parts of the moves between the menus that are
// not held (cut edges and held menus take no part), in topological order.
// When one part holds every menu, order and part are left empty: the
// common case of a game whose every menu can be come back to is solved
// without either (their room is the solve's).
struct Parts {
    std::vector<uint32_t> order; // the menus, part by part, each part's in ascending order
    std::vector<uint32_t> start; // part k is order[start[k], start[k + 1])
    std::vector<uint32_t> part;  // by menu: its part, or none when held
    std::vector<uint8_t> moves;  // by part: whether a reader there moves on (see markMoving)
    bool whole = false;
    size_t count() const {
        return start.empty() ? 0 : start.size() - 1;
    }
};

// The menu at a place of Parts::order; the part of a menu (none when held).
inline uint32_t menuAt(const Parts &parts, uint32_t place) {
    return parts.whole ? place : parts.order[place];
}

inline uint32_t partOf(const Parts &parts, uint32_t menu) {
    return parts.whole ? 0 : parts.part[menu];
}

// Returns the place of a menu of part k among the part's menus, from 0.
inline uint32_t placeInPart(const Parts &parts, uint32_t k, uint32_t menu) {
    if (parts.whole) {
        return menu;
    }
    const uint32_t *members = parts.order.data() + parts.start[k];
    const uint32_t *end = parts.order.data() + parts.start[k + 1];
    return static_cast<uint32_t>(std::lower_bound(members, end, menu) - members);
}

// Returns the parts of the moves between the menus that are not held
// (held[menu] != 0), with no part moving yet (see markMoving).
Parts findParts(const ChainGraph &g, const std::vector<uint8_t> &held);

// Marks the parts from which a reader can come to a target (target(edge,
// to) says whether taking that edge is one), the last parts first.
template <typename Target> void markMoving(const ChainGraph &g, Parts &parts, Target target) {
    for (size_t k = parts.count(); k-- > 0;) {
        bool moves = false;
        for (uint32_t p = parts.start[k]; p < parts.start[k + 1] && !moves; p++) {
            uint32_t i = menuAt(parts, p);
            for (uint32_t e = g.first[i]; e < g.first[i + 1] && !moves; e++) {
                uint32_t to = (*g.edges)[e];
                uint32_t next = isEnding(g, to) || isCut(g, e) ? none : partOf(parts, to);
                moves = target(e, to) || (next != none && next != k && parts.moves[next] != 0);
            }
        }
        parts.moves[k] = moves ? 1 : 0;
    }
}

inline bool movesOn(const Parts &parts, uint32_t menu) {
    return partOf(parts, menu) != none && parts.moves[partOf(parts, menu)] != 0;
}

} // namespace chain
