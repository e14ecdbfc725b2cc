// The protocol of the display seam, written once for every front-end.
#include "core/display.hpp"

#include "core/game.hpp"

#include <climits>

namespace {

void countKeys(int keys) {
    if (keys > 0) {
        game.key_count += static_cast<unsigned long>(keys);
    }
}

} // namespace

int showContinue() {
    countKeys(awaitContinue());
    return 0;
}

int waitKey() {
    countKeys(awaitKey());
    return 0;
}

int showTitle() {
    countKeys(awaitTitle());
    return 0;
}

int readName(Word *name) {
    countKeys(askName(name));
    return 0;
}

int showMessage(const char *text) {
    countKeys(drawMessage(text));
    return 0;
}

int renderName(const char *text) {
    drawName(text);
    // Only names in a row lower the count, one each; never let a very long
    // game of names wrap it round.
    if (game.desc_count > INT_MIN) {
        game.desc_count -= 1;
    }
    return 0;
}

int renderDesc(const char *text) {
    if (game.desc_count > 0) {
        showContinue();
        game.desc_count = 0;
    }
    countKeys(drawDesc(text));
    game.desc_count += 1;
    return 0;
}

int handleOptions(WordList *list) {
    if (list->count <= 0) {
        return no_choice;
    }
    int number = askChoice(list);
    if (number < 1 || number > list->count) {
        return no_choice;
    }
    game.key_count += 1;
    return number - 1;
}
