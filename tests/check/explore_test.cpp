// kem-check explore, tested as its users run it: the real binary on small
// games written into folders of each test's own, its answers checked
// against kem-play, which plays with the same runner and game loop.
#include "play_run.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// Runs one of our programs (args[0]) with standard input from the bytes of
// input and, with err_terminal, standard error on a terminal.
PlayResult runProgram(std::vector<std::string> args, const std::string &input = "",
                      bool err_terminal = false) {
    // args must hold at least the program's path: args[0] is read as the program and the arguments
    // are copied from begin() + 1, so an empty list has no defined result.
    return runPlay({.program = args[0],
                    .args = {args.begin() + 1, args.end()},
                    .input = input,
                    .err_terminal = err_terminal});
}

// Puts the binary and the subcommand in front of the caller's arguments, so explore({"--json",
// demo}) runs kem-check explore --json on the demo.
PlayResult explore(std::vector<std::string> args) {
    args.insert(args.begin(), {KEM_CHECK_BINARY, "explore"});
    return runProgram(args);
}

// ---- The JSON report, read by the few patterns it is written in ----

struct Ending {
    std::string reason;
    std::string map;
    int line; // of the .win or .die; 0 for the others
    std::vector<int> choices;
    double chance = -1; // -1 when the report gives none
    bool operator<(const Ending &o) const {
        return std::tie(reason, map) < std::tie(o.reason, o.map);
    }
};

// Splits the inside of a JSON array of numbers at its commas: "1,2,13" gives {1, 2, 13}. An empty
// string gives an empty list, because getline finds nothing to read.
std::vector<int> readNumbers(const std::string &list) {
    std::vector<int> numbers;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        // std::stoi throws on an empty string, so a piece with nothing between its commas is
        // passed over.
        if (!item.empty()) {
            numbers.push_back(std::stoi(item));
        }
    }
    return numbers;
}

std::vector<Ending> readEndings(const std::string &json) {
    std::vector<Ending> endings;
    static const std::regex pattern(
        R"re(\{"reason":"(\w+)","map":"([^"]*)","line":(\d+),"choices":\[([0-9,]*)\](,"chance":([-+.0-9eE]+))?\})re");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), pattern);
         it != std::sregex_iterator(); ++it) {
        double chance = (*it)[6].matched ? std::stod((*it)[6]) : -1;
        endings.push_back({(*it)[1], (*it)[2], std::stoi((*it)[3]), readNumbers((*it)[4]), chance});
    }
    return endings;
}

// Reads the array of strings stored under key: "maps_reached":["start","tower"] gives {start,
// tower}. The key goes into the pattern as it is, so it must hold no character with a meaning in a
// regex, and the array is taken to end at the first closing bracket.
std::vector<std::string> readNames(const std::string &json, const std::string &key) {
    std::vector<std::string> names;
    std::regex list("\"" + key + R"re(":\[([^\]]*)\])re");
    std::smatch found;
    if (!std::regex_search(json, found, list)) {
        // An absent key fails the test here, which tells it apart from an array that is there but
        // empty; both return an empty list. The ASSERT macros cannot be used in a function that
        // returns a value.
        ADD_FAILURE() << "no " << key << " in " << json;
        return names;
    }
    // The iterator below walks over this string and does not copy it, so the match needs a
    // variable that lives as long as the loop.
    std::string items = found[1];
    static const std::regex name(R"re("([^"]*)")re");
    for (auto it = std::sregex_iterator(items.begin(), items.end(), name);
         it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1]);
    }
    return names;
}

// Returns the first number stored under key, or -1 when there is none. The pattern takes no minus
// sign, so -1 cannot be mistaken for a number that was read.
int64_t readNumber(const std::string &json, const std::string &key) {
    std::smatch found;
    std::regex pattern("\"" + key + R"re(":(\d+))re");
    return std::regex_search(json, found, pattern) ? std::stoll(found[1]) : -1;
}

double readReal(const std::string &json, const std::string &key) {
    std::smatch found;
    std::regex pattern("\"" + key + R"re(":([-+.0-9eE]+))re");
    return std::regex_search(json, found, pattern) ? std::stod(found[1]) : -1;
}

// Searching backwards from position 0 can match at the very start and nowhere else, so this is a
// test of the report's first bytes.
bool readComplete(const std::string &json) {
    return json.rfind(R"({"complete":true,)", 0) == 0;
}

// ---- kem-play ----

std::string choicesText(const std::vector<int> &choices) {
    // One number to a line, the form kem-play reads as input: {2, 1} becomes "2\n1\n". No choices
    // give empty input, which suits an ending that comes before any menu.
    std::string text;
    for (int choice : choices) {
        text += std::to_string(choice) + "\n";
    }
    return text;
}

// The end reason and map of a game that kem-play played.
std::pair<std::string, std::string> readEnd(const std::string &out) {
    // The newline and the $ tie the end event to the end of the output, so an event followed by
    // more output does not count.
    static const std::regex pattern(R"re(\{"event":"end","reason":"(\w+)","map":"([^"]*)"\}\n$)re");
    std::smatch found;
    if (!std::regex_search(out, found, pattern)) {
        // Stands for a game with no end event. The pattern needs at least one character of reason,
        // so this pair equals no ending that was read from a report, and comparisons with it fail.
        return {"", ""};
    }
    return {found[1], found[2]};
}

// Collects the names of the places a game showed, once each however often they came up. The
// pattern keeps the space before the name out of its group, so the text " M0" gives M0.
std::set<std::string> readShownNames(const std::string &out) {
    std::set<std::string> names;
    static const std::regex pattern(R"re(\{"event":"name","text":" ([^"]*)"\})re");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), pattern);
         it != std::sregex_iterator(); ++it) {
        names.insert((*it)[1]);
    }
    return names;
}

// Each ending explore found, replayed by kem-play from its choices, ends
// there.
void expectEndingsReplay(const std::string &dir, const std::vector<Ending> &endings) {
    for (const Ending &ending : endings) {
        SCOPED_TRACE(ending.reason + " on " + ending.map);
        // The dash makes kem-play take its choices from standard input, where choicesText puts
        // them.
        PlayResult play = runProgram({KEM_PLAY_BINARY, "--json", "--input", "-", dir},
                                     choicesText(ending.choices));
        // The end event carries no line, so the reason and the map are what a replay can confirm;
        // two victories on one map look the same here.
        EXPECT_EQ(readEnd(play.out), std::make_pair(ending.reason, ending.map)) << play.out;
    }
}

// The tests below pin this game's map names, line numbers and the length of its shortest victory,
// so an edit to its scripts may have to be followed here.
const std::string demo = std::string(KEM_SOURCE_DIR) + "/demo";

// ---- The demo ----

TEST(ExploreDemo, findsEachEndingPlaceWithItsFewestChoices) {
    PlayResult run = explore({"--json", demo});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(readComplete(run.out)) << run.out;
    std::vector<Ending> endings = readEndings(run.out);
    // A set of reason, map and line makes the comparison independent of the order in which the
    // endings are listed.
    std::set<std::tuple<std::string, std::string, int>> found;
    for (const Ending &e : endings) {
        found.insert({e.reason, e.map, e.line});
    }
    // The numbers are the lines of the .win and .die commands in the demo's scripts.
    std::set<std::tuple<std::string, std::string, int>> expected = {
        {"win", "tower", 51}, {"die", "causeway", 38}, {"die", "tower", 66}};
    EXPECT_EQ(found, expected) << run.out;
    expectEndingsReplay(demo, endings);
    EXPECT_EQ(readNames(run.out, "maps_unreached"), std::vector<std::string>{});
    // The names are compared as a list, so their alphabetical order is part of what is checked.
    EXPECT_EQ(readNames(run.out, "maps_reached"),
              (std::vector<std::string>{"causeway", "chandlery", "green", "start", "tower"}));
    // One string covers the three keys together, so it holds them to being empty and to standing
    // side by side in this order.
    EXPECT_NE(run.out.find(R"("options_never_shown":[],"lines_never_run":[],"dead_ends":[])"),
              std::string::npos)
        << run.out;
}

TEST(ExploreDemo, itsWalkthroughFilesAreTheOnesExploreWrites) {
    TempDir out;
    // The walks folder does not exist yet: explore has to make it. Its files are named by reason,
    // map and line, as in win-tower-51.txt.
    PlayResult run = explore({"--walkthroughs", out.path + "/walks", demo});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The demo keeps the victory and the shortest death.
    EXPECT_EQ(readFile(out.path + "/walks/win-tower-51.txt"),
              readFile(demo + "/walkthrough-win.txt"));
    EXPECT_EQ(readFile(out.path + "/walks/die-causeway-38.txt"),
              readFile(demo + "/walkthrough-die.txt"));
    const std::pair<const char *, const char *> files[] = {
        {"win-tower-51.txt", "win"}, {"die-causeway-38.txt", "die"}, {"die-tower-66.txt", "die"}};
    for (const auto &[file, reason] : files) {
        PlayResult play =
            runProgram({KEM_PLAY_BINARY, "--json", "--input", out.path + "/walks/" + file, demo});
        EXPECT_EQ(readEnd(play.out).first, reason) << file;
        EXPECT_EQ(play.status, 0) << file;
    }
}

TEST(ExploreDemo, plainReportGivesCountsFirst) {
    PlayResult run = explore({demo});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("complete: ", 0), 0u) << run.out;
    // The count is that of the fewest choices, so a shorter way to the victory in the demo would
    // change this line too.
    EXPECT_NE(run.out.find("\n  win on tower, line 51: 13 choices: "), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\nmaps: 5 reached, 0 never reached\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\ndead ends: 0\n"), std::string::npos) << run.out;
}

TEST(ExploreDemo, progressLineOnlyOnATerminal) {
    PlayResult quiet = explore({demo});
    EXPECT_EQ(quiet.err, "");
    std::vector<std::string> args = {KEM_CHECK_BINARY, "explore", demo};
    PlayResult shown = runProgram(args, "", true);
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.err.find("states"), std::string::npos) << shown.err;
    // The line is taken away before the report.
    EXPECT_NE(shown.err.rfind("\r\033[K"), std::string::npos);
    // The sequence is four bytes long: a carriage return, then the three of the terminal's code
    // for erasing to the end of the line. Nothing may follow the last one, or a piece of the
    // progress line would stay on the screen.
    EXPECT_EQ(shown.err.substr(shown.err.rfind("\r\033[K") + 4), "");
}

