// kem-check lint where a game cannot be written out as one of tests/lint's
// (maps too large for lint to play every way, generated layouts and depths)
// and what no finding line shows: options, exit statuses, --json's fields.
// What each finding claims kem does is shown by playing the same game with
// kem-play.
#include "check_run.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A menu that ends the game, so that a fixture's map waits somewhere.
const std::string win_menu = ".list\n.opt Win\n.win\n.tpo\n.lend\n";

// One row of the table below: a small game, what lint must report on it and what kem-play must
// then print. Rows fill it with designated initialisers, which C++ wants in the order of
// declaration, so moving a field here means moving it in the rows too. A field a row leaves out is
// empty: no findings means lint must be silent and exit with 0, no choices means the game is
// played without input, and empty shows or hides check nothing.
struct LintCase {
    // Doubles as the test's name once nameCase has replaced blanks and punctuation, so two rows
    // must still differ after that. It is read up to its terminating zero and must not be null.
    const char *name;
    // Maps are named without .kem and play begins at start. A name may hold a slash, as sub/room
    // does; the test makes the folder for it.
    std::vector<Map> maps;
    // Every finding, in order, as "FILE:LINE:COL SEVERITY CHECK".
    std::vector<std::string> findings;
    // The claim played through kem-play: the choices, what its plain output
    // shows and does not show, and its last line.
    std::string choices;
    // Each text is looked for anywhere in the whole output and on its own, so the order of the
    // entries is not checked. Where order matters, one entry spans the lines: "You look.\n== Hall
    // ==\n" passes only if the title comes straight after the text.
    std::vector<std::string> shows;
    // Must be absent from the whole output, and that includes the messages and the end line. The
    // search minds case: "Cellar" can be asked for as hidden although a map is called cellar. A
    // text that also occurs in a map's name or in another label would fail for the wrong reason.
    std::vector<std::string> hides;
    // Compared whole with the last line, blanks included. In "-- end: missing, map cellar  --" the
    // first of the two blanks belongs to the map's name, which ended in one, and the second is
    // part of the frame.
    std::string end;
};

// A map of 8.4 MB that kem reads and never acts on: large enough that lint
// cannot play every way of a game that may reach it.
const std::string large_notes = [] {
    std::string text;
    for (int i = 0; i < 400000; i++) {
        text += "A note no one reads.\n";
    }
    return text;
}();

const std::string set_then_room = ".list\n.opt Go\n.set a 1\n.go room\n.tpo\n.lend\n";
const std::string room_if_set = ".if a\n.list\n.opt Win\n.win\n.tpo\n.lend\n.fi\n";

const LintCase lint_cases[] = {
    {
        // No way reaches the large map, so play still settles every way
        // and the script's guess (stuck when !a) is not claimed.
        .name = "a large map no way reaches shrinks no budget",
        .maps = {{"start", set_then_room}, {"room", room_if_set}, {"notes", large_notes}},
        .findings = {"game/notes.kem:1:1 warning unreachable"},
        .choices = "1\n1\n",
        .shows = {"1) Win"},
        .end = "-- end: win, map room --",
    },
    {
        // A way reaches it: play cannot settle every way, and what the
        // script suggests is only a note.
        .name = "what play cannot settle is no error",
        .maps = {{"start", ".list\n.opt Go\n.set a 1\n.go room\n.tpo\n.opt Notes\n.go "
                           "notes\n.tpo\n.lend\n"},
                 {"room", room_if_set},
                 {"notes", ".list\n.opt Back\n.go start\n.tpo\n.lend\n" + large_notes}},
        .findings = {"game/room.kem:7:1 note stuck"},
        .choices = "1\n1\n",
        .shows = {"1) Win"},
        .end = "-- end: win, map room --",
    },
    {
        // A CR before the newline hides .dend: the description goes on to
        // the next .dend and the .name and .desc inside it are text, so no
        // description replaces another, verified or not.
        .name = "a description that a CR keeps open is replaced by none",
        .maps = {{"start", ".name Hall\n.list\n.opt Leave\n.desc\nYou go.\n.dend\r\n.name "
                           "N\n.desc\nTwo\n.dend\n.tpo\n.opt Notes\n.go notes\n.tpo\n.lend\n"},
                 {"notes", ".list\n.opt Back\n.go start\n.tpo\n.lend\n" + large_notes}},
        .findings = {"game/start.kem:6:6 warning crlf", "game/start.kem:7:1 warning no-effect",
                     "game/start.kem:8:1 warning no-effect"},
        .choices = "1\n",
        .shows = {"You go.\n.dend^M\n.name N\n.desc\nTwo\n"},
        .end = "-- end: input, map start --",
    },
};

