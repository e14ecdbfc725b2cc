// A save of a game whose scripts changed since: its choices replayed on the
// new scripts by label, else by number, through the recording display. The
// fault each case guards: a changed game thrown away, or a save taken to a
// menu the player never chose, or a stop told at the wrong place.
#include "core/changed.hpp"
#include "core/display.hpp"
#include "core/init.hpp"
#include "files.hpp"
#include "recording_display.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Plays a small two-map game, saves it, rewrites its scripts and checks where a replay of the
// saved choices ends up. write puts both maps on disk, play turns choice numbers into a
// ResumePoint with the labels its menus showed, and replayChangedGame takes that point through the
// rewritten maps. menuOf then resumes the resulting point to see which menu the player would get.
// play has to run while the old scripts are still on disk, and since play and menuOf work on the
// global game and recorder, both reset them.
const std::string hall = ".name Hall\n"
                         ".list\n"
                         ".opt North\n"
                         ".go north\n"
                         ".tpo\n"
                         ".opt South\n"
                         ".die\n"
                         ".tpo\n"
                         ".lend\n";
// Lamp does not jump, so this map runs again and shows its menu a second time, while Back returns
// to start. Choices 0, 0, 1 thus mean North, Lamp, Back and end at the Hall menu.
const std::string north = ".name North\n"
                          ".list\n"
                          ".opt Lamp\n"
                          ".set lamp 1\n"
                          ".tpo\n"
                          ".opt Back\n"
                          ".go start\n"
                          ".tpo\n"
                          ".lend\n";

struct ChangedGame : testing::Test {
    TempDir dir;
    std::string saved_cwd;

    void SetUp() override {
        resetGame();
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        saved_cwd = cwd;
        ASSERT_EQ(mkdir(dir.at("game").c_str(), 0755), 0) << strerror(errno);
        // Map paths such as game/start.kem are relative, so the working directory decides which
        // game is played.
        ASSERT_EQ(chdir(dir.path.c_str()), 0) << strerror(errno);
    }
    void TearDown() override {
        // Leaves the temporary folder before dir, a member destroyed only after TearDown, goes
        // away.
        EXPECT_EQ(chdir(saved_cwd.c_str()), 0);
        game.digest.clear();
        resetGame();
    }
    void write(const std::string &start, const std::string &second) {
        writeFile(dir.at("game/start.kem"), start);
        writeFile(dir.at("game/north.kem"), second);
        // A digest kept in the game belongs to the scripts it was computed from, so new scripts
        // must start without one.
        game.digest.clear();
    }
    // The save of a game played with choices on the scripts as they are:
    // its labels as the menus showed them.
    ResumePoint play(const std::vector<int> &choices) {
        game.player_name = "Ann";
        ResumePoint point = freshPoint();
        point.player_name = "Ann";
        point.choices = choices;
        point.history = choices;
        // An ASSERT would not compile here, since it returns nothing from a function that must
        // return a point.
        EXPECT_TRUE(checkPoint(point, false));
        // Copied before resetGame clears the played game. The list runs parallel to choices: 0, 0,
        // 1 gives " North", " Lamp", " Back", each with the space that follows .opt.
        point.labels = game.history_labels;
        // Set only after checkPoint has passed, so that the point no longer agrees with the
        // scripts on disk.
        point.digest = "old scripts";
        resetGame();
        return point;
    }
    // The menu the point comes back to, as the recorder saw it.
    std::string menuOf(const ResumePoint &point) {
        resetGame();
        // The point's own choices are used up first; the next menu finds the recorder without an
        // answer and throws, so that menu is the last recorded call.
        EXPECT_THROW(resumeGame(point), OutOfChoices);
        return recorder.calls.empty() ? "" : recorder.calls.back();
    }
};

std::string replace(std::string text, const std::string &from, const std::string &to) {
    // Changes the first match only. The text must contain from, else find gives npos and
    // std::string::replace throws.
    text.replace(text.find(from), from.size(), to);
    return text;
}

struct Case {
    const char *what;
    std::string start, second;
    bool reached, has_menu;
    std::vector<int> history; // the point's choices on the new scripts
    // Counted from 1. This field, line and fitted are compared only where reached is false.
    size_t stopped_choice;
    int line;
    // Tells two stops apart: a Back that now runs .die still fits its choice, while a Back that is
    // gone fits neither by label nor by number.
    bool fitted;
    std::string menu; // where the point comes back
};

