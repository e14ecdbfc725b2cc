// Games are shared: these are folders an author could hand over to harm the
// player, and outputs that fail, met where users meet them: the real
// kem-check and kem-play on fixture folders.
#include "check_run.hpp"
#include "terminal_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

bool hasLine(const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A map may be a link to another file of the game; one that leads out of
// game/ (to the player's files, a device, /proc) is not loaded by kem, and
// lint says so. Lint must not read what it leads to either.
TEST(HostileFolder, MapsLeadingOutOfTheGameAreRefused) {
    struct LinkCase {
        const char *target; // of game/x.kem; empty: a named pipe
        bool plays;
    };
    const LinkCase cases[] = {
        {"rooms/hall.kem", true},
        {"../private.kem", false},
        {"/proc/self/pagemap", false},
        {"/dev/zero", false},
        {"", false},
    };
    for (const LinkCase &c : cases) {
        SCOPED_TRACE(c.target);
        TempDir dir;
        writeGame(dir.path, {{"start", ".go x\n"}});
        writeFile(dir.path + "/game/rooms/hall.kem", ".win\n");
        writeFile(dir.path + "/private.kem", ".win\n");
        std::string x = dir.path + "/game/x.kem";
        ASSERT_EQ(*c.target != '\0' ? symlink(c.target, x.c_str()) : mkfifo(x.c_str(), 0644), 0);

        PlayResult lint = runCheck({"lint", dir.path});
        std::vector<std::string> found = summarise(lint.out);
        EXPECT_EQ(hasLine(found, "game/x.kem:1:1 error unreadable"), !c.plays) << lint.out;
        EXPECT_EQ(hasLine(found, "game/start.kem:1:5 error go-missing"), !c.plays) << lint.out;
        EXPECT_EQ(lint.status, c.plays ? 0 : 1);

        PlayResult play = runPlay({.args = {dir.path}, .input = "\n"});
        std::vector<std::string> lines = splitLines(play.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.plays ? "-- end: win, map x --" : "-- end: missing, map x --")
            << play.out;
        if (!c.plays) {
            EXPECT_NE(play.out.find("Could not load game/x.kem"), std::string::npos) << play.out;
        }
    }
}

// A C1 control (0x9D starts an operating system command in an xterm that
// takes 8-bit controls) must not reach the terminal from any program: as a
// byte outside UTF-8, or as the character U+009D.
TEST(HostileFolder, C1ControlsReachNoTerminal) {
    TempDir dir;
    writeGame(dir.path, {{"start", ".name Hall \x9d"
                                   "2;PWNED\x9c\n"
                                   ".desc\nA \xc2\x9b"
                                   "31m hall, caf\xc3\xa9 \xe2\x82\xac.\n.dend\n"
                                   ".list\n.opt Go \xc2\x9d"
                                   "2;X\xc2\x9c\n.go \x9dnowhere\n.tpo\n"
                                   ".opt Win\n.win\n.tpo\n.lend\n"}});
    struct ProgramCase {
        const char *what;
        std::string program;
        std::vector<std::string> args;
    };
    const ProgramCase cases[] = {
        {"kem-play", KEM_PLAY_BINARY, {"--input", "-", dir.path}},
        {"kem-play --json", KEM_PLAY_BINARY, {"--json", "--input", "-", dir.path}},
        {"lint", KEM_CHECK_BINARY, {"lint", dir.path}},
        {"map", KEM_CHECK_BINARY, {"map", dir.path}},
        {"explore", KEM_CHECK_BINARY, {"explore", dir.path}},
    };
    for (const ProgramCase &c : cases) {
        SCOPED_TRACE(c.what);
        PlayResult result = runPlay({.program = c.program, .args = c.args, .input = "1\n"});
        EXPECT_FALSE(result.out.empty());
        EXPECT_TRUE(isTerminalSafe(result.out, true)) << result.out;
        EXPECT_TRUE(isTerminalSafe(result.err, true)) << result.err;
        // Text that is no control stays as it is.
        if (c.program == KEM_PLAY_BINARY) {
            EXPECT_NE(result.out.find("caf\xc3\xa9 \xe2\x82\xac"), std::string::npos) << result.out;
        }
    }
    PlayResult plain = runPlay({.args = {dir.path}, .input = "2\n"});
    EXPECT_NE(plain.out.find("== Hall M-^]2;PWNEDM-^\\ =="), std::string::npos) << plain.out;
    PlayResult lint = runCheck({"lint", dir.path});
    EXPECT_NE(lint.out.find(".go \\x9dnowhere"), std::string::npos) << lint.out;
}

struct FullRun {
    int status = -1;
    std::string err;
};

// Runs a program of ours with its standard output on /dev/full.
FullRun runIntoFullDisk(const std::vector<std::string> &args) {
    TempDir logs;
    std::string err_path = logs.path + "/err";
    pid_t pid = fork();
    if (pid == 0) {
        int full = open("/dev/full", O_WRONLY);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int none = open("/dev/null", O_RDONLY);
        if (full < 0 || err < 0 || none < 0 || dup2(full, 1) < 0 || dup2(err, 2) < 0 ||
            dup2(none, 0) < 0) {
            _exit(127);
        }
        std::vector<std::string> words = args;
        std::vector<char *> argv;
        for (std::string &word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, readFile(err_path)};
}

// Output cut short must not pass for output written: each program says so
// and ends with the status its manual gives for it.
TEST(HostileOutput, AFullDiskIsAFailure) {
    TempDir dir;
    // A map no jump reaches, so that lint has a finding to write.
    writeGame(dir.path, {{"start", ".name Hall\n.go next\n"},
                         {"next", ".desc\nHi\n.dend\n.win\n"},
                         {"lost", ".win\n"}});
    struct OutputCase {
        std::vector<std::string> args;
        const char *program;
    };
    const OutputCase cases[] = {
        {{KEM_PLAY_BINARY, dir.path}, "kem-play"},
        {{KEM_PLAY_BINARY, "--json", dir.path}, "kem-play"},
        {{KEM_PLAY_BINARY, "--help"}, "kem-play"},
        {{KEM_CHECK_BINARY, "lint", dir.path}, "kem-check"},
        {{KEM_CHECK_BINARY, "map", dir.path}, "kem-check"},
        {{KEM_CHECK_BINARY, "explore", dir.path}, "kem-check"},
        {{KEM_CHECK_BINARY, "--version"}, "kem-check"},
    };
    for (const OutputCase &c : cases) {
        SCOPED_TRACE(c.args[1]);
        FullRun run = runIntoFullDisk(c.args);
        EXPECT_EQ(run.status, 5);
        EXPECT_NE(run.err.find(std::string(c.program) + ": error writing standard output"),
                  std::string::npos)
            << run.err;
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// A text that cannot get its memory ends the game at once, as a map that
// cannot be loaded, instead of taking its characters one at a time, each
// after measuring the rest of the line again (it would crawl for days).
TEST(HostileFolder, ADescriptionTooLargeForTheMemoryLeftEndsTheGame) {
    if (sanitized) {
        GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
    }
    TempDir dir;
    writeGame(dir.path, {{"start", ".desc " + std::string(24 << 20, 'x') + "\n.dend\n.win\n"}});
    std::string out_path = dir.path + "/out";
    pid_t pid = fork();
    if (pid == 0) {
        rlimit limit{48 << 20, 48 << 20};
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int none = open("/dev/null", O_RDWR);
        if (setrlimit(RLIMIT_AS, &limit) != 0 || out < 0 || none < 0 || dup2(out, 1) < 0 ||
            dup2(none, 0) < 0 || dup2(none, 2) < 0) {
            _exit(127);
        }
        execl(KEM_PLAY_BINARY, KEM_PLAY_BINARY, "--json", dir.path.c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
    std::vector<std::string> lines = splitLines(readFile(out_path));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), R"({"event":"end","reason":"missing","map":"start"})");
    EXPECT_TRUE(hasLine(lines, R"({"event":"message","text":"Could not load game/start.kem, )"
                               R"(press a key to quit :S\n"})"));
}

} // namespace
