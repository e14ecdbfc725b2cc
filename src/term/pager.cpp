// The story so far in kem: the text the core keeps (game.story), laid out
// in the description pane and read a line or a page at a time, its keys on
// the options pane. Every choice the story shows is a place to go back to:
// the one marked is the last in view, so that scrolling up reaches any.
#include "term/pager.hpp"

#include "core/display.hpp"
#include "core/game.hpp"
#include "core/text.hpp"
#include "term/screen.hpp"
#include "term/terminal.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int key_return = 13;
constexpr int key_line_feed = 10;
constexpr int key_escape = 27;

struct StoryView {
    std::string text; // as the panes show it
    // Where each choice's line begins in text, and its index in the game's
    // history.
    std::vector<size_t> choice_starts;
    std::vector<size_t> choice_index;
    std::vector<TextLine> lines;
    int top = 0; // the first line in view
};

void readStory(StoryView &view) {
    for (const StoryPiece &piece : game.story.pieces) {
        if (piece.choice >= 0) {
            view.choice_starts.push_back(view.text.size());
            view.choice_index.push_back(static_cast<size_t>(piece.choice));
        }
        view.text += makeShown(piece.text.c_str());
    }
}

int textHeight() {
    return std::max(getmaxy(w_desc) - 1, 1);
}

int lastTop(const StoryView &view) {
    return std::max(static_cast<int>(view.lines.size()) - textHeight(), 0);
}

// The lines at the pane's width; the line in view at the top stays the one
// that holds the byte it began with.
void layOut(StoryView &view) {
    const size_t first =
        view.lines.empty() ? std::string::npos : view.lines[static_cast<size_t>(view.top)].begin;
    view.lines = layOutText(view.text, getmaxx(w_desc), isUtf8());
    while (!view.lines.empty() && view.lines.back().begin == view.lines.back().end) {
        view.lines.pop_back();
    }
    view.top = lastTop(view);
    for (size_t i = 0; first != std::string::npos && i < view.lines.size(); i++) {
        if (view.lines[i].end >= first) {
            view.top = std::min(static_cast<int>(i), lastTop(view));
            break;
        }
    }
}

// The choice whose line begins line i, as an index into choice_starts; -1
// for any other line.
int choiceAt(const StoryView &view, size_t i) {
    const size_t begin = view.lines[i].begin;
    auto at = std::lower_bound(view.choice_starts.begin(), view.choice_starts.end(), begin);
    if (at == view.choice_starts.end() || *at != begin) {
        return -1;
    }
    return static_cast<int>(at - view.choice_starts.begin());
}

// The last choice in view, or -1; its line in *line.
int markedChoice(const StoryView &view, int *line) {
    const int end = std::min(view.top + textHeight(), static_cast<int>(view.lines.size()));
    for (int i = end - 1; i >= view.top; i--) {
        const int choice = choiceAt(view, static_cast<size_t>(i));
        if (choice >= 0) {
            *line = i;
            return choice;
        }
    }
    return -1;
}

void addCut(WINDOW *win, int row, const std::string &text) {
    mvwaddnstr(win, row, 0, text.c_str(), std::min(static_cast<int>(text.size()), getmaxx(win)));
}

void drawStory(const StoryView &view) {
    int marked_line = -1;
    const int marked = markedChoice(view, &marked_line);
    werase(w_name);
    addCut(w_name, 0, "The story so far");
    const int count = static_cast<int>(view.lines.size());
    const int last = std::min(view.top + textHeight(), count);
    const std::string where = "lines " + std::to_string(count == 0 ? 0 : view.top + 1) + "-" +
                              std::to_string(last) + " of " + std::to_string(count);
    if (static_cast<int>(where.size()) + 20 < getmaxx(w_name)) {
        mvwaddstr(w_name, 0, getmaxx(w_name) - static_cast<int>(where.size()) - 1, where.c_str());
    }
    werase(w_desc);
    for (int row = 0; view.top + row < last; row++) {
        const TextLine &line = view.lines[static_cast<size_t>(view.top + row)];
        const bool mark = view.top + row == marked_line;
        if (mark) {
            wattr_on(w_desc, highlight, nullptr);
        }
        mvwaddnstr(w_desc, row, 0, view.text.data() + line.begin,
                   static_cast<int>(line.end - line.begin));
        if (mark) {
            wattr_off(w_desc, highlight, nullptr);
        }
    }
    werase(w_opts);
    int row = 0;
    if (marked >= 0) {
        addCut(w_opts, row++, "Return: go back to before the highlighted choice");
    }
    if (row < getmaxy(w_opts)) {
        addCut(w_opts, row, "q, Esc: back to the game  ?: keys");
    }
    wnoutrefresh(w_name);
    wnoutrefresh(w_desc);
    wnoutrefresh(w_opts);
    doupdate();
}

void showPagerKeys() {
    showKeys("Keys of the story so far",
             {
                 {"Up, Down", "a line back, a line on"},
                 {"PgUp, PgDn", "a page back, a page on (past the end: back to the game)"},
                 {"Home, End", "the beginning, the end"},
                 {"Return", "go back to before the highlighted choice (asks first)"},
                 {"q, Esc, h", "back to the game"},
                 {"Ctrl-L", "draw the screen again"},
             });
}

} // namespace

bool showStory() {
    StoryView view;
    readStory(view);
    layOut(view);
    view.top = lastTop(view);
    for (;;) {
        drawStory(view);
        const int key = nextEvent();
        const int page = textHeight();
        switch (key) {
        case KEY_RESIZE:
            layOut(view);
            break;
        case KEY_UP:
            view.top = std::max(view.top - 1, 0);
            break;
        case KEY_DOWN:
            view.top = std::min(view.top + 1, lastTop(view));
            break;
        case KEY_PPAGE:
            view.top = std::max(view.top - page, 0);
            break;
        case KEY_NPAGE:
            if (view.top >= lastTop(view)) {
                return false;
            }
            view.top = std::min(view.top + page, lastTop(view));
            break;
        case KEY_HOME:
            view.top = 0;
            break;
        case KEY_END:
            view.top = lastTop(view);
            break;
        case 'q':
        case 'Q':
        case 'h':
        case key_escape:
        case key_input_end:
            return false;
        case '?':
            showPagerKeys();
            break;
        case key_return:
        case key_line_feed:
        case KEY_ENTER: {
            int line = -1;
            const int marked = markedChoice(view, &line);
            if (marked >= 0 && askNoYes("Go back to before this choice?")) {
                rewindTo(view.choice_index[static_cast<size_t>(marked)]);
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
}
