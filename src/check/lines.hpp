// How kem's machines see one line of a script. The runner reads a character
// at a time; at each newline every machine's token is empty again, so these
// rules can be stated a line at a time.
#pragma once

#include "check/game.hpp"
#include "core/directives.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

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

// Where a skip of the condition machine ends. This is the one model of it
// that lint and the stuck check share: a skip passes every character by,
// options and their bodies included, so it may end inside a body.
enum class Skip {
    branch, // a false .if or .elif: ends at a word .elif and a blank, or at
            // a line whose last word is .else or .fi
    to_fi,  // a branch ran (or a lone .else): ends only at a line that spells .fi
};

struct SkipEnd {
    enum class How { none, elif, line } how = How::none;
    size_t at = 0;   // offset of the word that ends it
    size_t rest = 0; // at an .elif: where its condition starts
};

inline SkipEnd findSkipEnd(std::string_view s, bool ended, Skip skip) {
    if (skip == Skip::to_fi) {
        if (!ended || !spells(s, nameOf(Directive::Fi))) {
            return {};
        }
        return {SkipEnd::How::line, s.find_first_not_of(" \t"), s.size()};
    }
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); i++) {
        bool end = i == s.size();
        if (!end && !isBlank(s[i])) {
            continue;
        }
        std::string_view word = s.substr(start, i - start);
        if (!end && word == nameOf(Directive::Elif)) {
            return {SkipEnd::How::elif, start, i + 1};
        }
        if (end && ended && (word == nameOf(Directive::Else) || word == nameOf(Directive::Fi))) {
            return {SkipEnd::How::line, start, i};
        }
        start = i + 1;
    }
    return {};
}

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
        std::string_view s = lineText(script, script.lines[k]);
        if (matchLead(s, nameOf(Directive::Opt))) {
            balance += 1;
        } else if (matchLead(s, nameOf(Directive::Tpo))) {
            balance -= 1;
        }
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
