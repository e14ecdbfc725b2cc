// The longest ways to each ending on the explorer's graph of menus: the
// most choices a reader can make and still come to that ending without
// going round a loop, or no bound when a loop lies on a way to it.
#pragma once

#include "check/explore_odds.hpp"

#include <cstdint>
#include <vector>

// For each ending, by index: the most choices on a way from menu 0 to it,
// or -1 when a way to it passes a menu that a reader can come back to (a
// loop: the way can be as long as a reader likes).
std::vector<int64_t> findLongestWays(const ChainGraph &graph);
