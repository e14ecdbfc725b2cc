// Text where the player reads it: lines broken between words, every cell
// counted as curses draws it in every locale, every option of a menu in view,
// no line under the menu, and nothing left over from the screen before a
// change of size.
#include "kemrun.hpp"

#include <regex>

namespace {

std::string padded(const std::string &text, int width) {
    std::string out = text;
    out.resize(static_cast<size_t>(width), ' ');
    return out;
}

// The rows of the description pane, as the player must see them.
::testing::AssertionResult waitForDescRows(Term &t, const std::vector<std::string> &rows,
                                           int width) {
    std::vector<ScreenText> texts;
    for (size_t i = 0; i < rows.size(); ++i) {
        texts.push_back({desc_row + static_cast<int>(i), desc_col, padded(rows[i], width)});
    }
    return waitForTexts(t, texts);
}

TEST(WordWrap, endingMessageBreaksBetweenWords) {
    KemRun run;
    writeScript(run, "start", ".name Pit\n.die\n");
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    ASSERT_TRUE(
        runSteps(run.term, {{"", {{opts_row, opts_col, "<continue>"}}, {}}, {" ", {}, {}}}));
    ASSERT_TRUE(waitForDescRows(
        run.term,
        {"It seems you've kicked the bucket in some manner or another - good luck next", "time!"},
        desc_width));
}

TEST(WordWrap, greetingBreaksBetweenWords) {
    KemRun run;
    ASSERT_TRUE(startKem(run));
    Term &t = run.term;
    const std::string name = "Annabel Lee of the kingdom by the sea, many and many a year ago";
    ASSERT_TRUE(runSteps(t, {{"", {{13, 26, "press any key to continue :)"}}, {}},
                             {" ", {{opts_row, opts_col, "Enter your name:"}}, {}},
                             {name + "\r", {}, {}}}));
    ASSERT_TRUE(waitForDescRows(
        t, {"Welcome, Annabel Lee of the kingdom by the sea, many and many a year ago!", ""},
        desc_width));
}

TEST(WordWrap, descriptionBreaksAtTheLastBlankThatFits) {
    KemRun run;
    // 78 columns: the first line breaks after "thirteen", the blanks there go
    // with the break; a word wider than the pane is cut; a line that fits
    // stays as written, its blanks kept.
    const std::string words = "one two three four five six seven eight nine ten eleven twelve "
                              "thirteen   fourteen fifteen";
    const std::string wide(90, 'w');
    writeScript(run, "start",
                ".name Hall\n.desc\n" + words + "\n" + wide +
                    " end\n  kept  as  is\n.dend\n"
                    ".list\n.opt  Onward\n.win\n.tpo\n.lend\n");
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    ASSERT_TRUE(waitForDescRows(run.term,
                                {"",
                                 "one two three four five six seven eight nine ten eleven twelve "
                                 "thirteen",
                                 "fourteen fifteen", std::string(78, 'w'),
                                 std::string(12, 'w') + " end", "  kept  as  is", ""},
                                desc_width));
}

// A description of numbered lines, each "Lnn" and then `body`.
std::string taggedLines(int count, const std::string &body) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += "L" + std::to_string(100 + i).substr(1) + body + "\n";
    }
    return text;
}

struct PagingCase {
    const char *name;
    int rows;
    int cols;
    int lines;
    std::string body;
    const char *lang = "C";
};

void PrintTo(const PagingCase &c, std::ostream *os) {
    *os << c.name;
}

class NothingHidden : public ::testing::TestWithParam<PagingCase> {};

// Page after page, every line of the description is shown once, in order,
// above the options pane; the menu comes after the last page, with nothing
// of the description beside or under it.
TEST_P(NothingHidden, everyLineIsShownAboveTheMenu) {
    const PagingCase &c = GetParam();
    KemRun run;
    writeScript(run, "start",
                ".name Hall\n.desc\n" + taggedLines(c.lines, c.body) +
                    ".dend\n.list\n.opt  Onward\n.win\n.tpo\n.lend\n");
    ASSERT_TRUE(startKem(run, {.rows = c.rows, .cols = c.cols, .lang = c.lang}));
    Term &t = run.term;
    ASSERT_TRUE(passOpeningAt(run));
    // The name comes before the description, so kem's next wait is the
    // first page's.
    ASSERT_TRUE(waitForText(t, 0, 1, "Hall"));
    ASSERT_TRUE(settle(t, ""));
    const int optsRow = optsRowFor(c.rows);
    const std::regex tag("^L[0-9][0-9]");
    std::vector<int> seen;
    for (int page = 1;; ++page) {
        SCOPED_TRACE("page " + std::to_string(page) + "\n" + dumpScreen(t));
        ASSERT_LT(page, 20);
        for (int row = desc_row; row < optsRow; ++row) {
            const std::string text = textAt(t, row, desc_col, 3);
            if (std::regex_search(text, tag)) {
                seen.push_back(std::stoi(text.substr(1)));
            }
        }
        const std::string prompt = screenText(t, optsRow);
        for (int row = optsRow + 1; row < c.rows; ++row) {
            EXPECT_EQ(screenText(t, row), std::string(static_cast<size_t>(c.cols), ' '));
        }
        if (prompt.find("<more>") == std::string::npos) {
            EXPECT_EQ(prompt.find_first_not_of(' '), prompt.find("Onward"));
            EXPECT_EQ(prompt.find_last_not_of(' '), prompt.find("Onward") + 5);
            break;
        }
        EXPECT_EQ(prompt.find_first_not_of(' '), prompt.find("<more>"));
        EXPECT_EQ(prompt.find_last_not_of(' '), prompt.find("<more>") + 5);
        ASSERT_TRUE(settle(t, " "));
    }
    std::vector<int> all;
    for (int i = 1; i <= c.lines; ++i) {
        all.push_back(i);
    }
    EXPECT_EQ(seen, all);
}

