// The terminal's life under kem: taking it into curses, giving it back
// sane however the program ends, its raw keys and its size.
#include "term/terminal.hpp"

#include "term/screen.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

WINDOW *screen = nullptr;
int cols = 0;
int rows = 0;
attr_t highlight = A_REVERSE;

namespace {

volatile sig_atomic_t in_curses = 0;

void showTooSmall() {
    werase(screen);
    const char *lines[] = {"Please enlarge", "the terminal:", "kem needs", "20 columns",
                           "and 8 lines."};
    static_assert(min_cols == 20 && min_rows == 8, "the message names the minimum");
    int y = getmaxy(screen);
    int x = getmaxx(screen);
    for (int i = 0; i < 5 && i < y; i++) {
        mvwaddnstr(screen, i, 0, lines[i], x);
    }
    wrefresh(screen);
}

[[noreturn]] void quitClosedInput() {
    leaveCurses();
    fputs("kem: the terminal gave no more input (closed or at its end); the game is over.\n",
          stderr);
    exit(1);
}

extern "C" void leaveOnSignal(int sig) {
    leaveCurses();
    signal(sig, SIG_DFL);
    raise(sig);
}

int installSignalHandlers() {
    in_curses = 1;
    struct sigaction action {};
    action.sa_handler = leaveOnSignal;
    constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    // A second signal must not break into the first one's leaving curses.
    sigemptyset(&action.sa_mask);
    for (int sig : signals) {
        sigaddset(&action.sa_mask, sig);
    }
    for (int sig : signals) {
        sigaction(sig, &action, nullptr);
    }
    return 0;
}

// Only the highlight is drawn in colour, so only its pair is defined: one
// call, where a pair for every two colours would never end on a terminal of
// 2^24 colours. Everything else keeps the terminal's own colours where it
// allows it, so that a light theme stays light.
void startColours() {
    constexpr short highlight_pair = 2;
    highlight = A_REVERSE;
    if (!has_colors() || start_color() == ERR) {
        return;
    }
    use_default_colors();
    if (COLOR_PAIRS > highlight_pair && init_pair(highlight_pair, COLOR_BLACK, COLOR_GREEN) == OK) {
        highlight = COLOR_PAIR(highlight_pair);
    }
}

} // namespace

bool startCurses() {
    // newterm, unlike initscr, returns its failure instead of exiting.
    SCREEN *term = newterm(nullptr, stdout, stdin);
    if (term == nullptr) {
        return false;
    }
    set_term(term);
    screen = stdscr;
    installSignalHandlers();

    curs_set(0);
    noecho();
    nonl();
    keypad(screen, true);
    cbreak();
    startColours();
    waitForUsableSize();
    cols = getmaxx(screen);
    rows = getmaxy(screen);
    return true;
}

int stopCurses() {
    wrefresh(screen);
    delwin(screen);
    leaveCurses();
    return 0;
}

bool isUsableSize() {
    return getmaxy(screen) >= min_rows && getmaxx(screen) >= min_cols;
}

int leaveCurses() {
    if (in_curses) {
        in_curses = 0; // a signal arriving meanwhile must not do it again
        curs_set(1);
        endwin();
    }
    return 0;
}

int readRawKey() {
    for (;;) {
        errno = 0;
        int key = wgetch(screen);
        if (key != ERR) {
            return key;
        }
        if (errno != EINTR) {
            quitClosedInput();
        }
    }
}

int waitForUsableSize() {
    while (!isUsableSize()) {
        showTooSmall();
        readRawKey(); // only a change of size can help; other keys are dropped
    }
    return 0;
}
