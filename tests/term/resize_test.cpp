// A change of terminal size while kem waits: never a key, the screen put back
// at the new size with nothing left of the old one, a description paged anew;
// and terminals too small to play on.
#include "kemrun.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const std::string enlarge_lines[] = {"Please enlarge", "the terminal:", "kem needs", "20 columns",
                                     "and 8 lines."};

// Lines of a message as the description pane of the given width wraps them.
std::vector<ScreenText> wrapLines(const std::vector<std::string> &lines, int width) {
    std::vector<ScreenText> out;
    int row = desc_row;
    for (const auto &line : lines) {
        for (auto &piece : wrapText(line, row, desc_col, width)) {
            out.push_back(piece);
            ++row;
        }
    }
    return out;
}

// The title lines inside the border: each centred, cut to the columns
// inside the border; a line whose row falls on the border is left out.
std::vector<ScreenText> titleAt(int rows, int cols) {
    const int h = rows / 2;
    // The version comes from the build, as kem's.
    const std::string product = std::string("KEM ") + KEM_VERSION;
    const std::pair<int, std::string> lines[] = {
        {h - 5, product},
        {h - 4, "\"lanterns in the mist\""},
        {h - 2, "cobbled together by rud_mossel"},
        {h - 1, "game testing and implementation by palgor"},
        {h + 1, "press any key to continue :)"},
    };
    std::vector<ScreenText> out = {
        {rows - 1, 0, "|" + std::string(static_cast<size_t>(cols - 2), '_') + "|"}};
    for (const auto &[row, text] : lines) {
        if (row >= 1 && row <= rows - 2) {
            const int n = std::min(static_cast<int>(text.size()), cols - 2);
            const int col = std::clamp(cols / 2 - n / 2, 1, cols - 1 - n);
            out.push_back({row, col, text.substr(0, static_cast<size_t>(n))});
        }
    }
    return out;
}

const std::string game_script = ".desc\nFirst words\n.dend\n"
                                ".desc\nSecond words\n.dend\n"
                                ".name Hall\n"
                                ".list\n.opt  Stay\n.tpo\n.opt  Leave\n.win\n.tpo\n.lend\n";

std::string numberedLines(int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i) {
        text += "line" + std::to_string(100 + i).substr(1) + "\n";
    }
    return text;
}

const std::string long_script = ".desc\n" + numberedLines(1, 30) + ".dend\n.win\n";

// Lines first..last of the long description, the first on the given row.
std::vector<ScreenText> numberedRows(int first, int last, int row) {
    std::vector<ScreenText> out;
    for (int i = first; i <= last; ++i) {
        out.push_back({row + i - first, desc_col, "line" + std::to_string(100 + i).substr(1)});
    }
    return out;
}

// The request to enlarge, as a terminal of the given size shows it.
std::vector<ScreenText> enlargeRequest(int rows, int cols) {
    std::vector<ScreenText> out;
    for (int i = 0; i < rows; ++i) {
        std::string line = i < 5 ? enlarge_lines[i] : "";
        line.resize(static_cast<size_t>(cols), ' ');
        out.push_back({i, 0, line});
    }
    return out;
}

// Keys that would act on any wait if they were kept for later.
std::string strayKeys(const Term &t) {
    return "ab\r" + t.keys.down + t.keys.up + "\r";
}

struct ResizeCase {
    const char *name;
    std::string script;      // game/start.kem; none when empty
    bool opening;            // the opening is passed before the steps
    std::vector<Step> reach; // the wait where the size changes
    // What the wait shows once repainted at the new size.
    std::vector<ScreenText> (*repainted)(int rows, int cols);
    int highlighted = -1; // the menu label shown chosen, or -1
    // Written while kem waits, before the key; none when empty.
    std::string fixedScript = {};
    std::string key; // sent once the wait is repainted
    // What the key brings at the new size; null: the key ends kem.
    std::vector<ScreenText> (*after)(int rows, int cols);
    int pagesAt8x20 = 0; // pages turned before the key at 8x20, the text no longer fitting
};

