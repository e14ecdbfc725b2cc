/*
 * Checks the growable text buffer Word, the WordList that owns Words and reads them through a
 * cursor, and the splitting of text into such a list. The tests look at capacity, length and the
 * zeroed tail as well as at the text, because each way of filling a Word grows it by a different
 * rule. Words handed to a list are released by freeWordList, and the others by freeWord. The last
 * test makes chosen allocations fail and checks the return values, the printed report, the shared
 * out-of-memory flag in game, and that the same object works again afterwards.
 */
#include "alloc_faults.hpp"
#include "core/Word.hpp"
#include "core/game.hpp"
#include "core/interp.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A Word of the given size holding text: added character by character, or
// set in one go for size 0, which is how the rest of the program fills them.
Word *makeWord(int size, const char *text) {
    // The size is also the growth step. The two ways of filling leave different capacities: "abc"
    // takes 4 bytes through addchar with step 4, and also 4 through setWord with size 0, but a
    // second setWord of "de" would bring the latter to 7. The results of the calls are not checked
    // here, so a test must arm its allocation fault after this helper has run, unless it wants the
    // helper to meet it.
    Word *word = newWord(size);
    if (size == 0) {
        setWord(word, text);
        return word;
    }
    for (const char *p = text; *p != '\0'; p++) {
        addchar(word, *p);
    }
    return word;
}

// Every byte from len to the end of the buffer must be zero.
void expectZeroTail(const Word *word) {
    // This covers the terminator and the bytes added by growth, which realloc leaves unset. A
    // failed ASSERT returns from this helper only, and the calling test goes on.
    for (size_t i = word->len; i < word->cap; i++) {
        ASSERT_EQ(word->data[i], '\0') << "byte " << i << " of " << word->cap;
    }
}

// Reads from the cursor to the end, so it gives the whole list only if the cursor starts at 0. The
// null that ends the loop also puts the cursor back to 0, which makes the list ready for another
// pass.
std::vector<std::string> texts(WordList *list) {
    std::vector<std::string> out;
    for (Word *word = readWordList(list); word != nullptr; word = readWordList(list)) {
        out.emplace_back(word->data, word->len);
    }
    return out;
}

TEST(Word, growsByItsStepAndStaysTerminated) {
    for (int size : {1, 2, 16}) {
        SCOPED_TRACE(size);
        Word *word = newWord(size);
        EXPECT_EQ(word->cap, static_cast<size_t>(size));
        EXPECT_EQ(word->len, 0u);
        expectZeroTail(word);
        // Enough characters to pass at least three growth points: with step 16 there are 49, and
        // the buffer grows at the 16th, 32nd and 48th.
        for (int k = 1; k <= 3 * size + 1; k++) {
            ASSERT_EQ(addchar(word, static_cast<char>('a' + k % 26)), 0);
            // The smallest multiple of the step that leaves a zero behind.
            size_t step = static_cast<size_t>(size);
            // With step 2, one character and its zero fit in 2 bytes; the second character makes
            // the length 2, and (2 / 2 + 1) * 2 gives 4.
            EXPECT_EQ(word->cap, (word->len / step + 1) * step);
            expectZeroTail(word);
            EXPECT_EQ(strlen(word->data), word->len);
        }
        freeWord(word);
    }
}

TEST(Word, sixteenthCharacterOfSizeSixteenGrowsToThirtyTwo) {
    // Fifteen characters and the terminator fill the 16 bytes exactly, so this is the last length
    // that needs no growth.
    Word *word = makeWord(16, "abcdefghijklmno");
    EXPECT_EQ(word->cap, 16u);
    EXPECT_EQ(word->len, 15u);
    addchar(word, 'p');
    EXPECT_EQ(word->cap, 32u);
    EXPECT_STREQ(word->data, "abcdefghijklmnop");
    expectZeroTail(word);
    freeWord(word);
}

TEST(Word, clearGivesBackGrowthAndCanBeReused) {
    Word *word = newWord(32);
    // The buffer grows twice, to 64 at the 32nd character and to 96 at the 64th, so clearing has
    // two steps to give back.
    while (word->cap < 96) {
        addchar(word, 'x');
    }
    ASSERT_EQ(clearWord(word), 0);
    EXPECT_EQ(word->cap, 32u);
    EXPECT_EQ(word->len, 0u);
    EXPECT_STREQ(word->data, "");
    expectZeroTail(word);

    for (const char *p = "again"; *p != '\0'; p++) {
        addchar(word, *p);
    }
    EXPECT_STREQ(word->data, "again");
    EXPECT_EQ(word->cap, 32u);
    freeWord(word);
}

