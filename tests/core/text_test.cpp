// The text rules of the terminal front-ends, as tables: what kem and
// kem-play make of script bytes before a terminal sees them.
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

// The character classes of a UTF-8 locale for the cases that need them;
// the C locale again afterwards.
class Utf8Locale : public ::testing::Test {
  protected:
    void SetUp() override {
        // Changes the character classes alone; number formatting and the other locale categories
        // stay as they were. setlocale returns null where the system lacks the locale, and a skip
        // in SetUp keeps the test body from running, so such a system reports skipped tests
        // instead of wrong widths.
        if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
            GTEST_SKIP() << "no C.UTF-8 locale";
        }
    }
    void TearDown() override {
        // The locale belongs to the whole process, not to the fixture: left in UTF-8, it would
        // reach tests run later in the same process. GoogleTest calls this after a skip too, where
        // it does no harm.
        setlocale(LC_CTYPE, "C");
    }
};

struct DecodeCase {
    const char *name;
    std::string bytes;
    // Bytes the first character takes, not the size of the input: "\xc3\xa9x" gives 2 and leaves
    // the x. 0 means there is no well-formed character at the front.
    size_t len;
    // Left at 0 in the cases that are refused, where it is not compared.
    char32_t code = 0;
};

TEST(DecodeUtf8, takesWellFormedCharactersOnly) {
    // The refused forms sit just outside the accepted ones. \xc0\xaf and \xe0\x80\xaf would both
    // spell "/" (0x2f) in more bytes than it needs, \xed\xa0\x80 would be the surrogate 0xd800,
    // and \xf4\x90\x80\x80 would be 0x110000, one past the last code point.
    const DecodeCase cases[] = {
        {.name = "ascii", .bytes = "A", .len = 1, .code = 'A'},
        {.name = "two bytes", .bytes = "\xc3\xa9x", .len = 2, .code = 0xe9},
        {.name = "three bytes", .bytes = "\xe2\x82\xac", .len = 3, .code = 0x20ac},
        {.name = "four bytes", .bytes = "\xf0\x9f\x99\x82", .len = 4, .code = 0x1f642},
        {.name = "last code point", .bytes = "\xf4\x8f\xbf\xbf", .len = 4, .code = 0x10ffff},
        {.name = "empty", .bytes = "", .len = 0},
        {.name = "stray continuation", .bytes = "\x80", .len = 0},
        {.name = "overlong two bytes", .bytes = "\xc0\xaf", .len = 0},
        {.name = "overlong three bytes", .bytes = "\xe0\x80\xaf", .len = 0},
        {.name = "surrogate", .bytes = "\xed\xa0\x80", .len = 0},
        {.name = "past the last code point", .bytes = "\xf4\x90\x80\x80", .len = 0},
        {.name = "lead byte never used", .bytes = "\xf5\x80\x80\x80", .len = 0},
        {.name = "cut short", .bytes = "\xe2\x82", .len = 0},
        {.name = "bad third byte", .bytes = "\xe2\x82x", .len = 0},
    };
    for (const DecodeCase &c : cases) {
        char32_t code = 0;
        EXPECT_EQ(decodeUtf8(c.bytes, &code), c.len) << c.name;
        // What a refused input leaves in code is not part of the contract tested here.
        if (c.len > 0) {
            EXPECT_EQ(code, c.code) << c.name;
        }
    }
}

