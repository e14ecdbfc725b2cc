// The curses front-end's windows and the size they were laid out for,
// shared by the terminal's life and the panes.
#pragma once

#include <curses.h>

extern WINDOW *screen; // the whole terminal
extern WINDOW *w_name; // the name line
extern WINDOW *w_desc; // the description pane
extern WINDOW *w_opts; // the options pane: prompts and menus
extern int cols;
extern int rows;

// How the chosen option of a menu is drawn: black on green where the
// terminal has colours, reverse video where it has none.
extern attr_t highlight;
