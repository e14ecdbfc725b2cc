// A small curses program for the harness's own tests: it shows what it was
// started with, a word in black on green, and the code and screen size of
// every key; 'q' ends it with status 3 and a line on standard error.
#include <curses.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

const char *envOr(const char *name, const char *fallback) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

} // namespace

int main(int argc, char **argv) {
    initscr();
    noecho();
    nonl();
    cbreak();
    keypad(stdscr, TRUE);
    curs_set(0);
    if (has_colors()) {
        start_color();
        init_pair(1, COLOR_BLACK, COLOR_GREEN);
    }
    mvprintw(0, 0, "probe %dx%d", LINES, COLS);
    mvprintw(1, 0, "term=%s lang=%s lines=%s columns=%s", envOr("TERM", "-"), envOr("LANG", "-"),
             envOr("LINES", "-"), envOr("COLUMNS", "-"));
    mvprintw(2, 0, "arg=%s game=%d", argc > 1 ? argv[1] : "-", access("game", F_OK) == 0);
    attron(COLOR_PAIR(1));
    mvaddstr(3, 0, "green");
    attroff(COLOR_PAIR(1));
    // A run of equal characters up to the last cell of the screen, which
    // curses sends with REP where the terminal has it.
    mvaddch(LINES - 1, 0, '|');
    for (int col = 1; col < COLS - 1; ++col) {
        addch('_');
    }
    addch('|');
    refresh();
    for (;;) {
        int key = getch();
        if (key == 'q') {
            break;
        }
        move(4, 0);
        clrtoeol();
        printw("key %d size %dx%d", key, LINES, COLS);
        refresh();
    }
    endwin();
    std::fputs("probe done\n", stderr);
    return 3;
}
