/*
 * Runs a small script and compares the display calls it records.
 */
#include "interp.hpp"
#include "recording_display.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

int runScript(const std::string &script) {
    // The length counts the terminating zero that c_str() supplies, hence size plus one.
    return parse_r(script.c_str(), 0, static_cast<int32_t>(script.size() + 1));
}

TEST(Runner, ShowsNameThenDescription) {
    resetGame();
    EXPECT_EQ(runScript(".name Hall\n.desc\nA dark hall.\n.dend\n"), RUN_END);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"name:  Hall", "desc: \nA dark hall.\n"}));
}

} // namespace
