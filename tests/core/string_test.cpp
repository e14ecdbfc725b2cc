#include "alloc_faults.hpp"
#include "core/string.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A heap string as the program makes them, or null.
char *heapString(const char *text) {
    if (text == nullptr) {
        return nullptr;
    }
    char *copy = static_cast<char *>(malloc(strlen(text) + 1));
    strcpy(copy, text);
    return copy;
}

struct HeapCase {
    const char *dst; // made a heap string; null stays null
    const char *arg;
    const char *result;
    // The old block must come back as it is, not be freed.
    bool keeps_dst;
};

TEST(HeapString, copyString) {
    const HeapCase cases[] = {
        {.dst = nullptr, .arg = nullptr, .result = "", .keeps_dst = false},
        {.dst = "ab", .arg = nullptr, .result = "ab", .keeps_dst = true},
        {.dst = nullptr, .arg = "xy", .result = "xy", .keeps_dst = false},
        {.dst = "ab", .arg = "xy", .result = "xy", .keeps_dst = false},
        {.dst = "ab", .arg = "", .result = "", .keeps_dst = false},
    };
    for (const HeapCase &c : cases) {
        SCOPED_TRACE(std::string(c.dst ? c.dst : "(null)") + " <- " + (c.arg ? c.arg : "(null)"));
        char *dst = heapString(c.dst);
        char *result = copyString(dst, c.arg);
        ASSERT_NE(result, nullptr);
        EXPECT_STREQ(result, c.result);
        if (c.keeps_dst) {
            EXPECT_EQ(result, dst);
        }
        free(result);
    }
}

TEST(HeapString, catString) {
    const HeapCase cases[] = {
        {.dst = "ab", .arg = "cd", .result = "abcd", .keeps_dst = false},
        {.dst = nullptr, .arg = nullptr, .result = "", .keeps_dst = false},
        {.dst = "ab", .arg = nullptr, .result = "ab", .keeps_dst = true},
        {.dst = nullptr, .arg = "cd", .result = "cd", .keeps_dst = false},
        {.dst = "", .arg = "", .result = "", .keeps_dst = false},
    };
    for (const HeapCase &c : cases) {
        SCOPED_TRACE(std::string(c.dst ? c.dst : "(null)") + " + " + (c.arg ? c.arg : "(null)"));
        char *dst = heapString(c.dst);
        char *result = catString(dst, c.arg);
        ASSERT_NE(result, nullptr);
        EXPECT_STREQ(result, c.result);
        if (c.keeps_dst) {
            EXPECT_EQ(result, dst);
        }
        free(result);
    }
}

TEST(HeapString, copyStringFromInsideItsOwnTarget) {
    char *text = heapString("path/name");
    text = copyString(text, text + 5);
    EXPECT_STREQ(text, "name");
    free(text);
}

TEST(HeapString, catStringF) {
    char *text = catStringF(nullptr, "%s=%d", "gold", 5);
    EXPECT_STREQ(text, "gold=5");
    text = catStringF(text, "%c", '!');
    EXPECT_STREQ(text, "gold=5!");

    std::string longer(200, 'x');
    text = catStringF(text, "%s", longer.c_str());
    EXPECT_EQ(std::string(text), "gold=5!" + longer);

    // A null format gives null and leaves the target to its owner.
    EXPECT_EQ(catStringF(text, nullptr), nullptr);
    EXPECT_EQ(std::string(text), "gold=5!" + longer);
    free(text);
}

// Lengths on both sides of the 128-byte stack buffer: only a text that does
// not fit it with its terminator costs a heap block for the second pass.
TEST(HeapString, setStringFFormatsTwiceOnlyWhenTooLong) {
    struct Case {
        size_t length;    // of the formatted text
        long heap_blocks; // allocated for it
    };
    const Case cases[] = {{.length = 0, .heap_blocks = 0},
                          {.length = 127, .heap_blocks = 0},
                          {.length = 128, .heap_blocks = 1},
                          {.length = 129, .heap_blocks = 1},
                          {.length = 5000, .heap_blocks = 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        std::string text(c.length, 'k');
        if (c.length > 0) {
            text.back() = 'z';
        }
        long before = alloc_faults.malloc_calls;
        char *result = setStringF(nullptr, "%s", text.c_str());
        EXPECT_EQ(alloc_faults.malloc_calls - before, c.heap_blocks);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(std::string(result), text);
        free(result);
    }
}

TEST(HeapString, setStringFReplacesOldText) {
    char *text = setStringF(nullptr, "%s/%s.kem", "game", "start");
    EXPECT_STREQ(text, "game/start.kem");
    text = setStringF(text, "%d", 7);
    EXPECT_STREQ(text, "7");
    // The old text may be an argument: it is read before it is replaced.
    text = setStringF(text, "%s%s%s", text, text, "!");
    EXPECT_STREQ(text, "77!");
    text = setStringF(text, "%s", "");
    EXPECT_STREQ(text, "");
    free(text);
}

// vsnprintf reports an error with a negative length; that reads as the
// empty text. A wide character that the C locale cannot convert is one such
// error, and a cheap one to make.
TEST(HeapString, formattingErrorGivesEmptyText) {
    const wchar_t unconvertible[] = {0x100, 0};
    char *text = setStringF(heapString("old"), "%s%ls", "x", unconvertible);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    free(text);

    text = catStringF(heapString("ab"), "%s%ls", "x", unconvertible);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "ab");
    free(text);

    std::string longer(200, 'x');
    text = setStringF(nullptr, "%s%ls", longer.c_str(), unconvertible);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    free(text);
}

} // namespace
