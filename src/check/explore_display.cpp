// The explorer's primitives of the display seam: nothing is shown and
// nothing waits. Menus are answered by the explorer; a continue is no key,
// as in kem-play without a terminal.
#include "core/display.hpp"

#include "check/explore.hpp"

void drawName(const char *text) {
    exploreName(text);
}

int drawDesc(const char *text) {
    exploreText(text);
    return 0;
}

int drawMessage(const char *text) {
    exploreText(text);
    return 0;
}

void drawGreeting(const char *) {}

void eraseDesc() {}

void noteRunEnd() {
    exploreRunEnded();
}

void drawPanes() {}

int askChoice(WordList *labels) {
    return exploreMenu(labels) + 1;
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

// The explorer never takes a choice back, so it is never asked.
int askQuestion(const char *, WordList *) {
    return 1;
}

int awaitEnding(int *asked) {
    *asked = 0;
    return 0;
}

void drawTakenBack(TakenBack) {}
