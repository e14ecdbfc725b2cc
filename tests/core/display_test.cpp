// The protocol of the display seam over the recording display: what a menu
// answer means and which answers count as the player's keys, the same for
// every front-end.
#include "core/display.hpp"
#include "recording_display.hpp"

#include "core/Word.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// Feeds prepared answers to the display functions and checks what they return, how many keys they
// count and what text they keep. Each case resets the global game and recorder, sets the
// recorder's answer, calls one or two functions and then reads key_count, the recorded calls or
// the resulting Word. The answer must be set after resetGame and before the call.
struct MenuCase {
    const char *name;
    std::vector<std::string> labels;
    std::deque<int> answers; // the recording display's answers, from 0
    int chosen;              // what handleOptions returns
    unsigned long keys;      // keys counted
    bool asked;              // the front-end was shown the menu
};

TEST(HandleOptions, choosesAnOfferedLabelOrNothing) {
    // With two labels the answers 0 and 1 are in range, while 2 and -1 both give no_choice and
    // count no key, even though the menu was shown.
    const MenuCase cases[] = {
        {.name = "first",
         .labels = {"a", "b"},
         .answers = {0},
         .chosen = 0,
         .keys = 1,
         .asked = true},
        {.name = "last",
         .labels = {"a", "b"},
         .answers = {1},
         .chosen = 1,
         .keys = 1,
         .asked = true},
        {.name = "empty menu is never shown",
         .labels = {},
         .answers = {},
         .chosen = no_choice,
         .keys = 0,
         .asked = false},
        {.name = "answer past the last label",
         .labels = {"a", "b"},
         .answers = {2},
         .chosen = no_choice,
         .keys = 0,
         .asked = true},
        {.name = "declined",
         .labels = {"a"},
         .answers = {-1},
         .chosen = no_choice,
         .keys = 0,
         .asked = true},
    };
    for (const MenuCase &c : cases) {
        resetGame();
        recorder.choices = c.answers;
        WordList *list = newWordList(4);
        for (const std::string &label : c.labels) {
            Word *word = newWord(8);
            setWord(word, label.c_str());
            addWordList(list, word);
        }
        EXPECT_EQ(handleOptions(list), c.chosen) << c.name;
        EXPECT_EQ(game.key_count, c.keys) << c.name;
        // Tells a menu that was declined, with one recorded call, from an empty one that never
        // reached the front-end.
        EXPECT_EQ(recorder.calls.size(), c.asked ? 1u : 0u) << c.name;
        freeWordList(list);
    }
}

TEST(Waits, countAsKeysOnlyWhereTheFrontEndReadOne) {
    for (bool keys : {true, false}) {
        resetGame();
        recorder.waits_are_keys = keys;
        showContinue();
        waitKey();
        // One key for each of the two waits, or none if the front-end says its waits are not keys.
        EXPECT_EQ(game.key_count, keys ? 2u : 0u);
    }
}

} // namespace

namespace {

std::string repeat(const std::string &text, int times) {
    std::string out;
    for (int i = 0; i < times; i++) {
        out += text;
    }
    return out;
}

// Whatever a front-end hands over as the name, only printable text is kept,
// at most 64 characters.
TEST(ReadName, keepsOnlyPrintableText) {
    // Only the escape byte of a sequence is dropped, so its printable rest, [31m, stays. Literals
    // are split after \x9b because a following b would be read as part of the hex escape. The last
    // case is 140 bytes cut to 128: the limit counts 64 characters, not bytes.
    const struct {
        const char *what;
        std::string typed;
        std::string kept;
    } cases[] = {
        {"plain", "Ann", "Ann"},
        {"C0 controls and DEL", "Zo\x15\x17\te\x7f", "Zoe"},
        {"escape sequence", "a\x1b[31mb", "a[31mb"},
        {"C1 byte",
         "a\x9b"
         "b",
         "ab"},
        {"C1 code point",
         "a\xc2\x9b"
         "b",
         "ab"},
        {"UTF-8 kept", "Zo\xc3\xa9", "Zo\xc3\xa9"},
        {"capped", std::string(100, 'x'), std::string(64, 'x')},
        {"capped by characters", repeat("\xc3\xa9", 70), repeat("\xc3\xa9", 64)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetGame();
        recorder.player_name = c.typed;
        Word *name = newWord(16);
        readName(name);
        // Built from data and len, so a wrong length shows up as well as wrong text.
        EXPECT_EQ(std::string(name->data, name->len), c.kept);
        freeWord(name);
    }
}

} // namespace
