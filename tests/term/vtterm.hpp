// A program in a pseudo-terminal, its output fed into a libvterm screen that
// the tests read back cell by cell, and keys sent the way a terminal sends
// them for the TERM in use.
#pragma once

#include "files.hpp"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

// Long enough for a sanitizer build on a busy machine; a passing test never
// waits for it, so it only bounds how long a failing one hangs.
extern std::chrono::milliseconds wait_deadline;

struct TermOptions {
    std::string program{};
    std::vector<std::string> args{};
    std::string dir{}; // working directory of the program
    int rows = 24;
    int cols = 80;
    std::string term = "xterm-256color";
    std::string lang = "C";         // LANG and LC_ALL
    std::vector<std::string> env{}; // extra "NAME=value" entries
    int erase = -1;                 // the line's erase character; -1 keeps the default
};

// The byte strings that the terminal type's terminfo entry says its keys send.
struct TermKeys {
    std::string up;
    std::string down;
    std::string backspace;
    std::string page_up;
    std::string page_down;
    std::string home;
    std::string end;
};

// What a cell's colour is when it is no palette entry.
constexpr int color_default = -1;
constexpr int color_rgb = -2;

// libvterm 0.1.4 wraps one column early after REP (repeat the last
// character) reaches the right margin, which xterm's terminfo makes curses
// send for runs of equal characters. The harness expands REP itself before
// libvterm sees it; this is the little parser state that needs.
struct RepExpander {
    int state = 0;
    std::string sequence;    // an escape sequence not yet complete
    std::string lastGraphic; // bytes of the last character printed
};

struct Term {
    pid_t pid = -1;
    int master = -1;
    int err = -1; // read end of the program's standard error
    VTerm *vt = nullptr;
    VTermScreen *screen = nullptr;
    int rows = 0;
    int cols = 0;
    std::string termName;
    TermKeys keys;
    std::string output;  // every byte the program wrote to the terminal
    std::string errText; // every byte it wrote to standard error
    RepExpander rep;
    bool cursorVisible = true;
    int cursorRow = 0;
    int cursorCol = 0;
    bool ptyClosed = false;
    bool errClosed = false;
    bool reaped = false;
    int exitCode = -1;  // set once the program has exited normally
    int exitSignal = 0; // set once a signal has ended it

    Term() = default;
    Term(const Term &) = delete;
    Term &operator=(const Term &) = delete;
    ~Term();
};

struct ScreenText {
    int row;
    int col;
    std::string text;
};

TermKeys readTermKeys(const std::string &termName);

// The terminfo string of a capability of a terminal type ("" when it has none).
std::string capability(const std::string &termName, const std::string &name);

::testing::AssertionResult startTerm(Term &t, const TermOptions &options);
void stopTerm(Term &t);

// Reads whatever the program has written, waiting at most timeoutMs for the
// first bytes.
void pumpTerm(Term &t, int timeoutMs);

::testing::AssertionResult sendKeys(Term &t, std::string_view keys);
::testing::AssertionResult resizeTerm(Term &t, int rows, int cols);

::testing::AssertionResult waitForScreen(Term &t, const std::function<bool(const Term &)> &ready,
                                         const std::string &what,
                                         std::chrono::milliseconds deadline = wait_deadline);
::testing::AssertionResult waitForText(Term &t, int row, int col, std::string_view text);
::testing::AssertionResult waitForTexts(Term &t, const std::vector<ScreenText> &texts);
// Waits until the program has written more than `mark` bytes to the terminal.
::testing::AssertionResult waitForOutput(Term &t, size_t mark);
// Waits until the program sleeps reading its terminal. A change of size
// reaches curses as a key only while it waits for one: a signal that comes
// before it blocks stays unseen until the next key.
::testing::AssertionResult waitForKeyWait(Term &t);
// Waits for the program to end; exitCode or exitSignal tell how it ended.
::testing::AssertionResult waitExit(Term &t);

// Cell text as UTF-8; an empty cell reads as a blank.
std::string screenText(const Term &t, int row);
std::string textAt(const Term &t, int row, int col, int n);
// Cells that a UTF-8 text of characters one cell wide takes.
int cellCount(std::string_view text);
bool screenHas(const Term &t, const std::vector<ScreenText> &texts);
bool rowContains(const Term &t, int row, std::string_view text);

// Palette index of a cell's colour, or color_default or color_rgb.
int cellFg(const Term &t, int row, int col);
int cellBg(const Term &t, int row, int col);

bool cellReverse(const Term &t, int row, int col);

std::string dumpScreen(const Term &t);

// What the terminal is to be given for bytes the program wrote.
std::string expandRep(RepExpander &rep, std::string_view bytes);
