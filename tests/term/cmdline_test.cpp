// kem's command line in the terminal it is started from: DIR, --help,
// --version, and usage errors and start-up refusals that leave the terminal
// as it was.
#include "kemrun.hpp"

#include <filesystem>

namespace {

// Checks what kem does with its arguments and its terminal type, as four parameterized GoogleTest
// suites, each run over a table of cases. A test writes its files into the run's own folder first,
// then starts kem, since kem may look for the game as soon as it runs. Three suites wait for the
// exit before they compare status, terminal output and standard error; the fourth gets past the
// opening and reads the screen. info_cases builds strings from usage during static initialization,
// so usage must stay defined above that table.
const std::string usage =
    "usage: kem [--new] [--no-save] [--transcript FILE] [--load FILE] [DIR]\n";

// What the program wrote to the terminal, with the carriage returns that the
// terminal's newline translation adds taken out.
std::string printed(const Term &t) {
    std::string out;
    for (char c : t.output) {
        if (c != '\r') {
            out += c;
        }
    }
    return out;
}

// err is the whole reason with its newline: the test appends usage and compares for equality, so
// extra or missing text fails.
struct UsageCase {
    const char *name;
    std::vector<std::string> args;
    std::string err; // on standard error, before the usage
};

void PrintTo(const UsageCase &c, std::ostream *os) {
    *os << c.name;
}

class UsageError : public ::testing::TestWithParam<UsageCase> {};

// Nothing reaches the terminal: no curses start, no screen cleared, the
// cursor as it was; the reason and the usage on standard error.
TEST_P(UsageError, exitsWithStatus2BeforeTouchingTheTerminal) {
    const UsageCase &c = GetParam();
    KemRun run;
    // A playable game is in place, so the arguments are the only reason left for kem to stop.
    writeScript(run, "start", ".name Hall\n.list\n.opt Wait\n.tpo\n.lend\n");
    // Needed by the fileAsDir case, where DIR exists but is not a folder.
    writeFile(run.dir.path + "/plain-file", "not a folder\n");
    TermOptions options;
    options.args = c.args;
    ASSERT_TRUE(startKem(run, options));
    ASSERT_TRUE(waitExit(run.term));
    EXPECT_EQ(run.term.exitCode, 2);
    EXPECT_EQ(run.term.output, "");
    EXPECT_EQ(run.term.errText, c.err + usage);
}

// The "." cases show that arguments after a DIR are still checked: an option there is refused, and
// so is a second DIR even when it equals the first. "--versions" differs from a real option by one
// letter, so matching by prefix would fail. After "--", "--help" is a folder name.
const UsageCase usage_cases[] = {
    {.name = "unknownOption", .args = {"--bogus"}, .err = "kem: unknown option --bogus\n"},
    {.name = "unknownShortOption", .args = {"-x"}, .err = "kem: unknown option -x\n"},
    {.name = "optionAfterDir",
     .args = {".", "--versions"},
     .err = "kem: unknown option --versions\n"},
    {.name = "twoDirs", .args = {".", "."}, .err = "kem: only one DIR can be given\n"},
    {.name = "missingDir",
     .args = {"nowhere"},
     .err = "kem: cannot enter nowhere: No such file or directory\n"},
    {.name = "fileAsDir",
     .args = {"plain-file"},
     .err = "kem: cannot enter plain-file: Not a directory\n"},
    {.name = "helpAfterDoubleDash",
     .args = {"--", "--help"},
     .err = "kem: cannot enter --help: No such file or directory\n"},
};

// GoogleTest builds test names from these, so each name must be unique in its table and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Arguments, UsageError, ::testing::ValuesIn(usage_cases),
                         [](const auto &info) { return std::string(info.param.name); });

struct InfoCase {
    const char *name;
    std::vector<std::string> args;
    std::string out; // the start of what is printed
};

void PrintTo(const InfoCase &c, std::ostream *os) {
    *os << c.name;
}

class Information : public ::testing::TestWithParam<InfoCase> {};

TEST_P(Information, printsAndExitsWith0WithoutAGame) {
    const InfoCase &c = GetParam();
    KemRun run;
    TermOptions options;
    options.args = c.args;
    ASSERT_TRUE(startKem(run, options));
    ASSERT_TRUE(waitExit(run.term));
    EXPECT_EQ(run.term.exitCode, 0);
    const std::string out = printed(run.term);
    // rfind from position 0 can match only at the start, so this tests a prefix: the help cases
    // need not spell out the whole text.
    EXPECT_EQ(out.rfind(c.out, 0), 0u) << out;
    // Curses sends escape sequences when it starts, so a single ESC byte would give it away.
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "curses started: " << out;
    EXPECT_EQ(run.term.errText, "");
}

const InfoCase info_cases[] = {
    {.name = "version", .args = {"--version"}, .out = std::string("kem ") + KEM_VERSION + "\n"},
    {.name = "help", .args = {"--help"}, .out = usage + "\nPlays the text adventure in DIR/game"},
    {.name = "shortHelp", .args = {"-h"}, .out = usage + "\n"},
    // The first answer wins, before anything else is looked at.
    {.name = "helpBeforeBadDir", .args = {"--help", "nowhere"}, .out = usage},
    {.name = "versionBeforeBadOption",
     .args = {"--version", "--bogus"},
     .out = std::string("kem ") + KEM_VERSION + "\n"},
};

