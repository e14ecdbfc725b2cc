// kem-check lint --fix: what it repairs plays as the author meant, and
// nothing else changes.
#include "check_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// CR LF line ends, blanks after .else and .fi and after lone directives
// that kem sees anyway, a desc line whose trailing blanks are text, and no
// newline at the end.
const std::string broken = ".set lamp\r\n"
                           ".if lamp\r\n"
                           ".desc Lit.   \r\n"
                           ".dend \r\n"
                           ".else \r\n"
                           ".desc Dark.\r\n"
                           ".dend\r\n"
                           ".fi  \r\n"
                           ".list\r\n"
                           ".opt Win \r\n"
                           ".win \r\n"
                           ".tpo\t\r\n"
                           ".lend";

const std::string fixed = ".set lamp\n"
                          ".if lamp\n"
                          ".desc Lit.   \n"
                          ".dend\n"
                          ".else\n"
                          ".desc Dark.\n"
                          ".dend\n"
                          ".fi\n"
                          ".list\n"
                          ".opt Win \n"
                          ".win\n"
                          ".tpo\n"
                          ".lend\n";

mode_t modeOf(const std::string &path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(Fix, RepairsLineEndsAndBlanksAndNothingElse) {
    TempDir dir;
    writeGame(dir.path, {{"start", broken}, {"clean", ".name Clean\n.go start\n"}});
    const std::string start = dir.path + "/game/start.kem";
    const std::string clean = dir.path + "/game/clean.kem";
    chmod(start.c_str(), 0640);
    struct stat before {};
    stat(clean.c_str(), &before);

    PlayResult fix = runCheck({"--fix", dir.path});
    EXPECT_EQ(summarise(fix.out), (std::vector<std::string>{
                                      "game/start.kem:1:1 fixed crlf",
                                      "game/start.kem:4:6 fixed blank-text",
                                      "game/start.kem:5:6 fixed else-blank",
                                      "game/start.kem:8:4 fixed fi-blank",
                                      "game/start.kem:11:5 fixed blank-text",
                                      "game/start.kem:12:5 fixed blank-text",
                                      "game/start.kem:13:6 fixed last-newline",
                                      "game/clean.kem:1:1 warning unreachable",
                                  }))
        << fix.out;
    EXPECT_EQ(fix.status, 1); // the unreachable map is left to its author
    EXPECT_EQ(readFile(start), fixed);
    EXPECT_EQ(modeOf(start), 0640u);
    struct stat after {};
    stat(clean.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << "a file with nothing to fix is not rewritten";
    // No temporary file is left behind.
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path + "/game")) {
        (void)entry;
        files += 1;
    }
    EXPECT_EQ(files, 2);

    // Nothing of what --fix repairs is left, and the game plays as meant:
    // a lit lamp shows one branch.
    PlayResult again = runCheck({dir.path});
    EXPECT_EQ(summarise(again.out),
              (std::vector<std::string>{"game/clean.kem:1:1 warning unreachable"}));
    PlayResult play = runPlay({.args = {"--name", "A", dir.path}, .input = "1\n"});
    EXPECT_NE(play.out.find("Lit."), std::string::npos) << play.out;
    EXPECT_EQ(play.out.find("Dark."), std::string::npos) << play.out;
    EXPECT_EQ(splitLines(play.out).back(), "-- end: win, map start --");
}

TEST(Fix, JsonChangesAreFindingsOfSeverityFixed) {
    TempDir dir;
    writeGame(dir.path,
              {{"start", ".name A\n" + std::string(".list\n.opt Win\n.win\n.tpo\n.lend")}});
    PlayResult fix = runCheck({"--fix", "--json", dir.path});
    EXPECT_EQ(fix.out, "{\"file\":\"game/start.kem\",\"line\":6,\"col\":6,\"end_col\":6,"
                       "\"severity\":\"fixed\","
                       "\"check\":\"last-newline\",\"message\":\"newline added at the end of the "
                       "file\"}\n");
    EXPECT_EQ(fix.status, 0);
}