TEST_F(ChangedGame, replaysEachChoiceByLabelElseByNumber) {
    const std::string back_menu = "menu:  North| South";
    // In the reordered case Back becomes option 0 and Lamp option 1, so the saved 0, 0, 1 must
    // come out as 0, 1, 0. With two options named Back the label decides nothing and number 1 is
    // kept.
    const std::vector<Case> cases = {
        {"a note line added",
         "# a note\n" + hall,
         north,
         true,
         true,
         {0, 0, 1},
         0,
         0,
         true,
         back_menu},
        {"options reordered",
         hall,
         replace(replace(north, "Lamp\n.set lamp 1", "Back\n.go start"),
                 "Back\n.go start\n.tpo\n.lend", "Lamp\n.set lamp 1\n.tpo\n.lend"),
         true,
         true,
         {0, 1, 0},
         0,
         0,
         true,
         back_menu},
        {"a label renamed keeps its number",
         hall,
         replace(north, "Back", "Return"),
         true,
         true,
         {0, 0, 1},
         0,
         0,
         true,
         back_menu},
        {"a label shared by two options goes by number",
         hall,
         replace(north, ".opt Lamp", ".opt Back"),
         true,
         true,
         {0, 0, 1},
         0,
         0,
         true,
         back_menu},
        {"an option gone stops at its menu",
         hall,
         ".name North\n.list\n.opt Lamp\n.set lamp 1\n.tpo\n.lend\n",
         false,
         true,
         {0, 0},
         3,
         3,
         false,
         "menu:  Lamp"},
        {"a choice that now ends the game",
         hall,
         replace(north, ".go start", ".die"),
         false,
         true,
         {0, 0},
         3,
         3,
         true,
         "menu:  Lamp| Back"},
        {"no menu left at all", ".name Hall\n.win\n", north, false, false, {}, 1, 0, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the old scripts back, since the previous case left its changed ones on disk.
        write(hall, north);
        const ResumePoint saved = play({0, 0, 1});
        write(c.start, c.second);
        const ChangedReplay replay = replayChangedGame(saved);
        EXPECT_EQ(replay.reached, c.reached);
        EXPECT_EQ(replay.has_menu, c.has_menu);
        EXPECT_EQ(replay.choice_count, 3u);
        if (!c.reached) {
            EXPECT_EQ(replay.stopped_choice, c.stopped_choice);
            EXPECT_EQ(replay.line, c.line);
            EXPECT_EQ(replay.fitted, c.fitted);
        }
        // A stopped replay can still have a menu to return to; its history then holds just the
        // choices that worked, such as 0, 0 of 0, 0, 1.
        if (c.has_menu) {
            EXPECT_EQ(replay.point.history, c.history);
            EXPECT_EQ(replay.point.digest, gameDigest());
            EXPECT_EQ(menuOf(replay.point), c.menu);
        }
    }
}

TEST_F(ChangedGame, aSaveWithoutLabelsGoesByNumber) {
    write(hall, north);
    ResumePoint saved = play({0, 0, 1});
    saved.labels.clear();
    write(hall, replace(north, "Lamp\n.set lamp 1", "Candle\n.set lamp 1"));
    const ChangedReplay replay = replayChangedGame(saved);
    ASSERT_TRUE(replay.reached);
    // The numbers stay, but the labels are filled in from the new scripts, hence Candle.
    EXPECT_EQ(replay.point.history, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(replay.point.labels, (std::vector<std::string>{" North", " Candle", " Back"}));
}

// A save none of whose choices names an option of the game is of another
// game, however its numbers would fit.
TEST_F(ChangedGame, aSaveOfAnotherGameIsKnownByItsLabels) {
    write(hall, north);
    const ResumePoint saved = play({0, 0, 1});
    // Here 0, 0, 1 would play through as Up, Wait, Climb, so only the labels can show that the
    // save is foreign.
    write(".name Cellar\n.list\n.opt Up\n.go north\n.tpo\n.opt Down\n.tpo\n.lend\n",
          ".name Deep\n.list\n.opt Wait\n.tpo\n.opt Climb\n.tpo\n.lend\n");
    const ChangedReplay replay = replayChangedGame(saved);
    EXPECT_TRUE(replay.other_game);
    EXPECT_FALSE(replay.reached);
    EXPECT_FALSE(replay.has_menu);
    EXPECT_EQ(describeStop(replay),
              "It is a saved game of another game: not one of its choices names an option "
              "here.\n");
}

TEST_F(ChangedGame, theStopIsToldByChoiceMapAndLine) {
    // Filled in by hand, so the wording is tested without a replay. The map name gains the game/
    // folder and the .kem ending in the message.
    ChangedReplay replay;
    replay.stopped_choice = 3;
    replay.choice_count = 7;
    replay.map = "caves/deep";
    replay.line = 12;
    EXPECT_EQ(describeStop(replay),
              "The game has changed since it was saved: its replay stopped at choice 3 of 7, at "
              "the menu of game/caves/deep.kem line 12 (no option there fits it).\n");
}

} // namespace
