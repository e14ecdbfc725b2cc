/*
 * Runs a program on a pseudo-terminal and mirrors its output on a libvterm screen, so that a test
 * can wait for a screen state and read cells. startTerm forks the program and fills a Term, the
 * state that the other functions share. Output is read in pumpTerm alone, which feeds it through
 * expandRep to libvterm; the waiting functions call it in a loop until their condition holds, the
 * program ends or a deadline passes. libvterm calls back during that feed with cursor changes and
 * query answers, through a pointer to the Term, which must therefore stay at one address until
 * stopTerm.
 */
#include "vtterm.hpp"

#include <vterm.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// Read afresh by each wait, also where it is waitForScreen's default argument, so a new value
// takes effect from the next call.
std::chrono::milliseconds wait_deadline{20000};

namespace {

using Clock = std::chrono::steady_clock;

// The master is non-blocking, so a full input queue shows up as EAGAIN; poll then waits up to 100
// ms for room before the next try. An error other than EAGAIN or EINTR drops the rest without a
// report.
void writeAll(int fd, const char *bytes, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, bytes, len);
        if (n < 0) {
            if (errno == EAGAIN) {
                pollfd out{fd, POLLOUT, 0};
                poll(&out, 1, 100);
                continue;
            }
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        bytes += n;
        len -= static_cast<size_t>(n);
    }
}

// Answers to the program's terminal queries go back to it as input.
void answerQuery(const char *s, size_t len, void *user) {
    auto *t = static_cast<Term *>(user);
    if (t->master >= 0 && !t->ptyClosed) {
        writeAll(t->master, s, len);
    }
}

// Runs inside vterm_input_write, so the cursor fields are current once pumpTerm returns. Returning
// 1 tells libvterm that the event was handled.
int onMoveCursor(VTermPos pos, VTermPos, int visible, void *user) {
    auto *t = static_cast<Term *>(user);
    t->cursorRow = pos.row;
    t->cursorCol = pos.col;
    (void)visible;
    return 1;
}

int onTermProp(VTermProp prop, VTermValue *val, void *user) {
    auto *t = static_cast<Term *>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) {
        t->cursorVisible = val->boolean != 0;
    }
    return 1;
}

// The entries are positional and must keep the order of the struct's fields. The table is static
// because libvterm keeps the pointer to it.
const VTermScreenCallbacks screen_callbacks = {
    nullptr,      // damage
    nullptr,      // moverect
    onMoveCursor, // movecursor
    onTermProp,   // settermprop
    nullptr,      // bell
    nullptr,      // resize
    nullptr,      // sb_pushline
    nullptr,      // sb_popline
};

