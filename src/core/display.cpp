// The protocol of the display seam, written once for every front-end.
#include "core/display.hpp"

#include "core/VarTable.hpp"
#include "core/game.hpp"
#include "core/interp.hpp"
#include "core/story.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>

namespace {

// The last menu the last replay reached, for the game shell to tell; read
// only after the replay, so it is no part of the game's next step.
ReplayedMenu replayed_menu;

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
    if (run_watch != nullptr) {
        run_watch->unread_desc_at = -1;
    }
}

// For a watching tool: a description is drawn now, and replaces one that no
// wait has shown the player, if any.
void noteDescDrawn() {
    if (run_watch == nullptr) {
        return;
    }
    RunWatch &w = *run_watch;
    if (w.unread_desc_at >= 0) {
        addRunMark(w, w.unread_desc_at, run_mark_replaced);
    }
    w.unread_desc_at = w.desc_opened_at;
}

void notePane(Pane pane, const char *text) {
    game.screen.pane = pane;
    game.screen.pane_text = text;
}

// The screen the replay kept, drawn once its menu is reached. The story
// already holds it; the transcript is told, as it is of every screen drawn.
void drawKeptScreen() {
    const Screen &screen = game.screen;
    game.shown.redrawing = true;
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
    game.shown.redrawing = false;
}

// The wait, as the story tells it: a blank line.
void tellWait() {
    tellStory({.kind = EventKind::wait}, !game.replay.on);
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
    replayed_menu.made = game.replay.next;
    replayed_menu.fitted = true;
    replayed_menu.map = game.go_map != nullptr ? game.go_map : "";
    // Counted only where it may be told: a replay of the same scripts
    // never stops at a menu.
    replayed_menu.line = game.replay.changed ? menuLine() : 0;
}

