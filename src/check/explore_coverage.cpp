// Each menu is tallied once, when it is first reached, so an option's
// count is the number of distinct menus that show it. The menus are
// numbered in the order they are reached, so a menu's number and one is
// how many there are at least.
#include "check/explore_coverage.hpp"

void tallyShown(OptionTally &tally, uint32_t menu, uint32_t map,
                const std::vector<int32_t> &body_starts) {
    for (size_t i = 0; i < body_starts.size(); i++) {
        uint64_t key = optionKey(map, body_starts[i]);
        auto [it, added] = tally.ids.try_emplace(key, static_cast<uint32_t>(tally.keys.size()));
        if (added) {
            tally.keys.push_back(key);
            tally.states.push_back(0);
            tally.last.push_back(UINT32_MAX);
            tally.menus.emplace_back();
        }
        uint32_t id = it->second;
        if (tally.last[id] == menu) {
            continue; // the same body offered twice in one menu
        }
        tally.last[id] = menu;
        tally.states[id] += 1;
        if (!tally.whole) {
            continue;
        }
        tally.menus[id].push_back(menu);
        tally.entries += 1;
        double solved = (static_cast<double>(menu) + 1) * static_cast<double>(tally.keys.size());
        if (tally.entries > OptionTally::most_entries || solved > OptionTally::most_solved) {
            tally.whole = false;
            std::vector<std::vector<uint32_t>>(tally.menus.size()).swap(tally.menus);
        }
    }
}
