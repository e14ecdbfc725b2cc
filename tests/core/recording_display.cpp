#include "recording_display.hpp"

#include "core/VarTable.hpp"
#include "core/display.hpp"
#include "core/init.hpp"

#include <cstdlib>

Recorder recorder;

void resetGame() {
    recorder = Recorder{};
    game.desc_count = 0;
    game.key_count = 0;
    game.end = GameEnd::none;
    game.stuck_ends_game = 0;
    game.is_running = 1;
    game.request = Request::none;
    if (game.variables != nullptr) {
        freeVarTable(game.variables);
        freeVarTable(game.special_variables);
    }
    newVarTables();
    free(game.go_map);
    game.go_map = nullptr;
}

namespace {

// The hook runs before the flag is read, so it can still change what this wait returns.
int pressKey() {
    if (recorder.on_key) {
        recorder.on_key();
    }
    return recorder.waits_are_keys ? 1 : 0;
}

} // namespace

void drawName(const char *text) {
    recorder.calls.push_back(std::string("name: ") + text);
}

int drawDesc(const char *text) {
    recorder.calls.push_back(std::string("desc: ") + text);
    return 0;
}

int askChoice(WordList *list) {
    std::string call = "menu: ";
    for (int i = 0; i < list->count; i++) {
        call += (i > 0 ? "|" : "");
        call += list->items[i]->data;
    }
    if (list->cursor != 0) {
        // The menu is given its list with the read cursor at the
        // start; a wrong cursor shows up in the recorded call.
        call += " (cursor " + std::to_string(list->cursor) + ")";
    }
    recorder.calls.push_back(call);
    recorder.highlights.push_back(firstHighlight());
    if (recorder.on_menu) {
        recorder.on_menu();
    }
    if (recorder.choices.empty()) {
        throw OutOfChoices{};
    }
    int choice = recorder.choices.front();
    recorder.choices.pop_front();
    return choice + 1;
}

int awaitTitle() {
    recorder.calls.push_back("title");
    return 0;
}

void drawPanes() {
    recorder.calls.push_back("panes");
}

int askName(Word *name) {
    setWord(name, recorder.player_name.c_str());
    return 0;
}

void drawGreeting(const char *text) {
    recorder.calls.push_back(std::string("greeting: ") + text);
}

int drawMessage(const char *text) {
    recorder.calls.push_back(std::string("message: ") + text);
    return 0;
}

void eraseDesc() {
    if (recorder.record_erase) {
        recorder.calls.push_back("erase");
    }
}

int awaitContinue() {
    recorder.calls.push_back("continue");
    return pressKey();
}

int awaitKey() {
    recorder.calls.push_back("key");
    return pressKey();
}

int askQuestion(const char *question, WordList *answers) {
    recorder.calls.push_back(std::string("question: ") + question);
    if (recorder.answers.empty()) {
        return answers->count;
    }
    int answer = recorder.answers.front();
    recorder.answers.pop_front();
    return answer;
}

int awaitEnding(int *asked) {
    recorder.calls.push_back("key");
    *asked = 0;
    if (!recorder.ending_keys.empty()) {
        *asked = recorder.ending_keys.front();
        recorder.ending_keys.pop_front();
    }
    return pressKey();
}

void drawTakenBack(TakenBack) {}

// Nothing is shown of a run's end.
void noteRunEnd() {}
