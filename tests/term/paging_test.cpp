// When kem waits for a key between descriptions; and descriptions taller
// than the description pane, shown page by page with nothing lost and
// nothing beside or under the menu, while the ones that fit are shown as
// they always were.
#include "kemrun.hpp"

#include <regex>

namespace {

const std::string more_prompt = "<more>";

// One character cell's worth of what curses puts on the terminal, or two for
// a wide character.
struct Glyph {
    std::string text;
    int cells;
};

// The test's scripts use ASCII and, in UTF-8, CJK characters (two cells
// each) only. Control bytes show in caret form, two cells. In the C locale
// a byte from 0xA0 shows in meta notation, "M-" and its low seven bits:
// three cells, never a blank.
std::vector<Glyph> glyphsOf(const std::string &line, bool utf8) {
    std::vector<Glyph> glyphs;
    for (size_t i = 0; i < line.size();) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte < 0x20 || byte == 0x7f) {
            glyphs.push_back({"^", 1});
            glyphs.push_back({std::string(1, static_cast<char>(byte ^ 0x40)), 1});
            i += 1;
        } else if (byte < 0x80) {
            glyphs.push_back({std::string(1, line[i]), 1});
            i += 1;
        } else if (!utf8) {
            glyphs.push_back({"M", 1});
            glyphs.push_back({"-", 1});
            glyphs.push_back({std::string(1, static_cast<char>(byte & 0x7f)), 1});
            i += 1;
        } else {
            const size_t n = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : 2;
            glyphs.push_back({line.substr(i, n), n == 3 ? 2 : 1});
            i += n;
        }
    }
    return glyphs;
}

// A screen row: its text and the cells it fills.
struct Row {
    std::string text;
    int cells = 0;
};

// The rows a text without blanks takes in a pane `width` cells wide: a full
// row goes on in the next, and a newline right after it adds no empty row;
// a wide character that does not fit goes to the next row.
std::vector<Row> layRows(const std::vector<std::string> &lines, int width, bool utf8) {
    std::vector<Row> rows(1);
    for (const auto &line : lines) {
        bool wrapped = false; // the last row was begun by a full one
        for (const Glyph &g : glyphsOf(line, utf8)) {
            Row *row = &rows.back();
            if (row->cells + g.cells > width) {
                rows.emplace_back();
                row = &rows.back();
            }
            row->text += g.text;
            row->cells += g.cells;
            wrapped = row->cells >= width;
            if (wrapped) {
                rows.emplace_back();
            }
        }
        if (!wrapped) {
            rows.emplace_back();
        }
    }
    // The last newline leaves an empty row that nothing is written on.
    rows.pop_back();
    return rows;
}

// The pages kem shows: while the text does not fit the rows above the one
// the pane shares with the options pane, a page of those rows.
std::vector<std::vector<Row>> pagesOf(std::vector<Row> rows, int height) {
    std::vector<std::vector<Row>> pages;
    auto tallness = [](const std::vector<Row> &r) {
        size_t n = r.size();
        while (n > 0 && r[n - 1].text.empty()) {
            --n;
        }
        return static_cast<int>(n);
    };
    while (tallness(rows) > height - 1) {
        pages.emplace_back(rows.begin(), rows.begin() + height - 1);
        rows.erase(rows.begin(), rows.begin() + height - 1);
    }
    pages.push_back(rows);
    return pages;
}

