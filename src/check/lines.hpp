// The ends of option bodies in a script read as lines, for lint and the
// stuck check: the layout machine's count of .opt and .tpo lines
// (core/lines.hpp's bodyEdge), indexed once per script.
#pragma once

#include "check/game.hpp"
#include "core/directives.hpp"
#include "core/lines.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <optional>
#include <string>
#include <string_view>

// Where each option body ends, as the list machine counts .opt and .tpo
// lines while it passes over a body. Built once per script, so that finding
// the end of a body takes a lookup, not a scan: nested menus stay linear.
struct BodyEnds {
    // balance[k]: .opt lines minus .tpo lines among the lines before k.
    std::vector<int32_t> balance;
    // The .tpo lines, grouped by the balance just after each, in line order.
    std::vector<std::vector<int32_t>> tpos_by_balance;
    int32_t lowest = 0; // the balance that tpos_by_balance[0] stands for
};

inline BodyEnds indexBodies(const Script &script) {
    BodyEnds index;
    size_t n = script.lines.size();
    index.balance.resize(n + 1);
    int32_t balance = 0;
    for (size_t k = 0; k < n; k++) {
        index.balance[k] = balance;
        balance += bodyEdge(lineText(script, script.lines[k]));
        index.lowest = std::min(index.lowest, balance);
    }
    index.balance[n] = balance;
    for (size_t k = 0; k < n; k++) {
        if (index.balance[k + 1] < index.balance[k]) {
            auto slot = static_cast<size_t>(index.balance[k + 1] - index.lowest);
            if (index.tpos_by_balance.size() <= slot) {
                index.tpos_by_balance.resize(slot + 1);
            }
            index.tpos_by_balance[slot].push_back(static_cast<int32_t>(k));
        }
    }
    return index;
}

// The .tpo line that closes a body starting at line first, when it comes
// before line last; -1 when there is none. Lines change the balance by one
// at most, so the first .tpo to bring it below its value at first is that
// .tpo, and no other line does.
inline int32_t findBodyEnd(const BodyEnds &index, int32_t first, int32_t last) {
    int32_t want = index.balance[static_cast<size_t>(first)] - 1;
    auto slot = static_cast<size_t>(want - index.lowest);
    if (want < index.lowest || slot >= index.tpos_by_balance.size()) {
        return -1;
    }
    const std::vector<int32_t> &tpos = index.tpos_by_balance[slot];
    auto found = std::lower_bound(tpos.begin(), tpos.end(), first);
    return found != tpos.end() && *found < last ? *found : -1;
}
