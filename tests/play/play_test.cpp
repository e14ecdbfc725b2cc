// kem-play as its users meet it: small games played through the real binary,
// checked line by line.
#include "core/json.hpp"
#include "core/text.hpp"
#include "play_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// JSON text of plain ASCII, for the expected lines; the program's own
// quoting of other bytes is checked against literal lines.
std::string quote(std::string_view text) {
    // Escapes newline, double quote and backslash and copies the rest as it is, so a text with a
    // tab, another control or a non-ASCII byte has to be written out as a literal line instead.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\n') {
            quoted += "\\n";
        } else if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// The greeting for an empty name, which is what a run without a terminal and without --name gets.
// It stands before hall_won because globals of one file are initialised from top to bottom, and
// hall_won copies it.
const std::string greeting = R"({"event":"greeting","text":"Welcome, !\n"})";
const std::string wait = R"({"event":"continue"})";

// The text keeps the blank that follows the command in the script: ".name Hall" is expected as "
// Hall". The same holds for labels and for one-line descriptions.
std::string name(std::string_view text) {
    return R"({"event":"name","text":)" + quote(text) + "}";
}

// A description opened by a bare ".desc" begins with a newline, as in "\nA dark hall.\n", while
// ".desc Cold." begins with a blank, as in " Cold.\n".
std::string desc(std::string_view text) {
    return R"({"event":"desc","text":)" + quote(text) + "}";
}

// The comma goes in front of each label but the first, so {" North", " Wait"} gives [" North","
// Wait"] and an empty list gives [].
std::string menu(const std::vector<std::string> &labels) {
    std::string line = R"({"event":"menu","labels":[)";
    for (size_t i = 0; i < labels.size(); i++) {
        line += (i > 0 ? "," : "") + quote(labels[i]);
    }
    return line + "]}";
}

// Options are counted from 1 in the order of the menu event, so with the labels " North" and "
// Wait" the number 2 means " Wait".
std::string choice(int number) {
    return R"({"event":"choice","number":)" + std::to_string(number) + "}";
}

std::string message(std::string_view text) {
    return R"({"event":"message","text":)" + quote(text) + "}";
}

// The reason goes in without escaping, so pass plain words such as "win". The map goes through
// quote, and it is empty when the game stops before its first map, as with --max-steps 0.
std::string end(std::string_view reason, std::string_view map) {
    return R"({"event":"end","reason":")" + std::string(reason) + R"(","map":)" + quote(map) + "}";
}

// Defined after message and before hall_won, which copies it while the globals are being
// initialised.
const std::string victory = message("Congratulations, victory is yours!");
const std::string death =
    message("It seems you've kicked the bucket in some manner or another - good luck next time!");

// Unlike the victory message this text ends in a newline, which quote turns into the two
// characters \n of the JSON line.
std::string missing(std::string_view map) {
    return message("Could not load game/" + std::string(map) + ".kem, press a key to quit :S\n");
}

// A map that comes to its end without a jump or an ending runs again from its top. Choosing Wait
// therefore brings the name, the description and the menu of "start" a second time, while North
// leaves for a map that wins.
const std::vector<Map> hall_game = {
    {"start", ".name Hall\n"
              ".desc\n"
              "A dark hall.\n"
              ".dend\n"
              ".list\n"
              ".opt North\n"
              ".go north\n"
              ".tpo\n"
              ".opt Wait\n"
              ".desc\n"
              "You wait.\n"
              ".dend\n"
              ".tpo\n"
              ".lend\n"},
    {"north", ".name North\n"
              ".desc Cold.\n"
              ".dend\n"
              ".win\n"},
};

// The hall game with the choices 2 and 1, up to its victory.
const std::vector<std::string> hall_won = {
    greeting,
    wait,
    name(" Hall"),
    desc("\nA dark hall.\n"),
    menu({" North", " Wait"}),
    choice(2),
    desc("\nYou wait.\n"),
    name(" Hall"),
    desc("\nA dark hall.\n"),
    menu({" North", " Wait"}),
    choice(1),
    wait,
    name(" North"),
    desc(" Cold.\n"),
    wait,
    victory,
    wait,
    end("win", "north"),
};

// Plays maps written into a folder of the test's own, run from there.
PlayResult play(const std::vector<Map> &maps, const std::string &choices,
                std::vector<std::string> args = {"--json"}) {
    // Declared in the same scope as the run, so the folder object outlives the call to runPlay
    // that needs the maps in it. The result is returned by value and doesn't depend on the folder.
    TempDir folder;
    writeGame(folder.path, maps);
    PlayOptions options;
    options.args = std::move(args);
    options.cwd = folder.path;
    options.input = choices;
    return runPlay(options);
}

// Differs from play in running with a terminal, where each continue takes a Return. The typed text
// has to hold those Returns besides the choices. The arguments have no default, so a caller that
// wants JSON lines passes --json itself.
PlayResult playOnTerminal(const std::vector<Map> &maps, const std::string &typed,
                          std::vector<std::string> args) {
    TempDir folder;
    writeGame(folder.path, maps);
    PlayOptions options;
    options.args = std::move(args);
    options.cwd = folder.path;
    options.input = typed;
    options.terminal = true;
    return runPlay(options);
}

// Works on a copy, so a shared constant such as hall_won stays whole. The count must not exceed
// the number of lines, because the unsigned subtraction would wrap and resize would throw.
std::vector<std::string> without(std::vector<std::string> lines, size_t count) {
    lines.resize(lines.size() - count);
    return lines;
}

// A strict reader of one JSON value, independent of the program's quoting:
// strings must be well-formed UTF-8 without raw controls.
struct JsonReader {
    // A view, so the line must outlive the reader.
    std::string_view text;
    // Index of the next unread byte. It moves only over bytes already seen to be there and so
    // stays within text.size(), which take relies on, since substr throws beyond that. After a
    // failed read it stays where the reading stopped, so a reader serves for one pass.
    size_t pos = 0;

