// Undo, restart and saved games in kem itself: the keys in menus and at an
// ending, the offer to continue after the title, and the screen a restored
// game shows, read off the terminal.
#include "kemrun.hpp"

#include <fcntl.h>
#include <filesystem>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The screen with its top line, where news of the last key shows, left out.
std::vector<std::string> belowTopLine(const Term &t) {
    std::vector<std::string> rows = wholeScreen(t);
    rows.erase(rows.begin());
    return rows;
}

std::vector<std::string> belowTopLine(const std::vector<std::string> &screen) {
    return {screen.begin() + 1, screen.end()};
}

// The saves in the run's state folder.
std::vector<std::string> savesOf(const KemRun &run) {
    std::vector<std::string> saves;
    const std::string folder = run.dir.path + "/state/kem";
    if (std::filesystem::is_directory(folder)) {
        for (const auto &entry : std::filesystem::directory_iterator(folder)) {
            // The lock a running kem holds lies beside its save.
            if (!entry.path().string().ends_with(".lock")) {
                saves.push_back(entry.path().string());
            }
        }
    }
    return saves;
}

// The hall again, with East third among four, and an East whose ending is
// its second option: each option taken back is off the first row.
const std::string four_way_map = ".name Hall\n.desc\nA hall.\n.dend\n.list\n"
                                 ".opt North\n.tpo\n.opt South\n.tpo\n.opt East\n.go east\n.tpo\n"
                                 ".opt West\n.tpo\n.lend\n";
const std::string east_win_second_map = ".name East\n.desc\nCold.\n.dend\n.list\n"
                                        ".opt Back\n.go start\n.tpo\n.opt Win\n.win\n.tpo\n.lend\n";

void writeFourWayGame(KemRun &run) {
    writeScript(run, "start", four_way_map);
    writeScript(run, "east", east_win_second_map);
}

// The cells on green (the highlight's colour), a row of '#' and '.' for
// each row.
std::vector<std::string> reverseCells(const Term &t) {
    std::vector<std::string> rows;
    for (int r = 0; r < t.rows; ++r) {
        std::string row;
        for (int c = 0; c < t.cols; ++c) {
            row += cellBg(t, r, c) == 2 ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

// From the Hall's menu to the East's, through the wait after the jump.
::testing::AssertionResult goEast(Term &t) {
    return runSteps(t, {{"\r", {continue_shown}, {}},
                        {" ", {{0, 1, "East"}, {desc_row + 1, desc_col, "Cold."}}, {}}});
}

// Ends kem where it stands and gives the run a new terminal, for kem to be
// started again on the same game folder and state folder.
void freshTerm(KemRun &run) {
    run.term.~Term();
    new (&run.term) Term();
}

::testing::AssertionResult passTitle(Term &t) {
    auto titleShown = [](const Term &s) {
        for (int r = 0; r < s.rows; ++r) {
            if (rowContains(s, r, "press any key to continue :)")) {
                return true;
            }
        }
        return false;
    };
    if (auto r = waitForScreen(t, titleShown, "the title screen"); !r) {
        return r;
    }
    return sendKeys(t, " ");
}

// A game saved at the East's menu, kem stopped there.
void leaveAtEast(KemRun &run) {
    writeHallGame(run);
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run, "Ann"));
    ASSERT_TRUE(waitForText(run.term, desc_row + 1, desc_col, "A hall."));
    ASSERT_TRUE(goEast(run.term));
    ASSERT_TRUE(settle(run.term, ""));
    freshTerm(run);
    ASSERT_EQ(savesOf(run).size(), 1u);
}

} // namespace

