#include "core/VarTable.hpp"
#include "core/cmdline.hpp"
#include "core/init.hpp"
#include "term/terminal.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstdio>
#include <string>

namespace {

const Command kem_command = {
    .name = "kem",
    .usage = "usage: kem [DIR]",
    .help = "Plays the text adventure in DIR/game, starting with DIR/game/start.kem, on\n"
            "this terminal (DIR: the current directory by default). kem(6) tells how to\n"
            "play, kem(5) how to write a game.\n\n"
            "  --help     show this help\n"
            "  --version  show the version\n",
};

// A folder without game/start.kem is no game: said before the screen is
// touched, rather than after a title, a name and a greeting.
bool hasGame() {
    struct stat info {};
    if (stat("game/start.kem", &info) == 0 && !S_ISDIR(info.st_mode)) {
        return true;
    }
    std::string where = ".";
    if (char *cwd = getcwd(nullptr, 0)) {
        where = cwd;
        free(cwd);
    }
    fprintf(stderr,
            "kem: no game in %s: there is no game/start.kem there.\n"
            "A game folder holds a folder game/ of maps (game/NAME.kem), the game starting\n"
            "with game/start.kem. Give kem that folder: kem DIR.\n",
            where.c_str());
    return false;
}

} // namespace

int main(int argc, char **argv) {
    enterDir(kem_command, takeOnlyDir(kem_command, argc, argv));

    // Only the character type follows the environment, so UTF-8 scripts show
    // intact; collation and everything else stay as in the C locale.
    setlocale(LC_CTYPE, "");

    if (!hasGame()) {
        return 1;
    }
    if (const std::string fault = findTerminalFault(); !fault.empty()) {
        fprintf(stderr, "%s\n", fault.c_str());
        return 1;
    }
    if (!startCurses()) {
        fputs("kem: the terminal could not be set up for drawing.\n", stderr);
        return 1;
    }
    newVarTables();
    runMainLoop();
    stopCurses();
    return 0;
}