TEST(Word, isWordComparesWholeText) {
    struct Case {
        int size; // of the Word, as makeWord takes it
        const char *held;
        const char *text;
        int same; // what isWord returns
    };
    // Text that is a prefix of the other must not match, whichever side is the longer. Size 16
    // leaves unused bytes behind the text and size 0 leaves none, and the spare capacity must not
    // affect the answer.
    const Case cases[] = {
        {.size = 16, .held = "ab", .text = "abc", .same = 0},
        {.size = 16, .held = "abc", .text = "ab", .same = 0},
        {.size = 16, .held = "ab", .text = "ab", .same = 1},
        {.size = 16, .held = "ab", .text = "AB", .same = 0},
        {.size = 16, .held = "", .text = "", .same = 1},
        {.size = 0, .held = "", .text = "", .same = 1},
        {.size = 0, .held = "ab", .text = "ab", .same = 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.held) + " vs " + c.text);
        Word *word = makeWord(c.size, c.held);
        EXPECT_EQ(isWord(word, c.text), c.same);
        freeWord(word);
    }
    // A piece of size 0 that was never set holds no buffer at all.
    Word *unset = newWord(0);
    // With no buffer there is nothing to compare, yet the Word must still count as empty text.
    EXPECT_EQ(isWord(unset, ""), 1);
    EXPECT_EQ(isWord(unset, "a"), 0);
    freeWord(unset);
}

TEST(Word, catWordsAddsWholeCapacityOfSource) {
    struct Case {
        int dst_size;
        const char *dst_text;
        int src_size;
        const char *src_text;
        // The old capacity of dst plus the capacity of src, not its length: 32 + 64 gives 96 for
        // five characters. An empty source set through setWord still has one byte, so 4 becomes 5.
        size_t cap;       // of dst afterwards
        const char *text; // dst holds afterwards
    };
    const Case cases[] = {
        {.dst_size = 32,
         .dst_text = "ab",
         .src_size = 64,
         .src_text = "cde",
         .cap = 96,
         .text = "abcde"},
        {.dst_size = 0,
         .dst_text = "abc",
         .src_size = 0,
         .src_text = "de",
         .cap = 7,
         .text = "abcde"},
        {.dst_size = 16, .dst_text = "", .src_size = 16, .src_text = "", .cap = 32, .text = ""},
        {.dst_size = 0,
         .dst_text = "",
         .src_size = 16,
         .src_text = "xyz",
         .cap = 17,
         .text = "xyz"},
        {.dst_size = 4, .dst_text = "abc", .src_size = 0, .src_text = "", .cap = 5, .text = "abc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Word *dst = makeWord(c.dst_size, c.dst_text);
        Word *src = makeWord(c.src_size, c.src_text);
        // A shallow copy that keeps the old cap and len for comparison. Its data pointer is the
        // one src holds, so it must not be freed as well.
        Word before = *src;
        EXPECT_EQ(catWords(dst, src), 0);
        EXPECT_EQ(dst->cap, c.cap);
        EXPECT_EQ(dst->len, strlen(c.text));
        EXPECT_STREQ(dst->data, c.text);
        // Joining changes the capacity but not the step, even when the capacity is no longer a
        // multiple of it.
        EXPECT_EQ(dst->step, static_cast<size_t>(c.dst_size));
        expectZeroTail(dst);
        EXPECT_EQ(src->cap, before.cap);
        EXPECT_EQ(src->len, before.len);
        EXPECT_STREQ(src->data, c.src_text);
        freeWord(dst);
        freeWord(src);
    }
}

TEST(Word, setWordAppendsAndGrowsByTextPlusOne) {
    struct Case {
        int size;
        std::vector<const char *> texts; // set one after the other
        // Each call adds the length of its text plus one, whatever room is left: "abc" takes 4 and
        // "de" 3 more, making 7 where 6 would do. With size 16, "ab" gives 19, so the step plays
        // no part in this growth.
        size_t cap;                      // afterwards
        const char *text;                // the Word holds afterwards
    };
    const Case cases[] = {
        {.size = 0, .texts = {"abc"}, .cap = 4, .text = "abc"},
        {.size = 0, .texts = {"abc", "de"}, .cap = 7, .text = "abcde"},
        {.size = 0, .texts = {""}, .cap = 1, .text = ""},
        {.size = 16, .texts = {"ab"}, .cap = 19, .text = "ab"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Word *word = newWord(c.size);
        for (const char *text : c.texts) {
            EXPECT_EQ(setWord(word, text), 0);
        }
        EXPECT_EQ(word->cap, c.cap);
        EXPECT_EQ(word->len, strlen(c.text));
        EXPECT_STREQ(word->data, c.text);
        expectZeroTail(word);
        freeWord(word);
    }
}

TEST(WordList, ninthEntryOfEightGrowsByStepWithNullSlots) {
    WordList *list = newWordList(8);
    for (int i = 0; i < 8; i++) {
        ASSERT_EQ(addWordList(list, makeWord(4, "w")), 0);
    }
    EXPECT_EQ(list->cap, 8u);
    ASSERT_EQ(addWordList(list, makeWord(4, "ninth")), 0);
    EXPECT_EQ(list->cap, 16u);
    EXPECT_EQ(list->count, 9);
    EXPECT_STREQ(list->items[8]->data, "ninth");
    // realloc does not clear the memory it adds, so growth has to set the new slots to null
    // itself.
    for (size_t i = 9; i < list->cap; i++) {
        EXPECT_EQ(list->items[i], nullptr) << "slot " << i;
    }
    freeWordList(list);
}

TEST(WordList, readWrapsAroundAfterNull) {
    WordList *list = newWordList(2);
    // An empty list gives null at once and leaves the cursor at 0, so reading it moves nothing.
    EXPECT_EQ(readWordList(list), nullptr);
    EXPECT_EQ(list->cursor, 0);

    const char *names[] = {"a", "b", "c"};
    for (const char *name : names) {
        addWordList(list, makeWord(4, name));
    }
    // The null between passes takes a read of its own; the read after it starts again at "a".
    for (int pass = 0; pass < 2; pass++) {
        for (const char *name : names) {
            Word *word = readWordList(list);
            ASSERT_NE(word, nullptr);
            EXPECT_STREQ(word->data, name);
        }
        EXPECT_EQ(readWordList(list), nullptr);
        EXPECT_EQ(list->cursor, 0);
    }

    // An entry added halfway through a pass is met later in the same pass.
    EXPECT_STREQ(readWordList(list)->data, "a");
    addWordList(list, makeWord(4, "d"));
    // Adding must leave the cursor alone: one entry has been read, so the rest of the pass is "b",
    // "c" and the new "d".
    EXPECT_EQ(list->cursor, 1);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"b", "c", "d"}));
    freeWordList(list);
}