    bool atEnd() const {
        return pos >= text.size();
    }
    // Gives 0 at the end, which lets callers compare without checking first, as 0 is no digit,
    // quote, bracket or continuation byte. The result is unsigned so that bytes from 0x80 up
    // compare as large numbers and may be passed to isdigit and isxdigit.
    unsigned char peek() const {
        return atEnd() ? 0 : static_cast<unsigned char>(text[pos]);
    }
    void skipSpace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n')) {
            pos += 1;
        }
    }
    // Moves only on a full match, so callers can try one word after another from the same place,
    // as readValue does with true, false and null. Near the end substr gives a shorter piece,
    // which then differs from the word.
    bool take(std::string_view word) {
        if (text.substr(pos, word.size()) != word) {
            return false;
        }
        pos += word.size();
        return true;
    }
    bool readUtf8() {
        unsigned char lead = peek();
        // The lead byte tells how many continuation bytes follow: 0xc3 one, 0xe6 two, 0xf0 three.
        // A byte from 0x80 to 0xbf can't start a character and gives -1, and leads above 0xf4
        // would encode values beyond Unicode.
        int more = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : -1;
        if (more < 0 || lead > 0xf4) {
            return false;
        }
        // The shifted mask keeps the value bits of the lead: 0x1f for one more byte, 0x0f for two,
        // 0x07 for three. For c3 a9 that leaves 3, and the loop makes it 3 << 6 | 0x29 = 0xe9.
        unsigned long code = lead & (0x3fu >> more);
        pos += 1;
        for (int i = 0; i < more; i++) {
            // Also catches a character cut off by the end of the text, where peek gives 0.
            if ((peek() & 0xc0) != 0x80) {
                return false;
            }
            code = code << 6 | (peek() & 0x3fu);
            pos += 1;
        }
        // The least value that needs each length, indexed by the number of continuation bytes. It
        // refuses overlong forms: c0 af decodes to 0x2f, which is below 0x80. The return line also
        // refuses surrogates, such as ed a0 80, which decodes to 0xd800.
        const unsigned long least[] = {0, 0x80, 0x800, 0x10000};
        return code >= least[more] && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    }
    // Starts at the opening quote and on success leaves pos just after the closing one. Nothing is
    // decoded, since the tests need to know only whether the text is valid.
    bool readString() {
        if (!take("\"")) {
            return false;
        }
        while (!atEnd()) {
            unsigned char c = peek();
            if (c == '"') {
                pos += 1;
                return true;
            }
            // JSON wants these bytes escaped, so a raw escape byte 0x1b or a real newline inside a
            // string makes the line invalid.
            if (c < 0x20) {
                return false;
            }
            if (c == '\\') {
                pos += 1;
                if (take("u")) {
                    for (int i = 0; i < 4; i++) {
                        if (!isxdigit(peek())) {
                            return false;
                        }
                        pos += 1;
                    }
                } else if (std::string_view("\"\\/bfnrt").find(static_cast<char>(peek())) !=
                               std::string_view::npos &&
                           !atEnd()) {
                    pos += 1;
                } else {
                    return false;
                }
            } else if (c >= 0x80) {
                if (!readUtf8()) {
                    return false;
                }
            } else {
                pos += 1;
            }
        }
        // The text ran out before a closing quote.
        return false;
    }
    bool readNumber() {
        // The sign is optional, so the result is ignored. A minus with no digit after it still
        // fails below.
        take("-");
        // A leading zero stands alone. Of 01 only the 0 is read and the number counts as complete.
        // The 1 left over then makes readItems fail, as it is neither a comma nor the closing
        // bracket.
        if (take("0")) {
        } else if (isdigit(peek()) != 0) {
            while (isdigit(peek()) != 0) {
                pos += 1;
            }
        } else {
            return false;
        }
        // A point needs a digit after it, and so does an exponent below, with or without its sign:
        // 2.5e3 is read whole, while "2." and "2e+" are refused.
        if (take(".")) {
            if (isdigit(peek()) == 0) {
                return false;
            }
            while (isdigit(peek()) != 0) {
                pos += 1;
            }
        }
        if (peek() == 'e' || peek() == 'E') {
            pos += 1;
            if (peek() == '+' || peek() == '-') {
                pos += 1;
            }
            if (isdigit(peek()) == 0) {
                return false;
            }
            while (isdigit(peek()) != 0) {
                pos += 1;
            }
        }
        return true;
    }
    // Called with pos just after the opening bracket, reads up to and including the closing one.
    // For an object keyed is true and each value needs a string and a colon before it. It calls
    // readValue, which calls it again for a nested array or object.
    bool readItems(char close, bool keyed) {
        skipSpace();
        // An empty array or object may close here. After a comma a value or key has to follow, so
        // a trailing comma as in [1,] fails.
        if (take(std::string_view(&close, 1))) {
            return true;
        }
        for (;;) {
            skipSpace();
            if (keyed) {
                if (!readString()) {
                    return false;
                }
                skipSpace();
                if (!take(":")) {
                    return false;
                }
            }
            if (!readValue()) {
                return false;
            }
            skipSpace();
            if (take(std::string_view(&close, 1))) {
                return true;
            }
            if (!take(",")) {
                return false;
            }
        }
    }
    // The first byte decides the kind of value. At the end of the text peek gives 0, which falls
    // to the default and fails in readNumber.
    bool readValue() {
        skipSpace();
        switch (peek()) {
        case '{':
            pos += 1;
            return readItems('}', true);
        case '[':
            pos += 1;
            return readItems(']', false);
        case '"':
            return readString();
        default:
            return take("true") || take("false") || take("null") || readNumber();
        }
    }
};

// An object alone counts, since every event of kem-play is one, so "[]" is refused although it is
// valid JSON. Only blanks may follow the object: the x in {"a":1}x leaves the reader short of the
// end.
bool isJsonObjectLine(std::string_view line) {
    JsonReader reader{line};
    reader.skipSpace();
    if (reader.peek() != '{' || !reader.readValue()) {
        return false;
    }
    reader.skipSpace();
    return reader.atEnd();
}

