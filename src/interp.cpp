#include "interp.hpp"

#include "VarTable.hpp"
#include "Word.hpp"
#include "directives.hpp"
#include "display.hpp"
#include "init.hpp"
#include "string.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PosList *newPosList() {
    auto *list = static_cast<PosList *>(malloc(sizeof(PosList)));
    list->count = 0;
    list->items = nullptr;
    return list;
}

int addPos(PosList *list, int32_t start, int32_t end) {
    auto *items = static_cast<Pos *>(
        realloc(list->items, sizeof(Pos) * (static_cast<size_t>(list->count) + 1)));
    if (items == nullptr) {
        return 0; // the old entries stay usable; the option simply gets no body
    }
    list->items = items;
    list->items[list->count] = Pos{start, end, 0};
    list->count += 1;
    return 0;
}

int clearPosList(PosList *list) {
    free(list->items);
    list->items = nullptr;
    list->count = 0;
    return 0;
}

int freePosList(PosList *list) {
    free(list->items);
    free(list);
    return 0;
}

// The largest script whose size, with the added NUL, still fits the 32-bit
// positions of a run.
constexpr int64_t max_script_bytes = INT32_MAX - 1;

int32_t readfile(char **buffer, const char *path) {
    // O_NONBLOCK keeps a named pipe from hanging the game; only regular
    // files are loaded, so it never changes what a read returns.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > max_script_bytes) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE *file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        return -1;
    }
    auto fail = [&]() {
        fclose(file);
        free(*buffer);
        *buffer = nullptr;
        return int32_t{-1};
    };
    int64_t total = 0;
    char chunk[127];
    for (;;) {
        size_t n = fread(chunk, 1, sizeof chunk, file);
        if (n == 0) {
            break;
        }
        // The file may have grown since it was measured.
        if (total + static_cast<int64_t>(n) > max_script_bytes) {
            return fail();
        }
        auto *grown = static_cast<char *>(realloc(*buffer, static_cast<size_t>(total) + n));
        if (grown == nullptr) {
            return fail();
        }
        *buffer = grown;
        memcpy(*buffer + total, chunk, n);
        total += static_cast<int64_t>(n);
    }
    auto *grown = static_cast<char *>(realloc(*buffer, static_cast<size_t>(total) + 1));
    if (grown == nullptr) {
        return fail();
    }
    *buffer = grown;
    (*buffer)[total] = '\0';
    fclose(file);
    return static_cast<int32_t>(total + 1);
}

namespace {

enum class CondState { COND_IDLE, COND_TEST, COND_SKIP_BRANCH, COND_SKIP_TO_FI };
enum class CmdState { CMD_IDLE, CMD_SET, CMD_GO };
enum class LayoutState {
    LAYOUT_IDLE,
    LAYOUT_NAME,
    LAYOUT_DESC,
    LAYOUT_LIST,
    LAYOUT_MENU,
    LAYOUT_LABEL,
    LAYOUT_BODY
};

using enum CondState;
using enum CmdState;
using enum LayoutState;

// Option bodies run as nested runs; a script cannot nest menus deeper than
// this, so no choice sequence can exhaust the stack.
constexpr int max_body_depth = 1000;
int body_depth = 0;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Everything one run owns. Released by its destructor, so every way out of
// parse_r, including those from inside the menu handling, frees it.
struct Frame {
    const char *text;
    int32_t end;
    int32_t pos;
    CondState cond = COND_IDLE;
    CmdState cmd = CMD_IDLE;
    LayoutState layout = LAYOUT_IDLE;
    Word *layoutToken = newWord(32);
    Word *lineBuffer = newWord(32);
    Word *textBuffer = newWord(32);
    Word *commandToken = newWord(32);
    Word *condToken = newWord(32);
    WordList *labels = newWordList(8);
    PosList *positions = newPosList();
    int32_t listStart = 0;
    int loopMark = 0;
    int32_t optionCount = 0;
    int32_t nesting = 0;

    Frame(const char *t, int32_t start, int32_t e) : text(t), end(e), pos(start) {}
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;
    ~Frame() {
        freeWord(layoutToken);
        freeWord(lineBuffer);
        freeWord(textBuffer);
        freeWord(commandToken);
        freeWord(condToken);
        freeWordList(labels);
        freePosList(positions);
    }

