// Bytes of scripts and names that a terminal would take as commands: they
// must show as text and never reach it raw; and names typed in UTF-8.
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

struct TypedCase {
    const char *name;
    std::string lang;
    std::string keys; // "{bs}" for Backspace
    std::string greeting;
    std::vector<std::string> neverWritten = {}; // byte strings absent from kem's output
};

void PrintTo(const TypedCase &c, std::ostream *os) {
    *os << c.name;
}

class TypedName : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedName, isGreetedAsTyped) {
    const TypedCase &c = GetParam();
    KemRun run;
    TermOptions options;
    options.lang = c.lang;
    ASSERT_TRUE(startKem(run, options));
    Term &t = run.term;
    ASSERT_TRUE(runReadSteps(t, {{"", {{13, 26, "press any key to continue :)"}}, {}},
                                 {" ", {{opts_row, opts_col, "Enter your name:"}}, {}},
                                 {c.keys + "\r", {{desc_row, desc_col, c.greeting + " "}}, {}}}));
    for (const auto &raw : c.neverWritten) {
        EXPECT_EQ(t.output.find(raw), std::string::npos)
            << "kem wrote the raw bytes " << ::testing::PrintToString(raw);
    }
}

const TypedCase typed_cases[] = {
    {.name = "backspaceRemovesWholeCharacter",
     .lang = "C.UTF-8",
     .keys = "\xc3\xa9{bs}x",
     .greeting = "Welcome, x!"},
    {.name = "backspaceAfterAscii",
     .lang = "C.UTF-8",
     .keys = "a\xc3\xa9{bs}",
     .greeting = "Welcome, a!"},
    {.name = "backspaceRemovesThreeByteCharacter",
     .lang = "C.UTF-8",
     .keys = "b\xe6\xbc\xa2{bs}y",
     .greeting = "Welcome, by!"},
    {.name = "kept", .lang = "C.UTF-8", .keys = "Zo\xc3\xab", .greeting = "Welcome, Zo\xc3\xab!"},
    // Continuation bytes with no lead byte go one Backspace each.
    {.name = "strayContinuationBytes",
     .lang = "C.UTF-8",
     .keys = "a\xa9\xa9{bs}{bs}b",
     .greeting = "Welcome, ab!"},
    // Not UTF-8: a byte is a character.
    {.name = "bytesInCLocale", .lang = "C", .keys = "\xc3\xa9{bs}{bs}x", .greeting = "Welcome, x!"},
    {.name = "controlKeysShownInCaretForm",
     .lang = "C",
     .keys = "a\x01"
             "b",
     .greeting = "Welcome, a^Ab!",
     .neverWritten = {"a\x01"}},
    // The greeting shows the name as the prompt did, made safe.
    {.name = "c1TypedInUtf8Locale",
     .lang = "C.UTF-8",
     .keys = "a\xc2\x9b"
             "b",
     .greeting = "Welcome, a\xef\xbf\xbd"
                 "b!",
     .neverWritten = {"\xc2\x9b"}},
};

INSTANTIATE_TEST_SUITE_P(Names, TypedName, ::testing::ValuesIn(typed_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
