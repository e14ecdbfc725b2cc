// Stretches: runs of text where stepping the three machines one character at
// a time would do no more than these do. Each stops before the character
// that one of the machines would act on, so the plain step takes it; the
// runner's differential test runs scripts both ways and compares.
#include "core/directives.hpp"
#include "core/frame.hpp"
#include "core/interp.hpp"
#include "core/text.hpp"

#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

// A body measured from start to the .tpo that closes it. Measured under one
// end bound, an end holds under any bound at or past it; a body found open
// up to a bound is open up to any bound before it too (a line cut short
// spells a directive only where the whole line does).
struct BodyEnd {
    int32_t end;   // just past the closing .tpo; -1 when none came before bound
    int32_t bound; // where the measure stopped when end is -1
    bool hasBreak; // a .break stands in the body, nested bodies included
};

struct BodyEnds {
    struct Key {
        const char *text;
        int32_t start;
        bool operator==(const Key &) const = default;
    };
    struct Hash {
        size_t operator()(const Key &k) const {
            return std::hash<const char *>()(k.text) ^
                   (std::hash<int32_t>()(k.start) * 0x9e3779b97f4a7c15ull);
        }
    };
    std::unordered_map<Key, BodyEnd, Hash> ends;
    // The bodies open while one is measured, innermost last; kept between
    // measures so that measuring allocates only as the nesting grows.
    struct Open {
        int32_t start;
        bool hasBreak;
    };
    std::vector<Open> open;
};

BodyEnds *newBodyEnds() {
    return new BodyEnds;
}

void freeBodyEnds(BodyEnds *memo) {
    delete memo;
}

