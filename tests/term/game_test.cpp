// The game loop, the panes and the option menu of kem as a terminal shows
// them, with small scripts in game/.
#include "kemrun.hpp"

#include <filesystem>
#include <unistd.h>

namespace {

const std::string continue_prompt = "<continue>";

// What every ending looks like: the message alone, then one key ends kem
// with status 0 and the terminal restored.
void expectEnding(KemRun &run, const std::string &message) {
    Term &t = run.term;
    auto shown = wrapText(message, desc_row, desc_col, desc_width);
    ASSERT_TRUE(runSteps(t, {{" ", shown, {{opts_row, continue_prompt}}}}));
    ASSERT_TRUE(sendKeys(t, " "));
    ASSERT_TRUE(waitExit(t));
    EXPECT_EQ(t.exitCode, 0);
    EXPECT_TRUE(t.cursorVisible);
}

// A directory passes a plain check that the path exists, so this case tells whether kem notices
// that it cannot be read as a script. The parent of path must exist already, since
// create_directory makes one level.
void makeDirectory(const std::string &path) {
    std::filesystem::create_directory(path);
}

// The text is written first because the next call clears every permission bit, after which an
// ordinary user could not open the file again. The script itself is valid, so the permissions are
// what makes it unusable.
void makeUnreadableFile(const std::string &path) {
    writeFile(path, ".name Secret\n");
    std::filesystem::permissions(path, std::filesystem::perms::none);
}

struct StartMapCase {
    const char *name;
    void (*make)(const std::string &path); // null: no start map at all
};

// googletest finds this by the type of its argument and prints the name for a failed case, in
// place of the raw bytes of the struct.
void PrintTo(const StartMapCase &c, std::ostream *os) {
    *os << c.name;
}

class UnusableStartMap : public ::testing::TestWithParam<StartMapCase> {};

TEST_P(UnusableStartMap, endsGameWithMessageAndStatus0) {
    const StartMapCase &c = GetParam();
    // Comparing the function pointer picks out the one case that depends on permissions; the other
    // two still run as root. The skip comes before kem is started, so nothing is left to end.
    if (c.make == makeUnreadableFile && geteuid() == 0) {
        GTEST_SKIP() << "root reads files without read permission";
    }
    KemRun run;
    ASSERT_TRUE(startKem(run));
    // The start map is put in place after kem has started but before passOpening takes it on to
    // the game. For the "missing" case nothing is made.
    if (c.make != nullptr) {
        c.make(gamePath(run) + "/start.kem");
    }
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    // The same message is expected for all three cases: an absent map, a directory and an
    // unreadable file are not told apart.
    ASSERT_TRUE(waitForText(t, desc_row, desc_col, missingMapMessage("game/start.kem")));
    ASSERT_TRUE(sendKeys(t, " "));
    ASSERT_TRUE(waitExit(t));
    EXPECT_EQ(t.exitCode, 0);
    EXPECT_TRUE(t.cursorVisible);
}

const StartMapCase start_map_cases[] = {
    {.name = "missing", .make = nullptr},
    {.name = "directory", .make = makeDirectory},
    {.name = "noReadPermission", .make = makeUnreadableFile},
};

INSTANTIATE_TEST_SUITE_P(Kinds, UnusableStartMap, ::testing::ValuesIn(start_map_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(GameLoop, goShowsContinueOverLastDescriptionThenNextMap) {
    KemRun run;
    writeScript(run, "start", ".name Hall\n.desc\nHall text\n.dend\n.go cellar\n");
    writeScript(run, "cellar", ".desc\nCellar text\n.dend\n.go nowhere\n");
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    ASSERT_TRUE(runSteps(
        t,
        {
            {"",
             {{0, 1, "Hall"}, {2, desc_col, "Hall text"}, {opts_row, opts_col, continue_prompt}},
             {}},
            {" ",
             {{0, 1, "Hall"}, {2, desc_col, "Cellar text"}, {opts_row, opts_col, continue_prompt}},
             {}},
            {" ", {{desc_row, desc_col, missingMapMessage("game/nowhere.kem")}}, {{2, "Cellar"}}},
        }));
    ASSERT_TRUE(sendKeys(t, " "));
    ASSERT_TRUE(waitExit(t));
    EXPECT_EQ(t.exitCode, 0);
}

struct EndingCase {
    const char *name;
    const char *directive;
    // A pointer, followed when the test runs, so this table does not need the string to be built
    // before it.
    const std::string *message; // shown for the ending
};

void PrintTo(const EndingCase &c, std::ostream *os) {
    *os << c.name;
}

class Ending : public ::testing::TestWithParam<EndingCase> {};

// The .go start after the directive is there to catch an ending that does not end: kem would then
// run the map again and show "Last words" where the message is expected. The step with no keys
// checks the prompt that expectEnding answers with its first space.
TEST_P(Ending, continueThenMessageThenOneMoreKey) {
    KemRun run;
    writeScript(run, "start",
                std::string(".desc\nLast words\n.dend\n") + GetParam().directive + "\n.go start\n");
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    ASSERT_TRUE(
        runSteps(run.term,
                 {{"", {{2, desc_col, "Last words"}, {opts_row, opts_col, continue_prompt}}, {}}}));
    expectEnding(run, *GetParam().message);
}

const EndingCase ending_cases[] = {
    {.name = "die", .directive = ".die", .message = &death_message},
    {.name = "win", .directive = ".win", .message = &victory_message},
};

INSTANTIATE_TEST_SUITE_P(Kinds, Ending, ::testing::ValuesIn(ending_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The file is rewritten while kem waits in the menu, so the first version has already been run.
// Return takes the option, whose .exit leaves the map, and the next run must show the new name and
// text. A copy kept from the first run would bring the menu back under "One". The blank in "Two "
// checks that the name ends there.
TEST(GameLoop, mapRunAgainAfterExitSeesEditOfItsFile) {
    KemRun run;
    writeScript(run, "start", ".name One\n.list\n.opt  Again\n.exit\n.tpo\n.lend\n");
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    ASSERT_TRUE(runSteps(t, {{"", {{0, 1, "One"}, {opts_row, opts_col, "  Again"}}, {}}}));
    writeScript(run, "start", ".name Two\n.desc\nEdited\n.dend\n.win\n");
    ASSERT_TRUE(runSteps(
        t, {{"\r",
             {{0, 1, "Two "}, {2, desc_col, "Edited"}, {opts_row, opts_col, continue_prompt}},
             {}}}));
    expectEnding(run, victory_message);
}

struct PacingCase {
    const char *name;
    // Map names, without the .kem ending, each with the text of its script; all are written before
    // kem starts.
    std::vector<std::pair<std::string, std::string>> maps;
    std::vector<Step> steps; // after the opening
};

void PrintTo(const PacingCase &c, std::ostream *os) {
    *os << c.name;
}

class Pacing : public ::testing::TestWithParam<PacingCase> {};

// A prompt in the wrong place shows up as a description that does not come. With .name N before
// One, Two and Three, the first wait is expected at Two; a prompt already at One would keep Two
// off the screen and fail the first step. Two names in a row are expected to give no more than one
// does. The last step of each case stops at the prompt of .win; the ending itself is left to the
// Ending tests.
TEST_P(Pacing, continuePromptComesWhereExpected) {
    KemRun run;
    for (const auto &[map, text] : GetParam().maps) {
        writeScript(run, map, text);
    }
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    ASSERT_TRUE(runSteps(run.term, GetParam().steps));
}

// Built from continue_prompt and copied into pacing_cases, so it has to stand between them:
// objects at namespace scope in one file are built in the order they are defined.
const ScreenText prompt_shown{opts_row, opts_col, continue_prompt};

// The added blank checks that the text ends there, so that "One" does not match the start of a
// longer word or leave the tail of an older text unnoticed.
ScreenText expectDesc(const std::string &text) {
    return {2, desc_col, text + " "};
}

// Unlike the checks of "Hall" at column 1, this one starts at column 0 and so covers the blank on
// each side of the name.
ScreenText expectName(const std::string &text) {
    return {0, 0, " " + text + " "};
}

// Every script ends in .win, whose own prompt shows that nothing waits any
// more; a prompt the program should not show would stop it short of that.
const PacingCase pacing_cases[] = {
    {.name = "twoDescriptions",
     .maps = {{"start", ".desc\nOne\n.dend\n.desc\nTwo\n.dend\n.win\n"}},
     .steps = {{"", {expectDesc("One"), prompt_shown}, {}},
               {" ", {expectDesc("Two"), prompt_shown}, {}}}},
    {.name = "nameBetweenDescriptions",
     .maps = {{"start", ".desc\nOne\n.dend\n.name N\n.desc\nTwo\n.dend\n.win\n"}},
     .steps = {{"", {expectName("N"), expectDesc("Two"), prompt_shown}, {}}}},
    {.name = "nameThenThreeDescriptions",
     .maps = {{"start",
               ".name N\n.desc\nOne\n.dend\n.desc\nTwo\n.dend\n.desc\nThree\n.dend\n.win\n"}},
     .steps = {{"", {expectName("N"), expectDesc("Two"), prompt_shown}, {}},
               {" ", {expectDesc("Three"), prompt_shown}, {}}}},
    {.name = "twoNamesAfterDescription",
     .maps = {{"start", ".desc\nZero\n.dend\n.name A\n.name B\n"
                        ".desc\nOne\n.dend\n.desc\nTwo\n.dend\n.desc\nThree\n.dend\n.win\n"}},
     .steps = {{"", {expectName("B"), expectDesc("Two"), prompt_shown}, {}},
               {" ", {expectDesc("Three"), prompt_shown}, {}}}},
    // The game loop's own prompt leaves the count alone, so the description
    // after the jump waits once more; the menu makes the two waits tell apart.
    {.name = "countCarriesOverToNextMap",
     .maps = {{"start", ".desc\nOne\n.dend\n.go next\n"},
              {"next", ".list\n.opt  Onward\n.tpo\n.lend\n.desc\nTwo\n.dend\n.win\n"}},
     .steps = {{"", {expectDesc("One"), prompt_shown}, {}},
               {" ", {expectDesc("One"), {opts_row, opts_col, "  Onward"}}, {}},
               {"\r", {expectDesc("One"), prompt_shown}, {}},
               {" ", {expectDesc("Two"), prompt_shown}, {}}}},
};

INSTANTIATE_TEST_SUITE_P(Scripts, Pacing, ::testing::ValuesIn(pacing_cases),
                         [](const auto &info) { return std::string(info.param.name); });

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

// The labels as the screen shows them: the blank after .opt is part of the label, so ".opt First"
// gives " First". They must stay in the order of the options in short_menu_script.
const char *const short_menu_labels[] = {" First", " Second", " Third"};

// Each option shows a text of its own, so the description after the choice tells which one was
// taken. The .win after the list then holds that text on the screen at its prompt.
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
        // Counted in cells, so exactly the label is checked: " First" covers 6 columns from
        // opts_col, " Second" 7.
        const int n = cellCount(short_menu_labels[i]);
        for (int col = opts_col; col < opts_col + n; ++col) {
            const bool green = cellBg(t, row, col) == 2 && cellFg(t, row, col) == 0;
            // The first test wants black on green on the chosen label and not on the others. It
            // would let an unchosen cell with background 2 and foreground 7 pass, because green is
            // false there as wanted; the second test refuses background 2 on an unchosen label
            // whatever its foreground.
            if (green != (i == chosen) || (i != chosen && cellBg(t, row, col) == 2)) {
                return false;
            }
        }
    }
    return true;
}

class Menu : public ::testing::TestWithParam<std::tuple<const char *, ShortMenuCase>> {};

// Each move is checked by where the highlight lands, and the choice by the description it brings
// up. On vt100 the moves go out without a check in between, so there the final text alone proves
// them: in downClampsAtLast, three Downs from label 0 must still choose "Chose third".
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
    // Labels and highlight are tested on the same screen, so a half drawn menu keeps the wait
    // going. Without colours this waits for the labels alone, whatever number is passed.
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
        // The six cells of " First", the label highlighted at the start, must not look green on a
        // terminal that has no colours.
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
        t, {{c.choose, {{0, 1, "Menu"}, {2, desc_col, chosenText[c.chosen]}, prompt_shown}, {}}}));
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
     .moves = {{'v', 1}, {'x', 1}, {'#', 1}, {' ', 1}},
     .choose = "\r",
     .chosen = 1},
};

