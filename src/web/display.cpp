// The web front-end: what kem draws on the terminal, the page draws in its
// elements (page/*.js); what kem reads from the keyboard, the page hands
// over as key codes. Every wait suspends the game through Asyncify until
// the page has a key, so the game loop runs as it does in kem.
#include "core/display.hpp"

#include "core/VarTable.hpp"
#include "core/cmdline.hpp"
#include "core/game.hpp"
#include "core/init.hpp"
#include "core/interp.hpp"
#include "core/json.hpp"
#include "core/story.hpp"
#include "core/text.hpp"
#include "core/title.hpp"
#include "web/page.hpp"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

// The page's side, kemPage, in page/*.js. Texts cross as UTF-8.
// clang-format off
EM_JS(void, jsShowTitle, (const char *product, const char *lines), {
    kemPage.showTitle(UTF8ToString(product), UTF8ToString(lines));
});
EM_JS(void, jsShowPanes, (), { kemPage.showPanes(); });
EM_JS(void, jsShowName, (const char *text), { kemPage.showName(UTF8ToString(text)); });
EM_JS(void, jsShowDesc, (const char *text), { kemPage.showDesc(UTF8ToString(text)); });
// A text in the game's own words (the greeting): lang marks its language.
EM_JS(void, jsShowOwnDesc, (const char *text), { kemPage.showDesc(UTF8ToString(text), 'en'); });
EM_JS(void, jsShowMessage, (const char *text), { kemPage.showMessage(UTF8ToString(text)); });
EM_JS(void, jsClearMenu, (), { kemPage.clearMenu(); });
EM_JS(void, jsAddOption, (const char *label), { kemPage.addOption(UTF8ToString(label)); });
EM_JS(void, jsShowChosen, (int chosen), { kemPage.showChosen(chosen); });
// in_game: a choice of the game's own menu, which undo can take back, the
// index-th of the game's history.
EM_JS(void, jsTakeChosen, (int chosen, int in_game, int index), {
    kemPage.takeChosen(chosen, in_game !== 0, index);
});
// What the player's last key did ("Taken back: LABEL"), until the next key.
EM_JS(void, jsShowNews, (const char *line), { kemPage.showNews(UTF8ToString(line)); });
// Undo and Restart beside the menu: shown while a game is under way.
EM_JS(void, jsShowActions, (int shown), { kemPage.showActions(shown !== 0); });
// The question that stands over the menu while a restart is confirmed;
// null when there is none.
EM_JS(void, jsAskQuestion, (const char *text), {
    kemPage.askQuestion(text === 0 ? null : UTF8ToString(text));
});
// The game goes back to a kept screen (undo) or to its greeting (restart),
// or an undo found no choice to take back: the page drops what was taken
// back. what: "undo", "restart" or "nothing", or "rewind" with index: the
// game goes back to before the index-th choice of its history.
EM_JS(void, jsTakeBack, (const char *what, int index), {
    kemPage.takeBack(UTF8ToString(what), index);
});
// An ending's message waits for undo or restart.
EM_JS(void, jsShowEnding, (), { kemPage.showEnding(); });
// why: "" for an ending of the story's own; "missing" or "stuck" with the
// file that stopped it.
EM_JS(void, jsEndGame, (const char *why, const char *file), {
    kemPage.endGame(UTF8ToString(why), UTF8ToString(file));
});
// The next key; kind names the wait for the page (and for its tests).
EM_ASYNC_JS(int, jsWaitKey, (const char *kind), {
    return await kemPage.waitKey(UTF8ToString(kind));
});
// The name the player typed: its length in bytes, then the bytes.
EM_ASYNC_JS(int, jsAskName, (), { return await kemPage.askName(); });
EM_JS(void, jsTakeName, (char *buffer, int size), { kemPage.takeName(buffer, size); });
// The game's save, kept in the browser's storage under the digest of its
// scripts: the page copies the text the core wrote at path, and back.
EM_JS(int, jsFetchSave, (const char *digest, const char *path), {
    return kemPage.fetchSave(UTF8ToString(digest), UTF8ToString(path)) ? 1 : 0;
});
EM_JS(void, jsKeepSave, (const char *path), { kemPage.keepSave(UTF8ToString(path)); });
EM_JS(int, jsSetSaveAside, (), { return kemPage.setSaveAside() ? 1 : 0; });
// A choice taken after the save: the page keeps it beside the save (the
// game's history before it, as numbers from 0 joined by commas), so that a
// page closed before the next menu keeps it too. jsTakePending gives it back
// (from 1; 0 when none follows that history) and forgets it.
EM_JS(void, jsKeepPending, (const char *history, int chosen), {
    kemPage.keepPending(UTF8ToString(history), chosen);
});
EM_JS(int, jsTakePending, (const char *history), {
    return kemPage.takePending(UTF8ToString(history));
});
EM_JS(void, jsForgetPending, (), { kemPage.forgetPending(); });
// The author's preview shows where each menu stands and what the variables
// hold; a reader's page has no use for it and never pays for it.
EM_JS(int, jsWatchesMenus, (), { return typeof kemPage.showMenuPlace === 'function' ? 1 : 0; });
// map: as .go names it; line: of the menu's first .opt, from 1; vars: a JSON
// array of [name, value].
EM_JS(void, jsShowMenuPlace, (const char *map, int line, const char *vars), {
    kemPage.showMenuPlace(UTF8ToString(map), line, UTF8ToString(vars));
});
// clang-format on

