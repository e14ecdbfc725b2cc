// Tests of the shared game loop (runInit and runGameLoop in src/init.cpp,
// with the pacing of descriptions and the guard against maps that never
// wait) through the recording display. Every test
// works in its own temporary directory holding a folder game.
#include "core/init.hpp"
#include "files.hpp"
#include "recording_display.hpp"
#include "unprivileged.hpp"

#include "core/VarTable.hpp"
#include "core/string.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Writes small maps into a temporary game folder, runs the loop on them and compares the recorded
// display calls, in order, with the expected ones. map writes a script, runFrom starts the loop at
// a named map, and runInit or runOffer is called instead where the opening matters. The recorder's
// on_menu and on_key callbacks run in the middle of a game, which lets a test rewrite a map
// between two runs or ask the game to quit. Game and recorder are global, so they are reset around
// each test and between the cases of a loop.
const std::string victory = "message: Congratulations, victory is yours!";

// The same text is expected whether a map is absent, unreadable, not a regular file, too large or
// outside the folder, so the path is all that varies.
std::string missing(const std::string &path) {
    return "message: Could not load " + path + ", press a key to quit :S\n";
}

// The stuck-map message; its wording after the colon is the front-end's.
const std::string stuck = "message: game/start.kem never waits for a key:*";

// Compares calls; an expected call ending in "*" matches every call that
// begins with the text before the "*".
::testing::AssertionResult callsMatch(const Calls &actual, const Calls &expected) {
    // Comparing sizes first keeps expected[i] in range and makes an extra or absent call a
    // mismatch.
    bool same = actual.size() == expected.size();
    for (size_t i = 0; same && i < actual.size(); i++) {
        const std::string &want = expected[i];
        if (!want.empty() && want.back() == '*') {
            // Compares just the part before the star. An actual call shorter than that part does
            // not match.
            same = actual[i].compare(0, want.size() - 1, want, 0, want.size() - 1) == 0;
        } else {
            same = actual[i] == want;
        }
    }
    if (same) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "\n  actual:   " << ::testing::PrintToString(actual)
                                         << "\n  expected: " << ::testing::PrintToString(expected);
}