// ---- Small games: what explore finds, and its exit status ----

struct FindingCase {
    const char *what;
    std::vector<Map> maps;
    // The exit status expected of explore: 1 when the player can be trapped or the game can end on
    // a map that is missing or never waits, 0 when there are at most warnings and notes.
    int status;
    std::vector<std::string> present; // substrings of the plain report
    // Substrings the plain report must not hold; a case that leaves the field out gets an empty
    // list.
    std::vector<std::string> absent = {};
};

const char *winning_menu = ".name Hall\n.list\n.opt Win\n.win\n.tpo\n";

TEST(ExploreFindings, eachTrapAndEachThingNeverReached) {
    const FindingCase cases[] = {
        {.what = "a clean game",
         .maps = {{"start", std::string(winning_menu) + ".lend\n"}},
         .status = 0,
         .present = {"complete: 1 state explored\n", "  win on start, line 4: 1 choice: 1\n"},
         .absent = {"[", "die"}},
        {.what = "a map no jump reaches",
         .maps = {{"start", std::string(winning_menu) + ".lend\n"}, {"attic", ".win\n"}},
         .status = 0,
         .present = {"game/attic.kem:1:1: warning: map attic is never reached "
                     "[map-never-reached]"}},
        {.what = "an option under a condition that never holds, and the lines behind a jump",
         .maps = {{"start", std::string(winning_menu) + ".if wings\n.opt Fly\n.win\n.tpo\n"
                                                        ".fi\n.lend\n.go away\nnot run\n"}},
         .status = 0,
         .present = {"game/start.kem:7:1: warning: option \" Fly\" is never shown "
                     "[option-never-shown]",
                     "game/start.kem:7:1: note: lines 7-9 are never run [line-never-run]",
                     "game/start.kem:12:1: note: lines 12-13 are never run [line-never-run]"}},
        {.what = "a jump to a map with no file",
         .maps = {{"start", std::string(winning_menu) + ".opt Out\n.go nowhere\n.tpo\n.lend\n"}},
         .status = 1,
         .present = {"  missing on nowhere: 1 choice: 2\n",
                     "game/start.kem:6:1: error: the game can end on game/nowhere.kem, which "
                     "cannot be loaded (choices: 2) [missing-map]"}},
        {.what = "a map that never waits",
         .maps = {{"start", std::string(winning_menu) + ".opt Out\n.go idle\n.tpo\n.lend\n"},
                  {"idle", ".set x 1\n"}},
         .status = 1,
         .present = {"  stuck on idle: 1 choice: 2\n",
                     "game/idle.kem:1:1: error: the game can get stuck here"}},
        {.what = "a circle of jumps, which goes round for ever without a menu",
         .maps = {{"start", std::string(winning_menu) + ".opt Out\n.go a\n.tpo\n.lend\n"},
                  {"a", ".name A\n.go b\n"},
                  {"b", ".desc B\n.dend\n.go a\n"}},
         .status = 1,
         .present = {"  stuck on a: 1 choice: 2\n"}},
        {.what = "a pit with no way out",
         .maps = {{"start", std::string(winning_menu) + ".opt Down\n.go pit\n.tpo\n.lend\n"},
                  {"pit", ".name Pit\n.list\n.opt Climb\n.desc You slip back.\n.dend\n.tpo\n"
                          ".lend\n"}},
         .status = 1,
         .present = {"dead ends: 1\n",
                     "game/pit.kem:3:1: error: dead end: no ending can be reached from this "
                     "menu (choices: 2) [dead-end]"}},
        {.what = "a pit entered in two states is one dead end",
         .maps = {{"start", std::string(winning_menu) +
                                ".opt Down lit\n.set lamp 1\n.go pit\n.tpo\n.opt Down\n.go "
                                "pit\n.tpo\n.lend\n"},
                  {"pit", ".name Pit\n.list\n.opt Climb\n.desc You slip back.\n.dend\n.tpo\n"
                          ".lend\n"}},
         .status = 1,
         .present = {"dead ends: 1\n", "game/pit.kem:3:1: error: dead end"}},
        {.what = "the text of a description its option's body ends before it is shown",
         .maps = {{"start",
                   std::string(winning_menu) + ".opt Look\n.desc\nYou see.\n.tpo\n.lend\n"}},
         .status = 0,
         .present = {"lines never run: 1\n",
                     "game/start.kem:8:1: note: line 8 is never run [line-never-run]"}},
        {.what = "two victories: one ending for each place",
         .maps = {{"start", std::string(winning_menu) + ".opt Also win\n.win\n.tpo\n.lend\n"}},
         .status = 0,
         .present = {"endings: 2\n", "  win on start, line 4: 1 choice: 1\n",
                     "  win on start, line 7: 1 choice: 2\n"}},
        {.what = "a description left open by a typo swallows the menu after it, and is never "
                 "shown",
         .maps = {{"start",
                   ".name Hall\n.desc\nA hall.\n.dned\n.list\n.opt Leave by the front door\n"
                   ".win\n.tpo\n.lend\n"}},
         .status = 1,
         .present = {"game/start.kem:3:1: note: lines 3-9 are never run [line-never-run]",
                     "game/start.kem:6:1: warning: option \" Leave by the front door\" is never "
                     "shown [option-never-shown]"},
         .absent = {"win on"}},
        {.what = "text after .dend keeps the description open; its own lines of text were read",
         .maps = {{"start",
                   std::string(winning_menu) +
                       ".opt Look\n.desc\nDust.\n.dend x\n.go away\n.dend\n.tpo\n.lend\n"}},
         .status = 0,
         .present = {"lines never run: 1\n",
                     "game/start.kem:10:1: note: line 10 is never run [line-never-run]"}},
        {.what = "an ending before any menu",
         .maps = {{"start", ".die\n"}},
         .status = 0,
         .present = {"complete: 0 states explored\n", "  die on start, line 1: 0 choices: none\n"}},
        {.what = "no start map",
         .maps = {{"other", ".win\n"}},
         .status = 1,
         .present = {"  missing on start: 0 choices: none\n",
                     "game/other.kem:1:1: warning: map other is never reached"}},
    };
    for (const FindingCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        writeGame(folder.path, c.maps);
        PlayResult run = explore({folder.path});
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        for (const std::string &text : c.present) {
            EXPECT_NE(run.out.find(text), std::string::npos) << text << "\nin:\n" << run.out;
        }
        for (const std::string &text : c.absent) {
            EXPECT_EQ(run.out.find(text), std::string::npos) << text << "\nin:\n" << run.out;
        }
        PlayResult json = explore({"--json", folder.path});
        EXPECT_EQ(json.status, c.status);
        expectEndingsReplay(folder.path, readEndings(json.out));
    }
}

