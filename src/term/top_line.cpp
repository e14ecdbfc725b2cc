// The top line: the map's name, and at its right end either the news of the
// player's last key or the keys that act where the player is, shortened to
// what fits. News lasts until the next key; a notice that saves fail covers
// the top rows once, until the next key, and the panes come back under it.
#include "term/panes.hpp"

#include "core/game.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <string>
#include <vector>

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

} // namespace

void drawTopLine() {
    werase(w_name);
    // What a save or a load at the menu did is news too.
    const std::string news = makeShown((shown.told.empty() ? shown.news : shown.told).c_str());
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

void setHint(Hint hint) {
    if (shown.hint != hint) {
        shown.hint = hint;
        drawTopLine();
        wrefresh(w_name);
    }
}

void dropNews() {
    if (!shown.news.empty() || !shown.told.empty()) {
        shown.news.clear();
        shown.told.clear();
        drawTopLine();
        wrefresh(w_name);
    }
}

void drawHint() {
    if (game.save_news && !game.save_problem.empty()) {
        game.save_news = false;
        std::string notice =
            makeShown(("The game cannot be saved: " + game.save_problem + ".").c_str());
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