TEST(Undo, takesBackChoicesAcrossJumpsAndEndingsAndRestartAsks) {
    KemRun run;
    writeHallGame(run);
    ASSERT_TRUE(startAtMenu(run, "A hall."));
    Term &t = run.term;
    const std::vector<std::string> hall = wholeScreen(t);
    EXPECT_TRUE(rowContains(t, 0, "u: undo  r: restart"));

    ASSERT_TRUE(goEast(t));
    ASSERT_TRUE(settle(t, ""));
    const std::vector<std::string> east = wholeScreen(t);
    ASSERT_TRUE(settle(t, "u"));
    EXPECT_EQ(belowTopLine(t), belowTopLine(hall)) << dumpScreen(t);
    EXPECT_TRUE(rowContains(t, 0, "Hall") && rowContains(t, 0, "Taken back: East"));

    // At the ending's message, Backspace takes back the choice of Win.
    ASSERT_TRUE(goEast(t));
    ASSERT_TRUE(runSteps(
        t, {{"\r", {continue_shown}, {}}, {" ", {{desc_row, desc_col, victory_message}}, {}}}));
    ASSERT_TRUE(settle(t, keyText(t, "{bs}")));
    EXPECT_EQ(belowTopLine(t), belowTopLine(east)) << dumpScreen(t);
    EXPECT_TRUE(rowContains(t, 0, "Taken back: Win"));

    // r asks first; No goes back to the menu, Yes to the greeting.
    ASSERT_TRUE(
        runSteps(t, {{"r", {{0, 0, "Restart the game?"}, {opts_row, opts_col, "No"}}, {}}}));
    ASSERT_TRUE(settle(t, "\r"));
    EXPECT_EQ(wholeScreen(t), east) << dumpScreen(t);
    ASSERT_TRUE(
        runSteps(t, {{"r", {{0, 0, "Restart the game?"}}, {}},
                     {keyText(t, "{down}") + "\r", {{desc_row, desc_col, "Welcome, Pat!"}}, {}},
                     {" ", {{desc_row + 1, desc_col, "A hall."}}, {}}}));
}

TEST(Saves, aGameLeftAtAMenuContinuesOnTheSameScreen) {
    KemRun run;
    writeHallGame(run);
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run, "Ann"));
    ASSERT_TRUE(waitForText(run.term, desc_row + 1, desc_col, "A hall."));
    ASSERT_TRUE(goEast(run.term));
    ASSERT_TRUE(settle(run.term, ""));
    const std::vector<std::string> east = wholeScreen(run.term);
    freshTerm(run);
    ASSERT_EQ(savesOf(run).size(), 1u);

    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passTitle(run.term));
    ASSERT_TRUE(waitForText(run.term, opts_row, opts_col, "Continue as Ann"));
    ASSERT_TRUE(waitForText(run.term, opts_row + 1, opts_col, "Start a new game"));
    ASSERT_TRUE(settle(run.term, "\r"));
    EXPECT_EQ(wholeScreen(run.term), east) << dumpScreen(run.term);

    // An ending removes the save.
    ASSERT_TRUE(runSteps(run.term, {{"\r", {continue_shown}, {}},
                                    {" ", {{desc_row, desc_col, victory_message}}, {}}}));
    ASSERT_TRUE(sendKeys(run.term, " "));
    ASSERT_TRUE(waitExit(run.term));
    EXPECT_TRUE(savesOf(run).empty());
}

// Whatever is wrong with a save, the game starts anew at the name prompt; a
// damaged one is told at the offer of a new game.
TEST(Saves, untrustedSavesAndNewStartAnew) {
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string save; // written over the save; empty: left as it is
        const char *why;  // the offer, without Continue, and a line why; null: no offer
        bool kept_bad;
    };
    const Case cases[] = {
        {"--new", {"--new"}, "", nullptr, false},
        {"corrupt", {}, "{\"kem-save\":1,", "could not be read", true},
        {"empty", {}, " ", "could not be read", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KemRun run;
        leaveAtEast(run);
        const std::string save = savesOf(run).front();
        if (!c.save.empty()) {
            writeFile(save, c.save);
        }
        TermOptions options;
        options.args = c.args;
        ASSERT_TRUE(startKem(run, options));
        ASSERT_TRUE(passTitle(run.term));
        if (c.why != nullptr) {
            ASSERT_TRUE(waitForText(run.term, opts_row, opts_col, "Start a new game"));
            EXPECT_TRUE(rowContains(run.term, desc_row, c.why)) << dumpScreen(run.term);
            EXPECT_FALSE(rowContains(run.term, opts_row + 1, "Continue"));
            ASSERT_TRUE(sendKeys(run.term, "\r"));
        }
        ASSERT_TRUE(waitForText(run.term, opts_row, opts_col, "Enter your name:"));
        EXPECT_EQ(std::filesystem::exists(save + ".bad"), c.kept_bad);
        stopTerm(run.term);
    }
}

