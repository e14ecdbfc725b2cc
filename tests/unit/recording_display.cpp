/*
 * Stands in for the real display in unit tests: the output functions append a labelled line to the
 * shared recorder instead of drawing, and the input functions answer from values a test put there
 * beforehand. A test calls resetGame, fills in recorder, runs game code and then looks at
 * recorder.calls. Menu choices are taken from the front of recorder.choices, and a menu that finds
 * none left throws OutOfChoices, which ends the run.
 */
#include "recording_display.hpp"

#include "VarTable.hpp"
#include "display.hpp"
#include "init.hpp"

#include <cstdlib>

Recorder recorder;

void resetGame() {
    recorder = Recorder{};
    desc_count = 0;
    key_count = 0;
    game_end = GameEnd::none;
    stuck_ends_game = 0;
    is_running = 1;
    // The two tables are taken to exist together, so one null check covers both.
    if (global_variables != nullptr) {
        freeVarTable(global_variables);
        freeVarTable(special_variables);
    }
    newVarTables();
    free(go_map);
    go_map = nullptr;
}

namespace {

void countKey() {
    if (recorder.waits_are_keys) {
        key_count += 1;
    }
    // The hook runs after the count, so it sees the new key_count.
    if (recorder.on_key) {
        recorder.on_key();
    }
}

} // namespace

int renderName(const char *text) {
    recorder.calls.push_back(std::string("name: ") + text);
    countName();
    return 0;
}

int renderDesc(const char *text) {
    // Pacing comes first, so a key wait it causes is recorded ahead of the text.
    paceDesc();
    recorder.calls.push_back(std::string("desc: ") + text);
    countDesc();
    return 0;
}

int handleOptions(WordList *list) {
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
    if (recorder.on_menu) {
        recorder.on_menu();
    }
    if (recorder.choices.empty()) {
        throw OutOfChoices{};
    }
    int choice = recorder.choices.front();
    recorder.choices.pop_front();
    // A choice counts as a key whatever waits_are_keys says.
    key_count += 1;
    return choice;
}

int reinitDisplay() {
    return 0;
}

int showTitle() {
    recorder.calls.push_back("title");
    return 0;
}

int createPanes() {
    recorder.calls.push_back("panes");
    return 0;
}

int readName(Word *name) {
    setWord(name, recorder.player_name.c_str());
    return 0;
}

int showGreeting(const char *text) {
    recorder.calls.push_back(std::string("greeting: ") + text);
    return 0;
}

int showMessage(const char *text) {
    recorder.calls.push_back(std::string("message: ") + text);
    return 0;
}

int eraseDesc() {
    if (recorder.record_erase) {
        recorder.calls.push_back("erase");
    }
    return 0;
}

int showContinue() {
    recorder.calls.push_back("continue");
    countKey();
    return 0;
}

int waitKey() {
    recorder.calls.push_back("key");
    countKey();
    return 0;
}
