#include "VarTable.hpp"
#include "init.hpp"
#include "terminal.hpp"

#include <clocale>
#include <cstdio>

int main() {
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
