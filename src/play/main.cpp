// kem-play: kem without a terminal. The same shell, game loop and runner as
// kem; only the front-end (play/display.cpp) differs. Here: the command
// line and the exit status of each way a game ends.
#include "core/VarTable.hpp"
#include "core/changed.hpp"
#include "core/cmdline.hpp"
#include "core/fifo.hpp"
#include "core/game.hpp"
#include "core/init.hpp"
#include "core/resume.hpp"
#include "play/play.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

struct Arguments {
    const char *dir = nullptr;
    const char *input = nullptr;
};

const Command play_command = {
    .name = "kem-play",
    .usage = play_usage,
    .help = "Plays the game in DIR/game (DIR: the current directory by default) without a\n"
            "terminal display. Choices are option numbers or \"> LABEL\", one a line, from\n"
            "FILE or standard input; blank lines and lines starting with # are skipped.\n\n"
            "  --json         one JSON object a line instead of plain text\n"
            "  --name NAME    the player's name (asked for only at a terminal)\n"
            "  --input FILE   read the choices from FILE (- for standard input)\n"
            "  --random SEED  choose at random, the same way for the same SEED\n"
            "  --max-steps N  end the game after N waits (default 100000)\n"
            "  --state FILE   start from the game saved in FILE, if any, and keep the\n"
            "                 game in FILE at every menu; an ending removes it\n"
            "  --help         show this help\n"
            "  --version      show the version\n\n"
            "Exit status: 0 the game ended; 2 bad usage, an invalid choice line, or a\n"
            "--state FILE that is no regular file or that another kem-play plays;\n"
            "3 the choices ran out; 4 too many steps, or a map that never waits;\n"
            "5 the output could not be written.\n"
            "A choice line \"undo\" takes back the last choice, \"restart\" starts again.\n"
            "See kem-play(6).\n",
};

Arguments parseArguments(int argc, char **argv) {
    Arguments args;
    ArgWalk walk{.command = play_command,
                 .argc = argc,
                 .argv = argv,
                 .second_dir = "only one DIR can be played"};
    while (nextOption(walk)) {
        if (walk.option == "--json") {
            play_settings.json = true;
        } else if (const char *name = optionValue(walk, "--name")) {
            play_settings.name = name;
            play_settings.name_given = true;
        } else if (const char *input = optionValue(walk, "--input")) {
            args.input = input;
        } else if (const char *seed = optionValue(walk, "--random")) {
            if (!parseCount(seed, play_settings.seed)) {
                failUsage(play_command, "--random needs a number, not \"%s\"", seed);
            }
            play_settings.random = true;
        } else if (const char *steps = optionValue(walk, "--max-steps")) {
            if (!parseCount(steps, play_settings.max_steps)) {
                failUsage(play_command, "--max-steps needs a number, not \"%s\"", steps);
            }
        } else if (const char *state = optionValue(walk, "--state")) {
            play_settings.state = state;
        } else {
            failOption(walk);
        }
    }
    args.dir = walk.dir;
    if (play_settings.random && args.input != nullptr) {
        failUsage(play_command, "--random and --input cannot go together");
    }
    return args;
}

// Where the game loop stopped: at an ending, or, when it stopped anywhere
// else, at a map that never waits.
PlayEnd findEnd() {
    return {.game = game.end == GameEnd::none ? GameEnd::stuck : game.end};
}

// Plays the game from the save in --state when there is one that fits;
// returns false when the game is to start anew. What is told comes first,
// on standard error; a save left alone (no regular file, or no save that
// cannot be moved aside) is refused: exit status 2, nothing renamed.
bool playSavedGame() {
    const char *path = game.save_path.c_str();
    FoundSave found = findSave(game.save_path);
    std::istringstream told(found.told);
    for (std::string line; std::getline(told, line);) {
        fprintf(stderr, "kem-play: %s\n", line.c_str());
    }
    if (found.left_alone) {
        exit(2);
    }
    if (found.use != SaveUse::offer) {
        return false;
    }
    if (found.offers.empty()) {
        fprintf(stderr, "kem-play: %s leads to no menu of this game: a new game starts\n", path);
        return false;
    }
    const char *how = !found.changed         ? ""
                      : found.replay.reached ? " (the game has changed since)"
                                             : " at the last menu it reached";
    fprintf(stderr, "kem-play: continuing the game saved in %s%s\n", path, how);
    // A replay that stopped short may have ended the game it replayed.
    game.is_running = 1;
    if (!resumeGame(found.offers.front().point)) {
        fprintf(stderr, "kem-play: %s leads to no menu of this game: a new game starts\n", path);
        return false;
    }
    return true;
}