// The result is the offset where the last character begins, so cutting the text there removes that
// character. A stray continuation byte counts as a character of its own: "a\x80" gives 1. Empty
// text gives 0, as does text of a single character.
TEST(FindLastChar, takesBackTheLastCharacterWhole) {
    const struct {
        const char *name;
        std::string bytes;
        bool utf8;
        size_t start;
    } cases[] = {
        {.name = "ascii", .bytes = "ab", .utf8 = true, .start = 1},
        {.name = "two-byte character", .bytes = "a\xc3\xa9", .utf8 = true, .start = 1},
        {.name = "four-byte character", .bytes = "\xf0\x9f\x99\x82", .utf8 = true, .start = 0},
        {.name = "stray continuation", .bytes = "a\x80", .utf8 = true, .start = 1},
        {.name = "bytes without UTF-8", .bytes = "a\xc3\xa9", .utf8 = false, .start = 2},
        {.name = "empty", .bytes = "", .utf8 = true, .start = 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(findLastChar(c.bytes, c.utf8), c.start) << c.name;
    }
}

TEST(FindPieceEnd, neverSplitsACharacter) {
    const struct {
        const char *what;
        // Some literals below are split in two because a hex escape takes every hex digit that
        // follows: \x80 directly before "bcd" would read as one oversized escape.
        std::string text;
        size_t from;
        size_t size;
        // An offset from the start of text, not from "from": with from 2 and size 4 the piece ends
        // at 6. In "abc\xc3\xa9xyz" a cut at 4 would fall on \xa9, so the end moves back to the
        // lead byte at 3.
        size_t end;
    } cases[] = {
        {.what = "ASCII cut at the size", .text = "abcdefghij", .from = 2, .size = 4, .end = 6},
        {.what = "the rest when it is no longer",
         .text = "abcdefghij",
         .from = 6,
         .size = 4,
         .end = 10},
        {.what = "the rest when it is shorter", .text = "abc", .from = 0, .size = 8, .end = 3},
        {.what = "back to the lead of a two-byte character",
         .text = "abc\xc3\xa9xyz",
         .from = 0,
         .size = 4,
         .end = 3},
        {.what = "back to the lead of a four-byte character",
         .text = "a\xf0\x9f\x98\x80"
                 "bcd",
         .from = 0,
         .size = 4,
         .end = 1},
        {.what = "after a character that ends there",
         .text = "a\xf0\x9f\x98\x80"
                 "bcd",
         .from = 0,
         .size = 5,
         .end = 5},
        {.what = "stray continuation bytes: cut anywhere after three",
         .text = "ab\x80\x80\x80\x80\x80\x80\x80",
         .from = 0,
         .size = 6,
         .end = 6},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(findPieceEnd(c.text, c.from, c.size), c.end) << c.what;
    }
}

// A newline is in neither class. The layout cases further down depend on that difference: blanks
// at a break are dropped, while newlines end lines and keep empty ones.
TEST(Blanks, areSpacesAndTabsAndPaddingAddsTheReturn) {
    EXPECT_TRUE(isBlank(' '));
    EXPECT_TRUE(isBlank('\t'));
    EXPECT_FALSE(isBlank('\r'));
    EXPECT_FALSE(isBlank('\n'));
    EXPECT_TRUE(isPadding('\r'));
    EXPECT_FALSE(isPadding('\n'));
}

struct SafeCase {
    const char *name;
    std::string text;
    // A control byte shows as ^ and the byte with bit 0x40 flipped: 0x1b becomes ^[ and 0x7f
    // becomes ^?. Bytes 0x80 to 0x9f get M- in front and lose their high bit first, so 0x80
    // becomes M-^@. Newline and tab stay.
    std::string plain;  // makePlain
    // Differs from plain just where C1 bytes occur. Bytes are taken singly here, so in \xc2\x9b
    // the \xc2 stays and \x9b becomes ~[, while plain reads the pair as one control.
    std::string narrow; // makeSafe without UTF-8
    // \xef\xbf\xbd is U+FFFD, the replacement character. Malformed input gets one for each bad
    // byte, so the cut-short \xe2\x82 gives two; the well-formed C1 control \xc2\x9b gives one.
    std::string safe;   // makeSafe in a UTF-8 locale
};

const SafeCase safe_cases[] = {
    {.name = "plain text",
     .text = "Hello\n\tthere",
     .plain = "Hello\n\tthere",
     .narrow = "Hello\n\tthere",
     .safe = "Hello\n\tthere"},
    {.name = "escape and bell",
     .text = "a\x1b[2Jb\x07",
     .plain = "a^[[2Jb^G",
     .narrow = "a^[[2Jb^G",
     .safe = "a^[[2Jb^G"},
    {.name = "carriage return and DEL",
     .text = "p\rq\x7f",
     .plain = "p^Mq^?",
     .narrow = "p^Mq^?",
     .safe = "p^Mq^?"},
    {.name = "good UTF-8",
     .text = "caf\xc3\xa9",
     .plain = "caf\xc3\xa9",
     .narrow = "caf\xc3\xa9",
     .safe = "caf\xc3\xa9"},
    {.name = "malformed byte",
     .text = "a\xff"
             "b",
     .plain = "a\xff"
              "b",
     .narrow = "a\xff"
               "b",
     .safe = "a\xef\xbf\xbd"
             "b"},
    // Without UTF-8, curses shows a C1 byte as "~" and a letter: two cells.
    {.name = "eight-bit CSI",
     .text = "\xc2\x9b",
     .plain = "M-^[",
     .narrow = "\xc2~[",
     .safe = "\xef\xbf\xbd"},
    {.name = "C1 bytes",
     .text = "\x80\x93\x9f\xa0",
     .plain = "M-^@M-^SM-^_\xa0",
     .narrow = "~@~S~_\xa0",
     .safe = "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    {.name = "character cut short",
     .text = "\xe2\x82",
     .plain = "\xe2M-^B",
     .narrow = "\xe2~B",
     .safe = "\xef\xbf\xbd\xef\xbf\xbd"},
};

// Runs without the fixture, in the C locale, which is why the narrow column is checked here and
// the safe column in the UTF-8 test below.
TEST(MakePlain, showsControlsInCaretNotation) {
    for (const SafeCase &c : safe_cases) {
        EXPECT_EQ(makePlain(c.text), c.plain) << c.name;
        EXPECT_EQ(makeSafe(c.text, false), c.narrow) << c.name;
    }
}

using MakeSafe = Utf8Locale;

TEST_F(MakeSafe, replacesWhatAUtf8TerminalCannotShow) {
    for (const SafeCase &c : safe_cases) {
        EXPECT_EQ(makeSafe(c.text, true), c.safe) << c.name;
    }
}

struct WrapCase {
    const char *name;
    std::string safe;
    int width;
    std::vector<std::string> lines;
    // The case that sets this to false still runs under the UTF-8 locale, so it shows that the
    // argument decides how bytes are measured, not the locale.
    bool utf8 = true;
};

// Turns the byte ranges of the layout into the text they cover. Blanks and newlines dropped at a
// break lie between two ranges, so they show up as missing from the result.
std::vector<std::string> linesOf(const std::string &safe, int width, bool utf8) {
    std::vector<std::string> out;
    for (const TextLine &l : layOutText(safe, width, utf8)) {
        out.push_back(safe.substr(l.begin, l.end - l.begin));
    }
    return out;
}

using LayOutText = Utf8Locale;

TEST_F(LayOutText, breaksAtTheLastBlankThatFits) {
    // For "good luck next time!" in 16 cells, the t of "time!" still fits but the word does not,
    // so the line goes back to the blank after 14 cells. Tab stops are 8 cells apart: in "ab\tcd
    // ef" the tab reaches cell 8 and "cd" cell 10, which leaves no room for "ef" in 11. Empty text
    // gives no lines, and a final newline adds no empty one.
    const WrapCase cases[] = {
        {.name = "fits", .safe = "a short line", .width = 20, .lines = {"a short line"}},
        {.name = "empty", .safe = "", .width = 3, .lines = {}},
        {.name = "newlines end lines, empty ones kept",
         .safe = "\none\n\ntwo\n",
         .width = 20,
         .lines = {"", "one", "", "two"}},
        {.name = "exactly full, then a newline",
         .safe = "0123456789\nab",
         .width = 10,
         .lines = {"0123456789", "ab"}},
        {.name = "at the last blank",
         .safe = "good luck next time!",
         .width = 16,
         .lines = {"good luck next", "time!"}},
        {.name = "the blank that overflows goes with the break",
         .safe = "0123456789 abc",
         .width = 10,
         .lines = {"0123456789", "abc"}},
        {.name = "every blank at the break goes",
         .safe = "one two   three",
         .width = 9,
         .lines = {"one two", "three"}},
        {.name = "a word wider than the pane is cut",
         .safe = "ab 0123456789abcdef gh",
         .width = 8,
         .lines = {"ab", "01234567", "89abcdef", "gh"}},
        {.name = "an indent is kept",
         .safe = "  indented words here",
         .width = 12,
         .lines = {"  indented", "words here"}},
        {.name = "blanks alone on a line", .safe = "            x", .width = 8, .lines = {"", "x"}},
        {.name = "a tab reaches the next stop",
         .safe = "ab\tcd ef",
         .width = 11,
         .lines = {"ab\tcd", "ef"}},
        {.name = "many breaks",
         .safe = "aa bb cc dd ee ff",
         .width = 5,
         .lines = {"aa bb", "cc dd", "ee ff"}},
        {.name = "a wide character that does not fit starts the next line",
         .safe = "abc\xe6\x97\xa5",
         .width = 4,
         .lines = {"abc", "\xe6\x97\xa5"}},
        {.name = "wide characters take two cells",
         .safe = "\xe6\x97\xa5\xe6\x97\xa5 \xe6\x97\xa5",
         .width = 5,
         .lines = {"\xe6\x97\xa5\xe6\x97\xa5", "\xe6\x97\xa5"}},
        {.name = "one byte one cell without UTF-8",
         .safe = "\xe6\x97\xa5\xe6\x97\xa5 ab",
         .width = 6,
         .lines = {"\xe6\x97\xa5\xe6\x97\xa5", "ab"},
         .utf8 = false},
    };
    for (const WrapCase &c : cases) {
        EXPECT_EQ(linesOf(c.safe, c.width, c.utf8), c.lines) << c.name;
    }
}

struct CellsCase {
    const char *name;
    std::string safe;
    int cells;   // of the whole text
    int width;   // a room
    // May be more than the width, since a character can take more bytes than cells: "Zo\xc3\xab"
    // is 4 bytes in 3 cells.
    size_t fits; // bytes of the text that fit in it
    bool utf8 = true;
};

using Cells = Utf8Locale;

TEST_F(Cells, ofTextAndWhatFitsARoom) {
    // A character that would cross the edge is left out whole. In "a\xe6\x97\xa5\xe6\x97\xa5" the
    // a and one wide character take 3 cells; the second would need 5 of the 4, so 4 bytes fit and
    // one cell stays empty. Likewise a tab at cell 2 needs room up to cell 8, so with a width of 7
    // just "ab" fits.
    const CellsCase cases[] = {
        {.name = "ASCII", .safe = "abcdef", .cells = 6, .width = 4, .fits = 4},
        {.name = "all fits", .safe = "abc", .cells = 3, .width = 4, .fits = 3},
        {.name = "tab", .safe = "ab\tc", .cells = 9, .width = 7, .fits = 2},
        {.name = "accented", .safe = "Zo\xc3\xab", .cells = 3, .width = 3, .fits = 4},
        {.name = "wide not split",
         .safe = "a\xe6\x97\xa5\xe6\x97\xa5",
         .cells = 5,
         .width = 4,
         .fits = 4},
        {.name = "bytes without UTF-8",
         .safe = "a\xe6\x97\xa5\xe6\x97\xa5",
         .cells = 7,
         .width = 4,
         .fits = 4,
         .utf8 = false},
    };
    for (const CellsCase &c : cases) {
        EXPECT_EQ(textCells(c.safe, c.utf8), c.cells) << c.name;
        EXPECT_EQ(bytesThatFit(c.safe, c.width, c.utf8), c.fits) << c.name;
    }
}

// A pager shows measurePage's bytes, then the rest; a page that is not the
// last keeps the pane's last line free for its prompt.
struct PageCase {
    const char *name;
    std::string_view safe;
    int width;
    int height;
    // Counts the blank or newline dropped at the page's end, so that the rest starts with the next
    // line's text: "ab cd ef gh ij" gives 6, not 5.
    size_t page;
};

using MeasurePage = Utf8Locale;

TEST_F(MeasurePage, leavesTheLastLineToThePrompt) {
    // "a\nb\nc" fills three lines and is the last page, so it may use the prompt's line. With
    // "\nd" added it no longer fits, and the page is two lines, 4 bytes. A pane of one line has no
    // line to spare for text, yet its page is 1 byte and not 0: a pager that goes on from the
    // page's end would otherwise never advance.
    const PageCase cases[] = {
        {.name = "fits", .safe = "a\nb\nc", .width = 5, .height = 3, .page = 5},
        {.name = "newline past the last line",
         .safe = "a\nb\nc\n",
         .width = 5,
         .height = 3,
         .page = 6},
        {.name = "one line too many", .safe = "a\nb\nc\nd", .width = 5, .height = 3, .page = 4},
        {.name = "wrapped", .safe = "abcdefgh", .width = 3, .height = 2, .page = 3},
        {.name = "between words", .safe = "ab cd ef gh ij", .width = 5, .height = 2, .page = 6},
        {.name = "nothing", .safe = "", .width = 3, .height = 2, .page = 0},
        {.name = "one line pane", .safe = "ab\ncd", .width = 5, .height = 1, .page = 1},
    };
    for (const PageCase &c : cases) {
        EXPECT_EQ(measurePage(c.safe, c.width, c.height, true), c.page) << c.name;
    }
}

} // namespace