namespace {

// The key codes the page hands over (page/key_codes.js): curses' codes for the keys kem acts on,
// and two of the page's own for pointing.
constexpr int key_escape = 27;
constexpr int key_return = 13;
constexpr int key_line_feed = 10;
constexpr int key_down = 258;
constexpr int key_up = 259;
constexpr int key_undo = 'u';
constexpr int key_restart = 'r';
constexpr int key_option = 0x10000; // plus the option's index from 0: a click or tap on it
// The reader chose a saved game to play in place of this one (a slot of the
// browser's storage, or a file): the page has written it to load_file.
constexpr int key_load = 0x80000;
constexpr const char *load_file = "/kem-load.json";
// Plus the index in the game's history of a choice the reader goes back to
// before (the page's Go back).
constexpr int key_rewind = 0x40000;

int readKey(const char *kind) {
    return jsWaitKey(kind);
}

// The saved game the page wrote to load_file, into game.loaded. Returns
// false, with the reader told why, when it is no save.
bool takeLoadedGame() {
    std::string why;
    SaveRead read = loadResumePoint(load_file, game.loaded, why, game.save.limit);
    unlink(load_file);
    if (read != SaveRead::ok) {
        jsShowNews(("That is no saved game: " + why + ".").c_str());
        return false;
    }
    return true;
}

} // namespace

// ---- The primitives of the display seam ----

void drawName(const char *text) {
    jsShowName(makeSafe(text, true).c_str());
}

// A long text is shown whole: the page scrolls where kem's pane pages, so
// no key is asked for it.
int drawDesc(const char *text) {
    jsShowDesc(makeSafe(text, true).c_str());
    return 0;
}

int drawMessage(const char *text) {
    jsShowMessage(makeSafe(text, true).c_str());
    return 0;
}

// The greeting holds what the player typed in the page's text field.
void drawGreeting(const char *text) {
    jsShowOwnDesc(text);
}

// The terminal keeps showing an erased description until something is drawn
// over it; so does the page.
void eraseDesc() {}

void drawPanes() {
    jsShowPanes();
}

