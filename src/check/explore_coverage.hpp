// How often the explorer's menus show each option: counted for every
// option, and, while the game is small enough, the menus themselves, from
// which the chance that a reader meets the option is solved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

struct OptionTally {
    // Entries of the lists of menus beyond which they are dropped: a
    // chance costs a solve of the chain per option, worth it only on
    // games of a size where that is quick.
    static constexpr size_t most_entries = 200000;
    // The most menus times options for which the chances are solved: the
    // lists are dropped as soon as the menus met so far times the options
    // pass it, since both only grow.
    static constexpr double most_solved = 4e6;
    std::unordered_map<uint64_t, uint32_t> ids; // by optionKey
    std::vector<uint64_t> keys;                 // by option
    std::vector<uint32_t> states;               // by option: the menus that show it
    std::vector<uint32_t> last;                 // by option: the last menu tallied
    std::vector<std::vector<uint32_t>> menus;   // by option, while whole
    size_t entries = 0;
    bool whole = true;
};

// An option, by its map and where its body starts in the map's text.
constexpr uint64_t optionKey(uint32_t map, int32_t body_start) {
    return (uint64_t{map} << 32) | static_cast<uint32_t>(body_start);
}
constexpr uint32_t keyMap(uint64_t key) {
    return static_cast<uint32_t>(key >> 32);
}
constexpr int32_t keyBodyStart(uint64_t key) {
    return static_cast<int32_t>(static_cast<uint32_t>(key));
}

// Notes that a new menu shows the options whose bodies start at
// body_starts in map's text (an option listed twice counts once).
void tallyShown(OptionTally &tally, uint32_t menu, uint32_t map,
                const std::vector<int32_t> &body_starts);
