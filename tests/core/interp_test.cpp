// The runner parse_r where no game shows it (NUL bytes, the bounds of a run,
// names only the variable table holds, the depth of bodies) and the loader
// readfile, through the recording display. What scripts do in a game is
// tested by the games of tests/lang.
#include "core/interp.hpp"
#include "files.hpp"
#include "recording_display.hpp"
#include "unprivileged.hpp"

#include "core/VarTable.hpp"
#include "core/init.hpp"
#include "core/string.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

using Calls = std::vector<std::string>;

// Runs a script text as the game loop runs a loaded file: from 0 up to a
// size that counts the NUL after the text.
int runScript(const std::string &script) {
    // The pointer is good only for this call. The GoMap tests pass temporaries that are destroyed
    // before they read game.go_map, so the name kept there must not point into the script text.
    // The length comes from size(), not strlen, so a NUL in the middle of a script does not
    // shorten the range handed to parse_r.
    return parse_r(script.c_str(), 0, static_cast<int32_t>(script.size() + 1));
}

// Serves both as a starting value and as an expected one. A variable that was not set reads as 0,
// so an expected {"gold", 0} also states that a .set gold line had no effect.
struct Value {
    const char *name;
    int value;
};

// One script run and what must come of it: it shows calls, leaves the
// variables vars, ends as the text ends (RUN_END) and names no map to go
// to. What a script shows in a game is tested by the games of tests/lang;
// these are the runner's bytes that no game shows.
struct Case {
    const char *title = "";
    std::string script = {};
    Calls calls = {};
    std::vector<Value> vars = {};
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing case would be printed as a dump of the struct's raw bytes.
void PrintTo(const Case &c, std::ostream *os) {
    *os << c.title;
}

// Holds no state of its own; what a case needs lives in the globals game and recorder, which the
// test body prepares.
struct ScriptCase : testing::TestWithParam<Case> {};

TEST_P(ScriptCase, Runs) {
    const Case &c = GetParam();
    resetGame();
    int result = RUN_END;
    try {
        result = runScript(c.script);
    } catch (const OutOfChoices &) {
        FAIL() << "a menu was shown; calls so far: " << testing::PrintToString(recorder.calls);
    }
    EXPECT_EQ(recorder.calls, c.calls);
    EXPECT_EQ(result, RUN_END);
    for (const Value &v : c.vars) {
        EXPECT_EQ(getVar(game.variables, v.name), v.value) << "variable " << v.name;
    }
    EXPECT_EQ(game.go_map, nullptr) << "game.go_map " << game.go_map;
}

// The title ends up in the full test name, for example FormatExamples/ScriptCase.Runs/rich_gold_5,
// which can be given to --gtest_filter to run one case.
std::string caseName(const testing::TestParamInfo<Case> &info) {
    return info.param.title;
}

// ---------------------------------------------------------------------------
// The variable table's own names: a tab is part of the name .set gives,
// a name that no condition can test.

const Case variableNames[] = {
    {.title = "set_tab_is_part_of_name",
     .script = ".set gold\t5\n",
     .vars = {{"gold", 0}, {"gold\t5", 1}}},
};
INSTANTIATE_TEST_SUITE_P(VariableNames, ScriptCase, testing::ValuesIn(variableNames), caseName);

// ---------------------------------------------------------------------------
// NUL bytes and the empty text

const Case nulAndEmpty[] = {
    {.title = "empty_text", .script = ""},
    {.title = "nul_ends_run", .script = ".name A\n\0.name B\n.win\n"s, .calls = {"name:  A"}},
    {.title = "nul_inside_go", .script = ".go cel\0lar\n"s},
    {.title = "nul_inside_skip", .script = ".if x\n\0.fi\n.name A\n"s},
    {.title = "nul_inside_description", .script = ".desc\nab\0cd\n.dend\n"s},
    {.title = "nul_inside_header", .script = ".list\n.opt A\n.tpo\n\0.lend\n"s},
};
// The s suffix matters in this table: a plain literal turned into a std::string would stop at its
// first NUL, and the text behind it would not be tested. \0 is an octal escape that can take up to
// three digits, so the character after it must not be an octal digit. In these cases a directive,
// skip, description or list still open at the NUL is dropped without effect.
INSTANTIATE_TEST_SUITE_P(NulAndEmpty, ScriptCase, testing::ValuesIn(nulAndEmpty), caseName);

// ---------------------------------------------------------------------------
// Runs on index ranges.

TEST(RunBounds, StartEqualToEndReadsNothing) {
    resetGame();
    const char *text = ".name A\n.win\n";
    EXPECT_EQ(parse_r(text, 0, 0), RUN_END);
    // Index 8 is the dot of .win, so reading on from here would turn the result into RUN_WIN.
    EXPECT_EQ(parse_r(text, 8, 8), RUN_END);
    // The text has 13 characters and its NUL at index 13, so 14 is already one past the array and
    // nothing may be read there.
    EXPECT_EQ(parse_r(text, 14, 14), RUN_END);
    EXPECT_TRUE(recorder.calls.empty());
}

// The range is half open: the start index is read and the end index is not. List bodies depend on
// the same rule, since a skip begun inside a body must not run past its end.
TEST(RunBounds, EndBoundExcludesItsIndex) {
    resetGame();
    const std::string text = ".name A\n.name B\n";
    EXPECT_EQ(parse_r(text.c_str(), 0, 7), RUN_END); // the newline at 7 is not read
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(parse_r(text.c_str(), 0, 8), RUN_END);
    EXPECT_EQ(recorder.calls, (Calls{"name:  A"}));
    // Leaves only the next run's calls to compare; the rest of the game state is carried over on
    // purpose or without effect here.
    recorder.calls.clear();
    // The line occupies 8 to 15, so this range starts in the middle of the text and ends before
    // the NUL. A run needs neither index 0 nor a terminator inside its range.
    EXPECT_EQ(parse_r(text.c_str(), 8, 16), RUN_END);
    EXPECT_EQ(recorder.calls, (Calls{"name:  B"}));
}

TEST(RunBounds, SkipMeetsEndBound) {
    resetGame();
    const std::string text = ".if x\n.name A\n.fi\n.name B\n";
    // Indexes: ".if x\n" 0-5, ".name A\n" 6-13, ".fi\n" 14-17, ".name B\n" 18-25.
    EXPECT_EQ(parse_r(text.c_str(), 0, 17), RUN_END);
    // With end 17 the newline that completes .fi lies outside and the skip is still searching when
    // it meets the bound; with end 18 the block closes and nothing is left. Neither run may search
    // on and show B. Only the full range up to 26 reaches it.
    EXPECT_EQ(parse_r(text.c_str(), 0, 18), RUN_END);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(parse_r(text.c_str(), 0, 26), RUN_END);
    EXPECT_EQ(recorder.calls, (Calls{"name:  B"}));
}

// A directive takes effect when its newline is read, not when its last letter is. The newline of
// .go is at index 10, so a range ending at 10 leaves the command undone and one ending at 11
// carries it out.
TEST(RunBounds, DirectiveEndedAtBoundIsNotActedOn) {
    resetGame();
    const std::string text = ".go cellar\n.win\n";
    EXPECT_EQ(parse_r(text.c_str(), 0, 10), RUN_END); // stops before the newline
    // Has to be checked before the run that succeeds below, which sets the name.
    EXPECT_EQ(game.go_map, nullptr);
    // Starts right behind the first line, so .win is recognized at the start of a range just as
    // after a newline.
    EXPECT_EQ(parse_r(text.c_str(), 11, 16), RUN_WIN);
    EXPECT_EQ(parse_r(text.c_str(), 0, 11), RUN_GO);
    ASSERT_NE(game.go_map, nullptr);
    EXPECT_STREQ(game.go_map, "cellar");
}

TEST(GoMap, ReplacesThePreviousName) {
    resetGame();
    // Seeds the name through setStringF, whose result has to be stored back because it is the
    // pointer to use from then on. The .go below therefore replaces an existing name rather than
    // filling a null one.
    game.go_map = setStringF(game.go_map, "%s", "start");
    EXPECT_EQ(runScript(".go cellar\n"), RUN_GO);
    EXPECT_STREQ(game.go_map, "cellar");
    // The names grow from 5 to 6 to 41 characters, so storage sized for an earlier name would not
    // hold this one.
    EXPECT_EQ(runScript(".go a-much-longer-name-than-cellar/with/parts\n"), RUN_GO);
    EXPECT_STREQ(game.go_map, "a-much-longer-name-than-cellar/with/parts");
}

// ---------------------------------------------------------------------------
// Option bodies nest at most 1000 deep.

std::string nestedLists(int depth) {
    // For depth 2 this builds two .list and .opt L pairs, then .name Deep, then two .tpo and .lend
    // pairs, then .name Top. Every level shows one menu and needs the answer 0, Deep is reached
    // only when all the bodies run, and Top shows that the run came back out through all of them.
    std::string script;
    for (int i = 0; i < depth; i++) {
        script += ".list\n.opt L\n";
    }
    script += ".name Deep\n";
    for (int i = 0; i < depth; i++) {
        script += ".tpo\n.lend\n";
    }
    return script + ".name Top\n";
}

TEST(BodyDepth, ThousandNestedBodiesRun) {
    resetGame();
    // One answer per level, each picking the only option.
    recorder.choices.assign(1000, 0);
    EXPECT_EQ(runScript(nestedLists(1000)), RUN_END);
    Calls expected(1000, "menu:  L");
    expected.push_back("name:  Deep");
    expected.push_back("name:  Top");
    EXPECT_EQ(recorder.calls, expected);
    EXPECT_TRUE(recorder.choices.empty());
}

// Going one level too deep is not an error: the innermost menu is still shown and its answer used,
// but its body is passed over. So there are 1001 menus and no Deep, and the run carries on to Top
// with RUN_END.
TEST(BodyDepth, TheThousandAndFirstIsNotRun) {
    resetGame();
    recorder.choices.assign(1001, 0);
    EXPECT_EQ(runScript(nestedLists(1001)), RUN_END);
    Calls expected(1001, "menu:  L");
    expected.push_back("name:  Top");
    EXPECT_EQ(recorder.calls, expected);
    EXPECT_TRUE(recorder.choices.empty());
}

TEST(BodyDepth, ALoopingListPastTheLimitIsLeft) {
    // Its body cannot run, so offering the menu again would never end.
    resetGame();
    std::string script;
    for (int i = 0; i < 1000; i++) {
        script += ".list\n.opt L\n";
    }
    // Sits inside 1000 open bodies, so its own body would be number 1001. AfterLoop belongs to the
    // body at depth 1000, which may still run.
    script += ".list\n.loop\n.opt Loop\n.name Never\n.tpo\n.lend\n.name AfterLoop\n";
    for (int i = 0; i < 1000; i++) {
        script += ".tpo\n.lend\n";
    }
    // Exactly enough answers for one showing of each menu. If the looping menu were offered a
    // second time, the recorder would throw OutOfChoices instead of letting the test hang.
    recorder.choices.assign(1001, 0);
    EXPECT_EQ(runScript(script), RUN_END);
    Calls expected(1000, "menu:  L");
    expected.push_back("menu:  Loop");
    expected.push_back("name:  AfterLoop");
    EXPECT_EQ(recorder.calls, expected);
}

// Each round runs two bodies, Again and the nested In, so 1500 rounds enter 3000 bodies although
// no more than two are open at once. A depth that was not given back after each body would pass
// 1000 long before the end.
TEST(BodyDepth, DepthIsGivenBackAfterEachBody) {
    // Many bodies one after another never come near the limit.
    resetGame();
    std::string script = ".list\n.loop\n.opt Again\n.list\n.opt In\n.tpo\n.lend\n.tpo\n"
                         ".opt Stop\n.break\n.tpo\n.lend\n.name Done\n";
    recorder.choices.clear();
    for (int i = 0; i < 1500; i++) {
        recorder.choices.push_back(0); // Again
        recorder.choices.push_back(0); // In
    }
    // The second option, Stop, whose .break is one more way out of a body that has to give its
    // depth back.
    recorder.choices.push_back(1);
    EXPECT_EQ(runScript(script), RUN_END);
    EXPECT_EQ(recorder.calls.back(), "name:  Done");
    // Two menus for each of the 1500 rounds make 3000; the menu answered with Stop and the name
    // Done bring it to 3002.
    EXPECT_EQ(recorder.calls.size(), 3002u);
    // The depth is back at 0: a full 1000 deep still reaches the bottom.
    recorder.calls.clear();
    // The game is not reset in between, so the second run starts from whatever depth the first one
    // left behind.
    recorder.choices.assign(1000, 0);
    EXPECT_EQ(runScript(nestedLists(1000)), RUN_END);
    // 1000 menus, Deep and Top. An ASSERT, because the next line indexes the vector and a shorter
    // one would be read out of range.
    ASSERT_EQ(recorder.calls.size(), 1002u);
    EXPECT_EQ(recorder.calls[1000], "name:  Deep");
}

// ---------------------------------------------------------------------------
// readfile, and its refusal of unusable paths.

struct ReadFile : testing::Test {
    // GoogleTest builds a new fixture for each test, so files created by one test are not found by
    // another.
    TempDir dir;
    // Starts as null so that the refusal tests can tell that readfile left it alone. After a
    // successful read it belongs to the test and is released with free.
    char *buffer = nullptr;
    // Runs even when an ASSERT ended the test early, which a free at the end of the test body
    // would not. After a refusal the pointer is null, and free accepts that.
    void TearDown() override {
        free(buffer);
    }
};

// Bytes start 3, 10, 17 and wrap past 255, so index 36 holds 255 and index 37 holds 6. As 7 is
// odd, all 256 values occur before the sequence repeats, and a lost, doubled or shifted piece
// shows up in the comparison. The first NUL is at index 219, since 219 * 7 + 3 is 1536, a multiple
// of 256.
std::string pattern(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; i++) {
        bytes[i] = static_cast<char>((i * 7 + 3) % 256); // NULs included
    }
    return bytes;
}

