// The save file's one writer and one reader: every point written reads back
// the same, bytes of any kind included, and text that is no save of this
// version is refused with a reason.
#include "core/resume.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <string_view>

namespace {

// The reader's answer, with its words when the text is no save.
::testing::AssertionResult reads(std::string_view text, ResumePoint &point) {
    std::string why;
    if (readResumePoint(text, point, why)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no save: " << why;
}

// Fills the fields with values that are hard to carry through text: quotes, a backslash, control
// bytes, bytes that are not valid UTF-8, line breaks and both ends of int. The refusal cases below
// search for the written form of these values, so a change here has to be matched there.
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
    // Held from 0 but written from 1, so these appear in the file as [1,3], and the highlight of 2
    // below appears as 3.
    point.choices = {0, 2};
    point.history = {1, 0, 0, 2};
    point.highlight = 2;
    return point;
}

// Compares field by field without stopping, so one run reports each field that differs. A field
// added to ResumePoint needs a line here, or its loss in the file would go unnoticed.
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
        ASSERT_TRUE(reads(text, read)) << text;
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
        EXPECT_FALSE(reads(c.text, point)) << c.what;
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
        EXPECT_TRUE(reads(c.text, point)) << c.what;
        EXPECT_EQ(point.highlight, c.highlight) << c.what;
    }
}

// Every byte string comes back as it was: a C1 character (U+0085, as
// UTF-8) and the lone byte of the same value are two things, and so are a
// character written as it is and the bytes a writer of escapes would make.
TEST(ResumeFile, everyByteStringReadsBackAsWritten) {
    const std::string strings[] = {
        "k\xc2\x85"
        "ey", // the C1 character U+0085
        "k\x85"
        "ey",                       // the byte 0x85 alone
        "\xc2\x9f\xc2\xa0\xc3\xa9", // U+009F, U+00A0, U+00E9
        "\xe9\xe0",                 // Latin-1 bytes
        "\xed\xb2\x85",             // a surrogate written as UTF-8: no character
        "\xf0\x9f\x98\x80",         // beyond the first plane
        "\\u0085 \\udc85",          // the escapes' own spelling, as text
        std::string("nul\0byte", 8),
        "\x01\x1f\x7f\"\\/\t\r\n",
        "\xc2", // a character cut short
    };
    for (const std::string &text : strings) {
        ResumePoint point = oddPoint();
        point.player_name = text;
        point.map = text;
        point.variables = {{text, 1}};
        point.name_line = text;
        point.pane_text = text;
        point.digest = text;
        const std::string written = writeResumePoint(point);
        for (unsigned char c : written) {
            // Nothing a terminal that shows the file acts on.
            EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7f)) << written;
        }
        ResumePoint read;
        ASSERT_TRUE(reads(written, read)) << written;
        EXPECT_EQ(read, point) << written;
    }
}

// Saves written before this version took \u00XX for the byte XX; they read
// as they were meant.
TEST(ResumeFile, aSaveOfTheFirstVersionKeepsItsBytes) {
    std::string text = writeResumePoint(oddPoint());
    text.replace(text.find("\"kem-save\":2"), 12, "\"kem-save\":1");
    text.replace(text.find("\"map\":"), 6, "\"map\":\"d\\u00e9j\\u00e0\",\"old\":");
    text.replace(text.find(",\"old\":"), text.find(",\n\"variables\"") - text.find(",\"old\":"),
                 "");
    ResumePoint read;
    ASSERT_TRUE(reads(text, read)) << text;
    EXPECT_EQ(read.map, "d\xe9j\xe0");
}