// Each further byte carries six bits under a 0x80 mark. U+00E9 takes the second branch: 0xC0 | 3
// gives C3 and 0x80 | 0x29 gives A9. U+2500, a line-drawing character, takes the third and gives
// E2 94 80.
void appendUtf8(std::string &out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// On false the cell is left unfilled, so callers must test the result before they read it. The
// bounds are the Term's own, which startTerm and resizeTerm keep equal to libvterm's.
bool getCell(const Term &t, int row, int col, VTermScreenCell &cell) {
    if (t.screen == nullptr || row < 0 || col < 0 || row >= t.rows || col >= t.cols) {
        return false;
    }
    return vterm_screen_get_cell(t.screen, VTermPos{row, col}, &cell) != 0;
}

int paletteIndex(const VTermColor &color, bool isDefault) {
    // The default test comes first because libvterm's default colours also carry an RGB or indexed
    // form, which the test below would otherwise report.
    if (isDefault) {
        return color_default;
    }
    if (VTERM_COLOR_IS_INDEXED(&color)) {
        return color.indexed.idx;
    }
    return color_rgb;
}

// Matches without regard to case, so both "C.UTF-8" and "en_US.utf8" count. The result decides how
// libvterm decodes the program's bytes.
bool looksUtf8(const std::string &lang) {
    std::string lower;
    for (char c : lang) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

// Collects the exit status at most once. The reaped flag also keeps stopTerm from killing a pid
// that the kernel may have given to another process. Without block, a program that still runs
// leaves the Term unchanged.
void reap(Term &t, bool block) {
    if (t.reaped || t.pid <= 0) {
        return;
    }
    int status = 0;
    pid_t r = waitpid(t.pid, &status, block ? 0 : WNOHANG);
    if (r != t.pid) {
        return;
    }
    t.reaped = true;
    if (WIFEXITED(status)) {
        t.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        t.exitSignal = WTERMSIG(status);
    }
}

std::string exitReport(const Term &t) {
    std::ostringstream s;
    if (t.reaped) {
        if (t.exitSignal != 0) {
            s << "program killed by signal " << t.exitSignal << "\n";
        } else {
            s << "program exited with status " << t.exitCode << "\n";
        }
    }
    if (!t.errText.empty()) {
        s << "standard error:\n" << t.errText << "\n";
    }
    return s.str();
}

// The child side: nothing here may allocate once the environment is built,
// so everything is prepared before fork.
struct ExecPlan {
    // The stores own the text, and argv and envp point into it, so a store must not change once
    // its pointers are taken.
    std::vector<std::string> argStore;
    std::vector<std::string> envStore;
    std::vector<char *> argv;
    std::vector<char *> envp;
};

void buildPlan(ExecPlan &plan, const TermOptions &o) {
    plan.argStore.push_back(o.program);
    for (const auto &a : o.args) {
        plan.argStore.push_back(a);
    }
    // The environment is built from nothing rather than inherited, so the user's own settings
    // cannot change what a test sees.
    plan.envStore.push_back("TERM=" + o.term);
    plan.envStore.push_back("HOME=" + o.dir);
    plan.envStore.push_back("PATH=/usr/bin:/bin");
    plan.envStore.push_back("LANG=" + o.lang);
    plan.envStore.push_back("LC_ALL=" + o.lang);
    // Sanitizer settings of the test run apply to the program as well.
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char *value = std::getenv(name)) {
            plan.envStore.push_back(std::string(name) + "=" + value);
        }
    }
    // These are appended without a look at the names above, so an entry that repeats one is passed
    // along with it, not in its place.
    for (const auto &e : o.env) {
        plan.envStore.push_back(e);
    }
    // Pointers are taken only after the last push_back: a growing vector moves its strings, and a
    // short string keeps its characters inside the object. The closing null pointers are how
    // execve finds the end of each array.
    for (auto &a : plan.argStore) {
        plan.argv.push_back(a.data());
    }
    plan.argv.push_back(nullptr);
    for (auto &e : plan.envStore) {
        plan.envp.push_back(e.data());
    }
    plan.envp.push_back(nullptr);
}

// Where the kernel hides the system call, sleeping at all has to do.
bool sleeps(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    // For "12 (a) b) S 1" the last parenthesis is at index 8 before the blank, so the state is two
    // places after it; searching from the front would stop inside the name. A process that is gone
    // gives an empty text and false.
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The state follows the command name, which is in parentheses.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

// The kernel's line starts with the call number and its first argument in hexadecimal. A read
// counts only on descriptor 0, the terminal; poll and select calls count whatever they watch,
// since their descriptors are not in that argument.
bool sleepsReadingTerminal(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    if (!in) {
        return sleeps(pid);
    }
    long number = -1;
    std::string firstArg;
    // A task that is not blocked in a system call reads "running".
    if (!(in >> number >> firstArg)) {
        return false;
    }
    if (number == SYS_read) {
        return firstArg == "0x0";
    }
#ifdef SYS_poll
    // Some architectures, arm64 among them, have no plain poll or select call, hence the guards;
    // the ppoll and pselect6 test at the end covers those.
    if (number == SYS_poll) {
        return true;
    }
#endif
#ifdef SYS_select
    if (number == SYS_select) {
        return true;
    }
#endif
    return number == SYS_ppoll || number == SYS_pselect6;
}

} // namespace

Term::~Term() {
    stopTerm(*this);
}