// At a menu while replaying: the next choice, or no_choice once the run
// must be left (game.request says why), or, at the menu after the last
// choice, -2: the screen is back and the player chooses.
int replayChoice(const WordList *list) {
    const int count = list->count;
    noteReplayedMenu();
    if (game.replay.next < game.replay.choices.size()) {
        const size_t at = game.replay.next++;
        int chosen = game.replay.choices[at];
        if (at < game.replay.labels.size()) {
            const int named = findLabel(list, game.replay.labels[at]);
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
    game.replay.on = false;
    game.key_count = game.replay.keys;
    if (game.replay.check) {
        game.request = Request::reached;
        return no_choice;
    }
    drawKeptScreen();
    return -2;
}

int noteChoice(const WordList *list, int chosen) {
    tellChoice(chosen, game.history.size(), !game.replay.on);
    game.key_count += 1;
    game.run.choices.push_back(chosen);
    game.history.push_back(chosen);
    game.history_labels.emplace_back(list->items[chosen]->data);
    return chosen;
}

bool isSameMenu(const WordList *list) {
    const MenuTaken &last = game.last_menu;
    if (last.chosen < 1 || last.chosen > list->count ||
        last.labels.size() != static_cast<size_t>(list->count) ||
        last.map != (game.go_map != nullptr ? game.go_map : "")) {
        return false;
    }
    for (int i = 0; i < list->count; i++) {
        if (last.labels[static_cast<size_t>(i)] != list->items[i]->data) {
            return false;
        }
    }
    return true;
}

// A choice the player made at a menu (not a replayed one), for the same
// menu's next time. A front-end that never takes a choice back (the
// explorer) has no highlight to restore, and is spared the copy.
void noteMenuTaken(const WordList *list, int number) {
    if (!game.keeps_resume_points) {
        return;
    }
    MenuTaken &last = game.last_menu;
    last.map = game.go_map != nullptr ? game.go_map : "";
    last.labels.resize(static_cast<size_t>(list->count));
    for (int i = 0; i < list->count; i++) {
        last.labels[static_cast<size_t>(i)] = list->items[i]->data;
    }
    last.chosen = number;
}

// "Restart the game?", No first. True for Yes.
bool confirmRestart() {
    WordList *answers = newWordList(2);
    for (const char *text : {"No", "Yes"}) {
        Word *word = newWord(8);
        setWord(word, text);
        addWordList(answers, word);
    }
    int number = askQuestion("Restart the game?", answers);
    freeWordList(answers);
    countKeys(1);
    return number == 2;
}

bool isTakingBack(int number) {
    return number == choice_undo || number == choice_restart || number == choice_rewind;
}

// Asks the front-end for a choice until it gives one that acts: an undo
// with nothing to take back, or a rewind to no choice made, leaves the menu
// where it is, the player told so; so does a restart the player declines.
// A take-back where none is offered is no answer.
int askMenu(WordList *list) {
    int number = 0;
    for (;;) {
        game.rewind_to = SIZE_MAX;
        list->cursor = 0;
        game.asking.on = true;
        number = askChoice(list);
        game.asking.on = false;
        if (isTakingBack(number) && !offersTakeBack()) {
            continue;
        }
        const bool nothing_back = number == choice_undo && game.history.empty();
        const bool no_rewind = number == choice_rewind && game.rewind_to >= game.history.size();
        if (nothing_back || no_rewind) {
            game.shown.news = "Nothing to take back";
            drawTakenBack(TakenBack::nothing);
        } else if (number != choice_restart || confirmRestart()) {
            break;
        }
        game.asking.first = std::clamp(game.highlight, 0, list->count - 1) + 1;
    }
    game.asking.first = 0;
    return number;
}

// The longest name kept, in characters.
constexpr size_t max_name_chars = 64;

// Nothing but printable text is ever a name, whatever a front-end (or a
// paste) handed over: control characters, C0 and C1 alike, and DEL go,
// and the name stops at max_name_chars characters.
void keepPrintableName(Word *name) {
    const std::string_view typed(name->data, name->len);
    std::string kept;
    size_t chars = 0;
    for (size_t at = 0; at < typed.size() && chars < max_name_chars;) {
        bool c1 = false;
        const size_t len = nextTerminalChar(typed, at, c1);
        const auto byte = static_cast<unsigned char>(typed[at]);
        if (!c1 && byte >= 0x20 && byte != 0x7f) {
            kept.append(typed.substr(at, len));
            chars += 1;
        }
        at += len;
    }
    if (kept.size() != typed.size()) {
        clearWord(name);
        setWord(name, kept.c_str());
    }
}

} // namespace

void startReplay(const std::vector<int> &choices, bool check, unsigned long keys,
                 const std::vector<std::string> *labels) {
    game.replay = Replay{.on = true,
                         .check = check,
                         .choices = choices,
                         .labels = labels != nullptr ? *labels : std::vector<std::string>{},
                         .changed = labels != nullptr,
                         .next = 0,
                         .keys = keys,
                         .keyless_runs = 0};
    replayed_menu = ReplayedMenu{};
}

const ReplayedMenu &lastReplayedMenu() {
    return replayed_menu;
}

int firstHighlight() {
    return game.asking.on ? game.asking.first : 0;
}

bool isRestoredMenu() {
    return game.asking.on && game.asking.restored;
}

bool offersTakeBack() {
    return game.playing;
}

void noteHighlight(int number) {
    if (game.asking.on && number >= 1 && number - 1 != game.highlight) {
        game.highlight = number - 1;
        saveGame();
    }
}

bool isReplaying() {
    return game.replay.on;
}

bool replayEndsAtEnding() {
    if (!game.replay.on || game.replay.next < game.replay.choices.size() || game.replay.changed) {
        return false;
    }
    game.replay.on = false;
    game.key_count = game.replay.keys;
    if (game.replay.check) {
        game.request = Request::reached;
    } else {
        drawKeptScreen();
    }
    return true;
}

void stopReplay() {
    game.replay.on = false;
}

int showContinue() {
    noteWait();
    tellWait();
    if (game.replay.on) {
        countReplayedWait();
    } else {
        countKeys(awaitContinue());
    }
    return 0;
}

int waitKey() {
    noteWait();
    tellWait();
    if (game.replay.on) {
        countReplayedWait();
        return 0;
    }
    countKeys(awaitKey());
    return 0;
}

int waitEnding() {
    noteWait();
    tellWait();
    if (game.replay.on) {
        countReplayedWait();
        return 0;
    }
    game.at_ending = true;
    for (;;) {
        int asked = 0;
        game.rewind_to = SIZE_MAX;
        countKeys(awaitEnding(&asked));
        if (!offersTakeBack() || !isTakingBack(asked)) {
            break;
        }
        // With no choice made, there is nothing to take back: the message
        // waits again.
        const bool nothing_back = asked == choice_undo && game.history.empty();
        if (nothing_back || (asked == choice_rewind && game.rewind_to >= game.history.size())) {
            game.shown.news = "Nothing to take back";
            drawTakenBack(TakenBack::nothing);
            continue;
        }
        if (asked == choice_rewind) {
            game.request = Request::rewind;
            // Written as the undos it stands for, as kem-play would take them.
            for (size_t i = game.rewind_to; i < game.history.size(); i++) {
                tellStory({.kind = EventKind::undo}, true);
            }
            drawTakenBack(TakenBack::rewind);
            break;
        }
        game.request = asked == choice_undo ? Request::undo : Request::restart;
        tellStory({.kind = asked == choice_undo ? EventKind::undo : EventKind::restart}, true);
        drawTakenBack(asked == choice_undo ? TakenBack::undo : TakenBack::restart);
        break;
    }
    game.at_ending = false;
    return 0;
}

int offerChoices(WordList *list) {
    if (list->count <= 0) {
        return 0;
    }
    noteWait();
    for (;;) {
        list->cursor = 0;
        int number = askChoice(list);
        if (number >= 1 && number <= list->count) {
            game.key_count += 1;
            return number;
        }
        if (game.request == Request::quit) {
            return 0;
        }
    }
}

int showTitle() {
    noteWait();
    countKeys(awaitTitle());
    return 0;
}

int readName(Word *name) {
    noteWait();
    countKeys(askName(name));
    keepPrintableName(name);
    return 0;
}

int showMessage(const char *text) {
    notePane(Pane::message, text);
    tellStory({.kind = EventKind::message, .text = text}, !game.replay.on);
    if (!game.replay.on) {
        countKeys(drawMessage(text));
    }
    return 0;
}

int showGreeting(const char *text) {
    notePane(Pane::greeting, text);
    tellStory({.kind = EventKind::greeting, .text = text}, !game.replay.on);
    if (!game.replay.on) {
        drawGreeting(text);
    }
    return 0;
}

int clearDesc() {
    notePane(Pane::blank, "");
    if (!game.replay.on) {
        eraseDesc();
    }
    return 0;
}

// For a tool that logs the variables: the pacing count is read here, and
// decides what the protocol does.
void notePacingRead() {
    if (game.variables != nullptr && game.variables->log != nullptr) {
        game.variables->log->accesses.push_back(
            {nullptr, game.desc_count, game.desc_count, false, pacing_access});
    }
}

int renderName(const char *text) {
    notePacingRead();
    game.screen.has_name = true;
    game.screen.name_line = text;
    tellStory({.kind = EventKind::name, .text = text}, !game.replay.on);
    if (!game.replay.on) {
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
    notePacingRead();
    if (game.desc_count > 0) {
        showContinue();
        game.desc_count = 0;
    }
    noteDescDrawn();
    tellStory({.kind = EventKind::desc, .text = text}, !game.replay.on);
    if (game.replay.on) {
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
    game.asking.first = 0;
    game.asking.restored = false;
    if (game.replay.on) {
        int chosen = replayChoice(list);
        if (chosen != -2) {
            if (chosen == no_choice) {
                return no_choice;
            }
            tellStory({.kind = EventKind::menu, .labels = list}, false);
            return noteChoice(list, chosen);
        }
        game.asking.first = std::clamp(game.highlight, 0, list->count - 1) + 1;
        game.asking.restored = true;
    }
    if (game.asking.first == 0) {
        game.asking.first = isSameMenu(list) ? game.last_menu.chosen : 1;
    }
    tellStory({.kind = EventKind::menu, .labels = list}, true);
    flushTranscript();
    game.highlight = game.asking.first - 1;
    saveGame();
    int number = askMenu(list);
    game.asking.restored = false;
    if (number == choice_load) {
        game.request = Request::load;
        return no_choice;
    }
    if (number == choice_undo || number == choice_restart) {
        game.request = number == choice_undo ? Request::undo : Request::restart;
        tellStory({.kind = number == choice_undo ? EventKind::undo : EventKind::restart}, true);
        drawTakenBack(number == choice_undo ? TakenBack::undo : TakenBack::restart);
        return no_choice;
    }
    if (number == choice_rewind) {
        game.request = Request::rewind;
        // Written as the undos it stands for, as kem-play would take them.
        for (size_t i = game.rewind_to; i < game.history.size(); i++) {
            tellStory({.kind = EventKind::undo}, true);
        }
        drawTakenBack(TakenBack::rewind);
        return no_choice;
    }
    if (number < 1 || number > list->count) {
        return no_choice;
    }
    noteMenuTaken(list, number);
    return noteChoice(list, number - 1);
}

void rewindTo(size_t index) {
    if ((game.asking.on || game.at_ending) && index < game.history.size()) {
        game.rewind_to = index;
    }
}

void noteNews(const std::string &line) {
    game.shown.news = line;
}

std::string takeNews() {
    return std::exchange(game.shown.news, std::string());
}

bool isRedrawing() {
    return game.shown.redrawing;
}
