// The one seam between the game and a front-end.
//
// The runner and the game shell call the protocol (the first half of this
// header). The protocol is written once, in display.cpp: it paces
// descriptions, counts the player's keys and settles what "no choice" means,
// so no front-end can forget or bend those rules. It reaches the screen
// only through the primitives (the second half), which each front-end
// supplies: kem's curses panes, kem-play's lines of text or JSON, the tests'
// recording display, the benchmark's null display and the fuzz stub. Which
// one a program gets is settled at link time.
//
// Writing a front-end: define every primitive below, nothing else. None of
// them paces, counts keys or calls back into the protocol. The game shell
// calls the three primitives that never wait (drawPanes, drawGreeting,
// eraseDesc) directly.
#pragma once

#include "core/Word.hpp"
#include "core/game.hpp"

#include <cstddef>
#include <string>
#include <vector>

// ---- The protocol: what the runner and the game shell call ----

// What handleOptions returns when nothing was chosen.
constexpr int no_choice = -1;

// Shows a .name line. A name in a row after a description lets the next
// description follow without a continue prompt.
int renderName(const char *text);

// Shows a description (its whole lines, ending in a newline). When a
// description was shown since the last wait, the player first sees the
// continue prompt, so no description replaces another unread.
int renderDesc(const char *text);

// Offers the labels of a menu (the list's read cursor at its start) and
// returns the index from 0 of the one chosen, or no_choice when the list is
// empty or the front-end declined to choose. The list is not changed but
// for its read cursor.
int handleOptions(WordList *list);

// The title screen, until the player's key.
int showTitle();

// Asks for the player's name and fills name with it; name stays as given
// when the front-end has nobody to ask.
int readName(Word *name);

// A message of the game shell alone on the description pane (an ending, a
// map that cannot be loaded or never waits).
int showMessage(const char *text);

// The continue prompt and the player's key.
int showContinue();

// One plain wait for the player's key.
int waitKey();

// The greeting alone in place of the description. Never waits.
int showGreeting(const char *text);

// Blanks the description: the next thing drawn replaces it. Never waits.
int clearDesc();

// The protocol counts keys in game.key_count, paces with game.desc_count,
// keeps in game.screen what the panes hold and in game.run and game.history
// the choices made (core/game.hpp).

// ---- Replaying choices: how a resume point is brought back ----

// From now on the protocol draws nothing (every wait counts one key) and
// answers menus with choices (each from 0) until they run out. At the menu
// after the last one it sets game.key_count to keys and, when check is
// set, leaves the run with Request::reached; else it draws the screen it
// kept and the game goes on as usual. A choice that fits no menu leaves the
// run with Request::failed.
//
// labels, when not null, holds the label of each choice (empty where it is
// not known): a choice is then made by its label where exactly one option
// of the menu has it, and by its number otherwise (a game whose scripts
// changed since the choices were made).
void startReplay(const std::vector<int> &choices, bool check, unsigned long keys,
                 const std::vector<std::string> *labels = nullptr);

// The last menu the last replay reached. made: how many of its choices had
// been made before it; fitted: whether the next one could be made there
// (false when no option fitted it); map: the map being run; line: the line
// of the menu's first option in that map (from 1; 0 when not known).
// named: how many of the choices made so far were made by their label.
struct ReplayedMenu {
    bool reached = false;
    size_t made = 0;
    size_t named = 0;
    bool fitted = true;
    std::string map;
    int line = 0;
};
const ReplayedMenu &lastReplayedMenu();

// True while choices are being replayed.
bool isReplaying();

// At an ending's message while replaying: true when every choice has been
// replayed, so the game stands at this ending. The replay then stops; a
// check leaves with Request::reached, else the screen is drawn (the
// ending's message on it) and the ending waits for its key as when played.
// False, with nothing done, otherwise, and always in a replay by labels:
// on changed scripts an ending after the choices is where they went
// another way.
bool replayEndsAtEnding();

// Stops a replay where it stands (the screen is not drawn).
void stopReplay();

// ---- Menus and endings: the rules every front-end follows ----

// The option (from 1) that the menu being asked highlights first: the one a
// replay brought it back on (a resume, an undo), else, when the same menu
// (the same labels on the same map) comes back, as a loop brings it, the
// option last taken there, else the first. When the menu is asked again
// (the player declined to restart, or had nothing to take back), the option
// they had highlighted. 0 while no game's menu is asked.
int firstHighlight();

// True while the menu being asked is one a replay brought back (a resume,
// an undo), not one the game came to.
bool isRestoredMenu();

// Whether the menu being asked, or the ending's message being shown, takes
// undo and restart: only once a game is under way (not at the opening's
// offer). A front-end offers and names its keys for them only then.
bool offersTakeBack();

