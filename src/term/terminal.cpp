// The terminal's life under kem: taking it into curses, giving it back
// sane however the program ends, its raw keys and its size.
#include "term/terminal.hpp"

#include "term/screen.hpp"

#include "core/game.hpp"

#include <term.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

WINDOW *screen = nullptr;
int cols = 0;
int rows = 0;
attr_t highlight = A_REVERSE;

namespace {

volatile sig_atomic_t in_curses = 0;
// Set when the program was stopped (Ctrl-Z) or continued: the terminal may
// have been used by others meanwhile and must be put back before a key is read.
volatile sig_atomic_t resumed = 0;
// Whether the cursor is to be seen, so that it can be put back as it was,
// and where; a terminal that cannot hide it has it parked in the lower
// right corner instead.
bool cursor_wanted = false;
bool cursor_hideable = true;
int cursor_row = 0;
int cursor_col = 0;

void showTooSmall() {
    werase(screen);
    const char *message[] = {"Please enlarge", "the terminal:", "kem needs", "20 columns",
                             "and 8 lines."};
    static_assert(min_cols == 20 && min_rows == 8, "the message names the minimum");
    int y = getmaxy(screen);
    int x = getmaxx(screen);
    for (int i = 0; i < 5 && i < y; i++) {
        mvwaddnstr(screen, i, 0, message[i], x);
    }
    wrefresh(screen);
}

// Once the input has ended no read is tried again: a closed terminal
// answers every read at once, and a loop over them would spin.
bool input_closed = false;

// kem cannot go on: the game stops where it stands, by the stop path every
// stop takes (game.request), and main tells why once the terminal is back.
int endInput() {
    input_closed = true;
    game.request = Request::quit;
    return key_input_end;
}

extern "C" void leaveOnSignal(int sig) {
    leaveCurses();
    signal(sig, SIG_DFL);
    raise(sig);
}

// The signals kem always gives the terminal back for: the ways a player or
// a terminal ends a program.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Every other signal whose default action ends the process. Each is taken
// only while nobody else handles or ignores it (a sanitizer's fault
// handlers, a parent's SIG_IGN), so that their reports and choices stand.
constexpr int other_ending_signals[] = {
    SIGPIPE,   SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
    SIGSYS,    SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,    SIGILL,  SIGSEGV, SIGPOLL,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

extern "C" void stopOnSignal(int /*sig*/) {
    const int saved_errno = errno;
    const bool was_in_curses = in_curses != 0;
    if (was_in_curses) {
        in_curses = 0;
        curs_set(1);
        endwin();
    }
    struct sigaction old {};
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &old);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP); // here the program sleeps until fg
    sigaction(SIGTSTP, &old, nullptr);
    resumed = 1;
    errno = saved_errno;
}

extern "C" void noteResume(int /*sig*/) {
    resumed = 1;
}

int installSignalHandlers() {
    in_curses = 1;
    struct sigaction action {};
    action.sa_handler = leaveOnSignal;
    // A second signal must not break into the first one's leaving curses.
    sigemptyset(&action.sa_mask);
    for (int sig : ending_signals) {
        sigaddset(&action.sa_mask, sig);
    }
    for (int sig : other_ending_signals) {
        sigaddset(&action.sa_mask, sig);
    }
    for (int sig : ending_signals) {
        sigaction(sig, &action, nullptr);
    }
    for (int sig : other_ending_signals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
            (old.sa_flags & SA_SIGINFO) == 0) {
            sigaction(sig, &action, nullptr);
        }
    }
    // Without SA_RESTART: the read of a key must end, so that the terminal
    // is put back before the next key is read.
    struct sigaction stop {};
    stop.sa_handler = stopOnSignal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    struct sigaction resume {};
    resume.sa_handler = noteResume;
    sigemptyset(&resume.sa_mask);
    sigaction(SIGCONT, &resume, nullptr);
    return 0;
}

// After a stop or a continue: leaving curses once more drops curses' own
// idea of the terminal's modes, so that the next refresh puts them all
// back (as def_prog_mode saved them) and the next read sends the keypad
// mode again before it reads.
void putTerminalBack() {
    resumed = 0;
    in_curses = 0;
    endwin();
    in_curses = 1;
    curs_set(cursor_wanted ? 1 : 0);
    // The read that the stop broke leaves curses a failed key queued, and
    // keys typed meanwhile were typed to the shell: neither is the player's.
    flushinp();
}