namespace {

void showMenu(const std::vector<std::string> &labels) {
    jsClearMenu();
    for (const std::string &label : labels) {
        jsAddOption(label.c_str());
    }
}

// The player's pick from the menu on the page, from 1; with takes_back, the
// undo and restart keys give choice_undo and choice_restart instead; with
// no_yes (a question of No and Yes), Esc and n answer No and y Yes.
int pickOption(int count, const char *kind, bool takes_back, bool no_yes = false) {
    int chosen = std::clamp(firstHighlight(), 1, count);
    for (;;) {
        jsShowChosen(chosen);
        int key = readKey(kind);
        if (no_yes && (key == key_escape || key == 'n' || key == 'y')) {
            return key == 'y' ? 2 : 1;
        }
        if (key == key_return || key == key_line_feed) {
            return chosen;
        }
        if (key >= key_option && key - key_option < count) {
            chosen = key - key_option + 1;
            jsShowChosen(chosen);
            return chosen;
        }
        if (takes_back && key == key_undo) {
            return choice_undo;
        }
        if (takes_back && key == key_restart) {
            return choice_restart;
        }
        if (takes_back && key == key_load && takeLoadedGame()) {
            return choice_load;
        }
        if (takes_back && key >= key_rewind && key < key_load) {
            rewindTo(static_cast<size_t>(key - key_rewind));
            return choice_rewind;
        }
        if (key == key_down && chosen < count) {
            chosen += 1;
        } else if (key == key_up && chosen > 1) {
            chosen -= 1;
        }
        // Saved as it moves, as kem saves it: a reader who leaves comes back
        // to the option they left highlighted.
        noteHighlight(chosen);
    }
}

// The line, from 1, of the byte at index in the script of map, read from
// game/ as the game loop loaded it. The last map's line ends are kept: a
// map's menus follow one another.
int findLineOf(const std::string &map, int32_t index) {
    static std::string kept_map;
    static std::vector<int32_t> newlines;
    if (map != kept_map) {
        kept_map = map;
        newlines.clear();
        FILE *in = fopen(("game/" + map + ".kem").c_str(), "rb");
        int32_t at = 0;
        for (int c; in != nullptr && (c = fgetc(in)) != EOF; at++) {
            if (c == '\n') {
                newlines.push_back(at);
            }
        }
        if (in != nullptr) {
            fclose(in);
        }
    }
    return static_cast<int>(std::lower_bound(newlines.begin(), newlines.end(), index) -
                            newlines.begin()) +
           1;
}

// Tells the preview the map and line of the menu about to be shown, and the
// variables as they are.
void showMenuPlace() {
    std::string map = game.go_map != nullptr ? game.go_map : "";
    const PosList *bodies = menuBodies();
    int line =
        bodies != nullptr && bodies->count > 0 ? findLineOf(map, bodies->items[0].start - 1) : 0;
    std::vector<std::pair<std::string, int>> vars;
    for (int i = 0; i < game.variables->nbuckets; i++) {
        for (const Var *var = game.variables->buckets[i]; var != nullptr; var = var->next) {
            vars.emplace_back(var->name, var->value);
        }
    }
    std::sort(vars.begin(), vars.end());
    std::string json = "[";
    for (const auto &[name, value] : vars) {
        json +=
            (json.size() > 1 ? ",[" : "[") + quoteJson(name) + "," + std::to_string(value) + "]";
    }
    jsShowMenuPlace(map.c_str(), line, (json + "]").c_str());
}

} // namespace

namespace {

std::string joinHistory() {
    std::string text;
    for (int chosen : game.history) {
        text += (text.empty() ? "" : ",") + std::to_string(chosen);
    }
    return text;
}

// The choice the reader had taken at the menu a Continue brings back, when
// the page was closed before the next menu (from 1; 0 when none): only at
// the first menu of the game since the page opened, and only where a
// replay brought it back, never in a new game.
int takePendingChoice() {
    static bool first_menu = true;
    if (!game.playing || !first_menu) {
        return 0;
    }
    first_menu = false;
    return isRestoredMenu() ? jsTakePending(joinHistory().c_str()) : 0;
}

} // namespace

int askChoice(WordList *labels) {
    const int pending = takePendingChoice();
    // The core has just saved the game, when it saves: the page keeps it.
    keepSave();
    if (jsWatchesMenus() != 0) {
        showMenuPlace();
    }
    std::vector<std::string> shown;
    while (Word *label = readWordList(labels)) {
        shown.push_back(makeSafe(label->data, true));
    }
    const int count = static_cast<int>(shown.size());
    if (std::string news = takeNews(); !news.empty()) {
        jsShowNews(news.c_str());
    }
    if (pending >= 1 && pending <= count) {
        showMenu(shown);
        jsTakeChosen(pending, 1, static_cast<int>(game.history.size()));
        jsKeepPending(joinHistory().c_str(), pending);
        return pending;
    }
    for (;;) {
        showMenu(shown);
        jsShowActions(offersTakeBack() ? 1 : 0);
        int chosen = pickOption(count, "menu", offersTakeBack());
        jsShowActions(0);
        if (chosen == choice_undo || chosen == choice_rewind || chosen == choice_restart) {
            jsClearMenu();
            return chosen;
        }
        if (chosen == choice_load) {
            // The story on the page is of the game left.
            jsClearMenu();
            jsTakeBack("load", 0);
            return chosen;
        }
        if (chosen >= 1) {
            // A menu left on the page would take clicks that no longer choose.
            jsTakeChosen(chosen, game.playing ? 1 : 0, static_cast<int>(game.history.size()));
            if (game.playing) {
                jsKeepPending(joinHistory().c_str(), chosen);
            }
            return chosen;
        }
    }
}

int askName(Word *name) {
    // What the start found of the saved game is told as the reader meets
    // the game's first question.
    if (std::string news = takeNews(); !news.empty()) {
        jsShowNews(news.c_str());
    }
    int size = jsAskName();
    std::string typed(static_cast<size_t>(size) + 1, '\0');
    jsTakeName(typed.data(), size + 1);
    setWord(name, typed.c_str());
    return 1;
}

