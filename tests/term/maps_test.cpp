// Maps as the game loop runs them: a jump to the next, one run again after
// .exit, a start map that cannot be read; and maps kem must not be caught
// out by: maps that never wait for a key, jumps out of the game folder, and
// script files too large to hold.
#include "kemrun.hpp"

#include <unistd.h>

#include <filesystem>

namespace {

std::vector<ScreenText> stuckMessage(const std::string &map) {
    return {{desc_row, desc_col, "game/" + map + ".kem never waits for a key:"},
            {desc_row + 1, desc_col, "it would run again and again without end."},
            {desc_row + 2, desc_col, "Fix the map, then press a key to run it again."}};
}

// A map that never waits, though it counts up in binary, one bit a variable,
// so that it starts each of 2^bits passes in a new state.
std::string binaryCounterMap(int bits) {
    std::string text = ".set c 1\n";
    for (int i = 0; i < bits; ++i) {
        const std::string bit = "b" + std::to_string(i);
        // A carry into a set bit clears it and carries on; into a clear one
        // it sets it and stops.
        text +=
            ".if c&" + bit + "\n.set " + bit + " 0\n.elif c\n.set " + bit + " 1\n.set c 0\n.fi\n";
    }
    return text;
}

struct StuckCase {
    const char *name;
    std::vector<std::pair<std::string, std::string>> maps;
    std::vector<Step> reach = {}; // after the opening
    std::string stuck;            // the map that is reported
};

void PrintTo(const StuckCase &c, std::ostream *os) {
    *os << c.name;
}

class StuckMap : public ::testing::TestWithParam<StuckCase> {};

TEST_P(StuckMap, isReportedAndRunAgainOnceFixed) {
    const StuckCase &c = GetParam();
    KemRun run;
    for (const auto &[map, text] : c.maps) {
        writeScript(run, map, text);
    }
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    ASSERT_TRUE(runReadSteps(t, c.reach));
    ASSERT_TRUE(runSteps(t, {{"", stuckMessage(c.stuck), {}}}));
    // Waiting, not spinning: kem sleeps in its read of the terminal.
    ASSERT_TRUE(waitForKeyWait(t));
    writeScript(run, c.stuck, ".desc\nFixed\n.dend\n.win\n");
    ASSERT_TRUE(runSteps(t, {{" ",
                              {{2, desc_col, "Fixed "}, {opts_row, opts_col, continue_prompt}},
                              {{desc_row, "never waits"}}},
                             {" ", {{desc_row, desc_col, victory_message}}, {}}}));
    ASSERT_TRUE(sendKeys(t, " "));
    ASSERT_TRUE(waitExit(t));
    EXPECT_EQ(t.exitCode, 0);
}

// On the smallest terminal the report is taller than its pane: it is paged
// like a description, so its last line, telling what to do, is read too.
TEST(StuckMapOnSmallestTerminal, isPagedWithNothingLost) {
    KemRun run;
    writeScript(run, "start", "");
    TermOptions options;
    options.rows = 8;
    options.cols = 20;
    ASSERT_TRUE(startKem(run, options));
    ASSERT_TRUE(passOpeningAt(run));
    Term &t = run.term;
    // The pane is 6 lines of 18 columns, broken between words; a page
    // leaves its last line to "<more>", which sits at the options pane's
    // origin.
    ASSERT_TRUE(runSteps(t, {{"",
                              {{1, 1, "game/start.kem    "},
                               {2, 1, "never waits for a "},
                               {3, 1, "key:              "},
                               {4, 1, "it would run again"},
                               {5, 1, "and again without "},
                               {6, 1, "<more>"}},
                              {}},
                             {"k",
                              {{1, 1, "end.              "},
                               {2, 1, "Fix the map, then "},
                               {3, 1, "press a key to run"},
                               {4, 1, "it again.         "}},
                              {}}}));
    ASSERT_TRUE(waitForKeyWait(t));
    writeScript(run, "start", ".win\n");
    ASSERT_TRUE(runSteps(t, {{" ", {{6, 1, continue_prompt}}, {}}}));
}

const StuckCase stuck_cases[] = {
    {.name = "emptyMap", .maps = {{"start", ""}}, .stuck = "start"},
    {.name = "onlyPlainText",
     .maps = {{"start", "Words that no directive shows.\nMore of them.\n"}},
     .stuck = "start"},
    {.name = "descriptionNeverShown",
     .maps = {{"start", ".if never\n.desc\nHidden\n.dend\n.fi\n"}},
     .stuck = "start"},
    {.name = "toggle",
     .maps = {{"start", ".if x\n.set x 0\n.else\n.set x 1\n.fi\n"}},
     .stuck = "start"},
    // A new state on every pass must not keep the report away for ever.
    {.name = "newStateEveryPass", .maps = {{"start", binaryCounterMap(11)}}, .stuck = "start"},
    // The map named is the one that repeats, not the one jumped from. A
    // name, unlike a description, leaves no prompt owed to the next one.
    {.name = "reachedByJump",
     .maps = {{"start", ".name Going down\n.go cellar\n"}, {"cellar", "\n"}},
     .reach = {{"", {{0, 1, "Going down"}, {opts_row, opts_col, continue_prompt}}, {}},
               {" ", {}, {}}},
     .stuck = "cellar"},
};

INSTANTIATE_TEST_SUITE_P(Maps, StuckMap, ::testing::ValuesIn(stuck_cases),
                         [](const auto &info) { return std::string(info.param.name); });

struct WaitingCase {
    const char *name;
    std::string script;
    bool firstOn; // the first menu comes under the name On, then Off, and so on
};

void PrintTo(const WaitingCase &c, std::ostream *os) {
    *os << c.name;
}

class WaitingMap : public ::testing::TestWithParam<WaitingCase> {};

// The name tells the passes apart, so each round shows that the map ran
// again; states do repeat, but never without a key between them.
TEST_P(WaitingMap, changingStateButWaitingIsNeverReported) {
    const WaitingCase &c = GetParam();
    KemRun run;
    writeScript(run, "start", c.script);
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string name = (round % 2 == 0) == c.firstOn ? "On " : "Off ";
        ASSERT_TRUE(
            runReadSteps(t, {{round == 0 ? "" : "\r",
                              {{0, 1, name}, {opts_row, opts_col, "  Again"}},
                              {{desc_row, "never waits"}, {desc_row + 2, "Fix the map"}}}}));
    }
}