namespace runner {

namespace {

// The characters of from[0, left) before its first newline or NUL.
size_t lineLength(const char *from, size_t left) {
    const void *newline = memchr(from, '\n', left);
    size_t upto =
        newline != nullptr ? static_cast<size_t>(static_cast<const char *>(newline) - from) : left;
    return strnlen(from, upto);
}

// The characters from pos up to the line's newline, the end of the run or a
// NUL, whichever comes first.
size_t lineLeft(const Frame &f) {
    return lineLength(f.text + f.pos, static_cast<size_t>(f.end - f.pos));
}

// Adds the first characters of text[0, n) that a spelling still counts.
inline void addSpellings(Spelling &s, const char *text, size_t n) {
    for (size_t i = 0; i < n && s.len <= Spelling::room; i++) {
        addSpelling(s, text[i]);
    }
}

// In a description, while no condition or command is being read, a line's
// characters only add to the text (tabs dropped) and to the condition
// machine's word, which a blank clears. Stops before the newline, and before
// a blank that would start a condition. Only a word of three or five
// characters starting with a dot can be .if or .elif, so only those, and
// the word the stretch ends in, are spelled.
void descStretch(Frame &f) {
    size_t n = lineLeft(f);
    // Short of memory, the run ends at the plain step's next fetch.
    if (n == 0 || !reserveText(f.layoutText, n)) {
        return;
    }
    const char *from = f.text + f.pos;
    // The word in from[wordStart, ...) goes on from f.condWord: only the
    // first one can have begun before the stretch.
    Spelling word = f.condWord;
    size_t wordStart = 0;
    size_t stop = n;
    for (size_t i = 0; i < n; i++) {
        if (!isBlank(from[i])) {
            continue;
        }
        size_t len = word.len + (i - wordStart);
        char first = word.len > 0 ? static_cast<char>(word.packed & 0xff) : from[wordStart];
        if ((len == 3 || len == 5) && first == '.') {
            Spelling whole = word;
            addSpellings(whole, from + wordStart, i - wordStart);
            if (spellsConditionAtBlank(whole)) {
                word = whole;
                stop = i;
                break;
            }
        }
        clearSpelling(word);
        wordStart = i + 1;
    }
    if (stop == n) {
        addSpellings(word, from + wordStart, n - wordStart);
    }
    f.condWord = word;
    char *out = f.layoutText.data + f.layoutText.len;
    if (memchr(from, '\t', stop) == nullptr) {
        memcpy(out, from, stop);
        out += stop;
    } else {
        for (size_t i = 0; i < stop; i++) {
            if (from[i] != '\t') {
                *out++ = from[i];
            }
        }
    }
    f.layoutText.len = static_cast<size_t>(out - f.layoutText.data);
    f.pos += static_cast<int32_t>(stop);
}

// Whether s spells one of wanted.
template <size_t n> inline bool spellsAny(const Spelling &s, const Directive (&wanted)[n]) {
    if ((s.packed & 0xff) != '.') {
        return false;
    }
    for (Directive d : wanted) {
        if (spells(s, d)) {
            return true;
        }
    }
    return false;
}

// Whether more characters could still make s spell one of wanted: whether
// s is the start of one. A spelling longer than a name holds a character
// where the name's packing has a zero, which no script character is.
template <size_t n> inline bool couldSpellAny(const Spelling &s, const Directive (&wanted)[n]) {
    if (s.len >= Spelling::room) {
        return false; // every name is shorter
    }
    uint64_t mask = (uint64_t{1} << (8 * s.len)) - 1;
    for (Directive d : wanted) {
        if ((packed_names[static_cast<size_t>(d)] & mask) == s.packed) {
            return true;
        }
    }
    return false;
}

// Passing over an option's body, only the two words of the line change:
// blanks do nothing (the command machine acts on them only at top level, and
// the layout machine leaves them out), a newline clears both words, and any
// other character joins both. Stops before a character that completes a
// directive the body counts. Once the layout machine's word can no longer
// grow into one, nothing happens until the newline clears both words.
void bodyStretch(Frame &f) {
    Spelling cmdWord = f.cmdWord;
    Spelling layoutWord = f.layoutWord;
    int32_t pos = f.pos;
    bool lastLine = false; // no newline before the run ends
    while (pos < f.end) {
        char c = f.text[pos];
        if (c == '\0') {
            break;
        }
        if (c == '\n') {
            clearSpelling(cmdWord);
            clearSpelling(layoutWord);
        } else if (!isBlank(c)) {
            Spelling next = layoutWord;
            addSpelling(next, c);
            if (spellsAny(next, body_directives)) {
                break;
            }
            if (!lastLine && !couldSpellAny(next, body_directives)) {
                const char *from = f.text + pos;
                auto left = static_cast<size_t>(f.end - pos);
                size_t upto = lineLength(from, left);
                if (upto < left && from[upto] == '\n') {
                    pos += static_cast<int32_t>(upto);
                    continue; // the newline clears the words
                }
                // The run ends on this line: the words go on a character at
                // a time, as in the plain step.
                lastLine = true;
            }
            layoutWord = next;
            addSpelling(cmdWord, c);
        }
        pos += 1;
    }
    f.cmdWord = cmdWord;
    f.layoutWord = layoutWord;
    f.pos = pos;
}

// What the memo holds for the body at start, when it holds under bound.
const BodyEnd *knownBody(const BodyEnds &memo, const char *text, int32_t start, int32_t bound) {
    auto it = memo.ends.find({text, start});
    if (it == memo.ends.end()) {
        return nullptr;
    }
    const BodyEnd &known = it->second;
    bool holds = known.end >= 0 ? known.end <= bound : known.bound >= bound;
    return holds ? &known : nullptr;
}

// Measures the body at text[start, bound) a line at a time, as the layout
// machine passes over it: a line whose non-blank bytes begin with .opt opens
// a nested body on the next line, one beginning with .tpo closes the
// innermost open body (at its last character), one with .break marks every
// open body. Every nested body closed on the way is remembered too, and one
// already known is stepped over: each line of a text is read about once,
// however deep the menus nest. A NUL ends the reading as it ends a run.
BodyEnd measureBody(BodyEnds &memo, const char *text, int32_t start, int32_t bound) {
    if (const BodyEnd *known = knownBody(memo, text, start, bound)) {
        return *known;
    }
    std::vector<BodyEnds::Open> &open = memo.open;
    open.assign(1, {start, false});
    int32_t pos = start;
    bool acted = false; // pos is inside a line whose directive has acted
    while (pos < bound) {
        const char *from = text + pos;
        auto left = static_cast<size_t>(bound - pos);
        size_t len = lineLength(from, left);
        bool ended = len < left && from[len] == '\n';
        int32_t next = pos + static_cast<int32_t>(len) + 1;
        std::string_view line(from, len);
        if (acted) {
            acted = false;
        } else if (std::optional<size_t> at = matchLead(line, nameOf(Directive::Tpo))) {
            BodyEnd closed{pos + static_cast<int32_t>(*at), 0, open.back().hasBreak};
            memo.ends.insert_or_assign({text, open.back().start}, closed);
            open.pop_back();
            if (open.empty()) {
                return closed;
            }
            open.back().hasBreak = open.back().hasBreak || closed.hasBreak;
            pos = closed.end;
            acted = true;
            continue;
        } else if (matchLead(line, nameOf(Directive::Opt)) && ended) {
            if (const BodyEnd *nested = knownBody(memo, text, next, bound);
                nested != nullptr && nested->end >= 0) {
                open.back().hasBreak = open.back().hasBreak || nested->hasBreak;
                pos = nested->end;
                acted = true;
                continue;
            }
            open.push_back({next, false});
        } else if (matchLead(line, nameOf(Directive::Break))) {
            open.back().hasBreak = true;
        }
        if (!ended) {
            break;
        }
        pos = next;
    }
    BodyEnd none{-1, bound, false};
    memo.ends.insert_or_assign({text, start}, none);
    return none;
}

// At the start of a body whose end is known, or measured now, the body is
// passed over at once: the plain step would change only the words of the
// line, the count of nested bodies and the option's entry, and leaves them,
// once the closing .tpo is spelled, as these do.
bool takeMeasuredBody(Frame &f) {
    Pos *entry = f.currentEntry();
    BodyEnds *memo = run_watch != nullptr ? run_watch->body_ends : nullptr;
    if (memo == nullptr || entry == nullptr || entry->start != f.pos || f.nesting != 0 ||
        f.layoutWord.len != 0 || f.cmdWord.len != 0 || game.runner_out_of_memory != 0) {
        return false;
    }
    BodyEnd body = measureBody(*memo, f.text, f.pos, f.end);
    if (body.end < 0) {
        return false; // the run ends inside it, as the plain step finds
    }
    entry->end = body.end;
    if (body.hasBreak) {
        entry->hasBreak = 1;
    }
    f.pos = body.end;
    f.layout = LAYOUT_LIST;
    // The closing line up to its .tpo, blanks left out, in both words.
    constexpr std::string_view tpo = nameOf(Directive::Tpo);
    const Spelling closing{packSpelling(tpo), static_cast<uint32_t>(tpo.size())};
    f.layoutWord = closing;
    f.cmdWord = closing;
    return true;
}

// Reading a label, every character up to the newline joins it, and the
// command machine only grows its word (it acts only at top level).
void labelStretch(Frame &f) {
    size_t n = lineLeft(f);
    // Short of memory, the run ends at the plain step's next fetch.
    if (n == 0 || !reserveText(f.layoutText, n)) {
        return;
    }
    const char *from = f.text + f.pos;
    memcpy(f.layoutText.data + f.layoutText.len, from, n);
    f.layoutText.len += n;
    for (size_t i = 0; i < n && f.cmdWord.len <= Spelling::room; i++) {
        if (!isBlank(from[i])) {
            addSpelling(f.cmdWord, from[i]);
        }
    }
    f.pos += static_cast<int32_t>(n);
}

// What a line stretch grows as it goes, held apart from the frame so that
// the loop keeps it in registers; written back once the stretch stops.
struct LineGrowth {
    bool testing; // reading the condition after .if or .elif
    bool reading; // reading the text of a .set or .go line
    bool top;     // at top level, not in a menu
    char *condOut;
    char *cmdOut;
    Spelling condWord;
    Spelling cmdWord;
    Spelling layoutWord;
};

// Takes a blank into the line's growth; false when one of the machines
// acts on it instead: after .if or .elif while no condition is being read,
// or after .set or .go at top level.
inline bool growByBlank(LineGrowth &g, char c) {
    if (!g.testing) {
        if (spellsConditionAtBlank(g.condWord)) {
            return false;
        }
        clearSpelling(g.condWord);
    }
    if (g.reading) {
        *g.cmdOut++ = c;
        return true;
    }
    return !(g.top && (spells(g.cmdWord, Directive::Set) || spells(g.cmdWord, Directive::Go)));
}

// Takes any other character; false when it completes a directive the
// layout machine looks for (wanted).
template <const auto &wanted> inline bool growByMark(LineGrowth &g, char c) {
    Spelling next = g.layoutWord;
    addSpelling(next, c);
    if (spellsAny(next, wanted)) {
        return false;
    }
    g.layoutWord = next;
    if (g.testing) {
        *g.condOut++ = c;
    } else {
        addSpelling(g.condWord, c);
    }
    if (g.reading) {
        *g.cmdOut++ = c;
    } else {
        addSpelling(g.cmdWord, c);
    }
    return true;
}

// At top level or in a menu, a line's characters grow the machines' words,
// the condition being read after .if or .elif, and the text after .set or
// .go, until one of the machines would act: at the newline, at a blank
// after .if or .elif (while no condition is being read) or after .set or
// .go at top level, and at the character that completes a directive the
// layout machine looks for (wanted).
template <const auto &wanted> void lineStretch(Frame &f) {
    LineGrowth g{.testing = f.cond == COND_TEST,
                 .reading = f.cmd != CMD_IDLE,
                 .top = f.layout == LAYOUT_IDLE,
                 .condOut = nullptr,
                 .cmdOut = nullptr,
                 .condWord = f.condWord,
                 .cmdWord = f.cmdWord,
                 .layoutWord = f.layoutWord};
    // Only a text needs the line's length beforehand, to make room for it.
    size_t n = g.testing || g.reading ? lineLeft(f) : static_cast<size_t>(f.end - f.pos);
    // Short of memory, the run ends at the plain step's next fetch.
    if (n == 0 || (g.testing && !reserveText(f.condText, n)) ||
        (g.reading && !reserveText(f.cmdText, n))) {
        return;
    }
    g.condOut = g.testing ? f.condText.data + f.condText.len : nullptr;
    g.cmdOut = g.reading ? f.cmdText.data + f.cmdText.len : nullptr;
    const char *from = f.text + f.pos;
    size_t i = 0;
    for (; i < n; i++) {
        char c = from[i];
        if (c == '\n' || c == '\0' ||
            !(isBlank(c) ? growByBlank(g, c) : growByMark<wanted>(g, c))) {
            break;
        }
    }
    f.condWord = g.condWord;
    f.cmdWord = g.cmdWord;
    f.layoutWord = g.layoutWord;
    if (g.testing) {
        f.condText.len = static_cast<size_t>(g.condOut - f.condText.data);
    }
    if (g.reading) {
        f.cmdText.len = static_cast<size_t>(g.cmdOut - f.cmdText.data);
    }
    f.pos += static_cast<int32_t>(i);
}

// The text of a .name line joins the name up to the newline; the condition
// machine watches it as any line, and the command machine only grows its
// word (it acts only at top level). Stops before a blank that would start a
// condition.
void nameStretch(Frame &f) {
    size_t n = lineLeft(f);
    // Short of memory, the run ends at the plain step's next fetch.
    if (n == 0 || !reserveText(f.layoutText, n)) {
        return;
    }
    const char *from = f.text + f.pos;
    Spelling condWord = f.condWord;
    Spelling cmdWord = f.cmdWord;
    size_t i = 0;
    for (; i < n; i++) {
        char c = from[i];
        if (isBlank(c)) {
            if (spellsConditionAtBlank(condWord)) {
                break;
            }
            clearSpelling(condWord);
        } else {
            addSpelling(condWord, c);
            addSpelling(cmdWord, c);
        }
    }
    memcpy(f.layoutText.data + f.layoutText.len, from, i);
    f.layoutText.len += i;
    f.condWord = condWord;
    f.cmdWord = cmdWord;
    f.pos += static_cast<int32_t>(i);
}

} // namespace

void takeStretch(Frame &f) {
    // A run may start at or past its end: the stretches measure what is left
    // as end - pos.
    if (f.pos >= f.end) {
        return;
    }
    switch (f.layout) {
    case LAYOUT_DESC:
        if (f.cmd == CMD_IDLE && f.cond == COND_IDLE) {
            descStretch(f);
        }
        return;
    case LAYOUT_BODY:
        if (f.cmd == CMD_IDLE && !takeMeasuredBody(f)) {
            bodyStretch(f);
        }
        return;
    case LAYOUT_LABEL:
        if (f.cmd == CMD_IDLE) {
            labelStretch(f);
        }
        return;
    case LAYOUT_NAME:
        if (f.cmd == CMD_IDLE && f.cond == COND_IDLE) {
            nameStretch(f);
        }
        return;
    case LAYOUT_IDLE:
        if (f.cond == COND_IDLE || f.cond == COND_TEST) {
            lineStretch<top_directives>(f);
        }
        return;
    case LAYOUT_LIST:
        if (f.cond == COND_IDLE || f.cond == COND_TEST) {
            lineStretch<list_directives>(f);
        }
        return;
    default:
        return;
    }
}

} // namespace runner
