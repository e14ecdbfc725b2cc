// The runner: three machines read a script one character at a time (the
// condition machine first, then the command machine, then layout), and a
// directive acts the moment its word is spelled. The stretches of
// stretches.cpp only ever skip characters none of them would act on.
#include "core/interp.hpp"

#include "core/VarTable.hpp"
#include "core/Word.hpp"
#include "core/directives.hpp"
#include "core/display.hpp"
#include "core/frame.hpp"
#include "core/init.hpp"
#include "core/string.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

namespace runner {

namespace {

// ---------------------------------------------------------------------------
// The condition machine: .if, .elif, .else and .fi. It sees every character
// first, outside option bodies, and may skip characters the other machines
// then never see.

// Whether the line at text[at...] opens an option body (.opt) or closes one
// (.tpo) as the layout machine measures bodies: its non-blank bytes begin
// with the directive. 1, -1, or 0 for neither.
int bodyEdgeAt(const char *text, int32_t at, int32_t end) {
    int32_t stop = at;
    while (stop < end && text[stop] != '\n') {
        stop += 1;
    }
    return bodyEdge(std::string_view(text + at, static_cast<size_t>(stop - at)));
}

// A skip that just ended inside an option body it entered (passing its
// .opt line but not its .tpo) leaves the rest of that body to be read as
// lines outside the option: marked run_mark_skip_in_body where it ended.
void markSkipIntoBody(const Frame &f) {
    int32_t last = f.pos - 1; // the character that ended the skip
    int depth = 0;
    for (int32_t at = f.skipFrom; at < last; at++) {
        if (at == 0 || f.text[at - 1] == '\n') {
            depth = std::max(depth + bodyEdgeAt(f.text, at, last), 0);
        }
    }
    if (depth > 0) {
        addRunMark(*run_watch, last, run_mark_skip_in_body);
    }
}

// Returns true when the skip ends on c.
bool skipStep(Frame &f, char c) {
    Spelling &word = f.condWord;
    if (f.cond == COND_SKIP_BRANCH) {
        if (isBlank(c)) {
            bool elif = spells(word, Directive::Elif);
            clearSpelling(word);
            if (elif) {
                f.cond = COND_TEST;
                return true;
            }
        } else if (c == '\n') {
            bool ends = spells(word, Directive::Else) || spells(word, Directive::Fi);
            clearSpelling(word);
            if (ends) {
                f.cond = COND_IDLE;
                return true;
            }
        } else {
            addSpelling(word, c);
        }
        return false;
    }
    // COND_SKIP_TO_FI
    if (c == '\n') {
        bool fi = spells(word, Directive::Fi);
        clearSpelling(word);
        if (fi) {
            f.cond = COND_IDLE;
            return true;
        }
    } else if (!isBlank(c)) {
        addSpelling(word, c);
    }
    return false;
}

// Returns false when a skip met the end of the run; otherwise c is the
// character the other machines get.
bool condStep(Frame &f, char &c) {
    Spelling &word = f.condWord;
    switch (f.cond) {
    case COND_IDLE:
        if (isBlank(c)) {
            if (spells(word, Directive::If)) {
                f.cond = COND_TEST;
            } else if (spells(word, Directive::Elif)) {
                f.cond = COND_SKIP_TO_FI;
                f.skipFrom = f.pos;
            }
            clearSpelling(word);
        } else if (c == '\n') {
            if (spells(word, Directive::Else)) {
                f.cond = COND_SKIP_TO_FI;
                f.skipFrom = f.pos;
            }
            clearSpelling(word);
        } else {
            addSpelling(word, c);
        }
        return true;
    case COND_TEST:
        if (c == '\n') {
            int holds = checkVar(game.variables, textOf(f.condText));
            clearText(f.condText);
            f.cond = holds != 0 ? COND_IDLE : COND_SKIP_BRANCH;
            f.skipFrom = f.pos;
        } else if (!isBlank(c)) {
            addText(f.condText, c);
        }
        return true;
    case COND_SKIP_BRANCH:
    case COND_SKIP_TO_FI:
        while (!skipStep(f, c)) {
            if (!f.fetch(c)) {
                return false;
            }
        }
        if (run_watch != nullptr && run_watch->watch_skips) {
            markSkipIntoBody(f);
        }
        return true;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The command machine: .set, .go and the endings. It acts only at top level.

// For a watching tool: the run ends at the newline just read.
void noteEndAt(const Frame &f) {
    if (run_watch != nullptr) {
        run_watch->end_at = f.pos - 1;
    }
}

// Returns a run result when the line ends the run, else RUN_ON.
int cmdStep(Frame &f, char c) {
    Spelling &word = f.cmdWord;
    bool top = f.layout == LAYOUT_IDLE;
    switch (f.cmd) {
    case CMD_IDLE:
        if (isBlank(c)) {
            if (top && spells(word, Directive::Set)) {
                clearSpelling(word);
                f.cmd = CMD_SET;
            } else if (top && spells(word, Directive::Go)) {
                clearSpelling(word);
                f.cmd = CMD_GO;
            }
        } else if (c == '\n') {
            if (top) {
                if (spells(word, Directive::Break)) {
                    return RUN_BREAK;
                }
                if (spells(word, Directive::Exit)) {
                    return RUN_EXIT;
                }
                if (spells(word, Directive::Die)) {
                    noteEndAt(f);
                    return RUN_DIE;
                }
                if (spells(word, Directive::Win)) {
                    noteEndAt(f);
                    return RUN_WIN;
                }
            }
            clearSpelling(word);
        } else if (f.layout != LAYOUT_DESC) {
            // A description's lines never reach the word: it is read only at
            // top level, and a description ends only at a newline, which
            // clears the word before the layout leaves the description.
            addSpelling(word, c);
        }
        return RUN_ON;
    case CMD_GO:
        if (c == '\n') {
            game.go_map = setStringF(game.go_map, "%s", textOf(f.cmdText));
            noteEndAt(f);
            return RUN_GO;
        }
        addText(f.cmdText, c);
        return RUN_ON;
    case CMD_SET:
        if (c == '\n') {
            interpVar(game.variables, textOf(f.cmdText));
            clearText(f.cmdText);
            f.cmd = CMD_IDLE;
        } else {
            addText(f.cmdText, c);
        }
        return RUN_ON;
    }
    return RUN_ON;
}

// ---------------------------------------------------------------------------
// The layout machine: names, descriptions and menus. Each state hands off to
// a function of its own.

// How the top level, a menu and a body being read spot their directives:
// blanks are left out, the line's word is compared as it grows, so a
// directive acts the moment it is spelled, and a newline starts afresh.
// Returns which of `wanted` c completes, if any. The caller clears the word
// when its directive should not go on growing.
template <size_t n>
inline std::optional<Directive> spotDirective(Frame &f, char c, const Directive (&wanted)[n]) {
    if (isBlank(c)) {
        return std::nullopt;
    }
    addSpelling(f.layoutWord, c);
    std::optional<Directive> found;
    if ((f.layoutWord.packed & 0xff) == '.') {
        for (Directive d : wanted) {
            if (spells(f.layoutWord, d)) {
                found = d;
                break;
            }
        }
    }
    if (c == '\n') {
        clearSpelling(f.layoutWord);
    }
    return found;
}

void enterLayout(Frame &f, LayoutState state) {
    clearSpelling(f.layoutWord);
    f.layout = state;
}

void layoutTop(Frame &f, char c) {
    std::optional<Directive> d = spotDirective(f, c, top_directives);
    if (!d) {
        return;
    }
    switch (*d) {
    case Directive::Desc:
        if (run_watch != nullptr) {
            run_watch->desc_opened_at = f.pos - 1;
        }
        f.descLineStart = 0;
        enterLayout(f, LAYOUT_DESC);
        break;
    case Directive::Name:
        enterLayout(f, LAYOUT_NAME);
        break;
    case Directive::List:
        f.listStart = f.pos;
        enterLayout(f, LAYOUT_LIST);
        break;
    default:
        break;
    }
}

void layoutName(Frame &f, char c) {
    if (c == '\n') {
        renderName(textOf(f.layoutText));
        clearText(f.layoutText);
        f.layout = LAYOUT_IDLE;
    } else {
        addText(f.layoutText, c);
    }
}

// Whether text[from, len), spaces left out, spells the directive d.
bool textSpells(const Text &t, size_t from, Directive d) {
    std::string_view name = directiveInfo(d).name;
    size_t matched = 0;
    for (size_t i = from; i < t.len; i++) {
        if (t.data[i] == ' ') {
            continue;
        }
        if (matched == name.size() || t.data[i] != name[matched]) {
            return false;
        }
        matched += 1;
    }
    return matched == name.size();
}

// Lines are added as they come, tabs dropped; a line that, spaces left out
// too, reads .dend is taken back off and the description is shown.
// For a watching tool: the description read up to here is shown, and
// with it the lines it was read from.
void markShown(const Frame &f) {
    markShownText(*run_watch, std::max(run_watch->desc_opened_at, 0), f.pos);
}

void layoutDesc(Frame &f, char c) {
    if (c == '\n') {
        if (textSpells(f.layoutText, f.descLineStart, Directive::Dend)) {
            if (run_watch != nullptr) {
                markShown(f);
            }
            cutText(f.layoutText, f.descLineStart);
            renderDesc(textOf(f.layoutText));
            clearText(f.layoutText);
            f.layout = LAYOUT_IDLE;
        } else {
            addText(f.layoutText, '\n');
        }
        f.descLineStart = f.layoutText.len;
    } else if (c != '\t') {
        addText(f.layoutText, c);
    }
}

void layoutList(Frame &f, char c) {
    std::optional<Directive> d = spotDirective(f, c, list_directives);
    if (!d) {
        return;
    }
    switch (*d) {
    case Directive::Opt:
        f.nesting = 0;
        f.optionCount += 1;
        enterLayout(f, LAYOUT_LABEL);
        break;
    case Directive::Loop:
        f.loopMark = 1;
        clearSpelling(f.layoutWord);
        break;
    case Directive::Lend:
        enterLayout(f, LAYOUT_MENU);
        break;
    default:
        break;
    }
}

void layoutLabel(Frame &f, char c) {
    if (c != '\n') {
        addText(f.layoutText, c);
        return;
    }
    Word *label = takeLabel(textOf(f.layoutText));
    clearText(f.layoutText);
    if (addWordList(f.labels, label) != 0) {
        freeWord(label);
    }
    addPos(f.positions, f.pos, f.pos);
    f.layout = LAYOUT_BODY;
}

// A body is only measured here, not run: nested .opt lines are counted so
// that their .tpo does not end it. The word goes on growing after each of
// these, as it always has.
void layoutBody(Frame &f, char c) {
    std::optional<Directive> d = spotDirective(f, c, body_directives);
    if (!d) {
        return;
    }
    switch (*d) {
    case Directive::Opt:
        f.nesting += 1;
        break;
    case Directive::Break:
        if (Pos *entry = f.currentEntry()) {
            entry->hasBreak = 1;
        }
        break;
    case Directive::Tpo:
        if (f.nesting > 0) {
            f.nesting -= 1;
        } else {
            if (Pos *entry = f.currentEntry()) {
                entry->end = f.pos;
            }
            f.layout = LAYOUT_LIST;
        }
        break;
    default:
        break;
    }
}

void leaveList(Frame &f) {
    emptyLabels(f.labels);
    // The array is kept for the next menu; only the count says what it holds.
    f.positions->count = 0;
    f.optionCount = 0;
    f.loopMark = 0;
}

} // namespace

// Runs an option's body as a run of its own. Past the deepest nesting the
// body is not run and the menu is left, so a looping list cannot offer the
// same menu for ever.
int runBody(const char *text, Pos body) {
    if (game.body_depth >= max_body_depth) {
        return RUN_BREAK;
    }
    BodyDepth depth;
    return parse_r(text, body.start, body.end);
}

// Where reading goes on once the chosen body has returned result. Returns a
// run result that must end this run, else RUN_ON.
int afterBody(Frame &f, int result) {
    if (result == RUN_EXIT || result == RUN_GO || result == RUN_DIE || result == RUN_WIN ||
        result == RUN_STOP) {
        return result;
    }
    if (result != RUN_BREAK && f.loopMark) {
        f.pos = f.listStart;
        f.layout = LAYOUT_LIST;
    } else {
        f.layout = LAYOUT_IDLE;
    }
    leaveList(f);
    return RUN_ON;
}

// Acts on the answer to a menu of offered options whose bodies are in
// positions. Returns a run result that must end this run, else RUN_ON.
int takeChoice(Frame &f, int chosen, int32_t offered, const PosList *positions) {
    if (chosen == no_choice && game.request != Request::none) {
        return RUN_STOP;
    }
    if (chosen == no_choice || chosen >= offered) {
        f.layout = LAYOUT_IDLE;
        leaveList(f);
        return RUN_ON;
    }
    Pos body = positions->items[chosen];
    return afterBody(f, runBody(f.text, body));
}

int32_t offeredOptions(const Frame &f) {
    return f.labels->count < f.positions->count ? f.labels->count : f.positions->count;
}

namespace {

// Shows the menu of the list just closed and runs the chosen body. Returns a
// run result that must end this run, else RUN_ON.
int runMenu(Frame &f) {
    int32_t offered = offeredOptions(f);
    // With nothing to choose, the list is left as if it had never been: a
    // looping list must not come back to the same empty menu for ever.
    int chosen = offered > 0 ? handleOptions(f.labels) : no_choice;
    return takeChoice(f, chosen, offered, f.positions);
}

// Returns a run result that must end this run, else RUN_ON.
int layoutStep(Frame &f, char c) {
    switch (f.layout) {
    case LAYOUT_IDLE:
        layoutTop(f, c);
        return RUN_ON;
    case LAYOUT_NAME:
        layoutName(f, c);
        return RUN_ON;
    case LAYOUT_DESC:
        layoutDesc(f, c);
        return RUN_ON;
    case LAYOUT_LIST:
        layoutList(f, c);
        return RUN_ON;
    case LAYOUT_LABEL:
        layoutLabel(f, c);
        return RUN_ON;
    case LAYOUT_BODY:
        layoutBody(f, c);
        return RUN_ON;
    case LAYOUT_MENU:
        return runMenu(f);
    }
    return RUN_ON;
}

// Marks the line of the character just fetched for a watching tool: every
// line whose newline the machines get, and the line whose character opens a
// menu (a looping menu never reads the rest of that line).
void markRun(const Frame &f, char c) {
    int32_t at = f.pos - 1;
    if (c == '\n' || f.layout == LAYOUT_MENU) {
        // The .desc line itself, the first of its description, is a directive.
        bool text = f.layout == LAYOUT_DESC && f.descLineStart != 0;
        addRunMark(*run_watch, at, text ? run_mark_text : run_mark_line);
    }
}

} // namespace
} // namespace runner

using namespace runner;

RunWatch *run_watch = nullptr;

namespace runner {

int runFrame(Frame &f) {
    char c = '\0';
    for (;;) {
        if (run_watch == nullptr || !run_watch->plain_steps) {
            takeStretch(f);
        }
        if (!f.fetch(c)) {
            return RUN_END;
        }
        if (f.layout != LAYOUT_LABEL && f.layout != LAYOUT_BODY) {
            if (!condStep(f, c)) {
                return RUN_END;
            }
            if (run_watch != nullptr) {
                markRun(f, c);
            }
        }
        int result = cmdStep(f, c);
        if (result != RUN_ON) {
            return result;
        }
        result = layoutStep(f, c);
        if (result != RUN_ON) {
            return result;
        }
    }
}

} // namespace runner

int parse_r(const char *text, int32_t start, int32_t end) {
    if (game.body_depth == 0) {
        game.runner_out_of_memory = 0;
    }
    Frame f(text, start, end);
    return runFrame(f);
}
