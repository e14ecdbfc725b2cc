// What the terminal tests of kem's sturdiness need beyond the harness: other
// ways to start kem, proof that it has read the keys sent, and the state the
// terminal is left in.
#pragma once

#include "kemrun.hpp"

#include <termios.h>

#include <string>
#include <vector>

// How kem's standard input is given.
enum class Input {
    terminal,
    closed,   // /dev/null: at its end from the start
    keptHup,  // the terminal, with kem a child of a shell that outlives a hangup
    keysFile, // the file "keys" in the run's directory
};

// Starts kem in the run's directory. When KEM_TEST_WRAPPER is set (for
// instance to "valgrind -q --error-exitcode=99"), kem runs under it, through
// /bin/sh, which then also gives the other kinds of input.
::testing::AssertionResult launchKem(KemRun &run, TermOptions options = {},
                                     Input input = Input::terminal);

// Sends keys, then waits until kem has read every byte of them, so that what
// comes next (a change of size, say) reaches it after them.
::testing::AssertionResult sendKeysRead(Term &t, std::string_view keys);

// Key text with "{up}", "{down}" and "{bs}" replaced by what the terminal's
// keys send.
std::string keyText(const Term &t, const std::string &keys);

// runSteps, but each step's keys are read by kem before its screen is looked
// for, so that nothing sent later can overtake them.
::testing::AssertionResult runReadSteps(Term &t, const std::vector<Step> &steps);

// Resizes the terminal once kem waits for a key, when the change is sure to
// reach it as one.
::testing::AssertionResult resizeWhileWaiting(Term &t, int rows, int cols);

// Closes the terminal's master side, as a terminal emulator that goes away.
void hangUp(Term &t);

// Kills what the run started, the children of a shell included.
void killRunGroup(Term &t);

// The line modes of the terminal as kem has left them.
::testing::AssertionResult readModes(const Term &t, termios &modes);

// True when the alternate screen, if kem entered it, has been left since.
::testing::AssertionResult altScreenLeft(const Term &t);

// The terminfo string of a capability of a terminal type ("" when it has none).
std::string capability(const std::string &termName, const std::string &name);

// passOpening on a terminal of any size, even one too narrow for the
// title's last line: the title is known by its bottom border.
::testing::AssertionResult passOpeningAt(KemRun &run, const std::string &name = "Pat");

// A map that never waits for a key, though its variable n holds a new value
// on each of `count` passes, so that it never starts twice in one state.
std::string countingMap(int count);

// Line of the options pane after the panes are laid out for a new size.
int optsRowFor(int rows);