// Counts exact matches only; a trailing star has no meaning here.
size_t countCalls(const Calls &calls, const std::string &call) {
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

struct GameLoop : testing::Test {
    TempDir dir;
    std::string saved;

    void SetUp() override {
        resetGame();
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        saved = cwd;
        ASSERT_EQ(mkdir(dir.at("game").c_str(), 0755), 0) << strerror(errno);
        // The loop opens maps by the relative path game/<name>.kem, so the test must stand in the
        // folder that holds game.
        ASSERT_EQ(chdir(dir.path.c_str()), 0) << strerror(errno);
    }
    void TearDown() override {
        // Comes before dir is destroyed, which happens after TearDown. EXPECT lets the reset below
        // run even if this fails.
        EXPECT_EQ(chdir(saved.c_str()), 0);
        resetGame();
    }

    // Writes game/<name>.kem.
    void map(const std::string &name, const std::string &text) {
        // Replaces a map that is already there, which is how callbacks edit a game while it is
        // being played.
        writeFile(dir.at("game/" + name + ".kem"), text);
    }

    void runFrom(const char *name) {
        // setStringF takes the old string and its result is stored back, so go_map must not be
        // used through an earlier copy of the pointer. Starting here skips the title, panes and
        // greeting, and they are absent from the expected calls.
        game.go_map = setStringF(game.go_map, "%s", name);
        runGameLoop();
    }
};

// ---------------------------------------------------------------------------
// Opening, endings and jumps.

TEST_F(GameLoop, GreetsThenRunsStart) {
    map("start", ".name S\n.win\n");
    recorder.player_name = "Ann";
    EXPECT_EQ(runInit(), 0);
    // The name has two spaces because the recorder's prefix ends in one and the text after .name
    // begins with one. A win is shown after a continue and is followed by a key.
    EXPECT_TRUE(callsMatch(recorder.calls, {"title", "panes", "greeting: Welcome, Ann!\n", "key",
                                            "name:  S", "continue", victory, "key"}));
    EXPECT_EQ(game.end, GameEnd::win);
    EXPECT_EQ(game.is_running, 0);
    ASSERT_NE(game.go_map, nullptr);
    EXPECT_STREQ(game.go_map, "start");
}

TEST_F(GameLoop, GreetsAnEmptyName) {
    map("start", ".win\n");
    EXPECT_EQ(runInit(), 0);
    EXPECT_TRUE(callsMatch(recorder.calls, {"title", "panes", "greeting: Welcome, !\n", "key",
                                            "continue", victory, "key"}));
}

TEST_F(GameLoop, MissingStartMap) {
    recorder.player_name = "Ann";
    EXPECT_EQ(runInit(), 0);
    // Unlike a win, a missing map is told at once, with no continue before it.
    EXPECT_TRUE(callsMatch(recorder.calls, {"title", "panes", "greeting: Welcome, Ann!\n", "key",
                                            missing("game/start.kem"), "key"}));
    EXPECT_EQ(game.end, GameEnd::missing);
    EXPECT_EQ(game.is_running, 0);
}

TEST_F(GameLoop, DanglingLinkIsAMissingMap) {
    // The link itself exists, so this passes only if the loader looks at what the link leads to.
    ASSERT_EQ(symlink("nowhere.kem", dir.at("game/start.kem").c_str()), 0);
    runFrom("start");
    EXPECT_TRUE(callsMatch(recorder.calls, {missing("game/start.kem"), "key"}));
    EXPECT_EQ(game.end, GameEnd::missing);
}

// A map may be a link to another file in game/, never to one outside it:
// a shared game must not read the player's own files.
TEST_F(GameLoop, LinksPlayOnlyInsideTheGameFolder) {
    ASSERT_EQ(mkdir(dir.at("game/rooms").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.at("elsewhere").c_str(), 0755), 0);
    writeFile(dir.at("game/rooms/hall.kem"), ".name In\n.win\n");
    writeFile(dir.at("outside.kem"), ".name Out\n.win\n");
    writeFile(dir.at("elsewhere/x.kem"), ".name Out\n.win\n");
    // Resolved from inside game/, this leads to the elsewhere folder next to it, so away/x.kem
    // looks like a path within the game but is not.
    ASSERT_EQ(symlink("../elsewhere", dir.at("game/away").c_str()), 0);
    struct LinkCase {
        const char *target; // what game/start.kem links to
        bool plays;
    };
    // What counts is where the link ends: ../game/rooms/hall.kem leaves the folder and comes back,
    // and it plays. The two absolute targets exist on Linux but lie outside.
    const LinkCase cases[] = {
        {"rooms/hall.kem", true}, {"../game/rooms/hall.kem", true}, {"../outside.kem", false},
        {"away/x.kem", false},    {"/proc/self/environ", false},    {"/dev/zero", false},
    };
    for (const LinkCase &c : cases) {
        SCOPED_TRACE(c.target);
        resetGame();
        // symlink fails if the name is taken, so the link of the previous case goes first. In the
        // first case there is nothing to remove, hence the ignored result.
        unlink(dir.at("game/start.kem").c_str());
        ASSERT_EQ(symlink(c.target, dir.at("game/start.kem").c_str()), 0);
        runFrom("start");
        if (c.plays) {
            EXPECT_TRUE(callsMatch(recorder.calls, {"name:  In", "continue", victory, "key"}));
            EXPECT_EQ(game.end, GameEnd::win);
        } else {
            EXPECT_TRUE(callsMatch(recorder.calls, {missing("game/start.kem"), "key"}));
            EXPECT_EQ(game.end, GameEnd::missing);
        }
    }
}

// A front-end that cannot go on (its input is gone) sets Request::quit and
// chooses nothing; the game stops where it stands, by the game loop's own
// way out: nothing more is shown or run, and the game has no ending.
TEST_F(GameLoop, AFrontEndThatQuitsStopsTheGameWhereItStands) {
    map("start", ".name S\n.list\n.opt On\n.go next\n.tpo\n.lend\n");
    map("next", ".name N\n.win\n");
    const Calls opening = {"title", "panes", "greeting: Welcome, Ann!\n", "key"};
    struct Case {
        const char *what;
        bool at_key; // the greeting's key, else the first menu
        Calls calls;
    };
    // Each list ends at the call where the quit was asked for. A loop that went on would add the
    // menu in the first case, or a further run in the second.
    const Case cases[] = {
        {"at the greeting", true, opening},
        {"at a menu",
         false,
         {"title", "panes", "greeting: Welcome, Ann!\n", "key", "name:  S", "menu:  On"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        resetGame();
        recorder.player_name = "Ann";
        // Captures nothing, since game is global, so it can serve as either callback.
        auto quit = [] { game.request = Request::quit; };
        (c.at_key ? recorder.on_key : recorder.on_menu) = quit;
        // Declines the menu, as a front-end without input would. In the greeting case no menu
        // comes up to use it.
        recorder.choices = {-1};
        EXPECT_EQ(runInit(), 0);
        EXPECT_TRUE(callsMatch(recorder.calls, c.calls));
        EXPECT_EQ(game.is_running, 0);
        EXPECT_EQ(game.end, GameEnd::none);
    }
}

// The same at the offer of a saved game: nothing is played, no name asked.
TEST_F(GameLoop, AFrontEndThatQuitsAtTheOfferPlaysNothing) {
    map("start", ".name S\n.win\n");
    ResumePoint point = freshPoint();
    point.player_name = "Ann";
    recorder.on_menu = [] { game.request = Request::quit; };
    recorder.choices = {-1};
    // The point is offered first and "Start a new game" is added after it. No greeting is
    // expected, because the quit comes before either choice is taken.
    runOffer({{.label = "Continue as Ann", .point = point, .autosave = true}}, nullptr);
    EXPECT_TRUE(
        callsMatch(recorder.calls, {"title", "panes", "menu: Continue as Ann|Start a new game"}));
    EXPECT_EQ(game.is_running, 0);
    EXPECT_EQ(game.end, GameEnd::none);
}

// The game folder itself may be a link: its maps are inside it.
TEST_F(GameLoop, GameFolderMayBeALink) {
    // From here on map writes through the link as well, so the files land in real/ while the loop
    // still reads them as game/.
    ASSERT_EQ(rename(dir.at("game").c_str(), dir.at("real").c_str()), 0);
    ASSERT_EQ(symlink("real", dir.at("game").c_str()), 0);
    map("start", ".go next\n");
    map("next", ".win\n");
    runFrom("start");
    EXPECT_TRUE(callsMatch(recorder.calls, {"continue", "continue", victory, "key"}));
}

TEST_F(GameLoop, DescriptionPaneIsErasedAfterEveryRun) {
    // Erasures are recorded only on request, so that the other tests need not list them.
    recorder.record_erase = true;
    map("start", ".name S\n.go next\n");
    map("next", ".list\n.opt Stay\n.tpo\n.lend\n");
    recorder.choices = {0};
    recorder.on_menu = [this]() { map("next", ".win\n"); };
    runFrom("start");
    // Three runs give three erasures: start, next with its menu, then next as edited. Each erasure
    // comes before the continue that leads on to another map or to the ending.
    EXPECT_TRUE(callsMatch(recorder.calls, {"name:  S", "erase", "continue", "menu:  Stay", "erase",
                                            "erase", "continue", victory, "key"}));
}

// After RUN_END, RUN_BREAK and RUN_EXIT the same map is read from disk again;
// the file is edited while its menu is shown.
struct RunAgain : GameLoop, testing::WithParamInterface<const char *> {};

TEST_P(RunAgain, SeesAnEditOfTheFile) {
    // The parameter follows the menu, so the file has already been rewritten when the run reaches
    // its ending.
    map("start", std::string(".name First\n.list\n.opt Edit\n.tpo\n.lend\n") + GetParam());
    recorder.choices = {0};
    recorder.on_menu = [this]() { map("start", ".name Edited\n.win\n"); };
    runFrom("start");
    EXPECT_TRUE(callsMatch(recorder.calls, {"name:  First", "menu:  Edit", "name:  Edited",
                                            "continue", victory, "key"}));
    EXPECT_EQ(game.end, GameEnd::win);
}

std::string endingName(const testing::TestParamInfo<const char *> &info) {
    // Looked up by position, so the order must be that of the values given to
    // INSTANTIATE_TEST_SUITE_P, and a new value needs a name here.
    const char *names[] = {"end", "break", "exit"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Endings, RunAgain,
                         testing::Values("", ".break\n.name Never\n", ".exit\n.name Never\n"),
                         endingName);

TEST_F(GameLoop, ExitInABodyRunsTheMapAgain) {
    // The .exit inside the option leaves the whole map, not just the menu, so the name after .lend
    // is not shown.
    map("start", ".name First\n.list\n.opt Edit\n.exit\n.tpo\n.lend\n.name Never\n");
    recorder.choices = {0};
    recorder.on_menu = [this]() { map("start", ".name Edited\n.win\n"); };
    runFrom("start");
    EXPECT_TRUE(callsMatch(recorder.calls, {"name:  First", "menu:  Edit", "name:  Edited",
                                            "continue", victory, "key"}));
}

// ---------------------------------------------------------------------------
// Maps that never wait for a key.

const std::string toggle = ".if x\n.set x 0\n.else\n.set x 1\n.fi\n.name T\n";

TEST_F(GameLoop, StuckMapWaitsForAKeyThenRunsAgain) {
    map("start", toggle);
    int keys = 0;
    recorder.on_key = [this, &keys]() {
        // True once only, at the second stuck message; the waits around the victory raise the
        // count further but leave the map alone.
        if (++keys == 2) {
            map("start", ".win\n"); // the author has fixed the map
        }
    };
    runFrom("start");
    // Each run flips x, so the variables soon return to an earlier state with no key read. Three
    // runs are allowed before the message, and the key starts a fresh stretch of three.
    EXPECT_TRUE(callsMatch(recorder.calls,
                           {"name:  T", "name:  T", "name:  T", stuck, "key", "name:  T",
                            "name:  T", "name:  T", stuck, "key", "continue", victory, "key"}));
    EXPECT_EQ(game.end, GameEnd::win);
}

TEST_F(GameLoop, EmptyMapWaitsForAKeyWhenTheGameGoesOn) {
    map("start", "");
    // The key after the message edits the map, so the next run wins. Later waits write the same
    // text again, which changes nothing.
    recorder.on_key = [this]() { map("start", ".win\n"); };
    runFrom("start");
    EXPECT_TRUE(callsMatch(recorder.calls, {stuck, "key", "continue", victory, "key"}));
    EXPECT_EQ(game.end, GameEnd::win);
}

// A ten-bit counter in flags b0..b9: each run adds one and ends with .exit,
// so every run starts with other variables and no start repeats.
std::string counterMap() {
    std::string text = ".name C\n";
    for (int bit = 0; bit < 10; bit++) {
        std::string b = "b" + std::to_string(bit);
        // Adds one with carry: a bit that is set is cleared and the next one tried, while the
        // first clear bit is set and the run exits. From 3, b0 and b1 are cleared and b2 is set,
        // giving 4. Only from 1023 does a run reach the end of the map, back at 0.
        text += ".if " + b + "\n.else\n.set " + b + " 1\n.exit\n.fi\n.set " + b + " 0\n";
    }
    return text;
}

int counterValue() {
    int value = 0;
    for (int bit = 0; bit < 10; bit++) {
        // Bit n is worth 1 << n, so b0 and b2 alone give 5.
        value |= getVar(game.variables, ("b" + std::to_string(bit)).c_str()) != 0 ? 1 << bit : 0;
    }
    return value;
}

TEST_F(GameLoop, CounterMapIsStuckAfterAThousandRuns) {
    // With this set the stuck message ends the game instead of waiting for a key, so it is the
    // last call.
    game.stuck_ends_game = 1;
    map("start", counterMap());
    runFrom("start");
    EXPECT_EQ(countCalls(recorder.calls, "name:  C"), static_cast<size_t>(max_keyless_runs));
    // Each run adds one, so the counter doubles as a count of runs. Ten bits reach 1023, so the
    // limit has to stay below 1024 for this to hold.
    EXPECT_EQ(counterValue(), max_keyless_runs);
    ASSERT_FALSE(recorder.calls.empty());
    // Passed as a list of one because only callsMatch understands the star at the end of stuck.
    EXPECT_TRUE(callsMatch({recorder.calls.back()}, {stuck}));
    EXPECT_EQ(recorder.calls.size(), static_cast<size_t>(max_keyless_runs) + 1);
    EXPECT_EQ(game.end, GameEnd::stuck);
}

TEST_F(GameLoop, ToggleMapWithAMenuIsNeverStuck) {
    game.stuck_ends_game = 1;
    map("start", toggle + ".list\n.opt Wait\n.tpo\n.lend\n");
    // The toggle alone is reported after three runs, and 1500 is above any limit the ten-bit
    // counter test can accept, so the menu must clear both kinds of suspicion.
    constexpr int menus = 1500;
    recorder.choices.assign(menus, 0);
    int shown = 0;
    recorder.on_menu = [this, &shown]() {
        // The menu on screen still belongs to the old text; its answer ends that run, and the next
        // one reads .win. No menu is left to ask for an answer beyond the 1500 prepared.
        if (++shown == menus) {
            map("start", ".win\n");
        }
    };
    runFrom("start");
    EXPECT_EQ(shown, menus);
    EXPECT_EQ(countCalls(recorder.calls, "menu:  Wait"), static_cast<size_t>(menus));
    for (const std::string &call : recorder.calls) {
        EXPECT_EQ(call.find("never waits"), std::string::npos) << call;
    }
    EXPECT_EQ(game.end, GameEnd::win);
}

TEST_F(GameLoop, CounterMapWithAMenuIsNeverStuck) {
    game.stuck_ends_game = 1;
    // The menu comes first, since the counter leaves the run by .exit.
    map("start", ".list\n.opt Wait\n.tpo\n.lend\n" + counterMap());
    // More runs than the 1024 states of the counter, so it passes the limit on keyless runs and
    // also comes back to earlier values.
    constexpr int menus = 1100;
    recorder.choices.assign(menus, 0);
    int shown = 0;
    recorder.on_menu = [this, &shown]() {
        if (++shown == menus) {
            map("start", ".win\n");
        }
    };
    runFrom("start");
    EXPECT_EQ(shown, menus);
    EXPECT_EQ(game.end, GameEnd::win);
}

TEST_F(GameLoop, MapOfOneDescriptionWaitsFromItsSecondRun) {
    game.stuck_ends_game = 1;
    map("start", ".desc\nHello\n.dend\n");
    int continues = 0;
    recorder.on_key = [this, &continues]() {
        // The run waiting at the fifth continue has already read the old text, so Hello appears
        // once more before the edited map is run.
        if (++continues == 5) {
            map("start", ".win\n");
        }
    };
    runFrom("start");
    // The first run shows its text without a wait; each later one asks for a key first, so the
    // text is not replaced unread. That makes six descriptions and five waits before the winning
    // run.
    Calls expected{"desc: \nHello\n"};
    for (int i = 0; i < 5; i++) {
        expected.push_back("continue");
        expected.push_back("desc: \nHello\n");
    }
    expected.insert(expected.end(), {"continue", victory, "key"});
    EXPECT_TRUE(callsMatch(recorder.calls, expected));
    EXPECT_EQ(game.end, GameEnd::win);
}

// ---------------------------------------------------------------------------
// Map paths that exist but cannot be loaded, and names outside the folder.

TEST_F(GameLoop, MapThatIsADirectory) {
    ASSERT_EQ(mkdir(dir.at("game/start.kem").c_str(), 0755), 0);
    runFrom("start");
    EXPECT_TRUE(callsMatch(recorder.calls, {missing("game/start.kem"), "key"}));
    EXPECT_EQ(game.end, GameEnd::missing);
    EXPECT_EQ(game.is_running, 0);
}

TEST_F(GameLoop, MapThatIsANamedPipe) {
    // Opening a pipe for reading normally blocks until a writer appears, so a loader that simply
    // opened it would hang this test.
    ASSERT_EQ(mkfifo(dir.at("game/start.kem").c_str(), 0644), 0);
    runFrom("start");
    EXPECT_TRUE(callsMatch(recorder.calls, {missing("game/start.kem"), "key"}));
    EXPECT_EQ(game.end, GameEnd::missing);
}

TEST_F(GameLoop, MapTooLargeForPositions) {
    int fd = open(dir.at("game/start.kem").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Sets the size without writing any data, so the file takes hardly any disk space. INT32_MAX
    // bytes must already be refused.
    ASSERT_EQ(ftruncate(fd, off_t{INT32_MAX}), 0);
    close(fd);
    runFrom("start");
    EXPECT_TRUE(callsMatch(recorder.calls, {missing("game/start.kem"), "key"}));
    EXPECT_EQ(game.end, GameEnd::missing);
}

TEST_F(GameLoop, MapWithoutReadPermission) {
    map("start", ".win\n");
    ASSERT_EQ(chmod(dir.at("game/start.kem").c_str(), 0), 0);
    // Lets another user enter the folder, so that the refusal comes from the mode of the map
    // itself.
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    // Root can read a file whatever its mode, so the loop runs without privileges. The lambda
    // captures nothing, so it repeats the steps of runFrom, and it hands back its verdict as a
    // bool.
    EXPECT_TRUE(runUnprivileged([]() {
        game.go_map = setStringF(game.go_map, "%s", "start");
        runGameLoop();
        return recorder.calls == Calls{missing("game/start.kem"), "key"} &&
               game.end == GameEnd::missing;
    }));
}

TEST_F(GameLoop, GoOutOfTheFolderIsRefused) {
    // A map that would win if it were loaded, so a refusal cannot be mistaken for a file that is
    // absent.
    writeFile(dir.at("secret.kem"), ".win\n");
    map("start", ".go ../secret\n");
    runFrom("start");
    // The continue belongs to the .go, which is carried out before the target is refused. The
    // message shows the path as written, with its dots.
    EXPECT_TRUE(callsMatch(recorder.calls, {"continue", missing("game/../secret.kem"), "key"}));
    EXPECT_EQ(game.end, GameEnd::missing);
}

TEST_F(GameLoop, StartNameWithDotDotIsRefused) {
    writeFile(dir.at("start.kem"), ".win\n");
    // The same rule for the first map, which comes from go_map and not from a .go line.
    runFrom("../start");
    EXPECT_TRUE(callsMatch(recorder.calls, {missing("game/../start.kem"), "key"}));
    EXPECT_EQ(game.end, GameEnd::missing);
}

} // namespace
