// The save file's one writer and one reader: every point written reads back
// the same, bytes of any kind included, and text that is no save of this
// version is refused with a reason.
#include "core/resume.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

ResumePoint oddPoint() {
    ResumePoint point;
    point.player_name = "Zo\xc3\xab \"the\" \\ \xe9\x01";
    point.digest = "0123456789abcdef";
    point.map = "caves/d\xe9j\xe0";
    point.variables = {{"a\tb", INT_MIN}, {"gold", INT_MAX}, {"\xff", 0}};
    point.has_name = true;
    point.name_line = " Hall\r\x7f\xe2\x82\xac";
    point.pane = Pane::message;
    point.pane_text = "line one\nline two\n";
    point.desc_count = -5;
    point.key_count = 123456789;
    point.choices = {0, 2};
    point.history = {1, 0, 0, 2};
    point.highlight = 2;
    return point;
}

void expectSame(const ResumePoint &a, const ResumePoint &b) {
    EXPECT_EQ(a.player_name, b.player_name);
    EXPECT_EQ(a.digest, b.digest);
    EXPECT_EQ(a.map, b.map);
    EXPECT_EQ(a.variables, b.variables);
    EXPECT_EQ(a.has_name, b.has_name);
    EXPECT_EQ(a.name_line, b.name_line);
    EXPECT_EQ(a.pane, b.pane);
    EXPECT_EQ(a.pane_text, b.pane_text);
    EXPECT_EQ(a.desc_count, b.desc_count);
    EXPECT_EQ(a.key_count, b.key_count);
    EXPECT_EQ(a.choices, b.choices);
    EXPECT_EQ(a.history, b.history);
    EXPECT_EQ(a.highlight, b.highlight);
}

} // namespace

TEST(ResumeFile, everyPointReadsBackAsWritten) {
    ResumePoint fresh;
    fresh.pane = Pane::greeting;
    fresh.pane_text = "Welcome, !\n";
    for (const ResumePoint &point : {oddPoint(), fresh}) {
        std::string text = writeResumePoint(point);
        ResumePoint read;
        ASSERT_EQ(readResumePoint(text, read), "") << text;
        expectSame(read, point);
    }
}

TEST(ResumeFile, textThatIsNoSaveIsRefusedWithAReason) {
    const std::string good = writeResumePoint(oddPoint());
    auto replaced = [&good](const std::string &from, const std::string &to) {
        std::string text = good;
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    struct Case {
        const char *what;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"not an object", "[1,2]"},
        {"cut short", good.substr(0, good.size() - 3)},
        {"text after", good + "x"},
        {"another version", replaced("\"kem-save\":2", "\"kem-save\":3")},
        {"a field missing", replaced("\"pacing\":-5,\n", "")},
        {"a field twice", replaced("\"pacing\":-5,", "\"pacing\":-5,\"pacing\":1,")},
        {"an unknown field", replaced("\"pacing\":-5,", "\"pacing\":-5,\"speed\":1,")},
        {"a choice of 0", replaced("\"choices\":[1,3]", "\"choices\":[0,3]")},
        {"more choices than history", replaced("\"choices\":[1,3]", "\"choices\":[1,1,1,1,1]")},
        {"a variable past int", replaced("2147483647", "2147483648")},
        {"a huge number", replaced("\"keys\":123456789", "\"keys\":99999999999999999999999")},
        {"a number that would wrap",
         replaced("\"keys\":123456789", "\"keys\":18446744073709551617")},
        {"a bad escape", replaced("\\\"the\\\"", "\\q")},
        {"an unknown pane", replaced("\"message\"", "\"window\"")},
        {"a string cut at an escape", "{\"kem-save\":1,\"player\":\"\\u00"},
        {"a highlight of 0", replaced("\"highlight\":3", "\"highlight\":0")},
        {"a highlight below 0", replaced("\"highlight\":3", "\"highlight\":-1")},
    };
    for (const Case &c : cases) {
        ResumePoint point;
        EXPECT_NE(readResumePoint(c.text, point), "") << c.what;
    }
}

// A highlight the reader cannot place in its menu is read as it is: the
// menu, known only once the game is back, clamps it to its last option.
TEST(ResumeFile, aHighlightIsOptionalAndReadPastAnyMenu) {
    const std::string good = writeResumePoint(oddPoint());
    const std::string field = ",\n\"highlight\":3";
    const size_t at = good.find(field);
    ASSERT_NE(at, std::string::npos) << good;
    struct Case {
        const char *what;
        std::string text;
        int highlight;
    };
    const Case cases[] = {
        {"a file written before the field", good.substr(0, at) + "}\n", 0},
        {"past any menu",
         std::string(good).replace(at, field.size(), ",\n\"highlight\":2147483647"), INT_MAX - 1},
    };
    for (const Case &c : cases) {
        ResumePoint point;
        EXPECT_EQ(readResumePoint(c.text, point), "") << c.what;
        EXPECT_EQ(point.highlight, c.highlight) << c.what;
    }
}
