// A display that shows nothing and always takes the first option, so the
// benchmarks measure the runner alone.
#include "display.hpp"
#include "init.hpp"

int renderName(const char *) {
    countName();
    return 0;
}

int renderDesc(const char *) {
    paceDesc();
    countDesc();
    return 0;
}

int handleOptions(WordList *) {
    key_count += 1;
    return 0;
}

int reinitDisplay() {
    return 0;
}

int showTitle() {
    return 0;
}

int createPanes() {
    return 0;
}

int readName(Word *) {
    return 0;
}

int showGreeting(const char *) {
    return 0;
}

int showMessage(const char *) {
    return 0;
}

int eraseDesc() {
    return 0;
}

int showContinue() {
    return 0;
}

int waitKey() {
    return 0;
}