TEST(ExploreFindings, aMapThatCannotBeLoadedIsMissingNotAlsoNeverReached) {
    TempDir folder;
    writeGame(folder.path,
              {{"start", std::string(winning_menu) + ".opt In\n.go big\n.tpo\n.lend\n"}});
    // Regular, but past the loader's size limit; sparse, so it takes no disk.
    std::ofstream(folder.path + "/game/big.kem").close();
    // This is 2,147,483,648 bytes, one more than a signed 32-bit integer can hold. resize_file
    // needs a file that exists, which is why an empty one is made first.
    std::filesystem::resize_file(folder.path + "/game/big.kem", uint64_t{1} << 31);
    PlayResult run = explore({folder.path});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("  missing on big: 1 choice: 2\n"), std::string::npos) << run.out;
    // The map that cannot be loaded is in neither count: start is the one reached, and the jump to
    // big is told as an ending instead.
    EXPECT_NE(run.out.find("maps: 1 reached, 0 never reached\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("never-reached"), std::string::npos) << run.out;
}

// ---- Walkthrough files ----

TEST(ExploreWalkthroughs, labelsWhereTheyTellTheOptionNumbersWhereNot) {
    TempDir folder;
    // The two options of start share a label, so the second has to be written as 2. In yard, the
    // spaces around Leave are dropped and the label serves, while the label with an escape
    // character is shown as "Jump?" and gives way to its number. The map yard sets no name, so the
    // location stays Hall.
    writeGame(folder.path, {{"start", ".name Hall\n.list\n.opt Wait\n.tpo\n.opt Wait\n.go yard\n"
                                      ".tpo\n.lend\n"},
                            {"yard", ".list\n.opt  Leave \n.win\n.tpo\n.opt Jump\x1b\n.die\n.tpo\n"
                                     ".lend\n"}});
    PlayResult run = explore({"--walkthroughs", folder.path + "/walks", folder.path});
    EXPECT_EQ(run.status, 0) << run.err;
    // The part both files share. It runs on to the choice made in start, since both endings lie
    // behind option 2 there.
    const std::string header =
        "# Written by kem-check explore; play it with kem-play --input FILE.\n"
        "# One line per menu shown: \"> \" and the label of the option to take,\n"
        "# or its number, counted from 1, where the label cannot tell it apart.\n"
        "# Each comment names the map, the location and the option's number.\n"
        "\n# start, Hall: option 2, Wait\n2\n";
    const std::pair<const char *, std::string> files[] = {
        {"win-yard-3.txt", "# The fewest choices that reach the victory at line 3 of map yard.\n" +
                               header + "\n# yard, Hall: option 1\n> Leave\n"},
        {"die-yard-6.txt", "# The fewest choices that reach the death at line 6 of map yard.\n" +
                               header + "\n# yard, Hall: option 2, Jump?\n2\n"},
    };
    for (const auto &[file, text] : files) {
        SCOPED_TRACE(file);
        std::string path = folder.path + "/walks/" + file;
        // The whole file is compared, so a change of wording in the comments explore writes has to
        // be made here too.
        EXPECT_EQ(readFile(path), text);
        PlayResult play = runProgram({KEM_PLAY_BINARY, "--json", "--input", path, folder.path});
        EXPECT_EQ(readEnd(play.out).second, "yard") << play.out << play.err;
    }
}

TEST(ExploreWalkthroughs, longMapNamesAreCutButStayApart) {
    // With a or b added, the names are 301 characters long, past the 255 bytes that common file
    // systems allow for a file name, and they differ in the last character alone, which a plain
    // cut would lose.
    const std::string prefix(300, 'x');
    TempDir folder;
    writeGame(folder.path, {{"start", ".list\n.opt A\n.go " + prefix + "a\n.tpo\n.opt B\n.go " +
                                          prefix + "b\n.tpo\n.lend\n"}});
    PlayResult run = explore({"--walkthroughs", folder.path + "/walks", folder.path});
    // Neither map has a file, so both choices end on a missing map: hence status 1 and the file
    // names that begin with "missing".
    EXPECT_EQ(run.status, 1) << run.err;
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder.path + "/walks")) {
        std::string name = entry.path().filename().string();
        EXPECT_LE(name.size(), 255u);
        EXPECT_EQ(name.rfind("missing-xxx", 0), 0u) << name;
        names.insert(name);
    }
    // Had both names been cut to the same one, the second file would have taken the place of the
    // first and one entry would be left.
    EXPECT_EQ(names.size(), 2u);
}

// What stands at a walkthrough's name is replaced whole when it is a file,
// and left alone, with an error, when it is not.
TEST(ExploreWalkthroughs, replacesFilesWholeAndNothingElse) {
    TempDir folder;
    writeGame(folder.path, {{"start", std::string(winning_menu) + ".lend\n"}});
    const std::string walks = folder.path + "/walks";
    std::filesystem::create_directories(walks);
    writeFile(walks + "/win-start-4.txt", "an old walkthrough\n");
    chmod((walks + "/win-start-4.txt").c_str(), 0640);
    const bool root = geteuid() == 0;
    if (root) {
        // A file of another owner and group, which the superuser may keep so.
        ASSERT_EQ(chown((walks + "/win-start-4.txt").c_str(), 65534, 65534), 0);
    }
    PlayResult run = explore({"--walkthroughs", walks, folder.path});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(walks + "/win-start-4.txt").rfind("# The fewest", 0), 0u);
    struct stat kept {};
    ASSERT_EQ(stat((walks + "/win-start-4.txt").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(kept.st_uid, 65534u);
        EXPECT_EQ(kept.st_gid, 65534u);
    }

    struct Blocker {
        const char *what;
        std::function<void(const std::string &)> make;
    };
    const std::string target = folder.path + "/target.txt";
    const Blocker blockers[] = {
        {"a FIFO", [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"a link to a file",
         [&](const std::string &path) { std::filesystem::create_symlink(target, path); }},
        {"a folder", [](const std::string &path) { std::filesystem::create_directory(path); }},
    };
    for (const Blocker &b : blockers) {
        SCOPED_TRACE(b.what);
        writeFile(target, "kept\n");
        std::filesystem::remove_all(walks);
        std::filesystem::create_directories(walks);
        b.make(walks + "/win-start-4.txt");
        PlayResult blocked = explore({"--walkthroughs", walks, folder.path});
        EXPECT_EQ(blocked.status, 2);
        EXPECT_NE(blocked.err.find("exists and is not a regular file"), std::string::npos)
            << blocked.err;
        EXPECT_EQ(readFile(target), "kept\n");
        // No temporary file is left behind.
        size_t entries = 0;
        for (const auto &entry : std::filesystem::directory_iterator(walks)) {
            entries += entry.path().filename() == "win-start-4.txt" ? 0 : 1;
        }
        EXPECT_EQ(entries, 0u);
    }
}

TEST(ExploreStates, loopsThatComeBackAlikeAreOneState) {
    struct StateCase {
        const char *what;
        std::string start;
        int64_t states;
    };
    // The counts follow from what tells two menus apart. The switch starts unset, goes to 1 and
    // comes back to 0, and 2 states mean that 0 and unset are alike. The menu inside an option can
    // be met with the key and without it, and so can the one around it: 2 places by 2 values give
    // 4. Where no choice changes a flag or the place, there is 1.
    const StateCase cases[] = {
        {.what = "a switch turned on and off",
         .start = ".name Room\n.list\n.loop\n.opt On\n.set lamp 1\n.tpo\n.opt Off\n.set lamp 0\n"
                  ".tpo\n.opt Leave\n.win\n.tpo\n.lend\n",
         .states = 2},
        {.what = "a name shown again and again: pacing is no part of a state",
         .start = ".list\n.loop\n.opt Look\n.name Room\n.tpo\n.opt Leave\n.win\n.tpo\n.lend\n",
         .states = 1},
        {.what = "the same menu of a map run again",
         .start = ".name Room\n.desc A room.\n.dend\n.list\n.opt Wait\n.tpo\n.opt Leave\n.win\n"
                  ".tpo\n.lend\n",
         .states = 1},
        {.what = "a menu inside an option: two places",
         .start = ".list\n.loop\n.opt Open\n.list\n.opt Take\n.set key 1\n.tpo\n.opt Close\n"
                  ".tpo\n.lend\n.tpo\n.if key\n.opt Leave\n.win\n.tpo\n.fi\n.lend\n",
         .states = 4},
    };
    for (const StateCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        writeGame(folder.path, {{"start", c.start}});
        PlayResult run = explore({"--json", folder.path});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(readComplete(run.out)) << run.out;
        EXPECT_EQ(readNumber(run.out, "states"), c.states) << run.out;
    }
}

// The same option at the same menu, taken with other values of what its way
// reads or sets, is tried again, not taken for the way met first: a name
// read before any option set it, and a variable a jump sets that decides
// which map the game loop finds repeating.
TEST(ExploreStates, aWayMetAgainWithOtherValuesIsPlayedAgain) {
    struct WayCase {
        const char *what;
        std::vector<Map> maps;
        std::vector<Ending> endings;
    };
    const WayCase cases[] = {
        {.what = "a name read before it was ever set",
         .maps = {{"start", ".list\n.loop\n.opt Take\n.set torch 1\n.tpo\n.opt Look\n.go hall\n"
                            ".tpo\n.lend\n"},
                  {"hall", ".if torch\n.win\n.fi\n.die\n"}},
         .endings = {{"win", "hall", 2, {1, 2}}, {"die", "hall", 4, {2}}}},
        {.what = "a variable set, never read, before the maps go round",
         .maps = {{"start", ".list\n.opt Set\n.set x 1\n.tpo\n.opt Go\n.go a\n.tpo\n.lend\n"},
                  {"a", ".set x 1\n.go b\n"},
                  {"b", ".go a\n"}},
         .endings = {{"stuck", "a", 0, {1, 2}}, {"stuck", "b", 0, {2}}}},
    };
    for (const WayCase &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        writeGame(folder.path, c.maps);
        PlayResult run = explore({"--json", folder.path});
        std::vector<Ending> endings = readEndings(run.out);
        ASSERT_EQ(endings.size(), c.endings.size()) << run.out;
        for (size_t i = 0; i < endings.size(); i++) {
            EXPECT_EQ(endings[i].reason, c.endings[i].reason) << run.out;
            EXPECT_EQ(endings[i].map, c.endings[i].map) << run.out;
            EXPECT_EQ(endings[i].line, c.endings[i].line) << run.out;
            EXPECT_EQ(endings[i].choices, c.endings[i].choices) << run.out;
        }
    }
}

// Maps that never wait, reached by the options of one menu, are each an
// ending of its own with its own chance, however many stand side by side
// (a stuck ending's reason once spilled into the bits of its map, and two
// neighbours became one).
TEST(ExploreStates, stuckMapsSideBySideAreEndingsOfTheirOwn) {
    TempDir folder;
    writeGame(folder.path, {{"start", ".list\n.opt A\n.go a\n.tpo\n.opt B\n.go b\n.tpo\n.opt "
                                      "C\n.go c\n.tpo\n.opt D\n.go d\n.tpo\n.lend\n"},
                            {"a", ".name A\n"},
                            {"b", ".name B\n"},
                            {"c", ".name C\n"},
                            {"d", ".name D\n"}});
    PlayResult run = explore({"--json", folder.path});
    std::vector<Ending> endings = readEndings(run.out);
    ASSERT_EQ(endings.size(), 4u) << run.out;
    const char *maps[] = {"a", "b", "c", "d"};
    for (size_t i = 0; i < endings.size(); i++) {
        EXPECT_EQ(endings[i].reason, "stuck") << run.out;
        EXPECT_EQ(endings[i].map, maps[i]) << run.out;
        EXPECT_EQ(endings[i].choices, std::vector<int>{static_cast<int>(i) + 1}) << run.out;
        EXPECT_DOUBLE_EQ(endings[i].chance, 0.25) << run.out;
    }
}

TEST(ExploreLimits, stopsAtMaxStatesAndSaysSo) {
    // The limit is given as two arguments here and as one with an equals sign below; both forms
    // must stop the search at 5 states with status 3.
    PlayResult run = explore({"--json", "--max-states", "5", demo});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.out.rfind(R"({"complete":false,"states":5,)", 0), 0u) << run.out;
    PlayResult plain = explore({"--max-states=5", demo});
    EXPECT_EQ(plain.status, 3);
    EXPECT_EQ(plain.out.rfind("stopped at --max-states: 5 states explored\n", 0), 0u) << plain.out;
}

