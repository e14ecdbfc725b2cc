// The story so far in kem: the transcript a session appends to a file, the
// same text kem-play writes for the same choices; the pager that shows it
// at a menu, and the rewind from there.
#include "kemrun.hpp"
#include "play_run.hpp"

#include <filesystem>

namespace {

const std::string hall_map = ".name Hall\n.desc\nA hall.\n.dend\n.list\n"
                             ".opt East\n.go east\n.tpo\n.opt Wait\n.tpo\n.lend\n";
const std::string east_map = ".name East\n.desc\nCold.\n.dend\n.list\n"
                             ".opt Win\n.win\n.tpo\n.opt Back\n.go start\n.tpo\n.lend\n";

void writeHallGame(KemRun &run) {
    writeScript(run, "start", hall_map);
    writeScript(run, "east", east_map);
}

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

} // namespace