// googletest looks this up through the type of its argument, so it has to stay in the namespace of
// LintCase. With it a failing row is reported by its name; without it the report would show the
// raw bytes of the struct.
void PrintTo(const LintCase &c, std::ostream *out) {
    *out << c.name;
}

// Holds no state of its own: each row makes its folder inside the test body, so rows can run alone
// or in any order. It exists to tie TEST_P to the INSTANTIATE_TEST_SUITE_P line below, which must
// use the same name.
class Lint : public testing::TestWithParam<LintCase> {};

TEST_P(Lint, FindsTheFaultThatKemPlays) {
    const LintCase &c = GetParam();
    TempDir dir;
    for (const Map &map : c.maps) {
        std::filesystem::create_directories(
            std::filesystem::path(dir.path + "/game/" + map.name).parent_path());
    }
    writeGame(dir.path, c.maps);

    PlayResult lint = runCheck({dir.path});
    EXPECT_EQ(summarise(lint.out), c.findings) << lint.out;
    const bool serious =
        std::any_of(c.findings.begin(), c.findings.end(), [](const std::string &f) {
            return f.find(" error ") != std::string::npos ||
                   f.find(" warning ") != std::string::npos;
        });
    EXPECT_EQ(lint.status, serious ? 1 : 0);
    EXPECT_EQ(lint.err, "");

    PlayResult play = runPlay({.args = {"--name", "A", dir.path}, .input = c.choices});
    std::vector<std::string> lines = splitLines(play.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.end) << play.out;
    for (const std::string &text : c.shows) {
        EXPECT_NE(play.out.find(text), std::string::npos) << text << "\n" << play.out;
    }
    for (const std::string &text : c.hides) {
        EXPECT_EQ(play.out.find(text), std::string::npos) << text << "\n" << play.out;
    }
}

// googletest accepts letters, digits and underscores in the name of a parameterised test, and
// wants each name once within the suite. "crlf line ends hide .dend" becomes
// crlf_line_ends_hide__dend, with two underscores for the blank and the dot. Names that differ in
// punctuation alone would therefore collide.
std::string nameCase(const testing::TestParamInfo<LintCase> &info) {
    std::string name;
    for (const char *c = info.param.name; *c != '\0'; c++) {
        // The cast matters where char is signed: isalnum is undefined for negative values other
        // than EOF, which a byte above 127 in a name would give.
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
}

// Makes one test of each row, called Checks/Lint.FindsTheFaultThatKemPlays/ and then the text from
// nameCase, so a single row can be picked with a filter. New rows in the table are taken up
// without a change here.
INSTANTIATE_TEST_SUITE_P(Checks, Lint, testing::ValuesIn(lint_cases), nameCase);

} // namespace

