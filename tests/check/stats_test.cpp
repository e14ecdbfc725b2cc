// kem-check stats on small games: the counts of the scripts as a table of
// cases, and the ways' lengths and the words to a win checked against
// kem-play playing the way explore gives.
#include "play_run.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

PlayResult stats(std::vector<std::string> args) {
    args.insert(args.begin(), "stats");
    return runPlay({.program = KEM_CHECK_BINARY, .args = args});
}

int64_t readCount(const std::string &json, const std::string &key) {
    std::smatch found;
    std::regex pattern("\"" + key + R"re(":(\d+|null))re");
    if (!std::regex_search(json, found, pattern)) {
        return -2;
    }
    return found[1] == "null" ? -1 : std::stoll(found[1]);
}

struct CountCase {
    const char *what;
    std::string start;
    int64_t words;
    int64_t menus;
    int64_t options;
    int64_t endings;
    int64_t variables;
};

TEST(Stats, countsWhatAPlayerReadsAndChooses) {
    const CountCase cases[] = {
        {"names, description lines and labels; notes and directives are not read",
         ".name The Hall\nA note for the author.\n.desc\nTwo words\n.dend\n.list\n.opt Go north\n"
         ".die\n.tpo\n.lend\n",
         2 + 2 + 2 + 16, 1, 1, 1, 0},
        {"text after .desc on its line, and the victory's message",
         ".desc Dust falls.\n.dend\n.win\n", 2 + 4, 0, 0, 1, 0},
        {"a description runs to the line that spells .dend",
         ".desc\n.name inside\n. d e n d\n.win\n", 2 + 4, 0, 0, 1, 0},
        {"variables set or tested, each once",
         ".set a 1\n.if a&b=2\n.set b\n.elif c\n.fi\n.list\n.opt x\n.win\n.tpo\n.lend\n", 1 + 4, 1,
         1, 1, 3},
        {"a condition word acts at its blank anywhere in a line, text as well; .ifx and a "
         "label's .if test nothing",
         ".desc\nThe door .if open\nstands open.\n.elif\tshut\n.fi\n.dend\n.ifx lamp\n.fi\n.list\n"
         ".opt Look .if dark\n.win\n.tpo\n.lend\n",
         4 + 2 + 2 + 1 + 3 + 4, 1, 1, 1, 2},
        {".set leads its line, blanks inside it allowed; .setx sets nothing",
         ". se t lit 1\n.setx y 1\n.win\n", 4, 0, 0, 1, 1},
    };
    for (const CountCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        writeGame(folder.path, {{"start", c.start}});
        PlayResult run = stats({"--json", folder.path});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readCount(run.out, "words"), c.words) << run.out;
        EXPECT_EQ(readCount(run.out, "menus"), c.menus) << run.out;
        EXPECT_EQ(readCount(run.out, "options"), c.options) << run.out;
        EXPECT_EQ(readCount(run.out, "endings"), c.endings) << run.out;
        EXPECT_EQ(readCount(run.out, "variables"), c.variables) << run.out;
    }
}

// The variables counted are those kem tests: kem-play shows that the .if
// after text acts (its branch is skipped), and that .ifx and an .if in a
// label do not (what follows them is shown).
TEST(Stats, variablesAreThoseTheConditionMachineReads) {
    TempDir folder;
    writeGame(
        folder.path,
        {{"start", ".desc\nThe door .if open\nstands open.\n.fi\nIt is shut.\n.dend\n"
                   ".ifx lamp\n.ifx rope\n.desc\nDark.\n.dend\n.list\n.opt Look .if dark\n.win\n"
                   ".tpo\n.lend\n"}});
    PlayResult play = runPlay(
        {.program = KEM_PLAY_BINARY, .args = {"--input", "-", folder.path}, .input = "1\n"});
    EXPECT_NE(play.out.find("The door .if open\n"), std::string::npos) << play.out;
    EXPECT_EQ(play.out.find("stands open."), std::string::npos) << play.out;
    EXPECT_NE(play.out.find("It is shut."), std::string::npos) << play.out;
    EXPECT_NE(play.out.find("Dark."), std::string::npos) << play.out;
    EXPECT_NE(play.out.find("1) Look .if dark"), std::string::npos) << play.out;
    EXPECT_NE(play.out.find("-- end: win"), std::string::npos) << play.out;

    PlayResult run = stats({"--json", folder.path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readCount(run.out, "variables"), 1) << run.out;
}

// The words kem-play shows on a way: names, descriptions, every label of
// every menu, messages.
int64_t countShownWords(const std::string &events) {
    static const std::regex text(
        R"re("event":"(name|desc|message|menu)","(text|labels)":(\[[^\]]*\]|"[^"]*"))re");
    int64_t words = 0;
    for (auto it = std::sregex_iterator(events.begin(), events.end(), text);
         it != std::sregex_iterator(); ++it) {
        std::string shown =
            std::regex_replace(std::string((*it)[3]), std::regex(R"(\\n|","|[\[\]"])"), " ");
        std::istringstream in(shown);
        std::string word;
        while (in >> word) {
            words += 1;
        }
    }
    return words;
}

// A pit whose win two ways reach, of two and of three choices, with no
// loop: the longest way is counted; with a loop it has no bound.
TEST(Stats, waysAreMeasuredAndTheWordsToAWinAreThoseKemPlayShows) {
    TempDir folder;
    writeGame(folder.path,
              {{"start", ".name Hall\n.desc\nA cold hall.\n.dend\n.list\n.opt Run\n.go pit\n.tpo\n"
                         ".opt Walk\n.go yard\n.tpo\n.lend\n"},
               {"yard", ".name Yard\n.list\n.opt Dig\n.go pit\n.tpo\n.lend\n"},
               {"pit", ".name Pit\n.list\n.opt Climb out\n.win\n.tpo\n.lend\n"}});
    PlayResult run = stats({"--json", folder.path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(R"("explored":true)"), std::string::npos) << run.out;
    EXPECT_EQ(readCount(run.out, "shortest"), 2) << run.out;
    EXPECT_EQ(readCount(run.out, "longest"), 3) << run.out;
    PlayResult play = runPlay({.program = KEM_PLAY_BINARY,
                               .args = {"--json", "--input", "-", folder.path},
                               .input = "1\n1\n"});
    EXPECT_EQ(readCount(run.out, "words_to_win"), countShownWords(play.out)) << play.out;

    writeGame(folder.path,
              {{"pit", ".name Pit\n.list\n.opt Climb out\n.win\n.tpo\n.opt Back\n.go yard\n.tpo\n"
                       ".lend\n"}});
    run = stats({"--json", folder.path});
    EXPECT_EQ(readCount(run.out, "longest"), -1) << run.out;
}

TEST(Stats, badUsageIsStatusTwo) {
    TempDir folder;
    EXPECT_EQ(stats({"--bogus"}).status, 2);
    EXPECT_EQ(stats({"--max-states", "0", folder.path}).status, 2);
    EXPECT_EQ(stats({folder.path}).status, 2); // no game/
}

} // namespace
