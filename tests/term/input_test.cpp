// How kem ends when its input runs out, its terminal goes away or a signal
// comes: promptly, and with the terminal usable again.
#include "kemrun.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <sys/resource.h>

namespace {

const std::string closed_input_line =
    "kem: the terminal gave no more input (closed or at its end); the game is over.\n";

// How kem ends when its input runs out: no signal, status 1 and the one
// line, each mismatch told.
::testing::AssertionResult endedAtInputsEnd(const Term &t) {
    std::string wrong;
    if (t.exitSignal != 0) {
        wrong += "\nended by signal " + std::to_string(t.exitSignal);
    }
    if (t.exitCode != 1) {
        wrong += "\nstatus " + std::to_string(t.exitCode) + ", not 1";
    }
    if (t.errText != closed_input_line) {
        wrong += "\nerror output \"" + t.errText + "\", not \"" + closed_input_line + "\"";
    }
    if (wrong.empty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "not ended at the input's end:" << wrong;
}

const std::string menu_script = ".name Hall\n.list\n.opt  Stay\n.tpo\n.opt  Leave\n.win\n.tpo\n"
                                ".lend\n";

// Where kem is left waiting before the input ends or the signal comes.
enum class Wait { title, menu };

const char *waitName(Wait w) {
    return w == Wait::title ? "title" : "menu";
}

void PrintTo(Wait w, std::ostream *os) {
    *os << waitName(w);
}

// Under a shell the harness watches the shell, not kem, so there the screen
// alone tells that kem is about to wait.
::testing::AssertionResult reachWait(KemRun &run, Wait wait, bool watched = true) {
    Term &t = run.term;
    if (wait == Wait::title) {
        if (auto r = waitForText(t, 13, 26, "press any key to continue :)"); !r) {
            return r;
        }
    } else {
        if (auto r = passOpening(run); !r) {
            return r;
        }
        if (auto r = waitForTexts(t, {{0, 1, "Hall"}, {opts_row + 1, opts_col, "  Leave"}}); !r) {
            return r;
        }
    }
    return watched ? waitForKeyWait(t) : ::testing::AssertionSuccess();
}

// What leaving curses mode must have undone, whichever way kem ended.
void expectTerminalRestored(const Term &t) {
    EXPECT_TRUE(t.cursorVisible) << dumpScreen(t);
    EXPECT_TRUE(altScreenLeft(t));
    termios modes{};
    ASSERT_TRUE(readModes(t, modes));
    EXPECT_NE(modes.c_lflag & ECHO, 0U) << "echo is still off";
    EXPECT_NE(modes.c_lflag & ICANON, 0U) << "canonical mode is still off";
}

TEST(ClosedInput, inputAtItsEndEndsWithStatus1AndOneLine) {
    KemRun run;
    writeScript(run, "start", menu_script);
    ASSERT_TRUE(startKem(run, {}, Input::closed));
    Term &t = run.term;
    ASSERT_TRUE(waitExit(t));
    EXPECT_TRUE(endedAtInputsEnd(t));
    expectTerminalRestored(t);
}

// Keys from a file: the game goes as far as they take it, and the end of the
// file ends kem at the menu, the terminal restored.
TEST(ClosedInput, inputEndingInTheGameEndsWithStatus1AndOneLine) {
    KemRun run;
    writeScript(run, "start", menu_script);
    writeFile(run.dir.path + "/keys", " Pat\r ");
    ASSERT_TRUE(startKem(run, {}, Input::keysFile));
    Term &t = run.term;
    ASSERT_TRUE(waitExit(t));
    EXPECT_TRUE(endedAtInputsEnd(t));
    // Leaving curses has put back the screen from before; the bytes kem
    // wrote tell how far it came.
    EXPECT_NE(t.output.find("Leave"), std::string::npos);
    expectTerminalRestored(t);
}

// The files in the run's state folder, locks included.
std::vector<std::string> stateFiles(const KemRun &run) {
    std::vector<std::string> files;
    const std::string folder = run.dir.path + "/state/kem";
    if (std::filesystem::is_directory(folder)) {
        for (const auto &entry : std::filesystem::directory_iterator(folder)) {
            files.push_back(entry.path().filename().string());
        }
    }
    return files;
}

std::string readWhole(const std::string &path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A save at rest is one object: no record of a later save follows it.
bool isWholeSave(const std::string &path) {
    std::ifstream in(path);
    int objects = 0;
    for (std::string line; std::getline(in, line);) {
        objects += line.starts_with("{") ? 1 : 0;
    }
    return objects == 1;
}

// kem started anew on the same folders, on a terminal, past its title.
::testing::AssertionResult startAgain(KemRun &run) {
    run.term.~Term();
    new (&run.term) Term();
    if (auto r = startKem(run); !r) {
        return r;
    }
    if (auto r = waitForText(run.term, 13, 26, "press any key to continue :)"); !r) {
        return r;
    }
    return sendKeys(run.term, " ");
}

struct EndedInputCase {
    const char *name;
    std::string keys;                        // the whole input, from the title on
    std::vector<ScreenText> resumed;         // after Continue at the next start; empty: no save
    const char *after_undo = "Taken back: "; // the top line's news after u there
    // The story so far scrolled the alternate screen, saving the cursor
    // (hidden) there; libvterm, unlike xterm, gives that visibility back
    // when the alternate screen is left.
    bool cursor_saved_hidden = false;
};

void PrintTo(const EndedInputCase &c, std::ostream *os) {
    *os << c.name;
}

class EndedInput : public ::testing::TestWithParam<EndedInputCase> {};

// The end of the input stops the game where it stands, as any other stop
// does: the terminal given back, the save left whole where a save was
// made, its lock given up, then one line and status 1. No wait spins on a
// terminal that has nothing more to give.
TEST_P(EndedInput, stopsTheGameWithItsSaveKept) {
    const EndedInputCase &c = GetParam();
    KemRun run;
    writeHallGame(run);
    writeFile(run.dir.path + "/keys", c.keys);
    ASSERT_TRUE(startKem(run, {}, Input::keysFile));
    Term &t = run.term;
    ASSERT_TRUE(waitExit(t));
    EXPECT_TRUE(endedAtInputsEnd(t));
    if (!c.cursor_saved_hidden) {
        expectTerminalRestored(t);
    }
    const std::vector<std::string> files = stateFiles(run);
    if (c.resumed.empty()) {
        EXPECT_TRUE(files.empty()) << files.size() << " files, the first " << files.front();
        return;
    }
    ASSERT_EQ(files.size(), 1u) << "a lock left beside the save";
    EXPECT_TRUE(isWholeSave(run.dir.path + "/state/kem/" + files.front()));

    ASSERT_TRUE(startAgain(run));
    ASSERT_TRUE(waitForText(run.term, opts_row, opts_col, "Continue as Ann"));
    ASSERT_TRUE(sendKeys(run.term, "\r"));
    ASSERT_TRUE(waitForTexts(run.term, c.resumed));
    // What the game had made of its choices is still there to take back.
    ASSERT_TRUE(settle(run.term, "u"));
    EXPECT_TRUE(rowContains(run.term, 0, c.after_undo)) << dumpScreen(run.term);
}

const std::vector<ScreenText> at_hall = {{0, 1, "Hall"}, {opts_row, opts_col, " East"}};

const EndedInputCase ended_input_cases[] = {
    {.name = "atTheNamePrompt", .keys = " An", .resumed = {}},
    {.name = "atTheGreeting", .keys = " Ann\r", .resumed = {}},
    {.name = "atAMenu",
     .keys = " Ann\r \r ",
     .resumed = {{0, 1, "East"}, {desc_row + 1, desc_col, "Cold."}, {opts_row, opts_col, " Win"}}},
    {.name = "atAContinuePrompt",
     .keys = " Ann\r \r",
     .resumed = at_hall,
     .after_undo = "Nothing to take back"},
    {.name = "inTheStorySoFar",
     .keys = " Ann\r h",
     .resumed = at_hall,
     .after_undo = "Nothing to take back",
     .cursor_saved_hidden = true},
    {.name = "typingASavesName",
     .keys = " Ann\r sx",
     .resumed = at_hall,
     .after_undo = "Nothing to take back"},
    {.name = "atAnEndingsMessage",
     .keys = " Ann\r \r \r ",
     .resumed = {{desc_row, desc_col, victory_message}}},
};

INSTANTIATE_TEST_SUITE_P(Waits, EndedInput, ::testing::ValuesIn(ended_input_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// At the offer of a saved game the input ends before anything is played:
// the save stays as it was.
TEST(EndedInput, atTheOfferLeavesTheSaveAsItWas) {
    KemRun run;
    writeHallGame(run);
    writeFile(run.dir.path + "/keys", " Ann\r \r ");
    ASSERT_TRUE(startKem(run, {}, Input::keysFile));
    ASSERT_TRUE(waitExit(run.term));
    const std::vector<std::string> files = stateFiles(run);
    ASSERT_EQ(files.size(), 1u);
    const std::string saved = readWhole(run.dir.path + "/state/kem/" + files.front());

    run.term.~Term();
    new (&run.term) Term();
    writeFile(run.dir.path + "/keys", " ");
    ASSERT_TRUE(startKem(run, {}, Input::keysFile));
    ASSERT_TRUE(waitExit(run.term));
    EXPECT_EQ(run.term.exitCode, 1);
    EXPECT_EQ(run.term.errText, closed_input_line);
    expectTerminalRestored(run.term);
    ASSERT_EQ(stateFiles(run), files);
    EXPECT_EQ(readWhole(run.dir.path + "/state/kem/" + files.front()), saved);
}

struct HangupCase {
    Wait wait;   // kem is at when the terminal goes away
    Input input; // Input::keptHup: kem under a shell that outlives the hangup
};

void PrintTo(const HangupCase &c, std::ostream *os) {
    *os << waitName(c.wait) << (c.input == Input::keptHup ? " under a shell" : "");
}

class Hangup : public ::testing::TestWithParam<HangupCase> {};

// A terminal closed under a waiting kem must end it, never leave it
// spinning on reads that fail; the deadline of waitExit catches a spin.
TEST_P(Hangup, endsKemPromptly) {
    const HangupCase &c = GetParam();
    KemRun run;
    writeScript(run, "start", menu_script);
    ASSERT_TRUE(startKem(run, {}, c.input));
    Term &t = run.term;
    struct GroupKiller {
        Term &t;
        ~GroupKiller() {
            killRunGroup(t);
        }
    } killer{t};
    ASSERT_TRUE(reachWait(run, c.wait, c.input != Input::keptHup));
    hangUp(t);
    ASSERT_TRUE(waitExit(t));
    if (c.input == Input::keptHup) {
        // Only the shell was signalled; kem saw its input end.
        EXPECT_TRUE(endedAtInputsEnd(t));
    } else if (t.exitSignal != 0) {
        EXPECT_EQ(t.exitSignal, SIGHUP);
    } else {
        EXPECT_EQ(t.exitCode, 1);
        EXPECT_EQ(t.errText, closed_input_line);
    }
}

const HangupCase hangup_cases[] = {
    {.wait = Wait::title, .input = Input::terminal},
    {.wait = Wait::menu, .input = Input::terminal},
    {.wait = Wait::title, .input = Input::keptHup},
    {.wait = Wait::menu, .input = Input::keptHup},
};

INSTANTIATE_TEST_SUITE_P(Waits, Hangup, ::testing::ValuesIn(hangup_cases), [](const auto &info) {
    return std::string(waitName(info.param.wait)) +
           (info.param.input == Input::keptHup ? "_underShell" : "_leadingSession");
});

struct SignalCase {
    const char *name;
    int sig;
    const char *typed; // the key that sends it (Ctrl-C, Ctrl-\), or null for kill(2)
};

void PrintTo(const SignalCase &c, std::ostream *os) {
    *os << c.name;
}

class Signal : public ::testing::TestWithParam<std::tuple<SignalCase, Wait>> {};

TEST_P(Signal, leavesCursesThenDiesOfIt) {
    const auto &[c, wait] = GetParam();
    KemRun run;
    writeScript(run, "start", menu_script);
    // kem inherits the limit: dying of SIGQUIT, SIGXCPU or SIGXFSZ would
    // leave a core file.
    const rlimit none{0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &none), 0) << std::strerror(errno);
    ASSERT_TRUE(startKem(run));
    Term &t = run.term;
    ASSERT_TRUE(reachWait(run, wait));
    // The modes kem must undo, so that their return proves something.
    termios modes{};
    ASSERT_TRUE(readModes(t, modes));
    ASSERT_EQ(modes.c_lflag & (ECHO | ICANON), 0U);
    ASSERT_FALSE(t.cursorVisible);
    if (c.typed != nullptr) {
        ASSERT_TRUE(sendKeys(t, c.typed));
    } else {
        ASSERT_EQ(kill(t.pid, c.sig), 0) << std::strerror(errno);
    }
    ASSERT_TRUE(waitExit(t));
    EXPECT_EQ(t.exitSignal, c.sig) << "exit status " << t.exitCode << "\n" << t.errText;
    expectTerminalRestored(t);
}

const SignalCase signal_cases[] = {
    {.name = "term", .sig = SIGTERM, .typed = nullptr},
    {.name = "int", .sig = SIGINT, .typed = nullptr},
    {.name = "hup", .sig = SIGHUP, .typed = nullptr},
    {.name = "quit", .sig = SIGQUIT, .typed = nullptr},
    {.name = "ctrlC", .sig = SIGINT, .typed = "\x03"},
    {.name = "ctrlBackslash", .sig = SIGQUIT, .typed = "\x1c"},
    // Every other signal that ends a process by default.
    {.name = "pipe", .sig = SIGPIPE, .typed = nullptr},
    {.name = "usr1", .sig = SIGUSR1, .typed = nullptr},
    {.name = "usr2", .sig = SIGUSR2, .typed = nullptr},
    {.name = "alrm", .sig = SIGALRM, .typed = nullptr},
    {.name = "vtalrm", .sig = SIGVTALRM, .typed = nullptr},
    {.name = "prof", .sig = SIGPROF, .typed = nullptr},
    {.name = "xcpu", .sig = SIGXCPU, .typed = nullptr},
    {.name = "xfsz", .sig = SIGXFSZ, .typed = nullptr},
};

INSTANTIATE_TEST_SUITE_P(Kinds, Signal,
                         ::testing::Combine(::testing::ValuesIn(signal_cases),
                                            ::testing::Values(Wait::title, Wait::menu)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    waitName(std::get<1>(info.param));
                         });

} // namespace
