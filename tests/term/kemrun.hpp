// kem in a pseudo-terminal, started in a fresh directory holding a game/
// folder of scripts that the test writes: the one launcher of the real
// binary, the opening passed, scripted sessions, and the state kem leaves
// the terminal in.
#pragma once

#include "vtterm.hpp"

#include <termios.h>

#include <string>
#include <vector>

struct KemRun {
    TempDir dir;
    Term term;
    // Left without game/start.kem, which kem refuses before the title; other
    // runs that wrote none get one that wins at once.
    bool bare = false;
};

// A text that must not be anywhere in a row.
struct RowText {
    int row;
    std::string text;
};

// One wait of a scripted session: the keys are sent, then every `shown` text
// must be on the screen while no `absent` text is anywhere in its row.
struct Step {
    std::string keys;
    std::vector<ScreenText> shown;
    std::vector<RowText> absent;
};

// Geometry of the panes on a terminal of 24 lines and 80 columns.
constexpr int desc_row = 1;
constexpr int desc_col = 1;
constexpr int desc_width = 78;
constexpr int opts_row = 18;
constexpr int opts_col = 1;

extern const std::string death_message;
extern const std::string victory_message;

// The prompt of a wait between descriptions, and where it shows on a
// terminal of 24 x 80. Inline, so that tables of cases built before main
// find them made.
inline const std::string continue_prompt = "<continue>";
inline const ScreenText continue_shown{opts_row, opts_col, continue_prompt};

// A hall whose East goes to a cold room that is won or left Back, and whose
// Wait stays; the game many tests play. Inline for the same reason as above.
inline const std::string hall_map = ".name Hall\n.desc\nA hall.\n.dend\n.list\n"
                                    ".opt East\n.go east\n.tpo\n.opt Wait\n.tpo\n.lend\n";
inline const std::string east_map = ".name East\n.desc\nCold.\n.dend\n.list\n"
                                    ".opt Win\n.win\n.tpo\n.opt Back\n.go start\n.tpo\n.lend\n";

void writeScript(const KemRun &run, const std::string &map, const std::string &text);
// Writes hall_map as the start and east_map beside it.
void writeHallGame(const KemRun &run);
std::string gamePath(const KemRun &run);

// Title, a key, the name typed and Return, the greeting, a key: the game then
// runs game/start.kem.
::testing::AssertionResult passOpening(KemRun &run, const std::string &name = "Pat");
::testing::AssertionResult runSteps(Term &t, const std::vector<Step> &steps);

// Where a text of words parted by single blanks lands when shown at (row,
// col) in a pane `width` columns wide: broken at the last blank that fits,
// a word wider than the pane cut.
std::vector<ScreenText> wrapText(const std::string &text, int row, int col, int width);
std::string missingMapMessage(const std::string &path);
// A test name for a case run under a terminal type ("xterm-256color" has a
// character test names cannot hold).
std::string nameTermCase(const std::string &term, const std::string &name);

// How kem's standard input is given.
enum class Input {
    terminal,
    closed,   // /dev/null: at its end from the start
    keptHup,  // the terminal, with kem a child of a shell that outlives a hangup
    keysFile, // the file "keys" in the run's directory
};

// Starts kem in the run's directory, its game/ folder made. When
// KEM_TEST_WRAPPER is set (for instance to "valgrind -q --error-exitcode=99"),
// kem runs under it, through /bin/sh, which then also gives the other kinds
// of input.
::testing::AssertionResult startKem(KemRun &run, TermOptions options = {},
                                    Input input = Input::terminal);

// Sends keys, then waits until kem has read every byte of them, so that what
// comes next (a change of size, say) reaches it after them.
::testing::AssertionResult sendKeysRead(Term &t, std::string_view keys);

// Key text with "{up}", "{down}", "{bs}", "{pgup}", "{pgdn}", "{home}" and
// "{end}" replaced by what the terminal's keys send.
std::string keyText(const Term &t, const std::string &keys);

// runSteps, but each step's keys are read by kem before its screen is looked
// for, so that nothing sent later can overtake them.
::testing::AssertionResult runReadSteps(Term &t, const std::vector<Step> &steps);

// Sends keys (none when empty), then waits until kem has read them and drawn
// what they make it draw: it is back waiting for a key, and everything it
// wrote is on the screen.
::testing::AssertionResult settle(Term &t, const std::string &keys);

// What every ending looks like, from the wait before it: one key, then the
// message with "<continue>" under it; one more key ends kem with status 0
// and the cursor shown again.
::testing::AssertionResult passEnding(KemRun &run, const std::string &message);

// Resizes the terminal once kem waits for a key, when the change is sure to
// reach it as one.
::testing::AssertionResult resizeWhileWaiting(Term &t, int rows, int cols);

// Closes the terminal's master side, as a terminal emulator that goes away.
void hangUp(Term &t);

// Kills what the run started, the children of a shell included.
void killRunGroup(Term &t);

// Once kem was sent the stop signal sig: waits until it has taken it,
// stopped, or (a process group without a job-control shell is never
// stopped by SIGTSTP) back at its read with the signal no longer pending.
// Only then may it be continued: a SIGCONT that comes before its handler
// has run is spent, and the stop that follows lasts.
::testing::AssertionResult waitForStopTaken(Term &t, int sig);

// Once kem was sent SIGCONT: waits until it has taken it, so that what kem
// does on a continue (the terminal put back, the keys typed meanwhile
// dropped) is under way before the next key is sent, which it would drop.
::testing::AssertionResult waitForContinueTaken(Term &t);

// The line modes of the terminal as kem has left them.
::testing::AssertionResult readModes(const Term &t, termios &modes);

// True when the alternate screen, if kem entered it, has been left since.
::testing::AssertionResult altScreenLeft(const Term &t);

// passOpening on a terminal of any size, even one too narrow for the
// title's last line: the title is known by its bottom border.
::testing::AssertionResult passOpeningAt(KemRun &run, const std::string &name = "Pat");

// A map that never waits for a key, though its variable n holds a new value
// on each of `count` passes, so that it never starts twice in one state.
std::string countingMap(int count);

// The hint at the right end of the top line at a game's menu, on a
// terminal `cols` wide whose top line shows name: the longest form that
// fits beside it.
ScreenText menuHint(int cols, const std::string &name);

// Line of the options pane after the panes are laid out for a new size.
int optsRowFor(int rows);

// A description of numbered lines, each "Lnn" and then body.
std::string taggedDescLines(int count, const std::string &body);

// Every row of the screen as it stands.
std::vector<std::string> wholeScreen(const Term &t);

// Starts kem on the game written, passes the opening as `name`, waits until
// the description's first line is first_line, then settles with keys (as
// keyText gives them): the menu under it is on the screen, drawn whole.
// Otherwise false, with the screen.
::testing::AssertionResult startAtMenu(KemRun &run, const std::string &first_line,
                                       const std::string &keys = "",
                                       const std::string &name = "Pat");
