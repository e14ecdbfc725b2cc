// What the screens drawn over kem's panes (the story so far, the keys of a
// screen) share with the panes: the text as the panes show it, the keys,
// the yes-or-no question, and the screen below drawn again.
#pragma once

#include <string>
#include <vector>

// The locale shows UTF-8.
bool isUtf8();

// Text as the panes show it: safe for the terminal, one cell a byte where
// the locale is not UTF-8.
std::string makeShown(const char *text);

// The player's next key, or KEY_RESIZE once the panes were drawn again (a
// change of size followed, or Ctrl-L): a screen drawn over them then draws
// itself again.
int nextEvent();

// Puts the panes back on the terminal as the game left them.
void repaintPanes();

// A question on the top line, answered with No (first) or Yes on the
// options pane; Esc and n are No, y is Yes. True on Yes. The top line is
// the caller's to draw again.
bool askNoYes(const char *question);

// One line of a list of keys: the keys and what they do.
struct KeyLine {
    const char *keys;
    const char *what;
};

// The keys of a screen, over the description pane, until any key; the
// caller draws its screen again after.
void showKeys(const char *title, const std::vector<KeyLine> &keys);

// The story so far (game.story), from its end, until the player goes back
// to the game. True when they chose to go back to before a choice: the
// protocol was told which (rewindTo). The caller draws its screen again.
bool showStory();