TEST_F(ReadFile, ExactBytesWithEmbeddedNuls) {
    // 17 bytes, including NULs in a row, a byte above 127, a CRLF and a NUL at the very end. That
    // last one must not be mistaken for the terminator readfile adds, so the size returned is 18.
    const std::string bytes = "a\0b\0\0.name X\n\xff\r\n\0"s;
    writeFile(dir.at("f"), bytes);
    int32_t size = readfile(&buffer, dir.at("f").c_str());
    ASSERT_EQ(size, static_cast<int32_t>(bytes.size() + 1));
    ASSERT_NE(buffer, nullptr);
    // Built from pointer and length, since a string made from the pointer alone would end at the
    // first NUL after "a".
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(size)), bytes + '\0');
}

TEST_F(ReadFile, SizesAroundTheChunk) {
    // Empty, tiny and large files, and sizes at or next to 127, 254 and 381, which are multiples
    // of 127. A reader that fills its buffer in pieces tends to go wrong exactly where a piece is
    // just full.
    for (size_t n : {0u, 1u, 126u, 127u, 128u, 253u, 254u, 255u, 381u, 1000u}) {
        SCOPED_TRACE(n);
        const std::string bytes = pattern(n);
        writeFile(dir.at("f"), bytes);
        // Releases the previous round's buffer and clears the pointer, so that a non-null value
        // below can come only from this round. The last buffer is left to TearDown.
        free(buffer);
        buffer = nullptr;
        int32_t size = readfile(&buffer, dir.at("f").c_str());
        ASSERT_EQ(size, static_cast<int32_t>(n + 1));
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(std::string(buffer, n), bytes);
        // The terminator sits right behind the data and is the one byte that the returned size
        // counts beyond the file's own.
        EXPECT_EQ(buffer[n], '\0');
    }
}

