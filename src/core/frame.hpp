// One run of the runner: what its three machines read and build. A run owns
// its frame from its start to its return on every way out; the frames of the
// runs under way are linked innermost first, and only the runner's own files
// (interp.cpp, stretches.cpp, frame.cpp, describe.cpp) include this header.
#pragma once

#include "core/Word.hpp"
#include "core/directives.hpp"
#include "core/game.hpp"
#include "core/interp.hpp"
#include "core/lines.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace runner {

enum class CondState {
    COND_IDLE,        // watching for .if (and for .elif or .else after a branch that ran)
    COND_TEST,        // reading the condition up to the newline
    COND_SKIP_BRANCH, // skipping a false branch to .elif, .else or .fi
    COND_SKIP_TO_FI,  // a branch ran: skipping the others to .fi
};
enum class CmdState {
    CMD_IDLE, // watching for .set, .go and the endings
    CMD_SET,  // reading the rest of a .set line
    CMD_GO,   // reading the map name of a .go line
};
enum class LayoutState {
    LAYOUT_IDLE,  // top level: watching for .name, .desc and .list
    LAYOUT_NAME,  // reading the text of a .name line
    LAYOUT_DESC,  // reading a description up to .dend
    LAYOUT_LIST,  // in a menu: watching for .opt, .loop and .lend
    LAYOUT_MENU,  // the menu is complete: shown at the next character
    LAYOUT_LABEL, // reading the label of an .opt line
    LAYOUT_BODY,  // passing over an option's body to its .tpo
};

using enum CondState;
using enum CmdState;
using enum LayoutState;

// The characters a machine compares with directive names. Only equality
// with a name ever matters, so the first room characters are packed into one
// number and the rest only counted: a word that long is no name.
struct Spelling {
    static constexpr uint32_t room = 8;
    uint64_t packed = 0; // character i in bits 8i to 8i+7
    uint32_t len = 0;    // characters added, counted up to room + 1
};

constexpr uint64_t packSpelling(std::string_view text) {
    uint64_t packed = 0;
    for (size_t i = 0; i < text.size() && i < Spelling::room; i++) {
        packed |= uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
    }
    return packed;
}

// No character of a script is a NUL, so a packed spelling of at most room
// characters also says its length, and one of more (eight characters, no
// zero byte) equals no packed name: one compare tells a name.
constexpr auto packed_names = [] {
    std::array<uint64_t, directive_count> names{};
    for (size_t i = 0; i < directive_count; i++) {
        names[i] = packSpelling(directive_table[i].name);
    }
    return names;
}();

constexpr bool namesFitSpellings() {
    for (const DirectiveInfo &d : directive_table) {
        if (d.name.size() >= Spelling::room) {
            return false;
        }
    }
    return true;
}
static_assert(namesFitSpellings());

inline void addSpelling(Spelling &s, char c) {
    if (s.len < Spelling::room) {
        s.packed |= uint64_t{static_cast<unsigned char>(c)} << (8 * s.len);
    }
    s.len += s.len <= Spelling::room ? 1 : 0;
}

inline void clearSpelling(Spelling &s) {
    s.packed = 0;
    s.len = 0;
}

inline bool spells(const Spelling &s, Directive d) {
    return s.packed == packed_names[static_cast<size_t>(d)];
}

// A text the runner builds and hands on as a terminated string: a name, a
// description, a label, a condition, a .set or .go line. It grows by
// doubling, so a description of any length costs time in proportion. While
// it is built it is not terminated; textOf terminates it.
struct Text {
    char *data = nullptr;
    size_t len = 0;
    size_t cap = 0; // more than len whenever data is set: room for the NUL
};

// Makes room for n more characters and the NUL. False without the memory;
// the text is then as it was, and runner_out_of_memory set.
bool reserveText(Text &t, size_t n);

// Without memory for c, the character is dropped and the text stays whole.
inline void addText(Text &t, char c) {
    if (t.len + 1 < t.cap || reserveText(t, 1)) {
        t.data[t.len] = c;
        t.len += 1;
    }
}

// The text of t, terminated; "" before anything was added.
inline const char *textOf(Text &t) {
    if (t.data == nullptr) {
        return "";
    }
    t.data[t.len] = '\0';
    return t.data;
}

// Keeps the first len characters.
inline void cutText(Text &t, size_t len) {
    if (len < t.len) {
        t.len = len;
    }
}

inline void clearText(Text &t) {
    t.len = 0;
}