INSTANTIATE_TEST_SUITE_P(Options, Information, ::testing::ValuesIn(info_cases),
                         [](const auto &info) { return std::string(info.param.name); });

struct DirCase {
    const char *name;
    std::string folder;            // under the test's directory: holds game/
    std::vector<std::string> args; // "FULL" stands for the folder's full path
};

void PrintTo(const DirCase &c, std::ostream *os) {
    *os << c.name;
}

class PlayDir : public ::testing::TestWithParam<DirCase> {};

TEST_P(PlayDir, playsTheGameInDir) {
    const DirCase &c = GetParam();
    KemRun run;
    // A decoy beside the wanted game: the two names differ, so the top row tells which one was
    // loaded.
    writeScript(run, "start", ".name Wrong game\n.list\n.opt Wait\n.tpo\n.lend\n");
    const std::string game = run.dir.path + "/" + c.folder + "/game";
    std::filesystem::create_directories(game);
    writeFile(game + "/start.kem", ".name Right game\n.list\n.opt Wait\n.tpo\n.lend\n");
    TermOptions options;
    options.args = c.args;
    // The temporary folder's path is known only at run time, so the table holds a marker. It is
    // replaced only where it is the whole argument, and in the copy, as c is const.
    for (std::string &arg : options.args) {
        if (arg == "FULL") {
            arg = run.dir.path + "/" + c.folder;
        }
    }
    ASSERT_TRUE(startKem(run, options));
    ASSERT_TRUE(passOpening(run));
    ASSERT_TRUE(waitForText(run.term, 0, 0, " Right game"));
}

// "-x" needs the "--" before it, being refused as an option without it, while a lone "-" is taken
// as a folder name as it stands.
const DirCase dir_cases[] = {
    {.name = "relative", .folder = "other", .args = {"other"}},
    {.name = "trailingSlash", .folder = "other", .args = {"other/"}},
    {.name = "fullPath", .folder = "other", .args = {"FULL"}},
    {.name = "namedLikeAnOption", .folder = "-x", .args = {"--", "-x"}},
    {.name = "dash", .folder = "-", .args = {"-"}},
};

INSTANTIATE_TEST_SUITE_P(Folders, PlayDir, ::testing::ValuesIn(dir_cases),
                         [](const auto &info) { return std::string(info.param.name); });

struct RefusalCase {
    const char *name;
    std::string term;
    // Called once the game folder exists and before kem starts.
    void (*make)(const KemRun &run); // the game folder as the case has it
    std::vector<std::string> said;   // on standard error; "DIR" is the folder's path
};

void PrintTo(const RefusalCase &c, std::ostream *os) {
    *os << c.name;
}

// Sound in itself, so that only the terminal type can cause the refusal.
void makeGame(const KemRun &run) {
    writeScript(run, "start", ".name Hall\n.list\n.opt Wait\n.tpo\n.lend\n");
}

// The folder holds a map, but none named start.
void makeNoStart(const KemRun &run) {
    writeScript(run, "other", ".win\n");
}

// Something named start.kem exists, yet it is a folder, so a mere check for existence would not be
// enough to refuse it.
void makeStartFolder(const KemRun &run) {
    std::filesystem::create_directories(gamePath(run) + "/start.kem");
}

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// What stops kem from playing is said before the title, on standard error,
// with status 1: nothing reaches the terminal.
TEST_P(Refusal, explainsOnStandardErrorBeforeTheTitle) {
    const RefusalCase &c = GetParam();
    KemRun run;
    run.bare = true;
    std::filesystem::create_directories(gamePath(run));
    c.make(run);
    TermOptions options;
    options.term = c.term;
    ASSERT_TRUE(startKem(run, options));
    ASSERT_TRUE(waitExit(run.term));
    EXPECT_EQ(run.term.exitCode, 1);
    EXPECT_EQ(run.term.output, "");
    // Taken by value, because the marker is replaced in the copy.
    for (std::string said : c.said) {
        if (const size_t at = said.find("DIR"); at != std::string::npos) {
            // The message is expected to give the path with symbolic links resolved, which matters
            // where the temporary directory is reached through one.
            said.replace(at, 3, std::filesystem::canonical(run.dir.path).string());
        }
        // Each fragment may stand anywhere, so the wording between them can change without
        // breaking the test.
        EXPECT_NE(run.term.errText.find(said), std::string::npos)
            << "no \"" << said << "\" in: " << run.term.errText;
    }
}

// The two terminal cases fail differently: "dumb" is described but cannot move its cursor, while
// the other name has no description at all.
const RefusalCase refusal_cases[] = {
    {.name = "noStartMap",
     .term = "xterm-256color",
     .make = makeNoStart,
     .said = {"kem: no game in DIR:", "game/start.kem", "A game folder holds"}},
    {.name = "startMapIsAFolder",
     .term = "xterm-256color",
     .make = makeStartFolder,
     .said = {"kem: no game in DIR:"}},
    {.name = "dumbTerminal",
     .term = "dumb",
     .make = makeGame,
     .said = {"terminal \"dumb\" cannot move its cursor", "kem-play"}},
    {.name = "unknownTerminal",
     .term = "no-such-terminal",
     .make = makeGame,
     .said = {"no description of terminal \"no-such-terminal\" was found", "set TERM",
              "ncurses-term"}},
};

INSTANTIATE_TEST_SUITE_P(Starts, Refusal, ::testing::ValuesIn(refusal_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