// A file kem-check may not write is named and left as it was. Root may write
// anything, so then the check runs as nobody.
TEST(Fix, LeavesAFileItCannotWrite) {
    TempDir dir;
    writeGame(dir.path, {{"start", broken}});
    const std::string game = dir.path + "/game";
    chmod(dir.path.c_str(), 0755);
    chmod((game + "/start.kem").c_str(), 0444);
    chmod(game.c_str(), 0555);
    std::vector<std::string> args = {"--fix", dir.path};
    PlayResult fix;
    if (geteuid() == 0) {
        args.insert(args.begin(),
                    {"--reuid=65534", "--regid=65534", "--clear-groups", KEM_CHECK_BINARY});
        fix = runPlay({.program = "/usr/bin/setpriv", .args = args});
    } else {
        fix = runCheck(args);
    }
    chmod(game.c_str(), 0755);
    EXPECT_EQ(fix.err.rfind("kem-check: cannot fix game/start.kem: ", 0), 0u) << fix.err;
    EXPECT_EQ(fix.status, 1);
    EXPECT_EQ(readFile(game + "/start.kem"), broken);
    // What is still wrong is reported.
    EXPECT_NE(fix.out.find("[crlf]"), std::string::npos) << fix.out;
}

// The real file is fixed: through a symbolic link, under every hard link,
// with its owner, group and mode. Text in a description is left as it is,
// and a file ending in a bare CR is fixed once.
TEST(Fix, WritesTheRealFileAndKeepsWhatItIs) {
    TempDir dir;
    const std::string game = dir.path + "/game";
    std::filesystem::create_directories(game + "/parts");
    const std::string real = game + "/parts/start.txt";
    writeFile(real, ".name A\n.list\n.opt Win\n.win \n.tpo\n.lend\r");
    std::filesystem::create_symlink("parts/start.txt", game + "/start.kem");
    const std::string hall = game + "/hall.kem";
    const std::string other_name = dir.path + "/hall-backup.kem";
    writeFile(hall, ".desc\n.fi \nText.\n.dend\r.name Hall\n" +
                        std::string(".list\n.opt Win\n.win\n.tpo\n.lend\n"));
    ASSERT_EQ(link(hall.c_str(), other_name.c_str()), 0);
    chmod(real.c_str(), 0640);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(real.c_str(), 65534, 65534), 0);
    }

    PlayResult fix = runCheck({"--fix", dir.path});
    EXPECT_EQ(summarise(fix.out), (std::vector<std::string>{
                                      "game/hall.kem:4:6 fixed bare-cr",
                                      "game/start.kem:4:5 fixed blank-text",
                                      "game/start.kem:6:6 fixed bare-cr",
                                      "game/hall.kem:1:1 warning unreachable",
                                      "game/hall.kem:2:1 warning fi-blank",
                                      "game/hall.kem:2:1 warning if-in-desc",
                                      "game/hall.kem:2:1 warning without-if",
                                  }))
        << fix.out;
    EXPECT_TRUE(std::filesystem::is_symlink(game + "/start.kem"));
    EXPECT_EQ(readFile(real), ".name A\n.list\n.opt Win\n.win\n.tpo\n.lend\n");
    EXPECT_EQ(readFile(hall),
              ".desc\n.fi \nText.\n.dend\n.name Hall\n.list\n.opt Win\n.win\n.tpo\n.lend\n");
    struct stat a {};
    struct stat b {};
    stat(hall.c_str(), &a);
    stat(other_name.c_str(), &b);
    EXPECT_EQ(a.st_ino, b.st_ino) << "the hard link is kept";
    struct stat st {};
    stat(real.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }

    PlayResult again = runCheck({"--fix", dir.path});
    EXPECT_EQ(again.out.find("fixed"), std::string::npos) << again.out;
    PlayResult play = runPlay({.args = {"--name", "A", dir.path}, .input = "1\n"});
    EXPECT_EQ(splitLines(play.out).back(), "-- end: win, map start --") << play.out;
}

// A map that links out of the game's folder is not the game's to fix: a
// shared game must not make --fix edit a file of whoever runs it.
TEST(Fix, LeavesAFileOutsideTheGamesFolder) {
    TempDir dir;
    const std::string outside = dir.path + "/private.txt";
    writeFile(outside, "secret\r\n");
    writeGame(dir.path,
              {{"start", ".name A\n" + std::string(".list\n.opt Win\n.win\n.tpo\n.lend\n")}});
    std::filesystem::create_symlink("../private.txt", dir.path + "/game/notes.kem");
    PlayResult fix = runCheck({"--fix", dir.path});
    EXPECT_EQ(readFile(outside), "secret\r\n");
    // Such a map is no map of kem's: it is named as an error, never read.
    EXPECT_NE(fix.out.find("game/notes.kem:1:1: error: kem cannot load this file: a link to a "
                           "file outside game/ [unreadable]"),
              std::string::npos)
        << fix.out;
    EXPECT_EQ(fix.status, 1);
}

} // namespace
