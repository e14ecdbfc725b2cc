// The name prompt and the greeting: what is typed shows after the prompt
// and is greeted as typed; Backspace, in every form a terminal sends it,
// takes out a whole character; Return or Line Feed ends the name.
#include "kemrun.hpp"

namespace {

TEST(NamePrompt, echoesAtColumn17AndBackspaceErasesItsCharacter) {
    KemRun run;
    ASSERT_TRUE(startKem(run));
    Term &t = run.term;
    ASSERT_TRUE(waitForText(t, 13, 26, "press any key to continue :)"));
    const std::string blankRow(80, ' ');
    ASSERT_TRUE(runSteps(
        t,
        {
            {" ",
             {{opts_row, opts_col, "Enter your name:"},
              {0, 0, blankRow},
              {13, 0, blankRow},
              {23, 0, blankRow}},
             {}},
            {"abcd", {{opts_row, opts_col, "Enter your name: abcd "}}, {}},
            // The name is "ab" now, and so is the prompt, before X.
            {t.keys.backspace + t.keys.backspace + "X",
             {{opts_row, opts_col, "Enter your name: abX  "}},
             {}},
            {"\r", {{desc_row, desc_col, "Welcome, abX!"}, continue_shown}, {{opts_row, "Enter"}}},
        }));
    EXPECT_FALSE(t.cursorVisible);
}

// Line Feed (Ctrl-J) ends the name as it takes an option in a menu.
TEST(NamePrompt, lineFeedEndsTheName) {
    KemRun run;
    ASSERT_TRUE(startKem(run));
    Term &t = run.term;
    ASSERT_TRUE(runSteps(t, {{"", {{13, 26, "press any key to continue :)"}}, {}},
                             {" ", {{opts_row, opts_col, "Enter your name:"}}, {}},
                             {"Ann\n", {{desc_row, desc_col, "Welcome, Ann! "}}, {}}}));
}

struct NameCase {
    const char *name;
    std::string keys;                  // "{bs}" for Backspace, "{up}" for Up
    std::vector<std::string> greeting; // its rows
};

void PrintTo(const NameCase &c, std::ostream *os) {
    *os << c.name;
}

class NameKeys : public ::testing::TestWithParam<std::tuple<const char *, NameCase>> {};

TEST_P(NameKeys, greetTheNameAsTyped) {
    const auto &[termName, c] = GetParam();
    KemRun run;
    TermOptions options;
    options.term = termName;
    ASSERT_TRUE(startKem(run, options));
    Term &t = run.term;
    ASSERT_FALSE(t.keys.backspace.empty());
    ASSERT_TRUE(waitForText(t, 13, 26, "press any key to continue :)"));
    ASSERT_TRUE(sendKeys(t, " "));
    ASSERT_TRUE(waitForText(t, opts_row, opts_col, "Enter your name:"));
    ASSERT_TRUE(sendKeys(t, keyText(t, c.keys) + "\r"));
    std::vector<ScreenText> greeting;
    for (size_t i = 0; i < c.greeting.size(); ++i) {
        greeting.push_back({desc_row + static_cast<int>(i), desc_col, c.greeting[i] + " "});
    }
    EXPECT_TRUE(waitForTexts(t, greeting));
}

const NameCase name_cases[] = {
    {.name = "empty", .keys = "", .greeting = {"Welcome, !"}},
    {.name = "backspaceRemovesLast", .keys = "abc{bs}", .greeting = {"Welcome, ab!"}},
    {.name = "backspaceOnEmptyName", .keys = "{bs}a", .greeting = {"Welcome, a!"}},
    {.name = "longerThanSixteen",
     .keys = "abcdefghijklmnopqrst",
     .greeting = {"Welcome, abcdefghijklmnopqrst!"}},
    // Up has no character: it is no part of a name.
    {.name = "arrowIsIgnored", .keys = "a{up}", .greeting = {"Welcome, a!"}},
};

INSTANTIATE_TEST_SUITE_P(Terms, NameKeys,
                         ::testing::Combine(::testing::Values("xterm-256color", "vt100", "linux"),
                                            ::testing::ValuesIn(name_cases)),
                         [](const auto &info) {
                             return nameTermCase(std::get<0>(info.param),
                                                 std::get<1>(info.param).name);
                         });

// Where the name starts, after "Enter your name: ".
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
    // Control keys are no part of a name: Ctrl-U erases it, Ctrl-W its last
    // word, the others are ignored.
    {.name = "controlKeysIgnored",
     .lang = "C",
     .keys = "a\x01\tb\x1b",
     .greeting = "Welcome, ab!",
     .neverWritten = {"a\x01"}},
    {.name = "ctrlUErasesTheName",
     .lang = "C.UTF-8",
     .keys = "Zo\x15\x17\te",
     .greeting = "Welcome, e!"},
    {.name = "ctrlWErasesTheLastWord",
     .lang = "C.UTF-8",
     .keys = "Ann Lee  \x17"
             "Bo",
     .greeting = "Welcome, Ann Bo!"},
    // A byte above ASCII that the C locale cannot show: in meta notation,
    // never a blank.
    {.name = "utf8BytesInCLocaleInMetaForm",
     .lang = "C",
     .keys = "Zo\xc3\xa9",
     .greeting = "Welcome, ZoM-CM-)!"},
    // A name stops at 64 characters, whatever is pasted.
    {.name = "cappedAt64Characters",
     .lang = "C",
     .keys = std::string(300, 'a'),
     .greeting = "Welcome, " + std::string(64, 'a') + "!"},
    {.name = "cappedAt64Utf8Characters",
     .lang = "C.UTF-8",
     .keys =
         [] {
             std::string keys;
             for (int i = 0; i < 100; ++i) {
                 keys += "\xc3\xa9";
             }
             return keys;
         }(),
     .greeting =
         [] {
             std::string greeting = "Welcome, ";
             for (int i = 0; i < 64; ++i) {
                 greeting += "\xc3\xa9";
             }
             return greeting + "!";
         }()},
    // A C1 control is no part of a name, in UTF-8 as in one byte.
    {.name = "c1TypedInUtf8Locale",
     .lang = "C.UTF-8",
     .keys = "a\xc2\x9b"
             "b",
     .greeting = "Welcome, ab!",
     .neverWritten = {"\xc2\x9b"}},
};

