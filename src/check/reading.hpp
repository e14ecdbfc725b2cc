// How much a player reads: words counted as the game shows them, and the
// time they take at a reader's pace.
#pragma once

#include <cstdint>
#include <string_view>

// The words a reader reads in minute.
constexpr double words_a_minute = 230;

// The words of text: runs of bytes between blanks (spaces, tabs, line
// ends).
uint64_t countWords(std::string_view text);

inline double readingMinutes(uint64_t words) {
    return static_cast<double>(words) / words_a_minute;
}