// A menu of switches, each turning one of count flags on and off, and a
// way out: 2^count states.
std::string makeSwitches(int count) {
    // The .loop keeps the menu up after a switch is used, so that any mix of flags can be reached
    // without the map being run again.
    std::string map = ".name Switches\n.list\n.loop\n";
    for (int i = 0; i < count; i++) {
        std::string flag = "f" + std::to_string(i);
        // The body reads the flag before it sets it: with f0 at 1 it is set to 0, otherwise to 1.
        // Choosing the same switch twice therefore leads back to the state before.
        map += ".opt Switch " + std::to_string(i) + "\n.if " + flag + "\n.set " + flag +
               " 0\n.else\n.set " + flag + " 1\n.fi\n.tpo\n";
    }
    return map + ".opt Leave\n.win\n.tpo\n.lend\n";
}

TEST(ExploreLimits, aGameLargerThanTheLimitIsToldEarlyWithHowDeepTheSearchGot) {
    TempDir folder;
    // Twelve switches give 2^12 = 4,096 states, which the message below rounds to 4.1e+03.
    writeGame(folder.path, {{"start", makeSwitches(12)}});
    PlayResult run = explore({"--max-states", "2500", folder.path});
    EXPECT_EQ(run.status, 3);
    // Standard error is compared whole. It is no terminal here, so the warning is printed where
    // the progress line is not.
    EXPECT_EQ(run.err, "kem-check explore: the game may have about 4.1e+03 states, more than "
                       "--max-states 2500: the exploration will stop there\n");
    // 794 states lie within 4 choices and 792 more at 5: the limit falls
    // among the 924 at 6, found while the menus at 5 are tried.
    EXPECT_NE(run.out.find("\ndepth: every menu fewer than 5 choices from the start explored\n"
                           "endings found so far: 1\n  win on start, line "),
              std::string::npos)
        << run.out;
    // With 12 switches, k choices first reach the states with k flags on: 1 + 12 + 66 + 220 + 495
    // = 794 up to 4, then 792 and 924. That makes 1,586 up to 5 and 2,510 up to 6, ten more than
    // the limit, so the menus at 5 are the first not all tried and the depth is 5.
    PlayResult json = explore({"--json", "--max-states", "2500", folder.path});
    EXPECT_EQ(readNumber(json.out, "depth"), 5) << json.out;
}

TEST(ExploreLimits, aMenuOfTwentyThousandOptionsEachAnEnding) {
    std::string map = ".name Hall\n.list\n";
    for (int i = 0; i < 20000; i++) {
        map +=
            ".opt Door " + std::to_string(i) + (i % 2 == 0 ? "\n.win\n.tpo\n" : "\n.die\n.tpo\n");
    }
    TempDir folder;
    writeGame(folder.path, {{"start", map + ".lend\n"}});
    // A limit of 1 is enough for a complete search, since no option leads to another menu: endings
    // are not counted as states.
    PlayResult run = explore({"--json", "--max-states", "1", folder.path});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<Ending> endings = readEndings(run.out);
    // The lines below index the list, so a wrong size has to stop the test here.
    ASSERT_EQ(endings.size(), 20000u);
    // Victories first, each at its own line with its own door.
    EXPECT_EQ(endings[0].line, 4);
    EXPECT_EQ(endings[0].choices, std::vector<int>{1});
    // The 10,000 victories fill the places 0 to 9,999, which makes this the first death: Door 1,
    // option 2.
    EXPECT_EQ(endings[10000].reason, "die");
    EXPECT_EQ(endings[10000].line, 7);
    EXPECT_EQ(endings[10000].choices, std::vector<int>{2});
    // Every replay starts a process of its own, so the last ending listed stands for the other
    // 19,999.
    expectEndingsReplay(folder.path, {endings.back()});
}

// Each option of a long menu is tried from one copy of the menu, at every
// depth of bodies: the options of the inner menu jump to maps of their own
// that do not exist, and one leads back out to the outer menu's loop.
TEST(ExploreLimits, aLongInnerMenuOfJumpsToMissingMapsIsTriedOptionByOption) {
    std::string map = ".name Hall\n.list\n.loop\n.opt Stay\n.tpo\n.opt Doors\n.list\n";
    for (int i = 0; i < 5000; i++) {
        map += ".opt Door " + std::to_string(i) + "\n.go gone" + std::to_string(i) + "\n.tpo\n";
    }
    map += ".opt Back\n.break\n.tpo\n.lend\n.tpo\n.lend\n";
    TempDir folder;
    writeGame(folder.path, {{"start", map}});
    PlayResult run = explore({"--json", folder.path});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(readComplete(run.out)) << run.out;
    EXPECT_EQ(readNumber(run.out, "states"), 2) << run.out;
    std::vector<Ending> endings = readEndings(run.out);
    ASSERT_EQ(endings.size(), 5000u);
    EXPECT_EQ(endings[0].reason, "missing");
    EXPECT_EQ(endings[0].map, "gone0");
    EXPECT_EQ(endings[0].choices, (std::vector<int>{2, 1}));
    expectEndingsReplay(folder.path, {endings[0], endings.back()});
}

// A long menu's bodies, of every kind a body run alone can meet: each
// ending explore reports is replayed through kem-play.
TEST(ExploreLimits, aLongMenusBodiesOfEveryKindEndAsKemPlayEndsThem) {
    // Some bodies end the game at once, some depend on the lamp that others set, and some leave
    // the body by a jump, .break or .exit, so that what follows has to be explored from the menu
    // they lead to.
    const char *bodies[] = {
        ".win\n",
        ".set lamp 1\n.die\n",
        ".desc Dust.\n.dend\n.win\n",
        ".if lamp\n.win\n.fi\n.die\n",
        ".list\n.opt Inner\n.win\n.tpo\n.lend\n.die\n",
        ".go other\n",
        ".set lamp 1\n",
        ".break\n",
        ".exit\n",
        ".name Cellar\n.die\n",
    };
    std::string map = ".name Hall\n.list\n.loop\n";
    // The second round repeats every body further down, so the same text has to be told apart by
    // its line and its option number.
    for (int round = 0; round < 2; round++) {
        for (const char *body : bodies) {
            map += ".opt Option\n" + std::string(body) + ".tpo\n";
        }
    }
    TempDir folder;
    writeGame(folder.path, {{"start", map + ".lend\n"}, {"other", ".set lamp 0\n.go start\n"}});
    PlayResult run = explore({"--json", folder.path});
    EXPECT_TRUE(readComplete(run.out)) << run.out;
    std::vector<Ending> endings = readEndings(run.out);
    EXPECT_GE(endings.size(), 10u) << run.out;
    expectEndingsReplay(folder.path, endings);
}