void PrintTo(const ResizeCase &c, std::ostream *os) {
    *os << c.name;
}

const std::vector<ScreenText> stuck_reached =
    wrapLines({"game/start.kem never waits for a key:", "it would run again and again without end.",
               "Fix the map, then press a key to run it again."},
              desc_width);

const ResizeCase resize_cases[] = {
    {.name = "title",
     .script = game_script,
     .opening = false,
     .reach = {{"", {{13, 26, "press any key to continue :)"}}, {}}},
     .repainted = titleAt,
     .key = "k",
     // The panes are made at the new size; the key was the title's alone.
     .after = [](int rows, int cols) -> std::vector<ScreenText> {
         return {{optsRowFor(rows), 1,
                  std::string("Enter your name:    ").substr(0, static_cast<size_t>(cols - 2))}};
     }},
    {.name = "namePrompt",
     .script = game_script,
     .opening = false,
     .reach = {{"", {{13, 26, "press any key to continue :)"}}, {}},
               {" ", {{opts_row, opts_col, "Enter your name:"}}, {}},
               {"Al", {{opts_row, opts_col, "Enter your name: Al"}}, {}}},
     // Where the row is too narrow for the name, its end, where the player
     // types.
     .repainted = [](int rows, int cols) -> std::vector<ScreenText> {
         const auto room = static_cast<size_t>(cols - 2 - 17);
         const std::string typed = room >= 3 ? "Al " : std::string("Al").substr(2 - room);
         return {{optsRowFor(rows), opts_col, "Enter your name: " + typed}};
     },
     .key = "x\r",
     .after = [](int, int) -> std::vector<ScreenText> {
         return {{desc_row, desc_col, "Welcome, Alx! "}};
     }},
    {.name = "greeting",
     .script = game_script,
     .opening = false,
     .reach = {{"", {{13, 26, "press any key to continue :)"}}, {}},
               {" ", {{opts_row, opts_col, "Enter your name:"}}, {}},
               {"Pat\r", {{desc_row, desc_col, "Welcome, Pat!"}}, {}}},
     .repainted = [](int, int) -> std::vector<ScreenText> {
         return {{desc_row, desc_col, "Welcome, Pat! "}};
     },
     .key = "k",
     .after = [](int rows, int) -> std::vector<ScreenText> {
         return {{2, desc_col, "First words"}, {optsRowFor(rows), opts_col, continue_prompt}};
     }},
    {.name = "continuePrompt",
     .script = game_script,
     .opening = true,
     .reach = {{"", {{2, desc_col, "First words"}, {opts_row, opts_col, continue_prompt}}, {}}},
     .repainted = [](int rows, int) -> std::vector<ScreenText> {
         return {{2, desc_col, "First words"}, {optsRowFor(rows), opts_col, continue_prompt}};
     },
     .key = "k",
     .after = [](int rows, int) -> std::vector<ScreenText> {
         return {{2, desc_col, "Second words"},
                 {optsRowFor(rows), opts_col, "  Stay "},
                 {optsRowFor(rows) + 1, opts_col, "  Leave "}};
     }},
    {.name = "menu",
     .script = game_script,
     .opening = true,
     .reach = {{"", {{2, desc_col, "First words"}, {opts_row, opts_col, continue_prompt}}, {}},
               {" ", {{2, desc_col, "Second words"}, {opts_row + 1, opts_col, "  Leave"}}, {}},
               {"{down}", {}, {}}},
     .repainted = [](int rows, int) -> std::vector<ScreenText> {
         return {{0, 1, "Hall"},
                 {2, desc_col, "Second words"},
                 {optsRowFor(rows), opts_col, "  Stay "},
                 {optsRowFor(rows) + 1, opts_col, "  Leave "}};
     },
     .highlighted = 1,
     .key = "\r",
     // Leave's body wins: the chosen label was still the second.
     .after = [](int rows, int) -> std::vector<ScreenText> {
         return {{2, desc_col, "Second words"}, {optsRowFor(rows), opts_col, continue_prompt}};
     }},
    {.name = "endingContinue",
     .script = game_script,
     .opening = true,
     .reach = {{"", {{opts_row, opts_col, continue_prompt}}, {}},
               {" ", {{opts_row + 1, opts_col, "  Leave"}}, {}},
               {"{down}\r",
                {{2, desc_col, "Second words"}, {opts_row, opts_col, continue_prompt}},
                {}}},
     .repainted = [](int rows, int) -> std::vector<ScreenText> {
         return {{2, desc_col, "Second words"}, {optsRowFor(rows), opts_col, continue_prompt}};
     },
     .key = "k",
     .after = [](int,
                 int cols) { return wrapText(victory_message, desc_row, desc_col, cols - 2); }},
    {.name = "endingMessage",
     .script = game_script,
     .opening = true,
     .reach = {{"", {{opts_row, opts_col, continue_prompt}}, {}},
               {" ", {{opts_row + 1, opts_col, "  Leave"}}, {}},
               {"{down}\r", {{opts_row, opts_col, continue_prompt}}, {}},
               {" ", {{desc_row, desc_col, victory_message}}, {}}},
     .repainted = [](int,
                     int cols) { return wrapText(victory_message, desc_row, desc_col, cols - 2); },
     .key = "k",
     .after = nullptr},
    {.name = "missingMap",
     .script = ".go nowhere\n",
     .opening = true,
     .reach = {{"", {{opts_row, opts_col, continue_prompt}}, {}},
               {" ", {{desc_row, desc_col, missingMapMessage("game/nowhere.kem")}}, {}}},
     .repainted =
         [](int, int cols) {
             return wrapText(missingMapMessage("game/nowhere.kem"), desc_row, desc_col, cols - 2);
         },
     .key = "k",
     .after = nullptr},
    {.name = "stuckMap",
     .script = "\n",
     .opening = true,
     .reach = {{"", stuck_reached, {}}},
     // The message laid out anew; where it no longer fits, its first page.
     .repainted =
         [](int rows, int cols) {
             auto shown = wrapLines({"game/start.kem never waits for a key:",
                                     "it would run again and again without end.",
                                     "Fix the map, then press a key to run it again."},
                                    cols - 2);
             const size_t whole = shown.size();
             std::erase_if(shown,
                           [rows](const ScreenText &s) { return s.row >= optsRowFor(rows); });
             if (shown.size() < whole) {
                 shown.push_back({optsRowFor(rows), opts_col, "<more>"});
             }
             return shown;
         },
     .fixedScript = ".desc\nFixed\n.dend\n.win\n",
     .key = "k",
     .after = [](int rows, int) -> std::vector<ScreenText> {
         return {{2, desc_col, "Fixed "}, {optsRowFor(rows), opts_col, continue_prompt}};
     },
     .pagesAt8x20 = 1},
    // The description's first line is the empty rest of the line of .desc.
    {.name = "morePrompt",
     .script = long_script,
     .opening = true,
     .reach = {{"", {{17, desc_col, "line16"}, {opts_row, opts_col, "<more>"}}, {}}},
     // The page in view laid out and paged anew: from its empty first line,
     // as many rows as the pane has above the options pane.
     .repainted =
         [](int rows, int) {
             const int height = optsRowFor(rows) - 1;
             auto shown = numberedRows(1, height - 1, 2);
             shown.push_back({optsRowFor(rows), opts_col, "<more>"});
             return shown;
         },
     .key = "k",
     // The rest after that page, paged again.
     .after =
         [](int rows, int) {
             const int height = optsRowFor(rows) - 1;
             const int first = height;
             if (30 - first + 1 <= height) {
                 return numberedRows(first, 30, desc_row);
             }
             auto shown = numberedRows(first, first + height - 1, desc_row);
             shown.push_back({optsRowFor(rows), opts_col, "<more>"});
             return shown;
         }},
};

