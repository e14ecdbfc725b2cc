// The runs under way as a watching tool sees them. A description holds
// only what decides a run's next step, so two places whose descriptions are
// equal, in the same text with the same variables, run alike; a copy holds
// the same and the menu being offered, so that resuming it reads on as the
// runs it was taken from would have.
#include "core/display.hpp"
#include "core/frame.hpp"
#include "core/interp.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace runner {
namespace {

// Numbers go in as their bytes, of one width: the description is only ever
// compared and hashed, and formatting digits showed in the explorer's profile.
void appendNumber(std::string &out, int64_t n) {
    out.append(reinterpret_cast<const char *>(&n), sizeof n);
}

void appendText(std::string &out, const Text &t) {
    appendNumber(out, static_cast<int64_t>(t.len));
    out.append(t.data != nullptr ? t.data : "", t.len);
}

void describeFrame(std::string &out, const Frame &f, bool offering) {
    for (int64_t n : {int64_t{f.end}, int64_t{f.pos}, int64_t{static_cast<int>(f.cond)},
                      int64_t{static_cast<int>(f.cmd)}, int64_t{static_cast<int>(f.layout)},
                      int64_t{f.listStart}, int64_t{f.loopMark}, int64_t{f.nesting},
                      static_cast<int64_t>(f.descLineStart)}) {
        appendNumber(out, n);
    }
    for (const Spelling *word : {&f.condWord, &f.cmdWord, &f.layoutWord}) {
        appendNumber(out, static_cast<int64_t>(word->packed));
        appendNumber(out, word->len);
    }
    for (const Text *text : {&f.condText, &f.cmdText, &f.layoutText}) {
        appendText(out, *text);
    }
    // A run waiting for a body to return forgets its menu when the body
    // ends; only the menu being offered decides what comes next.
    if (offering) {
        appendNumber(out, f.positions->count);
        for (int32_t i = 0; i < f.positions->count; i++) {
            appendNumber(out, f.positions->items[i].start);
            appendNumber(out, f.positions->items[i].end);
        }
    }
    out += ';';
}

void describeFrom(std::string &out, const Frame *frame, bool offering) {
    if (frame == nullptr) {
        return;
    }
    describeFrom(out, frame->outer, false);
    describeFrame(out, *frame, offering);
}

} // namespace
} // namespace runner

using namespace runner;

void describeRuns(std::string &out) {
    describeFrom(out, game.innermost_frame, true);
}

const PosList *menuBodies() {
    return game.innermost_frame != nullptr ? game.innermost_frame->positions : nullptr;
}

int menuLine() {
    const Frame *f = game.innermost_frame;
    if (f == nullptr || f->positions == nullptr || f->positions->count == 0) {
        return 0;
    }
    // A body starts after its .opt line's newline: the newlines before it
    // are the lines up to and with that .opt line.
    const int32_t start = f->positions->items[0].start;
    return static_cast<int>(std::count(f->text, f->text + start, '\n'));
}

