// kem's front-end on the terminal: the panes, the title screen, the menu,
// the pager and the name prompt, drawn with curses.
#include "core/display.hpp"

#include "core/cmdline.hpp"
#include "core/init.hpp"
#include "core/slots.hpp"
#include "core/string.hpp"
#include "core/text.hpp"
#include "core/title.hpp"
#include "term/pager.hpp"
#include "term/screen.hpp"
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

namespace {

constexpr int key_return = 13;
constexpr int key_line_feed = 10;
constexpr int key_escape = 27;
constexpr int key_redraw = 12;     // Ctrl-L
constexpr int key_erase_line = 21; // Ctrl-U
constexpr int key_erase_word = 23; // Ctrl-W

// The longest name taken, in characters; further keys are ignored, so that
// a paste of any size costs no more than this.
constexpr size_t max_name_chars = 64;
// The longest text the save prompt takes: a slot's name or a file's path.
constexpr size_t max_save_chars = 240;

// What the player has on the terminal, so that a change of size can lay the
// panes out again and put it all back.
enum class OptsShows { nothing, name_prompt, prompt, menu };

// What the right end of the top line tells: the keys that act where the
// player is, and nothing where every key just goes on.
enum class Hint { none, menu, ending };

struct ShownScreen {
    bool title = false;
    bool panes = false;
    std::string name;  // made safe
    std::string desc;  // safe text of the description pane, whole
    size_t page = 0;   // where in desc the page in view begins
    bool more = false; // the description does not fit: a page of it waits on "<more>"
    OptsShows opts = OptsShows::nothing;
    std::string prompt;                     // "<continue>" or "<more>"
    const Word *typed = nullptr;            // the name being typed
    std::string field = "Enter your name:"; // what the line being typed is for
    // Said once on the name line's right end, in place of the keys, until
    // the next key: what a save at a menu did.
    std::string told;
    WordList *labels = nullptr;
    int chosen = 1;
    int top = 0;          // the first label in view of a menu taller than its pane
    int in_view = 0;      // labels of the menu in view
    bool scrolls = false; // the menu is taller than its pane
    Hint hint = Hint::none;
    std::string news; // over the top line until the next key; empty for none
};

ShownScreen shown;

} // namespace

bool isUtf8() {
    return MB_CUR_MAX > 1;
}

