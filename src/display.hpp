// Everything the runner and the game loop show or wait for goes through
// these functions. kem links the curses implementation, kem-play a headless
// one and the tests a recording one; the game logic never knows which.
#pragma once

#include "Word.hpp"

// What scripts reach.
int renderName(const char *text);
int renderDesc(const char *text);
int handleOptions(WordList *list);
int reinitDisplay();

// What the game shell reaches.
int showTitle();                    // the title screen and its key
int createPanes();                  // the three panes, put on the screen blank
int readName(Word *name);           // the name prompt: fills name
int showGreeting(const char *text); // the greeting, alone on the description pane
int showMessage(const char *text);  // the description pane shows text alone
int eraseDesc();                    // blanks the description pane, unrefreshed
int showContinue();                 // the "<continue>" prompt and its key
int waitKey();                      // one plain wait for a key