// A damaged save that cannot be moved aside (its .bad name taken by a
// folder that holds a file) may be all there is of a game: kem says it is
// left as it is, plays without saving, says why where it tells that saves
// are off, and neither a menu nor the ending touches it.
TEST(Saves, aDamagedSaveThatCannotBeSetAsideIsNeverWrittenOver) {
    KemRun run;
    leaveAtEast(run);
    const std::string save = savesOf(run).front();
    const std::string damaged = "{\"kem-save\":1,\n\x01 half a save";
    writeFile(save, damaged);
    std::filesystem::create_directories(save + ".bad/kept");
    writeFile(save + ".bad/kept/old", "an older damaged save\n");
    Term &t = run.term;
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passTitle(t));
    ASSERT_TRUE(waitForText(t, opts_row, opts_col, "Enter your name:"));
    ASSERT_TRUE(runSteps(t, {{"Bo\r", {{desc_row, desc_col, "Welcome, Bo!"}}, {}}, {" ", {}, {}}}));
    ASSERT_TRUE(waitForScreen(
        t, [](const Term &s) { return rowContains(s, opts_row, "East"); }, "the first menu"));
    ASSERT_TRUE(settle(t, ""));
    // The notice wraps where it will: read without its spaces.
    auto squeezed = [](const std::string &text) {
        std::string kept;
        for (char c : text) {
            if (c != ' ') {
                kept += c;
            }
        }
        return kept;
    };
    std::string notice;
    for (int r = 0; r < opts_row; ++r) {
        notice += squeezed(screenText(t, r));
    }
    for (const char *told : {"The game cannot be saved", "could not be read", "nor set aside",
                             "Is a directory", "it is left as it is"}) {
        EXPECT_NE(notice.find(squeezed(told)), std::string::npos) << told << "\n" << dumpScreen(t);
    }
    ASSERT_TRUE(goEast(t));
    ASSERT_TRUE(settle(t, ""));
    EXPECT_TRUE(rowContains(t, 0, "not saved")) << dumpScreen(t);
    EXPECT_EQ(readFile(save), damaged);
    // The ending, which removes a game's save, leaves this one too.
    ASSERT_TRUE(runSteps(
        t, {{"\r", {continue_shown}, {}}, {" ", {{desc_row, desc_col, victory_message}}, {}}}));
    ASSERT_TRUE(sendKeys(t, " "));
    ASSERT_TRUE(waitExit(t));
    EXPECT_EQ(readFile(save), damaged);
    EXPECT_EQ(readFile(save + ".bad/kept/old"), "an older damaged save\n");
}

