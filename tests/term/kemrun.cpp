/*
 * Runs kem in a pseudo-terminal for tests, types at it and judges it by the screen it draws, by
 * what Linux shows of it under /proc and by how it ends. Scripts are written into the run's folder
 * first, then startKem launches the program, an opening helper gets past the title and name
 * prompt, and scripted steps follow. Nearly everything works on the one Term inside KemRun, whose
 * output, screen and pid the helpers share. Waits poll a condition rather than sleep, and a failed
 * one is handed straight back to the caller.
 */
#include "kemrun.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

// These two are ordinary globals, so a table built before main in another source file may find
// them not yet constructed. Use them inside test bodies.
const std::string death_message =
    "It seems you've kicked the bucket in some manner or another - good luck next time!";
const std::string victory_message = "Congratulations, victory is yours!";

// Makes the folder itself, so scripts can be written before startKem. A start script has to be, or
// startKem puts its own there.
void writeScript(const KemRun &run, const std::string &map, const std::string &text) {
    std::filesystem::create_directories(gamePath(run));
    writeFile(gamePath(run) + "/" + map + ".kem", text);
}

std::string gamePath(const KemRun &run) {
    return run.dir.path + "/game";
}

::testing::AssertionResult passOpening(KemRun &run, const std::string &name) {
    Term &t = run.term;
    // The division drops its remainder: 24 rows give 24 - 6 = 18, which is opts_row, and 30 rows
    // give 30 - 7 = 23.
    const int promptRow = t.rows - t.rows / 4;
    auto titleShown = [](const Term &s) {
        for (int r = 0; r < s.rows; ++r) {
            if (rowContains(s, r, "press any key to continue :)")) {
                return true;
            }
        }
        return false;
    };
    if (auto r = waitForScreen(t, titleShown, "the title screen"); !r) {
        return r;
    }
    if (auto r = sendKeys(t, " "); !r) {
        return r;
    }
    if (auto r = waitForText(t, promptRow, 1, "Enter your name:"); !r) {
        return r;
    }
    if (auto r = sendKeys(t, name + "\r"); !r) {
        return r;
    }
    if (auto r = waitForText(t, 1, 1, "Welcome, " + name + "!"); !r) {
        return r;
    }
    // This key is sent without waiting for its effect, so the caller must wait for the first
    // screen of the game before judging anything.
    return sendKeys(t, " ");
}

::testing::AssertionResult runSteps(Term &t, const std::vector<Step> &steps) {
    int index = 0;
    for (const auto &step : steps) {
        if (auto r = sendKeys(t, step.keys); !r) {
            return r << "(step " << index << ")";
        }
        std::string what = "step " + std::to_string(index) + ":";
        for (const auto &e : step.shown) {
            what +=
                "\n  '" + e.text + "' at " + std::to_string(e.row) + "," + std::to_string(e.col);
        }
        for (const auto &e : step.absent) {
            what += "\n  no '" + e.text + "' in row " + std::to_string(e.row);
        }
        // Both lists are judged on the same screen. An absent text alone may already be missing
        // before the keys take effect, so a shown text beside it makes the step surer.
        auto ready = [&step](const Term &s) {
            if (!screenHas(s, step.shown)) {
                return false;
            }
            for (const auto &e : step.absent) {
                if (rowContains(s, e.row, e.text)) {
                    return false;
                }
            }
            return true;
        };
        if (auto r = waitForScreen(t, ready, what); !r) {
            return r;
        }
        ++index;
    }
    return ::testing::AssertionSuccess();
}

// Fills each line greedily. In width 6, "aa bbb c" gives "aa bbb" (2 + 1 + 3 = 6 fits) and then
// "c", each on the next row at the same column. The width must be at least 1, as the cutting of
// long words relies on taking something off each time.
std::vector<ScreenText> wrapText(const std::string &text, int row, int col, int width) {
    const auto room = static_cast<size_t>(width);
    std::vector<ScreenText> lines;
    std::string line;
    auto push = [&](const std::string &l) { lines.push_back({row++, col, l}); };
    size_t at = 0;
    // Equality lets a text that ends in a blank yield one last empty word, which keeps that blank
    // on the line if it fits. An empty text passes here once and yields no lines.
    while (at <= text.size()) {
        size_t blank = text.find(' ', at);
        if (blank == std::string::npos) {
            blank = text.size();
        }
        std::string word = text.substr(at, blank - at);
        at = blank + 1;
        if (line.empty() || line.size() + 1 + word.size() > room) {
            if (!line.empty()) {
                push(line);
            }
            // In width 4, "abcdefghij" is pushed as "abcd" and "efgh"; the remaining "ij" starts
            // the next line, where further words may join it.
            while (word.size() > room) {
                push(word.substr(0, room));
                word.erase(0, room);
            }
            line = word;
        } else {
            line += " " + word;
        }
    }
    if (!line.empty()) {
        push(line);
    }
    return lines;
}