struct Size {
    int rows;
    int cols;
};

void PrintTo(const Size &s, std::ostream *os) {
    *os << s.rows << "x" << s.cols;
}

// How the terminal reaches its new size: at once, or through a size too
// small to play on, where keys are sent that must be dropped.
struct Route {
    const char *name;
    Size through = {0, 0}; // 0 lines: none
    Size size;             // at last
};

void PrintTo(const Route &r, std::ostream *os) {
    *os << r.name;
}

class ResizeAtWait : public ::testing::TestWithParam<std::tuple<ResizeCase, Route>> {};

TEST_P(ResizeAtWait, repaintsAtNewSizeAndWaitGoesOn) {
    const auto &[c, route] = GetParam();
    const Size size = route.size;
    KemRun run;
    if (!c.script.empty()) {
        writeScript(run, "start", c.script);
    }
    ASSERT_TRUE(startKem(run));
    Term &t = run.term;
    if (c.opening) {
        ASSERT_TRUE(passOpening(run));
    }
    ASSERT_TRUE(runReadSteps(t, c.reach));
    if (route.through.rows > 0) {
        ASSERT_TRUE(resizeWhileWaiting(t, route.through.rows, route.through.cols));
        ASSERT_TRUE(
            runSteps(t, {{"", enlargeRequest(route.through.rows, route.through.cols), {}}}));
        ASSERT_TRUE(sendKeysRead(t, strayKeys(t)));
    }
    ASSERT_TRUE(resizeWhileWaiting(t, size.rows, size.cols));
    const auto repainted = c.repainted(size.rows, size.cols);
    const int menuRow = optsRowFor(size.rows);
    const int chosen = c.highlighted;
    ASSERT_TRUE(waitForScreen(
        t,
        [&](const Term &s) {
            return screenHas(s, repainted) &&
                   (chosen < 0 || (cellBg(s, menuRow + chosen, opts_col) == 2 &&
                                   cellBg(s, menuRow + 1 - chosen, opts_col) != 2));
        },
        "the screen repainted at " + std::to_string(size.rows) + "x" + std::to_string(size.cols)));
    ASSERT_TRUE(waitForKeyWait(t));
    if (!c.fixedScript.empty()) {
        writeScript(run, "start", c.fixedScript);
    }
    if (size.rows == 8 && size.cols == 20) {
        for (int page = 0; page < c.pagesAt8x20; ++page) {
            ASSERT_TRUE(sendKeysRead(t, " "));
        }
    }
    ASSERT_TRUE(sendKeys(t, c.key));
    if (c.after == nullptr) {
        ASSERT_TRUE(waitExit(t));
        EXPECT_EQ(t.exitCode, 0);
        return;
    }
    EXPECT_TRUE(runSteps(t, {{"", c.after(size.rows, size.cols), {}}}));
}