// The first `shown` rows of the description pane hold the page, each row to
// the pane's edge. Cells are compared, as a wide character takes two.
::testing::AssertionResult waitForPage(Term &t, const std::vector<Row> &page, int shown, int width,
                                       const ScreenText &prompt) {
    std::vector<std::string> expected;
    std::string what = "this page:";
    for (int i = 0; i < shown; ++i) {
        Row row = i < static_cast<int>(page.size()) ? page[static_cast<size_t>(i)] : Row{};
        expected.push_back(row.text + std::string(static_cast<size_t>(width - row.cells), ' '));
        what += "\n  |" + expected.back() + "|";
    }
    what += "\n  and '" + prompt.text + "' at " + std::to_string(prompt.row) + "," +
            std::to_string(prompt.col);
    return waitForScreen(
        t,
        [&](const Term &s) {
            for (int i = 0; i < shown; ++i) {
                if (textAt(s, desc_row + i, desc_col, width) != expected[static_cast<size_t>(i)]) {
                    return false;
                }
            }
            return screenHas(s, {prompt});
        },
        what);
}

// Walks through the pages of the description shown after `mapStart` and
// ends at the ending that follows it. The panes are as made.
void expectPages(Term &t, const std::vector<std::string> &lines, bool utf8) {
    const int height = optsRowFor(t.rows);
    const int width = t.cols - 2;
    const auto pages = pagesOf(layRows(lines, width, utf8), height);
    const std::string promptRow = std::string(static_cast<size_t>(width - 6), ' ');
    for (size_t p = 0; p + 1 < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1) + " of " + std::to_string(pages.size()));
        ASSERT_TRUE(waitForPage(t, pages[p], height - 1, width,
                                {height, desc_col, more_prompt + promptRow}));
        ASSERT_TRUE(sendKeysRead(t, " "));
    }
    SCOPED_TRACE("last page");
    // The ending's prompt on the shared line, below the last page.
    ASSERT_TRUE(waitForPage(t, pages.back(), height - 1, width,
                            {height, desc_col, continue_prompt + promptRow.substr(4)}));
    ASSERT_TRUE(runSteps(t, {{" ", wrapText(victory_message, desc_row, desc_col, width), {}}}));
    ASSERT_TRUE(sendKeys(t, " "));
    ASSERT_TRUE(waitExit(t));
    EXPECT_EQ(t.exitCode, 0);
}

std::string tag(int i) {
    return "L" + std::to_string(100 + i).substr(1);
}

// Lines that tell themselves apart, of lengths that wrap now and then.
std::vector<std::string> taggedLines(int count, int firstLength, int step, int width) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        const int length = firstLength + (i * step) % width;
        std::string line = tag(i) + ":";
        while (static_cast<int>(line.size()) < length) {
            line += static_cast<char>('a' + line.size() % 26);
        }
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> repeatLine(int count, const std::string &body) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        lines.push_back(tag(i) + body);
    }
    return lines;
}

struct PagingCase {
    const char *name;
    // The terminal: 24 lines of 80 columns in the C locale unless the case
    // says otherwise.
    int rows = 24;
    int cols = 80;
    std::string lang = "C";
    std::vector<std::string> lines; // after the empty first line of .desc
};

void PrintTo(const PagingCase &c, std::ostream *os) {
    *os << c.name;
}

class LongDescription : public ::testing::TestWithParam<PagingCase> {};

TEST_P(LongDescription, shownPageByPageWithNothingLost) {
    const PagingCase &c = GetParam();
    KemRun run;
    std::string script = ".desc\n";
    for (const auto &line : c.lines) {
        script += line + "\n";
    }
    writeScript(run, "start", script + ".dend\n.win\n");
    TermOptions options;
    options.rows = c.rows;
    options.cols = c.cols;
    options.lang = c.lang;
    ASSERT_TRUE(startKem(run, options));
    ASSERT_TRUE(passOpeningAt(run));
    std::vector<std::string> lines = {""};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    expectPages(run.term, lines, c.lang != "C");
}

const std::string wide_char = "\xe6\xbc\xa2"; // two cells

std::string times(int n, const std::string &s) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