// Each map is read once: a map rewritten while explore runs changes nothing
// in the exploration, which neither aborts nor mixes the two versions.
// Menus nested one in the body of the other, each body holding every
// deeper level, up to and past the 1,000 levels kem runs: every level is
// walked as kem-play walks it. Each body is measured once, and a measure
// steps over the bodies nested in it, so this is quick at any depth.
std::string nestMenus(int depth) {
    std::string map = ".name Well\n";
    for (int i = 0; i < depth; i++) {
        map += ".list\n.opt Deeper\n";
    }
    map += ".win\n";
    for (int i = 0; i < depth; i++) {
        map += ".tpo\n.lend\n";
    }
    return map;
}

// The options of the report's options_never_shown, by line.
std::vector<int> readNeverShownLines(const std::string &json) {
    std::vector<int> lines;
    size_t from = json.find("\"options_never_shown\":[");
    size_t to = json.find(']', from);
    if (from == std::string::npos || to == std::string::npos) {
        ADD_FAILURE() << "no options_never_shown in " << json.substr(0, 2000);
        return lines;
    }
    std::string list = json.substr(from, to - from);
    static const std::regex line(R"re("line":(\d+))re");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), line);
         it != std::sregex_iterator(); ++it) {
        lines.push_back(std::stoi((*it)[1]));
    }
    return lines;
}

TEST(ExploreLimits, menusNestedPastKemsDepthAreWalkedAsKemPlaysThem) {
    TempDir within;
    writeGame(within.path, {{"start", nestMenus(999)}});
    PlayResult run = explore({"--json", within.path});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(readComplete(run.out)) << run.out.substr(0, 2000);
    EXPECT_EQ(readNumber(run.out, "states"), 999);
    std::vector<Ending> endings = readEndings(run.out);
    ASSERT_EQ(endings.size(), 1u);
    EXPECT_EQ(endings[0].line, 2 * 999 + 2);
    EXPECT_EQ(endings[0].choices, std::vector<int>(999, 1));
    EXPECT_NEAR(endings[0].chance, 1, 1e-9);
    expectEndingsReplay(within.path, endings);
    EXPECT_TRUE(readNeverShownLines(run.out).empty());

    // Past 1,000 levels the chosen body is not run and its menu is left:
    // the menus of 1,001 levels are shown, the rest never, and no ending
    // is reached.
    TempDir past;
    writeGame(past.path, {{"start", nestMenus(1200)}});
    PlayResult deep = explore({"--json", past.path});
    EXPECT_EQ(deep.status, 1) << deep.err;
    ASSERT_TRUE(readComplete(deep.out)) << deep.out.substr(0, 2000);
    EXPECT_TRUE(readEndings(deep.out).empty());
    std::vector<int> never = readNeverShownLines(deep.out);
    ASSERT_EQ(never.size(), 199u);
    EXPECT_EQ(never.front(), 2 * 1002 + 1);
    EXPECT_EQ(never.back(), 2 * 1200 + 1);
}

// Menus nested deep make large places, more than the explorer keeps: those
// past its room are replayed, from the last menu of their run that it kept
// or, for a run's first menu (here a long menu after a jump), from where the
// run started. Each way must still be found as the game plays it.
TEST(ExploreLimits, menusPastTheRoomForTheirPlacesAreReplayed) {
    TempDir folder;
    std::string start = nestMenus(999);
    start.replace(start.find(".win\n"), 5, ".go hall\n");
    std::string hall = ".list\n";
    for (int i = 0; i < 2000; i++) {
        hall += ".opt Door " + std::to_string(i + 1) + "\n.go yard\n.tpo\n";
    }
    hall += ".lend\n";
    writeGame(folder.path, {{"start", start}, {"hall", hall}, {"yard", ".win\n"}});
    PlayResult run = explore({"--json", folder.path});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(readComplete(run.out)) << run.out.substr(0, 2000);
    EXPECT_EQ(readNumber(run.out, "states"), 1000);
    std::vector<Ending> endings = readEndings(run.out);
    ASSERT_EQ(endings.size(), 1u);
    EXPECT_EQ(endings[0].map, "yard");
    EXPECT_EQ(endings[0].choices, std::vector<int>(1000, 1));
    EXPECT_NEAR(endings[0].chance, 1, 1e-9);
    expectEndingsReplay(folder.path, endings);
}

// Each map is read once: a map rewritten while explore runs changes nothing
// in the exploration, which neither aborts nor mixes the two versions.
TEST(ExploreLimits, aMapRewrittenMeanwhileIsExploredAsFirstRead) {
    TempDir folder;
    writeGame(folder.path, {{"start", makeSwitches(10)}});
    const std::string path = folder.path + "/game/start.kem";
    // The two versions have 2^10 = 1,024 and 2^3 = 8 states, far enough apart for the count to
    // tell which one was explored.
    const std::string versions[] = {makeSwitches(10), makeSwitches(3)};
    // Written by the test and read by the writer thread, so a plain bool would be a data race.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; !done; i++) {
            // The text goes into a second file that is then renamed over the map. A rename
            // replaces the file in one step, so a reader opens one version or the other whole,
            // never a half-written one.
            writeFile(path + ".new", versions[i % 2]);
            std::filesystem::rename(path + ".new", path);
        }
    });
    PlayResult run = explore({"--json", folder.path});
    done = true;
    // The writer uses the path, the versions and the flag by reference and writes into the folder,
    // so it has to end before any of them goes.
    writer.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(readComplete(run.out)) << run.out;
    int64_t states = readNumber(run.out, "states");
    // A third number would mean that parts of both versions went into one exploration.
    EXPECT_TRUE(states == 1024 || states == 8) << run.out;
}

