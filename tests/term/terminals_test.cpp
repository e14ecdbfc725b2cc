// kem on the terminals players have: with millions of colours, 256, 8 or
// none, under tmux and screen, on the Linux console; each TERM with its own
// keys (its Enter among them) and its own way of marking the chosen option.
#include "kemrun.hpp"

#include <algorithm>

namespace {

const std::string menu_script = ".name Hall\n.desc\nA dusty hall.\n.dend\n.list\n"
                                ".opt  North\n.name North side\n.tpo\n"
                                ".opt  South\n.name South side\n.tpo\n"
                                ".opt  West\n.name West side\n.tpo\n.lend\n.win\n";

struct TermCase {
    const char *term;
    bool colours; // the highlight is black on green; without, reverse video
};

void PrintTo(const TermCase &c, std::ostream *os) {
    *os << c.term;
}

// Whether option `line` of the menu (0-based) is drawn as the chosen one,
// across its whole label, and the others as plain text.
bool highlightOn(const Term &s, const TermCase &c, int chosen, int count) {
    for (int line = 0; line < count; ++line) {
        const int row = opts_row + line;
        for (int col = opts_col; col < opts_col + 6; ++col) {
            const bool marked = c.colours ? cellFg(s, row, col) == 0 && cellBg(s, row, col) == 2
                                          : cellReverse(s, row, col);
            if (marked != (line == chosen)) {
                return false;
            }
        }
    }
    return true;
}

// Every cell of a row, the highlight aside, keeps the terminal's own colours.
bool rowInDefaultColours(const Term &s, int row) {
    for (int col = 0; col < s.cols; ++col) {
        if (cellFg(s, row, col) != color_default || cellBg(s, row, col) != color_default ||
            cellReverse(s, row, col)) {
            return false;
        }
    }
    return true;
}

class Terminals : public ::testing::TestWithParam<TermCase> {};

// A terminal of 2^24 colours once had kem define pairs for ever before the
// title; every terminal must reach it, and its menus must mark the choice.
TEST_P(Terminals, reachTitleAndMarkTheChosenOption) {
    const TermCase &c = GetParam();
    KemRun run;
    writeScript(run, "start", menu_script);
    ASSERT_TRUE(startKem(run, {.term = c.term}));
    Term &t = run.term;
    ASSERT_TRUE(waitForText(t, 13, 26, "press any key to continue :)"));
    ASSERT_TRUE(passOpening(run));
    ASSERT_TRUE(runSteps(t, {{"",
                              {{0, 1, "Hall"},
                               {desc_row + 1, desc_col, "A dusty hall."},
                               {opts_row + 2, opts_col, "  West"}},
                              {}}}));
    ASSERT_TRUE(waitForScreen(
        t, [&c](const Term &s) { return highlightOn(s, c, 0, 3); }, "North highlighted"));
    for (int row : {0, desc_row + 1, opts_row + 1, opts_row + 2}) {
        EXPECT_TRUE(rowInDefaultColours(t, row)) << "row " << row << "\n" << dumpScreen(t);
    }
    ASSERT_TRUE(sendKeys(t, t.keys.down));
    ASSERT_TRUE(waitForScreen(
        t, [&c](const Term &s) { return highlightOn(s, c, 1, 3); }, "South highlighted"));
    ASSERT_TRUE(sendKeys(t, "\r"));
    ASSERT_TRUE(waitForText(t, 0, 1, "South side"));
}

const TermCase term_cases[] = {
    {.term = "xterm-direct", .colours = true}, {.term = "xterm-256color", .colours = true},
    {.term = "xterm", .colours = true},        {.term = "tmux-256color", .colours = true},
    {.term = "screen", .colours = true},       {.term = "linux", .colours = true},
    {.term = "vt100", .colours = false},
};

INSTANTIATE_TEST_SUITE_P(Types, Terminals, ::testing::ValuesIn(term_cases), [](const auto &info) {
    std::string name = info.param.term;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

class KeypadEnter : public ::testing::TestWithParam<const char *> {};

// The keypad's Enter ends the name and takes an option, as Return does.
TEST_P(KeypadEnter, actsAsReturn) {
    KemRun run;
    writeScript(run, "start", menu_script);
    ASSERT_TRUE(startKem(run, {.term = GetParam()}));
    Term &t = run.term;
    const std::string enter = capability(t.termName, "kent");
    ASSERT_FALSE(enter.empty());
    ASSERT_TRUE(runSteps(t, {{"", {{13, 26, "press any key to continue :)"}}, {}},
                             {" ", {{opts_row, opts_col, "Enter your name:"}}, {}},
                             {"Ann" + enter, {{desc_row, desc_col, "Welcome, Ann! "}}, {}},
                             {" ", {{opts_row + 2, opts_col, "  West"}}, {}},
                             {t.keys.down + enter, {{0, 1, "South side"}}, {}}}));
}

INSTANTIATE_TEST_SUITE_P(Types, KeypadEnter, ::testing::Values("xterm-256color", "vt100"),
                         [](const auto &info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
