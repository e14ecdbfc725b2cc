// The story so far as the protocol keeps it: after an undo or a restart it
// is the story of the game as it stands, word for word what a game played
// straight there tells; a replay tells nothing twice.
#include "core/display.hpp"
#include "core/init.hpp"
#include "core/story.hpp"
#include "files.hpp"
#include "recording_display.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <string>
#include <unistd.h>

namespace {

constexpr int undo = choice_undo - 1;
constexpr int restart = choice_restart - 1;

const std::string hall = ".name Hall\n.desc\nA hall.\n.dend\n.list\n"
                         ".opt East\n.go east\n.tpo\n.opt Wait\n.tpo\n.lend\n";
const std::string east = ".name East\n.desc\nCold.\n.dend\n.list\n"
                         ".opt Win\n.win\n.tpo\n.opt Back\n.go start\n.tpo\n.lend\n";

struct StoryKept : testing::Test {
    TempDir dir;
    std::string saved;

    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        saved = cwd;
        ASSERT_EQ(chdir(dir.path.c_str()), 0) << strerror(errno);
        writeFile(dir.at("game/start.kem"), hall);
        writeFile(dir.at("game/east.kem"), east);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(saved.c_str()), 0);
        game.playing = false;
        game.story = Story{};
        resetGame();
    }

    // The story once the game has ended, played with these answers.
    std::string play(const std::deque<int> &choices, const std::deque<int> &answers = {}) {
        resetGame();
        game.history.clear();
        game.history_labels.clear();
        game.last_menu = MenuTaken{};
        game.story = Story{};
        game.story.kept = true;
        recorder.player_name = "Ann";
        recorder.choices = choices;
        recorder.answers = answers;
        try {
            runInit();
        } catch (const OutOfChoices &) {
            ADD_FAILURE() << "the game asked for more choices";
        }
        return storyText();
    }
};

TEST_F(StoryKept, isTheStoryOfTheGameAsItStands) {
    const struct {
        const char *what;
        std::deque<int> choices;
        std::deque<int> answers;
        std::deque<int> straight;
    } cases[] = {
        {"an undo within a map", {1, undo, 0, 0}, {}, {0, 0}},
        {"an undo across a jump", {0, undo, 0, 0}, {}, {0, 0}},
        {"undos back to the first menu", {1, 0, undo, undo, 0, 0}, {}, {0, 0}},
        {"an undo after going back a map", {0, 1, undo, 0}, {}, {0, 0}},
        {"a restart", {1, 0, restart, 0, 0}, {2}, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string straight = play(c.straight);
        EXPECT_NE(straight.find("== Hall ==\nA hall.\n1) East\n2) Wait\n> 1\n"), std::string::npos)
            << straight;
        EXPECT_EQ(play(c.choices, c.answers), straight);
    }
}

} // namespace