TEST(Saves, aSaveThatCannotBeWrittenIsToldOnTheHintRowAndTheGameGoesOn) {
    KemRun run;
    writeHallGame(run);
    writeFile(run.dir.path + "/not-a-folder", "x\n");
    TermOptions options;
    options.env = {"XDG_STATE_HOME=" + run.dir.path + "/not-a-folder"};
    ASSERT_TRUE(startKem(run, options));
    ASSERT_TRUE(passOpening(run));
    ASSERT_TRUE(waitForText(run.term, desc_row + 1, desc_col, "A hall."));
    ASSERT_TRUE(settle(run.term, ""));
    EXPECT_TRUE(rowContains(run.term, 0, "The game cannot be saved")) << dumpScreen(run.term);
    ASSERT_TRUE(goEast(run.term));
    ASSERT_TRUE(settle(run.term, ""));
    EXPECT_FALSE(rowContains(run.term, 0, "cannot be saved")) << "told once";
    // While saves fail, the top line's right end says so, beside the keys.
    EXPECT_TRUE(rowContains(run.term, 0, "not saved  h: story  ?: keys  u: undo  r: restart"))
        << dumpScreen(run.term);
    EXPECT_FALSE(rowContains(run.term, 0, "savedu"));
}

// A state folder that others can write to is not used: the game is played
// without saves, which the first menu says on rows of their own, whole at
// any width; nothing is written there.
TEST(Saves, aStateFolderOthersCanWriteToIsNotUsed) {
    for (int cols : {80, 20}) {
        SCOPED_TRACE(cols);
        KemRun run;
        writeHallGame(run);
        const std::string folder = run.dir.path + "/state/kem";
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::all);
        TermOptions options;
        options.cols = cols;
        ASSERT_TRUE(startKem(run, options));
        ASSERT_TRUE(passOpeningAt(run));
        ASSERT_TRUE(waitForScreen(
            run.term, [](const Term &t) { return rowContains(t, 0, "The game cannot be"); },
            "the notice"));
        ASSERT_TRUE(settle(run.term, ""));
        std::string shown;
        for (int r = 0; r < 8; ++r) {
            shown += screenText(run.term, r) + " ";
        }
        std::string squeezed;
        for (char c : shown) {
            if (c != ' ') {
                squeezed += c;
            }
        }
        EXPECT_NE(squeezed.find("Thegamecannotbesaved:"), std::string::npos)
            << dumpScreen(run.term);
        EXPECT_NE(squeezed.find("state/kemcanbewrittenbyotherusers."), std::string::npos)
            << dumpScreen(run.term);
        // The next key puts the panes back whole, the border column too.
        ASSERT_TRUE(settle(run.term, keyText(run.term, "{down}")));
        EXPECT_TRUE(rowContains(run.term, 0, "not saved")) << dumpScreen(run.term);
        EXPECT_EQ(screenText(run.term, desc_row).find_first_not_of(' '), std::string::npos)
            << dumpScreen(run.term);
        EXPECT_TRUE(rowContains(run.term, desc_row + 1, "A hall.")) << dumpScreen(run.term);
        for (int r = desc_row + 2; r < 7; ++r) {
            EXPECT_EQ(screenText(run.term, r).find_first_not_of(' '), std::string::npos)
                << dumpScreen(run.term);
        }
        EXPECT_TRUE(savesOf(run).empty());
    }
}

