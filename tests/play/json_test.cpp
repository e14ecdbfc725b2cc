// Script text is bytes; the JSON strings made of it must be valid JSON and
// keep every character that is well-formed UTF-8.
#include "play/json.hpp"

#include <gtest/gtest.h>

namespace {

struct QuoteCase {
    const char *what;
    std::string bytes;
    std::string json;
};

TEST(QuoteJson, keepsCharactersAndEscapesTheRest) {
    const QuoteCase cases[] = {
        {"empty", "", R"("")"},
        {"plain text and per cent", " Hall %d%s", R"(" Hall %d%s")"},
        {"quote and backslash", "say \"a\\b\"", R"("say \"a\\b\"")"},
        {"short escapes", "\n\t\r\b\f", R"("\n\t\r\b\f")"},
        {"other controls and DEL", "\x01\x1b[2J\x1f\x7f", R"("\u0001\u001b[2J\u001f\u007f")"},
        {"two-byte character", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"first two-byte character", "\xc2\x80", "\"\xc2\x80\""},
        {"last three-byte character", "\xef\xbf\xbf", "\"\xef\xbf\xbf\""},
        {"four-byte character", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
        {"last code point", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},
        {"Latin-1 byte", "caf\xe9!", R"("caf\u00e9!")"},
        {"lone continuation", "\x80", R"("\u0080")"},
        {"overlong two bytes", "\xc0\xaf", R"("\u00c0\u00af")"},
        {"overlong three bytes", "\xe0\x80\xaf", R"("\u00e0\u0080\u00af")"},
        {"overlong four bytes", "\xf0\x8f\xbf\xbf", R"("\u00f0\u008f\u00bf\u00bf")"},
        {"surrogate", "\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},
        {"past the last code point", "\xf4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"},
        {"lead byte never used", "\xf5\x80\x80\x80", R"("\u00f5\u0080\u0080\u0080")"},
        {"cut off at the end", "a\xe2\x82", R"("a\u00e2\u0082")"},
        {"cut off by a letter", "\xe2\x82x", R"("\u00e2\u0082x")"},
        {"cut off by a character", "\xe2\xc3\xa9", "\"\\u00e2\xc3\xa9\""},
        {"bytes at the top", "\xfe\xff", R"("\u00fe\u00ff")"},
    };
    for (const QuoteCase &c : cases) {
        EXPECT_EQ(quoteJson(c.bytes), c.json) << c.what;
    }
}

} // namespace
