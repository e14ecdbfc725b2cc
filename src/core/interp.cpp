#include "core/interp.hpp"

#include "core/VarTable.hpp"
#include "core/Word.hpp"
#include "core/directives.hpp"
#include "core/display.hpp"
#include "core/init.hpp"
#include "core/string.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

PosList *newPosList() {
    auto *list = static_cast<PosList *>(malloc(sizeof(PosList)));
    list->count = 0;
    list->cap = 0;
    list->items = nullptr;
    return list;
}

int addPos(PosList *list, int32_t start, int32_t end) {
    if (list->count == list->cap) {
        // Doubling: a menu of many options costs time in proportion.
        int32_t cap = list->cap > 0 ? list->cap * 2 : 8;
        auto *items =
            static_cast<Pos *>(realloc(list->items, sizeof(Pos) * static_cast<size_t>(cap)));
        if (items == nullptr) {
            return 0; // the old entries stay usable; the option simply gets no body
        }
        list->items = items;
        list->cap = cap;
    }
    list->items[list->count] = Pos{start, end, 0};
    list->count += 1;
    return 0;
}

int clearPosList(PosList *list) {
    free(list->items);
    list->items = nullptr;
    list->count = 0;
    list->cap = 0;
    return 0;
}

int freePosList(PosList *list) {
    if (list == nullptr) {
        return 0;
    }
    free(list->items);
    free(list);
    return 0;
}

// The largest script whose size, with the added NUL, still fits the 32-bit
// positions of a run.
constexpr int64_t max_script_bytes = INT32_MAX - 1;

namespace {

// The real path of the file open at fd: the kernel's record of what was
// opened, so a link swapped after the open changes nothing. Where there is
// no /proc, the path is resolved again.
std::string realPathOf(int fd, const char *path) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::string real(4096, '\0');
    ssize_t n = readlink(link, real.data(), real.size());
    if (n > 0 && static_cast<size_t>(n) < real.size() && real[0] == '/') {
        real.resize(static_cast<size_t>(n));
        return real;
    }
    char *resolved = realpath(path, nullptr);
    if (resolved == nullptr) {
        return {};
    }
    real = resolved;
    free(resolved);
    return real;
}

bool liesInside(int fd, const char *path, const char *folder) {
    char *resolved = realpath(folder, nullptr);
    if (resolved == nullptr) {
        return false;
    }
    std::string inside = resolved;
    free(resolved);
    if (inside.back() != '/') {
        inside += '/';
    }
    std::string real = realPathOf(fd, path);
    return real.size() > inside.size() && real.compare(0, inside.size(), inside) == 0;
}

} // namespace

int openMapFile(const char *path, const char *folder, int64_t *size, MapRefusal *why) {
    MapRefusal ignored = MapRefusal::none;
    MapRefusal &refusal = why != nullptr ? *why : ignored;
    // O_NONBLOCK keeps a named pipe from hanging the game; only regular
    // files are loaded, so it never changes what a read returns.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        refusal = errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? MapRefusal::missing
                                                                        : MapRefusal::unreadable;
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        refusal = MapRefusal::unreadable;
    } else if (folder != nullptr && !liesInside(fd, path, folder)) {
        refusal = MapRefusal::outside;
    } else if (!S_ISREG(st.st_mode)) {
        refusal = MapRefusal::not_regular;
    } else if (st.st_size > max_script_bytes) {
        refusal = MapRefusal::too_large;
    } else {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        refusal = MapRefusal::none;
        *size = st.st_size;
        return fd;
    }
    close(fd);
    return -1;
}

int64_t readOpenFile(int fd, int64_t size, char *(*grow)(void *owner, size_t cap), void *owner) {
    // The size fstat gave, with room for a NUL, is allocated and read at
    // once. A file that has shrunk since ends early; one that has grown is
    // read on, its buffer doubled, up to the largest script.
    auto cap = static_cast<size_t>(size) + 1;
    char *text = grow(owner, cap);
    size_t total = 0;
    for (;;) {
        if (text == nullptr) {
            return -1;
        }
        ssize_t n = 0;
        if (total + 1 < cap) {
            n = read(fd, text + total, cap - 1 - total);
        } else {
            // Full: one byte more tells the end of the file from a file
            // that grew.
            char probe = 0;
            n = read(fd, &probe, 1);
            if (n == 1) {
                if (total >= static_cast<size_t>(max_script_bytes)) {
                    return -1;
                }
                cap = cap * 2 < static_cast<size_t>(max_script_bytes) + 1
                          ? cap * 2
                          : static_cast<size_t>(max_script_bytes) + 1;
                text = grow(owner, cap);
                if (text != nullptr) {
                    text[total] = probe;
                    total += 1;
                }
                continue;
            }
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            return static_cast<int64_t>(total);
        }
        total += static_cast<size_t>(n);
    }
}

