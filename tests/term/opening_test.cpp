// The opening of kem as a terminal shows it: the title screen, centred on
// any width, its lines shortened rather than over the border.
#include "kemrun.hpp"

namespace {

// The product line of the title: the version comes from the build, as kem's.
const std::string product = std::string("KEM ") + KEM_VERSION;

// The column where a line of the title centred on a screen of cols columns starts.
int centred(int cols, const std::string &text) {
    return cols / 2 - static_cast<int>(text.size()) / 2;
}

// The title screen as the whole screen: the border, then the lines.
std::vector<std::string> drawTitleScreen(int rows, int cols, const std::vector<ScreenText> &lines) {
    std::vector<std::string> screen(static_cast<size_t>(rows));
    const auto width = static_cast<size_t>(cols);
    screen[0] = " " + std::string(width - 2, '_') + " ";
    for (int r = 1; r < rows - 1; ++r) {
        screen[static_cast<size_t>(r)] = "|" + std::string(width - 2, ' ') + "|";
    }
    screen[static_cast<size_t>(rows - 1)] = "|" + std::string(width - 2, '_') + "|";
    for (const auto &line : lines) {
        screen[static_cast<size_t>(line.row)].replace(static_cast<size_t>(line.col),
                                                      line.text.size(), line.text);
    }
    return screen;
}

::testing::AssertionResult waitForRows(Term &t, const std::vector<std::string> &rows) {
    std::vector<ScreenText> texts;
    for (size_t r = 0; r < rows.size(); ++r) {
        texts.push_back({static_cast<int>(r), 0, rows[r]});
    }
    return waitForTexts(t, texts);
}

struct TitleCase {
    const char *name;
    int cols; // of the terminal
    int rows;
    std::vector<ScreenText> lines; // of the title, inside its border
};

void PrintTo(const TitleCase &c, std::ostream *os) {
    *os << c.name;
}

class Title : public ::testing::TestWithParam<TitleCase> {};

TEST_P(Title, showsBorderAndCentredLines) {
    const TitleCase &c = GetParam();
    KemRun run;
    TermOptions options;
    options.cols = c.cols;
    options.rows = c.rows;
    ASSERT_TRUE(startKem(run, options));
    EXPECT_TRUE(waitForRows(run.term, drawTitleScreen(c.rows, c.cols, c.lines)));
    EXPECT_FALSE(run.term.cursorVisible);
}

const TitleCase title_cases[] = {
    {.name = "cols80",
     .cols = 80,
     .rows = 24,
     .lines = {{7, centred(80, product), product},
               {8, 29, "\"lanterns in the mist\""},
               {10, 25, "cobbled together by rud_mossel"},
               {11, 20, "game testing and implementation by palgor"},
               {13, 26, "press any key to continue :)"}}},
    // Lines wider than the 28 columns inside the border are cut to them.
    {.name = "cols30",
     .cols = 30,
     .rows = 24,
     .lines = {{7, centred(30, product), product},
               {8, 4, "\"lanterns in the mist\""},
               {10, 1, "cobbled together by rud_moss"},
               {11, 1, "game testing and implementat"},
               {13, 1, "press any key to continue :)"}}},
    {.name = "cols40rows12",
     .cols = 40,
     .rows = 12,
     .lines = {{1, centred(40, product), product},
               {2, 9, "\"lanterns in the mist\""},
               {4, 5, "cobbled together by rud_mossel"},
               {5, 1, "game testing and implementation by pal"},
               {7, 6, "press any key to continue :)"}}},
    // The product line would fall on the top border: it is left out.
    {.name = "cols24rows10",
     .cols = 24,
     .rows = 10,
     .lines = {{1, 1, "\"lanterns in the mist\""},
               {3, 1, "cobbled together by ru"},
               {4, 1, "game testing and imple"},
               {6, 1, "press any key to conti"}}},
};

INSTANTIATE_TEST_SUITE_P(Widths, Title, ::testing::ValuesIn(title_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