// A save is its whole point, then records of what changed: read, it is the
// point the last record makes; a last record cut short as it was written
// is no part of it, and a record that asks what cannot be is refused.
TEST(ResumeFile, recordsTakeTheWholePointOnAndACutLastOneIsDropped) {
    const ResumePoint first = oddPoint();
    ResumePoint later = first;
    later.history = {1, 0};     // two choices taken back,
    later.history.push_back(4); // and another made in a new run
    later.choices = {4};
    later.map = "next";
    later.variables = {{"gold", 3}};
    later.pane = Pane::desc;
    later.pane_text = "Later.\n";
    later.key_count = 999;
    later.highlight = 0;
    later.player_name = "Ann";
    ResumePoint moved = later;
    moved.highlight = 5;
    const std::string whole = writeResumePoint(first);
    const std::string to_later =
        writeSaveRecord(first, first.history.size(), later, later.history, 2, true);
    const std::string to_moved =
        writeSaveRecord(later, later.history.size(), moved, moved.history, 3, false);
    EXPECT_EQ(to_moved, "{\"drop\":0,\"add\":[],\"choices\":1,\"highlight\":6}\n");
    struct Case {
        const char *what;
        std::string text;
        const ResumePoint *expected; // null: refused
    };
    const Case cases[] = {
        {"the whole point alone", whole, &first},
        {"one record", whole + to_later, &later},
        {"two records", whole + to_later + to_moved, &moved},
        {"the last cut short", whole + to_later + to_moved.substr(0, to_moved.size() - 1), &later},
        {"the last cut at its start", whole + to_later + "{\"dr", &later},
        {"a cut record followed by another", whole + to_later.substr(0, 20) + "\n" + to_moved,
         nullptr},
        {"a record that drops more than was made",
         whole + "{\"drop\":5,\"add\":[],\"choices\":0}\n", nullptr},
        {"a record with more choices than history",
         whole + "{\"drop\":0,\"add\":[],\"choices\":5}\n", nullptr},
        {"a record that gives part of a run",
         whole + "{\"drop\":0,\"add\":[],\"choices\":0,\"map\":\"x\"}\n", nullptr},
        {"a record without its history", whole + "{\"highlight\":2}\n", nullptr},
        {"a whole point as a record", whole + whole, nullptr},
    };
    for (const Case &c : cases) {
        ResumePoint read;
        if (c.expected == nullptr) {
            EXPECT_FALSE(reads(c.text, read)) << c.what;
        } else {
            ASSERT_TRUE(reads(c.text, read)) << c.what;
            EXPECT_EQ(read, *c.expected) << c.what;
        }
    }
}

// The label of each choice goes with it, whole and in records; a file
// without them, or with labels that are not those of its history, reads as
// choices known by number alone.
TEST(ResumeFile, labelsGoWithTheirChoices) {
    ResumePoint first = oddPoint();
    first.labels = {" North", "\xe9 odd \"bytes\"", "", " Back"};
    ResumePoint later = first;
    later.history = {1, 0, 7};
    later.labels = {" North", "\xe9 odd \"bytes\"", " Lamp"};
    later.choices = {7};
    ResumePoint unlabelled = first;
    unlabelled.labels.clear();
    const std::string whole = writeResumePoint(first);
    const std::string record =
        writeSaveRecord(first, first.history.size(), later, later.history, 2, false, &later.labels);
    const std::string bare_record =
        writeSaveRecord(first, first.history.size(), later, later.history, 2, false);
    std::string wrong_count = whole;
    wrong_count.replace(wrong_count.find(",\n\"labels\":["), 12, ",\n\"labels\":[\"x\",");
    ResumePoint later_unlabelled = later;
    later_unlabelled.labels = {" North", "\xe9 odd \"bytes\"", ""};
    struct Case {
        const char *what;
        std::string text;
        ResumePoint expected;
    };
    const Case cases[] = {
        {"whole", whole, first},
        {"whole without labels", writeResumePoint(unlabelled), unlabelled},
        {"labels of another count", wrong_count, unlabelled},
        {"a record with labels", whole + record, later},
        {"a record without them", whole + bare_record, later_unlabelled},
    };
    for (const Case &c : cases) {
        ResumePoint read;
        ASSERT_TRUE(reads(c.text, read)) << c.what << "\n" << c.text;
        EXPECT_EQ(read, c.expected) << c.what;
    }
    ResumePoint read;
    EXPECT_FALSE(reads(whole + "{\"drop\":0,\"add\":[2],\"choices\":0,\"labels\":[]}\n", read));
}