// The folder of --state FILE, opened before the folder changes, and the
// lock of FILE: a second kem-play on the same file is refused (exit status
// 2). A folder that cannot be opened leaves the game unsaved, told once.
SaveLock state_lock;

// However the game ends (an exit of the program included), the save is left
// whole and its lock given up.
void finishState() {
    finishGameSave();
    unlockSave(state_lock);
}

void setUpState(SaveFolder &folder, SaveLock &lock) {
    std::string name;
    game.save_path = absolutePath(play_settings.state);
    std::string why;
    if (!openFileFolder(game.save_path, folder, name, why)) {
        noteSaveResult(false, why);
        return;
    }
    // Refused before its lock is made beside it: /dev/null gets no
    // /dev/null.lock.
    if (!canHoldSave(folder.fd, name, why)) {
        fprintf(stderr, "kem-play: %s is no save: %s; it is left as it is\n",
                game.save_path.c_str(), why.c_str());
        exit(2);
    }
    long holder = 0;
    switch (lockSave(folder.fd, name, lock, holder, why)) {
    case LockTake::held:
        if (holder > 0) {
            fprintf(stderr, "kem-play: %s is in use by another game (process %ld)\n",
                    game.save_path.c_str(), holder);
        } else {
            fprintf(stderr, "kem-play: %s is in use by another game\n", game.save_path.c_str());
        }
        exit(2);
    case LockTake::failed:
    case LockTake::taken:
        break;
    }
    game.save = SaveWriter{};
    game.save.dir = folder.fd;
    game.save.name = name;
    atexit(finishState);
}

} // namespace

// The game ended: 0, whatever the ending; the rest tell the caller what
// went wrong (see --help).
int exitStatus(PlayEnd end) {
    switch (end.stop) {
    case PlayStop::bad_choice:
        return 2;
    case PlayStop::no_input:
        return 3;
    case PlayStop::steps:
        return 4;
    case PlayStop::none:
        break;
    }
    return end.game == GameEnd::stuck ? 4 : 0;
}

// No game ends by an uncaught exception: the runner's lack of memory ends
// the game as a map that cannot be loaded; anything else says so and fails.
int main(int argc, char **argv) try {
    checkOutputAtExit(play_command);
    Arguments args = parseArguments(argc, argv);

    play_settings.terminal = isatty(STDIN_FILENO) == 1;
    if (!play_settings.random) {
        play_settings.choices = stdin;
        // Opened before the folder changes, so a relative FILE means what
        // the caller meant.
        if (args.input != nullptr && strcmp(args.input, "-") != 0) {
            play_settings.choices = fopen(args.input, "r");
            if (play_settings.choices == nullptr) {
                fprintf(stderr, "kem-play: cannot read choices from %s: %s\n", args.input,
                        strerror(errno));
                return 2;
            }
        }
    }
    SaveFolder folder;
    if (!play_settings.state.empty()) {
        setUpState(folder, state_lock);
    }
    enterDir(play_command, args.dir);
    if (game.save.dir >= 0) {
        gameDigest(); // which also sets how large a save of this game may be
    }

    // Without a terminal nobody can fix a map that never waits and press a
    // key to run it again.
    game.stuck_ends_game = play_settings.terminal ? 0 : 1;
    newVarTables();
    if (game.save.dir < 0 || !playSavedGame()) {
        runMainLoop();
    }
    PlayEnd end;
    if (!takeStoppedEnd(end)) {
        end = findEnd();
    }
    writeEnd(end);
    return exitStatus(end);
} catch (const std::exception &e) {
    fflush(stdout);
    fprintf(stderr, "kem-play: %s\n",
            dynamic_cast<const std::bad_alloc *>(&e) != nullptr ? "out of memory" : e.what());
    return 1;
}