namespace {

// Grows a malloc'd block; on failure the old block is freed and the
// owner left null.
char *growHeapBlock(void *owner, size_t cap) {
    auto **block = static_cast<char **>(owner);
    auto *bigger = static_cast<char *>(realloc(*block, cap));
    if (bigger == nullptr) {
        free(*block);
    }
    *block = bigger;
    return bigger;
}

} // namespace

int32_t readMapFile(char **buffer, const char *path, const char *folder) {
    int64_t size = 0;
    int fd = openMapFile(path, folder, &size, nullptr);
    if (fd < 0) {
        return -1;
    }
    char *text = nullptr;
    int64_t total = readOpenFile(fd, size, growHeapBlock, &text);
    close(fd);
    if (total < 0) {
        free(text);
        return -1;
    }
    text[total] = '\0';
    *buffer = text;
    return static_cast<int32_t>(total + 1);
}

int32_t readfile(char **buffer, const char *path) {
    return readMapFile(buffer, path, nullptr);
}

namespace {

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

// Option bodies run as nested runs; a script cannot nest menus deeper than
// this, so no choice sequence can exhaust the stack.
constexpr int max_body_depth = 1000;
int body_depth = 0;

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
bool reserveText(Text &t, size_t n) {
    if (t.len + n < t.cap) {
        return true;
    }
    size_t cap = t.cap > 0 ? t.cap : 64;
    while (cap <= t.len + n) {
        cap *= 2;
    }
    auto *data = static_cast<char *>(realloc(t.data, cap));
    if (data == nullptr) {
        // Dropping characters one at a time would crawl through a long line
        // and show a text cut short: every run ends instead.
        runner_out_of_memory = 1;
        return false;
    }
    t.data = data;
    t.cap = cap;
    return true;
}

// Without memory for c, the character is dropped and the text stays whole.
inline void addText(Text &t, char c) {
    if (t.len + 1 < t.cap || reserveText(t, 1)) {
        t.data[t.len] = c;
        t.len += 1;
    }
}

// The text of t, terminated; "" before anything was added.
const char *textOf(Text &t) {
    if (t.data == nullptr) {
        return "";
    }
    t.data[t.len] = '\0';
    return t.data;
}

// Keeps the first len characters.
void cutText(Text &t, size_t len) {
    if (len < t.len) {
        t.len = len;
    }
}

void clearText(Text &t) {
    t.len = 0;
}

// Labels of menus left, kept for the next menus: a game that goes round a
// menu would otherwise allocate every label again each time (the explorer
// does so hundreds of thousands of times). Only short ones are kept, and
// only a few, so a long label never stays in memory.
constexpr int spare_label_room = 64;
constexpr size_t spare_label_cap = 256;
Word *spare_labels[spare_label_room];
int spare_label_count = 0;

// Frees a label, or keeps it for takeLabel.
void dropLabel(Word *label) {
    if (label != nullptr && label->cap <= spare_label_cap && spare_label_count < spare_label_room) {
        spare_labels[spare_label_count++] = label;
        return;
    }
    freeWord(label);
}

// A new label holding text, as newWord(32) and setWord would make it but
// for its spare room; the caller owns it (freeWord releases it).
Word *takeLabel(const char *text) {
    size_t n = strlen(text);
    if (spare_label_count > 0 && spare_labels[spare_label_count - 1]->cap > n) {
        Word *label = spare_labels[--spare_label_count];
        memcpy(label->data, text, n);
        memset(label->data + n, 0, label->cap - n);
        label->len = n;
        return label;
    }
    Word *label = newWord(32);
    setWord(label, text);
    return label;
}

// Empties a menu's labels as clearWordList does, keeping the slots when
// there are no more than clearWordList would make anew.
void emptyLabels(WordList *labels) {
    if (labels->items == nullptr || labels->cap != labels->step) {
        clearWordList(labels);
        return;
    }
    for (int i = 0; i < labels->count; i++) {
        dropLabel(labels->items[i]);
        labels->items[i] = nullptr;
    }
    labels->count = 0;
    labels->cursor = 0;
}

// What finished runs leave to the next ones: their emptied menus and their
// texts' buffers. Every option taken runs its body as a run of its own;
// with these, starting one allocates nothing once a few have run. Runs end
// in the reverse order of their start, so the spares are a stack.
struct Spare {
    WordList *labels;
    PosList *positions;
    Text texts[3];
};
constexpr int spare_room = 16;
// A longer buffer is freed with its run: a long description must not stay
// in memory for the rest of the game.
constexpr size_t spare_text_cap = 4096;
Spare spares[spare_room];
int spare_count = 0;

Text spareText(Text &t) {
    if (t.cap > spare_text_cap) {
        free(t.data);
        return Text{};
    }
    return Text{t.data, 0, t.cap};
}

struct Frame;

// The runs under way, innermost first through Frame::outer: what
// describeRuns and menuBodies read.
Frame *innermost_frame = nullptr;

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
    // tool (see run_watch_skips); nothing the run does depends on it.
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

