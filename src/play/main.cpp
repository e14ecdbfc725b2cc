// kem-play: kem without a terminal. The same shell, game loop and runner as
// kem; only the front-end (play/display.cpp) differs. Here: the command
// line and the exit status of each way a game ends.
#include "VarTable.hpp"
#include "init.hpp"
#include "play/play.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

struct Arguments {
    const char *dir = nullptr;
    const char *input = nullptr;
};

[[noreturn]] void failUsage(const std::string &why) {
    fprintf(stderr, "kem-play: %s\n%s\n", why.c_str(), play_usage);
    exit(2);
}

void printHelp() {
    printf("%s\n\n"
           "Plays the game in DIR/game (DIR: the current directory by default) without a\n"
           "terminal display. Choices are option numbers, one a line, from FILE or\n"
           "standard input; blank lines and lines starting with # are skipped.\n\n"
           "  --json         one JSON object a line instead of plain text\n"
           "  --name NAME    the player's name (asked for only at a terminal)\n"
           "  --input FILE   read the choices from FILE (- for standard input)\n"
           "  --random SEED  choose at random, the same way for the same SEED\n"
           "  --max-steps N  end the game after N waits (default 100000)\n\n"
           "Exit status: 0 the game ended; 2 bad usage or an invalid choice line;\n"
           "3 the choices ran out; 4 too many steps, or a map that never waits.\n",
           play_usage);
}

// A decimal number without sign that fits 64 bits.
bool parseCount(const char *text, uint64_t &value) {
    if (*text == '\0') {
        return false;
    }
    value = 0;
    for (const char *c = text; *c != '\0'; c++) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        auto digit = static_cast<uint64_t>(*c - '0');
        if (value > (UINT64_MAX - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    return true;
}

// The value of an option given as "--opt VALUE" or "--opt=VALUE", or null
// when arg is not that option.
const char *takeValue(int argc, char **argv, int &i, std::string_view option) {
    std::string_view arg = argv[i];
    if (arg.substr(0, option.size()) != option) {
        return nullptr;
    }
    if (arg.size() == option.size()) {
        if (i + 1 >= argc) {
            failUsage(std::string(option) + " needs a value");
        }
        i += 1;
        return argv[i];
    }
    if (arg[option.size()] == '=') {
        return argv[i] + option.size() + 1;
    }
    return nullptr;
}

Arguments parseArguments(int argc, char **argv) {
    Arguments args;
    bool options_done = false;
    for (int i = 1; i < argc; i++) {
        std::string_view arg = argv[i];
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            if (args.dir != nullptr) {
                failUsage("only one DIR can be played");
            }
            args.dir = argv[i];
            continue;
        }
        if (arg == "--") {
            options_done = true;
        } else if (arg == "--help" || arg == "-h") {
            printHelp();
            exit(0);
        } else if (arg == "--json") {
            play_settings.json = true;
        } else if (const char *name = takeValue(argc, argv, i, "--name")) {
            play_settings.name = name;
            play_settings.name_given = true;
        } else if (const char *input = takeValue(argc, argv, i, "--input")) {
            args.input = input;
        } else if (const char *seed = takeValue(argc, argv, i, "--random")) {
            if (!parseCount(seed, play_settings.seed)) {
                failUsage(std::string("--random needs a number, not \"") + seed + "\"");
            }
            play_settings.random = true;
        } else if (const char *steps = takeValue(argc, argv, i, "--max-steps")) {
            if (!parseCount(steps, play_settings.max_steps)) {
                failUsage(std::string("--max-steps needs a number, not \"") + steps + "\"");
            }
        } else {
            failUsage(std::string("unknown option ") + argv[i]);
        }
    }
    if (play_settings.random && args.input != nullptr) {
        failUsage("--random and --input cannot go together");
    }
    return args;
}

// Leaves the program in a folder that holds nothing, so that the game loop
// finds no start map, as kem would in a folder without a game. The folder
// is gone as soon as it is entered.
void enterEmptyFolder() {
    const char *tmp = getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kem-play-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
        fprintf(stderr, "kem-play: cannot make an empty folder to play in: %s\n", strerror(errno));
        exit(2);
    }
    rmdir(pattern.c_str());
}

// Where the game loop stopped: at an ending, or, when it stopped anywhere
// else, at a map that never waits.
PlayEnd findEnd() {
    switch (game_end) {
    case GameEnd::win:
        return PlayEnd::win;
    case GameEnd::die:
        return PlayEnd::die;
    case GameEnd::missing:
        return PlayEnd::missing;
    case GameEnd::stuck:
    case GameEnd::none:
        break;
    }
    return PlayEnd::stuck;
}

} // namespace

// The game ended: 0, whatever the ending; the rest tell the caller what
// went wrong (see --help).
int exitStatus(PlayEnd end) {
    switch (end) {
    case PlayEnd::win:
    case PlayEnd::die:
    case PlayEnd::missing:
        return 0;
    case PlayEnd::bad_choice:
        return 2;
    case PlayEnd::no_input:
        return 3;
    case PlayEnd::steps:
    case PlayEnd::stuck:
        break;
    }
    return 4;
}

int main(int argc, char **argv) {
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
    if (args.dir != nullptr && chdir(args.dir) != 0) {
        fprintf(stderr, "kem-play: cannot enter %s: %s\n", args.dir, strerror(errno));
        enterEmptyFolder();
    }

    // Without a terminal nobody can fix a map that never waits and press a
    // key to run it again.
    stuck_ends_game = play_settings.terminal ? 0 : 1;
    newVarTables();
    runMainLoop();
    PlayEnd end = findEnd();
    writeEnd(end);
    return exitStatus(end);
}
