// What the files of kem's panes share. What the player has on the terminal
// is kept in `shown`, and repaint draws every pane again from it alone: so
// a change of size, a stop and continue, or Ctrl-L lays the panes out anew
// and puts it all back, a screen drawn over the panes (the keys, the story
// so far) ends with a repaint, and a question on the name line saves
// `shown` and restores it whole. The panes are curses windows of
// screen.hpp; nothing here owns memory that its caller must free.
#pragma once

#include "core/Word.hpp"
#include "core/text.hpp"
#include "term/pager.hpp"
#include "term/screen.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

constexpr int key_escape = 27;

// What the options pane shows.
enum class OptsShows { nothing, name_prompt, prompt, menu };

// What the right end of the top line tells: the keys that act where the
// player is, and nothing where every key just goes on.
enum class Hint { none, menu, ending };

struct ShownScreen {
    bool title = false;
    bool panes = false;
    std::string name;  // made safe
    std::string desc;  // safe text of the description pane, whole
    size_t page = 0;   // where in desc the page in view begins
    bool more = false; // the description does not fit: a page of it waits on "<more>"
    OptsShows opts = OptsShows::nothing;
    std::string prompt;                     // "<continue>" or "<more>"
    const Word *typed = nullptr;            // the name being typed, the prompt's caller's
    std::string field = "Enter your name:"; // what the line being typed is for
    // Said once on the name line's right end, in place of the keys, until
    // the next key: what a save at a menu did.
    std::string told;
    WordList *labels = nullptr; // the menu's caller's
    int chosen = 1;
    int top = 0;          // the first label in view of a menu taller than its pane
    int in_view = 0;      // labels of the menu in view
    bool scrolls = false; // the menu is taller than its pane
    Hint hint = Hint::none;
    std::string news; // over the top line until the next key; empty for none
};

extern ShownScreen shown;

// ---- The screen as a whole (panes.cpp) ----

// Puts back everything the player had on the terminal, at the current size.
void repaint();

// New panes for a terminal of y rows and x columns.
void layOutPanes(int y, int x);

// Lays the panes out again when the terminal changed size unnoticed.
// Returns 0.
int reinitDisplay();

// A key; a change of size is followed meanwhile and Ctrl-L draws the screen
// again, neither taken as a key.
int nextKey();

// One key of the player's. While a change of size has left the description
// too tall for its pane, keys turn its pages first.
int readKey();

// ---- The description pane (panes.cpp) ----

// The rows of the description pane that text may take: all but the last,
// which is the first of the options pane, where the menu and the prompts go.
int textRows();

// The lines of the page in view and the rest of the description, at the
// pane's width, without the empty lines at the end.
std::vector<TextLine> layOutDesc();

// Takes the page in view off the description, as the pane now lays it out.
void dropPage();

// Draws the description, or while it does not fit its pane, the page of it
// in view; then "<more>" on the options pane, or what that pane shows. Not
// refreshed: refreshLower puts it on the terminal.
void drawLower();

// What drawLower drew, onto the terminal.
void refreshLower();

// The next page of the description, onto the terminal.
void turnPage();

// What the options pane shows, as shown.opts says. Not refreshed.
void drawOpts();

// A prompt ("<continue>") alone on the options pane.
void showPrompt(const char *prompt);

// ---- The top line (top_line.cpp) ----

// The name, with at the right end where it fits the news of the player's
// last key, or else the hint, after "not saved" while saves fail. Not
// refreshed.
void drawTopLine();

// The top line as it is when the game's keys change: the hint for where
// the player is now.
void setHint(Hint hint);

// The news goes with the key after it.
void dropNews();

// When saves have just started to fail: the notice over the top rows, as
// many as it needs at this width, until the next key. Otherwise the name
// line, with the keys of a game under way at its right end where it is wide
// enough, after "not saved" while saves fail.
void drawHint();

// The panes as they were under a notice, after its key.
void clearNotice();

// ---- The menu (menu.cpp, menu_saves.cpp) ----

// The menu of `shown` on the options pane.
void drawMenu();

// A question on the name line over a menu of answers of its own, the first
// highlighted; the screen under way comes back after. A question of No and
// Yes takes y, n and Esc too. Returns the number (from 1) of the answer
// chosen, or 0 once the input has ended.
int askOnNameLine(const std::string &question, const std::vector<std::string> &texts);

// What a key at an ending's message or a menu asks for beyond the menu:
// choice_undo, choice_restart, or 0 for nothing.
int takeBackKey(int key);

// s at a menu: the game as it stands saved under the name the player types
// (Return keeps the one suggested), or to the file a path names; a slot or
// file that exists is replaced only when the player says so. The name
// line's right end tells what was done.
void saveAtMenu();

// l at a menu: the saved games of this game to choose from, the newest
// first, then the way back. Returns true when one was chosen: it is then in
// game.loaded.
bool loadAtMenu();

// ---- The line prompt (line_prompt.cpp) ----

// The line being typed after its field, on the options pane.
void drawNamePrompt();

// Return, Line Feed (Ctrl-J) and the keypad's Enter.
bool isEnter(int key);

// A line typed after field on the options pane, starting as text (the
// caller's) holds it, up to max_chars characters. With cancelled given, the
// text is a suggestion that the first character typed replaces, and Escape
// sets cancelled and leaves. Returns the keys given.
int editLine(const char *field, Word *text, size_t max_chars, bool *cancelled);