::testing::AssertionResult startTerm(Term &t, const TermOptions &o) {
    // Checked before the fork, so a missing program is reported here and not as an exit status of
    // 127 later on.
    if (o.program.empty() || access(o.program.c_str(), X_OK) != 0) {
        return ::testing::AssertionFailure() << "no program to run at '" << o.program << "'";
    }
    t.rows = o.rows;
    t.cols = o.cols;
    t.termName = o.term;
    t.keys = readTermKeys(o.term);

    ExecPlan plan;
    // Must precede the fork, as the child only uses the finished arrays.
    buildPlan(plan, o);

    int errPipe[2];
    // Close-on-exec keeps the original pipe ends out of the program. The copy that dup2 makes as
    // descriptor 2 does not inherit the flag, so standard error survives execve.
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        return ::testing::AssertionFailure() << "pipe: " << std::strerror(errno);
    }
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(o.rows);
    ws.ws_col = static_cast<unsigned short>(o.cols);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) {
        close(errPipe[0]);
        close(errPipe[1]);
        return ::testing::AssertionFailure() << "forkpty: " << std::strerror(errno);
    }
    if (pid == 0) {
        // forkpty has put the terminal on descriptors 0, 1 and 2. Moving 2 to the pipe keeps
        // diagnostics off the screen and lets failure messages quote them.
        dup2(errPipe[1], STDERR_FILENO);
        // Set before execve, so the program finds the erase character in place when it first reads
        // the terminal modes.
        if (o.erase >= 0) {
            termios modes{};
            tcgetattr(STDIN_FILENO, &modes);
            modes.c_cc[VERASE] = static_cast<cc_t>(o.erase);
            tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        }
        if (!o.dir.empty() && chdir(o.dir.c_str()) != 0) {
            _exit(126);
        }
        execve(plan.argv[0], plan.argv.data(), plan.envp.data());
        const char msg[] = "exec failed\n";
        (void)!write(STDERR_FILENO, msg, sizeof msg - 1);
        // _exit skips the exit handlers and buffered output that the child copied from the test
        // process. Status 127 means that execve failed, 126 above that the directory could not be
        // entered.
        _exit(127);
    }
    // While the parent held this end, reading the pipe would never reach end of file and errClosed
    // would stay false.
    close(errPipe[1]);
    t.pid = pid;
    t.master = master;
    t.err = errPipe[0];
    // pumpTerm reads each descriptor until EAGAIN and would hang on a blocking one.
    fcntl(t.master, F_SETFL, fcntl(t.master, F_GETFL) | O_NONBLOCK);
    fcntl(t.err, F_SETFL, fcntl(t.err, F_GETFL) | O_NONBLOCK);
    // Keeps a program started later for another Term from inheriting this master and holding the
    // terminal open.
    fcntl(t.master, F_SETFD, FD_CLOEXEC);

    t.vt = vterm_new(o.rows, o.cols);
    // Callbacks and the alternate screen are set up before the first byte is fed; the hard reset
    // then gives the screen a defined starting state.
    vterm_set_utf8(t.vt, looksUtf8(o.lang) ? 1 : 0);
    vterm_output_set_callback(t.vt, answerQuery, &t);
    t.screen = vterm_obtain_screen(t.vt);
    vterm_screen_set_callbacks(t.screen, &screen_callbacks, &t);
    vterm_screen_enable_altscreen(t.screen, 1);
    vterm_screen_reset(t.screen, 1);
    return ::testing::AssertionSuccess();
}

// May be called repeatedly, as the destructor does after an explicit stop: each step tests its own
// field and clears it. The blocking reap follows SIGKILL, which a program cannot catch or ignore.
void stopTerm(Term &t) {
    if (t.pid > 0 && !t.reaped) {
        kill(t.pid, SIGKILL);
        reap(t, true);
    }
    if (t.master >= 0) {
        close(t.master);
        t.master = -1;
    }
    if (t.err >= 0) {
        close(t.err);
        t.err = -1;
    }
    // With both flags set, a later pumpTerm does not poll the closed descriptors.
    t.ptyClosed = true;
    t.errClosed = true;
    if (t.vt != nullptr) {
        vterm_free(t.vt);
        t.vt = nullptr;
        // The screen belongs to the VTerm and went with it.
        t.screen = nullptr;
    }
}

