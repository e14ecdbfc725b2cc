// The protocol of the display seam, written once for every front-end.
#include "core/display.hpp"

#include "core/game.hpp"
#include "core/interp.hpp"
#include "core/story.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>

namespace {

// Choices being replayed: while on, nothing reaches the primitives.
struct Replay {
    bool on = false;
    bool check = false;
    std::vector<int> choices;
    std::vector<std::string> labels; // empty: by number alone
    // Of scripts changed since the choices were made: only a menu is where
    // they lead (an ending after them is where the game went another way).
    bool changed = false;
    size_t next = 0;
    unsigned long keys = 0; // game.key_count at the replay's menu
};

Replay replay;
ReplayedMenu replayed_menu;

// While a game's menu is asked: the option a replay brought it back on
// (from 1; 0 when none did).
bool asking = false;
int restored_highlight = 0;

void countKeys(int keys) {
    if (keys > 0) {
        game.key_count += static_cast<unsigned long>(keys);
    }
}

// A wait the player answered with one key when the game was played.
void countReplayedWait() {
    game.key_count += 1;
}

// The player has been shown the screen: no description is unread.
void noteWait() {
    unread_desc_at = -1;
}

// For a watching tool: a description is drawn now, and replaces one that no
// wait has shown the player, if any.
void noteDescDrawn() {
    if (run_marks == nullptr) {
        return;
    }
    if (unread_desc_at >= 0 && unread_desc_at < run_marks_size) {
        run_marks[unread_desc_at] |= run_mark_replaced;
    }
    unread_desc_at = desc_opened_at;
}

void notePane(Pane pane, const char *text) {
    game.screen.pane = pane;
    game.screen.pane_text = text;
}

// The player's news for the top line, until their next key.
std::string news;

// True while the kept screen is drawn again: it comes back as it was left.
bool redrawing = false;

// The screen the replay kept, drawn once its menu is reached. The story
// already holds it; the transcript is told, as it is of every screen drawn.
void drawKeptScreen() {
    const Screen &screen = game.screen;
    redrawing = true;
    if (screen.has_name) {
        tellTranscript({.kind = EventKind::name, .text = screen.name_line});
        drawName(screen.name_line.c_str());
    }
    switch (screen.pane) {
    case Pane::desc:
        tellTranscript({.kind = EventKind::desc, .text = screen.pane_text});
        countKeys(drawDesc(screen.pane_text.c_str()));
        break;
    case Pane::message:
        tellTranscript({.kind = EventKind::message, .text = screen.pane_text});
        countKeys(drawMessage(screen.pane_text.c_str()));
        break;
    case Pane::greeting:
        tellTranscript({.kind = EventKind::greeting, .text = screen.pane_text});
        drawGreeting(screen.pane_text.c_str());
        break;
    case Pane::blank:
        eraseDesc();
        break;
    }
    redrawing = false;
}

// The wait, as the story tells it: a blank line.
void tellWait() {
    tellStory({.kind = EventKind::wait}, !replay.on);
}

// The option of list that label names, when exactly one has it; else
// no_choice.
int findLabel(const WordList *list, const std::string &label) {
    int found = no_choice;
    for (int i = 0; i < list->count && !label.empty(); i++) {
        if (label == list->items[i]->data) {
            if (found != no_choice) {
                return no_choice;
            }
            found = i;
        }
    }
    return found;
}

void noteReplayedMenu() {
    const size_t named = replayed_menu.named;
    replayed_menu = ReplayedMenu{};
    replayed_menu.named = named;
    replayed_menu.reached = true;
    replayed_menu.made = replay.next;
    replayed_menu.fitted = true;
    replayed_menu.map = game.go_map != nullptr ? game.go_map : "";
    // Counted only where it may be told: a replay of the same scripts
    // never stops at a menu.
    replayed_menu.line = replay.changed ? menuLine() : 0;
}

// At a menu while replaying: the next choice, or no_choice once the run
// must be left (game.request says why), or, at the menu after the last
// choice, -2: the screen is back and the player chooses.
int replayChoice(const WordList *list) {
    const int count = list->count;
    noteReplayedMenu();
    if (replay.next < replay.choices.size()) {
        const size_t at = replay.next++;
        int chosen = replay.choices[at];
        if (at < replay.labels.size()) {
            const int named = findLabel(list, replay.labels[at]);
            replayed_menu.named += named != no_choice ? 1 : 0;
            chosen = named != no_choice ? named : chosen;
        }
        if (chosen < 0 || chosen >= count) {
            replayed_menu.fitted = false;
            game.request = Request::failed;
            return no_choice;
        }
        return chosen;
    }
    replay.on = false;
    game.key_count = replay.keys;
    if (replay.check) {
        game.request = Request::reached;
        return no_choice;
    }
    drawKeptScreen();
    return -2;
}

int noteChoice(const WordList *list, int chosen) {
    tellChoice(chosen, game.history.size(), !replay.on);
    game.key_count += 1;
    game.run.choices.push_back(chosen);
    game.history.push_back(chosen);
    game.history_labels.emplace_back(list->items[chosen]->data);
    return chosen;
}

// Asks the front-end for a choice until it gives one that acts: an undo
// with nothing to take back, or a rewind to no choice made, leaves the menu
// where it is, the player told so.
int askMenu(WordList *list) {
    asking = true;
    int number = 0;
    for (;;) {
        game.rewind_to = SIZE_MAX;
        number = askChoice(list);
        const bool nothing_back = number == choice_undo && game.history.empty();
        if (!nothing_back && (number != choice_rewind || game.rewind_to < game.history.size())) {
            break;
        }
        news = "Nothing to take back";
        restored_highlight = game.highlight + 1;
    }
    asking = false;
    restored_highlight = 0;
    return number;
}

} // namespace

