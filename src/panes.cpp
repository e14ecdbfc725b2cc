// kem's front-end on the terminal: the panes, the title screen, the menu,
// the pager and the name prompt, drawn with curses.
#include "display.hpp"

#include "cmdline.hpp"
#include "screen.hpp"
#include "string.hpp"
#include "terminal.hpp"
#include "text.hpp"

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
    std::string name; // made safe
    std::string desc; // as printed: the greeting as typed, other text made safe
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

std::vector<int> layLines(const std::string &safe, int width) {
    return ::layLines(safe, width, isUtf8());
}

void drawTitle() {
    wborder(screen, '|', '|', '_', '_', ' ', ' ', '|', '|');
    int h = rows / 2;
    int c = cols / 2;
    char *product = setStringF(nullptr, "%s %s", "KEM", kem_version);
    struct TitleLine {
        const char *text;
        int line;
        int col;
    };
    const char *press = "press any key to continue :)";
    const TitleLine lines[] = {
        {product, h - 5, c - static_cast<int>(strlen(product)) / 2},
        {"\"lanterns in the mist\"", h - 4, c - 11},
        {"cobbled together by rud_mossel", h - 2, c - 15},
        {"game testing and implementation by palgor", h - 1, c - 20},
        {press, h + 1, c - static_cast<int>(strlen(press)) / 2},
    };
    for (const TitleLine &l : lines) {
        if (wmove(screen, l.line, l.col) != ERR) {
            waddnstr(screen, l.text, -1);
        }
    }
    free(product);
}

void drawMenu();

void drawOpts() {
    switch (shown.opts) {
    case OptsShows::nothing:
        break;
    case OptsShows::name_prompt:
        mvwprintw(w_opts, 0, 0, "%s", "Enter your name:");
        if (shown.typed != nullptr && shown.typed->len > 0) {
            mvwprintw(w_opts, 0, 17, "%s", shown.typed->data);
        }
        break;
    case OptsShows::prompt:
        mvwprintw(w_opts, 0, 0, "%s", shown.prompt.c_str());
        break;
    case OptsShows::menu:
        drawMenu();
        break;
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
    mvwprintw(w_name, 0, 0, "%s", shown.name.c_str());
    mvwprintw(w_desc, 0, 0, "%s", shown.desc.c_str());
    drawOpts();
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

// One key of the player's. A change of size is followed, never taken as a
// key.
int readKey() {
    for (;;) {
        int key = readRawKey();
        if (key == KEY_RESIZE) {
            followResize();
            continue;
        }
        return key;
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

void showDescText(const std::string &safe) {
    werase(w_desc);
    wmove(w_desc, 0, 0);
    wprintw(w_desc, "%s", safe.c_str());
    wrefresh(w_desc);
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
        std::vector<int> lines = layLines(safe, width - 1);
        size_t cut = 0;
        while (cut < safe.size() && lines[cut] == 0) {
            cut += 1;
        }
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

bool menuFits(const WordList *list) {
    return list->count < getmaxy(w_opts);
}

void drawMenu() {
    if (menuFits(shown.labels)) {
        drawMenuFits(shown.labels, shown.chosen);
    } else {
        drawMenuScrolled(shown.labels, shown.chosen, shown.top);
    }
}

// A text taller than the description pane goes page by page; every page but
// the last leaves the line it shares with the options pane to "<more>".
// Returns the pages the player turned.
int showPaged(std::string safe) {
    int turned = 0;
    for (;;) {
        size_t cut = measurePage(safe, getmaxx(w_desc), getmaxy(w_desc), isUtf8());
        if (cut == safe.size()) {
            break;
        }
        std::string page = safe.substr(0, cut);
        showDescText(page);
        shown.desc = page;
        showPrompt("<more>");
        readKey();
        turned += 1;
        werase(w_opts);
        shown.opts = OptsShows::nothing;
        safe.erase(0, cut);
    }
    showDescText(safe);
    shown.desc = safe;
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

int askChoice(WordList *list) {
    reinitDisplay();
    shown.opts = OptsShows::menu;
    shown.labels = list;
    shown.chosen = 1;
    shown.top = 0;
    for (;;) {
        drawMenu();
        wrefresh(w_opts);
        int key = readKey();
        if (key == key_return || key == key_line_feed) {
            break;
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

int askName(Word *name) {
    wprintw(w_opts, "%s", "Enter your name:");
    wrefresh(w_opts);
    shown.opts = OptsShows::name_prompt;
    shown.typed = name;
    int keys = 0;
    for (;;) {
        int key = readKey();
        keys += 1;
        if (key == key_return) {
            break;
        }
        if (key == KEY_BACKSPACE) {
            dropLastChar(name);
        } else {
            addchar(name, static_cast<char>(key & 0xff));
        }
        mvwprintw(w_opts, 0, 17, "%s", name->data);
        wrefresh(w_opts);
    }
    shown.typed = nullptr;
    return keys;
}

// The greeting holds what the player typed, shown as curses shows any key.
void drawGreeting(const char *text) {
    showDescText(text);
    shown.desc = text;
    shown.opts = OptsShows::nothing;
}

int drawMessage(const char *text) {
    shown.opts = OptsShows::nothing;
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
    readKey();
    return 1;
}
