// The headless front-end of kem-play: what kem draws becomes lines on
// standard output, plain or JSON, and menus are answered from lines of
// choices or by a seeded generator. Every wait of kem but the title screen
// is a step, so a limit on steps ends any game.
#include "display.hpp"

#include "init.hpp"
#include "play/json.hpp"
#include "play/play.hpp"
#include "text.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

PlaySettings play_settings;

namespace {

uint64_t steps_taken = 0;
unsigned long choice_line = 0; // lines of choices read so far
uint64_t random_state = 0;
bool random_started = false;
// Newlines at the end of the plain output; it starts as if after a blank
// line, so that it never opens with one.
int trailing_newlines = 2;
// The last plain line was a name, which heads what follows it.
bool after_name = false;

// The player sits at the terminal that shows plain output: prompts go with
// the text, and the terminal echoes what is typed.
bool isPrompting() {
    return !play_settings.json && play_settings.terminal && isatty(STDOUT_FILENO) == 1;
}

// Choices typed by the player as the game goes, not read from a file.
bool isTypingChoices() {
    return !play_settings.random && play_settings.choices == stdin && play_settings.terminal;
}

void writeOut(std::string_view text) {
    if (text.empty()) {
        return;
    }
    fwrite(text.data(), 1, text.size(), stdout);
    after_name = false;
    // Only none, one or more than one matter.
    size_t last = text.find_last_not_of('\n');
    size_t newlines = last == std::string_view::npos
                          ? static_cast<size_t>(trailing_newlines) + text.size()
                          : text.size() - 1 - last;
    trailing_newlines = newlines > 2 ? 2 : static_cast<int>(newlines);
}

void writeEvent(const std::string &json) {
    writeOut(json);
    writeOut("\n");
}

void writeTextEvent(const char *event, const char *text) {
    writeEvent(std::string(R"({"event":")") + event + R"(","text":)" + quoteJson(text) + "}");
}

void startLine() {
    if (trailing_newlines == 0) {
        writeOut("\n");
    }
}

// A blank line between what one screen showed and the next; never two.
void separate() {
    startLine();
    if (trailing_newlines == 1) {
        writeOut("\n");
    }
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isPadding(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isPadding(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The lines of text without the blank lines around them.
std::string_view trimBlankLines(std::string_view text) {
    size_t first = 0;
    while (first < text.size() && (isPadding(text[first]) || text[first] == '\n')) {
        first += 1;
    }
    if (first == text.size()) {
        return {};
    }
    size_t line_start = text.rfind('\n', first);
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    size_t last = text.size();
    while (isPadding(text[last - 1]) || text[last - 1] == '\n') {
        last -= 1;
    }
    size_t line_end = text.find('\n', last);
    line_end = line_end == std::string_view::npos ? text.size() : line_end;
    return text.substr(line_start, line_end - line_start);
}

void writePlainText(std::string_view text) {
    if (text.empty()) {
        return;
    }
    startLine();
    writeOut(makePlain(text));
    startLine();
}

void writeEnd(const char *reason) {
    const char *map = go_map != nullptr ? go_map : "";
    if (play_settings.json) {
        writeEvent(std::string(R"({"event":"end","reason":")") + reason + R"(","map":)" +
                   quoteJson(map) + "}");
        return;
    }
    startLine();
    std::string line = std::string("-- end: ") + reason;
    if (*map != '\0') {
        line += ", map " + makePlain(map);
    }
    writeOut(line + " --\n");
}

[[noreturn]] void endPlay(const char *reason, int status) {
    writeEnd(reason);
    fflush(stdout);
    exit(status);
}

// Every wait counts, whatever answers it; the one past the limit ends the
// game where it stands.
void takeStep() {
    fflush(stdout);
    if (steps_taken >= play_settings.max_steps) {
        endPlay("steps", 4);
    }
    steps_taken += 1;
}

bool readLine(FILE *in, std::string &line) {
    char *data = nullptr;
    size_t cap = 0;
    ssize_t len = getline(&data, &cap, in);
    if (len < 0) {
        free(data);
        return false;
    }
    line.assign(data, static_cast<size_t>(len));
    free(data);
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    return true;
}

// splitmix64: the same numbers from a seed on every machine and library.
uint64_t nextRandom() {
    if (!random_started) {
        random_state = play_settings.seed;
        random_started = true;
    }
    random_state += 0x9e3779b97f4a7c15u;
    uint64_t z = random_state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

// A number from 1 to count, every one as likely as the others.
int chooseAtRandom(int count) {
    auto range = static_cast<uint64_t>(count);
    uint64_t unfair = (0 - range) % range; // the low values a plain modulo would favour
    uint64_t r = nextRandom();
    while (r < unfair) {
        r = nextRandom();
    }
    return static_cast<int>(r % range) + 1;
}

// The choice as a number from 1 to count, or 0 when the text is none.
int parseChoice(std::string_view text, int count) {
    if (text.empty()) {
        return 0;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > static_cast<uint64_t>(count)) {
            return 0;
        }
    }
    return static_cast<int>(value);
}

int readChoice(int count) {
    const bool typing = isTypingChoices();
    for (;;) {
        if (typing && isPrompting()) {
            writeOut("> ");
            fflush(stdout);
        }
        std::string line;
        if (!readLine(play_settings.choices, line)) {
            endPlay("input", 3);
        }
        choice_line += 1;
        if (typing && isPrompting()) {
            trailing_newlines = 1; // the terminal echoed the Return
        }
        std::string_view text = trimBlanks(line);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        int number = parseChoice(text, count);
        if (number >= 1) {
            return number;
        }
        fflush(stdout);
        if (typing) {
            // The player sees the menu and types again; a line number would
            // tell them nothing.
            fprintf(stderr, "kem-play: \"%s\" is not an option (1-%d)\n", makePlain(text).c_str(),
                    count);
            continue;
        }
        fprintf(stderr, "kem-play: choices line %lu: \"%s\" is not an option (1-%d)\n", choice_line,
                makePlain(text).c_str(), count);
        endPlay("input", 2);
    }
}

// Returns the keys the player gave: none without a terminal.
int waitContinue() {
    const bool prompting = isPrompting();
    if (play_settings.json) {
        writeEvent(R"({"event":"continue"})");
    } else if (prompting) {
        startLine();
        writeOut("<continue>");
    } else {
        separate();
    }
    takeStep();
    if (!play_settings.terminal) {
        return 0;
    }
    std::string line;
    if (!readLine(stdin, line)) {
        endPlay("input", 3);
    }
    if (prompting) {
        trailing_newlines = 1;
    }
    return 1;
}

} // namespace

int finishPlay() {
    const char *reason = "stuck";
    int status = 4;
    switch (game_end) {
    case GameEnd::win:
        reason = "win";
        status = 0;
        break;
    case GameEnd::die:
        reason = "die";
        status = 0;
        break;
    case GameEnd::missing:
        reason = "missing";
        status = 0;
        break;
    case GameEnd::stuck:
    case GameEnd::none: // the loop stops at an ending only; had it not, the game was stuck
        break;
    }
    writeEnd(reason);
    fflush(stdout);
    return status;
}

void drawName(const char *text) {
    if (play_settings.json) {
        writeTextEvent("name", text);
    } else {
        startLine();
        writeOut("== " + makePlain(trimBlanks(text)) + " ==\n");
        after_name = true;
    }
}

int drawDesc(const char *text) {
    if (play_settings.json) {
        writeTextEvent("desc", text);
    } else {
        std::string_view lines = trimBlankLines(text);
        if (isPadding(*text)) {
            // Text on the line of .desc: the blanks after the directive are
            // no part of it.
            lines = trimBlanks(lines);
        }
        // Each description is a paragraph of its own, as each replaces the
        // last one on kem's screen.
        if (!lines.empty() && !after_name) {
            separate();
        }
        writePlainText(lines);
    }
    return 0;
}

int askChoice(WordList *list) {
    const int count = list->count;
    if (play_settings.json) {
        std::string event = R"({"event":"menu","labels":[)";
        for (int i = 0; i < count; i++) {
            event += (i > 0 ? "," : "") + quoteJson(list->items[i]->data);
        }
        writeEvent(event + "]}");
    } else {
        startLine();
        for (int i = 0; i < count; i++) {
            writeOut(std::to_string(i + 1) + ") " + makePlain(trimBlanks(list->items[i]->data)) +
                     "\n");
        }
    }
    takeStep();
    int number = play_settings.random ? chooseAtRandom(count) : readChoice(count);
    if (play_settings.json) {
        writeEvent(R"({"event":"choice","number":)" + std::to_string(number) + "}");
    } else if (!(isTypingChoices() && isPrompting())) {
        writeOut("> " + std::to_string(number) + "\n");
    }
    return number;
}

int awaitTitle() {
    return 0;
}

void drawPanes() {}

int askName(Word *name) {
    if (play_settings.name_given) {
        setWord(name, play_settings.name.c_str());
        return 0;
    }
    if (!play_settings.terminal) {
        return 0;
    }
    FILE *prompt = isPrompting() ? stdout : stderr;
    fputs("Enter your name: ", prompt);
    fflush(prompt);
    std::string line;
    if (readLine(stdin, line)) {
        setWord(name, line.c_str());
    }
    if (isPrompting()) {
        trailing_newlines = 1;
    }
    return 1;
}

void drawGreeting(const char *text) {
    if (play_settings.json) {
        writeTextEvent("greeting", text);
    } else {
        writePlainText(text);
    }
}

int drawMessage(const char *text) {
    if (play_settings.json) {
        writeTextEvent("message", text);
    } else {
        writePlainText(text);
    }
    return 0;
}

void eraseDesc() {}

int awaitContinue() {
    return waitContinue();
}

int awaitKey() {
    return waitContinue();
}