void startReplay(const std::vector<int> &choices, bool check, unsigned long keys,
                 const std::vector<std::string> *labels) {
    replay = Replay{.on = true,
                    .check = check,
                    .choices = choices,
                    .labels = labels != nullptr ? *labels : std::vector<std::string>{},
                    .changed = labels != nullptr,
                    .next = 0,
                    .keys = keys};
    replayed_menu = ReplayedMenu{};
}

const ReplayedMenu &lastReplayedMenu() {
    return replayed_menu;
}

int restoredHighlight() {
    return asking ? restored_highlight : 0;
}

void noteHighlight(int number) {
    if (asking && number >= 1 && number - 1 != game.highlight) {
        game.highlight = number - 1;
        saveGame();
    }
}

bool isReplaying() {
    return replay.on;
}

bool replayEndsAtEnding() {
    if (!replay.on || replay.next < replay.choices.size() || replay.changed) {
        return false;
    }
    replay.on = false;
    game.key_count = replay.keys;
    if (replay.check) {
        game.request = Request::reached;
    } else {
        drawKeptScreen();
    }
    return true;
}

void stopReplay() {
    replay.on = false;
}

int showContinue() {
    noteWait();
    tellWait();
    if (replay.on) {
        countReplayedWait();
    } else {
        countKeys(awaitContinue());
    }
    return 0;
}

int waitKey() {
    noteWait();
    tellWait();
    if (replay.on) {
        countReplayedWait();
        return 0;
    }
    countKeys(awaitKey());
    // At an ending with no choice made, there is nothing to take back:
    // the message waits again.
    while (game.at_ending && game.request == Request::undo && game.history.empty()) {
        game.request = Request::none;
        news = "Nothing to take back";
        countKeys(awaitKey());
    }
    if (game.request == Request::undo || game.request == Request::restart) {
        tellStory({.kind = game.request == Request::undo ? EventKind::undo : EventKind::restart},
                  true);
    }
    return 0;
}

int showTitle() {
    noteWait();
    countKeys(awaitTitle());
    return 0;
}

int readName(Word *name) {
    noteWait();
    countKeys(askName(name));
    return 0;
}

int showMessage(const char *text) {
    notePane(Pane::message, text);
    tellStory({.kind = EventKind::message, .text = text}, !replay.on);
    if (!replay.on) {
        countKeys(drawMessage(text));
    }
    return 0;
}

int showGreeting(const char *text) {
    notePane(Pane::greeting, text);
    tellStory({.kind = EventKind::greeting, .text = text}, !replay.on);
    if (!replay.on) {
        drawGreeting(text);
    }
    return 0;
}

int clearDesc() {
    notePane(Pane::blank, "");
    if (!replay.on) {
        eraseDesc();
    }
    return 0;
}

int renderName(const char *text) {
    game.screen.has_name = true;
    game.screen.name_line = text;
    tellStory({.kind = EventKind::name, .text = text}, !replay.on);
    if (!replay.on) {
        drawName(text);
    }
    // Only names in a row lower the count, one each; never let a very long
    // game of names wrap it round.
    if (game.desc_count > INT_MIN) {
        game.desc_count -= 1;
    }
    return 0;
}

int renderDesc(const char *text) {
    if (game.desc_count > 0) {
        showContinue();
        game.desc_count = 0;
    }
    noteDescDrawn();
    tellStory({.kind = EventKind::desc, .text = text}, !replay.on);
    if (replay.on) {
        // Only a replay reads a description back: the live game would keep a
        // copy of every long text for nothing.
        notePane(Pane::desc, text);
    } else {
        game.screen.pane = Pane::desc;
        game.screen.pane_text.clear();
        countKeys(drawDesc(text));
    }
    game.desc_count += 1;
    return 0;
}

int handleOptions(WordList *list) {
    if (list->count <= 0) {
        return no_choice;
    }
    noteWait();
    restored_highlight = 0;
    if (replay.on) {
        int chosen = replayChoice(list);
        if (chosen != -2) {
            if (chosen == no_choice) {
                return no_choice;
            }
            tellStory({.kind = EventKind::menu, .labels = list}, false);
            return noteChoice(list, chosen);
        }
        restored_highlight = std::clamp(game.highlight, 0, list->count - 1) + 1;
    }
    tellStory({.kind = EventKind::menu, .labels = list}, true);
    flushTranscript();
    game.highlight = restored_highlight > 0 ? restored_highlight - 1 : 0;
    saveGame();
    int number = askMenu(list);
    if (number == choice_load) {
        game.request = Request::load;
        return no_choice;
    }
    if (number == choice_undo || number == choice_restart) {
        game.request = number == choice_undo ? Request::undo : Request::restart;
        tellStory({.kind = number == choice_undo ? EventKind::undo : EventKind::restart}, true);
        return no_choice;
    }
    if (number == choice_rewind) {
        game.request = Request::rewind;
        // Written as the undos it stands for, as kem-play would take them.
        for (size_t i = game.rewind_to; i < game.history.size(); i++) {
            tellStory({.kind = EventKind::undo}, true);
        }
        return no_choice;
    }
    if (number < 1 || number > list->count) {
        return no_choice;
    }
    return noteChoice(list, number - 1);
}

void rewindTo(size_t index) {
    if (asking && index < game.history.size()) {
        game.rewind_to = index;
    }
}

void noteNews(const std::string &line) {
    news = line;
}

std::string takeNews() {
    return std::exchange(news, std::string());
}

bool isRedrawing() {
    return redrawing;
}
