// Saved games beyond the one autosave, in kem itself: a save of a game
// whose scripts changed since, replayed and offered as it now stands, and
// a new game over a save asked for first. Read off the terminal.
#include "kemrun.hpp"

#include <algorithm>
#include <filesystem>
#include <new>

namespace {

// Ends kem where it stands and gives the run a new terminal, on the same
// game folder and state folder.
void freshTerm(KemRun &run) {
    run.term.~Term();
    new (&run.term) Term();
}

::testing::AssertionResult passTitle(Term &t) {
    return runSteps(t, {{"", {}, {}}, {" ", {}, {{0, "press any key"}}}});
}

// Ann's game, left at the East's menu.
void leaveAtEast(KemRun &run) {
    writeHallGame(run);
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run, "Ann"));
    ASSERT_TRUE(waitForText(run.term, desc_row + 1, desc_col, "A hall."));
    ASSERT_TRUE(runSteps(
        run.term, {{"\r", {continue_shown}, {}}, {" ", {{desc_row + 1, desc_col, "Cold."}}, {}}}));
    ASSERT_TRUE(settle(run.term, ""));
    freshTerm(run);
}

} // namespace

// A change that leaves the choices meaning what they meant continues the
// game at its menu; one that leads them elsewhere says where the replay
// stopped and continues at the last menu it reached.
TEST(ChangedSave, isReplayedOnTheNewScripts) {
    struct Case {
        const char *what;
        std::string start, east;
        std::string offer;
        std::vector<std::string> note; // texts of the description pane's rows
        ScreenText back;               // on screen once continued
    };
    const Case cases[] = {
        {"a blank line added",
         hall_map,
         "\n" + east_map,
         "Continue as Ann (the game has changed since)",
         {},
         {desc_row + 1, desc_col, "Cold."}},
        {"the options reordered",
         hall_map,
         ".name East\n.desc\nCold.\n.dend\n.list\n.opt Back\n.go start\n.tpo\n.opt Win\n.win\n"
         ".tpo\n.lend\n",
         "Continue as Ann (the game has changed since)",
         {},
         {opts_row, opts_col + 1, "Back"}},
        {"East now a death",
         ".name Hall\n.desc\nA hall.\n.dend\n.list\n.opt East\n.die\n.tpo\n"
         ".opt Wait\n.tpo\n.lend\n",
         east_map,
         "Continue as Ann at the last menu it reached",
         {"replay stopped at choice 1 of 1", "game/start.kem line 6"},
         {desc_row + 1, desc_col, "A hall."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KemRun run;
        leaveAtEast(run);
        writeScript(run, "start", c.start);
        writeScript(run, "east", c.east);
        ASSERT_TRUE(startKem(run));
        ASSERT_TRUE(passTitle(run.term));
        ASSERT_TRUE(waitForText(run.term, opts_row, opts_col, c.offer));
        ASSERT_TRUE(waitForText(run.term, opts_row + 1, opts_col, "Start a new game"));
        std::string pane;
        for (int row = desc_row; row < opts_row; row++) {
            pane += screenText(run.term, row) + " ";
        }
        for (const std::string &text : c.note) {
            EXPECT_NE(pane.find(text), std::string::npos) << dumpScreen(run.term);
        }
        ASSERT_TRUE(sendKeys(run.term, "\r"));
        ASSERT_TRUE(waitForText(run.term, c.back.row, c.back.col, c.back.text));
        stopTerm(run.term);
    }
}

// "Start a new game" over a saved game asks first; No comes back to the
// offer with the save kept, Yes goes on to the name prompt.
TEST(ChangedSave, aNewGameOverASaveAsksFirst) {
    KemRun run;
    leaveAtEast(run);
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passTitle(run.term));
    Term &t = run.term;
    ASSERT_TRUE(waitForText(t, opts_row + 1, opts_col, "Start a new game"));
    ASSERT_TRUE(sendKeys(t, keyText(t, "{down}\r")));
    ASSERT_TRUE(waitForText(t, opts_row, opts_col, "No"));
    EXPECT_TRUE(rowContains(t, desc_row, "replaces the game of Ann")) << dumpScreen(t);
    ASSERT_TRUE(sendKeys(t, "\r"));
    ASSERT_TRUE(waitForText(t, opts_row, opts_col, "Continue as Ann"));
    ASSERT_TRUE(sendKeys(t, keyText(t, "{down}\r")));
    ASSERT_TRUE(waitForText(t, opts_row + 1, opts_col, "Yes"));
    ASSERT_TRUE(sendKeys(t, keyText(t, "{down}\r")));
    ASSERT_TRUE(waitForText(t, opts_row, opts_col, "Enter your name:"));
    stopTerm(t);
}

namespace {

// The files in the run's slots folder (one folder of the state folder).
std::vector<std::string> slotFiles(const KemRun &run) {
    std::vector<std::string> files;
    const std::string state = run.dir.path + "/state/kem";
    for (const auto &folder : std::filesystem::directory_iterator(state)) {
        if (folder.is_directory()) {
            for (const auto &entry : std::filesystem::directory_iterator(folder.path())) {
                files.push_back(entry.path().filename().string());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

// s saves under a typed name, the suggestion kept by Return; any name is
// stored as a file of hex digits, never a path; l lists the saved games
// and loads one; the next start offers them under the autosave.
TEST(Slots, saveUnderANameListAndLoad) {
    KemRun run;
    writeHallGame(run);
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run, "Ann"));
    Term &t = run.term;
    ASSERT_TRUE(waitForText(t, desc_row + 1, desc_col, "A hall."));
    ASSERT_TRUE(runSteps(
        t, {{"\r", {continue_shown}, {}}, {" ", {{desc_row + 1, desc_col, "Cold."}}, {}}}));
    ASSERT_TRUE(settle(t, ""));
    EXPECT_TRUE(rowContains(t, 0, "s: save  l: load"));
    ASSERT_TRUE(sendKeys(t, "s"));
    ASSERT_TRUE(waitForText(t, opts_row, opts_col, "Save as: Ann - East"));
    ASSERT_TRUE(sendKeys(t, "\r"));
    ASSERT_TRUE(waitForText(t, 0, 60, "Saved as Ann - East"));
    ASSERT_TRUE(settle(t, ""));
    // A name that would be a path, typed with a control key, which no name
    // keeps; the first key typed replaces the suggestion.
    ASSERT_TRUE(sendKeys(t, "s"));
    ASSERT_TRUE(waitForText(t, opts_row, opts_col, "Save as: Ann - East"));
    ASSERT_TRUE(sendKeys(t, "x/../\x01y\r"));
    ASSERT_TRUE(waitForText(t, 0, 64, "Saved as x/../y"));
    EXPECT_EQ(slotFiles(run), (std::vector<std::string>{"slot-416e6e202d2045617374.json",
                                                        "slot-782f2e2e2f79.json"}));
    // Back to the hall, then the first slot loaded: the East again.
    ASSERT_TRUE(settle(t, keyText(t, "{down}")));
    ASSERT_TRUE(runSteps(
        t, {{"\r", {continue_shown}, {}}, {" ", {{desc_row + 1, desc_col, "A hall."}}, {}}}));
    ASSERT_TRUE(sendKeys(t, "l"));
    ASSERT_TRUE(waitForText(t, 0, 0, "Load a saved game:"));
    ASSERT_TRUE(settle(t, ""));
    std::string menu =
        screenText(t, opts_row) + screenText(t, opts_row + 1) + screenText(t, opts_row + 2);
    EXPECT_NE(menu.find("Ann - East (east, 1 choice, "), std::string::npos) << dumpScreen(t);
    EXPECT_NE(menu.find("x/../y (east, 1 choice, "), std::string::npos) << dumpScreen(t);
    EXPECT_NE(menu.find("Back to the game"), std::string::npos) << dumpScreen(t);
    ASSERT_TRUE(sendKeys(t, "\r"));
    ASSERT_TRUE(waitForText(t, desc_row + 1, desc_col, "Cold."));
    ASSERT_TRUE(waitForText(t, 0, 1, "East"));
    ASSERT_TRUE(settle(t, ""));
    freshTerm(run);

    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passTitle(run.term));
    ASSERT_TRUE(waitForText(run.term, opts_row, opts_col, "Continue as Ann"));
    ASSERT_TRUE(waitForText(run.term, opts_row + 3, opts_col, "Start a new game"));
    EXPECT_TRUE(rowContains(run.term, opts_row + 1, "Load "));
    EXPECT_TRUE(rowContains(run.term, opts_row + 2, "Load "));
    stopTerm(run.term);
}

// s to a path: "~" is the home folder, and a file that exists is replaced
// only when the player says so.
TEST(Slots, saveToAFileAskedBeforeReplacing) {
    KemRun run;
    writeHallGame(run);
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run, "Ann"));
    Term &t = run.term;
    ASSERT_TRUE(waitForText(t, desc_row + 1, desc_col, "A hall."));
    ASSERT_TRUE(sendKeys(t, "s"));
    ASSERT_TRUE(waitForText(t, opts_row, opts_col, "Save as:"));
    ASSERT_TRUE(sendKeys(t, "~/ann.json\r"));
    ASSERT_TRUE(waitForText(t, 0, 60, "Saved to ~/ann.json"));
    const std::string file = run.dir.path + "/ann.json";
    const std::string saved = readFile(file);
    EXPECT_NE(saved.find("\"player\":\"Ann\""), std::string::npos) << saved;
    writeFile(file, "kept\n");
    for (const char *answer : {"\r", "{down}\r"}) {
        ASSERT_TRUE(sendKeys(t, "s"));
        ASSERT_TRUE(waitForText(t, opts_row, opts_col, "Save as:"));
        ASSERT_TRUE(sendKeys(t, "~/ann.json\r"));
        ASSERT_TRUE(waitForText(t, 0, 0, "~/ann.json exists. Replace it?"));
        ASSERT_TRUE(settle(t, ""));
        ASSERT_TRUE(settle(t, keyText(t, answer)));
        ASSERT_TRUE(waitForText(t, 0, 1, "Hall"));
    }
    EXPECT_EQ(readFile(file), saved);
    stopTerm(t);
}

// --load FILE: a save file of this game continues from its offer; one of
// other scripts is told by both digests and replayed; one that is no save
// is refused before the screen is touched.
TEST(Slots, loadAFile) {
    KemRun run;
    writeHallGame(run);
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run, "Ann"));
    ASSERT_TRUE(waitForText(run.term, desc_row + 1, desc_col, "A hall."));
    ASSERT_TRUE(runSteps(
        run.term, {{"\r", {continue_shown}, {}}, {" ", {{desc_row + 1, desc_col, "Cold."}}, {}}}));
    ASSERT_TRUE(settle(run.term, "s"));
    ASSERT_TRUE(settle(run.term, "./ann.json\r"));
    ASSERT_TRUE(waitForText(run.term, 0, 60, "Saved to ./ann.json"));
    freshTerm(run);

    TermOptions options;
    options.args = {"--new", "--load", "ann.json"};
    ASSERT_TRUE(startKem(run, options));
    ASSERT_TRUE(passTitle(run.term));
    ASSERT_TRUE(waitForText(run.term, opts_row, opts_col, "Continue as Ann from ann.json"));
    ASSERT_TRUE(sendKeys(run.term, "\r"));
    ASSERT_TRUE(waitForText(run.term, desc_row + 1, desc_col, "Cold."));
    stopTerm(run.term);
    freshTerm(run);

    // Another game in the folder: nothing of the file fits it.
    writeScript(run, "start",
                ".name Cellar\n.desc\nDark.\n.dend\n.list\n.opt Up\n.win\n.tpo\n.lend\n");
    options.args = {"--load", "ann.json"};
    ASSERT_TRUE(startKem(run, options));
    ASSERT_TRUE(passTitle(run.term));
    ASSERT_TRUE(waitForText(run.term, opts_row, opts_col, "Start a new game"));
    ASSERT_TRUE(settle(run.term, ""));
    std::string pane;
    for (int row = desc_row; row < opts_row; row++) {
        pane += screenText(run.term, row) + " ";
    }
    EXPECT_NE(pane.find("ann.json was saved from other scripts than this game's"),
              std::string::npos)
        << dumpScreen(run.term);
    EXPECT_NE(pane.find("It is a saved game of another game: not one of its choices"),
              std::string::npos)
        << dumpScreen(run.term);
    EXPECT_FALSE(rowContains(run.term, opts_row + 1, "Continue"));
    stopTerm(run.term);
    freshTerm(run);

    writeFile(run.dir.path + "/ann.json", "{\"kem-save\":2,");
    ASSERT_TRUE(startKem(run, options));
    ASSERT_TRUE(waitExit(run.term));
    EXPECT_EQ(run.term.exitCode, 1);
    EXPECT_NE(run.term.errText.find("kem: ann.json is no saved game: "), std::string::npos)
        << run.term.errText;
}
