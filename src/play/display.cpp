// The headless front-end of kem-play: what kem draws becomes events for the
// plain or JSON writer, and menus are answered from lines of choices or by a
// seeded generator. Every wait of kem but the title screen is a step, so a
// limit on steps ends any game.
#include "core/display.hpp"

#include "core/init.hpp"
#include "core/text.hpp"
#include "play/events.hpp"
#include "play/play.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
// The player sits at the terminal that shows plain output: prompts go with
// the text, and the terminal echoes what is typed.
bool isPrompting() {
    return !play_settings.json && play_settings.terminal && isatty(STDOUT_FILENO) == 1;
}

// Choices typed by the player as the game goes, not read from a file.
bool isTypingChoices() {
    return !play_settings.random && play_settings.choices == stdin && play_settings.terminal;
}

void writeEvent(const Event &event) {
    if (play_settings.json) {
        writeJsonEvent(event);
    } else {
        writePlainEvent(event);
    }
}

// The end a primitive came to (the limit of steps, the input ran out or
// was wrong), while the game loop stops by its own way out: the runner
// leaves the map at once (Request::quit) and nothing more is written.
bool stopping = false;
PlayStop stopped_end = PlayStop::no_input;
std::string stopped_map; // the map the game stood on then

void stopPlay(PlayStop end) {
    if (!stopping) {
        stopping = true;
        stopped_end = end;
        stopped_map = game.go_map != nullptr ? game.go_map : "";
    }
    game.request = Request::quit;
}

void emit(const Event &event) {
    if (!stopping) {
        writeEvent(event);
    }
}

// Every wait counts, whatever answers it; the one past the limit ends the
// game where it stands. False once the game is ending: the wait reads
// nothing.
bool takeStep() {
    fflush(stdout);
    if (stopping) {
        return false;
    }
    if (steps_taken >= play_settings.max_steps) {
        stopPlay(PlayStop::steps);
        return false;
    }
    steps_taken += 1;
    return true;
}

// A line of input longer than this is an input error, not a line: reading
// /dev/zero must not take all memory. A label line of a choices file holds
// a whole .opt line, so the bound is generous.
constexpr size_t max_input_line = 65536;

enum class LineRead { ok, end, too_long };

// Reads one line, without its newline, from in. At the end of input with
// nothing read, LineRead::end; past max_input_line bytes, LineRead::too_long
// and the rest of that line unread.
LineRead readBoundedLine(FILE *in, std::string &line) {
    line.clear();
    for (;;) {
        int c = getc(in);
        if (c == EOF) {
            return line.empty() ? LineRead::end : LineRead::ok;
        }
        if (c == '\n') {
            return LineRead::ok;
        }
        if (line.size() == max_input_line) {
            return LineRead::too_long;
        }
        line += static_cast<char>(c);
    }
}