    // The fetch of every character, for the run and for the skips alike:
    // false at the end bound or a NUL.
    bool fetch(char &c) {
        if (pos >= end) {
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

// Returns true when the skip ends on c.
bool skipStep(Frame &f, char c) {
    Word *token = f.condToken;
    if (f.cond == COND_SKIP_BRANCH) {
        if (isBlank(c)) {
            bool elif = isWord(token, directiveName(Directive::Elif));
            clearWord(token);
            if (elif) {
                f.cond = COND_TEST;
                return true;
            }
        } else if (c == '\n') {
            bool ends = isWord(token, directiveName(Directive::Else)) ||
                        isWord(token, directiveName(Directive::Fi));
            clearWord(token);
            if (ends) {
                f.cond = COND_IDLE;
                return true;
            }
        } else {
            addchar(token, c);
        }
        return false;
    }
    // COND_SKIP_TO_FI
    if (c == '\n') {
        bool fi = isWord(token, directiveName(Directive::Fi));
        clearWord(token);
        if (fi) {
            f.cond = COND_IDLE;
            return true;
        }
    } else if (!isBlank(c)) {
        addchar(token, c);
    }
    return false;
}

// The condition machine. Returns false when a skip met the end of the run;
// otherwise c is the character the other machines get.
bool condStep(Frame &f, char &c) {
    Word *token = f.condToken;
    switch (f.cond) {
    case COND_IDLE:
        if (isBlank(c)) {
            if (isWord(token, directiveName(Directive::If))) {
                f.cond = COND_TEST;
            } else if (isWord(token, directiveName(Directive::Elif))) {
                f.cond = COND_SKIP_TO_FI;
            }
            clearWord(token);
        } else if (c == '\n') {
            if (isWord(token, directiveName(Directive::Else))) {
                f.cond = COND_SKIP_TO_FI;
            }
            clearWord(token);
        } else {
            addchar(token, c);
        }
        return true;
    case COND_TEST:
        if (c == '\n') {
            int holds = checkVar(global_variables, token->data);
            clearWord(token);
            f.cond = holds != 0 ? COND_IDLE : COND_SKIP_BRANCH;
        } else if (!isBlank(c)) {
            addchar(token, c);
        }
        return true;
    case COND_SKIP_BRANCH:
    case COND_SKIP_TO_FI:
        while (!skipStep(f, c)) {
            if (!f.fetch(c)) {
                return false;
            }
        }
        return true;
    }
    return true;
}

// The command machine. Returns a run result when the line ends the run,
// else -1.
int cmdStep(Frame &f, char c) {
    Word *token = f.commandToken;
    bool idle = f.layout == LAYOUT_IDLE;
    switch (f.cmd) {
    case CMD_IDLE:
        if (isBlank(c)) {
            if (idle && isWord(token, directiveName(Directive::Set))) {
                clearWord(token);
                f.cmd = CMD_SET;
            } else if (idle && isWord(token, directiveName(Directive::Go))) {
                clearWord(token);
                f.cmd = CMD_GO;
            }
        } else if (c == '\n') {
            if (idle) {
                if (isWord(token, directiveName(Directive::Break))) {
                    return RUN_BREAK;
                }
                if (isWord(token, directiveName(Directive::Exit))) {
                    return RUN_EXIT;
                }
                if (isWord(token, directiveName(Directive::Die))) {
                    return RUN_DIE;
                }
                if (isWord(token, directiveName(Directive::Win))) {
                    return RUN_WIN;
                }
            }
            clearWord(token);
        } else {
            addchar(token, c);
        }
        return -1;
    case CMD_GO:
        if (c == '\n') {
            go_map = setStringF(go_map, "%s", token->data);
            return RUN_GO;
        }
        addchar(token, c);
        return -1;
    case CMD_SET:
        if (c == '\n') {
            interpVar(global_variables, token->data);
            clearWord(token);
            f.cmd = CMD_IDLE;
        } else {
            addchar(token, c);
        }
        return -1;
    }
    return -1;
}

void leaveList(Frame &f) {
    clearWordList(f.labels);
    clearPosList(f.positions);
    f.optionCount = 0;
    f.loopMark = 0;
}

// Shows the menu of the list just closed and runs the chosen body. Returns a
// run result that must end this run, else -1.
int runMenu(Frame &f) {
    int32_t offered = f.labels->count < f.positions->count ? f.labels->count : f.positions->count;
    // With nothing to choose, the list is left as if it had never been: a
    // looping list must not come back to the same empty menu for ever.
    int chosen = offered > 0 ? handleOptions(f.labels) : no_choice;
    if (chosen == no_choice || chosen >= offered) {
        f.layout = LAYOUT_IDLE;
        leaveList(f);
        return -1;
    }
    Pos body = f.positions->items[chosen];
    // Past the deepest nesting the body is not run and the list is left, so
    // a looping list cannot offer the same menu for ever.
    int result = RUN_BREAK;
    if (body_depth < max_body_depth) {
        struct Depth {
            Depth() {
                body_depth += 1;
            }
            ~Depth() {
                body_depth -= 1;
            }
            Depth(const Depth &) = delete;
            Depth &operator=(const Depth &) = delete;
        } depth;
        result = parse_r(f.text, body.start, body.end);
    }
    if (result == RUN_EXIT || result == RUN_GO || result == RUN_DIE || result == RUN_WIN) {
        return result;
    }
    if (result != RUN_BREAK && f.loopMark) {
        f.pos = f.listStart;
        f.layout = LAYOUT_LIST;
    } else {
        f.layout = LAYOUT_IDLE;
    }
    leaveList(f);
    return -1;
}

// The layout machine. Returns a run result that must end this run, else -1.
int layoutStep(Frame &f, char c) {
    Word *token = f.layoutToken;
    switch (f.layout) {
    case LAYOUT_IDLE:
        if (isBlank(c)) {
            return -1;
        }
        addchar(token, c);
        if (isWord(token, directiveName(Directive::Desc))) {
            clearWord(token);
            f.layout = LAYOUT_DESC;
        } else if (isWord(token, directiveName(Directive::Name))) {
            clearWord(token);
            f.layout = LAYOUT_NAME;
        } else if (isWord(token, directiveName(Directive::List))) {
            f.listStart = f.pos;
            clearWord(token);
            f.layout = LAYOUT_LIST;
        }
        if (c == '\n') {
            clearWord(token);
        }
        return -1;
    case LAYOUT_NAME:
        if (c == '\n') {
            renderName(f.textBuffer->data);
            clearWord(f.textBuffer);
            f.layout = LAYOUT_IDLE;
        } else {
            addchar(f.textBuffer, c);
        }
        return -1;
    case LAYOUT_DESC:
        if (c == '\n') {
            if (isWord(token, directiveName(Directive::Dend))) {
                renderDesc(f.textBuffer->data);
                clearWord(f.textBuffer);
                f.layout = LAYOUT_IDLE;
            } else {
                addchar(f.lineBuffer, '\n');
                catWords(f.textBuffer, f.lineBuffer);
            }
            clearWord(f.lineBuffer);
            clearWord(token);
        } else if (c == ' ') {
            addchar(f.lineBuffer, c);
        } else if (c != '\t') {
            addchar(f.lineBuffer, c);
            addchar(token, c);
        }
        return -1;
    case LAYOUT_LIST:
        if (isBlank(c)) {
            return -1;
        }
        addchar(token, c);
        if (isWord(token, directiveName(Directive::Opt))) {
            f.nesting = 0;
            clearWord(token);
            f.optionCount += 1;
            f.layout = LAYOUT_LABEL;
        } else if (isWord(token, directiveName(Directive::Loop))) {
            f.loopMark = 1;
            clearWord(token);
        } else if (isWord(token, directiveName(Directive::Lend))) {
            clearWord(token);
            f.layout = LAYOUT_MENU;
        }
        if (c == '\n') {
            clearWord(token);
        }
        return -1;
    case LAYOUT_LABEL:
        if (c == '\n') {
            Word *label = newWord(32);
            catWords(label, f.textBuffer);
            clearWord(f.textBuffer);
            if (addWordList(f.labels, label) != 0) {
                freeWord(label);
            }
            addPos(f.positions, f.pos, f.pos);
            f.layout = LAYOUT_BODY;
        } else {
            addchar(f.textBuffer, c);
        }
        return -1;
    case LAYOUT_BODY:
        if (isBlank(c)) {
            return -1;
        }
        addchar(token, c);
        if (isWord(token, directiveName(Directive::Opt))) {
            f.nesting += 1;
        } else if (isWord(token, directiveName(Directive::Break))) {
            if (Pos *entry = f.currentEntry()) {
                entry->hasBreak = 1;
            }
        } else if (isWord(token, directiveName(Directive::Tpo))) {
            if (f.nesting > 0) {
                f.nesting -= 1;
            } else {
                if (Pos *entry = f.currentEntry()) {
                    entry->end = f.pos;
                }
                f.layout = LAYOUT_LIST;
            }
        }
        if (c == '\n') {
            clearWord(token);
        }
        return -1;
    case LAYOUT_MENU:
        return runMenu(f);
    }
    return -1;
}

} // namespace

int parse_r(const char *text, int32_t start, int32_t end) {
    Frame f(text, start, end);
    char c = '\0';
    while (f.fetch(c)) {
        if (f.layout != LAYOUT_LABEL && f.layout != LAYOUT_BODY) {
            if (!condStep(f, c)) {
                return RUN_END;
            }
        }
        int result = cmdStep(f, c);
        if (result >= 0) {
            return result;
        }
        result = layoutStep(f, c);
        if (result >= 0) {
            return result;
        }
    }
    return RUN_END;
}