// A game open in another kem is not saved over: before the title the
// second says so, naming the first's process, and plays a new game saved
// as a game of its own, plays without saving, or quits; the save stays as
// the first left it. Input that ends at the question is no answer: kem
// quits there.
TEST(Saves, aGameOpenInAnotherKemIsPlayedApartOrWithoutSavingOrLeft) {
    struct Case {
        const char *what;
        std::string keys;
        bool plays;
        bool own_slot;           // a saved game of its own holds Bo's game
        bool input_ends = false; // kem reads keys from a file, here empty
    };
    const Case cases[] = {
        {"a new game on its own", "\r", true, true},
        {"play without saving", "{down}\r", true, false},
        {"quit", "{down}{down}\r", false, false},
        {"the input ends", "", false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KemRun run;
        leaveAtEast(run);
        const std::string save = savesOf(run).front();
        const std::string before = readFile(save);
        int fd = open((save + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX), 0);
        const std::string pid = std::to_string(getpid()) + "\n";
        ASSERT_EQ(pwrite(fd, pid.data(), pid.size(), 0), static_cast<ssize_t>(pid.size()));
        Term &t = run.term;
        if (c.input_ends) {
            writeFile(run.dir.path + "/keys", "");
            ASSERT_TRUE(startKem(run, {}, Input::keysFile));
            ASSERT_TRUE(waitExit(t));
            EXPECT_EQ(t.exitCode, 1) << t.errText;
            EXPECT_NE(t.output.find("open in another kem"), std::string::npos);
            EXPECT_EQ(t.output.find("press any key to continue"), std::string::npos)
                << "the game went on past the question";
            close(fd);
            EXPECT_EQ(readFile(save), before);
            continue;
        }
        ASSERT_TRUE(startKem(run));
        ASSERT_TRUE(waitForText(t, opts_row, opts_col, "Start a new game saved on its own"));
        ASSERT_TRUE(waitForText(t, opts_row + 1, opts_col, "Play without saving"));
        ASSERT_TRUE(waitForText(t, opts_row + 2, opts_col, "Quit"));
        EXPECT_TRUE(rowContains(t, desc_row,
                                "open in another kem (process " + std::to_string(getpid()) + ")"))
            << dumpScreen(t);
        ASSERT_TRUE(sendKeys(t, keyText(t, c.keys)));
        if (c.plays) {
            ASSERT_TRUE(passOpening(run, "Bo"));
            ASSERT_TRUE(waitForText(t, desc_row + 1, desc_col, "A hall."));
            ASSERT_TRUE(settle(t, keyText(t, "{down}")));
            ASSERT_TRUE(sendKeys(t, "\x03"));
        }
        ASSERT_TRUE(waitExit(t));
        close(fd);
        EXPECT_EQ(readFile(save), before);
        std::string own;
        const std::string slots = save.substr(0, save.size() - 5);
        if (std::filesystem::is_directory(slots)) {
            for (const auto &entry : std::filesystem::directory_iterator(slots)) {
                if (entry.path().extension() == ".json") {
                    own += readFile(entry.path().string());
                }
            }
        }
        EXPECT_EQ(own.find("\"player\":\"Bo\"") != std::string::npos, c.own_slot) << own;
    }
}

// Closed at an ending's message, the game comes back there, with undo.
TEST(Saves, aGameLeftAtAnEndingsMessageComesBackThereWithUndo) {
    KemRun run;
    leaveAtEast(run);
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passTitle(run.term));
    ASSERT_TRUE(waitForText(run.term, opts_row, opts_col, "Continue as Ann"));
    ASSERT_TRUE(settle(run.term, "\r"));
    ASSERT_TRUE(runSteps(run.term, {{"\r", {continue_shown}, {}},
                                    {" ", {{desc_row, desc_col, victory_message}}, {}}}));
    hangUp(run.term);
    ASSERT_TRUE(waitExit(run.term));
    freshTerm(run);
    ASSERT_EQ(savesOf(run).size(), 1u);

    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passTitle(run.term));
    ASSERT_TRUE(waitForText(run.term, opts_row, opts_col, "Continue as Ann"));
    ASSERT_TRUE(runSteps(run.term, {{"\r", {{desc_row, desc_col, victory_message}}, {}}}));
    ASSERT_TRUE(
        runSteps(run.term, {{"u", {{0, 1, "East"}, {desc_row + 1, desc_col, "Cold."}}, {}}}));
}

// The highlight moved and left there by Ctrl-C comes back with the game,
// scrolled into view as the player left it.
TEST(Saves, aGameQuitByCtrlCContinuesWithTheHighlightWhereItWas) {
    KemRun run;
    writeFourWayGame(run);
    ASSERT_TRUE(startAtMenu(run, "A hall.", "{down}{down}{down}{up}", "Ann"));
    Term &t = run.term;
    ASSERT_TRUE(cellBg(t, opts_row + 2, opts_col) == 2) << "East, the third, highlighted";
    const std::vector<std::string> text = wholeScreen(t);
    const std::vector<std::string> highlight = reverseCells(t);
    ASSERT_TRUE(sendKeys(t, "\x03"));
    ASSERT_TRUE(waitExit(t));
    freshTerm(run);

    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passTitle(run.term));
    ASSERT_TRUE(waitForText(run.term, opts_row, opts_col, "Continue as Ann"));
    ASSERT_TRUE(settle(run.term, "\r"));
    EXPECT_EQ(wholeScreen(run.term), text) << dumpScreen(run.term);
    EXPECT_EQ(reverseCells(run.term), highlight) << dumpScreen(run.term);
    // The menu goes on from there: Return takes East.
    ASSERT_TRUE(goEast(run.term));
}

