// The harness against a curses program of its own (termprobe): if these
// fail, a failing test of kem says nothing about kem.
#include "vtterm.hpp"

#include <filesystem>

namespace {

// Members are destroyed in reverse order, so term goes first, while the directory its program was
// started in still exists.
struct ProbeRun {
    TempDir dir;
    Term term;
};

::testing::AssertionResult startProbe(ProbeRun &run, TermOptions options = {}) {
    // Program and directory are set here whatever the caller passed; the other options are kept.
    // The game directory is made before the start because the probe reports on it, as "game=1".
    options.program = TERMPROBE_BINARY;
    options.dir = run.dir.path;
    std::filesystem::create_directory(run.dir.path + "/game");
    return startTerm(run.term, options);
}

// The line the probe shows for a key, such as "key 410 size 30x100". The default size is that of a
// terminal started without rows or columns of its own.
std::string keyLine(int code, int rows = 24, int cols = 80) {
    return "key " + std::to_string(code) + " size " + std::to_string(rows) + "x" +
           std::to_string(cols);
}

// LINES and COLUMNS would override the real size in curses, so both are expected as "-", even if
// the shell running the tests has them set. An odd size, 20x60, shows that the options reach the
// program.
TEST(Harness, startsInCleanEnvironmentOfGivenSize) {
    ProbeRun run;
    TermOptions options;
    options.rows = 20;
    options.cols = 60;
    options.args = {"hello"};
    ASSERT_TRUE(startProbe(run, options));
    EXPECT_TRUE(waitForTexts(run.term, {{0, 0, "probe 20x60"},
                                        {1, 0, "term=xterm-256color lang=C lines=- columns=-"},
                                        {2, 0, "arg=hello game=1"}}));
    EXPECT_FALSE(run.term.cursorVisible);
}

TEST(Harness, runToLastCellStaysOnItsRow) {
    ProbeRun run;
    ASSERT_TRUE(startProbe(run));
    EXPECT_TRUE(
        waitForTexts(run.term, {{23, 0, "|" + std::string(78, '_') + "|"}, {0, 0, "probe 24x80"}}));
}

// ESC [ n b repeats the last printed character n more times, so "ab" with 3 becomes "abbbb", and
// without a number it repeats once. A repeat may be split between chunks, takes a whole UTF-8
// character, and looks past a title sequence to the "a" before it. ESC [ ? 7 b is a different
// sequence and must pass unchanged.
TEST(Harness, expandsRepeatBeforeTheTerminalSeesIt) {
    struct Case {
        std::vector<std::string> chunks; // as they come from the program
        std::string fed;                 // to the terminal, the repeats expanded
    };
    const Case cases[] = {
        {.chunks = {"ab\x1b[3b"}, .fed = "abbbb"},
        {.chunks = {"a\x1b[b"}, .fed = "aa"},
        {.chunks = {"x\x1b[", "2", "bY"}, .fed = "xxxY"},
        {.chunks = {"\xc3\xa9\x1b[2b"}, .fed = "\xc3\xa9\xc3\xa9\xc3\xa9"},
        {.chunks = {"a\x1b[?7b\x1b[2J\x1b(B"}, .fed = "a\x1b[?7b\x1b[2J\x1b(B"},
        {.chunks = {"a\x1b]0;t\x07", "\x1b[1b"},
         .fed = "a\x1b]0;t\x07"
                "a"},
    };
    for (const auto &c : cases) {
        // One expander serves all chunks of a case, since it must remember the last character and
        // a sequence that is not finished; each case starts with a new one.
        RepExpander rep;
        std::string fed;
        for (const auto &chunk : c.chunks) {
            fed += expandRep(rep, chunk);
        }
        EXPECT_EQ(fed, c.fed);
    }
}

TEST(Harness, readsPaletteColours) {
    ProbeRun run;
    ASSERT_TRUE(startProbe(run));
    ASSERT_TRUE(waitForText(run.term, 3, 0, "green"));
    // The five columns of "green": black, colour 0, on green, colour 2. Column 5 is checked below
    // to show that the colour stops with the word.
    for (int col = 0; col < 5; ++col) {
        EXPECT_EQ(cellFg(run.term, 3, col), 0) << "column " << col;
        EXPECT_EQ(cellBg(run.term, 3, col), 2) << "column " << col;
    }
    // Without default colours curses paints plain cells white on black.
    EXPECT_NE(cellBg(run.term, 3, 5), 2);
    EXPECT_NE(cellBg(run.term, 0, 0), 2);
}

TEST(Harness, terminalWithoutColoursShowsNone) {
    ProbeRun run;
    TermOptions options;
    options.term = "vt100";
    ASSERT_TRUE(startProbe(run, options));
    ASSERT_TRUE(waitForText(run.term, 3, 0, "green"));
    // The wait above has already found the word, so this compares a cell that was really drawn.
    EXPECT_EQ(cellBg(run.term, 3, 0), color_default);
}

class HarnessKeys : public ::testing::TestWithParam<const char *> {};

// Return and line feed must come through as 13 and 10, which shows that nothing turns one into the
// other. Each case has another code than the one before it, so the wait cannot be satisfied by the
// line of the previous key.
TEST_P(HarnessKeys, arriveAsCursesKeyCodes) {
    ProbeRun run;
    TermOptions options;
    options.term = GetParam();
    ASSERT_TRUE(startProbe(run, options));
    Term &t = run.term;
    ASSERT_TRUE(waitForText(t, 0, 0, "probe 24x80"));
    struct KeyCase {
        std::string keys;
        int code; // the probe reports, as curses gives it
    };
    const KeyCase cases[] = {
        {.keys = "\r", .code = 13},       {.keys = "\n", .code = 10},
        {.keys = t.keys.up, .code = 259}, {.keys = t.keys.down, .code = 258},
        {.keys = "a", .code = 'a'},       {.keys = t.keys.backspace, .code = 263},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("key code " + std::to_string(c.code));
        // An empty string would send nothing, and the failure would look like a lost key.
        ASSERT_FALSE(c.keys.empty());
        ASSERT_TRUE(sendKeys(t, c.keys));
        ASSERT_TRUE(waitForText(t, 4, 0, keyLine(c.code)));
    }
}

INSTANTIATE_TEST_SUITE_P(Terms, HarnessKeys, ::testing::Values("xterm-256color", "vt100", "linux"));

// With the keypad on, as curses uses it, xterm and vt100 send ESC O for the arrows, and linux
// sends ESC [.
TEST(Harness, keysFollowTerminfo) {
    EXPECT_EQ(readTermKeys("xterm-256color").backspace, "\x7f");
    EXPECT_EQ(readTermKeys("xterm-256color").up, "\x1bOA");
    EXPECT_EQ(readTermKeys("vt100").backspace, "\b");
    EXPECT_EQ(readTermKeys("vt100").down, "\x1bOB");
    EXPECT_EQ(readTermKeys("linux").up, "\x1b[A");
}

TEST(Harness, resizeReachesProgram) {
    ProbeRun run;
    ASSERT_TRUE(startProbe(run));
    Term &t = run.term;
    ASSERT_TRUE(waitForText(t, 0, 0, "probe 24x80"));
    // The probe must be waiting for a key before the resize, so that the new size reaches it as
    // one.
    ASSERT_TRUE(waitForKeyWait(t));
    ASSERT_TRUE(resizeTerm(t, 30, 100));
    // curses reports a new size as a key of its own.
    ASSERT_TRUE(waitForText(t, 4, 0, keyLine(410, 30, 100)));
    ASSERT_TRUE(sendKeys(t, "b"));
    ASSERT_TRUE(waitForText(t, 4, 0, keyLine('b', 30, 100)));
    EXPECT_EQ(t.rows, 30);
    // Row 29 is the last of the 30, and its 100 cells show that the harness's own screen grew too.
    EXPECT_EQ(screenText(t, 29).size(), 100u);
}

TEST(Harness, exitStatusAndStandardError) {
    ProbeRun run;
    ASSERT_TRUE(startProbe(run));
    Term &t = run.term;
    ASSERT_TRUE(waitForText(t, 0, 0, "probe"));
    ASSERT_TRUE(sendKeys(t, "q"));
    ASSERT_TRUE(waitExit(t));
    // A status other than 0 or 1 can hardly come from anything but the probe itself.
    EXPECT_EQ(t.exitCode, 3);
    EXPECT_EQ(t.errText, "probe done\n");
    EXPECT_TRUE(t.cursorVisible);
    EXPECT_FALSE(t.output.empty());
}

TEST(Harness, failedWaitShowsScreen) {
    ProbeRun run;
    ASSERT_TRUE(startProbe(run));
    Term &t = run.term;
    ASSERT_TRUE(waitForText(t, 0, 0, "probe"));
    // A condition that cannot come true forces the timeout, cut to 50 ms. The message must then
    // hold the screen, each row led by its number.
    auto r = waitForScreen(
        t, [](const Term &) { return false; }, "nothing", std::chrono::milliseconds(50));
    EXPECT_FALSE(r);
    EXPECT_NE(std::string(r.message()).find(" 0 |probe 24x80"), std::string::npos) << r.message();
}

TEST(Harness, waitStopsWhenProgramEnds) {
    ProbeRun run;
    ASSERT_TRUE(startProbe(run));
    Term &t = run.term;
    ASSERT_TRUE(waitForText(t, 0, 0, "probe"));
    ASSERT_TRUE(sendKeys(t, "q"));
    // The text cannot appear after "q", so the wait must end because the program did, and say so
    // with its status.
    auto r = waitForText(t, 5, 0, "never shown");
    EXPECT_FALSE(r);
    EXPECT_NE(std::string(r.message()).find("program exited with status 3"), std::string::npos)
        << r.message();
}

// The failure must come from startTerm itself, not from a later wait.
TEST(Harness, missingProgramIsReported) {
    Term t;
    TermOptions options;
    options.program = "/nonexistent/kem";
    EXPECT_FALSE(startTerm(t, options));
}

} // namespace