// Frees a label, or keeps it for takeLabel.
void dropLabel(Word *label);

// A new label holding text, as newWord(32) and setWord would make it but
// for its spare room; the caller owns it (freeWord releases it).
Word *takeLabel(const char *text);

// Empties a menu's labels as clearWordList does, keeping the slots when
// there are no more than clearWordList would make anew.
void emptyLabels(WordList *labels);

// Whether s spells a condition word that acts at the blank after it.
inline bool spellsConditionAtBlank(const Spelling &s) {
    for (Directive d : conditions_at_blank) {
        if (spells(s, d)) {
            return true;
        }
    }
    return false;
}

// Everything one run owns. Released by its destructor, so every way out of
// parse_r, including those from inside the menu handling, frees it.
struct Frame {
    const char *text; // the whole script; bodies run on it by position
    int32_t end;      // the run stops before end, or at a NUL
    int32_t pos;      // the next character to read

    // Where each machine stands. The condition machine sees a character
    // first (outside option bodies), then the command machine, then layout.
    CondState cond = COND_IDLE;
    CmdState cmd = CMD_IDLE;
    LayoutState layout = LAYOUT_IDLE;

    // The condition machine's word: since the last blank, or, skipping to
    // .fi, the line without blanks.
    Spelling condWord{};
    // The condition after .if or .elif, blanks dropped.
    Text condText{};
    // The command machine's word: the line so far without blanks.
    Spelling cmdWord{};
    // The text after .set or .go.
    Text cmdText{};
    // The layout machine's word: the line so far without blanks (unused in
    // a description, which looks at its text instead).
    Spelling layoutWord{};
    // The name, the label or the description being read.
    Text layoutText{};
    // Where the description's current line starts in layoutText, so that a
    // .dend line can be recognised and taken back off.
    size_t descLineStart = 0;
    // Where the last skip of the condition machine began, for a watching
    // tool (see RunWatch::watch_skips); nothing the run does depends on it.
    int32_t skipFrom = 0;

    // The menu being read: the labels offered and, in step with them, each
    // option's body. A label the list could not take leaves the two out of
    // step; only the first min(count) options are offered.
    WordList *labels = nullptr;
    PosList *positions = nullptr;
    int32_t listStart = 0;   // the first character after .list, where a .loop menu reads again
    int loopMark = 0;        // 1 once the menu has a .loop
    int32_t optionCount = 0; // options met so far in this menu
    int32_t nesting = 0;     // .opt lines inside the current body not yet closed by .tpo

    Frame *outer; // the run whose menu started this one; null for a map's run

    // Takes the spare menus and buffers of a finished run, if any, and
    // becomes the innermost run.
    Frame(const char *t, int32_t start, int32_t e);
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;
    // Leaves its menus and buffers to the next run, or frees them.
    ~Frame();

    // The fetch of every character, for the run and for the skips alike:
    // false at the end bound or a NUL.
    bool fetch(char &c) {
        if (pos >= end || game.runner_out_of_memory != 0 || game.request == Request::quit) {
            return false;
        }
        c = text[pos];
        if (c == '\0') {
            return false;
        }
        pos += 1;
        return true;
    }

    Pos *currentEntry() {
        int32_t i = optionCount - 1;
        return i >= 0 && i < positions->count ? &positions->items[i] : nullptr;
    }
};

// Takes at once a stretch of the text where stepping the machines one
// character at a time would do no more; the plain step goes on from where
// it stops (stretches.cpp).
void takeStretch(Frame &f);

// One level deeper in bodies (game.body_depth) while it lives, however the
// body is left.
struct BodyDepth {
    BodyDepth() {
        game.body_depth += 1;
    }
    ~BodyDepth() {
        game.body_depth -= 1;
    }
    BodyDepth(const BodyDepth &) = delete;
    BodyDepth &operator=(const BodyDepth &) = delete;
};

// Reads on from where f stands to the end of its run; one of the RUN_ results.
int runFrame(Frame &f);

// The options a menu offers: as many as it has both labels and bodies for.
int32_t offeredOptions(const Frame &f);

// Where reading goes on once the chosen body has returned result. Returns a
// run result that must end this run, else RUN_ON.
int afterBody(Frame &f, int result);

// Acts on the answer to a menu of offered options whose bodies are in
// positions. Returns a run result that must end this run, else RUN_ON.
int takeChoice(Frame &f, int chosen, int32_t offered, const PosList *positions);

} // namespace runner
