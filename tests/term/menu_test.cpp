// Menus: the choice moved and taken on every terminal, held at the first and
// the last label; and menus with more labels than the options pane has
// lines: a window of them that follows the chosen one, with marks for labels
// out of view; labels too wide for the pane, wrapped whole.
#include "kemrun.hpp"

#include <algorithm>

namespace {

// The options pane's place and size.
struct Pane {
    int row;
    int col;
    int height;
    int width;
};

// The options pane as made at start; laid out anew after a change of size,
// it keeps its column and its width less the two border columns.
Pane paneAsMade(int rows, int cols) {
    return {optsRowFor(rows), 1, rows / 4, cols - 2};
}

Pane paneLaidOut(int rows, int cols) {
    return paneAsMade(rows, cols);
}

// What the option of index i (0-based) shows; each body names its option.
std::string label(int i, int length) {
    std::string text = "Label " + std::to_string(101 + i).substr(1);
    if (length > 0) {
        text += std::string(static_cast<size_t>(length) - text.size(), '=');
    }
    return text;
}

std::string chosenName(int i) {
    return "Chose " + std::to_string(101 + i).substr(1);
}

std::string menuScript(int count, int length) {
    std::string text = ".name Menu\n.list\n";
    for (int i = 0; i < count; ++i) {
        text += ".opt " + label(i, length) + "\n.name " + chosenName(i) + "\n.tpo\n";
    }
    return text + ".lend\n.win\n";
}

// The screen of a menu whose window starts at label `top`, label `chosen`
// highlighted (both 0-based). A label is cut short of the pane's last column,
// which holds the marks.
::testing::AssertionResult waitForMenu(Term &t, const Pane &p, int count, int length, int top,
                                       int chosen) {
    const bool scrolls = count >= p.height;
    std::vector<ScreenText> texts;
    for (int line = 0; line < p.height && top + line < count; ++line) {
        std::string text = " " + label(top + line, length);
        if (scrolls) {
            text.resize(static_cast<size_t>(p.width - 1), ' ');
        }
        texts.push_back({p.row + line, p.col, text});
    }
    const int last = p.col + p.width - 1;
    const bool above = top > 0;
    const bool below = top + p.height < count;
    texts.push_back({p.row, last, above ? "^" : " "});
    if (p.height > 1 || !above) {
        texts.push_back({p.row + p.height - 1, last, below ? "v" : " "});
    }
    const int highlightRow = p.row + chosen - top;
    std::string what = "labels from " + std::to_string(top + 1) + ", label " +
                       std::to_string(chosen + 1) + " highlighted" + (above ? ", ^" : "") +
                       (below ? ", v" : "");
    return waitForScreen(
        t,
        [&](const Term &s) {
            if (!screenHas(s, texts)) {
                return false;
            }
            for (int line = 0; line < p.height; ++line) {
                const bool green = cellBg(s, p.row + line, p.col) == 2;
                if (green != (p.row + line == highlightRow)) {
                    return false;
                }
            }
            return cellFg(s, highlightRow, p.col) == 0;
        },
        what);
}

// A key, then the menu it leaves: the first label in view and the chosen one.
struct Move {
    char key; // 'v' Down, '^' Up
    int top;
    int chosen;
};

struct MenuCase {
    const char *name;
    int rows = 24; // of the terminal
    int cols = 80;
    int count;      // labels
    int length = 0; // of each label, 0 for its name alone
    std::vector<Move> moves;
};

void PrintTo(const MenuCase &c, std::ostream *os) {
    *os << c.name;
}

class LongMenu : public ::testing::TestWithParam<MenuCase> {};

TEST_P(LongMenu, windowFollowsChoiceAndChoiceIsKept) {
    const MenuCase &c = GetParam();
    KemRun run;
    writeScript(run, "start", menuScript(c.count, c.length));
    TermOptions options;
    options.rows = c.rows;
    options.cols = c.cols;
    ASSERT_TRUE(startKem(run, options));
    ASSERT_TRUE(passOpeningAt(run));
    Term &t = run.term;
    const Pane pane = paneAsMade(c.rows, c.cols);
    ASSERT_TRUE(waitForMenu(t, pane, c.count, c.length, 0, 0));
    int chosen = 0;
    for (size_t i = 0; i < c.moves.size(); ++i) {
        const Move &m = c.moves[i];
        SCOPED_TRACE("move " + std::to_string(i));
        ASSERT_TRUE(sendKeysRead(t, m.key == 'v' ? t.keys.down : t.keys.up));
        ASSERT_TRUE(waitForMenu(t, pane, c.count, c.length, m.top, m.chosen));
        chosen = m.chosen;
    }
    EXPECT_TRUE(runSteps(t, {{"\r", {{0, 1, chosenName(chosen) + " "}}, {}}}));
}

const MenuCase menu_cases[] = {
    // One label fewer than the pane's lines: drawn as any menu that fits.
    {.name = "fitsWithOneLineToSpare",
     .count = 5,
     .moves = {{'v', 0, 1}, {'v', 0, 2}, {'v', 0, 3}, {'v', 0, 4}, {'v', 0, 4}}},
    // As many labels as lines: one a line, all in view, no marks.
    {.name = "asManyAsLines",
     .count = 6,
     .moves = {{'v', 0, 1}, {'v', 0, 2}, {'v', 0, 3}, {'v', 0, 4}, {'v', 0, 5}, {'v', 0, 5}}},
    {.name = "tenLabels",
     .count = 10,
     .moves = {{'v', 0, 1},
               {'v', 0, 2},
               {'v', 0, 3},
               {'v', 0, 4},
               {'v', 0, 5},
               {'v', 1, 6},
               {'v', 2, 7},
               {'v', 3, 8},
               {'v', 4, 9},
               {'v', 4, 9},
               {'^', 4, 8},
               {'^', 4, 7},
               {'^', 4, 6},
               {'^', 4, 5},
               {'^', 4, 4},
               {'^', 3, 3}}},
    {.name = "upToFirstAgain",
     .count = 8,
     .moves = {{'v', 0, 1},
               {'v', 0, 2},
               {'v', 0, 3},
               {'v', 0, 4},
               {'v', 0, 5},
               {'v', 1, 6},
               {'v', 2, 7},
               {'^', 2, 6},
               {'^', 2, 5},
               {'^', 2, 4},
               {'^', 2, 3},
               {'^', 2, 2},
               {'^', 1, 1},
               {'^', 0, 0},
               {'^', 0, 0}}},
    // Labels wider than the pane are cut, so that the marks stay in view.
    // The smallest terminal kem plays on: a pane of two lines.
    {.name = "smallestTerminal",
     .rows = 8,
     .cols = 20,
     .count = 4,
     .moves = {{'v', 0, 1}, {'v', 1, 2}, {'v', 2, 3}, {'^', 2, 2}, {'^', 1, 1}}},
};

INSTANTIATE_TEST_SUITE_P(Menus, LongMenu, ::testing::ValuesIn(menu_cases),
                         [](const auto &info) { return std::string(info.param.name); });

struct ResizeMenuCase {
    const char *name;
    int rows; // the terminal's new size
    int cols;
    int top; // the window after the change of size
};

void PrintTo(const ResizeMenuCase &c, std::ostream *os) {
    *os << c.name;
}

class LongMenuResized : public ::testing::TestWithParam<ResizeMenuCase> {};

// Ten labels, the eighth chosen with the window at the third: a new size
// keeps the choice and shows it.
TEST_P(LongMenuResized, keepsChoiceInView) {
    const ResizeMenuCase &c = GetParam();
    KemRun run;
    writeScript(run, "start", menuScript(10, 0));
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    const Pane before = paneAsMade(24, 80);
    ASSERT_TRUE(waitForMenu(t, before, 10, 0, 0, 0));
    ASSERT_TRUE(sendKeysRead(t, keyText(t, "{down}{down}{down}{down}{down}{down}{down}")));
    ASSERT_TRUE(waitForMenu(t, before, 10, 0, 2, 7));
    ASSERT_TRUE(resizeWhileWaiting(t, c.rows, c.cols));
    ASSERT_TRUE(waitForMenu(t, paneLaidOut(c.rows, c.cols), 10, 0, c.top, 7));
    EXPECT_TRUE(runSteps(t, {{"\r", {{0, 1, chosenName(7) + " "}}, {}}}));
}

const ResizeMenuCase resize_menu_cases[] = {
    // A pane of twelve lines: the menu fits.
    {.name = "tallerFits", .rows = 48, .cols = 80, .top = 0},
    // Seven lines: the window stays where it was.
    {.name = "tallerStillScrolls", .rows = 28, .cols = 60, .top = 2},
    // Four lines: the window moves down to the choice.
    {.name = "shorter", .rows = 16, .cols = 80, .top = 4},
};

INSTANTIATE_TEST_SUITE_P(Sizes, LongMenuResized, ::testing::ValuesIn(resize_menu_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Labels wider than the pane: each shown whole, wrapped between words onto
// the rows under it, indented under its first character, the highlight
// over all its rows; when the menu scrolls, the marks have the last column
// to themselves.
struct LongLabelCase {
    const char *name;
    std::string lang = "C";
    std::vector<std::string> labels; // each after ".opt "
    int downs = 0;                   // Down keys before the look
    std::vector<std::string> rows;   // of the options pane, as many as given
    std::vector<int> lit;            // the highlighted ones
};

void PrintTo(const LongLabelCase &c, std::ostream *os) {
    *os << c.name;
}

const std::string wide = "\xe6\xbc\xa2"; // two cells

// A row of the options pane: text (of one-cell characters and `wide`),
// then blanks up to the last column, then that column's mark (a blank when
// there is none).
std::string paneRow(const std::string &text, const char *mark = " ") {
    int cells = cellCount(text);
    for (size_t at = text.find(wide); at != std::string::npos; at = text.find(wide, at + 1)) {
        cells += 1;
    }
    return text + std::string(static_cast<size_t>(desc_width - 1 - cells), ' ') + mark;
}

std::string repeated(int n, const std::string &s) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

class LongLabels : public ::testing::TestWithParam<LongLabelCase> {};

TEST_P(LongLabels, areShownWholeAndTaken) {
    const LongLabelCase &c = GetParam();
    std::string script = ".name Menu\n.list\n";
    for (size_t i = 0; i < c.labels.size(); ++i) {
        script += ".opt " + c.labels[i] + "\n.name " + chosenName(static_cast<int>(i)) + "\n.tpo\n";
    }
    KemRun run;
    writeScript(run, "start", script + ".lend\n.win\n");
    ASSERT_TRUE(startKem(run, {.lang = c.lang}));
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    ASSERT_TRUE(waitForText(t, 0, 1, "Menu"));
    ASSERT_TRUE(settle(t, keyText(t, repeated(c.downs, "{down}"))));
    for (size_t i = 0; i < c.rows.size(); ++i) {
        const int row = opts_row + static_cast<int>(i);
        EXPECT_EQ(textAt(t, row, opts_col, desc_width), c.rows[i]) << "row " << row << "\n"
                                                                   << dumpScreen(t);
        const bool lit = std::find(c.lit.begin(), c.lit.end(), static_cast<int>(i)) != c.lit.end();
        EXPECT_EQ(cellBg(t, row, opts_col) == 2, lit) << "row " << row << "\n" << dumpScreen(t);
    }
    EXPECT_TRUE(runSteps(t, {{"\r", {{0, 1, chosenName(c.downs) + " "}}, {}}}));
}

const LongLabelCase long_label_cases[] = {
    // 78 cells, the pane's width: nothing cut, no mark.
    {.name = "asWideAsThePane",
     .labels = {std::string(76, '=') + "Z", "Beta"},
     .rows = {" " + std::string(76, '=') + "Z", paneRow(" Beta"), paneRow("")},
     .lit = {0}},
    {.name = "wrapsUnderItsFirstCharacter",
     .labels = {"Take the long way round, past the mill and over the old stone bridge to the far "
                "tower",
                "Stay"},
     .downs = 0,
     .rows = {paneRow(" Take the long way round, past the mill and over the old stone bridge to "
                      "the"),
              paneRow(" far tower"), paneRow(" Stay"), paneRow("")},
     .lit = {0, 1}},
    {.name = "wideCharactersWrapWhole",
     .lang = "C.UTF-8",
     .labels = {"Label 01" + repeated(45, wide), "Stay"},
     .downs = 1,
     .rows = {paneRow(" Label"), paneRow(" 01" + repeated(37, wide)),
              paneRow(" " + repeated(8, wide)), paneRow(" Stay")},
     .lit = {3}},
    // Eight rows of labels in a pane of six: the window follows the choice,
    // no label reaching the column of the marks.
    {.name = "scrolledMarksHaveTheirColumn",
     .labels = {"Label 01",
                "Label 02 walks through many rooms of the keep, then more rooms, then the very "
                "last rooms",
                "Label 03", "Label 04", "Label 05", "Label 06", "Label 07"},
     .downs = 1,
     .rows = {paneRow(" Label 01"),
              paneRow(" Label 02 walks through many rooms of the keep, then more rooms, then the"),
              paneRow(" very last rooms"), paneRow(" Label 03"), paneRow(" Label 04"),
              paneRow(" Label 05", "v")},
     .lit = {1, 2}},
    {.name = "scrolledToTheEnd",
     .labels = {"Label 01",
                "Label 02 walks through many rooms of the keep, then more rooms, then the very "
                "last rooms",
                "Label 03", "Label 04", "Label 05", "Label 06", "Label 07"},
     .downs = 6,
     .rows = {paneRow(" Label 03", "^"), paneRow(" Label 04"), paneRow(" Label 05"),
              paneRow(" Label 06"), paneRow(" Label 07"), paneRow("")},
     .lit = {4}},
};

INSTANTIATE_TEST_SUITE_P(Menus, LongLabels, ::testing::ValuesIn(long_label_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// A menu whose every option is hidden has nothing to offer: it is passed
// over, looping or not, and the game goes on to what follows it.
TEST(EmptyMenu, isPassedOver) {
    KemRun run;
    writeScript(run, "start",
                ".name Hall\n.list\n.loop\n.if never\n.opt  Hidden\n.name Oops\n.tpo\n.fi\n"
                ".lend\n.name After\n.list\n.opt  Stay\n.win\n.tpo\n.lend\n");
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    EXPECT_TRUE(runSteps(t, {{"",
                              {{0, 1, "After "}, {opts_row, opts_col, "  Stay "}},
                              {{opts_row, "Hidden"}, {opts_row + 1, "Hidden"}}},
                             {"\r", {{opts_row, opts_col, "<continue>"}}, {}},
                             {" ", {{desc_row, desc_col, victory_message}}, {}}}));
}

struct ShortMenuCase {
    const char *name;
    // '^' Up, 'v' Down, '#' Backspace, any other character itself; each
    // followed by the 0-based label that must then be highlighted.
    std::vector<std::pair<char, int>> moves;
    std::string choose; // the key that takes the option
    int chosen;         // the 0-based label taken
};

void PrintTo(const ShortMenuCase &c, std::ostream *os) {
    *os << c.name;
}

const char *const short_menu_labels[] = {" First", " Second", " Third"};

const std::string short_menu_script = ".name Menu\n"
                                      ".list\n"
                                      ".opt First\n.desc\nChose first\n.dend\n.tpo\n"
                                      ".opt Second\n.desc\nChose second\n.dend\n.tpo\n"
                                      ".opt Third\n.desc\nChose third\n.dend\n.tpo\n"
                                      ".lend\n"
                                      ".win\n";

std::string translateMenuKey(const Term &t, char c) {
    switch (c) {
    case '^':
        return t.keys.up;
    case 'v':
        return t.keys.down;
    case '#':
        return t.keys.backspace;
    default:
        return std::string(1, c);
    }
}

// The highlighted label is black on green, the others not green.
bool isHighlightOn(const Term &t, int chosen) {
    for (int i = 0; i < 3; ++i) {
        const int row = opts_row + i;
        const int n = cellCount(short_menu_labels[i]);
        for (int col = opts_col; col < opts_col + n; ++col) {
            const bool green = cellBg(t, row, col) == 2 && cellFg(t, row, col) == 0;
            if (green != (i == chosen) || (i != chosen && cellBg(t, row, col) == 2)) {
                return false;
            }
        }
    }
    return true;
}

class Menu : public ::testing::TestWithParam<std::tuple<const char *, ShortMenuCase>> {};

TEST_P(Menu, movesClampedAndChooses) {
    const auto &[termName, c] = GetParam();
    const bool colours = std::string(termName) != "vt100";
    KemRun run;
    writeScript(run, "start", short_menu_script);
    TermOptions options;
    options.term = termName;
    ASSERT_TRUE(startKem(run, options));
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    std::vector<ScreenText> labels;
    for (int i = 0; i < 3; ++i) {
        labels.push_back({opts_row + i, opts_col, std::string(short_menu_labels[i]) + " "});
    }
    auto highlightOn = [&](int chosen) {
        std::string what = "label " + std::to_string(chosen) + " highlighted";
        return waitForScreen(
            t,
            [&, chosen](const Term &s) {
                return screenHas(s, labels) && (!colours || isHighlightOn(s, chosen));
            },
            what);
    };
    ASSERT_TRUE(highlightOn(0));
    if (!colours) {
        for (int col = opts_col; col < opts_col + 6; ++col) {
            EXPECT_NE(cellBg(t, opts_row, col), 2) << "column " << col;
        }
    }
    for (const auto &[key, expected] : c.moves) {
        SCOPED_TRACE(std::string("after key '") + key + "'");
        ASSERT_TRUE(sendKeys(t, translateMenuKey(t, key)));
        // The highlight of a terminal without colours cannot be seen; the
        // final choice tells where it was.
        if (colours) {
            ASSERT_TRUE(highlightOn(expected));
        }
    }
    const char *const chosenText[] = {"Chose first", "Chose second", "Chose third"};
    ASSERT_TRUE(runSteps(
        t,
        {{c.choose, {{0, 1, "Menu"}, {2, desc_col, chosenText[c.chosen]}, continue_shown}, {}}}));
}

const ShortMenuCase short_menu_cases[] = {
    {.name = "returnAtOnce", .moves = {}, .choose = "\r", .chosen = 0},
    {.name = "lineFeedChooses", .moves = {{'v', 1}}, .choose = "\n", .chosen = 1},
    {.name = "downClampsAtLast",
     .moves = {{'v', 1}, {'v', 2}, {'v', 2}},
     .choose = "\r",
     .chosen = 2},
    {.name = "upClampsAtFirst",
     .moves = {{'^', 0}, {'v', 1}, {'^', 0}, {'^', 0}},
     .choose = "\r",
     .chosen = 0},
    {.name = "otherKeysRedraw",
     .moves = {{'v', 1}, {'x', 1}, {'q', 1}, {' ', 1}},
     .choose = "\r",
     .chosen = 1},
};

INSTANTIATE_TEST_SUITE_P(Terms, Menu,
                         ::testing::Combine(::testing::Values("xterm-256color", "vt100", "linux"),
                                            ::testing::ValuesIn(short_menu_cases)),
                         [](const auto &info) {
                             return nameTermCase(std::get<0>(info.param),
                                                 std::get<1>(info.param).name);
                         });

} // namespace

namespace {

// A menu that comes back (a loop) offers the option last taken; another
// menu starts at its first.
TEST(MenuComingBack, keepsTheOptionLastTaken) {
    KemRun run;
    writeScript(run, "start",
                ".name Hall\n.list\n.loop\n.opt  Read\n.desc\nReading.\n.dend\n.tpo\n"
                ".opt  Rest\n.desc\nResting.\n.dend\n.tpo\n.opt  Leave\n.go yard\n.tpo\n.lend\n");
    writeScript(run, "yard",
                ".name Yard\n.list\n.opt  Dig\n.win\n.tpo\n.opt  Back\n.win\n.tpo\n.lend\n");
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    auto lit = [&t](int line) {
        for (int i = 0; i < 3; ++i) {
            if ((cellBg(t, opts_row + i, opts_col) == 2) != (i == line)) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(waitForTexts(t, {{0, 1, "Hall"}, {opts_row + 2, opts_col, "  Leave"}}));
    ASSERT_TRUE(settle(t, ""));
    EXPECT_TRUE(lit(0)) << dumpScreen(t);
    const struct {
        std::string keys;
        std::string shown;
        int line;
    } steps[] = {
        {"{down}\r", "Resting.", 1},
        {"\r", "Resting.", 1},
        {"{up}\r", "Reading.", 0},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.keys);
        ASSERT_TRUE(settle(t, keyText(t, step.keys)));
        // A description after another waits on "<continue>" first.
        if (rowContains(t, opts_row, continue_prompt)) {
            ASSERT_TRUE(settle(t, " "));
        }
        ASSERT_TRUE(waitForText(t, desc_row + 1, desc_col, step.shown));
        ASSERT_TRUE(waitForText(t, opts_row + 2, opts_col, "  Leave"));
        ASSERT_TRUE(settle(t, ""));
        EXPECT_TRUE(lit(step.line)) << dumpScreen(t);
    }
    ASSERT_TRUE(settle(t, keyText(t, "{down}{down}\r")));
    ASSERT_TRUE(runSteps(t, {{" ", {{0, 1, "Yard"}, {opts_row + 1, opts_col, "  Back"}}, {}}}));
    ASSERT_TRUE(settle(t, ""));
    EXPECT_TRUE(lit(0)) << dumpScreen(t);
}

} // namespace