// The cursor shows where the next character of the name goes, and nowhere
// else; a terminal that cannot hide it has it in the lower right corner,
// out of the text.
class Cursor : public ::testing::TestWithParam<const char *> {};

TEST_P(Cursor, showsOnlyWhereTheNameIsTyped) {
    const std::string term = GetParam();
    KemRun run;
    writeScript(run, "start",
                ".name Hall\n.list\n.opt  Stay\n.tpo\n.opt  Leave\n.win\n.tpo\n.lend\n");
    ASSERT_TRUE(startKem(run, {.term = term}));
    Term &t = run.term;
    const bool hides = !capability(term, "civis").empty();
    auto away = [&t, hides] {
        return hides ? !t.cursorVisible : t.cursorRow == t.rows - 1 && t.cursorCol == t.cols - 1;
    };
    auto at = [&t](int col) {
        return t.cursorVisible && t.cursorRow == opts_row && t.cursorCol == col;
    };
    ASSERT_TRUE(waitForText(t, 13, 26, "press any key to continue :)"));
    ASSERT_TRUE(settle(t, ""));
    EXPECT_TRUE(away()) << "title\n" << dumpScreen(t);
    ASSERT_TRUE(settle(t, " "));
    EXPECT_TRUE(at(name_col)) << "empty name\n" << dumpScreen(t);
    ASSERT_TRUE(settle(t, "Ann"));
    EXPECT_TRUE(at(name_col + 3)) << "name typed\n" << dumpScreen(t);
    ASSERT_TRUE(settle(t, "\r"));
    EXPECT_TRUE(away()) << "greeting\n" << dumpScreen(t);
    ASSERT_TRUE(settle(t, " "));
    ASSERT_TRUE(waitForText(t, 0, 1, "Hall"));
    EXPECT_TRUE(away()) << "menu\n" << dumpScreen(t);
}

INSTANTIATE_TEST_SUITE_P(Terms, Cursor,
                         ::testing::Values("xterm-256color", "vt100", "linux", "screen",
                                           "tmux-256color"),
                         [](const auto &info) { return nameTermCase(info.param, "cursor"); });

INSTANTIATE_TEST_SUITE_P(Names, TypedName, ::testing::ValuesIn(typed_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