std::string missingMapMessage(const std::string &path) {
    return "Could not load " + path + ", press a key to quit :S";
}

std::string nameTermCase(const std::string &term, const std::string &name) {
    std::string out = term + "_" + name;
    for (auto &ch : out) {
        if (ch == '-') {
            ch = '_';
        }
    }
    return out;
}

namespace {

// Bytes the process has read through read(2) and its kind, terminal input
// among them.
long long bytesRead(pid_t pid) {
    // The file is made of pairs such as "rchar: 1234", so a name and a number are read in turn.
    // The result is -1 when the file cannot be opened, as for a process that is gone.
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string field;
    long long value = -1;
    while (in >> field >> value) {
        if (field == "rchar:") {
            return value;
        }
    }
    return -1;
}

std::string wrapper() {
    // An unset variable and an empty one both come back as an empty string, which startKem takes
    // as no wrapper.
    const char *w = std::getenv("KEM_TEST_WRAPPER");
    return w != nullptr ? w : "";
}

} // namespace

::testing::AssertionResult startKem(KemRun &run, TermOptions options, Input input) {
    if (run.dir.path.empty()) {
        return ::testing::AssertionFailure() << "no temporary directory";
    }
    std::filesystem::create_directories(gamePath(run));
    if (!run.bare && !std::filesystem::exists(gamePath(run) + "/start.kem")) {
        writeScript(run, "start", ".win\n");
    }
    options.dir = run.dir.path;
    // Saves go to the run's own folder: no test touches a real home.
    // A test may name a state folder of its own.
    const bool own_state =
        std::any_of(options.env.begin(), options.env.end(),
                    [](const std::string &e) { return e.starts_with("XDG_STATE_HOME="); });
    options.env.push_back("HOME=" + run.dir.path);
    if (!own_state) {
        options.env.push_back("XDG_STATE_HOME=" + run.dir.path + "/state");
    }
    const std::string wrap = wrapper();
    // The deadline is not local to this run: once raised to three minutes it holds for later waits
    // too, and a longer one already set is kept.
    if (!wrap.empty()) {
        // A program under memcheck runs many times slower.
        wait_deadline = std::max(wait_deadline, std::chrono::milliseconds{180000});
    }
    if (input == Input::terminal && wrap.empty()) {
        options.program = KEM_BINARY;
        return startTerm(run.term, options);
    }
    // The shell gets kem's path as $0, so that no quoting of it is needed.
    const std::string kem = wrap + (wrap.empty() ? "" : " ") + "\"$0\"";
    std::string line;
    // With exec the shell's process becomes the wrapper or kem, so t.pid still names what the
    // /proc helpers should look at. Under keptHup there is no exec and t.pid is the shell, so
    // those helpers would watch the wrong process.
    switch (input) {
    case Input::terminal:
        line = "exec " + kem;
        break;
    case Input::closed:
        line = "exec " + kem + " < /dev/null";
        break;
    // The keys file must be in place before the start: if the redirection fails, the shell gives
    // up and kem never runs.
    case Input::keysFile:
        line = "exec " + kem + " < keys";
        break;
    // The closing exit hands on kem's status and gives the shell something left to do, so it stays
    // as the parent instead of replacing itself with kem.
    case Input::keptHup:
        // The shell, not kem, leads the session, so a hangup signals only
        // the shell, which ignores it; kem learns of it from its input.
        line = "trap '' HUP; " + kem + "; exit $?";
        break;
    }
    options.program = "/bin/sh";
    options.args = {"-c", line, KEM_BINARY};
    return startTerm(run.term, options);
}

::testing::AssertionResult sendKeysRead(Term &t, std::string_view keys) {
    // Counted before the send. Taken afterwards, the count could already include the new keys, and
    // the wait would expect as many again. From 1000, three key bytes make the goal 1003.
    const long long before = bytesRead(t.pid);
    if (before < 0) {
        return ::testing::AssertionFailure() << "cannot see what the program reads";
    }
    if (auto r = sendKeys(t, keys); !r) {
        return r;
    }
    const long long wanted = before + static_cast<long long>(keys.size());
    const pid_t pid = t.pid;
    return waitForScreen(
        t, [pid, wanted](const Term &) { return bytesRead(pid) >= wanted; },
        "the program to read " + std::to_string(keys.size()) + " key bytes");
}

std::string keyText(const Term &t, const std::string &keys) {
    const std::pair<std::string, const std::string *> names[] = {
        {"{up}", &t.keys.up},        {"{down}", &t.keys.down},      {"{bs}", &t.keys.backspace},
        {"{pgup}", &t.keys.page_up}, {"{pgdn}", &t.keys.page_down}, {"{home}", &t.keys.home},
        {"{end}", &t.keys.end}};
    std::string out = keys;
    for (const auto &[name, bytes] : names) {
        // The search goes on behind the inserted bytes, so a replacement is not scanned again for
        // the same name. Braced text that is not in the table stays as typed.
        for (size_t at = out.find(name); at != std::string::npos;
             at = out.find(name, at + bytes->size())) {
            out.replace(at, name.size(), *bytes);
        }
    }
    return out;
}