TEST(WordList, clearEmptiesToStepAndCanBeReused) {
    WordList *list = newWordList(2);
    for (const char *name : {"a", "b", "c", "d", "e"}) {
        addWordList(list, makeWord(4, name));
    }
    // Moves the cursor to 1, so that the reset to 0 by clearWordList can be seen. Five entries
    // with step 2 have taken the capacity through 4 to 6.
    readWordList(list);
    EXPECT_EQ(list->cap, 6u);

    ASSERT_EQ(clearWordList(list), 0);
    EXPECT_EQ(list->cap, 2u);
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(list->cursor, 0);
    EXPECT_EQ(list->items[0], nullptr);
    EXPECT_EQ(list->items[1], nullptr);
    EXPECT_EQ(readWordList(list), nullptr);

    // Three entries exceed the two slots left by clearing, so the list must be able to grow again
    // as well as accept entries.
    for (const char *name : {"x", "y", "z"}) {
        addWordList(list, makeWord(4, name));
    }
    EXPECT_EQ(texts(list), (std::vector<std::string>{"x", "y", "z"}));
    freeWordList(list);
}

TEST(WordList, explodeStringGivesOnePieceMoreThanDelimiters) {
    struct Case {
        const char *text;
        std::vector<std::string> pieces;
    };
    // Empty pieces are kept at the start, in the middle and at the end, and empty text is one
    // empty piece. The ten-piece case exceeds the list's eight slots, so the list grows in the
    // middle of a split.
    const Case cases[] = {
        {.text = "a&&b", .pieces = {"a", "", "b"}},
        {.text = "", .pieces = {""}},
        {.text = "&", .pieces = {"", ""}},
        {.text = "abc", .pieces = {"abc"}},
        {.text = "&a&", .pieces = {"", "a", ""}},
        {.text = "a&b&c&d&e&f&g&h&i&j",
         .pieces = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        WordList *list = newWordList(8);
        EXPECT_EQ(explodeString(list, '&', c.text), 0);
        EXPECT_EQ(texts(list), c.pieces);
        for (int i = 0; i < list->count; i++) {
            // Pieces are made with size 0 and set in one go, which leaves a buffer that fits the
            // text and its zero exactly.
            EXPECT_EQ(list->items[i]->step, 0u);
            EXPECT_EQ(list->items[i]->cap, list->items[i]->len + 1);
        }
        freeWordList(list);
    }
}

// The new pieces go behind the existing entry, so a caller that wants only the pieces must pass an
// empty list.
TEST(WordList, explodeStringAppendsToWhatIsThere) {
    WordList *list = newWordList(8);
    addWordList(list, makeWord(4, "old"));
    explodeString(list, '=', "a=5");
    EXPECT_EQ(texts(list), (std::vector<std::string>{"old", "a", "5"}));
    freeWordList(list);
}

// Each case fails one allocation of one operation, then checks that what it
// touched is still whole and usable; the sanitizer build checks the frees.
TEST(AllocationFailure, isReportedAndLeavesStateSafe) {
    struct Case {
        const char *name;
        // Compared exactly with everything the case writes to standard output; an empty string
        // means that the failure must print nothing.
        const char *report; // printed when the allocation fails
        // The lambdas capture nothing, which is what lets them convert to a plain function
        // pointer. Each builds and frees its own objects.
        void (*run)();
    };
    const Case cases[] = {
        {.name = "clearWord",
         .report = "clearWord: realloc failed\n",
         .run =
             [] {
                 Word *word = makeWord(4, "abcdefg");
                 // A countdown of 0 fails the next call of that kind, and a countdown of n lets n
                 // calls through first. Later calls succeed again, which is why the second
                 // clearWord below works.
                 alloc_faults.realloc_countdown = 0;
                 EXPECT_EQ(clearWord(word), 1);
                 // Seven characters at step 4 took 8 bytes. The text may be wiped only once the
                 // smaller buffer is had, so a failed clear leaves all of it in place.
                 EXPECT_EQ(word->cap, 8u);
                 EXPECT_EQ(word->len, 7u);
                 EXPECT_STREQ(word->data, "abcdefg");
                 EXPECT_EQ(clearWord(word), 0);
                 EXPECT_STREQ(word->data, "");
                 freeWord(word);
             }},
        {.name = "addchar",
         .report = "addChar: realloc failed\n",
         .run =
             [] {
                 Word *word = makeWord(4, "abc");
                 alloc_faults.realloc_countdown = 0;
                 // Three characters and the zero fill the 4 bytes, so this one needs realloc. It
                 // is refused whole, with the old buffer kept, and the retry then gives "abcd"
                 // without a gap or a doubled letter.
                 EXPECT_EQ(addchar(word, 'd'), 1);
                 EXPECT_EQ(word->cap, 4u);
                 EXPECT_EQ(word->len, 3u);
                 EXPECT_STREQ(word->data, "abc");
                 EXPECT_EQ(addchar(word, 'd'), 0);
                 EXPECT_STREQ(word->data, "abcd");
                 freeWord(word);
             }},
        {.name = "addWordList",
         .report = "addWordList: realloc failed\n",
         .run =
             [] {
                 // With step 1 the list is full after one entry, so the second cannot be added
                 // without growing.
                 WordList *list = newWordList(1);
                 addWordList(list, makeWord(4, "a"));
                 Word *refused = makeWord(4, "b");
                 alloc_faults.realloc_countdown = 0;
                 EXPECT_EQ(addWordList(list, refused), 1);
                 EXPECT_EQ(list->count, 1);
                 EXPECT_EQ(list->cap, 1u);
                 EXPECT_EQ(texts(list), std::vector<std::string>{"a"});
                 // Not taken, so still the caller's to free.
                 freeWord(refused);
                 freeWordList(list);
             }},
        {.name = "explodeString",
         .report = "addWordList: realloc failed\n",
         .run =
             [] {
                 WordList *list = newWordList(1);
                 addWordList(list, makeWord(4, "a"));
                 // The piece's setWord succeeds, then the list cannot grow.
                 alloc_faults.realloc_countdown = 1;
                 explodeString(list, '&', "b");
                 EXPECT_EQ(texts(list), std::vector<std::string>{"a"});
                 // A condition short of a piece would say something else:
                 // the run that asked ends.
                 EXPECT_EQ(game.runner_out_of_memory, 1);
                 freeWordList(list);
             }},
        {.name = "explodeString, no room to copy the text",
         .report = "",
         .run =
             [] {
                 WordList *list = newWordList(4);
                 // The copy of the text is the first malloc of the split. Without it no piece is
                 // added at all, although the list has four free slots.
                 alloc_faults.malloc_countdown = 0;
                 explodeString(list, '&', "a&b");
                 EXPECT_EQ(list->count, 0);
                 EXPECT_EQ(game.runner_out_of_memory, 1);
                 freeWordList(list);
             }},
        {.name = "explodeString, no record for the second piece",
         .report = "",
         .run =
             [] {
                 WordList *list = newWordList(4);
                 // The copy of the text and the first piece are had.
                 alloc_faults.malloc_countdown = 2;
                 explodeString(list, '&', "a&b");
                 EXPECT_EQ(texts(list), std::vector<std::string>{"a"});
                 EXPECT_EQ(game.runner_out_of_memory, 1);
                 freeWordList(list);
             }},
        {.name = "addPos",
         .report = "",
         .run =
             [] {
                 PosList *list = newPosList();
                 alloc_faults.realloc_countdown = 0;
                 // The failed call and the successful one below both return 0, so the result
                 // cannot tell them apart; the count and the flag do.
                 EXPECT_EQ(addPos(list, 3, 3), 0);
                 EXPECT_EQ(list->count, 0);
                 // A menu whose option has no body would not do what its
                 // script says: the run ends instead.
                 EXPECT_EQ(game.runner_out_of_memory, 1);
                 EXPECT_EQ(addPos(list, 5, 5), 0);
                 ASSERT_EQ(list->count, 1);
                 EXPECT_EQ(list->items[0].start, 5);
                 freePosList(list);
             }},
        {.name = "newWord without its buffer",
         .report = "",
         .run =
             [] {
                 // The first malloc, for the record, passes and the second, for the buffer, fails.
                 // The result is a usable Word of capacity 0 rather than null, and the first
                 // addchar gets the buffer it lacks.
                 alloc_faults.malloc_countdown = 1;
                 Word *word = newWord(16);
                 ASSERT_NE(word, nullptr);
                 EXPECT_EQ(word->cap, 0u);
                 EXPECT_TRUE(isWord(word, ""));
                 EXPECT_EQ(addchar(word, 'x'), 0);
                 EXPECT_STREQ(word->data, "x");
                 freeWord(word);
             }},
        {.name = "clearWordList",
         .report = "clearWordList: realloc failed\n",
         .run =
             [] {
                 WordList *list = newWordList(4);
                 for (const char *name : {"a", "b", "c"}) {
                     addWordList(list, makeWord(4, name));
                 }
                 // Leaves the cursor at 1, so the check for 0 after the failed clear means
                 // something.
                 readWordList(list);
                 alloc_faults.malloc_countdown = 0;
                 EXPECT_EQ(clearWordList(list), 1);
                 // Unlike clearWord, a failed clear here does not keep the old content: the three
                 // entries are gone and the list has no slots. It must still read as empty, take a
                 // new entry by growing from nothing, and return to its step of 4 at the next
                 // successful clear.
                 EXPECT_EQ(list->items, nullptr);
                 EXPECT_EQ(list->cap, 0u);
                 EXPECT_EQ(list->count, 0);
                 EXPECT_EQ(list->cursor, 0);
                 EXPECT_EQ(readWordList(list), nullptr);
                 EXPECT_EQ(addWordList(list, makeWord(4, "d")), 0);
                 EXPECT_EQ(texts(list), std::vector<std::string>{"d"});
                 EXPECT_EQ(clearWordList(list), 0);
                 EXPECT_EQ(list->cap, 4u);
                 freeWordList(list);
             }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AllocFaultsGuard guard;
        // The flag is global and stays set, so a 1 left by an earlier case would let a later check
        // pass without its own failure.
        game.runner_out_of_memory = 0;
        testing::internal::CaptureStdout();
        // An ASSERT that fails inside the lambda returns from the lambda only, so the capture
        // started above is still ended and the remaining cases run.
        c.run();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.report);
    }
}

} // namespace