std::vector<PagingCase> pagingCases() {
    std::vector<PagingCase> cases = {
        // Under LANG=C curses draws each byte from 0x80 to 0x9F in two cells
        // ("~S"), so each of these lines takes two rows.
        {.name = "c1BytesInCLocale",
         .rows = 24,
         .cols = 80,
         .lines = 17,
         .body = " " + std::string(40, '\x93')},
        // UTF-8 read in the C locale: each of these characters is 4 cells.
        {.name = "utf8InCLocale",
         .rows = 24,
         .cols = 80,
         .lines = 17,
         .body = " " +
                 [] {
                     std::string s;
                     for (int i = 0; i < 20; ++i) {
                         s += "\xe6\x97\xa5";
                     }
                     return s;
                 }()},
        {.name = "wideCharacters",
         .rows = 24,
         .cols = 80,
         .lines = 17,
         .body = " " +
                 [] {
                     std::string s;
                     for (int i = 0; i < 40; ++i) {
                         s += "\xe6\x97\xa5";
                     }
                     return s;
                 }(),
         .lang = "C.UTF-8"},
        // Words wrapped: every line takes two rows.
        {.name = "wrappedWords",
         .rows = 24,
         .cols = 80,
         .lines = 12,
         .body = " the mist rolls in over the mere and the lanterns of the village fade one "
                 "by one"},
    };
    for (int n = 16; n <= 20; ++n) {
        cases.push_back({.name = nullptr, .rows = 24, .cols = 80, .lines = n, .body = " short"});
        cases.push_back({.name = nullptr,
                         .rows = 60,
                         .cols = 24,
                         .lines = n,
                         .body = " words that wrap on a narrow screen"});
    }
    return cases;
}

std::string pagingName(const PagingCase &c) {
    if (c.name != nullptr) {
        return c.name;
    }
    return "lines" + std::to_string(c.lines) + "At" + std::to_string(c.cols) + "x" +
           std::to_string(c.rows);
}

INSTANTIATE_TEST_SUITE_P(Texts, NothingHidden, ::testing::ValuesIn(pagingCases()),
                         [](const auto &info) { return pagingName(info.param); });

// Labels too wide for one line each are shown one line each, cut, so that
// every option can be seen and taken.
TEST(WideLabels, everyOptionCanBeTaken) {
    KemRun run;
    std::string script = ".name Menu\n.list\n";
    for (int i = 1; i <= 5; ++i) {
        std::string label = "Label " + std::to_string(i);
        if (i == 1) {
            label += std::string(100 - label.size(), '=');
        }
        script += ".opt " + label + "\n.name Chose " + std::to_string(i) + "\n.tpo\n";
    }
    writeScript(run, "start", script + ".lend\n.win\n");
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    std::vector<ScreenText> labels;
    for (int i = 1; i <= 5; ++i) {
        labels.push_back({opts_row + i - 1, opts_col, " Label " + std::to_string(i)});
    }
    ASSERT_TRUE(waitForTexts(t, labels));
    ASSERT_TRUE(settle(t, t.keys.down + t.keys.down + t.keys.down + t.keys.down));
    EXPECT_EQ(cellBg(t, opts_row + 4, opts_col), 2) << dumpScreen(t);
    EXPECT_NE(cellBg(t, opts_row, opts_col), 2);
    ASSERT_TRUE(sendKeys(t, "\r"));
    ASSERT_TRUE(waitForText(t, 0, 1, "Chose 5"));
}

// What the whole screen holds: the texts given, blanks everywhere else.
::testing::AssertionResult waitForWholeScreen(Term &t, const std::vector<ScreenText> &texts) {
    std::string what = "only these, blanks elsewhere:";
    for (const auto &e : texts) {
        what += "\n  '" + e.text + "' at " + std::to_string(e.row) + "," + std::to_string(e.col);
    }
    return waitForScreen(
        t,
        [&texts](const Term &s) {
            std::vector<std::string> rows(static_cast<size_t>(s.rows),
                                          std::string(static_cast<size_t>(s.cols), ' '));
            for (const auto &e : texts) {
                rows[static_cast<size_t>(e.row)].replace(static_cast<size_t>(e.col), e.text.size(),
                                                         e.text);
            }
            for (int r = 0; r < s.rows; ++r) {
                if (screenText(s, r) != rows[static_cast<size_t>(r)]) {
                    return false;
                }
            }
            return true;
        },
        what);
}

