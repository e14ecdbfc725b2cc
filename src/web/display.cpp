// The web front-end: what kem draws on the terminal, the page draws in its
// elements (page.js); what kem reads from the keyboard, the page hands over
// as key codes. Every wait suspends the game through Asyncify until the
// page has a key, so the game loop runs as it does in kem.
#include "core/display.hpp"

#include "core/cmdline.hpp"
#include "core/game.hpp"
#include "core/init.hpp"
#include "core/text.hpp"
#include "core/title.hpp"
#include "web/page.hpp"

#include <emscripten.h>

#include <string>

// The page's side, in page.js. Texts cross as UTF-8.
// clang-format off
EM_JS(void, jsShowTitle, (const char *product, const char *lines), {
    kemPage.showTitle(UTF8ToString(product), UTF8ToString(lines));
});
EM_JS(void, jsShowPanes, (), { kemPage.showPanes(); });
EM_JS(void, jsShowName, (const char *text), { kemPage.showName(UTF8ToString(text)); });
EM_JS(void, jsShowDesc, (const char *text), { kemPage.showDesc(UTF8ToString(text)); });
EM_JS(void, jsClearMenu, (), { kemPage.clearMenu(); });
EM_JS(void, jsAddOption, (const char *label), { kemPage.addOption(UTF8ToString(label)); });
EM_JS(void, jsShowChosen, (int chosen), { kemPage.showChosen(chosen); });
EM_JS(void, jsTakeChosen, (int chosen), { kemPage.takeChosen(chosen); });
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
// clang-format on

namespace {

// The key codes page.js hands over: curses' codes for the keys kem acts on,
// and two of the page's own for pointing.
constexpr int key_return = 13;
constexpr int key_line_feed = 10;
constexpr int key_down = 258;
constexpr int key_up = 259;
constexpr int key_option = 0x10000; // plus the option's index from 0: a click or tap on it

int readKey(const char *kind) {
    return jsWaitKey(kind);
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
    jsShowDesc(makeSafe(text, true).c_str());
    return 0;
}

// The greeting holds what the player typed in the page's text field.
void drawGreeting(const char *text) {
    jsShowDesc(text);
}

// The terminal keeps showing an erased description until something is drawn
// over it; so does the page.
void eraseDesc() {}

void drawPanes() {
    jsShowPanes();
}

int askChoice(WordList *labels) {
    jsClearMenu();
    int count = 0;
    while (Word *label = readWordList(labels)) {
        jsAddOption(makeSafe(label->data, true).c_str());
        count += 1;
    }
    int chosen = 1;
    for (;;) {
        jsShowChosen(chosen);
        int key = readKey("menu");
        if (key == key_return || key == key_line_feed) {
            break;
        }
        if (key >= key_option && key - key_option < count) {
            chosen = key - key_option + 1;
            jsShowChosen(chosen);
            break;
        }
        if (key == key_down && chosen < count) {
            chosen += 1;
        } else if (key == key_up && chosen > 1) {
            chosen -= 1;
        }
    }
    // A menu left on the page would take clicks that no longer choose.
    jsTakeChosen(chosen);
    return chosen;
}

int askName(Word *name) {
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

// Once the game has ended, kem's last key only quits; the page says the
// story is over instead, and takes no key.
int awaitKey() {
    if (game.end != GameEnd::none) {
        return 0;
    }
    readKey("key");
    return 1;
}

void endPage() {
    switch (game.end) {
    case GameEnd::missing:
    case GameEnd::stuck: {
        std::string file =
            makeSafe(std::string("game/") + (game.go_map != nullptr ? game.go_map : "") + ".kem", true);
        jsEndGame(game.end == GameEnd::missing ? "missing" : "stuck", file.c_str());
        break;
    }
    default:
        jsEndGame("", "");
    }
}
