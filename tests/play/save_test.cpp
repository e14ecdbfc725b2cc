// Undo, restart and --state in kem-play, as its users meet them: the real
// binary on generated games. Equivalence is the test: resuming a saved game,
// taking a choice back or starting again must give exactly the events of
// the game played straight through.
#include "play_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A small game of a few maps: names, descriptions, variables, conditions,
// menus (some looping) and jumps, every map reachable or not at random.
std::vector<Map> generateGame(uint32_t seed) {
    std::mt19937 random(seed);
    auto pick = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    const uint32_t maps = 2 + pick(4);
    auto mapName = [](uint32_t i) {
        return i == 0 ? std::string("start") : "m" + std::to_string(i);
    };
    auto flag = [&] { return "f" + std::to_string(pick(3)); };
    auto action = [&]() -> std::string {
        switch (pick(9)) {
        case 0:
        case 1:
            return ".set " + flag() + " " + std::to_string(pick(3)) + "\n";
        case 2:
        case 3:
        case 4:
            return ".go " + mapName(pick(maps)) + "\n";
        case 5:
            return ".if " + flag() + "\n.win\n.fi\n";
        case 6:
            return ".die\n";
        case 7:
            return ".name Aside\n";
        default:
            return ".desc\nSomething happens.\n.dend\n";
        }
    };
    std::vector<Map> game;
    for (uint32_t m = 0; m < maps; m++) {
        std::string text;
        if (pick(3) != 0) {
            text += ".name Map " + std::to_string(m) + "\n";
        }
        if (pick(3) != 0) {
            text += ".desc\nRoom " + std::to_string(m) + ".\n.dend\n";
        }
        text += ".list\n";
        if (pick(3) == 0) {
            text += ".loop\n";
        }
        for (uint32_t i = 0, n = 1 + pick(3); i < n; i++) {
            text += ".opt Option " + std::to_string(i) + "\n" + action() + action() + ".tpo\n";
        }
        text += ".lend\n";
        game.push_back({mapName(m), text});
    }
    return game;
}

// One finished run: its output cut into one JSON event per line, its standard error whole, and its
// status as PlayResult has it, so -1 and -2 can occur beside real exit statuses.
struct Played {
    std::vector<std::string> events;
    std::string err;
    int status;
};

// Plays the game in folder with the choice lines given, keeping it in the
// state file when one is named.
Played playJson(const std::string &folder, const std::vector<std::string> &lines,
                const std::string &state = {}) {
    // Input ends after the last line given, so a game with too few choices meets the end of input
    // at a menu. The tests count on status 3 for that.
    std::string input;
    for (const std::string &line : lines) {
        input += line + "\n";
    }
    PlayOptions options;
    options.args = {"--json", "--max-steps", "2000"};
    if (!state.empty()) {
        options.args.insert(options.args.end(), {"--state", state});
    }
    options.args.push_back(folder);
    options.input = input;
    PlayResult result = runPlay(options);
    return {splitLines(result.out), result.err, result.status};
}

// Compares only the start of the line, so the labels don't matter. It relies on the event key
// coming first and on there being no spaces in the JSON.
bool isMenu(const std::string &event) {
    return event.starts_with(R"({"event":"menu")");
}

// The events from the n-th menu (from 0) on; empty when there is none.
std::vector<std::string> fromMenu(const std::vector<std::string> &events, size_t n) {
    for (size_t i = 0; i < events.size(); i++) {
        // The count goes down only at menus, because && skips n-- for other events, and it is
        // compared before it drops. With n = 1 the first menu compares 1 and leaves 0, and the
        // second matches.
        if (isMenu(events[i]) && n-- == 0) {
            return {events.begin() + static_cast<long>(i), events.end()};
        }
    }
    return {};
}

// The choices a random game made, as lines of choices.
std::vector<std::string> choicesOf(const std::vector<std::string> &events) {
    std::vector<std::string> choices;
    const std::string prefix = R"({"event":"choice","number":)";
    for (const std::string &event : events) {
        if (event.starts_with(prefix)) {
            // Cuts off the prefix and the closing brace: {"event":"choice","number":2} gives 2.
            // This holds only while the number is the last field.
            choices.push_back(event.substr(prefix.size(), event.size() - prefix.size() - 1));
        }
    }
    return choices;
}

// A game of the seed that ends by its own ending after two choices or more,
// played straight through; nullopt when the seed gives none.
struct Straight {
    std::vector<std::string> choices;
    Played played;
};

