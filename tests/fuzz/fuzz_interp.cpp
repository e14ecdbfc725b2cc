// Runs arbitrary bytes as a map, twice: once taking plain text a stretch at
// a time and once one character at a time. Both must show the same, leave
// the machines alike at every menu and end alike, and, watched as the
// explorer watches, leave the same marks on the lines run and shown, the
// same place of the last ending or jump and the same description unread. The runner never reads
// past the first NUL, so the bytes after it are free to answer the menus:
// one byte per menu, taken modulo the number of labels, cycling when they
// run out.
#include "core/VarTable.hpp"
#include "core/Word.hpp"
#include "core/display.hpp"
#include "core/init.hpp"
#include "core/interp.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A looping list can ask forever and every answer may open another menu;
// past this many menus each one is declined, so every input finishes.
constexpr int max_menus = 64;

struct Answers {
    const uint8_t *bytes = nullptr;
    size_t count = 0;
    int asked = 0;
};

Answers answers;

// What the run showed, each call with its text, and the runs' description
// at each menu: the two ways of running must write the same log.
std::string shown;

void log(const char *call, const char *text) {
    shown += call;
    shown += '\x1f';
    shown += text;
    shown += '\x1e';
}

void require(bool holds, const char *what) {
    if (!holds) {
        fprintf(stderr, "fuzz_interp: %s\n", what);
        abort();
    }
}

void requireWholeText(const char *text) {
    require(text != nullptr, "null text handed to the display");
    // Reading it all lets the sanitizer see a missing terminator.
    (void)strlen(text);
}

} // namespace

void drawName(const char *text) {
    requireWholeText(text);
    require(strchr(text, '\n') == nullptr, "name holds a newline");
    log("name", text);
}

int drawDesc(const char *text) {
    requireWholeText(text);
    size_t len = strlen(text);
    require(strchr(text, '\t') == nullptr, "description kept a tab");
    require(len == 0 || text[len - 1] == '\n', "description does not end with a whole line");
    log("desc", text);
    return 0;
}

int askChoice(WordList *list) {
    require(list != nullptr && list->count > 0, "menu without labels");
    require(list->cursor == 0, "menu handed over with its cursor moved");
    int seen = 0;
    for (Word *label = readWordList(list); label != nullptr; label = readWordList(list)) {
        requireWholeText(label->data);
        require(label->len == strlen(label->data), "label length out of step with its text");
        require(strchr(label->data, '\n') == nullptr, "label holds a newline");
        log("label", label->data);
        seen++;
    }
    describeRuns(shown);
    require(seen == list->count, "label list reads a different number of labels");
    if (answers.asked >= max_menus) {
        return 0;
    }
    int n = answers.asked++;
    uint8_t byte = answers.count > 0 ? answers.bytes[static_cast<size_t>(n) % answers.count] : 0;
    return byte % list->count + 1;
}

int awaitTitle() {
    return 0;
}

void drawPanes() {}

int askName(Word *name) {
    setWord(name, "fuzz");
    return 0;
}

void drawGreeting(const char *text) {
    requireWholeText(text);
    log("greeting", text);
}

int drawMessage(const char *text) {
    requireWholeText(text);
    log("message", text);
    return 0;
}

void eraseDesc() {
    log("erase", "");
}

int awaitContinue() {
    return 0;
}

int awaitKey() {
    return 0;
}

