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
    runMainLoop();
    endPage();
    return 0;
}