// An escape sequence the terminal's description does not know (the cursor
// keys of the other keypad mode, say) arrives as ESC and the rest; the rest
// is read with it, so that the whole sequence is one key, not three. A key
// of its own typed after Esc stays for the next read.
void dropRestOfSequence() {
    nodelay(screen, true);
    int key = wgetch(screen);
    if (key == '[' || key == 'O') {
        do {
            key = wgetch(screen);
        } while (key != ERR && !(key >= 0x40 && key <= 0x7e));
    } else if (key != ERR) {
        ungetch(key);
    }
    nodelay(screen, false);
}

// How long curses waits after ESC for the rest of a sequence: long enough
// for a terminal's own keys to arrive whole, short enough that Esc alone
// never holds back the key pressed after it. The player's ESCDELAY stands.
constexpr int escape_delay_ms = 25;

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

std::string findTerminalFault() {
    const char *name = getenv("TERM");
    if (name == nullptr || *name == '\0') {
        return "kem: TERM is not set, so kem does not know this terminal; set TERM to the "
               "terminal's type (for instance TERM=xterm-256color), or play with kem-play.";
    }
    int err = 0;
    if (setupterm(nullptr, fileno(stdout), &err) != OK) {
        if (err == 0) {
            // No description of that type; a generic terminal would draw garbage.
            return std::string("kem: no description of terminal \"") + name +
                   "\" was found; set TERM to the terminal's type (for instance "
                   "TERM=xterm-256color), or install the package ncurses-term, which describes "
                   "many more terminals.";
        }
        return std::string("kem: the terminal database could not be read for terminal \"") + name +
               "\"; install ncurses (or ncurses-term), or set TERMINFO.";
    }
    const char *cup = tigetstr("cup");
    const bool can_address = cup != nullptr && cup != reinterpret_cast<char *>(-1);
    del_curterm(cur_term);
    if (!can_address) {
        return std::string("kem: the terminal \"") + name +
               "\" cannot move its cursor, which kem needs to draw its screen; use a terminal "
               "that can (TERM=xterm-256color, say), or play with kem-play, which needs none.";
    }
    return "";
}

bool startCurses() {
    // newterm, unlike initscr, returns its failure instead of exiting.
    SCREEN *term = newterm(nullptr, stdout, stdin);
    if (term == nullptr) {
        return false;
    }
    set_term(term);
    screen = stdscr;
    installSignalHandlers();

    showCursor(false);
    noecho();
    nonl();
    keypad(screen, true);
    cbreak();
    if (getenv("ESCDELAY") == nullptr) {
        set_escdelay(escape_delay_ms);
    }
    // The modes a refresh after leaving curses puts back (after a stop).
    def_prog_mode();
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

void showCursor(bool visible) {
    cursor_wanted = visible;
    if (curs_set(visible ? 1 : 0) == ERR && !visible) {
        cursor_hideable = false;
    }
}

void placeCursor(int row, int col) {
    cursor_row = row;
    cursor_col = col;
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
    if (input_closed) {
        return endInput();
    }
    for (;;) {
        errno = 0;
        if (resumed != 0) {
            putTerminalBack();
            return KEY_RESIZE; // the size may have changed meanwhile, too
        }
        if (cursor_wanted) {
            wmove(screen, cursor_row, cursor_col);
        } else if (!cursor_hideable) {
            wmove(screen, getmaxy(screen) - 1, getmaxx(screen) - 1);
        }
        int key = wgetch(screen); // refreshes the screen's cursor first
        if (key == 27) {
            dropRestOfSequence();
        }
        if (key != ERR) {
            return key;
        }
        if (errno != EINTR && resumed == 0) {
            return endInput();
        }
    }
}

bool isInputClosed() {
    return input_closed;
}

int waitForUsableSize() {
    while (!isUsableSize() && !input_closed) {
        showTooSmall();
        readRawKey(); // only a change of size can help; other keys are dropped
    }
    return 0;
}