    Frame(const char *t, int32_t start, int32_t e)
        : text(t), end(e), pos(start), outer(innermost_frame) {
        innermost_frame = this;
        if (spare_count > 0) {
            Spare &spare = spares[--spare_count];
            labels = spare.labels;
            positions = spare.positions;
            condText = spare.texts[0];
            cmdText = spare.texts[1];
            layoutText = spare.texts[2];
        } else {
            labels = newWordList(8);
            positions = newPosList();
        }
    }
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;
    ~Frame() {
        innermost_frame = outer;
        if (spare_count < spare_room && labels->items != nullptr && labels->cap == labels->step) {
            emptyLabels(labels);
            positions->count = 0;
            spares[spare_count++] =
                Spare{labels,
                      positions,
                      {spareText(condText), spareText(cmdText), spareText(layoutText)}};
            return;
        }
        free(condText.data);
        free(cmdText.data);
        free(layoutText.data);
        freeWordList(labels);
        freePosList(positions);
    }

    // The fetch of every character, for the run and for the skips alike:
    // false at the end bound or a NUL.
    bool fetch(char &c) {
        if (pos >= end || runner_out_of_memory != 0) {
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

// ---------------------------------------------------------------------------
// The condition machine: .if, .elif, .else and .fi. It sees every character
// first, outside option bodies, and may skip characters the other machines
// then never see.

// Whether the line at text[at...] opens an option body (.opt) or closes one
// (.tpo) as the layout machine measures bodies: its non-blank bytes begin
// with the directive. 1, -1, or 0 for neither.
int bodyEdgeAt(const char *text, int32_t at, int32_t end) {
    char lead[4];
    size_t got = 0;
    for (int32_t i = at; i < end && got < sizeof lead && text[i] != '\n'; i++) {
        if (!isBlank(text[i])) {
            lead[got++] = text[i];
        }
    }
    std::string_view seen(lead, got);
    return seen == ".opt" ? 1 : seen == ".tpo" ? -1 : 0;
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
    if (depth > 0 && last < run_marks_size) {
        run_marks[last] |= run_mark_skip_in_body;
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
        if (run_watch_skips && run_marks != nullptr) {
            markSkipIntoBody(f);
        }
        return true;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The command machine: .set, .go and the endings. It acts only at top level.

// Returns a run result when the line ends the run, else -1.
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
                    run_end_at = f.pos - 1;
                    return RUN_DIE;
                }
                if (spells(word, Directive::Win)) {
                    run_end_at = f.pos - 1;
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
        return -1;
    case CMD_GO:
        if (c == '\n') {
            game.go_map = setStringF(game.go_map, "%s", textOf(f.cmdText));
            return RUN_GO;
        }
        addText(f.cmdText, c);
        return -1;
    case CMD_SET:
        if (c == '\n') {
            interpVar(game.variables, textOf(f.cmdText));
            clearText(f.cmdText);
            f.cmd = CMD_IDLE;
        } else {
            addText(f.cmdText, c);
        }
        return -1;
    }
    return -1;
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

// The directives the layout machine looks for at top level and in a menu.
constexpr Directive top_directives[] = {Directive::Desc, Directive::Name, Directive::List};
constexpr Directive list_directives[] = {Directive::Opt, Directive::Loop, Directive::Lend};

void layoutTop(Frame &f, char c) {
    std::optional<Directive> d = spotDirective(f, c, top_directives);
    if (!d) {
        return;
    }
    switch (*d) {
    case Directive::Desc:
        desc_opened_at = f.pos - 1;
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
void layoutDesc(Frame &f, char c) {
    if (c == '\n') {
        if (textSpells(f.layoutText, f.descLineStart, Directive::Dend)) {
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

// The directives a body being passed over counts.
constexpr Directive body_directives[] = {Directive::Opt, Directive::Break, Directive::Tpo};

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

// Shows the menu of the list just closed and runs the chosen body. Returns a
// run result that must end this run, else -1.
int runMenu(Frame &f) {
    int32_t offered = f.labels->count < f.positions->count ? f.labels->count : f.positions->count;
    // With nothing to choose, the list is left as if it had never been: a
    // looping list must not come back to the same empty menu for ever.
    int chosen = offered > 0 ? handleOptions(f.labels) : no_choice;
    if (chosen == no_choice && game.request != Request::none) {
        return RUN_STOP;
    }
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
    return -1;
}

// Returns a run result that must end this run, else -1.
int layoutStep(Frame &f, char c) {
    switch (f.layout) {
    case LAYOUT_IDLE:
        layoutTop(f, c);
        return -1;
    case LAYOUT_NAME:
        layoutName(f, c);
        return -1;
    case LAYOUT_DESC:
        layoutDesc(f, c);
        return -1;
    case LAYOUT_LIST:
        layoutList(f, c);
        return -1;
    case LAYOUT_LABEL:
        layoutLabel(f, c);
        return -1;
    case LAYOUT_BODY:
        layoutBody(f, c);
        return -1;
    case LAYOUT_MENU:
        return runMenu(f);
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Stretches: runs of text where stepping the three machines one character at
// a time would do no more than these do. They stand beside the plain step,
// which takes every other character and the one that ends each stretch; the
// runner's differential test runs scripts both ways and compares.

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
            if (spells(whole, Directive::If) || spells(whole, Directive::Elif)) {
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
        if (spells(g.condWord, Directive::If) || spells(g.condWord, Directive::Elif)) {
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
            if (spells(condWord, Directive::If) || spells(condWord, Directive::Elif)) {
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
        if (f.cmd == CMD_IDLE) {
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

// Marks the line of the character just fetched for a watching tool: every
// line whose newline the machines get, and the line whose character opens a
// menu (a looping menu never reads the rest of that line).
void markRun(const Frame &f, char c) {
    int32_t at = f.pos - 1;
    if ((c == '\n' || f.layout == LAYOUT_MENU) && at < run_marks_size) {
        // The .desc line itself, the first of its description, is a directive.
        bool text = f.layout == LAYOUT_DESC && f.descLineStart != 0;
        run_marks[at] |= text ? run_mark_text : run_mark_line;
    }
}

} // namespace

uint8_t *run_marks = nullptr;
int32_t run_marks_size = 0;
int32_t run_end_at = -1;
int32_t desc_opened_at = -1;
int32_t unread_desc_at = -1;
int run_last_end = RUN_END;
bool run_watch_skips = false;

int runner_stretches = 1;

int runner_out_of_memory = 0;

int parse_r(const char *text, int32_t start, int32_t end) {
    if (body_depth == 0) {
        runner_out_of_memory = 0;
    }
    Frame f(text, start, end);
    char c = '\0';
    for (;;) {
        if (runner_stretches != 0) {
            takeStretch(f);
        }
        if (!f.fetch(c)) {
            return RUN_END;
        }
        if (f.layout != LAYOUT_LABEL && f.layout != LAYOUT_BODY) {
            if (!condStep(f, c)) {
                return RUN_END;
            }
            if (run_marks != nullptr) {
                markRun(f, c);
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
}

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

void describeRuns(std::string &out) {
    describeFrom(out, innermost_frame, true);
}

const PosList *menuBodies() {
    return innermost_frame != nullptr ? innermost_frame->positions : nullptr;
}

int menuLine() {
    const Frame *f = innermost_frame;
    if (f == nullptr || f->positions == nullptr || f->positions->count == 0) {
        return 0;
    }
    // A body starts after its .opt line's newline: the newlines before it
    // are the lines up to and with that .opt line.
    const int32_t start = f->positions->items[0].start;
    return static_cast<int>(std::count(f->text, f->text + start, '\n'));
}
