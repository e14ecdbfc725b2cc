// kem's front-end on the terminal: the panes, the title screen, the menu,
// the pager and the name prompt, drawn with curses.
#include "core/display.hpp"

#include "core/cmdline.hpp"
#include "term/screen.hpp"
#include "core/string.hpp"
#include "term/terminal.hpp"
#include "core/text.hpp"
#include "core/title.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

WINDOW *w_name = nullptr;
WINDOW *w_desc = nullptr;
WINDOW *w_opts = nullptr;

namespace {

constexpr int key_return = 13;
constexpr int key_line_feed = 10;

// What the player has on the terminal, so that a change of size can lay the
// panes out again and put it all back.
enum class OptsShows { nothing, name_prompt, prompt, menu };

struct ShownScreen {
    bool title = false;
    bool panes = false;
    std::string name;  // made safe
    std::string desc;  // safe text of the description pane, from the page in view on
    bool more = false; // the description does not fit: a page of it waits on "<more>"
    OptsShows opts = OptsShows::nothing;
    std::string prompt;          // "<continue>" or "<more>"
    const Word *typed = nullptr; // the name being typed
    WordList *labels = nullptr;
    int chosen = 1;
    int top = 0; // the first label in view of a menu taller than its pane
};

ShownScreen shown;

bool isUtf8() {
    return MB_CUR_MAX > 1;
}

std::string makeSafe(const char *text) {
    return ::makeSafe(text, isUtf8());
}

void drawTitle() {
    wborder(screen, '|', '|', '_', '_', ' ', ' ', '|', '|');
    auto centre = [](const char *text, int row) {
        if (wmove(screen, rows / 2 + row, cols / 2 - static_cast<int>(strlen(text)) / 2) != ERR) {
            waddnstr(screen, text, -1);
        }
    };
    char *product = setStringF(nullptr, "%s %s", "KEM", kem_version);
    centre(product, title_product_row);
    free(product);
    for (const TitleLine &line : title_lines) {
        centre(line.text, line.row);
    }
}

void drawMenu();

void drawOpts() {
    switch (shown.opts) {
    case OptsShows::nothing:
        break;
    case OptsShows::name_prompt:
        // The name as it will be greeted.
        mvwaddstr(w_opts, 0, 0, "Enter your name:");
        if (shown.typed != nullptr && shown.typed->len > 0) {
            mvwaddstr(w_opts, 0, 17, makeSafe(shown.typed->data).c_str());
        }
        break;
    case OptsShows::prompt:
        mvwaddstr(w_opts, 0, 0, shown.prompt.c_str());
        break;
    case OptsShows::menu:
        drawMenu();
        break;
    }
}

// The rows of the description pane that text may take: all but the last,
// which is the first of the options pane, where the menu and the prompts go.
int textRows() {
    return getmaxy(w_desc) - 1;
}

std::vector<TextLine> layOutDesc() {
    std::vector<TextLine> lines = layOutText(shown.desc, getmaxx(w_desc), isUtf8());
    // Empty lines at the end show nothing and need no page of their own.
    while (!lines.empty() && lines.back().begin == lines.back().end) {
        lines.pop_back();
    }
    return lines;
}

// Draws the description, or while it does not fit its pane, the page of it
// in view; then "<more>" on the options pane, or what that pane shows.
void drawLower() {
    werase(w_desc);
    const std::vector<TextLine> lines = layOutDesc();
    const int height = textRows();
    shown.more = static_cast<int>(lines.size()) > height;
    for (int row = 0; row < height && row < static_cast<int>(lines.size()); row++) {
        const TextLine &line = lines[static_cast<size_t>(row)];
        mvwaddnstr(w_desc, row, 0, shown.desc.c_str() + line.begin,
                   static_cast<int>(line.end - line.begin));
    }
    werase(w_opts);
    if (shown.more) {
        mvwaddstr(w_opts, 0, 0, "<more>");
    } else {
        drawOpts();
    }
}

// What drawLower drew, onto the terminal. The panes share the main window's
// cells, but only each pane knows which of them it changed.
void refreshLower() {
    wnoutrefresh(w_desc);
    wnoutrefresh(w_opts);
    doupdate();
}

// Takes the page in view off the description, as the pane now lays it out.
void dropPage() {
    const std::vector<TextLine> lines = layOutDesc();
    const auto height = static_cast<size_t>(textRows());
    if (lines.size() > height) {
        shown.desc.erase(0, lines[height].begin);
    } else {
        shown.desc.clear();
    }
}

// Puts back everything the player had on the terminal, at the current size.
void repaint() {
    // Terminals keep, reflow or drop their cells on a change of size, each
    // in its own way: draw everything anew rather than what curses thinks
    // has changed.
    clearok(curscr, true);
    werase(screen);
    if (shown.title) {
        drawTitle();
        wrefresh(screen);
        return;
    }
    if (!shown.panes) {
        wrefresh(screen);
        return;
    }
    mvwaddstr(w_name, 0, 0, shown.name.c_str());
    drawLower();
    wrefresh(screen);
}

// Curses moves a sub-window's place on the terminal but not the cells of
// the main window that it writes to, so a moved options pane would write
// over the description's cells; and a terminal made too small has already
// squeezed the panes. New panes on the new geometry share the main window's
// cells as the first ones did.
void layOutPanes(int y, int x) {
    rows = y;
    cols = x;
    delwin(w_opts);
    delwin(w_desc);
    delwin(w_name);
    w_name = subwin(screen, 1, x, 0, 0);
    w_desc = subwin(screen, y - y / 4, x - 1, 1, 1);
    w_opts = subwin(screen, y / 4, x - 1, y - y / 4, 0);
}

void followResize() {
    if (!isUsableSize()) {
        waitForUsableSize();
    }
    if (shown.panes) {
        // Even back at the size they were made for, the panes may have been
        // squeezed while the terminal was too small.
        layOutPanes(getmaxy(screen), getmaxx(screen));
    } else {
        rows = getmaxy(screen);
        cols = getmaxx(screen);
    }
    repaint();
}

// A key; a change of size is followed meanwhile, never taken as a key.
int nextKey() {
    for (;;) {
        int key = readRawKey();
        if (key != KEY_RESIZE) {
            return key;
        }
        followResize();
    }
}

void turnPage() {
    dropPage();
    drawLower();
    refreshLower();
}

// One key of the player's. While a change of size has left the description
// too tall for its pane, keys turn its pages first.
int readKey() {
    for (;;) {
        int key = nextKey();
        if (!shown.more) {
            return key;
        }
        turnPage();
    }
}

void showPrompt(const char *prompt) {
    werase(w_opts);
    wmove(w_opts, 0, 0);
    wprintw(w_opts, "%s", prompt);
    wrefresh(w_opts);
    shown.opts = OptsShows::prompt;
    shown.prompt = prompt;
}

// Backspace arrives as the key curses knows, as ^H or ^? as the terminal is
// set up to send it, or as the line's own erase character.
bool isErase(int key) {
    const int erase = static_cast<unsigned char>(erasechar());
    return key == KEY_BACKSPACE || key == '\b' || key == 0x7f || (erase != 0 && key == erase);
}

// Return, Line Feed (Ctrl-J) and the keypad's Enter.
bool isEnter(int key) {
    return key == key_return || key == key_line_feed || key == KEY_ENTER;
}

// In a UTF-8 locale the last character goes whole.
void dropLastChar(Word *name) {
    if (name->len == 0) {
        return;
    }
    size_t len = findLastChar(std::string_view(name->data, name->len), isUtf8());
    while (name->len > len) {
        name->len -= 1;
        name->data[name->len] = '\0';
    }
}

void drawMenuFits(WordList *list, int chosen) {
    werase(w_opts);
    wmove(w_opts, 0, 0);
    int count = 0;
    while (Word *label = readWordList(list)) {
        count += 1;
        std::string safe = makeSafe(label->data);
        if (count == chosen) {
            wattr_on(w_opts, highlight, nullptr);
            wprintw(w_opts, "%s\n", safe.c_str());
            wattr_off(w_opts, highlight, nullptr);
        } else {
            wprintw(w_opts, "%s\n", safe.c_str());
        }
        winsdelln(w_opts, 1);
    }
}

// A menu taller than the pane shows a window of its labels, one line each,
// that follows the chosen one; a mark in the last column tells that labels
// lie above (^) or below (v).
void drawMenuScrolled(WordList *list, int chosen, int &top) {
    int height = getmaxy(w_opts);
    int width = getmaxx(w_opts);
    int count = list->count;
    if (chosen - 1 < top) {
        top = chosen - 1;
    }
    if (chosen - 1 >= top + height) {
        top = chosen - height;
    }
    werase(w_opts);
    for (int line = 0; line < height && top + line < count; line++) {
        int index = top + line;
        std::string safe = makeSafe(list->items[index]->data);
        for (char &c : safe) {
            if (c == '\n' || c == '\t') {
                c = ' ';
            }
        }
        const size_t cut = bytesThatFit(safe, width - 1, isUtf8());
        wmove(w_opts, line, 0);
        if (index + 1 == chosen) {
            wattr_on(w_opts, highlight, nullptr);
        }
        waddnstr(w_opts, safe.c_str(), static_cast<int>(cut));
        if (index + 1 == chosen) {
            wattr_off(w_opts, highlight, nullptr);
        }
    }
    if (top > 0) {
        mvwaddch(w_opts, 0, width - 1, '^');
    }
    if (top + height < count) {
        mvwaddch(w_opts, height - 1, width - 1, 'v');
    }
}

// One line a label, with a line to spare, and no label reaching the pane's
// edge: the labels are printed one after the other, and a label that wraps
// would push the later ones out of the pane.
bool menuFits(const WordList *list) {
    if (list->count >= getmaxy(w_opts)) {
        return false;
    }
    for (int i = 0; i < list->count; i++) {
        const std::string safe = makeSafe(list->items[i]->data);
        if (safe.find('\n') != std::string::npos || textCells(safe, isUtf8()) >= getmaxx(w_opts)) {
            return false;
        }
    }
    return true;
}

void drawMenu() {
    if (menuFits(shown.labels)) {
        drawMenuFits(shown.labels, shown.chosen);
    } else {
        drawMenuScrolled(shown.labels, shown.chosen, shown.top);
    }
}

// Shows safe text in place of the description, a page and a key at a time
// while it does not fit its pane. Returns the pages the player turned.
int showPaged(std::string safe) {
    shown.desc = std::move(safe);
    shown.opts = OptsShows::nothing;
    drawLower();
    refreshLower();
    int turned = 0;
    while (shown.more) {
        nextKey();
        turned += 1;
        turnPage();
    }
    return turned;
}

} // namespace