// Waits once, then drains every descriptor that has something to tell. Each way out tries to reap,
// so an exit status is picked up soon after the program ends.
void pumpTerm(Term &t, int timeoutMs) {
    pollfd fds[2];
    int n = 0;
    if (!t.ptyClosed) {
        fds[n++] = pollfd{t.master, POLLIN, 0};
    }
    if (!t.errClosed) {
        fds[n++] = pollfd{t.err, POLLIN, 0};
    }
    if (n == 0) {
        reap(t, false);
        return;
    }
    if (poll(fds, static_cast<nfds_t>(n), timeoutMs) <= 0) {
        reap(t, false);
        return;
    }
    char buf[4096];
    for (int i = 0; i < n; ++i) {
        // A hangup is reported in revents although only POLLIN was asked for, so a closed stream
        // still gets the read that sets its flag.
        if (fds[i].revents == 0) {
            continue;
        }
        bool isPty = fds[i].fd == t.master;
        for (;;) {
            ssize_t r = read(fds[i].fd, buf, sizeof buf);
            if (r > 0) {
                if (isPty) {
                    // The raw bytes are kept, before REP is expanded, so positions in output count
                    // what the program really wrote.
                    t.output.append(buf, static_cast<size_t>(r));
                    std::string fed =
                        expandRep(t.rep, std::string_view(buf, static_cast<size_t>(r)));
                    vterm_input_write(t.vt, fed.data(), fed.size());
                } else {
                    t.errText.append(buf, static_cast<size_t>(r));
                }
                continue;
            }
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r < 0 && errno == EAGAIN) {
                break;
            }
            // End of file, or EIO once the last holder of the slave side is gone.
            (isPty ? t.ptyClosed : t.errClosed) = true;
            break;
        }
    }
    reap(t, false);
}

