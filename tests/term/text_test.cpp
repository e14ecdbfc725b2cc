// Script text as the player reads it: per cent signs as written, UTF-8
// intact, bytes that a terminal would take as commands shown as text, never
// reaching it raw; and lines broken between words.
#include "kemrun.hpp"

namespace {

const std::string replacement = "\xef\xbf\xbd"; // U+FFFD

struct ControlCase {
    const char *name;
    std::string lang;
    std::string script;                    // game/start.kem
    std::vector<ScreenText> shown;         // once the script waits at its menu
    std::vector<std::string> neverWritten; // byte strings absent from kem's output
};

void PrintTo(const ControlCase &c, std::ostream *os) {
    *os << c.name;
}

// Each raw sequence has a letter on either side, which curses never writes
// next to it of its own accord.
const std::string c0_script = ".name N\x1b[2JX\x1b]0;pwned\x07Y\n"
                              ".desc\nBefore\np\rq x\by DEL\x7f bell\x07\n\x1b[Hafter\n.dend\n"
                              ".list\n.opt L\x1b[31mred\x1b[0m\n.tpo\n.lend\n";

const std::vector<ScreenText> c0_shown = {
    {0, 0, " N^[[2JX^[]0;pwned^GY "},          {2, desc_col, "Before "},
    {3, desc_col, "p^Mq x^Hy DEL^? bell^G "},  {4, desc_col, "^[[Hafter "},
    {opts_row, opts_col, " L^[[31mred^[[0m "},
};

const std::vector<std::string> c0_raw = {"\x1b[2JX", "\x1b]0;",  "p\rq",        "x\by",
                                         "DEL\x7f",  "bell\x07", "\x1b[Hafter", "L\x1b[31m"};

const ControlCase control_cases[] = {
    {.name = "c0AndDelInCLocale",
     .lang = "C",
     .script = c0_script,
     .shown = c0_shown,
     .neverWritten = c0_raw},
    {.name = "c0AndDelInUtf8Locale",
     .lang = "C.UTF-8",
     .script = c0_script,
     .shown = c0_shown,
     .neverWritten = c0_raw},
    // U+009B is the one-byte CSI of eight-bit terminals; malformed bytes,
    // and a character cut short, each show as U+FFFD; good ones stay.
    {.name = "c1AndMalformedInUtf8Locale",
     .lang = "C.UTF-8",
     .script =
         ".name n\xc2\x9b[2Jm\n"
         ".desc\nBefore\nc1:\xc2\x9b[2J|bad:\xff\xfe|cut:\xe6\xbc|ok:\xc3\xa9\xe6\xbc\xa2|\n.dend\n"
         ".list\n.opt l\xc2\x9b[31mk\n.tpo\n.lend\n",
     .shown = {{0, 0, " n" + replacement + "[2Jm "},
               {2, desc_col, "Before "},
               {3, desc_col,
                "c1:" + replacement + "[2J|bad:" + replacement + replacement +
                    "|cut:" + replacement + replacement + "|ok:\xc3\xa9"},
               {opts_row, opts_col, " l" + replacement + "[31mk "}},
     .neverWritten = {"\xc2\x9b", "\xff", "\xfe", "\xe6\xbc|"}},
    // Not UTF-8: the byte itself must not reach the terminal either.
    {.name = "c1ByteInCLocale",
     .lang = "C",
     .script = ".name n\x9b[2Jm\n.desc\nBefore\nc1:\x9b[2J|\n.dend\n.list\n.opt "
               "l\x9b[31mk\n.tpo\n.lend\n",
     .shown =
         {{0, 0, " n"}, {2, desc_col, "Before "}, {3, desc_col, "c1:"}, {opts_row, opts_col, " l"}},
     .neverWritten = {"\x9b"}},
};

class ControlBytes : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlBytes, showAsTextAndNeverReachTheTerminal) {
    const ControlCase &c = GetParam();
    KemRun run;
    writeScript(run, "start", c.script);
    TermOptions options;
    options.lang = c.lang;
    ASSERT_TRUE(startKem(run, options));
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    // Had a sequence worked, the screen would be cleared or written over.
    ASSERT_TRUE(runSteps(t, {{"", c.shown, {}}}));
    ASSERT_TRUE(waitForKeyWait(t));
    pumpTerm(t, 0);
    for (const auto &raw : c.neverWritten) {
        EXPECT_EQ(t.output.find(raw), std::string::npos)
            << "kem wrote the raw bytes " << ::testing::PrintToString(raw);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ControlBytes, ::testing::ValuesIn(control_cases),
                         [](const auto &info) { return std::string(info.param.name); });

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
                        {"\r", {continue_shown}, {}},
                        {" ", {{desc_row, desc_col, missingMapMessage("game/a%sb.kem")}}, {}},
                    }));
    ASSERT_TRUE(sendKeys(t, " "));
    ASSERT_TRUE(waitExit(t));
    EXPECT_EQ(t.exitCode, 0);
}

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

} // namespace
