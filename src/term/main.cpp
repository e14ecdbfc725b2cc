#include "core/VarTable.hpp"
#include "core/cmdline.hpp"
#include "core/init.hpp"
#include "term/terminal.hpp"

#include <clocale>
#include <cstdio>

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

} // namespace

int main(int argc, char **argv) {
    checkOutputAtExit(kem_command);
    enterDir(kem_command, takeOnlyDir(kem_command, argc, argv));

    // Only the character type follows the environment, so UTF-8 scripts show
    // intact; collation and everything else stay as in the C locale.
    setlocale(LC_CTYPE, "");

    if (!startCurses()) {
        perror("initscr() error'd");
        return 1;
    }
    newVarTables();
    runMainLoop();
    stopCurses();
    return 0;
}