::testing::AssertionResult sendKeys(Term &t, std::string_view keys) {
    if (keys.empty()) {
        return ::testing::AssertionSuccess();
    }
    if (t.ptyClosed) {
        return ::testing::AssertionFailure() << "cannot send keys: the program has ended\n"
                                             << dumpScreen(t);
    }
    const char *p = keys.data();
    size_t left = keys.size();
    // One deadline covers the whole string; partial writes do not extend it.
    auto end = Clock::now() + wait_deadline;
    while (left > 0) {
        ssize_t n = write(t.master, p, left);
        if (n > 0) {
            p += n;
            left -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return ::testing::AssertionFailure() << "writing keys: " << std::strerror(errno) << "\n"
                                                 << dumpScreen(t);
        }
        if (Clock::now() > end) {
            return ::testing::AssertionFailure() << "the program does not read its keys\n"
                                                 << dumpScreen(t);
        }
        // The input queue is full: let the program drain it while we read its output.
        pumpTerm(t, 10);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult resizeTerm(Term &t, int rows, int cols) {
    // Output already written was meant for the old size.
    pumpTerm(t, 0);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    // libvterm takes the new size before the ioctl, because the ioctl signals the program, whose
    // redraw must land on a screen of the new size.
    vterm_set_size(t.vt, rows, cols);
    t.rows = rows;
    t.cols = cols;
    if (ioctl(t.master, TIOCSWINSZ, &ws) != 0) {
        return ::testing::AssertionFailure() << "TIOCSWINSZ: " << std::strerror(errno);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult waitForScreen(Term &t, const std::function<bool(const Term &)> &ready,
                                         const std::string &what,
                                         std::chrono::milliseconds deadline) {
    auto end = Clock::now() + deadline;
    for (;;) {
        pumpTerm(t, 0);
        // Tested before ptyClosed, so a program that draws the expected screen and ends at once
        // still passes.
        if (ready(t)) {
            return ::testing::AssertionSuccess();
        }
        if (t.ptyClosed) {
            // Blocks so that exitReport below can name the status or signal.
            reap(t, true);
            return ::testing::AssertionFailure()
                   << "the program ended while waiting for " << what << "\n"
                   << dumpScreen(t) << exitReport(t);
        }
        auto now = Clock::now();
        if (now >= end) {
            return ::testing::AssertionFailure() << "timed out waiting for " << what << "\n"
                                                 << dumpScreen(t) << exitReport(t);
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        // Waits in slices of at most 101 ms, so that conditions which change without output, such
        // as the one in waitForKeyWait, are tested again. The added 1 keeps a remainder under a
        // millisecond, which rounds to 0, from turning into a busy loop.
        pumpTerm(t, static_cast<int>(std::min<long long>(left, 100) + 1));
    }
}

// "aé" is the three bytes 61 C3 A9; A9 is a continuation byte, so the result is 2.
int cellCount(std::string_view text) {
    int n = 0;
    for (char c : text) {
        // Continuation bytes of UTF-8 share the cell of their lead byte.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++n;
        }
    }
    return n;
}

bool screenHas(const Term &t, const std::vector<ScreenText> &texts) {
    for (const auto &e : texts) {
        // Reads exactly as many cells as the text has characters, so what follows it on the row
        // does not matter. An empty list is true at once.
        if (textAt(t, e.row, e.col, cellCount(e.text)) != e.text) {
            return false;
        }
    }
    return true;
}

bool rowContains(const Term &t, int row, std::string_view text) {
    return screenText(t, row).find(text) != std::string::npos;
}

::testing::AssertionResult waitForTexts(Term &t, const std::vector<ScreenText> &texts) {
    std::ostringstream what;
    for (const auto &e : texts) {
        what << "\n  '" << e.text << "' at " << e.row << "," << e.col;
    }
    // Capturing by reference is enough, because waitForScreen is done with the lambda before texts
    // goes away.
    return waitForScreen(
        t, [&texts](const Term &s) { return screenHas(s, texts); }, what.str());
}

::testing::AssertionResult waitForText(Term &t, int row, int col, std::string_view text) {
    return waitForTexts(t, {{row, col, std::string(text)}});
}

::testing::AssertionResult waitForOutput(Term &t, size_t mark) {
    // The mark is normally t.output.size() taken before the action whose output is awaited; output
    // only grows, so a larger size means new bytes.
    return waitForScreen(
        t, [mark](const Term &s) { return s.output.size() > mark; },
        "output after byte " + std::to_string(mark));
}

::testing::AssertionResult waitForKeyWait(Term &t) {
    const pid_t pid = t.pid;
    return waitForScreen(
        t, [pid](const Term &) { return sleepsReadingTerminal(pid); },
        "the program to wait for a key");
}

::testing::AssertionResult waitExit(Term &t) {
    auto end = Clock::now() + wait_deadline;
    // Both streams are read to their end first, so output and errText are complete on success. A
    // child process that still holds either one keeps this loop going until the deadline.
    while (!t.ptyClosed || !t.errClosed) {
        if (Clock::now() >= end) {
            return ::testing::AssertionFailure() << "the program did not end\n"
                                                 << dumpScreen(t) << exitReport(t);
        }
        pumpTerm(t, 100);
    }
    // End of file does not prove an exit, since a program can close its terminal and run on. The
    // same deadline covers both loops.
    while (!t.reaped) {
        if (Clock::now() >= end) {
            return ::testing::AssertionFailure() << "the program closed its terminal but lives on";
        }
        reap(t, false);
        if (!t.reaped) {
            pumpTerm(t, 10);
        }
    }
    return ::testing::AssertionSuccess();
}

// Takes n cells, not n characters: a wide character fills two cells and adds its text once, so the
// result can hold fewer characters than n.
std::string textAt(const Term &t, int row, int col, int n) {
    std::string out;
    VTermScreenCell cell;
    for (int c = col; c < col + n; ++c) {
        if (!getCell(t, row, c, cell)) {
            // Off the screen: nothing there can equal an expected character.
            out += '\x01';
            continue;
        }
        uint32_t ch = cell.chars[0];
        if (ch == static_cast<uint32_t>(-1)) {
            continue; // right half of a wide character
        }
        if (ch == 0) {
            out += ' ';
            continue;
        }
        // A cell can hold a base character followed by combining marks, as in e and U+0301; all of
        // them belong to the text.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
            appendUtf8(out, cell.chars[i]);
        }
    }
    return out;
}

std::string screenText(const Term &t, int row) {
    return textAt(t, row, 0, t.cols);
}

// A cell off the screen reads as the default colour, so expecting color_default does not prove
// that the cell exists.
int cellFg(const Term &t, int row, int col) {
    VTermScreenCell cell;
    if (!getCell(t, row, col, cell)) {
        return color_default;
    }
    return paletteIndex(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
}

int cellBg(const Term &t, int row, int col) {
    VTermScreenCell cell;
    if (!getCell(t, row, col, cell)) {
        return color_default;
    }
    return paletteIndex(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
}

bool cellReverse(const Term &t, int row, int col) {
    VTermScreenCell cell;
    return getCell(t, row, col, cell) && cell.attrs.reverse != 0;
}

std::string dumpScreen(const Term &t) {
    std::ostringstream s;
    s << "screen " << t.rows << "x" << t.cols << " (TERM=" << t.termName << "), cursor at "
      << t.cursorRow << "," << t.cursorCol << (t.cursorVisible ? " visible" : " hidden") << "\n";
    // Four blanks match the row prefix " 0 |", so the ruler digits stand over their columns. Each
    // tenth column gets its tens digit: 40 shows 4, and 120 shows 2.
    s << "    ";
    for (int c = 0; c < t.cols; ++c) {
        s << (c % 10 == 0 ? static_cast<char>('0' + (c / 10) % 10) : ' ');
    }
    s << "\n";
    for (int r = 0; r < t.rows; ++r) {
        s << (r < 10 ? " " : "") << r << " |" << screenText(t, r) << "|\n";
    }
    return s.str();
}

namespace {

// RepExpander stores these as an int that starts at 0, so rep_ground must stay first.
enum RepState { rep_ground, rep_escape, rep_csi, rep_string, rep_string_escape };

bool isRepeat(const std::string &csi) {
    // ESC [ digits b, nothing else
    if (csi.size() < 3 || csi.back() != 'b') {
        return false;
    }
    // Starts after ESC and [ and stops before the b. ESC [ b passes with no digits, while ESC [ ?
    // 5 b fails on the question mark.
    for (size_t i = 2; i + 1 < csi.size(); ++i) {
        if (csi[i] < '0' || csi[i] > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

// The state lives in rep because a read can end in the middle of a sequence; the unfinished part
// is held back there and comes out with a later call. Given "-" and then ESC [ 4 b, the dash
// passes at once and four more follow, five in all.
std::string expandRep(RepExpander &rep, std::string_view bytes) {
    std::string out;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        switch (rep.state) {
        case rep_ground:
            if (c == 0x1b) {
                rep.state = rep_escape;
                rep.sequence.assign(1, ch);
                continue;
            }
            // Control characters pass through without touching lastGraphic. A byte of 0x80 to 0xBF
            // joins the character begun before it, so a repeat copies whole UTF-8 characters and
            // not their last byte.
            if (c >= 0x20 && c != 0x7f) {
                if (c >= 0x80 && (c & 0xC0) == 0x80 && !rep.lastGraphic.empty()) {
                    rep.lastGraphic += ch;
                } else {
                    rep.lastGraphic.assign(1, ch);
                }
            }
            out += ch;
            break;
        case rep_escape:
            rep.sequence += ch;
            // A bracket opens a control sequence, and the next group opens strings that run to a
            // terminator. Other bytes, as in ESC 7, complete the escape, which is passed on
            // unchanged.
            if (c == '[') {
                rep.state = rep_csi;
            } else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
                rep.state = rep_string;
            } else if (c >= 0x20 && c <= 0x2f) {
                // intermediate byte, as in ESC ( B: the final byte follows
            } else {
                out += rep.sequence;
                rep.state = rep_ground;
            }
            break;
        case rep_csi:
            rep.sequence += ch;
            // A byte in this range ends the sequence; parameters and intermediates lie below it
            // and are just collected.
            if (c >= 0x40 && c <= 0x7e) {
                if (isRepeat(rep.sequence)) {
                    const std::string digits = rep.sequence.substr(2, rep.sequence.size() - 3);
                    // A missing count means 1. If no character has been printed yet, lastGraphic
                    // is empty and the repeat yields nothing.
                    const int n = digits.empty() ? 1 : std::atoi(digits.c_str());
                    for (int i = 0; i < n; ++i) {
                        out += rep.lastGraphic;
                    }
                } else {
                    out += rep.sequence;
                }
                rep.state = rep_ground;
            }
            break;
        case rep_string:
        case rep_string_escape:
            rep.sequence += ch;
            // A string ends with BEL or with ESC and a backslash. The second state remembers that
            // the previous byte was ESC, even across calls; another byte after it returns to the
            // plain string state.
            if (c == 0x07 || (rep.state == rep_string_escape && c == '\\')) {
                out += rep.sequence;
                rep.state = rep_ground;
            } else {
                rep.state = c == 0x1b ? rep_string_escape : rep_string;
            }
            break;
        }
    }
    return out;
}