TEST(ExploreUsage, badUsageIsStatusTwo) {
    TempDir empty;
    // In order: an unknown option, a limit that is no number, a limit of zero, a limit without its
    // value, two games, and a folder that holds no game.
    const std::vector<std::string> cases[] = {
        {"--frobnicate", demo},
        {"--max-states", "lots", demo},
        {"--max-states", "0", demo},
        {"--max-states"},
        {demo, demo},
        {empty.path},
    };
    for (const std::vector<std::string> &args : cases) {
        PlayResult run = explore(args);
        EXPECT_EQ(run.status, 2) << args[0];
        // The complaint goes to standard error alone, so that a reader of the report never takes
        // it for one. Help that was asked for goes to standard output with status 0.
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err, "");
    }
    PlayResult help = explore({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: kem-check explore", 0), 0u) << help.out;
}

// ---- Generated games: explore against kem-play ----

// A game of a few maps with flags, conditions, looping and nested menus,
// jumps in circles, missing maps and maps that never wait: everything
// whose outcome explore must predict.
std::vector<Map> generateGame(uint32_t seed) {
    // The engine's numbers for a seed are set by the standard. Every choice below draws from this
    // one sequence, so adding, dropping or moving a draw changes the rest of the game for every
    // seed.
    std::mt19937 random(seed);
    // Gives 0 to n - 1, so n must not be 0. A standard distribution could give other numbers with
    // another library.
    auto pick = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    // 3 to 6 maps, and 2 to 4 flags below: few enough that most searches end within the limit the
    // test sets.
    const uint32_t maps = 3 + pick(4);
    const uint32_t flags = 2 + pick(3);
    auto flag = [&] { return "f" + std::to_string(pick(flags)); };
    // The first map has to be called start, where a game begins; the others are m1, m2 and so on.
    auto mapName = [&](uint32_t i) {
        return i == 0 ? std::string("start") : "m" + std::to_string(i);
    };
    auto condition = [&]() -> std::string {
        switch (pick(3)) {
        case 0:
            return flag();
        case 1:
            // The values 0 to 2 are also those that .set gives, so the comparison can come true.
            return flag() + "=" + std::to_string(pick(3));
        default:
            return flag() + "&" + flag();
        }
    };
    // Writes one command, or a block that holds more of them. It is a std::function because it
    // calls itself, which a lambda held by auto cannot do by name. depth counts the menus around
    // the command, not the conditions.
    std::function<std::string(int)> action = [&](int depth) -> std::string {
        // Of 20 values, 0 to 5 set a flag, 6 to 9 jump, 10 and 11 open a condition, 12 opens a
        // menu and the other seven take a command from the list at the end.
        uint32_t kind = pick(20);
        if (kind < 6) {
            return ".set " + flag() + " " + std::to_string(pick(3)) + "\n";
        }
        if (kind < 10) {
            return ".go " + mapName(pick(maps)) + "\n";
        }
        if (kind < 12) {
            return ".if " + condition() + "\n" + action(depth) + ".fi\n";
        }
        // Inside an inner menu depth is 1, so 12 falls through to the list at the end and menus go
        // no deeper than two.
        if (kind == 12 && depth < 1) {
            std::string list = ".list\n";
            // n is drawn once, before the loop; a draw in the loop's condition would be made anew
            // on every turn.
            for (uint32_t i = 0, n = 1 + pick(2); i < n; i++) {
                list += ".opt Inner " + std::to_string(i) + "\n" + action(depth + 1) + ".tpo\n";
            }
            return list + ".lend\n";
        }
        // No generated map is called lost, so the jump to it ends the game on a missing map.
        const char *ends[] = {".break\n", ".exit\n",    ".die\n",
                              ".win\n",   ".go lost\n", ".desc Nothing.\n.dend\n"};
        return ends[pick(6)];
    };
    std::vector<Map> game;
    for (uint32_t m = 0; m < maps; m++) {
        // The name carries the map's number, m3 showing M3 and start M0, so that the test can tell
        // from kem-play's output which maps were reached.
        std::string text = ".name M" + std::to_string(m) + "\n";
        // One map in twenty, on average, is a bare jump, and one in twenty only sets a flag; the
        // others have a menu of 1 to 4 options.
        uint32_t kind = pick(20);
        if (kind == 0) {
            text += ".go " + mapName(pick(maps)) + "\n"; // circles of jumps
        } else if (kind == 1) {
            text += ".set " + flag() + " 1\n"; // never waits
        } else {
            if (pick(2) == 0) {
                text += ".desc\nRoom " + std::to_string(m) + ".\n.dend\n";
            }
            if (pick(4) == 0) {
                text += ".if " + condition() + "\n.go " + mapName(pick(maps)) + "\n.fi\n";
            }
            text += ".list\n";
            if (pick(2) == 0) {
                text += ".loop\n";
            }
            for (uint32_t i = 0, n = 1 + pick(4); i < n; i++) {
                // Kept in a variable because the .if before the option and the .fi after it must
                // come from the same draw.
                bool hidden = pick(4) == 0;
                if (hidden) {
                    text += ".if " + condition() + "\n";
                }
                text += ".opt Option " + std::to_string(i) + "\n";
                for (uint32_t a = 0, k = 1 + pick(2); a < k; a++) {
                    text += action(0);
                }
                text += ".tpo\n";
                if (hidden) {
                    text += ".fi\n";
                }
            }
            text += ".lend\n";
        }
        game.push_back({mapName(m), text});
    }
    return game;
}

TEST(ExploreGenerated, walkthroughsReachTheirEndingsAndRandomPlayNothingElse) {
    int incomplete = 0;
    for (uint32_t seed = 1; seed <= 16; seed++) {
        SCOPED_TRACE("game " + std::to_string(seed));
        TempDir folder;
        std::vector<Map> game = generateGame(seed);
        writeGame(folder.path, game);
        // The game itself is what a failure needs to be understood.
        struct ShowOnFailure {
            const std::vector<Map> &game;
            // HasFailure covers the whole test, so the state before this game is kept: once one
            // game has failed, later ones are not printed.
            bool failed_before = testing::Test::HasFailure();
            // Runs at the end of every turn of the loop, also after continue or a failed ASSERT.
            // It is declared after the game it refers to, so it is destroyed before it.
            ~ShowOnFailure() {
                if (testing::Test::HasFailure() && !failed_before) {
                    for (const Map &map : game) {
                        printf("---- game/%s.kem\n%s", map.name.c_str(), map.text.c_str());
                    }
                }
            }
        } show{game};
        PlayResult run = explore({"--json", "--max-states", "20000", folder.path});
        // A search that stopped early knows a part of the endings, so random play could rightly
        // reach others; such a game is counted and passed over.
        if (run.status == 3) {
            incomplete += 1;
            continue;
        }
        ASSERT_TRUE(run.status == 0 || run.status == 1) << run.out << run.err;
        std::vector<Ending> endings = readEndings(run.out);
        expectEndingsReplay(folder.path, endings);
        // Without the line, since kem-play's end event gives the reason and the map alone.
        std::set<std::pair<std::string, std::string>> reachable;
        for (const Ending &e : endings) {
            reachable.insert({e.reason, e.map});
        }
        std::set<std::string> reached_names;
        for (const std::string &map : readNames(run.out, "maps_reached")) {
            // Turns a map's file name into the name it shows: m3 loses its first letter and
            // becomes M3, and start becomes M0.
            reached_names.insert(map == "start" ? "M0" : "M" + map.substr(1));
        }
        for (int play = 1; play <= 10; play++) {
            PlayResult random =
                runProgram({KEM_PLAY_BINARY, "--json", "--random",
                            std::to_string(seed * 100 + static_cast<uint32_t>(play)), "--max-steps",
                            "400", folder.path});
            auto end = readEnd(random.out);
            // The reason "steps" means that the limit of 400 cut the play short, which is no
            // ending of the game. A play without any end event gives an empty reason and fails the
            // check.
            if (end.first != "steps") {
                EXPECT_TRUE(reachable.count(end) == 1)
                    << "kem-play ended by " << end.first << " on " << end.second
                    << ", which explore says cannot happen\n"
                    << run.out;
            }
            // The names are checked for plays cut short too, since a place shown on the way has to
            // be reachable whatever came after.
            for (const std::string &name : readShownNames(random.out)) {
                EXPECT_TRUE(reached_names.count(name) == 1)
                    << "kem-play reached " << name << ", which explore says it cannot";
            }
        }
    }
    // At most 3 of the 16 games may go unchecked; with more, the test could pass while comparing
    // little.
    EXPECT_LT(incomplete, 4) << "too few generated games were explored to the end";
}

// ---- Chances, against every way through and against random play ----

// The number of options of the last menu kem-play showed (labels hold no
// quotes in these games).
int countLastOptions(const std::string &out) {
    size_t at = out.rfind("{\"event\":\"menu\",\"labels\":[");
    if (at == std::string::npos) {
        return 0;
    }
    size_t end = out.find(']', at);
    return static_cast<int>(std::count(out.begin() + static_cast<long>(at),
                                       out.begin() + static_cast<long>(end), '"') -
                            6) /
           2;
}

// The labels of every menu kem-play showed, each once.
std::set<std::string> readShownLabels(const std::string &out) {
    std::set<std::string> labels;
    static const std::regex menu(R"re(\{"event":"menu","labels":\[([^\]]*)\]\})re");
    static const std::regex label(R"re("([^"]*)")re");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), menu); it != std::sregex_iterator();
         ++it) {
        std::string list = (*it)[1];
        for (auto l = std::sregex_iterator(list.begin(), list.end(), label);
             l != std::sregex_iterator(); ++l) {
            labels.insert((*l)[1]);
        }
    }
    return labels;
}

// The options explore says are met, by label: the chance of being shown
// each at least once.
std::map<std::string, double> readOptionsMet(const std::string &json) {
    std::map<std::string, double> met;
    static const std::regex pattern(
        R"re(\{"file":"[^"]*","line":\d+,"label":"([^"]*)","states":\d+,"shown":[-+.0-9eE]+,"chance":([-+.0-9eE]+)\})re");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), pattern);
         it != std::sregex_iterator(); ++it) {
        met[(*it)[1]] = std::stod((*it)[2]);
    }
    return met;
}

struct WaysSum {
    std::map<std::pair<std::string, std::string>, double> chance; // by reason and map
    std::map<std::string, double> met; // by label: the chance of the ways that show it
    double unfinished = 0;             // the chance of the ways still going at the depth limit
    double choices = 0;                // the sum of chance times length over the ways that end
};

// Every way through the game up to depth choices, each played by kem-play,
// each weighed by the chance of its choices.
void sumWays(const std::string &dir, std::vector<int> &choices, double chance, int depth,
             WaysSum &sum) {
    PlayResult play =
        runProgram({KEM_PLAY_BINARY, "--json", "--input", "-", dir}, choicesText(choices));
    auto end = readEnd(play.out);
    bool last = end.first != "input" || static_cast<int>(choices.size()) == depth;
    for (const std::string &label : last ? readShownLabels(play.out) : std::set<std::string>{}) {
        sum.met[label] += chance;
    }
    if (end.first != "input") {
        sum.chance[end] += chance;
        sum.choices += chance * static_cast<double>(choices.size());
        return;
    }
    if (static_cast<int>(choices.size()) == depth) {
        sum.unfinished += chance;
        return;
    }
    int options = countLastOptions(play.out);
    ASSERT_GT(options, 0) << play.out;
    for (int choice = 1; choice <= options; choice++) {
        choices.push_back(choice);
        sumWays(dir, choices, chance / options, depth, sum);
        choices.pop_back();
    }
}