// The reader is tested first on its own, because the odd bytes test trusts its verdict on the
// program's output.
TEST(JsonReader, tellsValidLinesFromInvalidOnes) {
    EXPECT_TRUE(isJsonObjectLine(R"({"a":[1,-2.5e3,"\u00e9\n"],"b":{},"c":null})"));
    EXPECT_TRUE(isJsonObjectLine("{\"a\":\"caf\xc3\xa9\"}"));
    const char *invalid[] = {
        "",
        "[]",
        "{\"a\":1",
        "{\"a\":\"\x1b\"}",
        "{\"a\":\"caf\xe9\"}",
        "{\"a\":\"\xed\xa0\x80\"}",
        "{\"a\":\"\xc0\xaf\"}",
        "{\"a\":\"\\x\"}",
        "{\"a\":01}",
        "{\"a\":1}x",
        "{\"a\":\"\\u12\"}",
    };
    for (const char *line : invalid) {
        EXPECT_FALSE(isJsonObjectLine(line)) << line;
    }
}

struct GameCase {
    const char *what;
    std::vector<Map> maps;
    std::string choices;            // kem-play reads, one choice a line
    std::vector<std::string> lines; // printed, one event each
    // The exit status. Across these tests 0 is a game that came to its own end, a missing map
    // included, 2 is bad usage or a bad choice, 3 is choices running out at a menu, and 4 is a
    // stuck map or the step limit.
    int status;
};

// Compares the whole output, so an extra, absent or reordered event fails as well as a wrong one.
// The last case answers two menus, is shown a third, and ends there with status 3 for want of a
// choice, not with 4 for a stuck map.
TEST(PlayJson, showsEachGameEventByEvent) {
    const GameCase cases[] = {
        {.what = "a menu, a jump and a victory",
         .maps = hall_game,
         .choices = "2\n1\n",
         .lines = hall_won,
         .status = 0},
        {.what = "a jump to a missing map",
         .maps = {{"start", ".go nowhere\n"}},
         .choices = "",
         .lines = {greeting, wait, wait, missing("nowhere"), wait, end("missing", "nowhere")},
         .status = 0},
        {.what = "a map that waits only for its menu is not stuck",
         .maps = {{"start", ".list\n.opt Again\n.tpo\n.lend\n"}},
         .choices = "1\n1\n",
         .lines = {greeting, wait, menu({" Again"}), choice(1), menu({" Again"}), choice(1),
                   menu({" Again"}), end("input", "start")},
         .status = 3},
    };
    for (const GameCase &c : cases) {
        SCOPED_TRACE(c.what);
        PlayResult result = play(c.maps, c.choices);
        EXPECT_EQ(splitLines(result.out), c.lines);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, "");
    }
}

// A map that runs round without waiting for a key would go on for ever, so the program has to
// notice it, tell of it in a message and end with status 4. The toggled variable shows that a map
// whose state changes from run to run is noticed too.
TEST(PlayJson, stuckMapEndsTheGameWithoutTerminal) {
    struct StuckCase {
        const char *what;
        std::string map;
        std::vector<std::string> before; // printed before the message and the end
    };
    const StuckCase cases[] = {
        {.what = "an empty map", .map = "", .before = {greeting, wait}},
        {.what = "a map that toggles a variable",
         .map = ".if x\n.set x 0\n.else\n.set x 1\n.fi\n",
         .before = {greeting, wait}},
        // Without a terminal a continue is no key, so descriptions alone never wait.
        {.what = "a map of one description",
         .map = ".desc Rain.\n.dend\n",
         .before = {greeting, wait, desc(" Rain.\n"), wait, desc(" Rain.\n")}},
    };
    for (const StuckCase &c : cases) {
        SCOPED_TRACE(c.what);
        PlayResult result = play({{"start", c.map}}, "");
        std::vector<std::string> lines = splitLines(result.out);
        // Has to stop the test on failure, since the lines below step back two places from the
        // end.
        ASSERT_EQ(lines.size(), c.before.size() + 2);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 2), c.before);
        // With the position 0, rfind looks only at the start, so the comparison with 0 means
        // "begins with". The rest of the message is left open here.
        EXPECT_EQ(lines[lines.size() - 2].rfind(
                      R"({"event":"message","text":"game/start.kem never waits for a key)", 0),
                  0u)
            << lines[lines.size() - 2];
        EXPECT_EQ(lines.back(), end("stuck", "start"));
        EXPECT_EQ(result.status, 4);
    }
}

// All the files spell the choices 2 and 1 and must play the same game: with comments, blank lines,
// CRLF endings, blanks around the number, no final newline or leading zeros. The 3 in the last
// file is outside the menu and would be an error if it were read, but the victory comes first.
TEST(PlayChoices, skipsCommentsBlankLinesAndBlanks) {
    const char *files[] = {
        "2\n1\n",
        "# The hall: wait first\n\n2\n   # then north\n\n1\n",
        "2\r\n1\r\n",
        " 2 \n\t1\t\n",
        "2\n1",
        "02\n001\n",
        "2\n1\n3\n# left over once the game has ended\n",
    };
    for (const char *file : files) {
        SCOPED_TRACE(file);
        PlayResult result = play(hall_game, file);
        EXPECT_EQ(splitLines(result.out), hall_won);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
    }
}

// After the > the label is compared without the blanks around it, so ">Wait" and ">   Wait \t\r\n"
// both name the option whose label is printed as " Wait". Numbers and labels may be mixed in one
// file.
TEST(PlayChoices, aLineCanNameTheOptionByItsLabel) {
    const char *files[] = {
        "> Wait\n> North\n",
        ">Wait\n>North\n",
        ">   Wait \t\r\n> North  \n",
        "# numbers and labels mix\n2\n> North\n",
    };
    for (const char *file : files) {
        SCOPED_TRACE(file);
        PlayResult result = play(hall_game, file);
        EXPECT_EQ(splitLines(result.out), hall_won);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
    }
    // Two options alike: the label names the first.
    PlayResult twins = play({{"start", ".list\n.opt Same\n.win\n.tpo\n.opt Same\n.die\n.tpo\n"
                                       ".lend\n"}},
                            "> Same\n");
    // The first of the twins wins and the second dies, so the reason tells which one was taken.
    EXPECT_EQ(splitLines(twins.out).back(), end("win", "start"));
}