const PagingCase paging_cases[] = {
    {.name = "manyLinesSomeWrapping", .lines = taggedLines(40, 10, 23, 150)},
    // With its empty first line, 17 rows: all the pane has above the line
    // it shares with the options pane, so no paging.
    {.name = "fitsExactly", .lines = taggedLines(16, 20, 0, 1)},
    {.name = "oneRowTooMany", .lines = taggedLines(17, 20, 0, 1)},
    {.name = "oneLongLine",
     .lines = {times(40, "0123456789abcdefghijklmnopqrstuvwxyz!#$&()*+,-./:;<=>?@[]")}},
    // A row filled to the edge, then its newline: the next line starts on
    // the next row, none left empty.
    {.name = "linesOfExactWidth", .lines = repeatLine(20, std::string(75, '='))},
    // Rows 16 to 18 hold one line: the page ends inside it.
    {.name = "lineWrappingAcrossPageEnd",
     .lines =
         [] {
             auto lines = taggedLines(15, 20, 0, 1);
             lines.push_back("long:" + std::string(150, '-') + "end");
             lines.push_back("after");
             return lines;
         }()},
    {.name = "smallestTerminal", .rows = 8, .cols = 20, .lines = taggedLines(20, 5, 7, 30)},
    // 79 cells: a row holds 39 wide characters and leaves a cell empty.
    {.name = "wideCharactersOddWidth",
     .cols = 81,
     .lang = "C.UTF-8",
     .lines = repeatLine(12, ":" + times(45, wide_char))},
    // Empty lines are rows like any other within the text...
    {.name = "emptyLinesInBetween",
     .lines =
         [] {
             std::vector<std::string> lines = {"top"};
             lines.resize(26);
             lines.push_back("bottom");
             return lines;
         }()},
    // ... but those at its end show nothing, so they are no reason to page.
    {.name = "emptyLinesAtTheEnd",
     .lines =
         [] {
             std::vector<std::string> lines = {"top"};
             lines.resize(31);
             return lines;
         }()},
    // Each escape shows as ^[: these lines are 80 cells, two rows each.
    {.name = "controlBytesInCaretForm", .lines = repeatLine(12, ":" + times(38, "\x1b"))},
    // Bytes from 0xA0 take three cells each in the C locale: these lines
    // take a row each, and with the empty first line fill the rows above the
    // options pane.
    {.name = "highBytesInCLocaleFitExactly",
     .lines = repeatLine(16, ":" + times(25, "\xe9") + "|")},
};

