// How kem's machines see one line of a script. The runner reads a character
// at a time; at each newline every machine's token is empty again, so these
// rules can be stated a line at a time.
#pragma once

#include "core/text.hpp"

#include <optional>
#include <string>
#include <string_view>

// The non-blank bytes of s.
inline std::string squeeze(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (!isBlank(c)) {
            out += c;
        }
    }
    return out;
}

// True when the non-blank bytes of s are exactly word: how a line "spells"
// a directive that must stand alone.
inline bool spells(std::string_view s, std::string_view word) {
    size_t matched = 0;
    for (char c : s) {
        if (isBlank(c)) {
            continue;
        }
        if (matched == word.size() || c != word[matched]) {
            return false;
        }
        matched += 1;
    }
    return matched == word.size();
}

// The non-blank bytes of s when there are few enough of them to spell a
// directive (the longest has six), else a text that spells none.
inline std::string spellShort(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (!isBlank(c)) {
            if (out.size() == 7) {
                return "\x01";
            }
            out += c;
        }
    }
    return out;
}

// When the non-blank bytes of s begin with word, the offset just past the
// byte that completes it: where the layout machine changes state.
inline std::optional<size_t> matchLead(std::string_view s, std::string_view word) {
    size_t matched = 0;
    for (size_t i = 0; i < s.size(); i++) {
        if (isBlank(s[i])) {
            continue;
        }
        if (s[i] != word[matched]) {
            return std::nullopt;
        }
        matched += 1;
        if (matched == word.size()) {
            return i + 1;
        }
    }
    return std::nullopt;
}
