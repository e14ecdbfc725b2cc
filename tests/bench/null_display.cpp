// A display that shows nothing and always takes the first option, so the
// benchmarks measure the runner alone.
#include "core/display.hpp"

void drawName(const char *) {}

int drawDesc(const char *) {
    return 0;
}

int drawMessage(const char *) {
    return 0;
}

void drawGreeting(const char *) {}

void eraseDesc() {}

void drawPanes() {}

int askChoice(WordList *) {
    return 1;
}

int askName(Word *) {
    return 0;
}

int awaitTitle() {
    return 0;
}

int awaitContinue() {
    return 0;
}

int awaitKey() {
    return 0;
}

int askQuestion(const char *, WordList *answers) {
    return answers->count;
}

int awaitEnding(int *asked) {
    *asked = 0;
    return 0;
}

void drawTakenBack(TakenBack) {}

// Nothing is shown of a run's end.
void noteRunEnd() {}