// Plays twice: a random run finds choices that reach an ending, then the same choices are given as
// input, and that second run is the reference the tests compare with. On false, out may be partly
// filled and must not be used.
bool playStraight(const std::string &folder, uint32_t seed, Straight &out) {
    writeGame(folder, generateGame(seed));
    PlayOptions options;
    options.args = {"--json", "--random", std::to_string(seed), "--max-steps", "200", folder};
    PlayResult random = runPlay(options);
    out.choices = choicesOf(splitLines(random.out));
    // With fewer than two choices there is no point between two choices at which to stop the game,
    // so such a seed is of no use here.
    if (random.status != 0 || out.choices.size() < 2) {
        return false;
    }
    out.played = playJson(folder, out.choices);
    return out.played.status == 0;
}

// With the same n, firstOf and restOf split a list in two without losing or repeating a line. n
// must not exceed the number of lines.
std::vector<std::string> firstOf(const std::vector<std::string> &lines, size_t n) {
    return {lines.begin(), lines.begin() + static_cast<long>(n)};
}

std::vector<std::string> restOf(const std::vector<std::string> &lines, size_t n) {
    return {lines.begin() + static_cast<long>(n), lines.end()};
}

} // namespace

TEST(PlayState, stoppingAndResumingAnywherePlaysAsStraightThrough) {
    int games = 0;
    // Tries seeds until twelve usable games are found or sixty seeds are spent. The check after
    // the loop keeps the test from passing when nearly every seed was skipped.
    for (uint32_t seed = 1; seed <= 60 && games < 12; seed++) {
        TempDir folder;
        Straight straight;
        if (!playStraight(folder.at("game"), seed, straight)) {
            continue;
        }
        games++;
        // Leaves at least one choice on either side of the stop: three choices are split after 1
        // and after 2.
        for (size_t k = 1; k < straight.choices.size(); k++) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", stopped after " + std::to_string(k));
            // The same path serves each k. That works because the resumed game ends and its save
            // goes; a save left over would be continued by the next round's first run.
            const std::string state = folder.at("state.json");
            Played first = playJson(folder.at("game"), firstOf(straight.choices, k), state);
            EXPECT_EQ(first.status, 3); // the choices ran out at a menu
            Played resumed = playJson(folder.at("game"), restOf(straight.choices, k), state);
            EXPECT_EQ(resumed.status, 0);
            EXPECT_NE(resumed.err.find("continuing the game saved in"), std::string::npos);
            // Menus count from 0, so after k choices the game stands at menu k, which the resumed
            // run has to show first. What it prints before that menu is not compared.
            EXPECT_EQ(fromMenu(resumed.events, 0), fromMenu(straight.played.events, k));
            EXPECT_FALSE(std::filesystem::exists(state)) << "an ending removes the save";
        }
    }
    EXPECT_GT(games, 3);
}

TEST(PlayState, undoAndRestartPlayAsTheShorterAndTheFreshGame) {
    int games = 0;
    for (uint32_t seed = 1; seed <= 60 && games < 12; seed++) {
        TempDir folder;
        Straight straight;
        if (!playStraight(folder.at("game"), seed, straight)) {
            continue;
        }
        games++;
        const std::vector<std::string> &c = straight.choices;
        for (size_t k = 1; k < c.size(); k++) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", at menu " + std::to_string(k));
            // c1 ... ck undo ck ... cn: from the undo on, as from menu k.
            std::vector<std::string> undone = firstOf(c, k);
            undone.push_back("undo");
            undone.insert(undone.end(), c.begin() + static_cast<long>(k) - 1, c.end());
            Played undo = playJson(folder.at("game"), undone);
            auto at = std::find(undo.events.begin(), undo.events.end(), R"({"event":"undo"})");
            ASSERT_NE(at, undo.events.end());
            EXPECT_EQ(fromMenu({at, undo.events.end()}, 0),
                      fromMenu(straight.played.events, k - 1));

            // c1 ... ck restart c1 ... cn: from the restart on, the fresh game.
            std::vector<std::string> restarted = firstOf(c, k);
            restarted.push_back("restart");
            restarted.insert(restarted.end(), c.begin(), c.end());
            Played restart = playJson(folder.at("game"), restarted);
            at = std::find(restart.events.begin(), restart.events.end(), R"({"event":"restart"})");
            ASSERT_NE(at, restart.events.end());
            EXPECT_EQ(std::vector<std::string>(at + 1, restart.events.end()),
                      straight.played.events);
        }
    }
    EXPECT_GT(games, 3);
}