const WaitingCase waiting_cases[] = {
    {.name = "menuEveryPass",
     .script = ".if x\n.set x 0\n.name Off\n.else\n.set x 1\n.name On\n.fi\n"
               ".list\n.opt  Again\n.tpo\n.lend\n",
     .firstOn = true},
    // x turns on every pass and the menu shows only when it is on; w turns
    // when x goes off (nx), so that the name changes from menu to menu.
    {.name = "menuEveryOtherPass",
     .script = ".if x\n.set x 0\n.set nx 1\n.else\n.set x 1\n.set nx 0\n.fi\n"
               ".if nx&w\n.set w 0\n.elif nx\n.set w 1\n.fi\n"
               ".if w\n.name On\n.else\n.name Off\n.fi\n"
               ".if x\n.list\n.opt  Again\n.tpo\n.lend\n.fi\n",
     .firstOn = false},
};

INSTANTIATE_TEST_SUITE_P(Maps, WaitingMap, ::testing::ValuesIn(waiting_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Where a jump leads: into a map that is loaded, or to the message that ends
// the game.
struct JumpCase {
    const char *name;
    std::string target;      // the .go names
    std::string refusedPath; // empty: the map is loaded and played
};

void PrintTo(const JumpCase &c, std::ostream *os) {
    *os << c.name;
}

class Jump : public ::testing::TestWithParam<JumpCase> {};

TEST_P(Jump, outOfTheGameFolderIsNeverLoaded) {
    const JumpCase &c = GetParam();
    KemRun run;
    // Every file a jump could reach wins at once, so a load shows.
    const std::string winner = ".desc\nLoaded\n.dend\n.win\n";
    // A name, unlike a description, leaves no prompt owed to the next one.
    writeScript(run, "start", ".name Jumping\n.go " + c.target + "\n");
    writeFile(run.dir.path + "/x.kem", winner);
    writeFile(run.dir.path + "/game/sub.kem", winner);
    writeFile(run.dir.path + "/game/...kem", winner);
    writeFile(run.dir.path + "/game/x..y.kem", winner);
    writeFile(run.dir.path + "/game/..x.kem", winner);
    std::filesystem::create_directories(run.dir.path + "/game/sub");
    writeFile(run.dir.path + "/game/sub/room.kem", winner);
    writeFile(run.dir.path + "/game/sub/...kem", winner);
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    ASSERT_TRUE(
        runSteps(t, {{"", {{0, 1, "Jumping"}, {opts_row, opts_col, continue_prompt}}, {}}}));
    if (c.refusedPath.empty()) {
        ASSERT_TRUE(runSteps(
            t, {{" ", {{2, desc_col, "Loaded "}, {opts_row, opts_col, continue_prompt}}, {}},
                {" ", {{desc_row, desc_col, victory_message}}, {}}}));
    } else {
        ASSERT_TRUE(
            runSteps(t, {{" ", {{desc_row, desc_col, missingMapMessage(c.refusedPath)}}, {}}}));
    }
    ASSERT_TRUE(sendKeys(t, " "));
    ASSERT_TRUE(waitExit(t));
    EXPECT_EQ(t.exitCode, 0);
}

const JumpCase jump_cases[] = {
    {.name = "parentFolder", .target = "../x", .refusedPath = "game/../x.kem"},
    {.name = "downAndBackUp", .target = "sub/../sub", .refusedPath = "game/sub/../sub.kem"},
    {.name = "dotDotAlone", .target = "..", .refusedPath = "game/...kem"},
    {.name = "dotDotLast", .target = "sub/..", .refusedPath = "game/sub/...kem"},
    {.name = "subFolder", .target = "sub/room", .refusedPath = ""},
    {.name = "dotsInsideName", .target = "x..y", .refusedPath = ""},
    {.name = "dotsStartingName", .target = "..x", .refusedPath = ""},
};

INSTANTIATE_TEST_SUITE_P(Targets, Jump, ::testing::ValuesIn(jump_cases),
                         [](const auto &info) { return std::string(info.param.name); });

struct HugeCase {
    const char *name;
    std::uintmax_t size; // of the sparse file
    bool byJump;         // reached by .go, not as the start map
};

void PrintTo(const HugeCase &c, std::ostream *os) {
    *os << c.name;
}

class HugeScript : public ::testing::TestWithParam<HugeCase> {};

// The files are sparse: they take no room on disk. Each starts with a line
// that wins, so that a load of any part of one shows.
TEST_P(HugeScript, cannotBeLoaded) {
    const HugeCase &c = GetParam();
    KemRun run;
    const std::string map = c.byJump ? "huge" : "start";
    if (c.byJump) {
        writeScript(run, "start", ".go huge\n");
    }
    writeScript(run, map, ".win\n");
    std::error_code ec;
    std::filesystem::resize_file(gamePath(run) + "/" + map + ".kem", c.size, ec);
    if (ec) {
        GTEST_SKIP() << "this file system holds no file of " << c.size
                     << " bytes: " << ec.message();
    }
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    if (c.byJump) {
        ASSERT_TRUE(runSteps(t, {{"", {{opts_row, opts_col, continue_prompt}}, {}}}));
        ASSERT_TRUE(sendKeys(t, " "));
    }
    ASSERT_TRUE(
        runSteps(t, {{"", {{desc_row, desc_col, missingMapMessage("game/" + map + ".kem")}}, {}}}));
    ASSERT_TRUE(sendKeys(t, " "));
    ASSERT_TRUE(waitExit(t));
    EXPECT_EQ(t.exitCode, 0);
}

constexpr std::uintmax_t gib2 = std::uintmax_t{1} << 31;

const HugeCase huge_cases[] = {
    {.name = "twoGiB", .size = gib2, .byJump = false},
    {.name = "twoGiBByJump", .size = gib2, .byJump = true},
    // With the NUL added the size no longer fits 31 bits.
    {.name = "oneByteUnderTwoGiB", .size = gib2 - 1, .byJump = false},
    // Cut to 32 bits this size would read as 5 bytes: the winning line.
    {.name = "fourGiBAndFive", .size = (std::uintmax_t{1} << 32) + 5, .byJump = false},
};

INSTANTIATE_TEST_SUITE_P(Sizes, HugeScript, ::testing::ValuesIn(huge_cases),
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
    EXPECT_TRUE(passEnding(run, victory_message));
}

void makeUnreadableFile(const std::string &path) {
    writeFile(path, ".name Secret\n");
    std::filesystem::permissions(path, std::filesystem::perms::none);
}

struct StartMapCase {
    const char *name;
    void (*make)(const std::string &path); // null: no start map at all
};

void PrintTo(const StartMapCase &c, std::ostream *os) {
    *os << c.name;
}

class UnusableStartMap : public ::testing::TestWithParam<StartMapCase> {};

TEST_P(UnusableStartMap, endsGameWithMessageAndStatus0) {
    const StartMapCase &c = GetParam();
    if (c.make == makeUnreadableFile && geteuid() == 0) {
        GTEST_SKIP() << "root reads files without read permission";
    }
    KemRun run;
    run.bare = true;
    std::filesystem::create_directories(gamePath(run));
    c.make(gamePath(run) + "/start.kem");
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    ASSERT_TRUE(waitForText(t, desc_row, desc_col, missingMapMessage("game/start.kem")));
    ASSERT_TRUE(sendKeys(t, " "));
    ASSERT_TRUE(waitExit(t));
    EXPECT_EQ(t.exitCode, 0);
    EXPECT_TRUE(t.cursorVisible);
}

// A missing start map, or a folder in its place, is refused before the
// title (cmdline_test); one that is there but cannot be read is found only
// when the game loads it.
const StartMapCase start_map_cases[] = {
    {.name = "noReadPermission", .make = makeUnreadableFile},
};

INSTANTIATE_TEST_SUITE_P(Kinds, UnusableStartMap, ::testing::ValuesIn(start_map_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
