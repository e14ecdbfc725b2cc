// How kem's machines see one line of a script. The runner reads a character
// at a time, and at each newline every machine's word is empty again, so
// each of its rules can be stated a line at a time: these are those
// statements, for the runner's own measures and for every tool that says
// what the runner does with a line. A rule of the language changes here,
// beside the table of directives, and nowhere else.
#pragma once

#include "core/directives.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

// Option bodies run as nested runs; menus nest at most this deep, so no
// choice sequence can exhaust the stack. Deeper, a chosen body is not run
// and its menu is left.
constexpr int max_body_depth = 1000;

// The directives the layout machine looks for at top level, in a menu, and
// while it passes over an option's body (it counts nested .opt lines there
// so that their .tpo does not end the body).
inline constexpr Directive top_directives[] = {Directive::Desc, Directive::Name, Directive::List};
inline constexpr Directive list_directives[] = {Directive::Opt, Directive::Loop, Directive::Lend};
inline constexpr Directive body_directives[] = {Directive::Opt, Directive::Break, Directive::Tpo};

// Whether d is a condition word that acts at the blank after it, wherever
// it stands in a line (.if and .elif): the word since the last blank is
// compared, not the line.
constexpr bool actsAtBlankAnywhere(Directive d) {
    return directiveInfo(d).machine == Machine::condition &&
           directiveInfo(d).seen == Seen::beforeBlank;
}
// Those words, for a runner that compares a word with each.
inline constexpr Directive conditions_at_blank[] = {Directive::If, Directive::Elif};

constexpr bool listsEveryConditionAtBlank() {
    size_t acting = 0;
    for (const DirectiveInfo &d : directive_table) {
        acting += actsAtBlankAnywhere(d.directive) ? 1 : 0;
    }
    for (Directive d : conditions_at_blank) {
        if (!actsAtBlankAnywhere(d)) {
            return false;
        }
    }
    return acting == std::size(conditions_at_blank);
}
static_assert(listsEveryConditionAtBlank());

// s without its leading and trailing blanks.
constexpr std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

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
constexpr bool spells(std::string_view s, std::string_view word) {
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
constexpr std::optional<size_t> matchLead(std::string_view s, std::string_view word) {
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

// How a line moves the count of open bodies as the layout machine measures
// them, passing over a body or a skip: 1 for a line whose non-blank bytes
// begin with .opt, -1 for .tpo, 0 for any other.
constexpr int bodyEdge(std::string_view line) {
    if (matchLead(line, nameOf(Directive::Opt))) {
        return 1;
    }
    return matchLead(line, nameOf(Directive::Tpo)) ? -1 : 0;
}

// The command machine on a line read at top level: at each blank it
// compares the line's non-blank bytes so far with .set and .go, so the
// directive must lead the line, and blanks inside its name do not hide it
// (". go b" jumps, ".gob c" does not).
struct CommandWord {
    enum class Kind { none, set, go } kind = Kind::none;
    size_t arg = 0; // the argument starts here: right after that blank
};

constexpr CommandWord findCommandWord(std::string_view s) {
    constexpr size_t longest = 4; // ".set"
    char token[longest] = {};
    size_t len = 0;
    for (size_t i = 0; i < s.size(); i++) {
        if (!isBlank(s[i])) {
            if (len == longest) {
                return {}; // longer than either: no blank later makes it one
            }
            token[len++] = s[i];
            continue;
        }
        std::string_view so_far(token, len);
        if (so_far == nameOf(Directive::Set)) {
            return {CommandWord::Kind::set, i + 1};
        }
        if (so_far == nameOf(Directive::Go)) {
            return {CommandWord::Kind::go, i + 1};
        }
    }
    return {};
}

// When line is a .go line at top level, the text after the blank that
// completed .go: the map's name as kem takes it. Else nothing.
constexpr std::optional<std::string_view> findJump(std::string_view line) {
    CommandWord command = findCommandWord(line);
    if (command.kind != CommandWord::Kind::go) {
        return std::nullopt;
    }
    return line.substr(command.arg);
}

// Whether a line read inside a description ends it: its non-blank bytes
// spell .dend and a newline follows (ended). line is as the machines read
// it, a CR before the newline included, so ".dend\r" is text; so is a last
// line ".dend" with no newline, and the description is never shown.
constexpr bool endsDesc(std::string_view line, bool ended) {
    return ended && spells(line, nameOf(Directive::Dend));
}

// The directive of the condition machine that acts on a line read while no
// skip is on: a word .if or .elif followed by a blank, anywhere in the line,
// or the word .else right before the newline (ended: the line has one).
// Only the first counts: the rest of the line is then a condition or skipped.
struct CondWord {
    enum class Kind { none, if_, elif, else_ } kind = Kind::none;
    size_t at = 0;   // offset of the word
    size_t rest = 0; // offset after the blank that ended it
};

constexpr CondWord findCondWord(std::string_view s, bool ended) {
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); i++) {
        bool end = i == s.size();
        if (!end && !isBlank(s[i])) {
            continue;
        }
        std::string_view word = s.substr(start, i - start);
        if (!end && word == nameOf(Directive::If)) {
            return {CondWord::Kind::if_, start, i + 1};
        }
        if (!end && word == nameOf(Directive::Elif)) {
            return {CondWord::Kind::elif, start, i + 1};
        }
        if (end && ended && word == nameOf(Directive::Else)) {
            return {CondWord::Kind::else_, start, i};
        }
        start = i + 1;
    }
    return {};
}

// Where a skip of the condition machine ends. A skip passes every
// character by, options and their bodies included, so it may end inside a
// body.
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

constexpr SkipEnd findSkipEnd(std::string_view s, bool ended, Skip skip) {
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

// Whether a line, had it been read outside a description, would have been
// a directive that does not act inside one (.opt, .go, .list...): read as a
// description's text, such a line is only text.
constexpr bool spellsDirectiveOutsideText(std::string_view line) {
    std::string_view rest = trimBlanks(line);
    for (const DirectiveInfo &d : directive_table) {
        if ((d.where & place::desc) != 0) {
            continue;
        }
        switch (d.seen) {
        case Seen::spelled:
            if (matchLead(line, d.name)) {
                return true;
            }
            break;
        case Seen::beforeBlank:
            if (rest.starts_with(d.name) &&
                (rest.size() == d.name.size() || isBlank(rest[d.name.size()]))) {
                return true;
            }
            break;
        case Seen::aloneOnLine:
        case Seen::lastWord:
            if (spells(line, d.name)) {
                return true;
            }
            break;
        }
    }
    return false;
}