const std::string hall_script = ".name Hall\n.desc\nA dusty hall.\n.dend\n.list\n"
                                ".opt  North\n.tpo\n.opt  South\n.tpo\n.lend\n";

struct ResizeCase {
    const char *name;
    bool atMenu; // else at the name prompt, "Ann" typed
    int rows;
    int cols;
};

void PrintTo(const ResizeCase &c, std::ostream *os) {
    *os << c.name;
}

class ResizeLeavesNothing : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(ResizeLeavesNothing, ofTheOldScreen) {
    const ResizeCase &c = GetParam();
    KemRun run;
    writeScript(run, "start", hall_script);
    ASSERT_TRUE(startKem(run));
    Term &t = run.term;
    const int optsRow = optsRowFor(c.rows);
    std::vector<ScreenText> expected;
    if (c.atMenu) {
        ASSERT_TRUE(passOpening(run));
        ASSERT_TRUE(waitForText(t, opts_row + 1, opts_col, "  South"));
        expected = {{0, 0, " Hall"},
                    {desc_row + 1, desc_col, "A dusty hall."},
                    {optsRow, 0, "  North"},
                    {optsRow + 1, 0, "  South"}};
    } else {
        ASSERT_TRUE(runSteps(t, {{"", {{13, 26, "press any key to continue :)"}}, {}},
                                 {" ", {{opts_row, opts_col, "Enter your name:"}}, {}},
                                 {"Ann", {{opts_row, opts_col, "Enter your name: Ann"}}, {}}}));
        expected = {{optsRow, 0, "Enter your name: Ann"}};
    }
    ASSERT_TRUE(resizeWhileWaiting(t, c.rows, c.cols));
    ASSERT_TRUE(waitForWholeScreen(t, expected));
}

const ResizeCase resize_cases[] = {
    {.name = "namePromptNarrower", .atMenu = false, .rows = 20, .cols = 70},
    {.name = "namePromptWider", .atMenu = false, .rows = 30, .cols = 100},
    {.name = "menuNarrower", .atMenu = true, .rows = 20, .cols = 60},
    {.name = "menuWider", .atMenu = true, .rows = 30, .cols = 100},
    {.name = "menuSmallest", .atMenu = true, .rows = 8, .cols = 20},
};

INSTANTIATE_TEST_SUITE_P(Sizes, ResizeLeavesNothing, ::testing::ValuesIn(resize_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A description on screen is laid out and paged anew for the new size: the
// part that no longer fits waits behind "<more>", and nothing of it runs on
// beside the menu.
TEST(ResizeRepages, theDescriptionOnScreen) {
    KemRun run;
    writeScript(run, "start",
                ".name Hall\n.desc\n" +
                    taggedLines(6, " a line of the description, long enough to wrap") +
                    ".dend\n.list\n.opt  Onward\n.win\n.tpo\n.lend\n");
    ASSERT_TRUE(startKem(run));
    Term &t = run.term;
    ASSERT_TRUE(passOpening(run));
    ASSERT_TRUE(waitForText(t, opts_row, opts_col, "  Onward"));
    ASSERT_TRUE(resizeWhileWaiting(t, 10, 33));
    const int optsRow = optsRowFor(10);
    // 32 columns: after the empty first line every line takes two rows; 7
    // rows above the options pane.
    ASSERT_TRUE(waitForWholeScreen(t, {{0, 0, " Hall"},
                                       {2, 1, "L01 a line of the description,"},
                                       {3, 1, "long enough to wrap"},
                                       {4, 1, "L02 a line of the description,"},
                                       {5, 1, "long enough to wrap"},
                                       {6, 1, "L03 a line of the description,"},
                                       {7, 1, "long enough to wrap"},
                                       {optsRow, 0, "<more>"}}));
    ASSERT_TRUE(sendKeys(t, " "));
    ASSERT_TRUE(waitForWholeScreen(t, {{0, 0, " Hall"},
                                       {1, 1, "L04 a line of the description,"},
                                       {2, 1, "long enough to wrap"},
                                       {3, 1, "L05 a line of the description,"},
                                       {4, 1, "long enough to wrap"},
                                       {5, 1, "L06 a line of the description,"},
                                       {6, 1, "long enough to wrap"},
                                       {optsRow, 0, "  Onward"}}));
    ASSERT_TRUE(runSteps(
        t, {{"\r", {{optsRow, 0, "<continue>"}}, {}}, {" ", {{1, 1, "Congratulations,"}}, {}}}));
}

} // namespace