// Nothing is taken back at the first menu: the same menu is asked again,
// the screen left as it stands.
TEST(PlayState, undoAtTheFirstMenuTakesNothingBack) {
    TempDir folder;
    writeGame(folder.path, {{"start", ".name Hall\n.list\n.opt Win\n.win\n.tpo\n.lend\n"}});
    Played played = playJson(folder.path, {"undo", "1"});
    EXPECT_EQ(played.status, 0);
    const std::vector<std::string> expected = {
        R"({"event":"greeting","text":"Welcome, !\n"})",
        R"({"event":"continue"})",
        R"({"event":"name","text":" Hall"})",
        R"({"event":"menu","labels":[" Win"]})",
        R"({"event":"undo"})",
        R"({"event":"menu","labels":[" Win"]})",
        R"({"event":"choice","number":1})",
        R"({"event":"continue"})",
    };
    EXPECT_EQ(firstOf(played.events, expected.size()), expected);
}

// A save that cannot be trusted never stops the game: it starts anew, says
// why, and keeps a damaged file beside as .bad.
TEST(PlayState, untrustedSavesStartANewGame) {
    TempDir folder;
    const std::vector<Map> game = {
        {"start", ".name Hall\n.desc\nA hall.\n.dend\n.list\n.opt On\n.go next\n.tpo\n.lend\n"},
        {"next", ".list\n.opt Win\n.win\n.tpo\n.opt Die\n.die\n.tpo\n.lend\n"}};
    writeGame(folder.at("game"), game);
    const std::string state = folder.at("state.json");
    ASSERT_EQ(playJson(folder.at("game"), {"1"}, state).status, 3);
    const std::string good = readFile(state);
    ASSERT_NE(good, "");
    std::string other_version = good;
    other_version.replace(good.find("\"kem-save\":2"), 12, "\"kem-save\":9");
    std::string bad_choice = good;
    bad_choice.replace(good.find("\"choices\":[]"), 12, "\"choices\":[7]");
    bad_choice.replace(bad_choice.find("\"history\":[1]"), 13, "\"history\":[1,7]");
    struct Case {
        const char *what;
        std::string text;
        const char *said; // on standard error
        bool kept_bad;
    };
    const Case cases[] = {
        {"corrupt", "{\"kem-save\":1,\"scripts\":}", "is no save", true},
        {"truncated", good.substr(0, good.size() / 2), "is no save", true},
        {"empty", "", "is no save", true},
        {"huge", std::string(17 * 1024 * 1024, ' '), "too large", true},
        {"wrong version", other_version, "another version", true},
        {"binary", std::string("\0\xff{\"", 4), "is no save", true},
        {"choices that fit no menu", bad_choice, "leads to no menu", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(state, c.text);
        std::filesystem::remove(state + ".bad");
        Played played = playJson(folder.at("game"), {"1", "2"}, state);
        EXPECT_EQ(played.status, 0);
        EXPECT_NE(played.err.find(c.said), std::string::npos) << played.err;
        ASSERT_FALSE(played.events.empty());
        EXPECT_EQ(played.events[0], R"({"event":"greeting","text":"Welcome, !\n"})");
        EXPECT_EQ(played.events.back(), R"({"event":"end","reason":"die","map":"next"})");
        EXPECT_EQ(std::filesystem::exists(state + ".bad"), c.kept_bad);
        if (c.kept_bad) {
            EXPECT_EQ(readFile(state + ".bad"), c.text);
        }
    }
}

// A damaged save that cannot be moved aside (NAME.bad is taken by a
// folder) may be all there is of a game: as kem leaves it alone, kem-play
// refuses it with status 2 and leaves it as it is.
TEST(PlayState, aDamagedSaveThatCannotBeMovedAsideIsRefusedAndLeftAlone) {
    TempDir folder;
    writeGame(folder.at("game"),
              {{"start", ".list\n.opt Wait\n.tpo\n.opt Win\n.win\n.tpo\n.lend\n"}});
    const std::string state = folder.at("state.json");
    const std::string damaged = "{\"kem-save\":1,";
    writeFile(state, damaged);
    std::filesystem::create_directories(state + ".bad/taken");
    Played played = playJson(folder.at("game"), {"1"}, state);
    EXPECT_EQ(played.status, 2) << played.err;
    for (const char *said : {"could not be read", "nor set aside", "it is left as it is"}) {
        EXPECT_NE(played.err.find(said), std::string::npos) << said << "\n" << played.err;
    }
    EXPECT_TRUE(played.events.empty());
    EXPECT_EQ(readFile(state), damaged);
    EXPECT_TRUE(std::filesystem::is_directory(state + ".bad/taken"));
}

// A save of scripts changed since is replayed on the new ones: continued
// at its menu when its choices still lead there, else at the last menu the
// replay reached, or anew when it reached none; standard error says which.
TEST(PlayState, aChangedGameIsReplayedOnItsNewScripts) {
    const std::string start = ".name Hall\n.desc\nA hall.\n.dend\n.list\n.opt On\n.go next\n.tpo\n"
                              ".opt Wait\n.tpo\n.lend\n";
    const std::string next = ".list\n.opt Win\n.win\n.tpo\n.opt Die\n.die\n.tpo\n.lend\n";
    struct Case {
        const char *what;
        std::vector<Map> changed;
        std::vector<std::string> said; // on standard error
        std::string shown;             // an event of the game played
    };
    const Case cases[] = {
        {"options reordered",
         {{"next", ".list\n.opt Die\n.die\n.tpo\n.opt Win\n.win\n.tpo\n.lend\n"}},
         {"continuing the game saved in", "(the game has changed since)"},
         R"({"event":"menu","labels":[" Die"," Win"]})"},
        {"On now a death",
         {{"start", ".name Hall\n.desc\nA hall.\n.dend\n.list\n.opt On\n.die\n.tpo\n"
                    ".opt Wait\n.tpo\n.lend\n"}},
         {"replay stopped at choice 1 of 1, at the menu of game/start.kem line 6 (the game goes "
          "another way after it)",
          "at the last menu it reached"},
         R"({"event":"menu","labels":[" On"," Wait"]})"},
        {"no menu left",
         {{"start", ".name Hall\n.win\n"}},
         {"replay stopped at choice 1 of 1", "a new game starts"},
         R"({"event":"greeting","text":"Welcome, !\n"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        writeGame(folder.at("game"), {{"start", start}, {"next", next}});
        const std::string state = folder.at("state.json");
        ASSERT_EQ(playJson(folder.at("game"), {"1"}, state).status, 3);
        writeGame(folder.at("game"), c.changed);
        Played played = playJson(folder.at("game"), {}, state);
        for (const std::string &text : c.said) {
            EXPECT_NE(played.err.find(text), std::string::npos) << played.err;
        }
        EXPECT_NE(std::find(played.events.begin(), played.events.end(), c.shown),
                  played.events.end())
            << played.err << ::testing::PrintToString(played.events);
    }
}

TEST(PlayState, aSaveThatCannotBeWrittenIsToldOnceAndTheGameGoesOn) {
    TempDir folder;
    writeGame(folder.at("game"),
              {{"start", ".list\n.loop\n.opt Again\n.tpo\n.opt Win\n.win\n.tpo\n.lend\n"}});
    std::filesystem::create_directories(folder.at("locked"));
    chmod(folder.at("locked").c_str(), 0555);
    writeFile(folder.at("plain"), "a file, not a folder\n");
    struct Case {
        const char *what;
        std::string state;
    };
    const Case cases[] = {
        {"read-only folder", folder.at("locked/state.json")},
        {"under a file", folder.at("plain/state.json")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "read-only folder" &&
            access(folder.at("locked").c_str(), W_OK) == 0) {
            continue; // the superuser writes anywhere
        }
        Played played = playJson(folder.at("game"), {"1", "1", "2"}, c.state);
        EXPECT_EQ(played.status, 0);
        EXPECT_EQ(played.events.back(), R"({"event":"end","reason":"win","map":"start"})");
        size_t first = played.err.find("cannot save the game");
        ASSERT_NE(first, std::string::npos) << played.err;
        EXPECT_EQ(played.err.find("cannot save the game", first + 1), std::string::npos);
    }
    chmod(folder.at("locked").c_str(), 0755);
}

// A --state FILE that is no regular file is refused before the game, with
// status 2, and left exactly as it is: a pipe does not hang kem-play, and
// nothing is renamed or replaced.
TEST(PlayState, aStateThatIsNoRegularFileIsRefusedAndLeftAlone) {
    TempDir folder;
    writeGame(folder.at("game"), {{"start", ".list\n.opt Win\n.win\n.tpo\n.lend\n"}});
    writeFile(folder.at("target.json"), "not to be touched");
    ASSERT_EQ(mkfifo(folder.at("pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink(folder.at("target.json").c_str(), folder.at("link").c_str()), 0);
    std::filesystem::create_directories(folder.at("folder"));
    struct Case {
        const char *name;
        const char *said;
    };
    const Case cases[] = {
        {"pipe", "named pipe"},
        {"link", "link"},
        {"folder", "folder"},
        {"/dev/null", "a device"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string state = c.name[0] == '/' ? c.name : folder.at(c.name);
        const auto before = std::filesystem::symlink_status(state).type();
        Played played = playJson(folder.at("game"), {"1"}, state);
        EXPECT_EQ(played.status, 2);
        EXPECT_NE(played.err.find(c.said), std::string::npos) << played.err;
        EXPECT_TRUE(played.events.empty());
        EXPECT_EQ(std::filesystem::symlink_status(state).type(), before);
        EXPECT_FALSE(std::filesystem::exists(state + ".bad"));
        EXPECT_FALSE(std::filesystem::exists(state + ".lock"));
    }
    EXPECT_EQ(readFile(folder.at("target.json")), "not to be touched");
}

// A save held by another kem-play is refused with status 2, the holder
// named; a lock left by a holder that is gone stops nothing.
TEST(PlayState, aSaveIsPlayedByOneKemPlayAtATime) {
    TempDir folder;
    writeGame(folder.at("game"), {{"start", ".list\n.opt Win\n.win\n.tpo\n.lend\n"}});
    const std::string state = folder.at("state.json");
    writeFile(state + ".lock", "1\n"); // left behind by a process long gone
    EXPECT_EQ(playJson(folder.at("game"), {"1"}, state).status, 0);

    int fd = open((state + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    const std::string pid = std::to_string(getpid()) + "\n";
    ASSERT_EQ(write(fd, pid.data(), pid.size()), static_cast<ssize_t>(pid.size()));
    Played held = playJson(folder.at("game"), {"1"}, state);
    close(fd);
    EXPECT_EQ(held.status, 2);
    EXPECT_NE(held.err.find("in use by another game (process " + std::to_string(getpid())),
              std::string::npos)
        << held.err;
    EXPECT_TRUE(held.events.empty());
}

// kem-play keeps a --state file's mode, and makes a new one 0600.
TEST(PlayState, theStateFileKeepsItsMode) {
    TempDir folder;
    writeGame(folder.at("game"),
              {{"start", ".list\n.loop\n.opt Again\n.tpo\n.opt Win\n.win\n.tpo\n.lend\n"}});
    for (mode_t mode : {0600u, 0644u}) {
        const std::string state = folder.at("state" + std::to_string(mode));
        if (mode != 0600u) {
            ASSERT_EQ(playJson(folder.at("game"), {"1"}, state).status, 3);
            ASSERT_EQ(chmod(state.c_str(), mode), 0);
        }
        EXPECT_EQ(playJson(folder.at("game"), {"1", "1"}, state).status, 3);
        struct stat info {};
        ASSERT_EQ(stat(state.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
    }
}

// A save kem-play writes, it reads: its limit follows from the game, so a
// name line of 17 MB (a save over 16 MiB) continues.
TEST(PlayState, aSaveLargerThan16MiBOfALargeGameContinues) {
    TempDir folder;
    writeGame(folder.at("game"), {{"start", ".name " + std::string(17 * 1000 * 1000, 'N') +
                                                "\n.list\n.opt Go\n.go next\n.tpo\n.lend\n"},
                                  {"next", ".list\n.opt Win\n.win\n.tpo\n.lend\n"}});
    const std::string state = folder.at("state.json");
    ASSERT_EQ(playJson(folder.at("game"), {"1"}, state).status, 3);
    ASSERT_GT(std::filesystem::file_size(state), 16u * 1024 * 1024);
    Played resumed = playJson(folder.at("game"), {"1"}, state);
    EXPECT_EQ(resumed.status, 0);
    EXPECT_NE(resumed.err.find("continuing the game saved in"), std::string::npos) << resumed.err;
    EXPECT_FALSE(std::filesystem::exists(state + ".bad"));
}
