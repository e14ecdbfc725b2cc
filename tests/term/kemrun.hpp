// kem in a pseudo-terminal, started in a fresh directory holding a game/
// folder of scripts that the test writes.
#pragma once

#include "vtterm.hpp"

#include <string>
#include <vector>

struct KemRun {
    TempDir dir;
    Term term;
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

void writeScript(const KemRun &run, const std::string &map, const std::string &text);
std::string gamePath(const KemRun &run);

::testing::AssertionResult startKem(KemRun &run, TermOptions options = {});
// Title, a key, the name typed and Return, the greeting, a key: the game then
// runs game/start.kem.
::testing::AssertionResult passOpening(KemRun &run, const std::string &name = "Pat");
::testing::AssertionResult runSteps(Term &t, const std::vector<Step> &steps);

// Where a text printed at (row, col) of a pane `width` columns wide lands.
std::vector<ScreenText> wrapText(const std::string &text, int row, int col, int width);
std::string missingMapMessage(const std::string &path);
// A test name for a case run under a terminal type ("xterm-256color" has a
// character test names cannot hold).
std::string nameTermCase(const std::string &term, const std::string &name);
