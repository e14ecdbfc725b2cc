// The keys players expect, where the player is: digits, Home, End, PgUp and
// PgDn in menus, ? for the keys, Ctrl-L, the restart question's y, n and
// Esc, Esc never eating the next key; the hint only where keys act, the
// news of an undo; and screens that keep their place across a stop, an
// undo and a Continue.
#include "kemrun.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

::testing::AssertionResult waitForWhole(Term &t, const std::vector<std::string> &screen,
                                        const char *what) {
    return waitForScreen(
        t, [&screen](const Term &s) { return wholeScreen(s) == screen; }, what);
}

// A hall whose menu holds East alone.
const std::string one_way_hall_map =
    ".name Hall\n.desc\nA hall.\n.dend\n.list\n.opt East\n.tpo\n.lend\n";

// Twenty options, each body naming its option: a menu that scrolls.
std::string twentyOptions() {
    std::string script = ".name Menu\n.list\n";
    for (int i = 1; i <= 20; ++i) {
        const std::string n = std::to_string(100 + i).substr(1);
        script += ".opt Label " + n + "\n.name Chose " + n + "\n.tpo\n";
    }
    return script + ".lend\n.win\n";
}

TEST(MenuKeys, takeAnOptionOrMoveTheHighlight) {
    const struct {
        const char *what;
        std::string keys;
        std::string chose;
    } cases[] = {
        {"a digit takes its option at once", "3", "Chose 03"},
        {"End goes to the last", "{end}\r", "Chose 20"},
        {"Home goes back to the first", "{end}{home}\r", "Chose 01"},
        {"PgDn moves a page of the options in view", "{pgdn}\r", "Chose 07"},
        {"PgUp moves a page back", "{pgdn}{pgdn}{pgup}\r", "Chose 07"},
        {"0 and keys past the menu do nothing", "0x\r", "Chose 01"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KemRun run;
        writeScript(run, "start", twentyOptions());
        ASSERT_TRUE(startKem(run));
        ASSERT_TRUE(passOpening(run));
        Term &t = run.term;
        ASSERT_TRUE(waitForText(t, opts_row, opts_col, " Label 01"));
        ASSERT_TRUE(sendKeys(t, keyText(t, c.keys)));
        EXPECT_TRUE(waitForText(t, 0, 1, c.chose)) << dumpScreen(t);
        stopTerm(t);
    }
}

// ? shows the keys of the menu over the description; any key gives the
// screen back as it was.
TEST(MenuKeys, questionMarkShowsTheKeysOfTheScreen) {
    KemRun run;
    writeScript(run, "start", one_way_hall_map);
    ASSERT_TRUE(startAtMenu(run, "A hall."));
    Term &t = run.term;
    const std::vector<std::string> before = wholeScreen(t);
    ASSERT_TRUE(settle(t, "?"));
    EXPECT_TRUE(rowContains(t, 0, "Keys of the menu")) << dumpScreen(t);
    std::string shown;
    for (int r = desc_row; r < opts_row; ++r) {
        shown += screenText(t, r) + "\n";
    }
    for (const char *line : {"take that option at once", "the story so far",
                             "take back the last choice", "draw the screen again"}) {
        EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
    }
    ASSERT_TRUE(sendKeys(t, " "));
    EXPECT_TRUE(waitForWhole(t, before, "the menu back"));
}

// Text written to the terminal from outside goes at Ctrl-L.
TEST(MenuKeys, ctrlLDrawsTheScreenAgain) {
    KemRun run;
    writeScript(run, "start", one_way_hall_map);
    ASSERT_TRUE(startAtMenu(run, "A hall."));
    Term &t = run.term;
    const std::vector<std::string> before = wholeScreen(t);
    std::error_code error;
    const auto tty =
        std::filesystem::read_symlink("/proc/" + std::to_string(t.pid) + "/fd/1", error);
    ASSERT_FALSE(error) << error.message();
    const int fd = open(tty.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string garbage = "\x1b[5;10HGARBAGE FROM OUTSIDE";
    ASSERT_EQ(write(fd, garbage.data(), garbage.size()), static_cast<ssize_t>(garbage.size()));
    close(fd);
    ASSERT_TRUE(waitForScreen(
        t, [](const Term &s) { return rowContains(s, 4, "GARBAGE"); }, "the garbage"));
    ASSERT_TRUE(sendKeys(t, "\x0c"));
    EXPECT_TRUE(waitForWhole(t, before, "the screen drawn again"));
}

// The hall looped: its menu is back after each choice.
const std::string looping_hall_map = ".name Hall\n.desc\nA hall.\n.dend\n.list\n.loop\n"
                                     ".opt East\n.go east\n.tpo\n.opt Wait\n.tpo\n.lend\n";

void writeLoopingHallGame(KemRun &run) {
    writeScript(run, "start", looping_hall_map);
    writeScript(run, "east", east_map);
}

// The restart question: Esc and n are No, y is Yes. Yes starts from a
// clean screen, the old game's highlights forgotten, and is saved at once:
// quit at the greeting, the game continued is the new one.
TEST(RestartQuestion, takesEscNAndYAndStartsAfresh) {
    for (const std::string no : {"\x1b", "n"}) {
        SCOPED_TRACE(no == "n" ? "n" : "Esc");
        KemRun run;
        writeLoopingHallGame(run);
        ASSERT_TRUE(startAtMenu(run, "A hall."));
        Term &t = run.term;
        const std::vector<std::string> before = wholeScreen(t);
        ASSERT_TRUE(settle(t, "r"));
        EXPECT_TRUE(rowContains(t, 0, "Restart the game?")) << dumpScreen(t);
        ASSERT_TRUE(sendKeys(t, no));
        EXPECT_TRUE(waitForWhole(t, before, "the menu back"));
        stopTerm(t);
    }
    {
        // Wait, taken at the looping Hall, is highlighted when the Hall comes
        // back; after a restart, the Hall of the new game starts on its
        // first option, on a screen with nothing of the old game.
        KemRun run;
        writeLoopingHallGame(run);
        ASSERT_TRUE(startAtMenu(run, "A hall.", "{down}\r"));
        Term &t = run.term;
        EXPECT_EQ(cellBg(t, opts_row + 1, opts_col), 2) << dumpScreen(t);
        ASSERT_TRUE(settle(t, "r"));
        ASSERT_TRUE(settle(t, "y"));
        EXPECT_TRUE(waitForText(t, desc_row, desc_col, "Welcome, Pat!"));
        EXPECT_EQ(screenText(t, 0), std::string(80, ' ')) << dumpScreen(t);
        ASSERT_TRUE(runReadSteps(t, {{" ", {{opts_row + 1, opts_col, " Wait"}}, {}}}));
        EXPECT_EQ(cellBg(t, opts_row, opts_col), 2) << dumpScreen(t);
        EXPECT_NE(cellBg(t, opts_row + 1, opts_col), 2) << dumpScreen(t);
    }
    // Quit at the new greeting: the game continued is the new one, not the
    // East left.
    KemRun run;
    writeLoopingHallGame(run);
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    ASSERT_TRUE(waitForText(t, desc_row + 1, desc_col, "A hall."));
    ASSERT_TRUE(runReadSteps(t, {{"\r", {continue_shown}, {}}, {" ", {{0, 1, "East"}}, {}}}));
    ASSERT_TRUE(settle(t, "r"));
    ASSERT_TRUE(settle(t, "y"));
    ASSERT_TRUE(waitForText(t, desc_row, desc_col, "Welcome, Pat!"));
    run.term.~Term();
    new (&run.term) Term();
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(
        runReadSteps(run.term, {{"", {{13, 26, "press any key to continue :)"}}, {}},
                                {" ", {{opts_row, opts_col, "Continue as Pat"}}, {}},
                                {"\r", {{0, 1, "Hall"}, {opts_row, opts_col, " East"}}, {}}}));
    EXPECT_TRUE(rowContains(run.term, desc_row + 1, "A hall.")) << dumpScreen(run.term);
}

// Esc pressed alone never holds back the key after it.
TEST(EscapeKey, doesNotEatTheNextKey) {
    KemRun run;
    writeLoopingHallGame(run);
    ASSERT_TRUE(startAtMenu(run, "A hall."));
    Term &t = run.term;
    ASSERT_TRUE(sendKeys(t, "\x1b"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(sendKeys(t, t.keys.down));
    EXPECT_TRUE(waitForScreen(
        t, [](const Term &s) { return cellBg(s, opts_row + 1, opts_col) == 2; },
        "the highlight on Wait"));
}

// The hint names keys only where they act: at a menu, at an ending's
// message (with what other keys do), never at the wait after a jump; the
// news of an undo stands on the top line until the next key.
TEST(Hint, showsOnlyWhereItsKeysAct) {
    KemRun run;
    writeLoopingHallGame(run);
    ASSERT_TRUE(startAtMenu(run, "A hall.", "u"));
    Term &t = run.term;
    EXPECT_TRUE(rowContains(t, 0, "Nothing to take back")) << dumpScreen(t);
    ASSERT_TRUE(settle(t, keyText(t, "{down}")));
    EXPECT_FALSE(rowContains(t, 0, "Nothing to take back")) << dumpScreen(t);
    EXPECT_TRUE(rowContains(t, 0, "u: undo  r: restart")) << dumpScreen(t);
    ASSERT_TRUE(settle(t, keyText(t, "{up}\r")));
    EXPECT_TRUE(rowContains(t, opts_row, "<continue>"));
    EXPECT_FALSE(rowContains(t, 0, "undo")) << dumpScreen(t);
    ASSERT_TRUE(runReadSteps(t, {{" ", {{0, 1, "East"}}, {}},
                                 {"\r", {continue_shown}, {}},
                                 {" ", {{desc_row, desc_col, victory_message}}, {}}}));
    ASSERT_TRUE(settle(t, ""));
    EXPECT_TRUE(rowContains(t, 0, "u: undo  r: restart  other keys: quit")) << dumpScreen(t);
    ASSERT_TRUE(settle(t, "u"));
    EXPECT_TRUE(rowContains(t, 0, "Taken back: Win")) << dumpScreen(t);
}

void stopAndContinue(Term &t) {
    ASSERT_EQ(kill(t.pid, SIGTSTP), 0) << std::strerror(errno);
    ASSERT_TRUE(waitForStopTaken(t, SIGTSTP));
    ASSERT_EQ(kill(t.pid, SIGCONT), 0) << std::strerror(errno);
    ASSERT_TRUE(waitForContinueTaken(t));
    ASSERT_TRUE(settle(t, ""));
}

// A description of three pages read to its second, a stop and a continue
// at the same size: the same page. At the menu under its last page: the
// same menu, after a stop, an undo and a Continue alike.
TEST(KeptScreen, comesBackAsItWasLeft) {
    KemRun run;
    writeScript(run, "start",
                ".name Tower\n.desc\n" + taggedDescLines(40, "") +
                    ".dend\n.list\n.opt Up\n.name Top\n.desc\nThe top.\n.dend\n.list\n"
                    ".opt Win\n.win\n.tpo\n.lend\n.tpo\n.lend\n");
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    ASSERT_TRUE(waitForText(t, opts_row, opts_col, "<more>"));
    ASSERT_TRUE(settle(t, " "));
    const std::vector<std::string> page = wholeScreen(t);
    ASSERT_TRUE(rowContains(t, opts_row, "<more>"));
    stopAndContinue(t);
    EXPECT_TRUE(waitForWhole(t, page, "the second page again"));
    ASSERT_TRUE(settle(t, " "));
    ASSERT_TRUE(waitForText(t, opts_row, opts_col, " Up"));
    ASSERT_TRUE(settle(t, ""));
    const std::vector<std::string> menu = wholeScreen(t);
    stopAndContinue(t);
    EXPECT_TRUE(waitForWhole(t, menu, "the menu under the last page again"));
    ASSERT_TRUE(runReadSteps(t, {{"\r", {{0, 1, "Top"}}, {}}}));
    ASSERT_TRUE(settle(t, "u"));
    // The top line has the news of the undo; the rest is as it was.
    std::vector<std::string> below = wholeScreen(t);
    below.erase(below.begin());
    EXPECT_EQ(below, std::vector<std::string>(menu.begin() + 1, menu.end())) << dumpScreen(t);
    run.term.~Term();
    new (&run.term) Term();
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(runReadSteps(run.term, {{"", {{13, 26, "press any key to continue :)"}}, {}},
                                        {" ", {{opts_row, opts_col, "Continue as Pat"}}, {}},
                                        {"\r", {{opts_row, opts_col, " Up"}}, {}}}));
    EXPECT_TRUE(waitForWhole(run.term, menu, "the menu under the last page, continued"));
}

} // namespace
