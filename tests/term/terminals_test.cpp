// kem on the terminals players have: with millions of colours, 256, 8 or
// none, under tmux and screen, on the Linux console; each TERM with its own
// keys and its own way of marking the chosen option.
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

// Waits until kem has read the keys and drawn what they make it draw: it is
// back waiting for a key, and everything it wrote is on the screen.
::testing::AssertionResult settle(Term &t, const std::string &keys) {
    if (auto r = sendKeysRead(t, keys); !r) {
        return r;
    }
    if (auto r = waitForKeyWait(t); !r) {
        return r;
    }
    size_t seen = 0;
    do {
        seen = t.output.size();
        pumpTerm(t, 0);
    } while (t.output.size() != seen);
    return ::testing::AssertionSuccess();
}

constexpr int name_col = opts_col + 17;

struct EraseCase {
    const char *name;
    const char *term = "xterm-256color";
    const char *lang = "C";
    int erase = -1;    // the line's erase character, when not the default
    std::string keys;  // "{bs}" for what the terminal's Backspace key sends
    std::string typed; // the name, as the prompt shows it
    int cells;         // that the name takes
};

void PrintTo(const EraseCase &c, std::ostream *os) {
    *os << c.name;
}

class EraseInName : public ::testing::TestWithParam<EraseCase> {};

// Whatever Backspace sends, it takes the last character out of the name and
// off the prompt, which always shows the name that will be greeted.
TEST_P(EraseInName, promptShowsTheNameGreeted) {
    const EraseCase &c = GetParam();
    KemRun run;
    ASSERT_TRUE(startKem(run, {.term = c.term, .lang = c.lang, .erase = c.erase}));
    Term &t = run.term;
    ASSERT_TRUE(runSteps(t, {{"", {{13, 26, "press any key to continue :)"}}, {}},
                             {" ", {{opts_row, opts_col, "Enter your name:"}}, {}}}));
    ASSERT_TRUE(settle(t, keyText(t, c.keys)));
    const std::string blanks(20, ' ');
    EXPECT_EQ(textAt(t, opts_row, name_col, c.cells), c.typed) << dumpScreen(t);
    EXPECT_EQ(textAt(t, opts_row, name_col + c.cells, 20), blanks) << dumpScreen(t);
    const std::string greeting = "Welcome, " + c.typed + "!";
    const int greetingCells = 10 + c.cells;
    ASSERT_TRUE(sendKeys(t, "\r"));
    ASSERT_TRUE(waitForScreen(
        t,
        [&](const Term &s) {
            return textAt(s, desc_row, desc_col, greetingCells) == greeting &&
                   textAt(s, desc_row, desc_col + greetingCells, 20) == blanks;
        },
        "the greeting '" + greeting + "'"));
}

const EraseCase erase_cases[] = {
    {.name = "ctrlH", .keys = "Ann\b\b", .typed = "A", .cells = 1},
    {.name = "del", .keys = "Ann\x7f\x7f", .typed = "A", .cells = 1},
    {.name = "backspaceKey", .keys = "Ann{bs}d", .typed = "And", .cells = 3},
    {.name = "everyCharacter", .keys = "abc{bs}{bs}{bs}", .typed = "", .cells = 0},
    {.name = "delOnVt100", .term = "vt100", .keys = "Ann\x7f", .typed = "An", .cells = 2},
    {.name = "ctrlHOnVt100", .term = "vt100", .keys = "abc\b\b\b", .typed = "", .cells = 0},
    {.name = "ctrlHOnLinux", .term = "linux", .keys = "abc\b\bx", .typed = "ax", .cells = 2},
    {.name = "eraseCharacter", .erase = 0x18, .keys = "Ann\x18", .typed = "An", .cells = 2},
    {.name = "moreThanTyped", .keys = "ab\x7f\x7f\x7f\bc", .typed = "c", .cells = 1},
    {.name = "utf8",
     .lang = "C.UTF-8",
     .keys = "Zo\xc3\xab\x7f\xc3\xa9",
     .typed = "Zo\xc3\xa9",
     .cells = 3},
    {.name = "utf8Wide",
     .lang = "C.UTF-8",
     .keys = "\xe6\x97\xa5\xe6\x9c\xac\b",
     .typed = "\xe6\x97\xa5",
     .cells = 2},
    {.name = "utf8AllErased",
     .lang = "C.UTF-8",
     .keys = "\xe6\x97\xa5\xc3\xab{bs}{bs}",
     .typed = "",
     .cells = 0},
};

INSTANTIATE_TEST_SUITE_P(Forms, EraseInName, ::testing::ValuesIn(erase_cases),
                         [](const auto &info) { return std::string(info.param.name); });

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

// Line Feed (Ctrl-J) ends the name as it takes an option in a menu.
TEST(NamePrompt, lineFeedEndsTheName) {
    KemRun run;
    ASSERT_TRUE(startKem(run));
    Term &t = run.term;
    ASSERT_TRUE(runSteps(t, {{"", {{13, 26, "press any key to continue :)"}}, {}},
                             {" ", {{opts_row, opts_col, "Enter your name:"}}, {}},
                             {"Ann\n", {{desc_row, desc_col, "Welcome, Ann! "}}, {}}}));
}

} // namespace
