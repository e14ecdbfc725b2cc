// The web player's entry: the page has put the game's scripts in game/ of
// the in-memory file system before this runs.
#include "core/VarTable.hpp"
#include "core/init.hpp"
#include "web/page.hpp"

#include <clocale>

int main() {
    // Scripts show as kem shows them in a UTF-8 terminal.
    setlocale(LC_CTYPE, "C.UTF-8");
    newVarTables();
    // The reader cannot fix a map that never waits and try it again: the
    // page ends the story there and says why.
    game.stuck_ends_game = 1;
    runMainLoop();
    endPage();
    return 0;
}
