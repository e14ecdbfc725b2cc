// The story so far in kem: the transcript a session appends to a file, the
// same text kem-play writes for the same choices; the pager that shows it
// at a menu, and the rewind from there.
#include "kemrun.hpp"
#include "play_run.hpp"

#include <filesystem>
#include <utility>

namespace {

std::string transcriptOf(const KemRun &run) {
    return readFile(run.dir.path + "/story.txt");
}

// kem-play's plain text for the same game, name and choices.
std::string playedText(const KemRun &run, const std::string &choices) {
    PlayOptions options;
    options.args = {"--name", "Pat", run.dir.path};
    options.input = choices;
    PlayResult played = runPlay(options);
    return played.out;
}

// A session of choices, undo and the ending, as kem writes it and as
// kem-play does: the same text, the ending's line last; a second session
// follows the first in the same file.
TEST(Transcript, isKemPlaysTextOfTheSameSession) {
    KemRun run;
    writeHallGame(run);
    TermOptions options;
    options.args = {"--no-save", "--transcript", run.dir.path + "/story.txt"};
    ASSERT_TRUE(startKem(run, options));
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    ASSERT_TRUE(waitForText(t, opts_row, opts_col, " East"));
    // Written at every menu, before the player chooses.
    EXPECT_EQ(transcriptOf(run), playedText(run, "").substr(0, transcriptOf(run).size()));
    EXPECT_NE(transcriptOf(run).find("1) East\n2) Wait\n"), std::string::npos);
    ASSERT_TRUE(settle(t, keyText(t, "{down}\r")));
    ASSERT_TRUE(settle(t, " "));
    ASSERT_TRUE(settle(t, "u"));
    // Back on the option taken back.
    ASSERT_TRUE(settle(t, keyText(t, "{up}\r")));
    ASSERT_TRUE(settle(t, " "));
    ASSERT_TRUE(settle(t, "\r"));
    ASSERT_TRUE(passEnding(run, victory_message));
    const std::string expected = playedText(run, "2\nundo\n1\n1\n");
    EXPECT_NE(expected.find("> undo\n"), std::string::npos);
    EXPECT_NE(expected.find("-- end: win"), std::string::npos);
    EXPECT_EQ(transcriptOf(run), expected);

    KemRun again;
    writeHallGame(again);
    ASSERT_TRUE(startKem(again, options));
    ASSERT_TRUE(passOpening(again));
    ASSERT_TRUE(waitForText(again.term, opts_row, opts_col, " East"));
    EXPECT_EQ(transcriptOf(run).substr(0, expected.size()), expected);
    EXPECT_GT(transcriptOf(run).size(), expected.size());
}

// A transcript that cannot be written is refused before the screen is
// touched.
TEST(Transcript, aFileThatCannotBeWrittenIsRefused) {
    KemRun run;
    writeHallGame(run);
    TermOptions options;
    options.args = {"--transcript", run.dir.path + "/no/such/folder/story.txt"};
    ASSERT_TRUE(startKem(run, options));
    ASSERT_TRUE(waitExit(run.term));
    EXPECT_EQ(run.term.exitCode, 1);
    EXPECT_NE(run.term.errText.find("cannot write the transcript"), std::string::npos);
}

// Three maps, one choice each, a tall description between the first and
// the last, so that the story so far is longer than its pane.
void writeThreeMaps(KemRun &run) {
    writeScript(run, "start",
                ".name Alder\n.desc\nFirst room.\n.dend\n.list\n.opt One\n.go b\n.tpo\n.lend\n");
    writeScript(run, "b",
                ".name Birch\n.desc\n" + taggedDescLines(12, " of the birch wood") +
                    ".dend\n.list\n.opt Two\n.go c\n.tpo\n.lend\n");
    writeScript(run, "c",
                ".name Cedar\n.desc\nThird room.\n.dend\n.list\n"
                ".opt Win\n.win\n.tpo\n.opt Stay\n.tpo\n.lend\n");
}

// The three maps written, kem started on them and played from the first menu to Cedar's,
// through the waits after the jumps.
::testing::AssertionResult startAtCedar(KemRun &run, TermOptions options = {}) {
    writeThreeMaps(run);
    if (auto started = startKem(run, std::move(options)); !started) {
        return started;
    }
    if (auto opened = passOpening(run); !opened) {
        return opened;
    }
    return runReadSteps(run.term,
                        {{"\r", {continue_shown}, {}},
                         {" ", {{0, 1, "Birch"}}, {}},
                         {"\r", {continue_shown}, {}},
                         {" ", {{0, 1, "Cedar"}, {desc_row + 1, desc_col, "Third room."}}, {}}});
}

// The row of the screen that shows text, or -1.
int rowOf(const Term &t, const std::string &text) {
    for (int r = 0; r < t.rows; ++r) {
        if (rowContains(t, r, text)) {
            return r;
        }
    }
    return -1;
}

// h at a menu shows the story so far from its end: the names, descriptions,
// menus and choices as kem-play writes them, the last choice highlighted;
// Home goes to its beginning; each way out gives back the same screen.
TEST(StoryPager, opensAtTheEndAndEachWayOutGivesTheScreenBack) {
    struct Case {
        const char *name;
        std::string open; // the key that opens it
        std::string close;
    };
    const Case cases[] = {
        {"h and q", "h", "q"},
        {"h and Esc", "h", "\x1b"},
        {"h and h", "h", "h"},
        {"PgUp where the menu fits, PgDn past the end", "{pgup}", "{pgdn}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KemRun run;
        ASSERT_TRUE(startAtCedar(run));
        Term &t = run.term;
        ASSERT_TRUE(settle(t, ""));
        const std::vector<std::string> before = wholeScreen(t);
        ASSERT_TRUE(settle(t, keyText(t, c.open)));
        EXPECT_TRUE(rowContains(t, 0, "The story so far")) << dumpScreen(t);
        // The end of the story: Cedar's menu, the choice before it marked.
        EXPECT_TRUE(rowContains(t, opts_row - 1, "2) Stay")) << dumpScreen(t);
        const int marked = rowOf(t, "> 1");
        ASSERT_GE(marked, 0) << dumpScreen(t);
        EXPECT_EQ(cellBg(t, marked, desc_col), 2);
        EXPECT_GE(rowOf(t, "== Cedar =="), 0);
        EXPECT_TRUE(rowContains(t, opts_row, "Return: go back to before the highlighted choice"));
        ASSERT_TRUE(settle(t, keyText(t, "{home}")));
        EXPECT_TRUE(rowContains(t, desc_row, "Welcome, Pat!")) << dumpScreen(t);
        EXPECT_TRUE(rowContains(t, desc_row + 2, "== Alder ==")) << dumpScreen(t);
        ASSERT_TRUE(settle(t, keyText(t, "{end}")));
        if (c.close == "{pgdn}") {
            ASSERT_TRUE(settle(t, keyText(t, "{pgdn}")));
        }
        // Esc alone is known as a key only once no sequence follows it: the
        // screen is waited for rather than read at once.
        ASSERT_TRUE(sendKeys(t, keyText(t, c.close)));
        EXPECT_TRUE(waitForScreen(
            t, [&before](const Term &s) { return wholeScreen(s) == before; }, "the menu back"));
        stopTerm(t);
    }
}

// Return on a choice asks first, No first; Yes takes back that choice and
// every one after it: the menu it was made at comes back on that option.
TEST(StoryPager, goesBackToBeforeAChoice) {
    KemRun run;
    TermOptions options;
    options.args = {"--transcript", run.dir.path + "/story.txt"};
    ASSERT_TRUE(startAtCedar(run, options));
    Term &t = run.term;
    ASSERT_TRUE(settle(t, "h"));
    ASSERT_TRUE(settle(t, "\r"));
    EXPECT_TRUE(rowContains(t, 0, "Go back to before this choice?")) << dumpScreen(t);
    EXPECT_TRUE(rowContains(t, opts_row, "No") && cellBg(t, opts_row, opts_col) == 2);
    // No: the story again.
    ASSERT_TRUE(settle(t, "\r"));
    EXPECT_TRUE(rowContains(t, 0, "The story so far")) << dumpScreen(t);
    // From the top, the first choice is the last in view.
    ASSERT_TRUE(settle(t, keyText(t, "{home}")));
    const int marked = rowOf(t, "> 1");
    ASSERT_GE(marked, 0) << dumpScreen(t);
    EXPECT_EQ(cellBg(t, marked, desc_col), 2);
    EXPECT_EQ(rowOf(t, "== Cedar =="), -1);
    ASSERT_TRUE(settle(t, "\r"));
    ASSERT_TRUE(settle(t, "y"));
    EXPECT_TRUE(rowContains(t, 0, "Alder")) << dumpScreen(t);
    EXPECT_TRUE(rowContains(t, 0, "Taken back: One (and 1 more)")) << dumpScreen(t);
    EXPECT_TRUE(rowContains(t, desc_row + 1, "First room."));
    EXPECT_EQ(cellBg(t, opts_row, opts_col), 2);
    // The transcript has the two undos it stands for.
    EXPECT_NE(transcriptOf(run).find("> undo\n> undo\n"), std::string::npos) << transcriptOf(run);
    // The story so far has lost what was taken back.
    ASSERT_TRUE(settle(t, "h"));
    EXPECT_EQ(rowOf(t, "== Birch =="), -1) << dumpScreen(t);
    EXPECT_GE(rowOf(t, "1) One"), 0);
}

// At an ending's message, h shows the story too, the choice that led there
// last; going back to before it brings back its menu.
TEST(StoryPager, opensAtAnEndingsMessage) {
    KemRun run;
    ASSERT_TRUE(startAtCedar(run));
    Term &t = run.term;
    ASSERT_TRUE(runReadSteps(
        t, {{"\r", {continue_shown}, {}}, {" ", {{desc_row, desc_col, victory_message}}, {}}}));
    ASSERT_TRUE(settle(t, "h"));
    EXPECT_TRUE(rowContains(t, 0, "The story so far")) << dumpScreen(t);
    // Win, taken at Cedar's menu, and the ending after it.
    const int marked = rowOf(t, "2) Stay") + 1;
    ASSERT_GT(marked, 0) << dumpScreen(t);
    EXPECT_TRUE(rowContains(t, marked, "> 1")) << dumpScreen(t);
    EXPECT_EQ(cellBg(t, marked, desc_col), 2);
    EXPECT_TRUE(rowContains(t, marked + 2, victory_message)) << dumpScreen(t);
    ASSERT_TRUE(settle(t, "\r"));
    ASSERT_TRUE(settle(t, "y"));
    EXPECT_TRUE(rowContains(t, 0, "Taken back: Win")) << dumpScreen(t);
    EXPECT_TRUE(rowContains(t, desc_row + 1, "Third room."));
    EXPECT_EQ(cellBg(t, opts_row, opts_col), 2);
}

// A game continued after kem was quit has the story that led to it, and a
// change of size lays the story out anew.
TEST(StoryPager, isKeptAcrossContinueAndLaidOutAnewOnResize) {
    KemRun run;
    ASSERT_TRUE(startAtCedar(run));
    ASSERT_TRUE(settle(run.term, ""));
    run.term.~Term();
    new (&run.term) Term();
    ASSERT_TRUE(startKem(run));
    Term &t = run.term;
    ASSERT_TRUE(runReadSteps(t, {{"", {{13, 26, "press any key to continue :)"}}, {}},
                                 {" ", {{opts_row, opts_col, "Continue as Pat"}}, {}},
                                 {"\r", {{desc_row + 1, desc_col, "Third room."}}, {}}}));
    ASSERT_TRUE(settle(t, "h"));
    ASSERT_TRUE(settle(t, keyText(t, "{home}")));
    EXPECT_TRUE(rowContains(t, desc_row, "Welcome, Pat!")) << dumpScreen(t);
    EXPECT_TRUE(rowContains(t, desc_row + 2, "== Alder ==")) << dumpScreen(t);
    ASSERT_TRUE(resizeWhileWaiting(t, 30, 100));
    ASSERT_TRUE(settle(t, ""));
    EXPECT_TRUE(rowContains(t, 0, "The story so far")) << dumpScreen(t);
    EXPECT_TRUE(rowContains(t, desc_row, "Welcome, Pat!")) << dumpScreen(t);
    ASSERT_TRUE(settle(t, keyText(t, "{end}")));
    EXPECT_TRUE(rowContains(t, optsRowFor(30) - 1, "2) Stay")) << dumpScreen(t);
}

} // namespace