namespace {

// Lays the panes out again when the terminal changed size unnoticed.
int reinitDisplay() {
    int x = getmaxx(screen);
    int y = getmaxy(screen);
    if (y == rows && x == cols) {
        return 0;
    }
    layOutPanes(y, x);
    wrefresh(w_name);
    wrefresh(w_desc);
    wrefresh(w_opts);
    return 0;
}

} // namespace

void drawName(const char *text) {
    reinitDisplay();
    shown.name = makeSafe(text);
    werase(w_name);
    wmove(w_name, 0, 0);
    wprintw(w_name, "%s", shown.name.c_str());
    wrefresh(w_name);
}

int drawDesc(const char *text) {
    reinitDisplay();
    return showPaged(makeSafe(text));
}

namespace {

// The keys of a game under way, at the right end of the name line where it
// is wide enough; once, instead, the news that the game cannot be saved.
void drawHint() {
    static bool told = false;
    std::string hint = "u: undo  r: restart";
    if (game.save_error != 0 && !told) {
        told = true;
        hint = std::string("The game cannot be saved: ") + strerror(game.save_error);
    }
    const int width = static_cast<int>(hint.size());
    if (!game.playing || cols < static_cast<int>(shown.name.size()) + width + 4) {
        return;
    }
    mvwprintw(w_name, 0, cols - width - 1, "%s", hint.c_str());
    wrefresh(w_name);
}

int pickLabel(WordList *list, bool takes_back);

// "Restart the game?" as a menu of its own, No first; the name line asks.
bool confirmRestart() {
    WordList *labels = shown.labels;
    const int chosen = shown.chosen;
    const int top = shown.top;
    const std::string name = shown.name;
    WordList *answers = newWordList(2);
    for (const char *text : {"No", "Yes"}) {
        Word *word = newWord(8);
        setWord(word, text);
        addWordList(answers, word);
    }
    drawName("Restart the game?");
    shown.opts = OptsShows::menu;
    shown.labels = answers;
    shown.chosen = 1;
    shown.top = 0;
    const bool yes = pickLabel(answers, false) == 2;
    freeWordList(answers);
    shown.labels = labels;
    shown.chosen = chosen;
    shown.top = top;
    shown.name = name;
    werase(w_name);
    mvwprintw(w_name, 0, 0, "%s", shown.name.c_str());
    wrefresh(w_name);
    return yes;
}

// What a key at an ending's message or a menu asks for beyond the menu:
// choice_undo, choice_restart, or 0 for nothing. Backspace is the key
// itself, never a line's erase character, which may be any printable key.
int takeBackKey(int key) {
    if (key == 'u' || key == KEY_BACKSPACE || key == '\b' || key == 0x7f) {
        return choice_undo;
    }
    return key == 'r' ? choice_restart : 0;
}

} // namespace

