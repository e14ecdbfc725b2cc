// The floor of the start-up benchmark: the least a curses program does
// before its first screen, one line drawn, then a wait for a key.
#include <curses.h>

int main() {
    initscr();
    cbreak();
    noecho();
    mvaddstr(0, 0, "floor ready");
    refresh();
    getch();
    endwin();
    return 0;
}
