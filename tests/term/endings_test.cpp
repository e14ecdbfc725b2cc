// How a game ends: .die and .win each show their message after a last wait,
// and one more key ends kem.
#include "kemrun.hpp"

namespace {

struct EndingCase {
    const char *name;
    const char *directive;
    const std::string *message; // shown for the ending
};

void PrintTo(const EndingCase &c, std::ostream *os) {
    *os << c.name;
}

class Ending : public ::testing::TestWithParam<EndingCase> {};

TEST_P(Ending, continueThenMessageThenOneMoreKey) {
    KemRun run;
    writeScript(run, "start",
                std::string(".desc\nLast words\n.dend\n") + GetParam().directive + "\n.go start\n");
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    ASSERT_TRUE(
        runSteps(run.term,
                 {{"", {{2, desc_col, "Last words"}, {opts_row, opts_col, continue_prompt}}, {}}}));
    EXPECT_TRUE(passEnding(run, *GetParam().message));
}

const EndingCase ending_cases[] = {
    {.name = "die", .directive = ".die", .message = &death_message},
    {.name = "win", .directive = ".win", .message = &victory_message},
};

INSTANTIATE_TEST_SUITE_P(Kinds, Ending, ::testing::ValuesIn(ending_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
