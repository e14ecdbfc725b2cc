// The terminal's life under kem: curses start-up and leaving, the signals
// that must leave the terminal sane, the raw keys and the usable size.
#pragma once

// Takes the terminal into curses, with signal handlers that give it back,
// and waits until it is large enough to play in. False when the terminal
// cannot be used at all.
bool startCurses();

// Gives the terminal back at the end of the game.
int stopCurses();

// Leaves curses mode so the terminal is usable again; safe to call twice and
// from a signal handler.
int leaveCurses();

// The next key of the terminal, a change of size (KEY_RESIZE) included.
// When the terminal gives no more input the program ends, the terminal
// given back.
int readRawKey();

// Below this size the panes, the prompts and the menu cannot all be used.
constexpr int min_rows = 8;
constexpr int min_cols = 20;

bool isUsableSize();

// Blocks until the terminal is at least min_rows by min_cols, asking the
// player to enlarge it meanwhile.
int waitForUsableSize();