TEST(PlayChoices, aLabelNoOptionHasIsTheErrorOfABadNumber) {
    const std::pair<const char *, int> cases[] = {
        {"> Nowhere", 1},
        {"2\n\n> north", 3}, // labels are matched as written
        {">", 1},
        {"> North Wait", 1},
    };
    for (const auto &[file, line] : cases) {
        SCOPED_TRACE(file);
        PlayResult result = play(hall_game, std::string(file) + "\n");
        std::string last(file);
        // The error quotes just the line at fault, so the expected text is what follows the last
        // newline of the file: "> north" out of "2\n\n> north".
        last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "kem-play: choices line " + std::to_string(line) + ": \"" + last +
                                  "\" is not an option (1-2)\n");
        EXPECT_EQ(splitLines(result.out).back(), end("input", "start"));
    }
}

TEST(PlayChoices, anEndlessLineIsAnInputErrorNotAllMemory) {
    // Both are longer than the 65536 bytes allowed: 1 << 20 is 1048576 zero bytes with no newline
    // at all, and the other is a line of 70000 digits that does end. The error comes without a
    // line number or a quote of the line.
    const std::string endless[] = {std::string(1 << 20, '\0'), std::string(70000, '1') + "\n"};
    for (const std::string &file : endless) {
        PlayResult result = play(hall_game, file);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "kem-play: a line of input is longer than 65536 bytes\n");
        EXPECT_EQ(splitLines(result.out).back(), end("input", "start"));
    }
    // A long line within the bound is read whole, and names no option.
    PlayResult long_line = play(hall_game, "> " + std::string(60000, 'x') + "\n");
    // The line has 60002 bytes, so it goes through the ordinary matching and fails as a label no
    // option has, with the same status.
    EXPECT_EQ(long_line.status, 2);
}

// A number has to be plain digits within the range of the menu, so signs, a decimal point and two
// numbers on a line are refused. The 23 digits are more than 64 bits can hold and must not wrap
// round to a valid option.
TEST(PlayChoices, invalidLineEndsTheGameNamingIt) {
    struct BadCase {
        std::string file; // of choices
        int line;         // the error names
        // Blanks and the CR around the choice are gone, so "  7  \r\n" is quoted as "7". Controls
        // are shown with a caret: the escape byte comes out as ^[ and can't act on the user's
        // terminal.
        std::string text; // of that line, as the error quotes it
    };
    const BadCase cases[] = {
        {.file = "# first comment\n\n3\n", .line = 3, .text = "3"},
        {.file = "0\n", .line = 1, .text = "0"},
        {.file = "north\n", .line = 1, .text = "north"},
        {.file = "-1\n", .line = 1, .text = "-1"},
        {.file = "+1\n", .line = 1, .text = "+1"},
        {.file = "1.0\n", .line = 1, .text = "1.0"},
        {.file = "1 2\n", .line = 1, .text = "1 2"},
        {.file = "99999999999999999999999\n", .line = 1, .text = "99999999999999999999999"},
        {.file = "  7  \r\n", .line = 1, .text = "7"},
        {.file = "\x1b[2J\n", .line = 1, .text = "^[[2J"},
    };
    // A bad line leaves no choice event behind: the menu is followed at once by the end.
    const std::vector<std::string> first_menu = {greeting,
                                                 wait,
                                                 name(" Hall"),
                                                 desc("\nA dark hall.\n"),
                                                 menu({" North", " Wait"}),
                                                 end("input", "start")};
    for (const BadCase &c : cases) {
        SCOPED_TRACE(c.file);
        PlayResult result = play(hall_game, c.file);
        EXPECT_EQ(splitLines(result.out), first_menu);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "kem-play: choices line " + std::to_string(c.line) + ": \"" + c.text +
                                  "\" is not an option (1-2)\n");
    }

    // The range is that of the menu waiting, here the second one.
    PlayResult later = play(hall_game, "2\n# now\n4\n");
    EXPECT_EQ(later.status, 2);
    EXPECT_EQ(later.err, "kem-play: choices line 3: \"4\" is not an option (1-2)\n");
    EXPECT_EQ(splitLines(later.out).back(), end("input", "start"));
}

// The first two files run out at the first menu and "2\n" at the second. Both menus read the same,
// so one check of the last two lines serves for all three. Running out is no error of the file:
// nothing goes to standard error, and the status is 3, not 2.
TEST(PlayChoices, runningOutWhileMenuWaitsEndsTheGame) {
    const std::string files[] = {"", "# nothing but a comment\n\n", "2\n"};
    for (const std::string &file : files) {
        SCOPED_TRACE(file);
        PlayResult result = play(hall_game, file);
        std::vector<std::string> lines = splitLines(result.out);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], menu({" North", " Wait"}));
        EXPECT_EQ(lines.back(), end("input", "start"));
        EXPECT_EQ(result.status, 3);
        EXPECT_EQ(result.err, "");
    }
}

