// Script text is bytes; the JSON strings made of it must be valid JSON and
// keep every character that is well-formed UTF-8.
#include "core/json.hpp"

#include <gtest/gtest.h>

namespace {

struct QuoteCase {
    const char *what;
    std::string bytes;
    std::string json;
};

TEST(QuoteJson, keepsCharactersAndEscapesTheRest) {
    const QuoteCase cases[] = {
        {.what = "empty", .bytes = "", .json = R"("")"},
        {.what = "plain text and per cent", .bytes = " Hall %d%s", .json = R"(" Hall %d%s")"},
        {.what = "quote and backslash", .bytes = "say \"a\\b\"", .json = R"("say \"a\\b\"")"},
        {.what = "short escapes", .bytes = "\n\t\r\b\f", .json = R"("\n\t\r\b\f")"},
        {.what = "other controls and DEL",
         .bytes = "\x01\x1b[2J\x1f\x7f",
         .json = R"("\u0001\u001b[2J\u001f\u007f")"},
        {.what = "two-byte character", .bytes = "caf\xc3\xa9", .json = "\"caf\xc3\xa9\""},
        {.what = "C1 controls as characters",
         .bytes = "\xc2\x80\xc2\x9b",
         .json = R"("\u0080\u009b")"},
        {.what = "first two-byte character past them", .bytes = "\xc2\xa0", .json = "\"\xc2\xa0\""},
        {.what = "last three-byte character", .bytes = "\xef\xbf\xbf", .json = "\"\xef\xbf\xbf\""},
        {.what = "four-byte character",
         .bytes = "\xf0\x9f\x98\x80",
         .json = "\"\xf0\x9f\x98\x80\""},
        {.what = "last code point", .bytes = "\xf4\x8f\xbf\xbf", .json = "\"\xf4\x8f\xbf\xbf\""},
        {.what = "Latin-1 byte", .bytes = "caf\xe9!", .json = R"("caf\u00e9!")"},
        {.what = "lone continuation", .bytes = "\x80", .json = R"("\u0080")"},
        {.what = "overlong two bytes", .bytes = "\xc0\xaf", .json = R"("\u00c0\u00af")"},
        {.what = "overlong three bytes",
         .bytes = "\xe0\x80\xaf",
         .json = R"("\u00e0\u0080\u00af")"},
        {.what = "overlong four bytes",
         .bytes = "\xf0\x8f\xbf\xbf",
         .json = R"("\u00f0\u008f\u00bf\u00bf")"},
        {.what = "surrogate", .bytes = "\xed\xa0\x80", .json = R"("\u00ed\u00a0\u0080")"},
        {.what = "past the last code point",
         .bytes = "\xf4\x90\x80\x80",
         .json = R"("\u00f4\u0090\u0080\u0080")"},
        {.what = "lead byte never used",
         .bytes = "\xf5\x80\x80\x80",
         .json = R"("\u00f5\u0080\u0080\u0080")"},
        {.what = "cut off at the end", .bytes = "a\xe2\x82", .json = R"("a\u00e2\u0082")"},
        {.what = "cut off by a letter", .bytes = "\xe2\x82x", .json = R"("\u00e2\u0082x")"},
        {.what = "cut off by a character", .bytes = "\xe2\xc3\xa9", .json = "\"\\u00e2\xc3\xa9\""},
        {.what = "bytes at the top", .bytes = "\xfe\xff", .json = R"("\u00fe\u00ff")"},
    };
    for (const QuoteCase &c : cases) {
        // The label is printed on a failure because the bytes alone would be hard to tell apart
        // there.
        EXPECT_EQ(quoteJson(c.bytes), c.json) << c.what;
    }
}

} // namespace
