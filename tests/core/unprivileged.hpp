// A way to run a check without root's powers, for the tests of files a
// player cannot read.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs check in a child process. When the tests run as root, the child first
// becomes the unprivileged user nobody, since root may read any file whatever
// its permissions. The result is what check returned; a child that could not
// drop its privileges or ended abnormally counts as false.
inline bool runUnprivileged(const std::function<bool()> &check) {
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if (child < 0) {
        ADD_FAILURE() << "fork: " << strerror(errno);
        return false;
    }
    if (child == 0) {
        if (geteuid() == 0) {
            constexpr uid_t nobody = 65534;
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) {
                _exit(3);
            }
        }
        // _exit: no leak report or test teardown in the child.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "waitpid: " << strerror(errno);
        return false;
    }
    EXPECT_TRUE(WIFEXITED(status)) << "child status " << status;
    EXPECT_NE(WEXITSTATUS(status), 3) << "the child could not become nobody";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