namespace {

// In a locale of one byte a character, a byte above ASCII that the locale
// cannot show (all of them in the C locale) would be drawn as a blank by
// curses; it shows in meta notation instead, "M-" and its low seven bits
// (é's two UTF-8 bytes as "M-CM-)"), so that the player sees every byte
// they typed and that Backspace takes away.
std::string makeSafe(const char *text) {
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

void drawMenu();

// The name as it will be greeted, after the prompt; when the row is too
// narrow for it, its end, where the player types. The cursor stands where
// the next character goes.
void drawNamePrompt() {
    mvwaddstr(w_opts, 0, 0, shown.field.c_str());
    const int name_col = textCells(shown.field, isUtf8()) + 1;
    std::string safe;
    if (shown.typed != nullptr && shown.typed->len > 0) {
        safe = makeSafe(shown.typed->data);
    }
    const int room = std::max(getmaxx(w_opts) - name_col, 0);
    size_t from = 0;
    while (from < safe.size() && textCells(std::string_view(safe).substr(from), isUtf8()) > room) {
        from += std::max<size_t>(bytesThatFit(std::string_view(safe).substr(from), 1, isUtf8()), 1);
    }
    const std::string_view shown_part = std::string_view(safe).substr(from);
    if (room > 0) {
        mvwaddnstr(w_opts, 0, name_col, shown_part.data(), static_cast<int>(shown_part.size()));
    }
    const int at = std::min(name_col + textCells(shown_part, isUtf8()), getmaxx(w_opts) - 1);
    placeCursor(getbegy(w_opts), getbegx(w_opts) + at);
}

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

// The rows of the description pane that text may take: all but the last,
// which is the first of the options pane, where the menu and the prompts go.
int textRows() {
    return getmaxy(w_desc) - 1;
}

// The page in view and the rest of the description.
std::string_view descLeft() {
    return std::string_view(shown.desc).substr(shown.page);
}

std::vector<TextLine> layOutDesc() {
    std::vector<TextLine> lines = layOutText(descLeft(), getmaxx(w_desc), isUtf8());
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
        shown.page += lines[height].begin;
    } else {
        shown.page = shown.desc.size();
    }
}

void drawTopLine();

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

// A key; a change of size is followed meanwhile and Ctrl-L draws the screen
// again, neither taken as a key.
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

// One key of the player's. While a change of size has left the description
// too tall for its pane, keys turn its pages first.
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

// One row of a label as the menu draws it: its text, from a column.
struct LabelRow {
    std::string text;
    int col = 0;
};

// A label laid out in a pane `width` cells wide: the first row from the
// first column, the rows it wraps onto indented under its first character
// that is not a blank (unless that leaves too little room).
std::vector<LabelRow> layOutLabel(const char *label, int width) {
    std::string safe = makeSafe(label);
    for (char &c : safe) {
        if (c == '\n' || c == '\t') {
            c = ' ';
        }
    }
    const bool utf8 = isUtf8();
    std::vector<LabelRow> rows_out;
    const std::vector<TextLine> first = layOutText(safe, std::max(width, 1), utf8);
    if (first.empty()) {
        return {LabelRow{}};
    }
    rows_out.push_back({safe.substr(first[0].begin, first[0].end - first[0].begin), 0});
    if (first.size() == 1) {
        return rows_out;
    }
    int indent = textCells(std::string_view(safe).substr(0, safe.find_first_not_of(' ')), utf8);
    if (indent > width / 2) {
        indent = 0;
    }
    const std::string_view rest = std::string_view(safe).substr(first[1].begin);
    for (const TextLine &line : layOutText(rest, std::max(width - indent, 1), utf8)) {
        rows_out.push_back({std::string(rest.substr(line.begin, line.end - line.begin)), indent});
    }
    return rows_out;
}

std::vector<std::vector<LabelRow>> layOutLabels(const WordList *list, int width) {
    std::vector<std::vector<LabelRow>> out;
    out.reserve(static_cast<size_t>(list->count));
    for (int i = 0; i < list->count; i++) {
        out.push_back(layOutLabel(list->items[i]->data, width));
    }
    return out;
}

int countRows(const std::vector<std::vector<LabelRow>> &labels, size_t from, size_t to) {
    int n = 0;
    for (size_t i = from; i < to; i++) {
        n += static_cast<int>(labels[i].size());
    }
    return n;
}

// Draws label `index` from pane row `row`, no lower than row `end`; the
// highlight covers all its rows from the pane's first column. Returns the
// row after it.
int drawLabel(const std::vector<LabelRow> &label, bool chosen, int row, int end) {
    for (const LabelRow &piece : label) {
        if (row >= end) {
            break;
        }
        if (chosen) {
            wattr_on(w_opts, highlight, nullptr);
        }
        wmove(w_opts, row, 0);
        for (int i = 0; i < piece.col; i++) {
            waddch(w_opts, ' ');
        }
        waddnstr(w_opts, piece.text.c_str(), static_cast<int>(piece.text.size()));
        if (chosen) {
            wattr_off(w_opts, highlight, nullptr);
        }
        row += 1;
    }
    return row;
}

// The labels, each on as many rows as it needs. When they all fit with a
// row to spare, they take the whole width; otherwise the last column is
// kept for the marks that tell labels lie above (^) or below (v), and the
// rows in view follow the chosen label, as many labels shown as fit.
// Returns the row after the last label drawn.
int drawMenuRows(WordList *list, int chosen, int &top) {
    const int height = getmaxy(w_opts);
    const int width = getmaxx(w_opts);
    werase(w_opts);
    auto labels = layOutLabels(list, width);
    const auto count = labels.size();
    if (countRows(labels, 0, count) < height) {
        top = 0;
        shown.scrolls = false;
        shown.in_view = static_cast<int>(count);
        int row = 0;
        for (size_t i = 0; i < count; i++) {
            row = drawLabel(labels[i], static_cast<int>(i) + 1 == chosen, row, height);
        }
        return row;
    }
    labels = layOutLabels(list, width - 1);
    const auto at = static_cast<size_t>(chosen - 1);
    // Sums kept as the window moves, so that a menu of any length costs one
    // pass per key.
    auto first = static_cast<size_t>(std::clamp(top, 0, chosen - 1));
    int span = countRows(labels, first, at + 1);
    while (first < at && span > height) {
        span -= static_cast<int>(labels[first].size());
        first += 1;
    }
    int rest = countRows(labels, first, count);
    while (first > 0 && rest + static_cast<int>(labels[first - 1].size()) <= height) {
        first -= 1;
        rest += static_cast<int>(labels[first].size());
    }
    top = static_cast<int>(first);
    int row = 0;
    size_t next = first;
    while (next < count && row < height) {
        row = drawLabel(labels[next], next == at, row, height);
        next += 1;
    }
    const bool cut = countRows(labels, first, next) > height;
    shown.scrolls = true;
    shown.in_view = static_cast<int>(next - first);
    if (first > 0) {
        mvwaddch(w_opts, 0, width - 1, '^');
    }
    if (next < count || cut) {
        mvwaddch(w_opts, height - 1, width - 1, 'v');
    }
    return row;
}

void drawMenu() {
    drawMenuRows(shown.labels, shown.chosen, shown.top);
}

// Shows safe text in place of the description, a page and a key at a time
// while it does not fit its pane. Returns the pages the player turned.
int showPaged(std::string safe) {
    shown.desc = std::move(safe);
    shown.page = 0;
    shown.opts = OptsShows::nothing;
    drawLower();
    refreshLower();
    int turned = 0;
    while (shown.more && nextKey() != key_input_end) {
        turned += 1;
        turnPage();
    }
    return turned;
}

} // namespace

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