namespace {

// Nesting deeper than kem runs, and long runs of blocks and jumps, are
// read in one pass: no recursion per level, no copy per block.
std::string nestMenus(int depth) {
    std::string deep = ".name A\n";
    for (int i = 0; i < depth; i++) {
        deep += ".list\n.opt Deeper\n";
    }
    // Sits in the body of the innermost option, so "Bottom." can be shown only once a choice has
    // been made in each of the menus around it.
    deep += ".desc Bottom.\n.dend\n.win\n";
    // Closes from the inside out, the option before its list. With as many closings as openings,
    // depth is the one thing left for lint to find.
    for (int i = 0; i < depth; i++) {
        deep += ".tpo\n.lend\n";
    }
    return deep;
}

TEST(LintLarge, DeepMenusAndLongRunsOfBlocks) {
    std::string deep = nestMenus(20000);
    TempDir dir;
    writeGame(dir.path, {{"start", deep}});
    PlayResult lint = runCheck({dir.path});
    // The option inside 1,000 menus: line 2 + 2 * 1000 + 1.
    EXPECT_EQ(summarise(lint.out),
              (std::vector<std::string>{"game/start.kem:2003:1 warning menu-deep"}))
        << lint.out.substr(0, 2000);
    EXPECT_EQ(lint.status, 1);
    PlayResult map = runCheck({"map", dir.path});
    EXPECT_EQ(map.status, 0) << map.err;
    std::string choices;
    for (int i = 0; i <= 1000; i++) {
        choices += "1\n";
    }
    // kem passes over every body of a menu it shows: played one level past
    // its limit, not twenty thousand.
    TempDir shallow;
    writeGame(shallow.path, {{"start", nestMenus(1001)}});
    PlayResult play = runPlay({.args = {"--name", "A", shallow.path}, .input = choices});
    EXPECT_EQ(play.out.find("Bottom."), std::string::npos);
    EXPECT_EQ(splitLines(play.out).back(), "-- end: input, map start --");

    constexpr int blocks = 10000;
    std::string run = ".set v\n";
    for (int i = 0; i < blocks; i++) {
        run += ".if v\n.go room\n";
    }
    run += win_menu;
    TempDir other;
    writeGame(other.path, {{"start", run}, {"room", win_menu}});
    PlayResult many = runCheck({other.path});
    std::vector<std::string> found = summarise(many.out);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front(), "game/start.kem:2:1 warning if-unclosed");
    EXPECT_EQ(found.back(), "game/start.kem:20000:1 warning if-unclosed");
    PlayResult drawn = runCheck({"map", other.path});
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_NE(drawn.out.find("\"map start\" -> \"map room\""), std::string::npos);
    PlayResult played = runPlay({.args = {"--name", "A", other.path}, .input = "1\n"});
    EXPECT_EQ(splitLines(played.out).back(), "-- end: win, map room --");
}

} // namespace

namespace {

// What lint shows and counts: --severity, --ignore, and a comment line that
// silences a check on the line after it, except inside a description (what
// kem does with those comments: tests/lint/silencing.kem).
TEST(LintOptions, SeverityIgnoreAndCommentsChooseWhatIsReported) {
    std::string menu = ".list\n";
    for (int i = 1; i <= 7; i++) {
        menu += ".opt Option " + std::to_string(i) + "\n" + (i == 7 ? ".win\n" : "") + ".tpo\n";
    }
    menu += ".lend\n";
    TempDir dir;
    writeGame(dir.path, {{"start", ".name A\n.WIN\nkem-check: ignore unknown-directive\n.nmae "
                                   "B\n.desc\nkem-check: ignore no-effect\n.go away\n.dend\n" +
                                       menu}});
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> findings;
        int status;
    };
    const Case cases[] = {
        {{},
         {"game/start.kem:2:1 warning unknown-directive", "game/start.kem:7:1 warning no-effect",
          "game/start.kem:9:1 note menu-long"},
         1},
        {{"--severity", "warning"},
         {"game/start.kem:2:1 warning unknown-directive", "game/start.kem:7:1 warning no-effect"},
         1},
        {{"--severity=error"}, {}, 0},
        {{"--ignore", "unknown-directive,no-effect"}, {"game/start.kem:9:1 note menu-long"}, 0},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(dir.path);
        PlayResult lint = runCheck(args);
        EXPECT_EQ(summarise(lint.out), c.findings) << lint.out;
        EXPECT_EQ(lint.status, c.status) << lint.out;
    }
    PlayResult bad = runCheck({"--severity", "fatal", dir.path});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("fatal"), std::string::npos) << bad.err;
}

} // namespace

namespace {

// The names of the checks in the README's tables of lint's and explore's
// findings: "| `name` | severity |".
std::vector<std::string> readDocumentedChecks() {
    std::ifstream in(std::string(KEM_SOURCE_DIR) + "/README.md");
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        for (const char *severity : {"| error |", "| warning |", "| note |"}) {
            size_t end = line.find("` " + std::string(severity));
            if (line.rfind("| `", 0) == 0 && end != std::string::npos) {
                names.push_back(line.substr(3, end - 3));
            }
        }
    }
    return names;
}

