// Saved games beyond the one autosave, in kem itself: a save of a game
// whose scripts changed since, replayed and offered as it now stands, and
// a new game over a save asked for first. Read off the terminal.
#include "kemrun.hpp"

#include <new>

namespace {

const std::string hall_map = ".name Hall\n.desc\nA hall.\n.dend\n.list\n"
                             ".opt East\n.go east\n.tpo\n.opt Wait\n.tpo\n.lend\n";
const std::string east_map = ".name East\n.desc\nCold.\n.dend\n.list\n"
                             ".opt Win\n.win\n.tpo\n.opt Back\n.go start\n.tpo\n.lend\n";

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
    writeScript(run, "start", hall_map);
    writeScript(run, "east", east_map);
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