const Route routes[] = {
    {.name = "to30x100", .size = {30, 100}},
    {.name = "to16x40", .size = {16, 40}},
    {.name = "to8x20", .size = {8, 20}},
    {.name = "through3x10to30x100", .through = {3, 10}, .size = {30, 100}},
};

INSTANTIATE_TEST_SUITE_P(Waits, ResizeAtWait,
                         ::testing::Combine(::testing::ValuesIn(resize_cases),
                                            ::testing::ValuesIn(routes)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// A change of size that comes while kem is busy, here running a map a
// thousand times before it can tell that it never waits, is followed too.
TEST(ResizeWhileBusy, isFollowedAtTheNextWait) {
    KemRun run;
    writeScript(run, "start", countingMap(1100));
    ASSERT_TRUE(startKem(run));
    Term &t = run.term;
    ASSERT_TRUE(runReadSteps(t, {{"", {{13, 26, "press any key to continue :)"}}, {}},
                                 {" ", {{opts_row, opts_col, "Enter your name:"}}, {}},
                                 {"Pat\r", {{desc_row, desc_col, "Welcome, Pat!"}}, {}},
                                 {" ", {}, {}}}));
    ASSERT_TRUE(resizeTerm(t, 16, 40));
    EXPECT_TRUE(runSteps(t, {{"",
                              wrapLines({"game/start.kem never waits for a key:",
                                         "it would run again and again without end.",
                                         "Fix the map, then press a key to run it again."},
                                        38),
                              {}}}));
}

class TooSmallAtStart : public ::testing::TestWithParam<std::vector<Size>> {};

TEST_P(TooSmallAtStart, asksToEnlargeIgnoringKeysThenShowsTitle) {
    const auto &sizes = GetParam();
    KemRun run;
    TermOptions options;
    options.rows = sizes.front().rows;
    options.cols = sizes.front().cols;
    writeScript(run, "start", ".go nowhere\n");
    ASSERT_TRUE(startKem(run, options));
    Term &t = run.term;
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (i > 0) {
            ASSERT_TRUE(resizeWhileWaiting(t, sizes[i].rows, sizes[i].cols));
        }
        SCOPED_TRACE(std::to_string(sizes[i].rows) + "x" + std::to_string(sizes[i].cols));
        ASSERT_TRUE(runSteps(t, {{"", enlargeRequest(sizes[i].rows, sizes[i].cols), {}}}));
        ASSERT_TRUE(sendKeysRead(t, strayKeys(t)));
    }
    ASSERT_TRUE(resizeWhileWaiting(t, 24, 80));
    ASSERT_TRUE(
        runSteps(t, {{"", titleAt(24, 80), {}},
                     {" ", {{opts_row, opts_col, "Enter your name:    "}}, {}},
                     {"Pat\r", {{desc_row, desc_col, "Welcome, Pat! "}}, {}},
                     {" ", {{opts_row, opts_col, continue_prompt}}, {}},
                     {" ", {{desc_row, desc_col, missingMapMessage("game/nowhere.kem")}}, {}}}));
    ASSERT_TRUE(sendKeys(t, " "));
    ASSERT_TRUE(waitExit(t));
    EXPECT_EQ(t.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TooSmallAtStart,
                         ::testing::Values(std::vector<Size>{{1, 1}}, std::vector<Size>{{3, 10}},
                                           std::vector<Size>{{7, 80}}, std::vector<Size>{{24, 19}},
                                           std::vector<Size>{{7, 80}, {2, 5}, {24, 19}}),
                         [](const auto &info) {
                             std::string name;
                             for (const Size &s : info.param) {
                                 name += (name.empty() ? "" : "_then_") + std::to_string(s.rows) +
                                         "x" + std::to_string(s.cols);
                             }
                             return name;
                         });

TEST(TooSmallAtStart, smallestUsableSizeGoesStraightToTitle) {
    KemRun run;
    TermOptions options;
    options.rows = 8;
    options.cols = 20;
    ASSERT_TRUE(startKem(run, options));
    Term &t = run.term;
    ASSERT_TRUE(runSteps(t, {{"", {{7, 0, "|" + std::string(18, '_') + "|"}}, {{0, "Please"}}},
                             {" ", {{6, 1, "Enter your name:"}}, {}}}));
}

struct ShrinkCase {
    const char *name;
    Size small; // too small to play on
    Size back;  // a size to play on again
};

void PrintTo(const ShrinkCase &c, std::ostream *os) {
    *os << c.name;
}

class TooSmallInGame : public ::testing::TestWithParam<ShrinkCase> {};

// The menu is the wait whose state a stray key would change unseen: the
// highlight must come back where it was.
TEST_P(TooSmallInGame, asksToEnlargeThenRepaintsTheWait) {
    const ShrinkCase &c = GetParam();
    KemRun run;
    const std::string desc = std::string(70, 'x') + " All is well";
    writeScript(run, "start",
                ".name Hall\n.desc\n" + desc +
                    "\n.dend\n"
                    ".list\n.opt  Stay\n.name Stayed\n.tpo\n.opt  Leave\n.name Left\n.tpo\n"
                    ".opt  Wait\n.name Waited\n.tpo\n.lend\n.win\n");
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    ASSERT_TRUE(runSteps(t, {{"", {{opts_row + 2, opts_col, "  Wait"}}, {}}}));
    ASSERT_TRUE(sendKeysRead(t, t.keys.down));
    ASSERT_TRUE(resizeWhileWaiting(t, c.small.rows, c.small.cols));
    ASSERT_TRUE(runSteps(t, {{"", enlargeRequest(c.small.rows, c.small.cols), {}}}));
    ASSERT_TRUE(sendKeysRead(t, strayKeys(t)));
    ASSERT_TRUE(resizeWhileWaiting(t, c.back.rows, c.back.cols));
    // Back at that size, the panes are as they were made: the menu at
    // column 1, as wide as the description.
    const int menuRow = optsRowFor(c.back.rows);
    const int cols = c.back.cols;
    auto menuBack = [menuRow, cols, &desc](const Term &s) {
        const int col = opts_col;
        auto shown = wrapText(desc, 2, desc_col, cols - 2);
        return screenHas(s, shown) &&
               screenHas(s, {{0, 1, "Hall "},
                             {menuRow, col, "  Stay "},
                             {menuRow + 1, col, "  Leave "},
                             {menuRow + 2, col, "  Wait "}}) &&
               cellBg(s, menuRow + 1, col) == 2 && cellBg(s, menuRow, col) != 2 &&
               cellBg(s, menuRow + 2, col) != 2;
    };
    ASSERT_TRUE(waitForScreen(
        t, [&](const Term &s) { return menuBack(s); }, "the menu back, its second label chosen"));
    ASSERT_TRUE(waitForKeyWait(t));
    EXPECT_TRUE(runSteps(t, {{"\r", {{0, 1, "Left "}}, {}}}));
}

const ShrinkCase shrink_cases[] = {
    {.name = "backTo24x80From1x1", .small = {1, 1}, .back = {24, 80}},
    {.name = "backTo24x80From3x10", .small = {3, 10}, .back = {24, 80}},
    {.name = "backTo24x80From7x80", .small = {7, 80}, .back = {24, 80}},
    {.name = "backTo24x80From24x19", .small = {24, 19}, .back = {24, 80}},
    {.name = "on30x100From7x80", .small = {7, 80}, .back = {30, 100}},
    {.name = "on12x40From3x10", .small = {3, 10}, .back = {12, 40}},
};

INSTANTIATE_TEST_SUITE_P(Sizes, TooSmallInGame, ::testing::ValuesIn(shrink_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Panes, relayoutAfterGrowingTo30x100) {
    KemRun run;
    const std::string name = std::string(98, 'n') + "E"; // shown after a blank: 100 cells
    const std::string longLine = std::string(99, 'x') + std::string(21, 'y');
    std::string desc = ".desc\n" + longLine + "\n";
    for (int row = 4; row <= 22; ++row) {
        desc += "row" + std::to_string(row) + "\n";
    }
    desc += ".dend\n";
    const std::string wideLabel = std::string(97, 'a') + "|Z"; // shown after a blank: 100 cells
    writeScript(run, "start",
                ".list\n.opt  Grow\n.tpo\n.lend\n.name " + name + "\n" + desc + ".list\n.opt " +
                    wideLabel + "\n.tpo\n.opt Beta\n.tpo\n.lend\n.win\n");
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    ASSERT_TRUE(waitForText(t, opts_row, opts_col, "  Grow"));
    ASSERT_TRUE(waitForKeyWait(t));
    pumpTerm(t, 0);
    const size_t mark = t.output.size();
    ASSERT_TRUE(resizeTerm(t, 30, 100));
    // curses hands the new size to the waiting menu as a key, which redraws
    // it; only after that can Return be sure to come second.
    ASSERT_TRUE(waitForOutput(t, mark));
    ASSERT_TRUE(runSteps(t, {{"\r",
                              {
                                  {0, 0, " " + name},                       // name pane 1 x 100
                                  {2, 1, std::string(98, 'x')},             // description 98 wide
                                  {3, 1, "x" + std::string(21, 'y') + " "}, // at column 1
                                  {22, 1, "row22 "},                        // reaching line 22
                                  // Options at 23,1, 98 wide, as before the
                                  // change of size: the label too wide for
                                  // a row goes on on the next, under its
                                  // first character, all of it highlighted.
                                  {23, 0, "  " + std::string(97, 'a')},
                                  {24, 0, "  |Z "},
                                  {25, 0, "  Beta "},
                              },
                              {}}}));
    EXPECT_EQ(cellBg(t, 23, 1), 2);
    EXPECT_EQ(cellBg(t, 24, 2), 2);
    EXPECT_NE(cellBg(t, 23, 0), 2);
    EXPECT_NE(cellBg(t, 25, 1), 2);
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

struct LeftoverCase {
    const char *name;
    bool atMenu; // else at the name prompt, "Ann" typed
    int rows;
    int cols;
};

void PrintTo(const LeftoverCase &c, std::ostream *os) {
    *os << c.name;
}

class ResizeLeavesNothing : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(ResizeLeavesNothing, ofTheOldScreen) {
    const LeftoverCase &c = GetParam();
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
                    menuHint(c.cols, " Hall"),
                    {desc_row + 1, desc_col, "A dusty hall."},
                    {optsRow, opts_col, "  North"},
                    {optsRow + 1, opts_col, "  South"}};
    } else {
        ASSERT_TRUE(runSteps(t, {{"", {{13, 26, "press any key to continue :)"}}, {}},
                                 {" ", {{opts_row, opts_col, "Enter your name:"}}, {}},
                                 {"Ann", {{opts_row, opts_col, "Enter your name: Ann"}}, {}}}));
        expected = {{optsRow, opts_col, "Enter your name: Ann"}};
    }
    ASSERT_TRUE(resizeWhileWaiting(t, c.rows, c.cols));
    ASSERT_TRUE(waitForWholeScreen(t, expected));
}

const LeftoverCase leftover_cases[] = {
    {.name = "namePromptNarrower", .atMenu = false, .rows = 20, .cols = 70},
    {.name = "namePromptWider", .atMenu = false, .rows = 30, .cols = 100},
    {.name = "menuNarrower", .atMenu = true, .rows = 20, .cols = 60},
    {.name = "menuWider", .atMenu = true, .rows = 30, .cols = 100},
    {.name = "menuSmallest", .atMenu = true, .rows = 8, .cols = 20},
};

INSTANTIATE_TEST_SUITE_P(Sizes, ResizeLeavesNothing, ::testing::ValuesIn(leftover_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A description on screen is laid out and paged anew for the new size: the
// part that no longer fits waits behind "<more>", and nothing of it runs on
// beside the menu.
TEST(ResizeRepages, theDescriptionOnScreen) {
    KemRun run;
    writeScript(run, "start",
                ".name Hall\n.desc\n" +
                    taggedDescLines(6, " a line of the description, long enough to wrap") +
                    ".dend\n.list\n.opt  Onward\n.win\n.tpo\n.lend\n");
    ASSERT_TRUE(startKem(run));
    Term &t = run.term;
    ASSERT_TRUE(passOpening(run));
    ASSERT_TRUE(waitForText(t, opts_row, opts_col, "  Onward"));
    ASSERT_TRUE(resizeWhileWaiting(t, 10, 33));
    const int optsRow = optsRowFor(10);
    // 31 columns: after the empty first line every line takes two rows; 7
    // rows above the options pane. While a page waits on "<more>", the top
    // line has no hint: every key turns the page.
    ASSERT_TRUE(waitForWholeScreen(t, {{0, 0, " Hall"},
                                       {2, 1, "L01 a line of the description,"},
                                       {3, 1, "long enough to wrap"},
                                       {4, 1, "L02 a line of the description,"},
                                       {5, 1, "long enough to wrap"},
                                       {6, 1, "L03 a line of the description,"},
                                       {7, 1, "long enough to wrap"},
                                       {optsRow, opts_col, "<more>"}}));
    ASSERT_TRUE(sendKeys(t, " "));
    ASSERT_TRUE(waitForWholeScreen(t, {{0, 0, " Hall"},
                                       menuHint(33, " Hall"),
                                       {1, 1, "L04 a line of the description,"},
                                       {2, 1, "long enough to wrap"},
                                       {3, 1, "L05 a line of the description,"},
                                       {4, 1, "long enough to wrap"},
                                       {5, 1, "L06 a line of the description,"},
                                       {6, 1, "long enough to wrap"},
                                       {optsRow, opts_col, "  Onward"}}));
    // Grown back after pages were turned, the description shows from its
    // first line, whole, as the pane now has room for it.
    ASSERT_TRUE(resizeWhileWaiting(t, 24, 80));
    ASSERT_TRUE(waitForWholeScreen(t, {{0, 0, " Hall"},
                                       menuHint(80, " Hall"),
                                       {2, 1, "L01 a line of the description, long enough to wrap"},
                                       {3, 1, "L02 a line of the description, long enough to wrap"},
                                       {4, 1, "L03 a line of the description, long enough to wrap"},
                                       {5, 1, "L04 a line of the description, long enough to wrap"},
                                       {6, 1, "L05 a line of the description, long enough to wrap"},
                                       {7, 1, "L06 a line of the description, long enough to wrap"},
                                       {opts_row, opts_col, "  Onward"}}));
    ASSERT_TRUE(runSteps(t, {{"\r", {{opts_row, opts_col, "<continue>"}}, {}},
                             {" ", {{1, 1, "Congratulations,"}}, {}}}));
}

// A long menu made taller shows as many options as fit, the highlighted
// one still in view, no row left empty while options hide above.
TEST(ResizeRefills, theMenuGrown) {
    KemRun run;
    std::string script = ".name Hall\n.list\n";
    for (int i = 1; i <= 15; ++i) {
        script += ".opt  Option " + std::to_string(100 + i).substr(1) + "\n.win\n.tpo\n";
    }
    writeScript(run, "start", script + ".lend\n");
    ASSERT_TRUE(startKem(run));
    Term &t = run.term;
    ASSERT_TRUE(passOpening(run));
    ASSERT_TRUE(waitForText(t, opts_row, opts_col, "  Option 01"));
    ASSERT_TRUE(resizeWhileWaiting(t, 10, 30));
    std::string downs;
    for (int i = 1; i < 15; ++i) {
        downs += t.keys.down;
    }
    ASSERT_TRUE(settle(t, downs));
    ASSERT_TRUE(waitForText(t, optsRowFor(10) + 1, opts_col, "  Option 15"));
    ASSERT_TRUE(resizeWhileWaiting(t, 24, 80));
    std::vector<ScreenText> shown;
    for (int i = 10; i <= 15; ++i) {
        shown.push_back({opts_row + i - 10, opts_col, "  Option " + std::to_string(i) + " "});
    }
    shown.push_back({opts_row, 78, "^"});
    ASSERT_TRUE(waitForTexts(t, shown));
    EXPECT_EQ(cellBg(t, opts_row + 5, opts_col), 2) << dumpScreen(t);
    ASSERT_TRUE(runSteps(t, {{"\r", {{opts_row, opts_col, "<continue>"}}, {}}}));
}

} // namespace
