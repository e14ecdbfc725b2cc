// The terminal's life under kem: curses start-up and leaving, the signals
// that must leave the terminal sane, the raw keys and the usable size.
#pragma once

#include <string>

// Why kem cannot draw on the terminal that TERM names (unknown, or unable
// to move its cursor), as a line for standard error; "" when it can.
// Touches nothing on the terminal.
std::string findTerminalFault();

// Takes the terminal into curses, with signal handlers that give it back,
// and waits until it is large enough to play in. False when the terminal
// cannot be used at all.
bool startCurses();

// Gives the terminal back at the end of the game.
int stopCurses();

// Leaves curses mode so the terminal is usable again; safe to call twice and
// from a signal handler.
int leaveCurses();

// Shows or hides the cursor, and keeps it so when the terminal is put back
// after a stop.
void showCursor(bool visible);

// Where the shown cursor stands while a key is read, on the whole screen.
void placeCursor(int row, int col);

// The next key of the terminal, a change of size (KEY_RESIZE) included; an
// escape sequence unknown to curses is one key (ESC). After the program
// was stopped and continued, the terminal is put back as kem keeps it and
// KEY_RESIZE returned, so that everything is drawn again.
// When the terminal gives no more input, key_input_end, now and at every
// later call, with game.request set to Request::quit each time: the game
// leaves by its one way out (its save kept, the terminal given back by
// main), and every wait of the panes, seeing key_input_end, returns at once.
int readRawKey();

// No key of any keyboard: the terminal gave no more input.
constexpr int key_input_end = -1;

// True once the terminal gave no more input (closed, or keys from a file
// that has ended).
bool isInputClosed();

// Below this size the panes, the prompts and the menu cannot all be used.
constexpr int min_rows = 8;
constexpr int min_cols = 20;

// Below it the title, too, could show too little to be read.
bool isUsableSize();

// Blocks until the terminal is at least min_rows by min_cols, asking the
// player to enlarge it meanwhile, or until its input ends.
int waitForUsableSize();