int askChoice(WordList *list) {
    reinitDisplay();
    shown.opts = OptsShows::menu;
    shown.labels = list;
    shown.chosen = 1;
    shown.top = 0;
    return pickLabel(list, game.playing);
}

namespace {

int pickLabel(WordList *list, bool takes_back) {
    for (;;) {
        drawMenu();
        wrefresh(w_opts);
        if (takes_back) {
            drawHint();
        }
        int key = readKey();
        if (isEnter(key)) {
            break;
        }
        const int asked = takes_back ? takeBackKey(key) : 0;
        if (asked == choice_undo || (asked == choice_restart && confirmRestart())) {
            shown.opts = OptsShows::nothing;
            shown.labels = nullptr;
            return asked;
        }
        if (key == KEY_DOWN) {
            shown.chosen += 1;
            if (shown.chosen > list->count) {
                shown.chosen = list->count;
            }
        } else if (key == KEY_UP) {
            shown.chosen -= 1;
            if (shown.chosen <= 0) {
                shown.chosen = 1;
            }
        }
    }
    int chosen = shown.chosen;
    if (menuFits(list)) {
        wprintw(w_opts, "%d", chosen);
        winsdelln(w_opts, 1);
    }
    shown.opts = OptsShows::nothing;
    shown.labels = nullptr;
    return chosen;
}

} // namespace

