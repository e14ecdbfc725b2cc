// The menu on the options pane and the questions on the name line. A label
// takes as many rows as it needs; a menu taller than its pane scrolls so
// that the highlighted label is always in view. The highlight the menu
// opens on and what each key asks for beyond the menu come from the
// protocol; here they are only drawn and read.
#include "core/display.hpp"

#include "core/text.hpp"
#include "term/panes.hpp"
#include "term/terminal.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One row of a label as the menu draws it: its text, from a column.
struct LabelRow {
    std::string text;
    int col = 0;
};

// A label laid out in a pane `width` cells wide: the first row from the
// first column, the rows it wraps onto indented under its first character
// that is not a blank (unless that leaves too little room).
std::vector<LabelRow> layOutLabel(const char *label, int width) {
    std::string safe = makeShown(label);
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

// Where a menu is asked, which settles the keys beyond moving and taking.
enum class MenuKind {
    game,     // a game's menu: undo, restart, the story so far
    offer,    // the shell's own menus (Continue, Start a new game)
    question, // No or Yes
};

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

// The menu off the options pane, and its hint off the top line. Returns
// answer.
int leaveMenu(int answer) {
    shown.opts = OptsShows::nothing;
    shown.labels = nullptr;
    setHint(Hint::none);
    return answer;
}

// The option taken stays in view, highlighted, its number under the menu
// where there is a row for it; a question's answers go with the question.
void showTaken(WordList *list, MenuKind kind) {
    if (kind == MenuKind::question) {
        return;
    }
    const int below = drawMenuRows(list, shown.chosen, shown.top);
    if (below < getmaxy(w_opts)) {
        mvwprintw(w_opts, below, 0, "%d", shown.chosen);
    }
    wrefresh(w_opts);
}

int pickLabel(WordList *list, MenuKind kind) {
    setHint(kind == MenuKind::game ? Hint::menu : Hint::none);
    for (;;) {
        drawMenuRows(list, shown.chosen, shown.top);
        wrefresh(w_opts);
        if (kind != MenuKind::question) {
            drawHint();
        }
        int key = readKey();
        clearNotice();
        dropNews();
        if (key == key_input_end) {
            // Declined: the game is leaving (game.request).
            return leaveMenu(0);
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
            return leaveMenu(choice_load);
        }
        const int answer = answerKey(key, kind, list->count);
        if (answer >= 1) {
            shown.chosen = answer;
            showTaken(list, kind);
            return leaveMenu(answer);
        }
        if (answer != 0) {
            return leaveMenu(answer);
        }
        shown.chosen = moveHighlight(key, shown.chosen, list->count);
        if (kind == MenuKind::game) {
            // Saved as it moves: a player who quits by any way comes back
            // to the option they left highlighted.
            noteHighlight(shown.chosen);
        }
    }
}

} // namespace

void drawMenu() {
    drawMenuRows(shown.labels, shown.chosen, shown.top);
}

int askOnNameLine(const std::string &question, const std::vector<std::string> &texts) {
    const ShownScreen before = shown;
    WordList *answers = newWordList(static_cast<int>(texts.size()));
    for (const std::string &text : texts) {
        Word *word = newWord(8);
        setWord(word, text.c_str());
        addWordList(answers, word);
    }
    shown.name = makeShown(question.c_str());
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

// Backspace is the key itself, never a line's erase character, which may
// be any printable key.
int takeBackKey(int key) {
    if (key == 'u' || key == KEY_BACKSPACE || key == '\b' || key == 0x7f) {
        return choice_undo;
    }
    return key == 'r' ? choice_restart : 0;
}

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
