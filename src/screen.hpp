// The curses front-end's own state, shared by main and the display module.
#pragma once

#include <curses.h>

extern WINDOW *screen;
extern WINDOW *w_name;
extern WINDOW *w_desc;
extern WINDOW *w_opts;
extern int cols;
extern int rows;

// Below this size the panes, the prompts and the menu cannot all be used.
constexpr int min_rows = 8;
constexpr int min_cols = 20;

// Blocks until the terminal is at least min_rows by min_cols, asking the
// player to enlarge it meanwhile.
int waitForUsableSize();

// Leaves curses mode so the terminal is usable again; safe to call twice.
int leaveCurses();

// Ctrl-C, SIGTERM and SIGHUP leave the terminal sane before the program dies.
int installSignalHandlers();