int awaitTitle() {
    shown.title = true;
    drawTitle();
    wrefresh(screen);
    readKey();
    shown.title = false;
    werase(screen);
    return 1;
}

void drawPanes() {
    w_name = subwin(screen, 1, cols, 0, 0);
    wmove(w_name, 0, 0);
    w_desc = subwin(screen, rows - rows / 4, cols - 2, 1, 1);
    wmove(w_desc, 0, 0);
    w_opts = subwin(screen, rows / 4, cols - 2, rows - rows / 4, 1);
    wmove(w_opts, 0, 0);
    wrefresh(screen);
    shown.panes = true;
}

// Function keys (arrows and the like) have no character and are dropped.
int askName(Word *name) {
    shown.opts = OptsShows::name_prompt;
    shown.typed = name;
    int keys = 0;
    for (;;) {
        werase(w_opts);
        drawOpts();
        wrefresh(w_opts);
        int key = readKey();
        keys += 1;
        if (isEnter(key)) {
            break;
        }
        if (isErase(key)) {
            dropLastChar(name);
        } else if (key >= 0 && key <= 0xff) {
            addchar(name, static_cast<char>(key));
        }
    }
    shown.typed = nullptr;
    return keys;
}

// The greeting holds what the player typed, made safe as the prompt showed
// it. It never waits: a greeting too tall for its pane shows its first page,
// and the next key turns it.
void drawGreeting(const char *text) {
    shown.desc = makeSafe(text);
    shown.opts = OptsShows::nothing;
    drawLower();
    refreshLower();
}

int drawMessage(const char *text) {
    return showPaged(makeSafe(text));
}

void eraseDesc() {
    werase(w_desc);
    wmove(w_desc, 0, 0);
}

int awaitContinue() {
    reinitDisplay();
    showPrompt("<continue>");
    readKey();
    shown.opts = OptsShows::nothing;
    return 1;
}

int awaitKey() {
    int key = readKey();
    if (game.at_ending) {
        int asked = takeBackKey(key);
        game.request = asked == choice_undo      ? Request::undo
                       : asked == choice_restart ? Request::restart
                                                 : Request::none;
    }
    return 1;
}
