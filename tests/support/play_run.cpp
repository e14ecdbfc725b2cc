#include "play_run.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

void writeGame(const std::string &folder, const std::vector<Map> &maps) {
    std::filesystem::create_directories(folder + "/game");
    for (const Map &map : maps) {
        writeFile(folder + "/game/" + map.name + ".kem", map.text);
    }
}

namespace {

// A new terminal: returns the program's end, and its other end in master.
int openPseudoTerminal(int &master) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return -1;
    }
    const char *name = ptsname(master);
    return name != nullptr ? open(name, O_RDWR | O_NOCTTY) : -1;
}

// A terminal whose other end holds what the player typed, echo off so that
// nothing waits to be read there.
int openTerminal(const std::string &typed, int &master) {
    int slave = openPseudoTerminal(master);
    if (slave < 0) {
        return -1;
    }
    termios mode{};
    tcgetattr(slave, &mode);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(slave, TCSANOW, &mode);
    if (write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
        close(slave);
        return -1;
    }
    return slave;
}

// Reads what a terminal holds into text, waiting up to wait_ms for the
// first of it.
void drainTerminal(int master, std::string &text, int wait_ms) {
    pollfd ready{master, POLLIN, 0};
    while (poll(&ready, 1, wait_ms) > 0 && (ready.revents & POLLIN) != 0) {
        char chunk[4096];
        ssize_t n = read(master, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        text.append(chunk, static_cast<size_t>(n));
        wait_ms = 0;
    }
}

} // namespace

PlayResult runPlay(const PlayOptions &options) {
    PlayResult result;
    TempDir io;
    const std::string out_path = io.path + "/out";
    const std::string err_path = io.path + "/err";
    const std::string in_path = io.path + "/in";
    int master = -1;
    int in = -1;
    if (options.terminal) {
        in = openTerminal(options.input, master);
    } else {
        writeFile(in_path, options.input);
        in = open(in_path.c_str(), O_RDONLY);
    }
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err_master = -1;
    int err = options.err_terminal ? openPseudoTerminal(err_master)
                                   : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) {
        for (int fd : {in, out, err, master, err_master}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        result.err = "the test could not set up the child's files";
        return result;
    }

    std::vector<std::string> argv_text = {options.program.empty() ? KEM_PLAY_BINARY
                                                                  : options.program};
    argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
    std::vector<char *> argv;
    for (std::string &arg : argv_text) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        if ((!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) || dup2(in, 0) < 0 ||
            dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            _exit(127);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in);
    close(out);
    close(err);

    // Only a guard against a hang: a game that is still running long after
    // any of these should have ended is stopped and reported.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int wstatus = 0;
    for (;;) {
        pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            result.status = -2;
            break;
        }
        if (err_master >= 0) {
            // Drained as it comes, so the child never blocks on a full one.
            drainTerminal(err_master, result.err, 5);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (master >= 0) {
        close(master);
    }
    if (result.status != -2) {
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    }
    result.out = readFile(out_path);
    if (err_master >= 0) {
        drainTerminal(err_master, result.err, 0);
        close(err_master);
    } else {
        result.err = readFile(err_path);
    }
    return result;
}