// Undo lands on the option taken back: within the map's run (the ending's
// Win, second) and across the jump that left the Hall (East, third).
TEST(Undo, landsOnTheOptionTakenBack) {
    KemRun run;
    writeFourWayGame(run);
    ASSERT_TRUE(startAtMenu(run, "A hall.", "{down}{down}"));
    Term &t = run.term;
    const std::vector<std::string> hall = reverseCells(t);
    ASSERT_TRUE(goEast(t));
    ASSERT_TRUE(settle(t, keyText(t, "{down}")));
    const std::vector<std::string> east = reverseCells(t);
    ASSERT_TRUE(runSteps(
        t, {{"\r", {continue_shown}, {}}, {" ", {{desc_row, desc_col, victory_message}}, {}}}));
    ASSERT_TRUE(settle(t, "u"));
    EXPECT_EQ(reverseCells(t), east) << dumpScreen(t);
    EXPECT_TRUE(cellBg(t, opts_row + 1, opts_col) == 2) << dumpScreen(t);
    ASSERT_TRUE(settle(t, keyText(t, "{up}") + "u"));
    EXPECT_TRUE(rowContains(t, 0, "Hall") && rowContains(t, 0, "Taken back: East"))
        << dumpScreen(t);
    EXPECT_EQ(reverseCells(t), hall) << dumpScreen(t);
    EXPECT_TRUE(cellBg(t, opts_row + 2, opts_col) == 2) << dumpScreen(t);
}

// A script edited while kem runs is played as edited, and the save made
// after the edit is of the scripts played: the next start continues it.
TEST(Saves, aGameSavedAfterItsScriptsWereEditedContinues) {
    KemRun run;
    writeHallGame(run);
    ASSERT_TRUE(startAtMenu(run, "A hall.", "", "Ann"));
    writeScript(run, "east", "# edited while kem runs\n" + east_map);
    ASSERT_TRUE(goEast(run.term));
    ASSERT_TRUE(settle(run.term, ""));
    freshTerm(run);

    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passTitle(run.term));
    ASSERT_TRUE(waitForText(run.term, opts_row, opts_col, "Continue as Ann"));
    EXPECT_FALSE(rowContains(run.term, desc_row, "scripts changed")) << dumpScreen(run.term);
}

// A named pipe where the save goes holds nothing up: kem reaches its title
// and plays, without saving, saying why; the pipe stays.
TEST(Saves, aNamedPipeAtTheSaveIsToldAndLeftAlone) {
    KemRun run;
    leaveAtEast(run);
    const std::string save = savesOf(run).front();
    std::filesystem::remove(save);
    ASSERT_EQ(mkfifo(save.c_str(), 0600), 0);
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    // The notice may reach the terminal in more than one write: it is read
    // once all of it is there.
    auto topRows = [](const Term &t) {
        std::string shown;
        for (int r = 0; r < 4; ++r) {
            shown += screenText(t, r);
        }
        return shown;
    };
    EXPECT_TRUE(waitForScreen(
        run.term,
        [&topRows](const Term &t) {
            return rowContains(t, 0, "The game cannot be saved") &&
                   topRows(t).find("named pipe") != std::string::npos;
        },
        "the notice, naming the pipe"));
    EXPECT_TRUE(std::filesystem::is_fifo(save));
}
