// kem-check map: Graphviz accepts what it writes, and the map shows what the
// scripts do.
#include "check_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// dot reads the map from a file and draws it as SVG.
PlayResult drawMap(const std::string &dot_text) {
    TempDir dir;
    writeFile(dir.path + "/map.dot", dot_text);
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
        R"("map tower" -> "end win" [label="Fill the lantern and strike a light\n[oil&flame]")"))
        << map.out;
    EXPECT_TRUE(has(map.out, R"("map causeway" -> "end death")")) << map.out;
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
    EXPECT_TRUE(has(map.out, R"("map cellar" -> "end death")")) << map.out;
    PlayResult svg = drawMap(map.out);
    EXPECT_EQ(svg.status, 0) << svg.err;
    EXPECT_EQ(svg.err, "");
}

TEST(Usage, BadUsageAndFoldersWithoutGame) {
    TempDir dir;
    PlayResult none = runCheck({dir.path});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "kem-check: " + dir.path + " has no folder game/\n");
    EXPECT_EQ(none.out, "");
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
        writeGame(dir.path, {{"start", readFile(entry.path().string())}});
        PlayResult lint = runCheck({dir.path});
        EXPECT_TRUE(lint.status == 0 || lint.status == 1) << lint.status;
        EXPECT_EQ(lint.err, "");
        for (const std::string &line : summarise(lint.out)) {
            EXPECT_EQ(line.rfind("game/start.kem:", 0), 0u) << line;
        }
        PlayResult map = runCheck({"map", dir.path});
        EXPECT_EQ(map.status, 0);
        PlayResult svg = drawMap(map.out);
        EXPECT_EQ(svg.status, 0) << svg.err << map.out;
        seen += 1;
    }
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
    EXPECT_FALSE(has(map.out, R"("map start" -> "end win")")) << map.out;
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
    EXPECT_TRUE(has(map.out, R"x("map b" -> "missing room")x")) << map.out;
    PlayResult svg = drawMap(map.out);
    EXPECT_EQ(svg.status, 0) << svg.err << map.out;
}

} // namespace