int awaitTitle() {
    std::string product = std::string("KEM ") + kem_version;
    // One line of the page a line of text; an empty one where a row is
    // skipped.
    std::string lines;
    int row = title_product_row;
    for (const TitleLine &line : title_lines) {
        if (line.row > row + 1) {
            lines += '\n';
        }
        lines += line.text;
        lines += '\n';
        row = line.row;
    }
    jsShowTitle(product.c_str(), lines.c_str());
    readKey("title");
    return 1;
}

int awaitContinue() {
    readKey("continue");
    return 1;
}

// At an ending's message kem takes back the choice that led there on u and
// starts again on r; its other keys quit, which a page has no use for, so
// the page waits for one of the two (or a rewind). The ending has removed
// the save: the browser's copy goes too, so that a reload starts a new game.
int awaitEnding(int *asked) {
    keepSave();
    jsShowEnding();
    if (std::string news = takeNews(); !news.empty()) {
        jsShowNews(news.c_str());
    }
    for (;;) {
        int key = readKey("ending");
        if (const size_t index = static_cast<size_t>(key - key_rewind);
            key >= key_rewind && index < game.history.size()) {
            rewindTo(index);
            *asked = choice_rewind;
            return 1;
        }
        if (key == key_undo || key == key_restart) {
            *asked = key == key_undo ? choice_undo : choice_restart;
            return 1;
        }
    }
}

// A question over the menu, as kem asks it: a menu of its own, No first.
int askQuestion(const char *question, WordList *answers) {
    jsShowActions(0);
    jsAskQuestion(question);
    std::vector<std::string> texts;
    for (int i = 0; i < answers->count; i++) {
        texts.push_back(makeSafe(answers->items[i]->data, true));
    }
    showMenu(texts);
    const int count = static_cast<int>(texts.size());
    const int number = pickOption(count, "confirm", false, count == 2);
    jsAskQuestion(nullptr);
    return number;
}

void drawTakenBack(TakenBack what) {
    switch (what) {
    case TakenBack::undo:
        jsTakeBack("undo", 0);
        break;
    case TakenBack::rewind:
        jsTakeBack("rewind", static_cast<int>(game.rewind_to));
        break;
    case TakenBack::restart:
        jsTakeBack("restart", 0);
        break;
    case TakenBack::nothing:
        jsTakeBack("nothing", 0);
        break;
    }
}

// Once the game has ended otherwise (a map that cannot be loaded), kem's
// last key only quits; the page says the story is over instead, and takes
// no key.
int awaitKey() {
    if (game.end != GameEnd::none) {
        return 0;
    }
    readKey("key");
    return 1;
}

bool fetchSave(const std::string &digest) {
    return jsFetchSave(digest.c_str(), save_file) != 0;
}

namespace {

// The page's in-memory file system keeps the file that a rename replaced
// under the same name, and an unlink of the name brings it back: an ending
// that removed the save would leave an older one for the page to keep. So
// after every save its file is made the one file of its name again.
void settleSaveFile(const char *path) {
    FILE *in = fopen(path, "rb");
    if (in == nullptr) {
        return;
    }
    std::string text;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, in)) > 0;) {
        text.append(chunk, n);
    }
    fclose(in);
    // Bounded: each unlink drops one file of the name, and a save makes one.
    for (int i = 0; i < 64 && unlink(path) == 0; i++) {
    }
    FILE *out = fopen(path, "wb");
    if (out != nullptr) {
        fwrite(text.data(), 1, text.size(), out);
        fclose(out);
    }
}

} // namespace

void keepSave() {
    // A save of the game in play holds every choice taken so far; the offer
    // before it is no game yet, and leaves the choice kept beside the save.
    if (game.playing) {
        jsForgetPending();
    }
    if (!game.save_path.empty()) {
        settleSaveFile(game.save_path.c_str());
        jsKeepSave(game.save_path.c_str());
    }
}

bool setSaveAside() {
    return jsSetSaveAside() != 0;
}

void endPage() {
    // An ending has removed the save: the next visit starts a new game.
    keepSave();
    switch (game.end) {
    case GameEnd::missing:
    case GameEnd::stuck: {
        std::string file = makeSafe(
            std::string("game/") + (game.go_map != nullptr ? game.go_map : "") + ".kem", true);
        jsEndGame(std::string(endName(game.end)).c_str(), file.c_str());
        break;
    }
    default:
        jsEndGame("", "");
    }
}

// Nothing is shown of a run's end.
void noteRunEnd() {}