// Every case runs on every terminal, 3 times 5 tests.
INSTANTIATE_TEST_SUITE_P(Terms, Menu,
                         ::testing::Combine(::testing::Values("xterm-256color", "vt100", "linux"),
                                            ::testing::ValuesIn(short_menu_cases)),
                         [](const auto &info) {
                             // A googletest name may hold only letters, digits and underscores,
                             // which "xterm-256color" does not keep to, so the two parts go
                             // through nameTermCase.
                             return nameTermCase(std::get<0>(info.param),
                                                 std::get<1>(info.param).name);
                         });

// The name, the long description and the second menu come after the first menu in the script, so
// they are laid out once the terminal has grown. The texts are sized to fill the new panes to the
// cell; a pane still measured for 80 columns would wrap or cut them elsewhere.
TEST(Panes, relayoutAfterGrowingTo30x100) {
    KemRun run;
    const std::string name = std::string(98, 'n') + "E"; // shown after a blank: 100 cells
    const std::string longLine = std::string(99, 'x') + std::string(21, 'y');
    std::string desc = ".desc\n" + longLine + "\n";
    for (int row = 4; row <= 22; ++row) {
        desc += "row" + std::to_string(row) + "\n";
    }
    desc += ".dend\n";
    // With its leading blank the label puts "|" in column 98 and "Z" in column 99. Both must be
    // blank on the screen, so a cut that comes even one cell too late is seen.
    const std::string wideLabel = std::string(97, 'a') + "|Z"; // shown after a blank: 100 cells
    writeScript(run, "start",
                ".list\n.opt  Grow\n.tpo\n.lend\n.name " + name + "\n" + desc + ".list\n.opt " +
                    wideLabel + "\n.tpo\n.opt Beta\n.tpo\n.lend\n.win\n");
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    ASSERT_TRUE(waitForText(t, opts_row, opts_col, "  Grow"));
    ASSERT_TRUE(waitForKeyWait(t));
    // Output still on its way is taken in before the mark is set, so that what arrives past the
    // mark comes from the resize and not from the first drawing of the menu.
    pumpTerm(t, 0);
    const size_t mark = t.output.size();
    ASSERT_TRUE(resizeTerm(t, 30, 100));
    // curses hands the new size to the waiting menu as a key, which redraws
    // it; only after that can Return be sure to come second.
    ASSERT_TRUE(waitForOutput(t, mark));
    ASSERT_TRUE(runSteps(t, {{"\r",
                              {
                                  {0, 0, " " + name},                 // name pane 1 x 100
                                  {2, 1, std::string(99, 'x')},       // description 99 wide
                                  {3, 1, std::string(21, 'y') + " "}, // at column 1
                                  {22, 1, "row22 "},                  // reaching line 22
                                  // Options at 23,0, 99 wide: a label that would
                                  // wrap gives every label one line, cut short
                                  // of the last column, which holds the marks.
                                  {23, 0, " " + std::string(97, 'a') + "  "},
                                  {24, 0, " Beta "},
                              },
                              {}}}));
    // The new menu starts with its first label highlighted, from column 0 on, and "Beta" below it
    // plain.
    EXPECT_EQ(cellBg(t, 23, 0), 2);
    EXPECT_NE(cellBg(t, 24, 0), 2);
}

