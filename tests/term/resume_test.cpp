// kem stopped (Ctrl-Z, or a stop from outside) and continued: the terminal
// is put back as kem keeps it before the next key is read, so that the
// first key after fg means what it says, and the screen is drawn again.
#include "kemrun.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

namespace {

// Down as a real terminal sends it: with the cursor keys in application
// mode (the keypad mode kem asks for) as terminfo says, otherwise as ESC [ B.
std::string downAsTerminalSends(const Term &t) {
    const std::string on = capability(t.termName, "smkx");
    const std::string off = capability(t.termName, "rmkx");
    const size_t last_on = on.empty() ? std::string::npos : t.output.rfind(on);
    const size_t last_off = off.empty() ? std::string::npos : t.output.rfind(off);
    const bool application =
        last_on != std::string::npos && (last_off == std::string::npos || last_on > last_off);
    return application ? t.keys.down : std::string("\x1b[B");
}

struct StopCase {
    const char *name;
    int stop; // the signal that stops kem; SIGCONT follows
};

void PrintTo(const StopCase &c, std::ostream *os) {
    *os << c.name;
}

class StopAndContinue : public ::testing::TestWithParam<StopCase> {};

// At "<more>" of a description of four pages, one Down after fg turns one
// page: the second, not the fourth.
TEST_P(StopAndContinue, firstKeyAfterwardsIsOneKey) {
    const StopCase &c = GetParam();
    KemRun run;
    writeScript(run, "start", ".desc\n" + taggedDescLines(60, "") + ".dend\n.win\n");
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    ASSERT_TRUE(waitForTexts(t, {{2, desc_col, "L01"}, {opts_row, opts_col, "<more>"}}));
    ASSERT_TRUE(settle(t, ""));
    ASSERT_EQ(kill(t.pid, c.stop), 0) << std::strerror(errno);
    ASSERT_TRUE(waitForStopTaken(t, c.stop));
    ASSERT_EQ(kill(t.pid, SIGCONT), 0) << std::strerror(errno);
    ASSERT_TRUE(waitForContinueTaken(t));
    ASSERT_TRUE(settle(t, ""));
    ASSERT_TRUE(settle(t, downAsTerminalSends(t)));
    // The panes are laid out anew, as after a change of size.
    EXPECT_TRUE(screenHas(t, {{desc_row, desc_col, "L17 "}}) && rowContains(t, opts_row, "<more>"))
        << dumpScreen(t);
    EXPECT_FALSE(t.cursorVisible);
}

// A cursor key in the keypad mode kem did not ask for is one unknown key,
// not ESC, '[' and 'B': at "<more>" it turns one page.
TEST(EscapeSequence, unknownToCursesIsOneKey) {
    KemRun run;
    writeScript(run, "start", ".desc\n" + taggedDescLines(60, "") + ".dend\n.win\n");
    ASSERT_TRUE(startKem(run));
    ASSERT_TRUE(passOpening(run));
    Term &t = run.term;
    ASSERT_TRUE(waitForTexts(t, {{2, desc_col, "L01"}, {opts_row, opts_col, "<more>"}}));
    ASSERT_TRUE(settle(t, "\x1b[B"));
    EXPECT_TRUE(screenHas(t, {{desc_row, desc_col, "L17 "}, {opts_row, opts_col, "<more>"}}))
        << dumpScreen(t);
}

const StopCase stop_cases[] = {
    {.name = "ctrlZ", .stop = SIGTSTP},
    {.name = "stoppedFromOutside", .stop = SIGSTOP},
};

INSTANTIATE_TEST_SUITE_P(Stops, StopAndContinue, ::testing::ValuesIn(stop_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
