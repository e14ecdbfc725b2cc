// kem's front-end on the terminal: the panes, the title screen, the menu,
// the pager and the name prompt, drawn with curses.
#include "core/display.hpp"

#include "core/cmdline.hpp"
#include "core/init.hpp"
#include "core/slots.hpp"
#include "core/string.hpp"
#include "core/text.hpp"
#include "core/title.hpp"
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

// The longest name taken, in characters; further keys are ignored, so that
// a paste of any size costs no more than this.
constexpr size_t max_name_chars = 64;
// The longest text the save prompt takes: a slot's name or a file's path.
constexpr size_t max_save_chars = 240;
constexpr int key_escape = 27;

// What the player has on the terminal, so that a change of size can lay the
// panes out again and put it all back.
enum class OptsShows { nothing, name_prompt, prompt, menu };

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
    int top = 0; // the first label in view of a menu taller than its pane
};

ShownScreen shown;

bool isUtf8() {
    return MB_CUR_MAX > 1;
}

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
    // The description is laid out and paged anew for the new size, from
    // its first line: what fits now is shown.
    shown.page = 0;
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

// Rows of the screen that a notice of failing saves covers, from the top,
// until the next key; 0 while none does.
int notice_rows = 0;

constexpr const char *all_keys = "u: undo  r: restart  s: save  l: load";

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
    werase(w_name);
    mvwprintw(w_name, 0, 0, "%s", shown.name.c_str());
    const int room = cols - static_cast<int>(shown.name.size()) - 4;
    std::string hint = !game.playing                                     ? ""
                       : static_cast<int>(std::strlen(all_keys)) <= room ? all_keys
                                                                         : "u: undo  r: restart";
    if (!shown.told.empty()) {
        hint = shown.told;
        if (static_cast<int>(hint.size()) > room) {
            hint.resize(static_cast<size_t>(std::max(room, 0)));
        }
    } else if (game.save_error != 0) {
        std::string both = hint.empty() ? "not saved" : "not saved  " + hint;
        hint = static_cast<int>(both.size()) <= room ? both : "not saved";
    }
    if (!hint.empty() && static_cast<int>(hint.size()) <= room) {
        mvwprintw(w_name, 0, cols - static_cast<int>(hint.size()) - 1, "%s", hint.c_str());
    }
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

int pickLabel(WordList *list, bool takes_back);

// A question on the name line (made safe here) over a menu of answers of
// its own, the first highlighted; the menu under way and the name line come
// back after. Returns the number (from 1) of the answer chosen.
int askOnNameLine(const std::string &question, const std::vector<std::string> &texts) {
    WordList *labels = shown.labels;
    const int chosen = shown.chosen;
    const int top = shown.top;
    const std::string name = shown.name;
    WordList *answers = newWordList(static_cast<int>(texts.size()));
    for (const std::string &text : texts) {
        Word *word = newWord(8);
        setWord(word, text.c_str());
        addWordList(answers, word);
    }
    drawName(question.c_str());
    shown.opts = OptsShows::menu;
    shown.labels = answers;
    shown.chosen = 1;
    shown.top = 0;
    const int answer = pickLabel(answers, false);
    freeWordList(answers);
    shown.opts = OptsShows::menu;
    shown.labels = labels;
    shown.chosen = chosen;
    shown.top = top;
    shown.name = name;
    werase(w_name);
    mvwprintw(w_name, 0, 0, "%s", shown.name.c_str());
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
        const std::string why = saveSlot(text, point);
        told = why.empty() ? "Saved as " + text : "Not saved: " + why;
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
    if (number > slots.size()) {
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
    return pickLabel(list, offersTakeBack());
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

int pickLabel(WordList *list, bool takes_back) {
    int below = 0;
    for (;;) {
        below = drawMenuRows(list, shown.chosen, shown.top);
        wrefresh(w_opts);
        if (takes_back) {
            drawHint();
        }
        int key = readKey();
        clearNotice();
        shown.told.clear();
        if (isEnter(key)) {
            break;
        }
        if (takes_back && key == 's') {
            saveAtMenu();
            shown.labels = list;
            continue;
        }
        if (takes_back && key == 'l' && loadAtMenu()) {
            shown.opts = OptsShows::nothing;
            shown.labels = nullptr;
            return choice_load;
        }
        const int asked = takes_back ? takeBackKey(key) : 0;
        if (asked == choice_undo || asked == choice_restart) {
            shown.opts = OptsShows::nothing;
            shown.labels = nullptr;
            return asked;
        }
        if (key == KEY_DOWN) {
            shown.chosen = std::min(shown.chosen + 1, list->count);
        } else if (key == KEY_UP) {
            shown.chosen = std::max(shown.chosen - 1, 1);
        }
        if (takes_back) {
            // Saved as it moves: a player who quits by any way comes back
            // to the option they left highlighted.
            noteHighlight(shown.chosen);
        }
    }
    int chosen = shown.chosen;
    if (below < getmaxy(w_opts)) {
        mvwprintw(w_opts, below, 0, "%d", chosen);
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
    const PaneLayout panes = layPanes(rows, cols);
    w_desc = subwin(screen, panes.descRows, panes.width, panes.descTop, 1);
    wmove(w_desc, 0, 0);
    w_opts = subwin(screen, panes.optsRows, panes.width, panes.optsTop, 1);
    wmove(w_opts, 0, 0);
    wrefresh(screen);
    shown.panes = true;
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
        if (cancelled != nullptr && key == key_escape) {
            *cancelled = true;
            break;
        }
        bool changed = false;
        if (isErase(key)) {
            changed = text->len > 0;
            dropLastChar(text);
        } else if (key >= 0 && key <= 0xff) {
            if (suggested) {
                // addchar counts on the bytes past the text being zero.
                memset(text->data, 0, text->len);
                text->len = 0;
            }
            changed = addNameByte(text, static_cast<unsigned char>(key), max_chars) || suggested;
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

namespace {

// The last waits (the greeting, an ending, a map that cannot be loaded)
// say what to press as the waits between descriptions do; a greeting still
// on an earlier page is turned first. Returns the keys given; *key is the
// last.
int awaitLastKey(int *key) {
    int turned = 0;
    while (shown.more) {
        nextKey();
        turned += 1;
        turnPage();
    }
    showPrompt("<continue>");
    *key = readKey();
    shown.opts = OptsShows::nothing;
    return turned + 1;
}

} // namespace

int awaitKey() {
    int key = 0;
    return awaitLastKey(&key);
}

int awaitEnding(int *asked) {
    int key = 0;
    const int keys = awaitLastKey(&key);
    *asked = offersTakeBack() ? takeBackKey(key) : 0;
    return keys;
}