TEST(PlayLimits, maxStepsEndsTheGameAtTheWaitPastIt) {
    // The hall game waits six times: after the greeting, at two menus, after
    // the jump, and before and after the victory message.
    struct StepsCase {
        std::vector<std::string> args; // after --json
        std::vector<std::string> lines;
        int status;
    };
    // With five waits allowed the sixth is still printed as a continue, but the game stops there.
    // The output is thus that of the won game, victory message included, with another end line.
    std::vector<std::string> stopped_last = without(hall_won, 1);
    stopped_last.push_back(end("steps", "north"));
    // Six waits are just enough for the whole game. With 0 the greeting's wait is already past the
    // limit, no map has been entered, and the end event names an empty map. One case joins the
    // number with = to cover that spelling too.
    const StepsCase cases[] = {
        {.args = {"--max-steps", "6"}, .lines = hall_won, .status = 0},
        {.args = {"--max-steps", "5"}, .lines = stopped_last, .status = 4},
        {.args = {"--max-steps=1"},
         .lines = {greeting, wait, name(" Hall"), desc("\nA dark hall.\n"),
                   menu({" North", " Wait"}), end("steps", "start")},
         .status = 4},
        {.args = {"--max-steps", "0"}, .lines = {greeting, wait, end("steps", "")}, .status = 4},
    };
    for (const StepsCase &c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args = {"--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        PlayResult result = play(hall_game, "2\n1\n", args);
        EXPECT_EQ(splitLines(result.out), c.lines);
        EXPECT_EQ(result.status, c.status);
    }
}

// No option leaves the loop or prints anything, so the menu comes back after each choice and the
// game can't end by itself. After the greeting each wait is a menu, which makes the numbers of
// steps easy to count.
const std::vector<Map> three_ways = {
    {"start", ".list\n.loop\n.opt One\n.tpo\n.opt Two\n.tpo\n.opt Three\n.tpo\n.lend\n"},
};

TEST(PlayLimits, noGameRunsPastTheDefaultLimit) {
    // No --max-steps is given, so the limit that ends this game is the program's own.
    PlayResult result = play(three_ways, "", {"--json", "--random", "1"});
    std::vector<std::string> lines = splitLines(result.out);
    // Counts the lines that begin with the prefix, which picks out events of one kind whatever
    // fields follow.
    auto count = [&lines](const std::string &prefix) {
        return std::count_if(lines.begin(), lines.end(),
                             [&prefix](const std::string &l) { return l.rfind(prefix, 0) == 0; });
    };
    // 100000 waits: the greeting's and 99999 menus answered; the next menu
    // is shown and not answered.
    EXPECT_EQ(count(R"({"event":"menu")"), 100000);
    EXPECT_EQ(count(R"({"event":"choice")"), 99999);
    EXPECT_EQ(lines.back(), end("steps", "start"));
    EXPECT_EQ(result.status, 4);
}

TEST(PlayRandom, sameSeedPlaysTheSameGame) {
    std::vector<std::string> args = {"--json", "--random", "7", "--max-steps", "40"};
    PlayResult first = play(three_ways, "", args);
    // Lines on standard input are nobody's choices once the choosing is random.
    PlayResult second = play(three_ways, "north\n", args);
    // Compares the whole output, so two games that differ in a single choice fail.
    EXPECT_EQ(first.out, second.out);
    // Were standard input read, "north" would be refused as no option of the menu.
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(splitLines(first.out).back(), end("steps", "start"));
    EXPECT_EQ(first.status, 4);

    // Wait may be chosen several times on the way, but each choice of North ends in the victory,
    // so the check looks at the end and not at the lines between.
    PlayResult won = play(hall_game, "", {"--json", "--random", "7"});
    EXPECT_EQ(splitLines(won.out).back(), end("win", "north"));
    EXPECT_EQ(won.status, 0);
}

// Of 20 waits the first is the greeting's, which leaves 19 choices to a seed and 190 in all. The
// seeds are fixed, so the test gives the same result on every run.
TEST(PlayRandom, choosesEveryOptionAndNoneOutsideTheMenu) {
    std::set<std::string> chosen;
    for (int seed = 1; seed <= 10; seed++) {
        PlayResult result =
            play(three_ways, "", {"--json", "--random", std::to_string(seed), "--max-steps", "20"});
        for (const std::string &line : splitLines(result.out)) {
            if (line.rfind(R"({"event":"choice")", 0) == 0) {
                chosen.insert(line);
            }
        }
    }
    // Equality of the sets checks both sides at once: a missing option makes the set too small,
    // and a number such as 0 or 4 makes it too large.
    EXPECT_EQ(chosen, (std::set<std::string>{choice(1), choice(2), choice(3)}));
}

// Bytes no terminal should get raw and bytes that are no UTF-8, in every
// place script text reaches the output.
const std::vector<Map> odd_bytes_game = {
    {"start", ".name \x1b[31mRed\x1b[0m \"q\" \\ 100%d\n"
              ".desc\n"
              "caf\xe9 and caf\xc3\xa9, \xff\xfe, bell\x07, cr\r\n"
              ".dend\n"
              ".list\n"
              ".opt \xe2\x82 cut\ttab\n"
              ".go caf\xe9\n"
              ".tpo\n"
              ".lend\n"},
};

TEST(PlayJson, oddBytesGiveValidJsonKeepingTheirValues) {
    PlayResult result = play(odd_bytes_game, "1\n");
    std::vector<std::string> lines = splitLines(result.out);
    const std::vector<std::string> expected = {
        greeting,
        wait,
        R"({"event":"name","text":" \u001b[31mRed\u001b[0m \"q\" \\ 100%d"})",
        "{\"event\":\"desc\",\"text\":\"\\ncaf\\u00e9 and caf\xc3\xa9, \\u00ff\\u00fe, "
        "bell\\u0007, cr\\r\\n\"}",
        R"({"event":"menu","labels":[" \u00e2\u0082 cut\ttab"]})",
        choice(1),
        wait,
        R"({"event":"message","text":"Could not load game/caf\u00e9.kem, press a key to quit :S\n"})",
        wait,
        R"({"event":"end","reason":"missing","map":"caf\u00e9"})",
    };
    EXPECT_EQ(lines, expected);
    // The expected lines above are written by hand, so the independent reader also checks that
    // they are JSON.
    for (const std::string &line : lines) {
        EXPECT_TRUE(isJsonObjectLine(line)) << line;
    }
    EXPECT_EQ(result.status, 0);
}

TEST(PlayPlain, controlBytesReachNoTerminal) {
    PlayResult result = play(odd_bytes_game, "1\n", {});
    for (char c : result.out) {
        // Plain char may be signed, and then bytes from 0x80 up would be negative and fail the
        // test against 0x20. The test allows those bytes and forbids the controls, with 0x7f among
        // them, except for newline and tab.
        auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte == '\n' || byte == '\t' || (byte >= 0x20 && byte != 0x7f))
            << "byte " << static_cast<int>(byte);
    }
    // Controls come out in caret notation, the byte plus 0x40: 0x1b gives ^[ and, below, 0x07
    // gives ^G and the CR 0x0d gives ^M. The 100%d shows that script text isn't used as a format.
    EXPECT_NE(result.out.find("== ^[[31mRed^[[0m \"q\" \\ 100%d =="), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("bell^G, cr^M\n"), std::string::npos) << result.out;
}