// At a menu, a restart loses the game for good (undo cannot take it back),
// so the protocol asks first, as a menu of its own with No first
// (askQuestion); on No the same menu is asked again on the option the
// player had highlighted. At an ending's message the game is over already:
// undo takes back the choice that led there and restart starts again, with
// no question. Either way the front-end is told (drawTakenBack) and the run
// is left with game.request set.

// The wait at an ending's message: the player's undo or restart sets
// game.request (an undo with nothing to take back waits again); any other
// key leaves it at Request::none.
int waitEnding();

// A menu of the game shell's own (the opening's offer to continue a save, a
// question before the title): nothing is recorded, saved or taken back.
// Asks until an option is chosen, counts the key, and returns its number
// from 1; 0 for an empty list, or when the front-end ends the game
// (game.request is Request::quit) instead of choosing.
int offerChoices(WordList *list);

// A front-end that highlights options tells the protocol, while a game's
// menu is asked, each option (from 1) it highlights; the game is saved
// again, so a player who quits comes back to it. Elsewhere it does nothing.
void noteHighlight(int number);

// What askChoice returns for the player's undo and restart keys, and for
// a rewind to before a choice of the story so far (rewindTo told which).
constexpr int choice_undo = -1;
constexpr int choice_restart = -2;
constexpr int choice_rewind = -3;

// While a game's menu is asked or an ending's message shown, a front-end
// that offers the story so far
// tells which choice the player goes back to before: the index-th of
// game.history, from 0. Then askChoice returns choice_rewind.
void rewindTo(size_t index);

// A line for the top of the screen about what the player's last key did
// ("Taken back: LABEL", "Nothing to take back"): set by the game shell and
// the protocol, shown by the front-end until the next key. takeNews
// returns it (empty when there is none) and forgets it.
void noteNews(const std::string &line);
std::string takeNews();

// True while a front-end draws again a screen the game comes back to (an
// undo, a Continue): a description shows as it was left, its last page
// under the menu, without waiting.
bool isRedrawing();
// What askChoice returns when the player chose a saved game to play in
// place of this one, having put it in game.loaded.
constexpr int choice_load = -4;

// ---- The primitives: what every front-end supplies ----
//
// Those that can wait return the number of keys the player gave while they
// ran: 0 from a front-end that does not wait (no terminal, a test), 1 or
// more from one that does (a pager counts each page turned).

// Draws a name on the name line. Never waits.
void drawName(const char *text);

// Draws a description in place of the last one; may page a long one.
int drawDesc(const char *text);

// Draws a message of the game shell in place of the description; may page.
int drawMessage(const char *text);

// Draws the greeting, which holds what the player typed, alone in place of
// the description. Never waits.
void drawGreeting(const char *text);

// Blanks the description, unrefreshed: the next thing drawn replaces it.
void eraseDesc();

// Puts the panes on the screen, blank. Never waits.
void drawPanes();

// The game loop has finished a run of a map (game.run_last_end says how) and
// blanked the description; the next run, if any, starts from game.go_map.
// Never waits, and draws nothing: a front-end that watches the runs (the
// explorer) learns here that one ended.
void noteRunEnd();

// Shows the labels (the list's read cursor at its start; never empty),
// the option firstHighlight() names highlighted (the first when it is 0),
// and returns the number from 1 of the one the player chose, 0 to decline,
// or, while offersTakeBack(), choice_undo or choice_restart (and the other
// choice_ values) from a front-end that offers those.
int askChoice(WordList *labels);

// Asks question with answers (never empty) as a menu of its own, the first
// answer highlighted; returns the number from 1 of the one chosen (0 when
// the front-end ends the game instead: Request::quit). A
// front-end with nobody to ask returns the answer its player's request
// meant (kem-play: the last, since the player typed the request itself).
int askQuestion(const char *question, WordList *answers);

// Waits for the player's key at an ending's message; sets *asked to
// choice_undo, choice_restart or choice_rewind (rewindTo told where) from a
// front-end that offers those there, else 0. Returns the keys given, as
// awaitKey.
int awaitEnding(int *asked);

// What the player's take-back did: the game goes back a choice (undo), to
// before the game.rewind_to-th choice of its history (rewind), or starts
// again (restart): what the story showed since no longer holds; or an undo
// found nothing to take back (nothing): the screen stays as it is.
enum class TakenBack { undo, rewind, restart, nothing };

// Tells the front-end what the player's take-back did. Never waits.
void drawTakenBack(TakenBack what);

// Asks for the player's name and fills name; returns the keys given.
int askName(Word *name);

// Draws the title screen and waits for its key.
int awaitTitle();

// Shows the continue prompt and waits for a key.
int awaitContinue();

// Waits for a key, showing nothing new.
int awaitKey();
