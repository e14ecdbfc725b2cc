// The rules of menus and endings that the protocol keeps for every
// front-end, played through the whole game shell on the recording display:
// which option a menu is offered on, what undo and restart do at a menu and
// at an ending, the restart question, and the game shell's own menus.
#include "core/display.hpp"
#include "core/init.hpp"
#include "files.hpp"
#include "recording_display.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What the recording display answers askChoice for the player's keys: it
// returns its choice plus one.
constexpr int undo = choice_undo - 1;
constexpr int restart = choice_restart - 1;

struct Game {
    const char *name;
    std::vector<std::pair<std::string, std::string>> maps;
    std::deque<int> choices = {};     // the menus' answers, from 0 (or undo, restart)
    std::deque<int> answers = {};     // to the restart question, from 1
    std::deque<int> ending_keys = {}; // at the endings' messages
    int moved_to = 0;                 // the option the player moves to at the first menu, from 1
    std::vector<int> highlights = {}; // each menu was asked on, from 1
    long starts = 1;                  // the game began this many times (its panes drawn)
    long questions = 0;               // the restart question was asked this many times
    GameEnd end = GameEnd::win;
};

const std::string two_rooms =
    ".list\n.opt Left\n.go room\n.tpo\n.opt Right\n.go room\n.tpo\n.lend\n";
const std::string room = ".list\n.opt Win\n.win\n.tpo\n.lend\n";

const Game games[] = {
    {.name = "a loop brings its menu back on the option last taken",
     .maps = {{"start", ".list\n.loop\n.opt A\n.tpo\n.opt B\n.tpo\n.opt End\n.win\n.tpo\n.lend\n"}},
     .choices = {1, 1, 0, 2},
     .highlights = {1, 2, 2, 1},
     .starts = 1,
     .questions = 0,
     .end = GameEnd::win},
    {.name = "undo brings the menu back on the option taken back",
     .maps = {{"start", two_rooms}, {"room", room}},
     .choices = {1, undo, 0, 0},
     .highlights = {1, 1, 2, 1},
     .starts = 1,
     .questions = 0,
     .end = GameEnd::win},
    {.name = "a restart the player declines asks the menu again where they were",
     .maps = {{"start", two_rooms}, {"room", room}},
     .choices = {restart, 1, 0},
     .answers = {1},
     .moved_to = 2,
     .highlights = {1, 2, 1},
     .starts = 1,
     .questions = 1,
     .end = GameEnd::win},
    {.name = "a restart the player confirms starts the game again",
     .maps = {{"start", two_rooms}, {"room", room}},
     .choices = {0, restart, 0, 0},
     .answers = {2},
     .highlights = {1, 1, 1, 1},
     .starts = 2,
     .questions = 1,
     .end = GameEnd::win},
    {.name = "undo at an ending takes back the choice that led there",
     .maps = {{"start", two_rooms}, {"room", room}},
     .choices = {1, 0, 0},
     .ending_keys = {undo + 1},
     .highlights = {1, 1, 1},
     .starts = 1,
     .questions = 0,
     .end = GameEnd::win},
    {.name = "restart at an ending starts again without a question",
     .maps = {{"start", two_rooms}, {"room", room}},
     .choices = {1, 0, 0, 0},
     .ending_keys = {restart + 1},
     .highlights = {1, 1, 1, 1},
     .starts = 2,
     .questions = 0,
     .end = GameEnd::win},
    {.name = "undo at an ending with no choice made waits again",
     .maps = {{"start", ".win\n"}},
     .ending_keys = {undo + 1},
     .highlights = {},
     .starts = 1,
     .questions = 0,
     .end = GameEnd::win},
};

struct MenuRules : testing::Test {
    TempDir dir;
    std::string saved;

    void SetUp() override {
        resetGame();
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        saved = cwd;
        ASSERT_EQ(chdir(dir.path.c_str()), 0) << strerror(errno);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(saved.c_str()), 0);
        game.playing = false;
        resetGame();
    }
};

TEST_F(MenuRules, AreTheSameForEveryFrontEnd) {
    for (const Game &g : games) {
        resetGame();
        game.history.clear();
        game.last_menu = MenuTaken{};
        for (const auto &[name, text] : g.maps) {
            writeFile(dir.at("game/" + name + ".kem"), text);
        }
        recorder.player_name = "Ann";
        recorder.choices = g.choices;
        recorder.answers = g.answers;
        recorder.ending_keys = g.ending_keys;
        bool moved = false;
        recorder.on_menu = [&]() {
            if (g.moved_to > 0 && !moved) {
                moved = true;
                noteHighlight(g.moved_to);
            }
        };
        try {
            runInit();
        } catch (const OutOfChoices &) {
            ADD_FAILURE() << g.name << ": the game asked for more choices";
        }
        EXPECT_EQ(recorder.highlights, g.highlights) << g.name;
        EXPECT_EQ(std::count(recorder.calls.begin(), recorder.calls.end(), "panes"), g.starts)
            << g.name;
        EXPECT_EQ(
            std::count(recorder.calls.begin(), recorder.calls.end(), "question: Restart the game?"),
            g.questions)
            << g.name;
        EXPECT_EQ(game.end, g.end) << g.name;
        EXPECT_TRUE(recorder.ending_keys.empty()) << g.name;
    }
}

// The game shell's own menus (the offer to continue a save) take no undo
// or restart, count the one key that chose, and are offered on no option
// of a game's.
TEST_F(MenuRules, ShellMenusTakeNoTakeBack) {
    WordList *list = newWordList(2);
    for (const char *text : {"Continue as Ann", "Start a new game"}) {
        Word *word = newWord(16);
        setWord(word, text);
        addWordList(list, word);
    }
    recorder.choices = {undo, restart, 1};
    EXPECT_EQ(offerChoices(list), 2);
    EXPECT_EQ(game.key_count, 1u);
    EXPECT_EQ(recorder.highlights, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(game.history.size(), 0u);
    freeWordList(list);
}

} // namespace
