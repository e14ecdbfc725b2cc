// kem-check map: Graphviz accepts what it writes, and the map shows what the
// scripts do.
#include "check_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// dot reads the map from a file and draws it as SVG.
PlayResult drawMap(const std::string &dot_text) {
    // The folder has to outlive the run of dot, which opens map.dot by its path, so it is a local
    // here rather than in a nested scope.
    TempDir dir;
    writeFile(dir.path + "/map.dot", dot_text);
    // Naming the program overrides what runPlay starts by default. No output file is given, so dot
    // writes the SVG to standard output and the callers find it in out, with warnings and errors
    // in err.
    return runPlay({.program = "/usr/bin/dot", .args = {"-Tsvg", dir.path + "/map.dot"}});
}

bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

TEST(Map, DemoIsDrawn) {
    PlayResult map = runCheck({"map", KEM_SOURCE_DIR "/demo"});
    ASSERT_EQ(map.status, 0) << map.err;
    EXPECT_TRUE(
        has(map.out, R"("map start" [label="start", style="rounded,bold", peripheries=2];)"));
    EXPECT_TRUE(
        has(map.out,
            R"("map green" -> "map causeway" [label="Take the causeway toward Heron Tower"];)"))
        << map.out;
    EXPECT_TRUE(has(
        map.out,
        R"("map tower" -> "end win tower:51" [label="Fill the lantern and strike a light\n[oil&flame]")"))
        << map.out;
    EXPECT_TRUE(has(map.out, R"("map causeway" -> "end death causeway:38")")) << map.out;
    EXPECT_FALSE(has(map.out, "grey"));
    PlayResult svg = drawMap(map.out);
    EXPECT_EQ(svg.status, 0) << svg.err;
    EXPECT_EQ(svg.err, "");
    EXPECT_TRUE(has(svg.out, "<svg"));
}

TEST(Map, MissingMapsLoopsAndConditions) {
    TempDir dir;
    writeGame(dir.path,
              {{"start", ".name Hall\n.list\n.loop\n.opt \"Up\" \\ on\n.if rope&lamp\n.go attic\n"
                         ".else\n.go cellar\n.fi\n.tpo\n.opt Out\n.go nowhere\n.tpo\n.opt Stay\n"
                         ".go start\n.tpo\n.lend\n"},
               {"attic", ".name Attic\n.set rope\n.go start\n"},
               {"cellar", ".name Cellar\n.set lamp\n.die\n"},
               {"lost", ".name Lost \xe9\n.go lost\n"}});
    PlayResult map = runCheck({"map", dir.path});
    ASSERT_EQ(map.status, 0) << map.err;
    EXPECT_TRUE(has(map.out, R"("map start" -> "map attic" [label="\"Up\" \\ on\n[rope&lamp]"];)"))
        << map.out;
    EXPECT_TRUE(
        has(map.out, R"("map start" -> "map cellar" [label="\"Up\" \\ on\n[!rope&lamp]"];)"))
        << map.out;
    EXPECT_TRUE(has(
        map.out,
        R"("map start" -> "missing nowhere" [label="Out", color=red, fontcolor=red, style=dashed];)"))
        << map.out;
    EXPECT_TRUE(has(map.out, R"("map start" -> "map start" [label="Stay"];)")) << map.out;
    EXPECT_TRUE(has(map.out, R"("map lost" [label="lost", color=grey, fontcolor=grey];)"))
        << map.out;
    EXPECT_TRUE(has(map.out, R"("map cellar" -> "end death cellar:3")")) << map.out;
    PlayResult svg = drawMap(map.out);
    EXPECT_EQ(svg.status, 0) << svg.err;
    EXPECT_EQ(svg.err, "");
}

TEST(Usage, BadUsageAndFoldersWithoutGame) {
    TempDir dir;
    // The folder exists but is empty. Status 2 stands for a run that could not be done, as opposed
    // to 1 for a run with findings.
    PlayResult none = runCheck({dir.path});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "kem-check: " + dir.path + " has no folder game/\n");
    EXPECT_EQ(none.out, "");
    // In order: an unknown option, two folders where one is taken, and an option of lint given to
    // map.
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"lint", "a", "b"}, {"map", "--json"}}) {
        PlayResult bad = runCheck(args);
        EXPECT_EQ(bad.status, 2);
        EXPECT_TRUE(has(bad.err, "usage: kem-check")) << bad.err;
        EXPECT_EQ(bad.out, "");
    }
}

