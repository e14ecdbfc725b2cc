// A word is what a reader sees as one: punctuation clings to its word, and
// a line of dashes is a word too.
#include "check/reading.hpp"

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

uint64_t countWords(std::string_view text) {
    uint64_t words = 0;
    bool inside = false;
    for (char c : text) {
        bool space = isSpace(c);
        words += !space && !inside ? 1 : 0;
        inside = !space;
    }
    return words;
}