namespace runner {
namespace {

// A run under way as copyRuns keeps it: every field of its Frame that
// decides what it does next, its texts as strings.
struct SavedFrame {
    const char *text;
    int32_t end;
    int32_t pos;
    CondState cond;
    CmdState cmd;
    LayoutState layout;
    Spelling condWord;
    Spelling cmdWord;
    Spelling layoutWord;
    std::string condText;
    std::string cmdText;
    std::string layoutText;
    size_t descLineStart;
    int32_t skipFrom;
    int32_t listStart;
    int loopMark;
    int32_t optionCount;
    int32_t nesting;
};

std::string keepText(const Text &t) {
    return t.data != nullptr ? std::string(t.data, t.len) : std::string();
}

// False without the memory, game.runner_out_of_memory then set.
bool putText(Text &t, const std::string &kept) {
    clearText(t);
    if (kept.empty()) {
        return true;
    }
    if (!reserveText(t, kept.size())) {
        return false;
    }
    memcpy(t.data, kept.data(), kept.size());
    t.len = kept.size();
    return true;
}

SavedFrame saveFrame(const Frame &f) {
    return SavedFrame{f.text,
                      f.end,
                      f.pos,
                      f.cond,
                      f.cmd,
                      f.layout,
                      f.condWord,
                      f.cmdWord,
                      f.layoutWord,
                      keepText(f.condText),
                      keepText(f.cmdText),
                      keepText(f.layoutText),
                      f.descLineStart,
                      f.skipFrom,
                      f.listStart,
                      f.loopMark,
                      f.optionCount,
                      f.nesting};
}

// The frame's menu lists stay its own, empty: only the innermost run's
// menu is being offered, and the copy holds that one.
void loadFrame(Frame &f, const SavedFrame &saved) {
    f.cond = saved.cond;
    f.cmd = saved.cmd;
    f.layout = saved.layout;
    f.condWord = saved.condWord;
    f.cmdWord = saved.cmdWord;
    f.layoutWord = saved.layoutWord;
    putText(f.condText, saved.condText);
    putText(f.cmdText, saved.cmdText);
    putText(f.layoutText, saved.layoutText);
    f.descLineStart = saved.descLineStart;
    f.skipFrom = saved.skipFrom;
    f.listStart = saved.listStart;
    f.loopMark = saved.loopMark;
    f.optionCount = saved.optionCount;
    f.nesting = saved.nesting;
}

} // namespace
} // namespace runner

struct RunsCopy {
    std::vector<SavedFrame> frames; // outermost (the map's run) first
    // The menu being offered by the innermost run: its labels, and in step
    // with them its bodies. Lent to that run's frame while it is offered.
    WordList *labels = nullptr;
    PosList *positions = nullptr;
};

RunsCopy *copyRuns() {
    if (game.innermost_frame == nullptr) {
        return nullptr;
    }
    auto *copy = new RunsCopy;
    for (const Frame *f = game.innermost_frame; f != nullptr; f = f->outer) {
        copy->frames.push_back(saveFrame(*f));
    }
    std::reverse(copy->frames.begin(), copy->frames.end());
    const Frame &menu = *game.innermost_frame;
    copy->labels = newWordList(menu.labels->count > 0 ? menu.labels->count : 1);
    for (int i = 0; i < menu.labels->count; i++) {
        Word *label = newWord(32);
        setWord(label, menu.labels->items[i]->data);
        addWordList(copy->labels, label);
    }
    copy->positions = newPosList();
    for (int32_t i = 0; i < menu.positions->count; i++) {
        addPos(copy->positions, menu.positions->items[i].start, menu.positions->items[i].end);
    }
    return copy;
}

void freeRunsCopy(RunsCopy *copy) {
    if (copy == nullptr) {
        return;
    }
    freeWordList(copy->labels);
    freePosList(copy->positions);
    delete copy;
}

namespace {

// Rebuilds the run at level of the copy, and those inside it, and reads on
// as that run would have from the menu.
int resumeFrom(RunsCopy &copy, size_t level) {
    const SavedFrame &saved = copy.frames[level];
    Frame f(saved.text, saved.pos, saved.end);
    loadFrame(f, saved);
    int result = RUN_ON;
    if (level + 1 == copy.frames.size()) {
        std::swap(f.labels, copy.labels);
        std::swap(f.positions, copy.positions);
        int32_t offered = offeredOptions(f);
        int chosen = offered > 0 ? handleOptions(f.labels) : no_choice;
        std::swap(f.labels, copy.labels);
        std::swap(f.positions, copy.positions);
        result = takeChoice(f, chosen, offered, copy.positions);
    } else {
        int inner = RUN_END;
        {
            BodyDepth depth;
            inner = resumeFrom(copy, level + 1);
        }
        result = afterBody(f, inner);
    }
    return result != RUN_ON ? result : runFrame(f);
}

} // namespace

int resumeRuns(RunsCopy *copy) {
    game.runner_out_of_memory = 0;
    return resumeFrom(*copy, 0);
}