TEST(Usage, CurrentFolderByDefaultAndJsonSortedAcrossFiles) {
    TempDir dir;
    writeGame(dir.path, {{"start", ".name A\n.WIN\n.go b\n"},
                         {"b", ".name B\n.nmae\n.list\n.opt Back\n.go start\n.tpo\n.lend\n"}});
    PlayResult json = runCheck({"--json"}, dir.path);
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(
        splitLines(json.out),
        (std::vector<std::string>{
            R"({"file":"game/b.kem","line":2,"col":1,"end_col":6,"severity":"warning","check":"unknown-directive","message":"\".nmae\" is no directive and is not seen: did you mean .name?","suggestion":".name"})",
            R"({"file":"game/start.kem","line":2,"col":1,"end_col":5,"severity":"warning","check":"unknown-directive","message":"\".WIN\" is not seen: directives are lower case, write .win","suggestion":".win"})",
        }));
    PlayResult plain = runCheck({"lint"}, dir.path);
    EXPECT_EQ(summarise(plain.out),
              (std::vector<std::string>{"game/b.kem:2:1 warning unknown-directive",
                                        "game/start.kem:2:1 warning unknown-directive"}));
}

} // namespace

namespace {

// Any bytes at all, as the fuzz corpus holds them: lint and map still
// answer, each finding on a line of its own, and dot still draws the map.
TEST(AnyScript, FuzzCorpusLintsAndMaps) {
    int seen = 0;
    for (const auto &entry :
         std::filesystem::directory_iterator(KEM_SOURCE_DIR "/tests/fuzz/corpus/interp")) {
        SCOPED_TRACE(entry.path().string());
        TempDir dir;
        // Each corpus file becomes the start script of a game of its own, so a finding can name no
        // other file.
        writeGame(dir.path, {{"start", readFile(entry.path().string())}});
        PlayResult lint = runCheck({dir.path});
        EXPECT_TRUE(lint.status == 0 || lint.status == 1) << lint.status;
        EXPECT_EQ(lint.err, "");
        for (const std::string &line : summarise(lint.out)) {
            // rfind from position 0 can match at the very start only, which makes it a test for a
            // prefix. A message broken over two lines would leave a line without it.
            EXPECT_EQ(line.rfind("game/start.kem:", 0), 0u) << line;
        }
        PlayResult map = runCheck({"map", dir.path});
        EXPECT_EQ(map.status, 0);
        PlayResult svg = drawMap(map.out);
        EXPECT_EQ(svg.status, 0) << svg.err << map.out;
        seen += 1;
    }
    // An empty corpus folder would pass the loop without checking anything.
    EXPECT_GT(seen, 0);
}

// In a CR LF file kem reads the CR as part of each line: .go looks for a
// map whose name ends in it, and .win is not seen. The map draws that.
TEST(Map, CrLfLinesAreDrawnAsKemRunsThem) {
    TempDir dir;
    writeGame(dir.path, {{"start", ".name A\r\n.list\r\n.opt Down\r\n.go room\r\n.tpo\r\n.opt "
                                   "Win\r\n.win\r\n.tpo\r\n.lend\r\n"},
                         {"room", ".name Room\n.win\n"}});
    PlayResult map = runCheck({"map", dir.path});
    ASSERT_EQ(map.status, 0) << map.err;
    EXPECT_TRUE(has(map.out, R"x("missing room\\x0d" [label="room\\r\n(no file)")x")) << map.out;
    EXPECT_FALSE(has(map.out, R"(-> "map room")")) << map.out;
    EXPECT_FALSE(has(map.out, R"("map start" -> "end win)")) << map.out;
    PlayResult play = runPlay({.args = {"--name", "A", dir.path}, .input = "1\n"});
    EXPECT_EQ(splitLines(play.out).back(), "-- end: missing, map room^M --") << play.out;
}

// Names that differ only in a byte a label cannot show are still two maps:
// one missing node each, so that neither jump is drawn to the other.
TEST(Map, NamesThatDifferInAControlAreTwoNodes) {
    TempDir dir;
    writeGame(dir.path, {{"start", ".name A\r\n.go room\r\n"}, {"b", ".name B\n.go room\n"}});
    PlayResult map = runCheck({"map", dir.path});
    ASSERT_EQ(map.status, 0) << map.err;
    EXPECT_TRUE(has(map.out, R"x("map start" -> "missing room\\x0d")x")) << map.out;
    // The closing quote belongs to the text, so this cannot match the node whose name goes on with
    // the CR.
    EXPECT_TRUE(has(map.out, R"x("map b" -> "missing room")x")) << map.out;
    PlayResult svg = drawMap(map.out);
    EXPECT_EQ(svg.status, 0) << svg.err << map.out;
}

} // namespace

namespace {

// Each .win and .die line is a circle of its own, named by its map and
// line; two deaths no longer share one.
TEST(Map, EachEndingLineHasItsOwnCircle) {
    TempDir dir;
    writeGame(dir.path, {{"start", ".name Hall\n.list\n.opt Fall\n.die\n.tpo\n.opt Burn\n.die\n"
                                   ".tpo\n.opt Leave\n.win\n.tpo\n.lend\n"}});
    PlayResult map = runCheck({"map", dir.path});
    ASSERT_EQ(map.status, 0) << map.err;
    for (const char *circle : {R"("end death start:4" [label="death\nstart:4")",
                               R"("end death start:7" [label="death\nstart:7")",
                               R"("end win start:10" [label="win\nstart:10")"}) {
        EXPECT_TRUE(has(map.out, circle)) << circle << "\n" << map.out;
    }
    EXPECT_TRUE(has(map.out, R"("map start" -> "end death start:7" [label="Burn")")) << map.out;
    EXPECT_EQ(drawMap(map.out).status, 0);
}

// --explore colours the map with what playing every way found: a map a
// chain of jumps reaches but no player does is grey (Vault only loops
// back to the menu), a stuck map and a
// map with a dead end red, each ending and each jump with its chance.
TEST(Map, ExploreColoursWhatPlayFound) {
    TempDir dir;
    writeGame(
        dir.path,
        {{"start", ".name Hall\n.list\n.opt Left\n.go pit\n.tpo\n.opt Right\n.go loop\n.tpo\n"
                   ".opt Win\n.win\n.tpo\n.opt Vault\n.if never\n.go vault\n.fi\n.tpo\n.lend\n"},
         {"pit", ".name Pit\n.list\n.loop\n.opt Wait\n.tpo\n.lend\n"},
         {"loop", ".name Loop\n.go loop\n"},
         {"vault", ".name Vault\n.win\n"}});
    PlayResult plain = runCheck({"map", dir.path});
    EXPECT_TRUE(has(plain.out, R"("map vault" [label="vault"];)")) << plain.out;
    PlayResult map = runCheck({"map", "--explore", dir.path});
    ASSERT_EQ(map.status, 0) << map.err;
    const char *expected[] = {
        R"("map vault" [label="vault", color=grey, fontcolor=grey];)",
        R"("map pit" [label="pit", color=red, fontcolor=red, penwidth=2];)",
        R"("map loop" [label="loop", color=red, fontcolor=red, penwidth=2];)",
        R"("end win start:10" [label="win\nstart:10\n33.33%")",
        R"("map start" -> "map pit" [label="Left\np 33.33%"];)",
        R"("map start" -> "map vault" [label="Vault\n[never]\nnever taken"];)",
    };
    for (const char *text : expected) {
        EXPECT_TRUE(has(map.out, text)) << text << "\n" << map.out;
    }
    EXPECT_EQ(drawMap(map.out).status, 0);
    PlayResult svg = runCheck({"map", "--explore", "--svg", dir.path});
    EXPECT_EQ(svg.status, 0) << svg.err;
    EXPECT_TRUE(has(svg.out, "<svg")) << svg.out;
    EXPECT_TRUE(has(svg.out, "win")) << svg.out;
}

// A large game is drawn in clusters by the start of the map names, with
// one arrow for each pair of maps, and dot lays it out.
TEST(Map, ALargeGameIsDrawnInClusters) {
    TempDir dir;
    std::vector<Map> maps = {{"start", ".name Start\n.go room1\n"}};
    for (int i = 1; i <= 45; i++) {
        std::string next = "room" + std::to_string(i % 45 + 1);
        maps.push_back({"room" + std::to_string(i), ".name Room\n.list\n.opt A\n.go " + next +
                                                        "\n.tpo\n.opt B\n.go " + next +
                                                        "\n.tpo\n.opt C\n.go cave-" +
                                                        std::to_string(i % 3) + "\n.tpo\n.lend\n"});
    }
    for (int i = 0; i < 3; i++) {
        maps.push_back({"cave-" + std::to_string(i), ".name Cave\n.die\n"});
    }
    writeGame(dir.path, maps);
    PlayResult map = runCheck({"map", dir.path});
    ASSERT_EQ(map.status, 0) << map.err;
    EXPECT_TRUE(has(map.out, R"(subgraph "cluster room" {)")) << map.out;
    EXPECT_TRUE(has(map.out, R"(subgraph "cluster cave" {)")) << map.out;
    EXPECT_TRUE(has(map.out, R"("map room1" -> "map room2" [label="2 ways"];)")) << map.out;
    EXPECT_TRUE(has(map.out, R"("map room1" -> "map cave-1" [label=""];)")) << map.out;
    EXPECT_TRUE(has(map.out, "splines=line")) << map.out;
    EXPECT_EQ(drawMap(map.out).status, 0);
    // A small game in clusters only when asked.
    PlayResult small = runCheck({"map", "--cluster", KEM_SOURCE_DIR "/demo"});
    EXPECT_FALSE(has(small.out, "subgraph")) << small.out; // no two demo maps share a start
}

} // namespace
