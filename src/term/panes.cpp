// kem's screen as a whole: the panes' windows and `shown`, the record of
// what they show, from which repaint draws them all again at any size; the
// description pane and its pages, the keys read between them, and the
// title screen.
#include "term/panes.hpp"

#include "core/cmdline.hpp"
#include "core/display.hpp"
#include "core/string.hpp"
#include "core/text.hpp"
#include "core/title.hpp"
#include "term/terminal.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

WINDOW *w_name = nullptr;
WINDOW *w_desc = nullptr;
WINDOW *w_opts = nullptr;

ShownScreen shown;

namespace {

constexpr int key_redraw = 12; // Ctrl-L

} // namespace

bool isUtf8() {
    return MB_CUR_MAX > 1;
}

// In a locale of one byte a character, a byte above ASCII that the locale
// cannot show (all of them in the C locale) would be drawn as a blank by
// curses; it shows in meta notation instead, "M-" and its low seven bits
// (é's two UTF-8 bytes as "M-CM-)"), so that the player sees every byte
// they typed and that Backspace takes away.
std::string makeShown(const char *text) {
    std::string safe = ::makeSafe(text, isUtf8());
    if (isUtf8()) {
        return safe;
    }
    std::string shown_text;
    shown_text.reserve(safe.size());
    for (char c : safe) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0xa0 && isprint(byte) == 0) {
            shown_text += "M-";
            shown_text += static_cast<char>(byte == 0xff ? '?' : (byte & 0x7f));
        } else {
            shown_text += c;
        }
    }
    return shown_text;
}

namespace {

// Each line centred inside the border, shortened to the room there is; a
// line whose row falls on or outside the border is left out.
void drawTitle() {
    wborder(screen, '|', '|', '_', '_', ' ', ' ', '|', '|');
    auto centre = [](const char *text, int row) {
        const int y = rows / 2 + row;
        const int room = cols - 2;
        if (y < 1 || y > rows - 2 || room <= 0) {
            return;
        }
        const int len = std::min(static_cast<int>(strlen(text)), room);
        const int x = std::clamp(cols / 2 - len / 2, 1, cols - 1 - len);
        mvwaddnstr(screen, y, x, text, len);
    };
    char *product = setStringF(nullptr, "%s %s", "KEM", kem_version);
    centre(product, title_product_row);
    free(product);
    for (const TitleLine &line : title_lines) {
        centre(line.text, line.row);
    }
}

} // namespace

void drawOpts() {
    switch (shown.opts) {
    case OptsShows::nothing:
        break;
    case OptsShows::name_prompt:
        drawNamePrompt();
        break;
    case OptsShows::prompt:
        mvwaddstr(w_opts, 0, 0, shown.prompt.c_str());
        break;
    case OptsShows::menu:
        drawMenu();
        break;
    }
}

namespace {

// The page in view and the rest of the description.
std::string_view descLeft() {
    return std::string_view(shown.desc).substr(shown.page);
}

} // namespace

int textRows() {
    return getmaxy(w_desc) - 1;
}

std::vector<TextLine> layOutDesc() {
    std::vector<TextLine> lines = layOutText(descLeft(), getmaxx(w_desc), isUtf8());
    // Empty lines at the end show nothing and need no page of their own.
    while (!lines.empty() && lines.back().begin == lines.back().end) {
        lines.pop_back();
    }
    return lines;
}

void drawLower() {
    werase(w_desc);
    const std::vector<TextLine> lines = layOutDesc();
    const int height = textRows();
    shown.more = static_cast<int>(lines.size()) > height;
    for (int row = 0; row < height && row < static_cast<int>(lines.size()); row++) {
        const TextLine &line = lines[static_cast<size_t>(row)];
        mvwaddnstr(w_desc, row, 0, descLeft().data() + line.begin,
                   static_cast<int>(line.end - line.begin));
    }
    werase(w_opts);
    if (shown.more) {
        mvwaddstr(w_opts, 0, 0, "<more>");
    } else {
        drawOpts();
    }
}

// The panes share the main window's cells, but only each pane knows which
// of them it changed.
void refreshLower() {
    wnoutrefresh(w_desc);
    wnoutrefresh(w_opts);
    doupdate();
}

void dropPage() {
    const std::vector<TextLine> lines = layOutDesc();
    const auto height = static_cast<size_t>(textRows());
    if (lines.size() > height) {
        shown.page += lines[height].begin;
    } else {
        shown.page = shown.desc.size();
    }
}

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
    drawLower();
    drawTopLine();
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
    const PaneLayout panes = layPanes(y, x);
    w_name = subwin(screen, 1, x, 0, 0);
    w_desc = subwin(screen, panes.descRows, panes.width, panes.descTop, 1);
    w_opts = subwin(screen, panes.optsRows, panes.width, panes.optsTop, 1);
}

namespace {

// After a stop and a continue at the same size, or Ctrl-L, the screen comes
// back exactly as it was; a new size lays the description out and pages it
// anew from its first line, since what fits has changed.
void followResize() {
    bool changed = getmaxy(screen) != rows || getmaxx(screen) != cols;
    if (!isUsableSize()) {
        waitForUsableSize();
        changed = true;
    }
    if (changed) {
        shown.page = 0;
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

} // namespace

int nextKey() {
    for (;;) {
        int key = nextEvent();
        if (key != KEY_RESIZE) {
            return key;
        }
    }
}

void turnPage() {
    dropPage();
    drawLower();
    if (!shown.more && shown.hint != Hint::none) {
        drawTopLine();
        wnoutrefresh(w_name);
    }
    refreshLower();
}

int readKey() {
    for (;;) {
        int key = nextKey();
        if (!shown.more || key == key_input_end) {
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

int nextEvent() {
    const int key = readRawKey();
    if (key == KEY_RESIZE) {
        followResize();
    } else if (key == key_redraw) {
        // Garbage written to the terminal from outside goes with it.
        repaint();
    } else {
        return key;
    }
    return KEY_RESIZE;
}

void repaintPanes() {
    repaint();
}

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

int awaitTitle() {
    shown.title = true;
    drawTitle();
    wrefresh(screen);
    readKey();
    shown.title = false;
    werase(screen);
    return 1;
}

// The panes on a clean screen, as at the start of a game: nothing of an
// earlier game (its name line, its highlights) shows in a new one.
void drawPanes() {
    werase(screen);
    layOutPanes(rows, cols);
    shown = ShownScreen{};
    shown.panes = true;
    wrefresh(screen);
}