INSTANTIATE_TEST_SUITE_P(Texts, LongDescription, ::testing::ValuesIn(paging_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A long description counts as one: a description before it earns it one
// continue prompt, and it earns the next description one.
TEST(LongDescriptionPacing, oneContinueBeforeAndOneAfter) {
    KemRun run;
    std::string script = ".desc\nBefore\n.dend\n.desc\n";
    for (int i = 1; i <= 30; ++i) {
        script += tag(i) + "\n";
    }
    writeScript(run, "start", script + ".dend\n.desc\nAfter\n.dend\n.win\n");
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    ASSERT_TRUE(runReadSteps(
        t, {{"", {{2, desc_col, "Before "}, {opts_row, opts_col, continue_prompt}}, {}},
            {" ",
             {{2, desc_col, "L01 "}, {17, desc_col, "L16 "}, {opts_row, opts_col, more_prompt}},
             {}},
            {" ",
             {{1, desc_col, "L17 "}, {14, desc_col, "L30 "}, {opts_row, opts_col, continue_prompt}},
             {}},
            {" ", {{2, desc_col, "After "}, {opts_row, opts_col, continue_prompt}}, {}},
            {" ", {{desc_row, desc_col, victory_message}}, {}}}));
}

struct PacingCase {
    const char *name;
    std::vector<std::pair<std::string, std::string>> maps;
    std::vector<Step> steps; // after the opening
};

void PrintTo(const PacingCase &c, std::ostream *os) {
    *os << c.name;
}

class Pacing : public ::testing::TestWithParam<PacingCase> {};

TEST_P(Pacing, continuePromptComesWhereExpected) {
    KemRun run;
    for (const auto &[map, text] : GetParam().maps) {
        writeScript(run, map, text);
    }
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    ASSERT_TRUE(runSteps(run.term, GetParam().steps));
}

ScreenText expectDesc(const std::string &text) {
    return {2, desc_col, text + " "};
}

ScreenText expectName(const std::string &text) {
    return {0, 0, " " + text + " "};
}

// Every script ends in .win, whose own prompt shows that nothing waits any
// more; a prompt the program should not show would stop it short of that.
const PacingCase pacing_cases[] = {
    {.name = "twoDescriptions",
     .maps = {{"start", ".desc\nOne\n.dend\n.desc\nTwo\n.dend\n.win\n"}},
     .steps = {{"", {expectDesc("One"), continue_shown}, {}},
               {" ", {expectDesc("Two"), continue_shown}, {}}}},
    {.name = "nameBetweenDescriptions",
     .maps = {{"start", ".desc\nOne\n.dend\n.name N\n.desc\nTwo\n.dend\n.win\n"}},
     .steps = {{"", {expectName("N"), expectDesc("Two"), continue_shown}, {}}}},
    {.name = "nameThenThreeDescriptions",
     .maps = {{"start",
               ".name N\n.desc\nOne\n.dend\n.desc\nTwo\n.dend\n.desc\nThree\n.dend\n.win\n"}},
     .steps = {{"", {expectName("N"), expectDesc("Two"), continue_shown}, {}},
               {" ", {expectDesc("Three"), continue_shown}, {}}}},
    {.name = "twoNamesAfterDescription",
     .maps = {{"start", ".desc\nZero\n.dend\n.name A\n.name B\n"
                        ".desc\nOne\n.dend\n.desc\nTwo\n.dend\n.desc\nThree\n.dend\n.win\n"}},
     .steps = {{"", {expectName("B"), expectDesc("Two"), continue_shown}, {}},
               {" ", {expectDesc("Three"), continue_shown}, {}}}},
    // The game loop's own prompt leaves the count alone, so the description
    // after the jump waits once more; the menu makes the two waits tell apart.
    {.name = "countCarriesOverToNextMap",
     .maps = {{"start", ".desc\nOne\n.dend\n.go next\n"},
              {"next", ".list\n.opt  Onward\n.tpo\n.lend\n.desc\nTwo\n.dend\n.win\n"}},
     .steps = {{"", {expectDesc("One"), continue_shown}, {}},
               {" ", {expectDesc("One"), {opts_row, opts_col, "  Onward"}}, {}},
               {"\r", {expectDesc("One"), continue_shown}, {}},
               {" ", {expectDesc("Two"), continue_shown}, {}}}},
};

INSTANTIATE_TEST_SUITE_P(Scripts, Pacing, ::testing::ValuesIn(pacing_cases),
                         [](const auto &info) { return std::string(info.param.name); });

struct UnderMenuCase {
    const char *name;
    int rows;
    int cols;
    int lines;
    std::string body;
    const char *lang = "C";
};

void PrintTo(const UnderMenuCase &c, std::ostream *os) {
    *os << c.name;
}

class NothingHidden : public ::testing::TestWithParam<UnderMenuCase> {};

// Page after page, every line of the description is shown once, in order,
// above the options pane; the menu comes after the last page, with nothing
// of the description beside or under it.
TEST_P(NothingHidden, everyLineIsShownAboveTheMenu) {
    const UnderMenuCase &c = GetParam();
    KemRun run;
    writeScript(run, "start",
                ".name Hall\n.desc\n" + taggedDescLines(c.lines, c.body) +
                    ".dend\n.list\n.opt  Onward\n.win\n.tpo\n.lend\n");
    ASSERT_TRUE(startKem(run, {.rows = c.rows, .cols = c.cols, .lang = c.lang}));
    Term &t = run.term;
    ASSERT_TRUE(passOpeningAt(run));
    // The name comes before the description, so kem's next wait is the
    // first page's.
    ASSERT_TRUE(waitForText(t, 0, 1, "Hall"));
    ASSERT_TRUE(settle(t, ""));
    const int optsRow = optsRowFor(c.rows);
    const std::regex tag("^L[0-9][0-9]");
    std::vector<int> seen;
    for (int page = 1;; ++page) {
        SCOPED_TRACE("page " + std::to_string(page) + "\n" + dumpScreen(t));
        ASSERT_LT(page, 20);
        for (int row = desc_row; row < optsRow; ++row) {
            const std::string text = textAt(t, row, desc_col, 3);
            if (std::regex_search(text, tag)) {
                seen.push_back(std::stoi(text.substr(1)));
            }
        }
        const std::string prompt = screenText(t, optsRow);
        for (int row = optsRow + 1; row < c.rows; ++row) {
            EXPECT_EQ(screenText(t, row), std::string(static_cast<size_t>(c.cols), ' '));
        }
        if (prompt.find("<more>") == std::string::npos) {
            EXPECT_EQ(prompt.find_first_not_of(' '), prompt.find("Onward"));
            EXPECT_EQ(prompt.find_last_not_of(' '), prompt.find("Onward") + 5);
            break;
        }
        EXPECT_EQ(prompt.find_first_not_of(' '), prompt.find("<more>"));
        EXPECT_EQ(prompt.find_last_not_of(' '), prompt.find("<more>") + 5);
        ASSERT_TRUE(settle(t, " "));
    }
    std::vector<int> all;
    for (int i = 1; i <= c.lines; ++i) {
        all.push_back(i);
    }
    EXPECT_EQ(seen, all);
}

std::vector<UnderMenuCase> underMenuCases() {
    std::vector<UnderMenuCase> cases = {
        // Under LANG=C curses draws each byte from 0x80 to 0x9F in two cells
        // ("~S"), so each of these lines takes two rows.
        {.name = "c1BytesInCLocale",
         .rows = 24,
         .cols = 80,
         .lines = 17,
         .body = " " + std::string(40, '\x93')},
        // UTF-8 read in the C locale: each of these characters is 4 cells.
        {.name = "utf8InCLocale",
         .rows = 24,
         .cols = 80,
         .lines = 17,
         .body = " " +
                 [] {
                     std::string s;
                     for (int i = 0; i < 20; ++i) {
                         s += "\xe6\x97\xa5";
                     }
                     return s;
                 }()},
        {.name = "wideCharacters",
         .rows = 24,
         .cols = 80,
         .lines = 17,
         .body = " " +
                 [] {
                     std::string s;
                     for (int i = 0; i < 40; ++i) {
                         s += "\xe6\x97\xa5";
                     }
                     return s;
                 }(),
         .lang = "C.UTF-8"},
        // Words wrapped: every line takes two rows.
        {.name = "wrappedWords",
         .rows = 24,
         .cols = 80,
         .lines = 12,
         .body = " the mist rolls in over the mere and the lanterns of the village fade one "
                 "by one"},
    };
    for (int n = 16; n <= 20; ++n) {
        cases.push_back({.name = nullptr, .rows = 24, .cols = 80, .lines = n, .body = " short"});
        cases.push_back({.name = nullptr,
                         .rows = 60,
                         .cols = 24,
                         .lines = n,
                         .body = " words that wrap on a narrow screen"});
    }
    return cases;
}

std::string underMenuName(const UnderMenuCase &c) {
    if (c.name != nullptr) {
        return c.name;
    }
    return "lines" + std::to_string(c.lines) + "At" + std::to_string(c.cols) + "x" +
           std::to_string(c.rows);
}

INSTANTIATE_TEST_SUITE_P(Texts, NothingHidden, ::testing::ValuesIn(underMenuCases()),
                         [](const auto &info) { return underMenuName(info.param); });

} // namespace
