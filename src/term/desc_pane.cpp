// The description pane and the waits under it, as the protocol calls them:
// a text too tall for its pane is shown a page and a key at a time, and a
// text the game comes back to shows the page the player left it on. A wait
// turns any page still waiting first, so that no text is replaced unread.
#include "core/display.hpp"

#include "core/text.hpp"
#include "term/panes.hpp"
#include "term/terminal.hpp"

#include <string>
#include <utility>
#include <vector>

namespace {

// Shows safe text in place of the description, a page and a key at a time
// while it does not fit its pane. Returns the pages the player turned.
int showPaged(std::string safe) {
    shown.desc = std::move(safe);
    shown.page = 0;
    shown.opts = OptsShows::nothing;
    drawLower();
    refreshLower();
    int turned = 0;
    while (shown.more && nextKey() != key_input_end) {
        turned += 1;
        turnPage();
    }
    return turned;
}

// A text the game comes back to shows its last page, as the player left
// it, under the menu that follows.
void showLastPage(std::string safe) {
    shown.desc = std::move(safe);
    shown.page = 0;
    shown.opts = OptsShows::nothing;
    while (static_cast<int>(layOutDesc().size()) > textRows()) {
        dropPage();
    }
    drawLower();
    refreshLower();
}

// A text in place of the description: paged, or as it was left.
int showText(const char *text) {
    if (isRedrawing()) {
        showLastPage(makeShown(text));
        return 0;
    }
    return showPaged(makeShown(text));
}

} // namespace

void drawName(const char *text) {
    reinitDisplay();
    shown.name = makeShown(text);
    drawTopLine();
    wrefresh(w_name);
}

int drawDesc(const char *text) {
    reinitDisplay();
    return showText(text);
}

// The greeting holds what the player typed, made safe as the prompt showed
// it. It never waits: a greeting too tall for its pane shows its first page,
// and the next key turns it.
void drawGreeting(const char *text) {
    shown.desc = makeShown(text);
    shown.page = 0;
    shown.opts = OptsShows::nothing;
    drawLower();
    refreshLower();
}

int drawMessage(const char *text) {
    return showText(text);
}

void eraseDesc() {
    werase(w_desc);
    wmove(w_desc, 0, 0);
}

int awaitContinue() {
    reinitDisplay();
    setHint(Hint::none);
    showPrompt("<continue>");
    readKey();
    shown.opts = OptsShows::nothing;
    return 1;
}

namespace {

// The last waits (the greeting, an ending, a map that cannot be loaded)
// say what to press as the waits between descriptions do; a greeting still
// on an earlier page is turned first. Returns the keys given; *key is the
// last.
int awaitLastKey(int *key) {
    int turned = 0;
    while (shown.more && nextKey() != key_input_end) {
        turned += 1;
        turnPage();
    }
    if (game.at_ending && offersTakeBack()) {
        // Here u, r and h act, and every other key ends the game.
        shown.news = takeNews();
        setHint(Hint::ending);
        drawHint();
    }
    showPrompt("<continue>");
    *key = readKey();
    shown.opts = OptsShows::nothing;
    dropNews();
    setHint(Hint::none);
    return turned + 1;
}

} // namespace

int awaitKey() {
    int key = 0;
    return awaitLastKey(&key);
}

// h shows the story so far here too: the player may go back to before any
// choice that led to the ending.
int awaitEnding(int *asked) {
    int keys = 0;
    for (;;) {
        int key = 0;
        keys += awaitLastKey(&key);
        *asked = offersTakeBack() ? takeBackKey(key) : 0;
        if (*asked != 0 || key != 'h' || !offersTakeBack()) {
            return keys;
        }
        if (showStory()) {
            *asked = choice_rewind;
            return keys;
        }
        repaint();
    }
}

// Nothing is shown of a run's end.
void noteRunEnd() {}