// A game whose only loop is a pit that no way leaves: past the longest way
// out, the ways still going are exactly those caught in it.
TEST(ExploreChances, eachEndingsChanceIsTheSumOverEveryWayThrough) {
    TempDir folder;
    writeGame(folder.path,
              {{"start", ".name Gate\n.list\n.opt Left\n.set lamp 1\n.go hall\n.tpo\n"
                         ".opt Right\n.go hall\n.tpo\n.opt Jump\n.die\n.tpo\n.lend\n"},
               {"hall", ".name Hall\n.if lamp\n.list\n.opt Read\n.win\n.tpo\n.opt Sleep\n.list\n"
                        ".opt Dream\n.die\n.tpo\n.opt Wake\n.go pit\n.tpo\n.lend\n.tpo\n.lend\n"
                        ".else\n.list\n.opt Grope\n.go pit\n.tpo\n.opt Light\n.set lamp 1\n"
                        ".go hall\n.tpo\n.opt Fall\n.die\n.tpo\n.lend\n.fi\n"},
               {"pit", ".name Pit\n.list\n.loop\n.opt Wait\n.tpo\n.lend\n"}});
    PlayResult run = explore({"--json", folder.path});
    ASSERT_TRUE(readComplete(run.out)) << run.out;
    WaysSum ways;
    std::vector<int> choices;
    sumWays(folder.path, choices, 1.0, 6, ways);
    std::map<std::pair<std::string, std::string>, double> found;
    for (const Ending &e : readEndings(run.out)) {
        found[{e.reason, e.map}] += e.chance;
    }
    ASSERT_EQ(found.size(), ways.chance.size()) << run.out;
    for (const auto &[end, chance] : ways.chance) {
        EXPECT_NEAR(found[end], chance, 1e-9) << end.first << " on " << end.second;
    }
    EXPECT_NEAR(readReal(run.out, "chance_never"), ways.unfinished, 1e-9);
    std::map<std::string, double> met = readOptionsMet(run.out);
    ASSERT_EQ(met.size(), ways.met.size()) << run.out;
    for (const auto &[label, chance] : ways.met) {
        EXPECT_NEAR(met[label], chance, 1e-9) << label;
    }
    double ended = 1.0 - ways.unfinished;
    EXPECT_NEAR(readReal(run.out, "expected_choices"), ways.choices / ended, 1e-9);
}

// The chance of meeting each line explore gives for (file, line) in its
// JSON report.
std::map<std::pair<std::string, int>, double> readLinesMet(const std::string &json) {
    std::map<std::pair<std::string, int>, double> met;
    static const std::regex pattern(
        R"re(\{"file":"([^"]*)","line":(\d+),"states":\d+,"chance":([-+.0-9eE]+)\})re");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), pattern);
         it != std::sregex_iterator(); ++it) {
        met[{(*it)[1], std::stoi((*it)[2])}] = std::stod((*it)[3]);
    }
    return met;
}