// --ignore takes every check the README names, and refuses a name that is
// none, with the closest real one, rather than report what the author
// meant to hide.
TEST(LintOptions, IgnoreKnowsEveryCheckAndRefusesASlip) {
    TempDir dir;
    writeGame(dir.path, {{"start", win_menu}});
    std::vector<std::string> documented = readDocumentedChecks();
    ASSERT_GT(documented.size(), 30u);
    for (const std::string &name : documented) {
        PlayResult lint = runCheck({"--ignore", name, dir.path});
        EXPECT_EQ(lint.status, 0) << name << ": " << lint.err;
    }
    struct Case {
        const char *ignored;
        const char *says;
    };
    const Case cases[] = {
        {"desc-tal", "no check is named \"desc-tal\"; did you mean desc-tall?"},
        {"crlf,dead-ends", "no check is named \"dead-ends\"; did you mean dead-end?"},
        {"nothing-like-it", "no check is named \"nothing-like-it\"\n"},
    };
    for (const Case &c : cases) {
        PlayResult lint = runCheck({"--ignore", c.ignored, dir.path});
        EXPECT_EQ(lint.status, 2) << c.ignored;
        EXPECT_NE(lint.err.find(c.says), std::string::npos) << lint.err;
    }
}

} // namespace

namespace {

// Each finding's span is what it speaks of, and a slip's likely meaning is
// a field an editor can put in its place, in --json as on the line.
TEST(LintSuggestions, SpanAndSuggestionAreFieldsOfTheFinding) {
    struct SpanCase {
        const char *name;
        std::string start; // game/start.kem; game/cellar.kem holds a menu that wins
        const char *check;
        int line;
        int col;
        int end_col;
        const char *suggestion; // "" when none
    };
    const SpanCase cases[] = {
        {"a misspelt map", ".name A\n.go celar\n", "go-missing", 2, 5, 10, "cellar"},
        {"a missing map, after blanks", "  .go attic\n", "go-missing", 1, 7, 12, ""},
        {"a misspelt directive", ".name A\n  .lsit\n.go cellar\n", "unknown-directive", 2, 3, 8,
         ".list"},
        {"a directive in capitals", ".WIN\n.go cellar\n", "unknown-directive", 1, 1, 5, ".win"},
        {"a misspelt variable, second of an and",
         ".set lamp\n.set oil\n.if oil & lmp\n.fi\n"
         ".if lamp\n.fi\n.go cellar\n",
         "unset-variable", 3, 11, 14, "lamp"},
        {"a variable set and never tested", ".set spare 2\n.go cellar\n", "unused-variable", 1, 6,
         11, ""},
        {"an else with a blank", ".if x\n.else \n.fi\n.set x\n.go cellar\n", "else-blank", 2, 1, 6,
         ""},
    };
    for (const SpanCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeGame(dir.path, {{"start", c.start}, {"cellar", ".name C\n" + win_menu}});
        PlayResult lint = runCheck({"--json", dir.path});
        bool seen = false;
        for (const std::string &line : splitLines(lint.out)) {
            nlohmann::json finding = nlohmann::json::parse(line);
            if (finding["check"] != c.check) {
                continue;
            }
            seen = true;
            EXPECT_EQ(finding["file"], "game/start.kem") << line;
            EXPECT_EQ(finding["line"], c.line) << line;
            EXPECT_EQ(finding["col"], c.col) << line;
            EXPECT_EQ(finding["end_col"], c.end_col) << line;
            EXPECT_EQ(finding.value("suggestion", ""), c.suggestion) << line;
        }
        EXPECT_TRUE(seen) << lint.out;
    }
}

// A finding that follows a skip names the .if it comes from.
TEST(LintSuggestions, HiddenOptionNamesItsTest) {
    TempDir dir;
    writeGame(dir.path,
              {{"start", ".list\n.if key\n.opt Open\n.if lamp\n.desc Lit.\n.dend\n.fi\n"
                         ".win\n.tpo\n.opt Secret\n.win\n.tpo\n.fi\n.opt Light\n.set lamp\n"
                         ".set key\n.tpo\n"
                         ".opt Die\n.die\n.tpo\n.lend\n"}});
    PlayResult lint = runCheck({"--json", dir.path});
    bool seen = false;
    for (const std::string &line : splitLines(lint.out)) {
        nlohmann::json finding = nlohmann::json::parse(line);
        if (finding["check"] == "hidden-option") {
            seen = true;
            ASSERT_EQ(finding["related"].size(), 1U) << line;
            EXPECT_EQ(finding["related"][0]["line"], 2) << line;
            EXPECT_EQ(finding["related"][0]["col"], 1) << line;
            EXPECT_EQ(finding["related"][0]["end_col"], 4) << line;
        }
    }
    EXPECT_TRUE(seen) << lint.out;
}

} // namespace
