// kem-check explore --to: the way it prints to a line is played through the
// real kem-play, which must meet that line at its end, with no fewer
// choices than the table says are needed.
#include "files.hpp"
#include "play_run.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

PlayResult seek(std::vector<std::string> args) {
    args.insert(args.begin(), {"explore", "--to"});
    return runPlay({.program = KEM_CHECK_BINARY, .args = args});
}

PlayResult play(const std::string &dir, const std::string &choices) {
    return runPlay({.program = KEM_PLAY_BINARY,
                    .args = {"--json", "--name", "Ann", "--input", "-", dir},
                    .input = choices});
}

// The labels a choices file names, in order ("> LABEL" lines).
std::vector<std::string> readLabels(const std::string &walk) {
    std::vector<std::string> labels;
    for (const std::string &line : splitLines(walk)) {
        if (line.rfind("> ", 0) == 0) {
            labels.push_back(line.substr(2));
        }
    }
    return labels;
}

// A hall, a yard whose shed opens once a spade is dug up, a branch no
// variable ever opens and a map nothing jumps to.
void writeYardGame(const std::string &dir) {
    writeFile(dir + "/game/start.kem", ".name Hall\n"
                                       ".desc\nAt the hall.\n.dend\n"
                                       ".list\n"
                                       ".opt Wait\n.desc\nYou wait.\n.dend\n.tpo\n"
                                       ".opt Go to the yard\n.go yard\n.tpo\n"
                                       ".lend\n");
    writeFile(dir + "/game/yard.kem", ".name Yard\n"
                                      ".list\n"
                                      ".opt Dig\n.set spade 1\n.desc\nYou dig up a spade.\n"
                                      ".dend\n.tpo\n"
                                      ".if spade\n.opt Open the shed\n.go shed\n.tpo\n.fi\n"
                                      ".if never\n.desc\nNever shown.\n.dend\n.fi\n"
                                      ".opt Back\n.go start\n.tpo\n"
                                      ".lend\n");
    writeFile(dir + "/game/shed.kem", ".desc\nA dark shed.\n.dend\n.win\n");
    writeFile(dir + "/game/lost.kem", ".desc\nLost.\n.dend\n.win\n");
}

TEST(ExploreTo, theWayPlaysToTheLineWithTheFewestChoices) {
    struct Case {
        const char *target;
        std::vector<std::string> labels; // the way, as it must be
        const char *met;                 // what kem-play shows at its end
    };
    const Case cases[] = {
        // Before the first menu: no choice at all.
        {"game/start.kem:3", {}, R"("text":"\nAt the hall.\n")"},
        {"start:8", {"Wait"}, R"("text":"\nYou wait.\n")"},
        // An .opt line is reached where its menu shows it.
        {"game/yard.kem:3", {"Go to the yard"}, R"(" Dig")"},
        // Shown only once the spade is dug up: the way loops back through
        // the yard's menu.
        {"yard.kem:10", {"Go to the yard", "Dig"}, R"(" Open the shed")"},
        {"game/shed.kem:2", {"Go to the yard", "Dig", "Open the shed"}, R"("\nA dark shed.\n")"},
    };
    TempDir folder;
    writeYardGame(folder.path);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        PlayResult way = seek({c.target, folder.path});
        EXPECT_EQ(way.status, 0) << way.err;
        EXPECT_EQ(readLabels(way.out), c.labels) << way.out;
        PlayResult played = play(folder.path, way.out);
        EXPECT_NE(played.out.find(c.met), std::string::npos) << played.out;
        EXPECT_EQ(played.err, "");
        // The comments name the map of each menu.
        for (const std::string &label : c.labels) {
            EXPECT_TRUE(std::regex_search(
                way.out, std::regex("\n# \\w+, \\w+: option \\d\n> " + label + "\n")))
                << way.out;
        }
    }
}

TEST(ExploreTo, jsonGivesTheChoicesByNumberAsKemPlayReadsThem) {
    TempDir folder;
    writeYardGame(folder.path);
    PlayResult way = seek({"shed:4", "--json", folder.path});
    EXPECT_EQ(way.status, 0) << way.err;
    EXPECT_NE(way.out.find(R"({"file":"game/shed.kem","line":4,"reached":true,)"),
              std::string::npos)
        << way.out;
    EXPECT_NE(way.out.find(R"("choices":[2,1,2],)"), std::string::npos) << way.out;
    EXPECT_NE(way.out.find(R"("label":" Open the shed","line":10,"choice":2,"unique_label":true)"),
              std::string::npos)
        << way.out;
    EXPECT_NE(play(folder.path, "2\n1\n2\n").out.find(R"("event":"end","reason":"win")"),
              std::string::npos);
}

TEST(ExploreTo, saysWhenNoWayReachesTheLine) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *says;
    };
    const Case cases[] = {
        // A branch no variable opens, and a map no jump names.
        {{"yard:16"}, 1, "# No way reaches line 16 of game/yard.kem: every way was tried"},
        {{"game/lost.kem:2"}, 1, "# No way reaches line 2 of game/lost.kem: every way was tried"},
        // The search stopped before it got there: nothing is claimed.
        {{"shed:2", "--max-states", "1"}, 3, "none found in 1 state, where --max-states stopped"},
    };
    TempDir folder;
    writeYardGame(folder.path);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args = c.args;
        args.push_back(folder.path);
        PlayResult way = seek(args);
        EXPECT_EQ(way.status, c.status) << way.out << way.err;
        EXPECT_NE(way.out.find(c.says), std::string::npos) << way.out;
        EXPECT_EQ(readLabels(way.out), std::vector<std::string>{});
    }
}

TEST(ExploreTo, aLineThatIsNotThereIsBadUsage) {
    struct Case {
        const char *target;
        const char *says;
    };
    const Case cases[] = {
        {"yard:99", "game/yard.kem has 22 lines"},
        {"yard:0", "game/MAP.kem:LINE"},
        {"yard", "game/MAP.kem:LINE"},
        {"yard:x", "game/MAP.kem:LINE"},
        {"game/nosuch.kem:1", "game/nosuch.kem"},
        {"../start:1", "game/../start.kem"},
    };
    TempDir folder;
    writeYardGame(folder.path);
    writeFile(folder.at("game/blank.kem"), ".desc\nx\n.dend\n\n.win\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        PlayResult way = seek({c.target, folder.path});
        EXPECT_EQ(way.status, 2);
        EXPECT_EQ(way.out, "");
        EXPECT_NE(way.err.find(c.says), std::string::npos) << way.err;
    }
    PlayResult blank = seek({"blank:4", folder.path});
    EXPECT_EQ(blank.status, 2);
    EXPECT_NE(blank.err.find("line 4 is blank"), std::string::npos) << blank.err;
    PlayResult both = seek({"shed:2", "--walkthroughs", folder.at("out"), folder.path});
    EXPECT_EQ(both.status, 2);
}

TEST(ExploreTo, theDemosVictoryLineIsItsWalkthrough) {
    const std::string demo = std::string(KEM_SOURCE_DIR) + "/demo";
    PlayResult way = seek({"game/tower.kem:51", demo});
    EXPECT_EQ(way.status, 0) << way.err;
    EXPECT_EQ(readLabels(way.out), readLabels(readFile(demo + "/walkthrough-win.txt")));
}

} // namespace