// The chance of each description line, summed over every way through the
// game by kem-play: a line of text is met where its description is shown.
void sumShownText(const std::string &dir, std::vector<int> &choices, double chance,
                  std::map<std::string, double> &shown) {
    PlayResult play =
        runProgram({KEM_PLAY_BINARY, "--json", "--input", "-", dir}, choicesText(choices));
    if (readEnd(play.out).first != "input") {
        static const std::regex desc(R"re(\{"event":"desc","text":"([^"]*)"\})re");
        std::set<std::string> lines;
        for (auto it = std::sregex_iterator(play.out.begin(), play.out.end(), desc);
             it != std::sregex_iterator(); ++it) {
            std::string text =
                std::regex_replace(std::string((*it)[1]), std::regex(R"(\\n)"), "\n");
            for (const std::string &line : splitLines(text)) {
                if (!line.empty()) {
                    lines.insert(line);
                }
            }
        }
        for (const std::string &line : lines) {
            shown[line] += chance;
        }
        return;
    }
    int options = countLastOptions(play.out);
    ASSERT_GT(options, 0) << play.out;
    for (int choice = 1; choice <= options; choice++) {
        choices.push_back(choice);
        sumShownText(dir, choices, chance / options, shown);
        choices.pop_back();
    }
}

TEST(ExploreChances, eachLinesChanceIsTheSumOverEveryWayThrough) {
    const std::string start = ".name Gate\n.desc\nAt the gate.\n.dend\n.list\n.opt Left\n.desc\n"
                              "You go left.\n.dend\n.go hall\n.tpo\n.opt Right\n.go hall\n.tpo\n"
                              ".lend\n";
    const std::string hall = ".name Hall\n.list\n.loop\n.opt Read\n.desc\nYou read.\n.dend\n.win\n"
                             ".tpo\n.opt Sleep\n.if tired\n.desc\nA dream.\n.dend\n.die\n.fi\n"
                             ".set tired 1\n.tpo\n.lend\n";
    TempDir folder;
    writeGame(folder.path, {{"start", start}, {"hall", hall}});
    PlayResult run = explore({"--json", folder.path});
    ASSERT_TRUE(readComplete(run.out)) << run.out;
    std::map<std::pair<std::string, int>, double> met = readLinesMet(run.out);
    std::map<std::string, double> shown;
    std::vector<int> choices;
    sumShownText(folder.path, choices, 1.0, shown);
    struct Where {
        const char *text;
        const char *file;
        int line;
    };
    const Where lines[] = {{"At the gate.", "game/start.kem", 3},
                           {"You go left.", "game/start.kem", 8},
                           {"You read.", "game/hall.kem", 6},
                           {"A dream.", "game/hall.kem", 13}};
    for (const Where &w : lines) {
        SCOPED_TRACE(w.text);
        const std::pair<std::string, int> where{w.file, w.line};
        ASSERT_EQ(met.count(where), 1u) << run.out;
        EXPECT_NEAR(met[where], shown[w.text], 1e-9);
    }
    EXPECT_NEAR(shown["At the gate."], 1.0, 1e-12);
    EXPECT_GT(shown["A dream."], 0.0);
}

// Loops that a reader leaves by chance: the chances are those of random
// play, within five standard errors of a few hundred games.
TEST(ExploreChances, loopsAreLeftAsOftenAsRandomPlayLeavesThem) {
    TempDir folder;
    writeGame(folder.path,
              {{"start", ".name Yard\n.list\n.loop\n.opt Wait\n.tpo\n.opt Dig\n.set hole 1\n.tpo\n"
                         ".if hole\n.opt Climb down\n.go cave\n.tpo\n.fi\n.opt Leave\n.die\n.tpo\n"
                         ".lend\n"},
               {"cave", ".name Cave\n.list\n.opt Back\n.go start\n.tpo\n.opt Deeper\n.win\n.tpo\n"
                        ".opt Drown\n.die\n.tpo\n.lend\n"}});
    PlayResult run = explore({"--json", folder.path});
    ASSERT_TRUE(readComplete(run.out)) << run.out;
    std::map<std::pair<std::string, std::string>, double> found;
    for (const Ending &e : readEndings(run.out)) {
        found[{e.reason, e.map}] += e.chance;
    }
    constexpr int games = 400;
    std::map<std::pair<std::string, std::string>, int> seen;
    for (int seed = 1; seed <= games; seed++) {
        PlayResult play =
            runProgram({KEM_PLAY_BINARY, "--json", "--random", std::to_string(seed), folder.path});
        seen[readEnd(play.out)] += 1;
    }
    for (const auto &[end, chance] : found) {
        double error = std::sqrt(chance * (1 - chance) / games);
        EXPECT_NEAR(static_cast<double>(seen[end]) / games, chance, 5 * error + 1e-9)
            << end.first << " on " << end.second;
    }
    EXPECT_EQ(readReal(run.out, "chance_never"), 0);
}

// Menus nested depth deep, each with a way back to the start besides the
// way on, and a last menu of a win and a death: a reader needs about 2^depth
// tries to reach the bottom. Its chances are known: the win and the death
// each 1/2, and 2^(depth + 1) - 1 choices expected (E = (E + 1) / 2 + 1 at
// depth 1, and so on down). With flags, the top menu also sets and clears
// each of them and starts again, so that the loop holds 2^flags times as
// many menus: a reader there takes about flags times longer.
std::string gatesBackToTheStart(int depth, int flags = 0) {
    std::string map;
    for (int i = 0; i < depth; i++) {
        map += ".list\n";
        for (int f = 0; f < (i == 0 ? flags : 0); f++) {
            std::string name = "f" + std::to_string(f);
            map += ".opt Set " + name + "\n.set " + name + " 1\n.go start\n.tpo\n";
            map += ".opt Clear " + name + "\n.set " + name + " 0\n.go start\n.tpo\n";
        }
        map += ".opt Stay\n.go start\n.tpo\n.opt On\n";
    }
    map += ".list\n.opt Win\n.win\n.tpo\n.opt Die\n.die\n.tpo\n.lend\n";
    for (int i = 0; i < depth; i++) {
        map += ".tpo\n.lend\n";
    }
    return map;
}

// However deep, the chances of the plain gates are exact, down to kem's
// limit of nesting, where a reader needs 2^1000 choices. The gates with
// flags make a loop too large to solve exactly in one go: the solve either
// settles them to 1e-9 or says it could not, with no chance given at all
// rather than a wrong one.
TEST(ExploreChances, gatesBackToTheStartAreSettledOrSaidNotToBe) {
    struct Case {
        int depth;
        int flags;
        bool must_settle;
    };
    const Case cases[] = {{1, 0, true},  {3, 0, true},   {6, 0, true},
                          {40, 0, true}, {999, 0, true}, {25, 10, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + ", flags " + std::to_string(c.flags));
        TempDir folder;
        writeGame(folder.path, {{"start", gatesBackToTheStart(c.depth, c.flags)}});
        PlayResult run = explore({"--json", folder.path});
        ASSERT_TRUE(readComplete(run.out)) << run.out;
        std::vector<Ending> endings = readEndings(run.out);
        ASSERT_EQ(endings.size(), 2u) << run.out;
        bool noted = run.out.find("\"chances_note\":\"chances not settled: ") != std::string::npos;
        if (c.must_settle || !noted) {
            EXPECT_FALSE(noted) << run.out;
            for (const Ending &e : endings) {
                EXPECT_NEAR(e.chance, 0.5, 1e-9) << e.reason;
            }
            EXPECT_NEAR(readReal(run.out, "chance_never"), 0, 1e-9);
            if (c.flags == 0) {
                double choices = std::ldexp(1.0, c.depth + 1) - 1;
                EXPECT_NEAR(readReal(run.out, "expected_choices"), choices, 1e-9 * choices);
            }
            continue;
        }
        for (const Ending &e : endings) {
            EXPECT_EQ(e.chance, -1) << run.out; // absent
        }
        EXPECT_EQ(run.out.find("\"chance_never\""), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("\"expected_choices\""), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("\"shown\""), std::string::npos) << run.out;
        PlayResult plain = explore({folder.path});
        EXPECT_NE(plain.out.find("\nchances not settled: "), std::string::npos) << plain.out;
        EXPECT_EQ(plain.out.find("never ending:"), std::string::npos) << plain.out;
        EXPECT_NE(plain.out.find("dead ends: 0"), std::string::npos) << plain.out;
    }
}

// A looping menu of switches and a way out: whatever the switches show, a
// reader leaves with chance 1/(count + 1) at each choice, so the win's
// chance is 1 and count + 1 choices are expected. The sizes take each way
// the solve has: a loop small enough to eliminate, one that fills in and
// is iterated, and one past elimination, whose only figure left to solve
// is the expected choices.
TEST(ExploreChances, aLoopOfSwitchesIsLeftAfterAsManyChoicesAsItOffers) {
    for (int count : {3, 10, 15}) {
        SCOPED_TRACE(std::to_string(count) + " switches");
        TempDir folder;
        writeGame(folder.path, {{"start", makeSwitches(count)}});
        PlayResult run = explore({"--json", folder.path});
        ASSERT_TRUE(readComplete(run.out)) << run.out;
        EXPECT_EQ(readNumber(run.out, "states"), int64_t{1} << count);
        std::vector<Ending> endings = readEndings(run.out);
        ASSERT_EQ(endings.size(), 1u) << run.out;
        EXPECT_NEAR(endings[0].chance, 1, 1e-9);
        EXPECT_NEAR(readReal(run.out, "chance_never"), 0, 1e-9);
        EXPECT_NEAR(readReal(run.out, "expected_choices"), count + 1, 1e-9 * (count + 1));
    }
}

// ---- The author's word: comments, stale walkthroughs ----

// A dead end, a debug map and an option meant to stay hidden, each marked
// by a comment as lint reads them; a comment inside a description is its
// text and marks nothing.
TEST(ExploreComments, aCommentAboveTheMenuMarksADeadEndAsMeant) {
    struct Case {
        const char *what;
        std::vector<Map> maps;
        int status;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const std::string pit = ".name Pit\n.list\n.loop\n.opt Wait\n.tpo\n.lend\n";
    const std::string start =
        ".name Hall\n.list\n.opt Win\n.win\n.tpo\n.opt Fall\n.go pit\n.tpo\n.lend\n";
    const Case cases[] = {
        {"no comment", {{"start", start}, {"pit", pit}}, 1, {"[dead-end]"}, {}},
        {"above the .list",
         {{"start", start}, {"pit", ".name Pit\nkem-check: ignore dead-end\n" + pit.substr(10)}},
         0,
         {"dead ends: 0"},
         {"[dead-end]"}},
        {"above the first .opt",
         {{"start", start},
          {"pit", ".name Pit\n.list\n.loop\nkem-check: ignore dead-end\n.opt Wait\n.tpo\n.lend\n"}},
         0,
         {},
         {"[dead-end]"}},
        {"inside a description it is text",
         {{"start", start},
          {"pit", ".name Pit\n.desc\nkem-check: ignore dead-end\n.dend\n" + pit.substr(10)}},
         1,
         {"[dead-end]"},
         {}},
        {"a debug map never reached, marked at its top",
         {{"start", start},
          {"pit", pit},
          {"debug",
           "kem-check: ignore map-never-reached\n.name Debug\n.list\n.opt x\n.win\n.tpo\n.lend\n"}},
         1,
         {},
         {"[map-never-reached]"}},
        {"an option meant to stay hidden",
         {{"start", ".name Hall\n.list\n.if never\nkem-check: ignore option-never-shown\n.opt "
                    "Secret\n.tpo\n.fi\n.opt Win\n.win\n.tpo\n.lend\n"}},
         0,
         {},
         {"[option-never-shown]"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        writeGame(folder.path, c.maps);
        PlayResult run = explore({folder.path});
        EXPECT_EQ(run.status, c.status) << run.out;
        for (const std::string &text : c.present) {
            EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
        }
        for (const std::string &text : c.absent) {
            EXPECT_EQ(run.out.find(text), std::string::npos) << text << "\n" << run.out;
        }
    }
}

// Walkthroughs of endings the game no longer has are named, and removed
// with --clean; a name there that is not a regular file is never removed.
TEST(ExploreWalkthroughs, thoseOfEndingsNoLongerReachedAreNamedOrCleaned) {
    TempDir folder;
    writeGame(
        folder.path,
        {{"start", ".name Hall\n.list\n.opt Win\n.win\n.tpo\n.opt Die\n.die\n.tpo\n.lend\n"}});
    const std::string walks = folder.path + "/walks";
    ASSERT_EQ(explore({"--walkthroughs", walks, folder.path}).status, 0);
    ASSERT_TRUE(std::filesystem::exists(walks + "/die-start-7.txt"));
    writeFile(walks + "/notes.txt", "the author's own\n");
    std::filesystem::create_symlink(folder.path + "/elsewhere.txt", walks + "/stuck-old.txt");
    writeGame(folder.path, {{"start", ".name Hall\n.list\n.opt Win\n.win\n.tpo\n.lend\n"}});

    PlayResult named = explore({"--walkthroughs", walks, folder.path});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_NE(
        named.err.find(walks +
                       "/die-start-7.txt is of an ending no longer reached (--clean removes it)"),
        std::string::npos)
        << named.err;
    EXPECT_TRUE(std::filesystem::exists(walks + "/die-start-7.txt"));

    PlayResult cleaned = explore({"--walkthroughs", walks, "--clean", folder.path});
    EXPECT_EQ(cleaned.status, 0) << cleaned.err;
    EXPECT_FALSE(std::filesystem::exists(walks + "/die-start-7.txt")) << cleaned.err;
    EXPECT_NE(
        cleaned.err.find(
            "stuck-old.txt is of an ending no longer reached (not a regular file: left alone)"),
        std::string::npos)
        << cleaned.err;
    EXPECT_TRUE(std::filesystem::is_symlink(walks + "/stuck-old.txt"));
    EXPECT_EQ(readFile(walks + "/notes.txt"), "the author's own\n");
    EXPECT_TRUE(std::filesystem::exists(walks + "/win-start-4.txt"));

    EXPECT_EQ(explore({"--clean", folder.path}).status, 2);
}

// On a terminal the early warning about the game's size is a line of its
// own: the progress line is cleared before it.
TEST(ExploreLimits, theEarlyWarningClearsTheProgressLineFirst) {
    TempDir folder;
    writeGame(folder.path, {{"start", makeSwitches(12)}});
    PlayResult run =
        runProgram({KEM_CHECK_BINARY, "explore", "--max-states", "2500", folder.path}, "", true);
    EXPECT_EQ(run.status, 3);
    size_t warning = run.err.find("kem-check explore: the game may have");
    ASSERT_NE(warning, std::string::npos) << run.err;
    EXPECT_EQ(run.err.substr(warning - 4, 4), "\r\033[K") << run.err;
}

} // namespace