// Plain output closes with the reason and the map. The map is left out when none has been entered,
// as with --max-steps 0. Running out of choices and a bad choice both print "input", and only the
// status, 3 or 2, tells them apart.
TEST(PlayPlain, lastLineTellsHowTheGameEnded) {
    struct EndCase {
        std::vector<Map> maps;
        std::string choices;
        std::vector<std::string> args;
        std::string last; // line printed
        int status;
    };
    const EndCase cases[] = {
        {.maps = hall_game,
         .choices = "2\n",
         .args = {},
         .last = "-- end: input, map start --",
         .status = 3},
        {.maps = hall_game,
         .choices = "5\n",
         .args = {},
         .last = "-- end: input, map start --",
         .status = 2},
        {.maps = hall_game,
         .choices = "",
         .args = {"--max-steps", "0"},
         .last = "-- end: steps --",
         .status = 4},
        {.maps = {{"start", ""}},
         .choices = "",
         .args = {},
         .last = "-- end: stuck, map start --",
         .status = 4},
        // Without a terminal a jump waits for nothing: the circle is stuck,
        // and it is the map that came round again that is named.
        {.maps = {{"start", ".go b\n"}, {"b", ".go start\n"}},
         .choices = "",
         .args = {},
         .last = "-- end: stuck, map start --",
         .status = 4},
        // A menu with every option hidden is passed over, and reads no choice.
        {.maps = {{"start", ".list\n.loop\n.if never\n.opt Hidden\n.tpo\n.fi\n.lend\n.win\n"}},
         .choices = "",
         .args = {},
         .last = "-- end: win, map start --",
         .status = 0},
        {.maps = {{"start", ".die\n"}},
         .choices = "",
         .args = {},
         .last = "-- end: die, map start --",
         .status = 0},
    };
    for (const EndCase &c : cases) {
        SCOPED_TRACE(c.last);
        PlayResult result = play(c.maps, c.choices, c.args);
        // back() on an empty string or vector is undefined, so the test has to stop here if
        // nothing was printed.
        ASSERT_FALSE(result.out.empty());
        EXPECT_EQ(splitLines(result.out).back(), c.last);
        EXPECT_EQ(result.out.back(), '\n');
        EXPECT_EQ(result.status, c.status);
    }
}

// One whole game in plain text, as a person or a screen reader gets it.
TEST(PlayPlain, wholeGameMatchesTheGoldenTranscript) {
    // The two 1s of the walk choose different options. Taking the lamp sets lamp to 1, so ".if
    // lamp=0" hides that option on the next round of the loop, and "Go out" moves up to number 1.
    // The lamp then decides between victory and death on the path. Changing this script or the
    // choices also changes the golden file.
    const std::vector<Map> maps = {
        {"start", "The lamplighter's hut; notes like this line are ignored.\n"
                  ".name Hut\n"
                  ".desc\n"
                  "\n"
                  "A small hut.\n"
                  "\n"
                  "A lamp hangs by the door.\n"
                  "\n"
                  ".dend\n"
                  ".desc   The wind rattles the shutters.\n"
                  ".dend\n"
                  ".list\n"
                  ".loop\n"
                  ".if lamp=0\n"
                  ".opt Take the lamp\n"
                  ".set lamp 1\n"
                  ".desc You take the lamp.\n"
                  ".dend\n"
                  ".tpo\n"
                  ".fi\n"
                  ".opt   Go out\t\n"
                  ".break\n"
                  ".tpo\n"
                  ".lend\n"
                  ".go path\n"},
        {"path", ".name Path\n"
                 ".if lamp\n"
                 ".desc\n"
                 "The lamp shows the way.\n"
                 "    Stones glint.\n"
                 ".dend\n"
                 ".win\n"
                 ".fi\n"
                 ".desc It is dark.\n"
                 ".dend\n"
                 ".die\n"},
    };
    TempDir folder;
    writeGame(folder.path + "/lamp", maps);
    writeFile(folder.path + "/walk.txt", "# take the lamp, then go out\n1\n1\n");
    PlayOptions options;
    // walk.txt is looked up from the folder the program is started in, not from the game folder
    // "lamp" that the last argument names.
    options.args = {"--name", "Ann", "--input", "walk.txt", "lamp"};
    options.cwd = folder.path;
    PlayResult result = runPlay(options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");

    const std::string golden_path =
        std::string(KEM_SOURCE_DIR) + "/tests/play/golden/plain-game.txt";
    // With this variable set the file is rewritten from the present output and then compared with
    // itself, so that run can't fail on a difference. Read the changes to the golden file before
    // keeping them.
    if (std::getenv("KEM_UPDATE_GOLDEN") != nullptr) {
        writeFile(golden_path, result.out);
    }
    EXPECT_EQ(result.out, readFile(golden_path));
}

// Covers unknown options, missing, malformed and overlarge values, --random together with --input,
// two folders, and a folder that doesn't exist. After -- an argument is a folder even if it looks
// like an option, so "--json" is then a folder that isn't there.
TEST(PlayUsage, badUsageStartsNoGame) {
    const std::vector<std::string> cases[] = {
        {"--bogus"},
        {"-x"},
        {"--max-steps"},
        {"--max-steps", "x"},
        {"--max-steps", "-1"},
        {"--max-steps", ""},
        {"--max-steps", "99999999999999999999999"},
        {"--random", "1x"},
        {"--name"},
        {"--input"},
        {"--random", "1", "--input", "walk.txt"},
        {"one", "two"},
        {"--jsonx"},
        {"nowhere"},
        {"--", "--json"},
    };
    for (const std::vector<std::string> &args : cases) {
        // front() needs each case to hold at least one argument.
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
        PlayResult result = play(hall_game, "2\n1\n", args);
        EXPECT_EQ(result.status, 2);
        // Not even the greeting may be printed, so a caller reading standard output doesn't take
        // the failure for a game. The usage follows on standard error after a line that says what
        // was wrong, hence the newline in front of it in the search.
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("\nusage: kem-play "), std::string::npos) << result.err;
    }

    // A folder that cannot be entered is no game, as for kem.
    PlayResult missing = play(hall_game, "", {"--", "--json"});
    EXPECT_EQ(missing.err.rfind("kem-play: cannot enter --json: No such file or directory\n", 0),
              0u)
        << missing.err;

    PlayResult unreadable = play(hall_game, "", {"--input", "no-such-file"});
    EXPECT_EQ(unreadable.status, 2);
    EXPECT_EQ(unreadable.out, "");
    // The check stops at the colon, where the reason for the failure begins.
    EXPECT_EQ(unreadable.err.rfind("kem-play: cannot read choices from no-such-file: ", 0), 0u)
        << unreadable.err;
}