// Text handed to a printf-like call as its format would lose these signs or crash on %s and %n.
// The script puts them in each place where its text reaches the screen: name, description, option
// label and, through .go, the file name in the missing map message.
TEST(Text, perCentSignsShownLiterally) {
    KemRun run;
    writeScript(run, "start",
                ".name 100%d sure\n.desc\n50%s off%n\n.dend\n"
                ".list\n.opt Pay 5%n\n.go a%sb\n.tpo\n.lend\n");
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    ASSERT_TRUE(
        runSteps(t, {
                        {"",
                         {{0, 0, " 100%d sure "},
                          {2, desc_col, "50%s off%n "},
                          {opts_row, opts_col, " Pay 5%n "}},
                         {}},
                        {"\r", {prompt_shown}, {}},
                        {" ", {{desc_row, desc_col, missingMapMessage("game/a%sb.kem")}}, {}},
                    }));
    ASSERT_TRUE(sendKeys(t, " "));
    ASSERT_TRUE(waitExit(t));
    EXPECT_EQ(t.exitCode, 0);
}

// Bytes and cells differ here: "Café über" is 11 bytes but 9 cells. The blank expected after each
// text therefore also checks that it takes up the right number of cells. The name typed at the
// opening has a two-byte letter too, so input is covered as well as output.
TEST(Text, utf8ScriptShowsIntactUnderUtf8Locale) {
    KemRun run;
    writeScript(run, "start",
                ".name Café über\n.desc\nGrüße aus Köln – 5 €\n.dend\n"
                ".list\n.opt Ähre\n.tpo\n.opt Öl\n.tpo\n.lend\n");
    TermOptions options;
    options.lang = "C.UTF-8";
    ASSERT_TRUE(startKem(run, options));
    ASSERT_TRUE(passOpening(run, "Zoë"));
    EXPECT_TRUE(waitForTexts(run.term, {{0, 0, " Café über "},
                                        {2, desc_col, "Grüße aus Köln – 5 € "},
                                        {opts_row, opts_col, " Ähre "},
                                        {opts_row + 1, opts_col, " Öl "}}));
}

} // namespace
