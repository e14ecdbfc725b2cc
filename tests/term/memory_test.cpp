// kem when memory runs out: a map too large for the memory left while it
// runs ends the game as one that cannot be loaded, with its message and
// status 0, and never by an uncaught exception.
#include "kemrun.hpp"

#include <filesystem>

TEST(Memory, aDescriptionTooLargeForTheMemoryLeftEndsTheGameAsCouldNotLoad) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more memory than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer reserves more memory than the limit";
#endif
#endif
    KemRun run;
    std::string text = ".name Big\n.desc\n";
    const std::string line = "word word word word word word word word word word word word\n";
    text.reserve(50u * 1024 * 1024 + 100);
    while (text.size() < 50u * 1024 * 1024) {
        text += line;
    }
    text += ".dend\n.list\n.opt Win\n.win\n.tpo\n.lend\n";
    writeScript(run, "start", text);
    TermOptions options;
    options.dir = run.dir.path;
    options.env = {"HOME=" + run.dir.path, "XDG_STATE_HOME=" + run.dir.path + "/state"};
    options.program = "/bin/sh";
    // 200 MB of address space: the map is read, its text is not shown.
    options.args = {"-c", "ulimit -v 200000 && exec \"$0\" --no-save", KEM_BINARY};
    ASSERT_TRUE(startTerm(run.term, options));
    ASSERT_TRUE(passOpening(run));
    ASSERT_TRUE(waitForText(run.term, desc_row, desc_col, missingMapMessage("game/start.kem")));
    ASSERT_TRUE(sendKeys(run.term, " "));
    ASSERT_TRUE(waitExit(run.term));
    EXPECT_EQ(run.term.exitCode, 0);
}