std::string makeShown(const char *text) {
    return makeSafe(text);
}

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

// A text the game comes back to shows its last page, as the player left
// it, under the menu that follows.
void showLastPage(std::string safe) {
    shown.desc = std::move(safe);
    shown.page = 0;
    shown.opts = OptsShows::nothing;
    while (static_cast<int>(layOutDesc().size()) > textRows()) {
        dropPage();
    }
    drawLower();
    refreshLower();
}

// A text in place of the description: paged, or as it was left.
int showText(const char *text) {
    if (isRedrawing()) {
        showLastPage(makeSafe(text));
        return 0;
    }
    return showPaged(makeSafe(text));
}

} // namespace

void drawName(const char *text) {
    reinitDisplay();
    shown.name = makeSafe(text);
    drawTopLine();
    wrefresh(w_name);
}

int drawDesc(const char *text) {
    reinitDisplay();
    return showText(text);
}

namespace {

// Rows of the screen that a notice of failing saves covers, from the top,
// until the next key; 0 while none does.
int notice_rows = 0;

// The hint's forms for where the player is, longest first: the first that
// fits is shown.
std::vector<std::string> hintForms(Hint hint) {
    switch (hint) {
    case Hint::menu:
        return {"h: story  ?: keys  u: undo  r: restart  s: save  l: load",
                "?: keys  u: undo  r: restart  s: save  l: load",
                "u: undo  r: restart  s: save  l: load", "u: undo  r: restart"};
    case Hint::ending:
        return {"h: story  u: undo  r: restart  other keys: quit",
                "u: undo  r: restart  other keys: quit", "u: undo  r: restart  else: quit",
                "u: undo  r: restart"};
    case Hint::none:
        break;
    }
    return {};
}

// The name, with at the right end where it fits the news of the player's
// last key, or else the hint, after "not saved" while saves fail. Not
// refreshed.
void drawTopLine() {
    werase(w_name);
    // What a save or a load at the menu did is news too.
    const std::string news = makeSafe((shown.told.empty() ? shown.news : shown.told).c_str());
    const int room = cols - static_cast<int>(shown.name.size()) - 4;
    if (!news.empty()) {
        // In the hint's place; over the name when they do not fit side by
        // side.
        const int width = textCells(news, isUtf8());
        if (width <= room) {
            mvwprintw(w_name, 0, 0, "%s", shown.name.c_str());
            mvwaddstr(w_name, 0, cols - width - 1, news.c_str());
        } else {
            mvwaddnstr(w_name, 0, 0, news.c_str(),
                       static_cast<int>(bytesThatFit(news, cols - 1, isUtf8())));
        }
        return;
    }
    mvwprintw(w_name, 0, 0, "%s", shown.name.c_str());
    std::string hint;
    // While a page of text waits on "<more>", every key turns it.
    for (const std::string &form : hintForms(shown.more ? Hint::none : shown.hint)) {
        hint = form;
        if (static_cast<int>(form.size()) <= room) {
            break;
        }
    }
    if (!game.save_problem.empty()) {
        std::string both = hint.empty() ? "not saved" : "not saved  " + hint;
        hint = static_cast<int>(both.size()) <= room ? both : "not saved";
    }
    if (!hint.empty() && static_cast<int>(hint.size()) <= room) {
        mvwprintw(w_name, 0, cols - static_cast<int>(hint.size()) - 1, "%s", hint.c_str());
    }
}

// The top line as it is when the game's keys change: the hint for where
// the player is now.
void setHint(Hint hint) {
    if (shown.hint != hint) {
        shown.hint = hint;
        drawTopLine();
        wrefresh(w_name);
    }
}

// The news goes with the key after it.
void dropNews() {
    if (!shown.news.empty() || !shown.told.empty()) {
        shown.news.clear();
        shown.told.clear();
        drawTopLine();
        wrefresh(w_name);
    }
}

// When saves have just started to fail: the notice over the top rows, as
// many as it needs at this width, until the next key. Otherwise the name
// line, with the keys of a game under way at its right end where it is wide
// enough, after "not saved" while saves fail.
void drawHint() {
    if (game.save_news && !game.save_problem.empty()) {
        game.save_news = false;
        std::string notice =
            makeSafe(("The game cannot be saved: " + game.save_problem + ".").c_str());
        std::vector<TextLine> lines = layOutText(notice, cols, isUtf8());
        notice_rows = std::min(static_cast<int>(lines.size()), std::max(rows - rows / 4, 1));
        for (int row = 0; row < notice_rows; row++) {
            const TextLine &line = lines[static_cast<size_t>(row)];
            wmove(screen, row, 0);
            wclrtoeol(screen);
            mvwaddnstr(screen, row, 0, notice.data() + line.begin,
                       static_cast<int>(line.end - line.begin));
        }
        wrefresh(screen);
        return;
    }
    drawTopLine();
    wrefresh(w_name);
}

// The panes as they were under a notice, after its key.
void clearNotice() {
    if (notice_rows == 0) {
        return;
    }
    // The rows are cleared on the whole screen, the border column too,
    // then the panes drawn over them again.
    for (int row = 0; row < notice_rows; row++) {
        wmove(screen, row, 0);
        wclrtoeol(screen);
    }
    notice_rows = 0;
    wnoutrefresh(screen);
    drawLower();
    refreshLower();
    drawHint();
}

// Where a menu is asked, which settles the keys beyond moving and taking.
enum class MenuKind {
    game,     // a game's menu: undo, restart, the story so far
    offer,    // the shell's own menus (Continue, Start a new game)
    question, // No or Yes
};

int pickLabel(WordList *list, MenuKind kind);

// A question on the name line over a menu of answers of its own, the first
// highlighted; the screen under way comes back after. A question of No and
// Yes takes y, n and Esc too. Returns the number (from 1) of the answer
// chosen, or 0 once the input has ended.
int askOnNameLine(const std::string &question, const std::vector<std::string> &texts) {
    const ShownScreen before = shown;
    WordList *answers = newWordList(static_cast<int>(texts.size()));
    for (const std::string &text : texts) {
        Word *word = newWord(8);
        setWord(word, text.c_str());
        addWordList(answers, word);
    }
    shown.name = makeSafe(question.c_str());
    shown.hint = Hint::none;
    shown.news.clear();
    shown.told.clear();
    drawTopLine();
    wrefresh(w_name);
    shown.opts = OptsShows::menu;
    shown.labels = answers;
    shown.chosen = 1;
    shown.top = 0;
    const bool no_or_yes = texts == std::vector<std::string>{"No", "Yes"};
    const int answer = pickLabel(answers, no_or_yes ? MenuKind::question : MenuKind::offer);
    freeWordList(answers);
    shown = before;
    drawTopLine();
    wrefresh(w_name);
    return answer;
}

int editLine(const char *field, Word *text, size_t max_chars, bool *cancelled);

// s at a menu: the game as it stands saved under the name the player types
// (Return keeps the one suggested), or to the file a path names; a slot or
// file that exists is replaced only when the player says so. The name
// line's right end tells what was done.
void saveAtMenu() {
    const ResumePoint point = currentPoint();
    Word *typed = newWord(32);
    setWord(typed, suggestSlotName(game.player_name, game.screen.name_line,
                                   game.go_map != nullptr ? game.go_map : point.map)
                       .c_str());
    bool cancelled = false;
    editLine("Save as:", typed, max_save_chars, &cancelled);
    const std::string text = typed->data;
    freeWord(typed);
    shown.opts = OptsShows::menu;
    std::string told = "Not saved";
    if (cancelled || text.empty()) {
        told = "Not saved";
    } else if (namesFile(text)) {
        std::string why;
        FileSave done = saveToFile(text, point, false, why);
        if (done == FileSave::exists &&
            askOnNameLine(makeSafe(text.c_str()) + " exists. Replace it?", {"No", "Yes"}) == 2) {
            done = saveToFile(text, point, true, why);
        }
        told = done == FileSave::written  ? "Saved to " + text
               : done == FileSave::failed ? "Not saved: " + why
                                          : told;
    } else if (!hasSlotShelf()) {
        told = "Not saved: the game is played without saving";
    } else if (!hasSlot(text) ||
               askOnNameLine("A saved game \"" + makeSafe(text.c_str()) + "\" exists. Replace it?",
                             {"No", "Yes"}) == 2) {
        std::string why;
        told = saveSlot(text, point, why) ? "Saved as " + text : "Not saved: " + why;
    }
    shown.told = makeSafe(told.c_str());
}

// l at a menu: the saved games of this game to choose from, the newest
// first, then the way back. Returns true when one was chosen: it is then in
// game.loaded.
bool loadAtMenu() {
    std::vector<Slot> slots = listSlots();
    if (slots.empty()) {
        shown.told = "No saved games";
        return false;
    }
    std::vector<std::string> labels;
    for (const Slot &slot : slots) {
        labels.push_back(describeSlot(slot));
    }
    labels.emplace_back("Back to the game");
    const auto number = static_cast<size_t>(askOnNameLine("Load a saved game:", labels));
    if (number == 0 || number > slots.size()) {
        return false;
    }
    game.loaded = std::move(slots[number - 1].point);
    return true;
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
    const int first = firstHighlight();
    shown.chosen = first > 0 ? first : 1;
    shown.top = 0;
    shown.news = takeNews();
    return pickLabel(list, offersTakeBack() ? MenuKind::game : MenuKind::offer);
}

// The question on the name line over the menu under way.
int askQuestion(const char *question, WordList *answers) {
    std::vector<std::string> texts;
    for (int i = 0; i < answers->count; i++) {
        texts.emplace_back(answers->items[i]->data);
    }
    return askOnNameLine(question, texts);
}

// kem draws the screen the game comes back to; nothing stays to drop.
void drawTakenBack(TakenBack) {}

namespace {

// The keys of a menu, for "?".
void showMenuKeys(MenuKind kind) {
    std::vector<KeyLine> keys = {
        {"Up, Down", "move the highlight"},
        {"Return", "take the highlighted option"},
        {"1 to 9", "take that option at once"},
        {"Home, End", "go to the first, the last option"},
    };
    if (shown.scrolls) {
        keys.push_back({"PgUp, PgDn", "move a page of options"});
    }
    if (kind == MenuKind::game) {
        keys.push_back({"h", shown.scrolls ? "the story so far" : "the story so far (or PgUp)"});
        keys.push_back({"u, Backspace", "take back the last choice"});
        keys.push_back({"r", "restart the game (asks first)"});
        keys.push_back({"s", "save the game under a name, or to a file"});
        keys.push_back({"l", "load a saved game"});
    }
    if (kind == MenuKind::question) {
        keys.push_back({"y", "Yes"});
        keys.push_back({"n, Esc", "No"});
    }
    keys.push_back({"Ctrl-L", "draw the screen again"});
    keys.push_back({"Ctrl-Z", "suspend kem (fg brings it back)"});
    keys.push_back({"Ctrl-C", "quit (the game stays saved)"});
    showKeys(kind == MenuKind::question ? "Keys of the question" : "Keys of the menu", keys);
    repaint();
}

// The highlight after a key that moves it: a line, a page of the labels in
// view (in a menu that scrolls), or to either end.
int moveHighlight(int key, int chosen, int count) {
    const int page = std::max(shown.in_view, 1);
    switch (key) {
    case KEY_DOWN:
        return std::min(chosen + 1, count);
    case KEY_UP:
        return std::max(chosen - 1, 1);
    case KEY_HOME:
        return 1;
    case KEY_END:
        return count;
    case KEY_NPAGE:
        return shown.scrolls ? std::min(chosen + page, count) : chosen;
    case KEY_PPAGE:
        return shown.scrolls ? std::max(chosen - page, 1) : chosen;
    default:
        return chosen;
    }
}

// The menu's answer to a key that takes or leaves it: the option taken
// (from 1), choice_undo, choice_restart or choice_rewind; 0 when the key
// does neither.
int answerKey(int key, MenuKind kind, int count) {
    if (isEnter(key)) {
        return shown.chosen;
    }
    if (key >= '1' && key <= '9' && key - '0' <= count) {
        return key - '0';
    }
    if (kind == MenuKind::question) {
        if (key == 'y' || key == 'Y') {
            return 2;
        }
        return key == 'n' || key == 'N' || key == key_escape ? 1 : 0;
    }
    if (kind != MenuKind::game) {
        return 0;
    }
    // The protocol asks before a restart.
    const int asked = takeBackKey(key);
    if (asked == choice_undo || asked == choice_restart) {
        return asked;
    }
    if (key == 'h' || (key == KEY_PPAGE && !shown.scrolls)) {
        const bool back = showStory();
        repaint();
        return back ? choice_rewind : 0;
    }
    return 0;
}

int pickLabel(WordList *list, MenuKind kind) {
    int below = 0;
    setHint(kind == MenuKind::game ? Hint::menu : Hint::none);
    for (;;) {
        below = drawMenuRows(list, shown.chosen, shown.top);
        wrefresh(w_opts);
        if (kind != MenuKind::question) {
            drawHint();
        }
        int key = readKey();
        clearNotice();
        dropNews();
        if (key == key_input_end) {
            // Declined: the game is leaving (game.request).
            shown.opts = OptsShows::nothing;
            shown.labels = nullptr;
            setHint(Hint::none);
            return 0;
        }
        if (key == '?') {
            showMenuKeys(kind);
            continue;
        }
        if (kind == MenuKind::game && key == 's') {
            saveAtMenu();
            continue;
        }
        if (kind == MenuKind::game && key == 'l' && loadAtMenu()) {
            shown.opts = OptsShows::nothing;
            shown.labels = nullptr;
            setHint(Hint::none);
            return choice_load;
        }
        const int answer = answerKey(key, kind, list->count);
        if (answer != 0) {
            if (answer >= 1) {
                shown.chosen = answer;
                break;
            }
            shown.opts = OptsShows::nothing;
            shown.labels = nullptr;
            setHint(Hint::none);
            return answer;
        }
        shown.chosen = moveHighlight(key, shown.chosen, list->count);
        if (kind == MenuKind::game) {
            // Saved as it moves: a player who quits by any way comes back
            // to the option they left highlighted.
            noteHighlight(shown.chosen);
        }
    }
    int chosen = shown.chosen;
    if (kind != MenuKind::question) {
        below = drawMenuRows(list, chosen, shown.top);
        if (below < getmaxy(w_opts)) {
            mvwprintw(w_opts, below, 0, "%d", chosen);
        }
        wrefresh(w_opts);
    }
    shown.opts = OptsShows::nothing;
    shown.labels = nullptr;
    setHint(Hint::none);
    return chosen;
}

} // namespace

bool askNoYes(const char *question) {
    return askOnNameLine(question, {"No", "Yes"}) == 2;
}

void showKeys(const char *title, const std::vector<KeyLine> &keys) {
    for (;;) {
        werase(w_name);
        mvwaddnstr(w_name, 0, 0, title, cols);
        werase(w_desc);
        const int height = textRows();
        for (int row = 0; row < height && row < static_cast<int>(keys.size()); row++) {
            const KeyLine &line = keys[static_cast<size_t>(row)];
            mvwaddnstr(w_desc, row, 0, line.keys, getmaxx(w_desc));
            if (getmaxx(w_desc) > 16) {
                mvwaddnstr(w_desc, row, 15, line.what, getmaxx(w_desc) - 15);
            }
        }
        werase(w_opts);
        mvwaddnstr(w_opts, 0, 0, "any key: back", getmaxx(w_opts));
        wnoutrefresh(w_name);
        refreshLower();
        if (nextEvent() != KEY_RESIZE) {
            return;
        }
    }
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

// The characters of a name, as Backspace takes them: a UTF-8 character
// once, a stray byte once.
size_t countChars(const Word *name) {
    size_t n = 0;
    for (size_t len = name->len; len > 0; n++) {
        len = findLastChar(std::string_view(name->data, len), isUtf8());
    }
    return n;
}

// Whether a UTF-8 continuation byte completes the name's last character
// rather than standing alone.
bool continuesLastChar(const Word *name, unsigned char byte) {
    if (!isUtf8() || (byte & 0xc0) != 0x80 || name->len == 0) {
        return false;
    }
    const std::string_view bytes(name->data, name->len);
    const size_t start = findLastChar(bytes, true);
    const auto lead = static_cast<unsigned char>(bytes[start]);
    const size_t need = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    return bytes.size() - start < need;
}

// Adds a byte of the name unless it would start a character beyond the
// longest name taken. Returns whether the name changed.
bool addNameByte(Word *name, unsigned char byte, size_t max_chars = max_name_chars) {
    if (!continuesLastChar(name, byte) && countChars(name) >= max_chars) {
        return false;
    }
    addchar(name, static_cast<char>(byte));
    return true;
}

// Ctrl-U erases the whole name, Ctrl-W its last word and the blanks after
// it.
void eraseNameEnd(Word *name, bool word) {
    size_t len = word ? name->len : 0;
    while (len > 0 && name->data[len - 1] == ' ') {
        len -= 1;
    }
    while (len > 0 && name->data[len - 1] != ' ') {
        len -= 1;
    }
    // A Word is zeros after its text.
    std::fill(name->data + len, name->data + name->len, '\0');
    name->len = len;
}

// A C1 control the last byte completed (U+0080 to U+009F, or such a byte
// alone where the locale is not UTF-8) is no part of a name either.
void dropControlChar(Word *name) {
    const std::string_view bytes(name->data, name->len);
    const size_t start = findLastChar(bytes, isUtf8());
    bool c1 = false;
    if (start < bytes.size() && nextTerminalChar(bytes, start, c1) == bytes.size() - start && c1) {
        std::fill(name->data + start, name->data + name->len, '\0');
        name->len = start;
    }
}

void drawNameRow() {
    werase(w_opts);
    drawOpts();
    wrefresh(w_opts);
}

// Function keys (arrows and the like) have no character and are dropped.
// The prompt is drawn again only when the name changed, so that keys
// beyond the longest name cost nothing.
namespace {

// A line typed after field on the options pane, starting as text holds it,
// up to max_chars characters. With cancelled given, the text is a
// suggestion that the first character typed replaces, and Escape sets
// cancelled and leaves. Returns the keys given.
int editLine(const char *field, Word *text, size_t max_chars, bool *cancelled) {
    shown.opts = OptsShows::name_prompt;
    shown.field = field;
    shown.typed = text;
    showCursor(true);
    int keys = 0;
    bool suggested = cancelled != nullptr && text->len > 0;
    drawNameRow();
    for (;;) {
        int key = readKey();
        keys += 1;
        if (isEnter(key)) {
            break;
        }
        if (key == key_input_end) {
            if (cancelled != nullptr) {
                *cancelled = true;
            }
            break;
        }
        if (cancelled != nullptr && key == key_escape) {
            *cancelled = true;
            break;
        }
        bool changed = false;
        if (isErase(key)) {
            changed = text->len > 0;
            dropLastChar(text);
        } else if (key == key_erase_line || key == key_erase_word) {
            changed = text->len > 0;
            eraseNameEnd(text, key == key_erase_word);
        } else if (key >= 0x20 && key <= 0xff && key != 0x7f) {
            if (suggested) {
                // addchar counts on the bytes past the text being zero.
                memset(text->data, 0, text->len);
                text->len = 0;
            }
            changed = addNameByte(text, static_cast<unsigned char>(key), max_chars) || suggested;
            dropControlChar(text);
        }
        suggested = false;
        if (changed) {
            drawNameRow();
        }
    }
    showCursor(false);
    shown.typed = nullptr;
    shown.field = "Enter your name:";
    return keys;
}

} // namespace

int askName(Word *name) {
    return editLine("Enter your name:", name, max_name_chars, nullptr);
}

// The greeting holds what the player typed, made safe as the prompt showed
// it. It never waits: a greeting too tall for its pane shows its first page,
// and the next key turns it.
void drawGreeting(const char *text) {
    shown.desc = makeSafe(text);
    shown.page = 0;
    shown.opts = OptsShows::nothing;
    drawLower();
    refreshLower();
}

int drawMessage(const char *text) {
    return showText(text);
}

void eraseDesc() {
    werase(w_desc);
    wmove(w_desc, 0, 0);
}

int awaitContinue() {
    reinitDisplay();
    setHint(Hint::none);
    showPrompt("<continue>");
    readKey();
    shown.opts = OptsShows::nothing;
    return 1;
}

namespace {

// The last waits (the greeting, an ending, a map that cannot be loaded)
// say what to press as the waits between descriptions do; a greeting still
// on an earlier page is turned first. Returns the keys given; *key is the
// last.
int awaitLastKey(int *key) {
    int turned = 0;
    while (shown.more && nextKey() != key_input_end) {
        turned += 1;
        turnPage();
    }
    if (game.at_ending && offersTakeBack()) {
        // Here u, r and h act, and every other key ends the game.
        shown.news = takeNews();
        setHint(Hint::ending);
        drawHint();
    }
    showPrompt("<continue>");
    *key = readKey();
    shown.opts = OptsShows::nothing;
    dropNews();
    setHint(Hint::none);
    return turned + 1;
}

} // namespace

int awaitKey() {
    int key = 0;
    return awaitLastKey(&key);
}

// h shows the story so far here too: the player may go back to before any
// choice that led to the ending.
int awaitEnding(int *asked) {
    int keys = 0;
    for (;;) {
        int key = 0;
        keys += awaitLastKey(&key);
        *asked = offersTakeBack() ? takeBackKey(key) : 0;
        if (*asked != 0 || key != 'h' || !offersTakeBack()) {
            return keys;
        }
        if (showStory()) {
            *asked = choice_rewind;
            return keys;
        }
        repaint();
    }
}

// Nothing is shown of a run's end.
void noteRunEnd() {}