::testing::AssertionResult runReadSteps(Term &t, const std::vector<Step> &steps) {
    int index = 0;
    for (const auto &step : steps) {
        if (auto r = sendKeysRead(t, keyText(t, step.keys)); !r) {
            return r << "(step " << index << ")";
        }
        // The keys were already sent, so runSteps gets none and only waits. Its own text calls
        // this step 0 each time; the number added on failure is the real one.
        if (auto r = runSteps(t, {{"", step.shown, step.absent}}); !r) {
            return r << "(step " << index << ")";
        }
        ++index;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult resizeWhileWaiting(Term &t, int rows, int cols) {
    if (auto r = waitForKeyWait(t); !r) {
        return r;
    }
    return resizeTerm(t, rows, cols);
}

void hangUp(Term &t) {
    // Output still held by the terminal is collected first, since it cannot be read once the
    // master is closed. Setting master to -1 keeps a second call from closing a descriptor that
    // may by then belong to something else, and makes readModes refuse.
    pumpTerm(t, 0);
    if (t.master >= 0) {
        close(t.master);
        t.master = -1;
    }
    t.ptyClosed = true;
}

namespace {

// The state letter of /proc/PID/stat: 'T' stopped, 'S' asleep, ...
char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself hold blanks or ')', so the last ')' is
    // the one to count from. In "1234 (kem) S 1" it is at 9 and the state at 11. A process that is
    // gone gives '?'.
    const size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// Whether sig waits to be delivered to pid, to the process or one thread.
bool isSignalPending(pid_t pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // Signal n is bit n - 1 of the mask: number 18 is bit 17, or 0x20000.
    const unsigned long long bit = 1ULL << (sig - 1);
    for (std::string line; std::getline(status, line);) {
        // SigPnd covers the thread and ShdPnd the whole process; a signal may wait in either. Both
        // names are seven characters long, and stoull skips the tab before the hex digits.
        if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
            if ((std::stoull(line.substr(7), nullptr, 16) & bit) != 0) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

::testing::AssertionResult waitForStopTaken(Term &t, int sig) {
    return waitForScreen(
        t,
        [&t, sig](const Term &) {
            // A process that has gone gives '?', which fits none of these states, so its end does
            // not count as a stop taken.
            const char state = processState(t.pid);
            return state == 'T' || state == 't' || (state == 'S' && !isSignalPending(t.pid, sig));
        },
        "kem stopped, or back at its read with the stop taken");
}

::testing::AssertionResult waitForContinueTaken(Term &t) {
    return waitForScreen(
        t,
        [&t](const Term &) {
            // Here '?' does pass, unlike in waitForStopTaken: a process that has gone counts as
            // continued, and the caller's next wait has to notice.
            const char state = processState(t.pid);
            return state != 'T' && state != 't' && !isSignalPending(t.pid, SIGCONT);
        },
        "kem continued, with the continue taken");
}

void killRunGroup(Term &t) {
    // The harness makes the program lead a session and so a process group
    // of its own, which holds whatever it started.
    if (t.pid > 0) {
        // A negative number addresses the whole group. The guard matters because 0 would signal
        // the test's own group.
        kill(-t.pid, SIGKILL);
    }
}

::testing::AssertionResult readModes(const Term &t, termios &modes) {
    if (t.master < 0) {
        return ::testing::AssertionFailure() << "the terminal is closed";
    }
    // On the master side the modes read are those of the program's side.
    if (tcgetattr(t.master, &modes) != 0) {
        return ::testing::AssertionFailure() << "tcgetattr: " << std::strerror(errno);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult altScreenLeft(const Term &t) {
    const std::string enter = capability(t.termName, "smcup");
    const std::string leave = capability(t.termName, "rmcup");
    if (enter.empty()) {
        return ::testing::AssertionSuccess();
    }
    // Only the latest entry counts. If the screen was entered at byte 0, left at 500 and entered
    // again at 900, the search for the leaving sequence starts after the one at 900 and the
    // earlier leave does not help.
    const size_t entered = t.output.rfind(enter);
    if (entered == std::string::npos) {
        return ::testing::AssertionSuccess();
    }
    if (!leave.empty() && t.output.find(leave, entered + enter.size()) != std::string::npos) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the alternate screen entered at byte " << entered
                                         << " of " << t.output.size() << " was not left";
}

::testing::AssertionResult passOpeningAt(KemRun &run, const std::string &name) {
    Term &t = run.term;
    // Two bars with underscores between fill the row exactly: 20 columns take 18 underscores. The
    // terminal needs at least 2 columns.
    const std::string border = "|" + std::string(static_cast<size_t>(t.cols - 2), '_') + "|";
    // The first step has no keys and only waits for the border; the last has no texts to look for,
    // so the caller must wait for the game's first screen.
    return runSteps(t, {{"", {{t.rows - 1, 0, border}}, {}},
                        {" ", {{optsRowFor(t.rows), 1, "Enter your name:"}}, {}},
                        {name + "\r", {{desc_row, desc_col, "Welcome, " + name + "!"}}, {}},
                        {" ", {}, {}}});
}

int optsRowFor(int rows) {
    return rows - rows / 4;
}

std::string countingMap(int count) {
    // One branch a pass.
    std::string text = ".if n=0\n.set n 1\n";
    // For a count of 3 the branches are n=0 setting 1, n=1 setting 2 and n=2 setting 3; at 3 none
    // matches. The first branch is written even for a count below 1.
    for (int i = 1; i < count; ++i) {
        text += ".elif n=" + std::to_string(i) + "\n.set n " + std::to_string(i + 1) + "\n";
    }
    return text + ".fi\n";
}

::testing::AssertionResult settle(Term &t, const std::string &keys) {
    if (!keys.empty()) {
        if (auto r = sendKeysRead(t, keys); !r) {
            return r;
        }
    }
    if (auto r = waitForKeyWait(t); !r) {
        return r;
    }
    size_t seen = 0;
    // kem waiting for a key does not mean its output has been taken in. The terminal is pumped
    // until a round adds no bytes.
    do {
        seen = t.output.size();
        pumpTerm(t, 0);
    } while (t.output.size() != seen);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult passEnding(KemRun &run, const std::string &message) {
    Term &t = run.term;
    auto shown = wrapText(message, desc_row, desc_col, desc_width);
    // The last key is asked for as the waits between descriptions ask.
    shown.push_back(continue_shown);
    if (auto r = runSteps(t, {{" ", shown, {}}}); !r) {
        return r;
    }
    if (auto r = sendKeys(t, " "); !r) {
        return r;
    }
    // The exit status and the final cursor state mean something only after the program has ended,
    // so both checks come after this wait.
    if (auto r = waitExit(t); !r) {
        return r;
    }
    if (t.exitCode != 0) {
        return ::testing::AssertionFailure() << "kem ended with status " << t.exitCode;
    }
    if (!t.cursorVisible) {
        return ::testing::AssertionFailure() << "kem ended with the cursor hidden";
    }
    return ::testing::AssertionSuccess();
}

std::string taggedDescLines(int count, const std::string &body) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += "L" + std::to_string(100 + i).substr(1) + body + "\n";
    }
    return text;
}

ScreenText menuHint(int cols, const std::string &name) {
    // With 80 columns and the name "Hall" the room is 72, so the longest form, 56 characters, fits
    // and starts at column 80 - 56 - 1 = 23. With 50 columns the room is 42: forms of 56 and 46
    // fail, and the one of 37 starts at column 12.
    const int room = cols - static_cast<int>(name.size()) - 4;
    std::string hint;
    for (const char *form : {"h: story  ?: keys  u: undo  r: restart  s: save  l: load",
                             "?: keys  u: undo  r: restart  s: save  l: load",
                             "u: undo  r: restart  s: save  l: load", "u: undo  r: restart"}) {
        hint = form;
        if (static_cast<int>(hint.size()) <= room) {
            return {0, cols - static_cast<int>(hint.size()) - 1, hint};
        }
    }
    // When not even the shortest form fits, the caller gets the name at the top left to look for
    // instead.
    return {0, 0, name};
}

void writeHallGame(const KemRun &run) {
    writeScript(run, "start", hall_map);
    writeScript(run, "east", east_map);
}

// Copies the rows without pumping, so output not yet taken in is missing; settle first when two
// screens are to be compared.
std::vector<std::string> wholeScreen(const Term &t) {
    std::vector<std::string> rows;
    for (int r = 0; r < t.rows; ++r) {
        rows.push_back(screenText(t, r));
    }
    return rows;
}

// Each wait reports the screen it saw when it gives up.
::testing::AssertionResult startAtMenu(KemRun &run, const std::string &first_line,
                                       const std::string &keys, const std::string &name) {
    if (auto started = startKem(run); !started) {
        return started;
    }
    if (auto opened = passOpening(run, name); !opened) {
        return opened;
    }
    // The description's first line is looked for one row below desc_row. Seeing it proves the game
    // has begun, so the keys sent next are not taken by the opening.
    if (auto shown = waitForText(run.term, desc_row + 1, desc_col, first_line); !shown) {
        return shown;
    }
    return settle(run.term, keyText(run.term, keys));
}