TEST(PlayUsage, helpAndVersionGoToStandardOutput) {
    // Help is answered in plain text even after --json, and the hall game in the current folder
    // isn't started.
    PlayResult help = play(hall_game, "", {"--json", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: kem-play [--json]", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    // --version is answered at once, so the unknown option after it is no error.
    PlayResult version = play(hall_game, "", {"--version", "--bogus"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("kem-play ") + KEM_VERSION + "\n");
    EXPECT_EQ(version.err, "");
}

// Uses runPlay directly because the folder to start in differs from case to case, while play
// always starts in the game's own folder.
TEST(PlayFolders, gameIsFoundAsKemFindsIt) {
    TempDir folder;
    writeGame(folder.path + "/here", hall_game);
    std::filesystem::create_directories(folder.path + "/empty");
    writeFile(folder.path + "/walk.txt", "2\n1\n");
    // A folder that exists but holds no game is not bad usage, unlike one that can't be entered:
    // the game starts, fails to load "start" and ends with status 0.
    const std::vector<std::string> start_missing = {greeting, wait, missing("start"), wait,
                                                    end("missing", "start")};
    struct FolderCase {
        const char *what;
        std::string cwd;
        std::vector<std::string> args; // after --json
        std::vector<std::string> lines;
        std::string err;
    };
    // A relative --input path counts from the folder of the caller, even when the game is in
    // another one. The case started in / can succeed only through its full paths.
    const FolderCase cases[] = {
        {.what = "the current folder",
         .cwd = folder.path + "/here",
         .args = {"--input", "../walk.txt"},
         .lines = hall_won,
         .err = ""},
        {.what = "a folder given, the choices beside the caller",
         .cwd = folder.path,
         .args = {"--input", "walk.txt", "here"},
         .lines = hall_won,
         .err = ""},
        {.what = "a folder given by its full path",
         .cwd = "/",
         .args = {"--input", folder.path + "/walk.txt", folder.path + "/here"},
         .lines = hall_won,
         .err = ""},
        {.what = "a folder without game",
         .cwd = folder.path,
         .args = {"--input", "walk.txt", "empty"},
         .lines = start_missing,
         .err = ""},
        {.what = "the current folder without game",
         .cwd = folder.path,
         .args = {"--input", "walk.txt"},
         .lines = start_missing,
         .err = ""},
    };
    for (const FolderCase &c : cases) {
        SCOPED_TRACE(c.what);
        PlayOptions options;
        options.args = {"--json"};
        options.args.insert(options.args.end(), c.args.begin(), c.args.end());
        options.cwd = c.cwd;
        PlayResult result = runPlay(options);
        EXPECT_EQ(splitLines(result.out), c.lines);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(PlayName, nameIsGivenOrEmptyWithoutTerminal) {
    // The %s must come out as typed, which shows that the name is not used as a format.
    PlayResult named = play(hall_game, "2\n1\n", {"--json", "--name", "Ann 100%s"});
    EXPECT_EQ(splitLines(named.out).front(),
              R"({"event":"greeting","text":"Welcome, Ann 100%s!\n"})");
    // An empty name given outright plays the same game as no name at all, since hall_won begins
    // with the greeting for an empty name.
    PlayResult empty = play(hall_game, "2\n1\n", {"--json", "--name="});
    EXPECT_EQ(splitLines(empty.out), hall_won);
}

TEST(PlayTerminal, asksTheNameAndWaitsForReturn) {
    // The name, Return after the greeting, a choice that is no option (asked
    // again), a blank line, the choices 2 and 1, and Return at each of the
    // three continues to the end.
    PlayResult result = playOnTerminal(hall_game, "Ann\n\n9\n\n2\n1\n\n\n\n", {"--json"});
    // The wrong 9 and the blank line leave no trace among the events, and the menu is not printed
    // again, so apart from the greeting the output is that of the game played from a file.
    std::vector<std::string> expected = hall_won;
    expected.front() = R"({"event":"greeting","text":"Welcome, Ann!\n"})";
    EXPECT_EQ(splitLines(result.out), expected);
    EXPECT_EQ(result.status, 0);
    // The prompt and the complaint go to standard error, which keeps standard output to JSON
    // lines. The complaint names no line number, as typed choices come from no file.
    EXPECT_EQ(result.err, "Enter your name: "
                          "kem-play: \"9\" is not an option (1-2)\n");
}

TEST(PlayTerminal, endOfInputAtTheTerminalEndsTheGame) {
    // Ctrl-D at the start of a line is the end of the terminal's input.
    PlayResult result = playOnTerminal(hall_game, "\n\x04", {"--json", "--name", "Ann"});
    std::vector<std::string> lines = splitLines(result.out);
    ASSERT_GE(lines.size(), 2u);
    // The first newline answered the continue after the greeting, so the input ends while the
    // first menu waits. That gives the same reason and status as a choices file that runs out.
    EXPECT_EQ(lines[lines.size() - 2], menu({" North", " Wait"}));
    EXPECT_EQ(lines.back(), end("input", "start"));
    EXPECT_EQ(result.status, 3);
}

TEST(PlayTerminal, stuckMapIsToldAndRunAgainAfterReturn) {
    // Twenty Returns are more than four steps can use, so the step limit ends the game and not the
    // end of the input.
    PlayResult result = playOnTerminal({{"start", ""}}, std::string(20, '\n'),
                                       {"--json", "--name", "", "--max-steps", "4"});
    std::vector<std::string> lines = splitLines(result.out);
    const std::string told = R"({"event":"message","text":"game/start.kem never waits for a key)";
    // Without a terminal the first such message ends the game with the reason "stuck". Here the
    // user can mend the map and press Return to run it again, which is why the message must also
    // say "Fix the map".
    long times = std::count_if(lines.begin(), lines.end(), [&told](const std::string &l) {
        return l.rfind(told, 0) == 0 && l.find("Fix the map") != std::string::npos;
    });
    // Told after each run again: at the waits 2, 3 and 4, and once more
    // before the wait past the limit.
    EXPECT_EQ(times, 4) << result.out;
    EXPECT_EQ(lines.back(), end("steps", "start"));
    EXPECT_EQ(result.status, 4);
}

TEST(PlayTerminal, returnAtAContinueIsAKey) {
    // Paced descriptions wait at a terminal, so this map is not stuck there.
    PlayResult result = playOnTerminal({{"start", ".desc Rain.\n.dend\n"}}, std::string(20, '\n'),
                                       {"--json", "--name", "", "--max-steps", "5"});
    std::vector<std::string> expected = {greeting, wait};
    // The greeting takes the first of the five steps and the first four descriptions take the
    // others. The fifth description is still printed with its continue, which is the sixth wait
    // and past the limit.
    for (int run = 0; run < 5; run++) {
        expected.push_back(desc(" Rain.\n"));
        expected.push_back(wait);
    }
    expected.push_back(end("steps", "start"));
    EXPECT_EQ(splitLines(result.out), expected);
    EXPECT_EQ(result.status, 4);
}

TEST(PlayDemo, walkthroughsReachTheirEndings) {
    const std::string demo = std::string(KEM_SOURCE_DIR) + "/demo";
    struct DemoCase {
        const char *file;   // in demo/
        const char *reason; // the game ends for
    };
    const DemoCase cases[] = {{.file = "walkthrough-win.txt", .reason = "win"},
                              {.file = "walkthrough-die.txt", .reason = "die"}};
    for (const DemoCase &c : cases) {
        SCOPED_TRACE(c.file);
        // Without this check a missing walkthrough would show up as a puzzling failure of the
        // program to read its choices.
        ASSERT_TRUE(std::filesystem::exists(demo + "/" + c.file)) << "no " << demo << "/" << c.file;
        // An empty folder to start in, so the demo has to be found through the full path given as
        // an argument.
        TempDir folder;
        PlayOptions options;
        options.args = {"--json", "--input", demo + "/" + c.file, demo};
        options.cwd = folder.path;
        PlayResult result = runPlay(options);
        std::vector<std::string> lines = splitLines(result.out);
        ASSERT_FALSE(lines.empty());
        // Checks the reason and leaves open the map the demo ends in. The closing quote in the
        // prefix keeps "win" from matching a longer word that begins the same way.
        EXPECT_EQ(
            lines.back().rfind(R"({"event":"end","reason":")" + std::string(c.reason) + "\"", 0),
            0u)
            << lines.back();
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
    }
}

// kem-play writes a long description a piece at a time. Characters of every
// length, controls, quotes and stray bytes fall across the pieces' edges,
// and the text must come out as the whole text would.
TEST(LongDescription, isWrittenAsOneTextInPlainAndJson) {
    // Characters of one to four bytes, a control, a quote, a stray continuation byte, a blank and
    // a backslash, 15 bytes in all. None of them is a dot, so no line of the body can be taken for
    // a script command such as .dend.
    const std::string bits[] = {
        "a", "\xc3\xa9", "\xe6\x97\xa5", "\xf0\x9f\x98\x80", "\x1b", "\"", "\x80", " ", "\\"};
    std::string body;
    for (size_t i = 0; body.size() < 300000; i++) {
        body += bits[i % std::size(bits)];
        // Breaks the line after every 61 bits. As 61 and 9 share no factor, the breaks fall after
        // different bits from line to line.
        if (i % 61 == 60) {
            body += '\n';
        }
    }
    // Ends the last line, so that .dend stands at the start of a line of its own.
    body += '\n';
    const std::vector<Map> maps = {{"start", ".desc\n" + body + ".dend\n.win\n"}};
    PlayResult json = play(maps, "");
    EXPECT_EQ(json.status, 0) << json.err;
    // The expected text is quoted in one go by quoteJson, so this test checks that writing in
    // pieces changes nothing. Whether the quoting itself is right is checked against literal lines
    // in the odd bytes test.
    EXPECT_NE(json.out.find("\n{\"event\":\"desc\",\"text\":" + quoteJson("\n" + body) + "}\n"),
              std::string::npos);
    PlayResult plain = play(maps, "", {});
    EXPECT_EQ(plain.status, 0) << plain.err;
    // makePlain is likewise given the whole body at once, so a character or a caret pair damaged
    // at the edge of a piece would make the search fail.
    EXPECT_NE(plain.out.find("\n" + makePlain(body)), std::string::npos);
}

} // namespace