TEST_F(ReadFile, EmptyFileRunsToEndAtOnce) {
    resetGame();
    writeFile(dir.at("empty.kem"), "");
    int32_t size = readfile(&buffer, dir.at("empty.kem").c_str());
    // No bytes plus the added NUL. An empty file is thus a success with a real buffer, clearly
    // apart from the -1 of a refusal.
    ASSERT_EQ(size, 1);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(parse_r(buffer, 0, size), RUN_END);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(ReadFile, LoadedScriptRuns) {
    resetGame();
    writeFile(dir.at("s.kem"), ".name A\n\0.name B\n"s);
    int32_t size = readfile(&buffer, dir.at("s.kem").c_str());
    // Two lines of 8 bytes, the NUL between them and the one added at the end. The loader keeps
    // what follows the embedded NUL; it is parse_r that stops there, which is why B is not shown.
    ASSERT_EQ(size, 18);
    EXPECT_EQ(parse_r(buffer, 0, size), RUN_END);
    EXPECT_EQ(recorder.calls, (Calls{"name:  A"}));
}

TEST_F(ReadFile, FollowsASymbolicLinkToAFile) {
    writeFile(dir.at("target"), "abc");
    // The target is relative and is resolved from the link's own directory, so it does not matter
    // where the test is started.
    ASSERT_EQ(symlink("target", dir.at("link").c_str()), 0);
    EXPECT_EQ(readfile(&buffer, dir.at("link").c_str()), 4);
    ASSERT_NE(buffer, nullptr);
    EXPECT_STREQ(buffer, "abc");
}

// Files under /proc say they are empty and still hold text: the same as a
// file that grew after it was measured.
TEST_F(ReadFile, ReadsOnPastTheMeasuredSize) {
    struct stat st {};
    // Confirms the premise first: if this file reported a real size, the test would pass without
    // showing that reading goes on past it.
    ASSERT_EQ(stat("/proc/self/maps", &st), 0);
    ASSERT_EQ(st.st_size, 0);
    int32_t size = readfile(&buffer, "/proc/self/maps");
    ASSERT_GT(size, 1);
    ASSERT_NE(buffer, nullptr);
    // The listing is plain text without NULs, so its length must match the returned size less the
    // terminator.
    EXPECT_EQ(strlen(buffer), static_cast<size_t>(size - 1));
    // The stack's mapping is listed towards the end of the file, so finding it shows that more
    // than an opening piece was read.
    EXPECT_NE(strstr(buffer, "[stack]"), nullptr);
}

TEST_F(ReadFile, RefusesAMissingPath) {
    EXPECT_EQ(readfile(&buffer, dir.at("missing").c_str()), -1);
    EXPECT_EQ(buffer, nullptr);
}

// On Linux a directory can be opened for reading and fails only when read, so a successful open is
// not enough to accept a path.
TEST_F(ReadFile, RefusesADirectory) {
    ASSERT_EQ(mkdir(dir.at("d.kem").c_str(), 0755), 0);
    EXPECT_EQ(readfile(&buffer, dir.at("d.kem").c_str()), -1);
    EXPECT_EQ(buffer, nullptr);
}

// Opening a pipe for reading normally waits until someone opens it for writing. Nobody does here,
// so a plain blocking open would hang the test rather than fail it.
TEST_F(ReadFile, RefusesANamedPipeWithoutWaiting) {
    ASSERT_EQ(mkfifo(dir.at("p.kem").c_str(), 0644), 0);
    EXPECT_EQ(readfile(&buffer, dir.at("p.kem").c_str()), -1);
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(ReadFile, RefusesAFileWithoutReadPermission) {
    writeFile(dir.at("secret.kem"), ".win\n");
    ASSERT_EQ(chmod(dir.at("secret.kem").c_str(), 0), 0);
    // The directory has to be open to other users. Otherwise the refusal could come from the
    // directory, and the file's own mode would not be tested.
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    std::string path = dir.at("secret.kem");
    // Permission bits do not hold back root, so the read goes through runUnprivileged. The lambda
    // folds both conditions, the -1 and the untouched pointer, into the one bool that is judged
    // here.
    EXPECT_TRUE(runUnprivileged([&path]() {
        char *text = nullptr;
        return readfile(&text, path.c_str()) == -1 && text == nullptr;
    }));
}

// A sparse file: its size is there, its bytes are not, so reading it would
// take long and the buffer could not be allocated. It must be refused as it
// stands.
void makeSparse(const std::string &path, off_t size) {
    // O_TRUNC lets the caller use the same path for each size, starting from an empty file every
    // time.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // An ASSERT in a helper returns only from the helper, and it requires a void return type; the
    // calling test goes on with its next statement.
    ASSERT_GE(fd, 0) << strerror(errno);
    // Extends the file without writing data, so several gigabytes are claimed while almost no disk
    // space is used.
    ASSERT_EQ(ftruncate(fd, size), 0) << strerror(errno);
    close(fd);
}

TEST_F(ReadFile, RefusesFilesTooLargeForPositions) {
    // Three ways for a size to miss int32_t. INT32_MAX itself fits, but the added NUL does not.
    // One more no longer fits at all. UINT32_MAX + 6 is 4294967301, which cut down to 32 bits
    // becomes 5 and would pass for a tiny file. The sums are done in off_t, as INT32_MAX + 1 would
    // overflow an int.
    for (off_t size : {off_t{INT32_MAX}, off_t{INT32_MAX} + 1, off_t{UINT32_MAX} + 6}) {
        SCOPED_TRACE(size);
        makeSparse(dir.at("huge.kem"), size);
        EXPECT_EQ(readfile(&buffer, dir.at("huge.kem").c_str()), -1);
        EXPECT_EQ(buffer, nullptr);
    }
}

} // namespace