namespace {

// What a watching tool learned of the run: every marked byte with its
// marks, where the last ending or jump was, and which descriptions were
// opened and left unread.
std::string describeWatch(const RunWatch &watch) {
    std::string out = "marks";
    for (int32_t at = 0; at < watch.marks_size; at++) {
        if (watch.marks[at] != 0) {
            out += ' ' + std::to_string(at) + ':' + std::to_string(watch.marks[at]);
        }
    }
    out += "\nend_at " + std::to_string(watch.end_at) + "\ndesc_opened_at " +
           std::to_string(watch.desc_opened_at) + "\nunread_desc_at " +
           std::to_string(watch.unread_desc_at);
    return out;
}

// Runs the map in text (its NUL included) from a fresh game; returns the
// log of what it showed and how it ended. With memo, bodies are taken by
// the ends it remembers and learns, as the explorer takes them. With
// watched, the run is watched as the explorer watches it (skips too), and
// the log ends with what the watch learned.
std::string runOnce(std::vector<char> &text, const Answers &given, int stretches,
                    BodyEnds *memo = nullptr, bool watched = false) {
    if (game.variables != nullptr) {
        freeVarTable(game.variables);
        freeVarTable(game.special_variables);
    }
    newVarTables();
    free(game.go_map);
    game.go_map = nullptr;
    game.desc_count = 0;
    answers = given;
    shown.clear();
    std::vector<uint8_t> marks(watched ? text.size() : 0);
    RunWatch watch;
    watch.marks = marks.data();
    watch.marks_size = static_cast<int32_t>(marks.size());
    watch.watch_skips = watched;
    watch.plain_steps = stretches == 0;
    watch.body_ends = memo;
    // kem runs with no watch at all.
    run_watch = watched || watch.plain_steps || memo != nullptr ? &watch : nullptr;
    int result = parse_r(text.data(), 0, static_cast<int32_t>(text.size()));
    run_watch = nullptr;
    require(result == RUN_END || result == RUN_BREAK || result == RUN_EXIT || result == RUN_GO ||
                result == RUN_DIE || result == RUN_WIN,
            "unknown run result");
    if (result == RUN_GO) {
        require(game.go_map != nullptr, "jump without a map name");
        require(strchr(game.go_map, '\n') == nullptr, "map name holds a newline");
    }
    char *vars = snapshotVars(game.variables);
    requireWholeText(vars);
    std::string out = shown + "result " + std::to_string(result) + "\nvars " + vars + "\ngo " +
                      (game.go_map != nullptr ? game.go_map : "-");
    free(vars);
    if (watched) {
        out += '\n' + describeWatch(watch);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 20) {
        return 0;
    }
    // The loaded form of a script: its bytes and one added NUL, sized with it.
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    const void *nul = memchr(data, '\0', size);
    size_t script_len =
        nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - data) : size;
    Answers given;
    if (script_len + 1 < size) {
        given.bytes = data + script_len + 1;
        given.count = size - script_len - 1;
    }
    std::string fast = runOnce(text, given, 1);
    std::string plain = runOnce(text, given, 0);
    require(fast == plain, "the stretches and the plain step disagree");
    // Measured as they are met, then every one taken as remembered.
    BodyEnds *memo = newBodyEnds();
    std::string measured = runOnce(text, given, 1, memo);
    std::string remembered = runOnce(text, given, 1, memo);
    freeBodyEnds(memo);
    require(measured == plain,
            "bodies measured with their nested ones disagree with the plain step");
    require(remembered == plain, "bodies taken as remembered disagree with the plain step");
    // Watched as the explorer watches: the lines run and shown, and where
    // the run ended, are the plain step's too.
    std::string plain_watched = runOnce(text, given, 0, nullptr, true);
    require(plain_watched.compare(0, plain.size(), plain) == 0,
            "a watched run shows otherwise than an unwatched one");
    memo = newBodyEnds();
    std::string fast_watched = runOnce(text, given, 1, memo, true);
    std::string remembered_watched = runOnce(text, given, 1, memo, true);
    freeBodyEnds(memo);
    require(runOnce(text, given, 1, nullptr, true) == plain_watched,
            "the stretches and the plain step leave different marks or ends");
    require(fast_watched == plain_watched,
            "bodies measured with their nested ones leave different marks or ends");
    require(remembered_watched == plain_watched,
            "bodies taken as remembered leave different marks or ends");
    return 0;
}

int askQuestion(const char *, WordList *answers) {
    return answers->count;
}

int awaitEnding(int *asked) {
    *asked = 0;
    return 0;
}

void drawTakenBack(TakenBack) {}

// Nothing is shown of a run's end.
void noteRunEnd() {}