// A line of input, or the end of the game: an over-long line is an input
// error, the end of input is no input.
bool readLine(FILE *in, std::string &line) {
    switch (readBoundedLine(in, line)) {
    case LineRead::ok:
        return true;
    case LineRead::end:
        return false;
    case LineRead::too_long:
        break;
    }
    fflush(stdout);
    fprintf(stderr, "kem-play: a line of input is longer than %zu bytes\n", max_input_line);
    stopPlay(PlayStop::bad_choice);
    return false;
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

// The first option whose label, padding trimmed, is the text, from 1; 0
// when none is.
int findLabel(std::string_view text, const WordList *labels) {
    for (int i = 0; i < labels->count; i++) {
        if (trimPadding(labels->items[i]->data) == text) {
            return i + 1;
        }
    }
    return 0;
}

// The choice, from 1 to the number of labels: a number, or "> LABEL"; 0
// when the text names no option.
int parseChoice(std::string_view text, const WordList *labels) {
    const int count = labels->count;
    if (text.empty()) {
        return 0;
    }
    if (text.front() == '>') {
        return findLabel(trimPadding(text.substr(1)), labels);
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

int readChoice(const WordList *labels) {
    const int count = labels->count;
    const bool typing = isTypingChoices();
    for (;;) {
        if (typing && isPrompting()) {
            emit({.kind = EventKind::ask});
            fflush(stdout);
        }
        std::string line;
        if (!readLine(play_settings.choices, line)) {
            stopPlay(PlayStop::no_input);
            return 0;
        }
        choice_line += 1;
        if (typing && isPrompting()) {
            emit({.kind = EventKind::answered});
        }
        std::string_view text = trimPadding(line);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        if (text == "undo" || text == "restart") {
            return text == "undo" ? choice_undo : choice_restart;
        }
        int number = parseChoice(text, labels);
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
        stopPlay(PlayStop::bad_choice);
        return 0;
    }
}

// Returns the keys the player gave: none without a terminal.
int waitContinue() {
    const bool prompting = isPrompting();
    emit({.kind = EventKind::wait, .prompting = prompting});
    if (!takeStep() || !play_settings.terminal) {
        return 0;
    }
    std::string line;
    if (!readLine(stdin, line)) {
        stopPlay(PlayStop::no_input);
        return 0;
    }
    if (prompting) {
        emit({.kind = EventKind::answered});
    }
    return 1;
}

// A save that cannot be written is told when saves start to fail (again,
// after one worked); the game goes on.
void reportSaveError() {
    if (game.save_news) {
        game.save_news = false;
        fflush(stdout);
        fprintf(stderr, "kem-play: cannot save the game in %s: %s\n", game.save_path.c_str(),
                game.save_problem.c_str());
    }
}

} // namespace

namespace {

// The word the end event gives: the game's own name for its end, or
// kem-play's for a stop.
const char *endReason(PlayEnd end) {
    switch (end.stop) {
    case PlayStop::steps:
        return "steps";
    case PlayStop::bad_choice:
    case PlayStop::no_input:
        return "input";
    case PlayStop::none:
        break;
    }
    return endName(end.game).data(); // each name is a whole literal
}

} // namespace

void writeEnd(PlayEnd end) {
    const std::string map = stopping ? stopped_map : game.go_map != nullptr ? game.go_map : "";
    writeEvent({.kind = EventKind::end, .text = map, .reason = endReason(end)});
    fflush(stdout);
}

bool takeStoppedEnd(PlayEnd &end) {
    end = {.stop = stopped_end};
    return stopping;
}

void drawName(const char *text) {
    emit({.kind = EventKind::name, .text = text});
}

int drawDesc(const char *text) {
    emit({.kind = EventKind::desc, .text = text});
    return 0;
}

int askChoice(WordList *list) {
    const int count = list->count;
    emit({.kind = EventKind::menu, .labels = list});
    if (!takeStep()) {
        return 0;
    }
    int number = play_settings.random ? chooseAtRandom(count) : readChoice(list);
    if (stopping) {
        return 0;
    }
    EventKind kind = number == choice_undo      ? EventKind::undo
                     : number == choice_restart ? EventKind::restart
                                                : EventKind::choice;
    emit({.kind = kind, .number = number, .prompting = isTypingChoices() && isPrompting()});
    reportSaveError();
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
        emit({.kind = EventKind::answered});
    }
    return 1;
}

void drawGreeting(const char *text) {
    emit({.kind = EventKind::greeting, .text = text});
}

int drawMessage(const char *text) {
    emit({.kind = EventKind::message, .text = text});
    return 0;
}

void eraseDesc() {}

int awaitContinue() {
    return waitContinue();
}

int awaitKey() {
    return waitContinue();
}

// The player's choice line asked for the restart: the question is taken
// as answered by its last answer.
int askQuestion(const char *, WordList *answers) {
    return answers->count;
}

// The choices end the game at its ending: nothing is taken back there.
int awaitEnding(int *asked) {
    *asked = 0;
    return waitContinue();
}

// The undo or restart event has been written with the choice line.
void drawTakenBack(TakenBack) {}

// Nothing is shown of a run's end.
void noteRunEnd() {}
