#include "VarTable.hpp"
#include "init.hpp"
#include "screen.hpp"

#include <clocale>
#include <cstdio>
#include <cstdlib>

int main() {
    // Only the character type follows the environment, so UTF-8 scripts show
    // intact; collation and everything else stay as in the C locale.
    setlocale(LC_CTYPE, "");

    // newterm, unlike initscr, returns its failure instead of exiting.
    SCREEN *term = newterm(nullptr, stdout, stdin);
    if (term == nullptr) {
        perror("initscr() error'd");
        return 1;
    }
    set_term(term);
    screen = stdscr;
    installSignalHandlers();

    curs_set(0);
    noecho();
    nonl();
    keypad(screen, true);
    cbreak();
    if (has_colors()) {
        start_color();
        for (int f = 0; f < COLORS; f++) {
            for (int b = 0; b < COLORS; b++) {
                // Pair numbers are 16-bit; those the terminal refuses are
                // skipped, as are the ones that wrap below zero.
                init_pair(static_cast<short>(f * COLORS + b), static_cast<short>(f),
                          static_cast<short>(b));
            }
        }
    }
    waitForUsableSize();
    cols = getmaxx(screen);
    rows = getmaxy(screen);

    newVarTables();
    runMainLoop();

    wrefresh(screen);
    delwin(screen);
    leaveCurses();
    return 0;
}
